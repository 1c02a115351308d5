// Failures of a test run as the user meets them: a port that does not open, the error dialog's
// answers, the error options of Step 2, the broadcast address; and copying read values into
// the write cells. Against the real slave; the dialogs are answered from a timer.

#include "tests/console/TestRunFixture.h"

#include <QLCDNumber>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class RunErrorsTest : public ::testing::Test, public TestRunFixture
{
protected:
    void ReadOnce(const QString& DeviceAddress = QStringLiteral("1"))
    {
        Request(W().Serial_Command_R1, DeviceAddress, QStringLiteral("100"), QStringLiteral("2"));
        Start();
    }
};

TEST_F(RunErrorsTest, APortThatCannotBeOpenedWarnsOnceAndSendsNothing)
{
    const QString serialText =
        QStringLiteral("Unable to open the selected communication port. Please select a different port in Step 1.");
    const QString ethernetText = QStringLiteral("Unable to open communication with the select IP address on the "
                                                "selected port. Please select a different IP address and/or port in "
                                                "Step 1.");
    // A link to a device that does not exist, and a loopback port on which nothing listens.
    ASSERT_TRUE(LinkComPort(1, Folders().TempFolder() + QStringLiteral("/no-such-device")));
    const quint16 refusing = RefusingPort();
    const struct
    {
        const char* Name;
        std::function<void()> Choose;
        QString Warning;
    } ports[] = {
        {"serial",
         [this] {
             W().cpcStp1->setCurrentWidget(W().ctsStp1_Serl);
             W().ComPort->setCurrentIndex(0);
         },
         serialText},
        {"ethernet",
         [this, refusing] {
             W().cpcStp1->setCurrentWidget(W().ctsStp1_Ethr);
             W().IpAddr->setText(QStringLiteral("127.0.0.1"));
             W().FixedPort502->setText(QString::number(refusing));
         },
         ethernetText},
    };
    for (const auto& port : ports) {
        SCOPED_TRACE(port.Name);
        port.Choose();
        const qsizetype warnings = m_dialogs.Texts().size();
        const qint32 logged = LogSize();
        m_dialogs.Queue(ClickOk());
        ReadOnce();

        EXPECT_EQ(m_dialogs.Texts().mid(warnings), QStringList{port.Warning});
        EXPECT_EQ(m_dialogs.Unexpected(), 0);
        EXPECT_EQ(FramesSent(), 0);
        EXPECT_TRUE(W().DataInMemo->toPlainText().isEmpty());
        EXPECT_EQ(LogSize(), logged); // no banner, no run line, no request
        EXPECT_TRUE(W().Start1->isEnabled());
        EXPECT_FALSE(W().Stop1->isEnabled());
        EXPECT_TRUE(W().cpcStp1->isEnabled());
        EXPECT_TRUE(W().pnlStp2->isEnabled());
        EXPECT_TRUE(W().Address->isEnabled());
        EXPECT_FALSE(W().Comm_Port_Open);
    }
}

// What the error dialog's answers do to a run against a slave that has gone silent.
struct DialogCase
{
    const char* Name;
    QStringList Answers; // object names of the buttons pressed, one per dialog
    bool Loop;
    qint32 FramesSent;
    qint32 Valid;
    qint32 Timeouts;
    bool Stopped;
};

class DialogAnswerTest : public ::testing::TestWithParam<DialogCase>, public TestRunFixture
{};

