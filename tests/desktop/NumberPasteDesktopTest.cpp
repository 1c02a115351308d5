// Pasting numbers into the number fields on a real desktop, from the clipboard or the X selection
// of another program, as when the user copied a number in a browser or selected it in a terminal.
// A field takes the pasted number whole: clamped to its range, in the form that leaving the field
// writes, or not at all when that form does not fit the field. Cut to the room left, the paste
// would make another number ("0x01" cut to "0x" is the broadcast address 0).

#include "tests/common/PeerProcesses.h"
#include "tests/common/PrivateDesktop.h"
#include "tests/console/ProgramRun.h"

#include "console/Serial.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Another program that holds Text on the clipboard or as the X selection, as a browser or a
// terminal does once the user copied or selected it there. It ends with the object.
class ForeignCopy
{
public:
    ForeignCopy(QClipboard::Mode Mode, const QString& Text) : m_xclip(NewChildProcess())
    {
        const QString selection =
            Mode == QClipboard::Selection ? QStringLiteral("primary") : QStringLiteral("clipboard");
        m_xclip->start(QStringLiteral("xclip"),
                       {QStringLiteral("-quiet"), QStringLiteral("-selection"), selection, QStringLiteral("-in")});
        if (!m_xclip->waitForStarted(DesktopWaitMs))
            return;
        m_xclip->write(Text.toUtf8());
        m_xclip->closeWriteChannel();
        m_ok = QTest::qWaitFor([Mode, &Text] { return QApplication::clipboard()->text(Mode) == Text; }, DesktopWaitMs);
    }
    ~ForeignCopy() { StopProcess(*m_xclip); }
    ForeignCopy(const ForeignCopy&) = delete;
    ForeignCopy& operator=(const ForeignCopy&) = delete;

    // The program sees the text as the other program's.
    bool Ok() const { return m_ok; }

private:
    std::unique_ptr<QProcess> m_xclip;
    bool m_ok = false;
};

QLineEdit* Field(const char* Name)
{
    return SerialSetup->findChild<QLineEdit*>(QString::fromLatin1(Name));
}

// Brings to the front the pages that hold Edit, as the user's clicks on their tabs would.
void ShowPagesOf(QLineEdit* Edit)
{
    for (QWidget* parent = Edit->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        auto* pages = qobject_cast<QTabWidget*>(parent);
        for (int i = 0; pages != nullptr && i < pages->count(); ++i) {
            if (pages->widget(i)->isAncestorOf(Edit))
                pages->setCurrentIndex(i);
        }
    }
}

// Right of the field's text: a click there puts the cursor at its end.
QPoint Inside(QLineEdit* Edit)
{
    return Edit->mapToGlobal(QPoint(Edit->width() - 4, Edit->height() / 2));
}

void ClickInto(QLineEdit* Edit)
{
    ASSERT_TRUE(ClickOnDesktop(Inside(Edit)));
    ASSERT_TRUE(QTest::qWaitFor([Edit] { return Edit->hasFocus(); }, DesktopWaitMs));
}

void CtrlV(QLineEdit* Edit)
{
    ClickInto(Edit);
    ASSERT_TRUE(PressKeysOnDesktop({QStringLiteral("ctrl+v")}));
}

void ShiftInsert(QLineEdit* Edit)
{
    ClickInto(Edit);
    ASSERT_TRUE(PressKeysOnDesktop({QStringLiteral("shift+Insert")}));
}

void CtrlShiftInsert(QLineEdit* Edit)
{
    ClickInto(Edit);
    ASSERT_TRUE(PressKeysOnDesktop({QStringLiteral("ctrl+shift+Insert")}));
}

void MiddleButton(QLineEdit* Edit)
{
    ClickInto(Edit);
    ASSERT_TRUE(ClickOnDesktop(Inside(Edit), 2));
}

void ContextMenuPaste(QLineEdit* Edit)
{
    ClickInto(Edit);
    ASSERT_TRUE(ClickOnDesktop(Inside(Edit), 3));
    QMenu* menu = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&menu] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
                        DesktopWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, DesktopWaitMs));
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(QLatin1String("&Paste")))
            paste = action;
    }
    ASSERT_NE(paste, nullptr);
    ASSERT_TRUE(ClickOnDesktop(menu->mapToGlobal(menu->actionGeometry(paste).center())));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, DesktopWaitMs));
}

struct NumberPaste
{
    const char* Field; // the field's object name
    const char* Before;
    const char* Pasted;
    const char* Shown; // the field's text once the paste is in
    const char* Left;  // and once the user has left the field
};

