// The number edits, the address edit and the register cells as the user types into them and
// leaves them, and the Error Checking box.

#include "tests/console/SerialFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

class SerialEditsTest : public SerialWindowTest
{
protected:
    void SetUp() override
    {
        TSerialSetup& window = ShownWindow();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Brings the edit's page to the front, puts Text into it and moves the focus on, as a user
    // who clicks the next control would.
    void EnterAndLeave(QLineEdit* Edit, const QString& Text)
    {
        TSerialSetup& window = Window();
        for (QWidget* parent = Edit->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
            if (parent == window.ctsStp1_Serl || parent == window.ctsStp1_Ethr)
                window.cpcStp1->setCurrentWidget(parent);
            if (parent == window.WriteRegisters)
                window.RegisterDataPanel->setCurrentWidget(parent);
        }
        Edit->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(Edit->hasFocus()) << Edit->objectName().toStdString();
        Edit->setText(Text);
        window.Start1->setFocus(Qt::MouseFocusReason);
        ASSERT_FALSE(Edit->hasFocus());
    }
};

TEST_F(SerialEditsTest, LeavingAnEditWritesItsNormalForm)
{
    TSerialSetup& window = Window();
    const struct
    {
        QLineEdit* Edit;
        const char* Typed;
        const char* Normal;
    } cases[] = {
        {window.Address, "300", "255"},
        {window.Address, "FFh", "FFh"},
        {window.Address, "0", "0"},
        {window.Address, "", "0"}, // an empty text counts as 0 before clamping
        {window.MainReg, "0x1f", "1Fh"},
        {window.MainReg, "70000", "65535"},
        {window.ReadMultipleFunction, "0", "1"},
        {window.WriteSingleFunction, "200", "127"},
        {window.WriteMultipleFunction, "10h", "10h"},
        {window.Response, "1", "5"},
        {window.Response, "", "5"},
        {window.Transmit_Delay, "9999", "5000"},
        // Longer than the edit takes from the keyboard, and kept whole: cut to "1388" it would
        // read as 1388 ms.
        {window.Transmit_Delay, "FFFF", "1388h"},
        {window.Response, "FFFF", "1388h"},
        {window.Transmit_Delay_Ip, "1389", "1389"},
        {window.Response_Delay_Ip, "FFFF", "1388h"},
        {window.FixedPort502, "99999", "65535"},
        {window.Transmit_Delay_Ip, "1", "5"},
        {window.Response_Delay_Ip, "9999", "5000"},
        {window.TotalRead, "200", "125"},
        {window.TotalWrite, "0", "1"},
        {window.ListWriteRegisters[0], "ah", "Ah"},
        {window.ListWriteRegisters[5], "FF", "FFh"},
        {window.ListWriteRegisters[122], "FFFFh", "FFFFh"},
        {window.IpAddr, "", "192.168.16.99"},
        {window.IpAddr, "192.168.1.300", "192.168.1.255"},
        {window.IpAddr, "10.0.0", "10.0.0.0"},
        {window.IpAddr, "1.2.3.4.5", "1.2.3.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Edit->objectName().toStdString() + " <- \"" + c.Typed + "\"");
        EnterAndLeave(c.Edit, QString::fromLatin1(c.Typed));
        EXPECT_EQ(c.Edit->text(), QString::fromLatin1(c.Normal));
    }
}

TEST_F(SerialEditsTest, LeavingTheCountsMarksTheCellsThatTakePart)
{
    TSerialSetup& window = Window();
    EnterAndLeave(window.TotalRead, "3");
    EnterAndLeave(window.TotalWrite, "Ah");
    EXPECT_EQ(window.READ_TOTAL, 3);
    EXPECT_EQ(window.WRITE_TOTAL, 10);
    const QColor yellow(Qt::yellow);
    const auto readColour = [&](int i) {
        return window.ListReadRegisters[size_t(i)]->palette().color(QPalette::Disabled, QPalette::Base);
    };
    const auto writeColour = [&](int i) {
        return window.ListWriteRegisters[size_t(i)]->palette().color(QPalette::Active, QPalette::Base);
    };
    EXPECT_EQ(readColour(2), yellow);
    EXPECT_EQ(readColour(3), QColor(0xD9, 0xEC, 0xFD));
    EXPECT_EQ(writeColour(9), yellow);
    EXPECT_EQ(writeColour(10), window.CopyRegister2->palette().color(QPalette::Active, QPalette::Base));
}

TEST_F(SerialEditsTest, KeyFiltersDropCharactersBeforeTheEditSeesThem)
{
    TSerialSetup& window = Window();
    const struct
    {
        QLineEdit* Edit;
        const char* Typed;
        const char* Shown;
    } cases[] = {
        {window.Address, "x -,.12", "12"},
        {window.MainReg, "fGhz", "fh"},
        {window.ListWriteRegisters[3], "aBgC", "aBC"},
        {window.Response, "1 0", "10"},
        {window.TotalRead, "1-2", "12"},
        {window.ReadMultipleFunction, "+3", "3"},
        {window.FixedPort502, "5,0", "50"},
        {window.ListWriteRegisters[7], "0x1F", "01F"},
        {window.IpAddr, "10.0.a.1 ", "10.0..1"},
        // Typing stops at each edit's length limit.
        {window.Response, "123456", "1234"},
        {window.Address, "1234", "123"},
        {window.ListWriteRegisters[9], "FFFFFh", "FFFFF"},
        {window.IpAddr, "192.168.100.200.12345", "192.168.100.200.1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Edit->objectName().toStdString() + " <- \"" + c.Typed + "\"");
        c.Edit->clear();
        QTest::keyClicks(c.Edit, QString::fromLatin1(c.Typed));
        EXPECT_EQ(c.Edit->text(), QString::fromLatin1(c.Shown));
    }

    // Editing keys still work: backspace and the arrows reach the edit.
    window.Address->setText("123");
    window.Address->end(false);
    QTest::keyClick(window.Address, Qt::Key_Backspace);
    QTest::keyClick(window.Address, Qt::Key_Left);
    QTest::keyClick(window.Address, Qt::Key_Delete);
    EXPECT_EQ(window.Address->text(), QStringLiteral("1"));
}

// An emoji comes from one key as two UTF-16 units: the key filters see both halves and refuse it
// like any other character they do not let through.
TEST_F(SerialEditsTest, KeyFiltersRefuseEmojiTypedAsOneKey)
{
    TSerialSetup& window = Window();
    const QString emoji = QStringLiteral("\U0001F600");
    for (QLineEdit* edit : {window.Address, window.IpAddr, window.ListWriteRegisters[0]}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        edit->setText(QStringLiteral("1"));
        for (int i = 0; i < 5; ++i)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, emoji, Qt::NoModifier);
        EXPECT_EQ(edit->text(), QStringLiteral("1"));
    }
}