INSTANTIATE_TEST_SUITE_P(Answers, DialogAnswerTest,
                         ::testing::Values(DialogCase{"AbortStopsTheLoop", {"AbortB"}, true, 1, 0, 1, true},
                                           DialogCase{
                                               "IgnoreGoesOn", {"Ignore", "Ignore", "AbortB"}, true, 3, 0, 3, true},
                                           // The slave comes back before Retry is pressed: the request is sent again
                                           // and answered.
                                           DialogCase{"RetrySendsAgain", {"RetryB"}, false, 2, 1, 1, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_P(DialogAnswerTest, AnswersTheErrorEvent)
{
    const DialogCase& test = GetParam();
    ASSERT_TRUE(Connect(tmModbusTcp));
    SetResponseTimeout(QStringLiteral("200"));
    SetLoop(test.Loop);
    Slave().Freeze();
    bool ignoreEnabled = true;
    bool frameBesideDialog = true; // the memo shows the request that failed
    for (const QString& answer : test.Answers)
        m_dialogs.Queue([this, answer, &ignoreEnabled, &frameBesideDialog](QWidget* Dialog) {
            ignoreEnabled = ignoreEnabled && ERRFORM->Ignore->isEnabled();
            frameBesideDialog = frameBesideDialog && W().DataInMemo->toPlainText() ==
                                                         LogLinesStartingWith(QStringLiteral("-> ")).last().mid(3);
            if (answer == QLatin1String("RetryB")) {
                Slave().Thaw();
                QThread::msleep(100); // the late answer to the first frame arrives meanwhile
            }
            ClickButton(answer)(Dialog);
        });
    Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("100"));
    Start();

    EXPECT_EQ(m_dialogs.Texts(), QStringList(test.Answers.size(), QStringLiteral("No response received.")));
    EXPECT_EQ(m_dialogs.Unexpected(), 0);
    EXPECT_TRUE(ignoreEnabled); // the run always allows ignoring
    EXPECT_TRUE(frameBesideDialog);
    EXPECT_EQ(FramesSent(), test.FramesSent);
    EXPECT_EQ(Value(W().CounterValid), test.Valid);
    EXPECT_EQ(Value(W().CounterTimeOut), test.Timeouts);
    EXPECT_EQ(Value(W().CounterErr), 0);
    EXPECT_EQ(W().boolAbortScan, test.Stopped);
    EXPECT_EQ(LogLinesStartingWith(QStringLiteral("Error > ")).size(), test.Timeouts);
    EXPECT_TRUE(W().Start1->isEnabled());
}

TEST_F(RunErrorsTest, WithoutTheDialogAFailureIsLoggedAndTheLoopGoesOn)
{
    ASSERT_TRUE(Connect(tmModbusTcp));
    SetResponseTimeout(QStringLiteral("100"));
    W().ErrorDialogCheckBox->setChecked(false);
    SetLoop(true);
    Slave().Freeze();
    DuringRequest(
        rpBeforeSend, [this] { return Value(W().CounterTimeOut) >= 3; }, [this] { W().Stop1->click(); });
    ReadOnce();

    EXPECT_EQ(Value(W().CounterTimeOut), 3);
    EXPECT_EQ(LogLinesStartingWith(QStringLiteral("Error > ")).size(), 3);
    EXPECT_TRUE(m_dialogs.Texts().isEmpty());
}

TEST_F(RunErrorsTest, WithoutErrorCheckingAFailureIsOnlyCounted)
{
    ASSERT_TRUE(Connect(tmModbusTcp));
    SetResponseTimeout(QStringLiteral("100"));
    W().ErrorCheckBox->click();
    ASSERT_FALSE(W().ErrorCheckBox->isChecked());
    Slave().Freeze();
    ReadOnce();

    EXPECT_EQ(Value(W().CounterTimeOut), 1);
    EXPECT_TRUE(LogLinesStartingWith(QStringLiteral("Error > ")).isEmpty());
    EXPECT_TRUE(m_dialogs.Texts().isEmpty());
    EXPECT_FALSE(W().boolAbortScan);
    EXPECT_FALSE(W().ErrorDialogCheckBox->isEnabled());
}

TEST_F(RunErrorsTest, TheBroadcastAddressIsNeverAnError)
{
    // A device takes a write to address 0 without answering it.
    ASSERT_TRUE(Connect(tmRtu));
    SetResponseTimeout(QStringLiteral("100"));
    qint32 value = 70;
    for (const QString& broadcast : {QStringLiteral("0"), QStringLiteral("00"), QStringLiteral("0h")}) {
        SCOPED_TRACE(broadcast.toStdString());
        const qint32 sent = FramesSent();
        W().ListWriteRegisters[0]->setText(QString::number(++value));
        Request(W().Serial_Command_R2, broadcast, QStringLiteral("400"));
        Start();

        EXPECT_EQ(FramesSent(), sent + 1); // not retried
        EXPECT_EQ(Value(W().CounterErr) + Value(W().CounterTimeOut) + Value(W().CounterValid), 0);
        EXPECT_TRUE(LogLinesStartingWith(QStringLiteral("Error > ")).isEmpty());
        EXPECT_FALSE(W().boolAbortScan);

        Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("400"));
        Start();
        EXPECT_EQ(W().ListReadRegisters[0]->text(), QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')));
        W().btrReset1->click();
    }
    EXPECT_TRUE(m_dialogs.Texts().isEmpty());
}

TEST_F(RunErrorsTest, CopiedValuesAreWrittenBackUnchanged)
{
    ASSERT_TRUE(Connect(tmModbusTcp));
    for (const bool hex : {true, false}) {
        SCOPED_TRACE(hex);
        W().ReadHexView->setChecked(hex);
        Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("1000"), QStringLiteral("3"));
        Start();
        W().CopyBtn->click();
        QStringList copied;
        for (qint32 i = 0; i < 4; ++i)
            copied << W().ListWriteRegisters[size_t(i)]->text();
        EXPECT_EQ(copied,
                  hex ? QStringList({"03E8h", "03E9h", "03EAh", "0"}) : QStringList({"1000", "1001", "1002", "0"}));

        Request(W().Serial_Command_R3, QStringLiteral("1"), QStringLiteral("600"), QStringLiteral("4"));
        Start();
        W().ReadHexView->setChecked(false);
        Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("600"), QStringLiteral("4"));
        Start();
        EXPECT_EQ(ReadCellTexts(4), (QStringList{"1000d", "1001d", "1002d", "0d"}));
    }
    // A failed read leaves no value to copy: its "Error" cells copy as 0, like the "-" cells, and
    // a write sends what the write cells show (read as a number, "Error" would be 14).
    W().ShowReadError(2);
    W().CopyBtn->click();
    EXPECT_EQ(W().ListWriteRegisters[0]->text(), QStringLiteral("0"));
    EXPECT_EQ(W().ListWriteRegisters[1]->text(), QStringLiteral("0"));
    EXPECT_EQ(W().ListWriteRegisters[2]->text(), QStringLiteral("0"));
    const qint32 valid = Value(W().CounterValid);
    Request(W().Serial_Command_R3, QStringLiteral("1"), QStringLiteral("600"), QStringLiteral("2"));
    Start();
    EXPECT_EQ(Value(W().CounterValid), valid + 1);
    Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("600"), QStringLiteral("2"));
    Start();
    EXPECT_EQ(ReadCellTexts(2), (QStringList{"0d", "0d"}));
}

} // namespace