// Puts Case.Before into its field, has the other program hold Case.Pasted, pastes it with Paste
// and leaves the field with Tab, checking the field's text after each step.
void PasteAndLeave(const NumberPaste& Case, QClipboard::Mode Mode, const std::function<void(QLineEdit*)>& Paste)
{
    SCOPED_TRACE(std::string(Case.Field) + " \"" + Case.Before + "\" <- \"" + Case.Pasted + "\"");
    QLineEdit* field = Field(Case.Field);
    ASSERT_NE(field, nullptr);
    ShowPagesOf(field);
    field->setText(QString::fromLatin1(Case.Before));
    const ForeignCopy copy(Mode, QString::fromLatin1(Case.Pasted));
    ASSERT_TRUE(copy.Ok()) << "the clipboard or the selection never showed the other program's text";

    ASSERT_NO_FATAL_FAILURE(Paste(field));
    const QString shown = QString::fromLatin1(Case.Shown);
    (void)QTest::qWaitFor([&] { return field->text() == shown || field->text() != QLatin1String(Case.Before); },
                          DesktopWaitMs);
    EXPECT_EQ(field->text(), shown);
    // Tab reaches the program after the paste, so a paste that was refused has had its turn too.
    ASSERT_TRUE(PressKeysOnDesktop({QStringLiteral("Tab")}));
    ASSERT_TRUE(QTest::qWaitFor([field] { return !field->hasFocus(); }, DesktopWaitMs));
    EXPECT_EQ(field->text(), QString::fromLatin1(Case.Left));
}

class NumberPasteOnDesktop : public ::testing::Test, public ProgramRun
{
protected:
    void SetUp() override { StoreUpdateCheckOff(); }
};

TEST_F(NumberPasteOnDesktop, EachFieldTakesAPastedNumberWholeOrNotAtAll)
{
    // No field twice in a row: two clicks at one place would be a double click, which selects.
    const NumberPaste cases[] = {
        {"Address", "7", "0x01", "1h", "1h"}, // cut to "0x": 0, the broadcast
        {"MainReg", "7", "0x1234", "1234h", "1234h"},
        {"Address", "7", "300", "255", "255"},
        {"MainReg", "7", "123456", "65535", "65535"},
        {"Address", "7", "99999999999", "255", "255"},    // beyond 32 bits, yet clamped as 300 is
        {"MainReg", "7", "0xFFFFFFFF", "FFFFh", "FFFFh"}, // not the 32-bit pattern of -1
        {"WriteSingleFunction", "7", "0x10", "10h", "10h"},
        {"Response", "7", "0x1388", "7", "7"}, // refused: "1388h" takes five characters, the field four
        {"ReadMultipleFunction", "7", "200", "127", "127"},
        {"Response", "7", "12345", "5000", "5000"},
        {"Transmit_Delay_Ip", "7", "2", "5", "5"},
        {"FixedPort502", "7", "0x1F6", "1F6h", "1F6h"},
        {"PANEL_WREG0", "7", "0xFFFF", "FFFFh", "FFFFh"},
        {"PANEL_WREG1", "7", "10h\n", "10h", "10h"}, // a terminal's whole line: sixteen, not ten
        {"Address", "", "xyz", "xyz", "1"},          // no number: as it stands, the default when left
    };
    EXPECT_EQ(RunProgram([&cases] {
                  ASSERT_TRUE(QTest::qWaitForWindowActive(SerialSetup, DesktopWaitMs));
                  for (const NumberPaste& c : cases)
                      PasteAndLeave(c, QClipboard::Clipboard, CtrlV);
                  SerialSetup->close();
              }),
              0);
}

struct PasteWay
{
    const char* Name;
    QClipboard::Mode Mode;
    std::function<void(QLineEdit*)> Paste;
    NumberPaste Case;
};

void PrintTo(const PasteWay& Way, std::ostream* Stream)
{
    *Stream << Way.Name;
}

class NumberPasteWayOnDesktop : public ::testing::TestWithParam<PasteWay>, public ProgramRun
{
protected:
    void SetUp() override { StoreUpdateCheckOff(); }
};

TEST_P(NumberPasteWayOnDesktop, TakesThePastedNumberWhole)
{
    ASSERT_TRUE(QApplication::clipboard()->supportsSelection()) << "this desktop has no X selection";
    EXPECT_EQ(RunProgram([] {
                  ASSERT_TRUE(QTest::qWaitForWindowActive(SerialSetup, DesktopWaitMs));
                  PasteAndLeave(GetParam().Case, GetParam().Mode, GetParam().Paste);
                  SerialSetup->close();
              }),
              0);
}

const PasteWay PasteWays[] = {
    {"ShiftInsert", QClipboard::Clipboard, ShiftInsert, {"Address", "7", "0x01", "1h", "1h"}},
    {"ContextMenu", QClipboard::Clipboard, ContextMenuPaste, {"FixedPort502", "7", "0x1F6", "1F6h", "1F6h"}},
    {"MiddleButton", QClipboard::Selection, MiddleButton, {"PANEL_WREG0", "7", "0xFFFF", "FFFFh", "FFFFh"}},
    {"CtrlShiftInsert", QClipboard::Selection, CtrlShiftInsert, {"MainReg", "7", "0x1234", "1234h", "1234h"}},
};

INSTANTIATE_TEST_SUITE_P(Ways, NumberPasteWayOnDesktop, ::testing::ValuesIn(PasteWays),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