TEST_F(SerialEditsTest, PastedTextIsNormalisedWhenTheEditIsLeft)
{
    TSerialSetup& window = Window();
    window.Address->setFocus(Qt::MouseFocusReason);
    window.Address->clear();
    window.Address->insert(QStringLiteral("-7")); // as a paste: the key filter does not see it
    EXPECT_EQ(window.Address->text(), QStringLiteral("-7"));
    window.Start1->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(window.Address->text(), QStringLiteral("7")) << "the number text rules drop the sign";
}

// Cut to the room left, a pasted number would become another one: "1234567" cut to 1234 ms.
// Every number edit and write cell takes it whole instead, clamped, in the form that leaving it
// writes. The IP address is no number: a paste into it is cut to its limit.
TEST_F(SerialEditsTest, APastedNumberIsTakenWholeByEveryNumberEdit)
{
    TSerialSetup& window = Window();
    QApplication::clipboard()->setText(QStringLiteral("1234567"));
    window.Transmit_Delay->setFocus(Qt::MouseFocusReason);
    window.Transmit_Delay->clear();
    QTest::keySequence(window.Transmit_Delay, QKeySequence::Paste);
    EXPECT_EQ(window.Transmit_Delay->text(), QStringLiteral("5000"));
    window.Start1->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(window.Transmit_Delay->text(), QStringLiteral("5000"));

    QList<QLineEdit*> numberEdits = {window.Address,
                                     window.MainReg,
                                     window.ReadMultipleFunction,
                                     window.WriteSingleFunction,
                                     window.WriteMultipleFunction,
                                     window.TotalRead,
                                     window.TotalWrite,
                                     window.Transmit_Delay,
                                     window.Response,
                                     window.FixedPort502,
                                     window.Transmit_Delay_Ip,
                                     window.Response_Delay_Ip};
    numberEdits.append(QList<QLineEdit*>(window.ListWriteRegisters.begin(), window.ListWriteRegisters.end()));
    QApplication::clipboard()->setText(QStringLiteral("0x7B")); // 123: within every edit's range
    for (QLineEdit* edit : std::as_const(numberEdits)) {
        SCOPED_TRACE(edit->objectName().toStdString());
        edit->setText(QStringLiteral("1"));
        QTest::keySequence(edit, QKeySequence::Paste);
        EXPECT_EQ(edit->text(), QStringLiteral("7Bh"));
    }

    window.IpAddr->setText(QStringLiteral("10.0.0.1"));
    QApplication::clipboard()->setText(QStringLiteral("192.168.100.200"));
    QTest::keySequence(window.IpAddr, QKeySequence::Paste);
    EXPECT_EQ(window.IpAddr->text(), QStringLiteral("10.0.0.1192.168.100."));
}

// The help page of Step 2 names the highest device address; the edit takes exactly up to it.
TEST_F(SerialEditsTest, TheHelpGivesTheHighestAddressThatTheEditTakes)
{
    QFile page(SourcePath(QStringLiteral("help/HLP_STEP2_REQUEST.htm")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    static const QRegularExpression range(QStringLiteral("address, 1 to (\\d+) for a single device"));
    const QRegularExpressionMatch match = range.match(QString::fromUtf8(page.readAll()));
    ASSERT_TRUE(match.hasMatch());
    const qint32 highest = match.captured(1).toInt();
    EnterAndLeave(Window().Address, QString::number(highest));
    EXPECT_EQ(Window().Address->text(), QString::number(highest));
    EnterAndLeave(Window().Address, QString::number(highest + 1));
    EXPECT_EQ(Window().Address->text(), QString::number(highest));
}

TEST_F(SerialEditsTest, ErrorCheckingEnablesTheErrorDialogBoxWithoutChangingItsTick)
{
    TSerialSetup& window = Window();
    window.ErrorDialogCheckBox->setChecked(true);
    window.ErrorCheckBox->setChecked(true);

    QTest::mouseClick(window.ErrorCheckBox, Qt::LeftButton);
    EXPECT_FALSE(window.ErrorCheckBox->isChecked());
    EXPECT_FALSE(window.ErrorDialogCheckBox->isEnabled());
    EXPECT_TRUE(window.ErrorDialogCheckBox->isChecked());

    QTest::mouseClick(window.ErrorCheckBox, Qt::LeftButton);
    EXPECT_TRUE(window.ErrorDialogCheckBox->isEnabled());
    EXPECT_TRUE(window.ErrorDialogCheckBox->isChecked());
}

} // namespace
