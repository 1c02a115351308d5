// The test run end to end: the real window against the libmodbus slave over Modbus TCP, RTU
// frames over TCP and RTU on a pseudo-terminal pair.

#include "tests/console/TestRunFixture.h"

#include "platform/forms/Colors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QColor ActiveCellColor = TColorToQColor(clYellow);
const QColor InactiveCellColor = TColorToQColor(16641241);
const QColor ErrorCellColor = TColorToQColor(clRed);

QColor CellColor(const QLineEdit* Cell)
{
    return Cell->palette().color(QPalette::Disabled, QPalette::Base);
}

// Register n of the slave holds n: the texts of the read cells for registers First.. in hex.
QStringList HexValues(int First, int Count)
{
    QStringList texts;
    for (int i = 0; i < Count; ++i)
        texts << QStringLiteral("%1").arg(First + i, 4, 16, QLatin1Char('0')).toUpper();
    return texts;
}

class MediumTest : public ::testing::TestWithParam<TTestMedium>, public TestRunFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Connect(GetParam())); }

    // The run ended: idle controls and the connection closed.
    void ExpectIdle()
    {
        EXPECT_TRUE(W().Start1->isEnabled());
        EXPECT_FALSE(W().Stop1->isEnabled());
        EXPECT_TRUE(W().cpcStp1->isEnabled());
        EXPECT_TRUE(W().Address->isEnabled());
        EXPECT_TRUE(W().CopyBtn->isEnabled());
        EXPECT_FALSE(W().m_qbmModbus.m_blnOpen);
        EXPECT_FALSE(W().Comm_Port_Open);
    }

    qint32 CycleLines() const { return qint32(LogLinesStartingWith(QStringLiteral("Device Address: ")).size()); }
};

INSTANTIATE_TEST_SUITE_P(Media, MediumTest, ::testing::Values(tmModbusTcp, tmModbusOverTcp, tmRtu),
                         [](const auto& Info) { return MediumName(Info.param); });

TEST_P(MediumTest, ReadsFillCellsCountersMemosAndLog)
{
    struct
    {
        int Count;
        QString CycleLine;
        QString RequestLine;
        QString AnswerStart; // function code, byte count, the first value
    } const reads[] = {
        {125, "Device Address: 01h, Register: 0064, Number of Registers: 125",
         "|-> Read Register: 0064, Number of Registers : 125", "[03h] [FAh] [00h] [64h] [00h] [65h] "},
        {1, "Device Address: 01h, Register: 0064", "|-> Read Register: 0064", "[03h] [02h] [00h] [64h] "},
    };
    int valid = 0;
    for (const auto& read : reads) {
        SCOPED_TRACE(read.Count);
        Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("100"), QString::number(read.Count));
        const qint32 first = LogSize();
        Start();

        EXPECT_EQ(Value(W().CounterValid), ++valid);
        EXPECT_EQ(Value(W().CounterErr), 0);
        EXPECT_EQ(Value(W().CounterTimeOut), 0);
        const QStringList cells = ReadCellTexts(TSerialSetup::ReadRegisterCount);
        EXPECT_EQ(cells.mid(0, read.Count), HexValues(100, read.Count));
        EXPECT_EQ(cells.mid(read.Count), QStringList(TSerialSetup::ReadRegisterCount - read.Count, "-"));
        EXPECT_EQ(CellColor(W().ListReadRegisters[size_t(read.Count - 1)]), ActiveCellColor);
        if (read.Count < TSerialSetup::ReadRegisterCount) {
            EXPECT_EQ(CellColor(W().ListReadRegisters[size_t(read.Count)]), InactiveCellColor);
        }

        const QStringList log = Log(first);
        const qsizetype run = log.indexOf(QStringLiteral("Read Holding Register(s)"));
        ASSERT_GE(run, 1) << log.join('\n').toStdString(); // after the port banner
        ASSERT_EQ(log.size(), run + 5) << log.join('\n').toStdString();
        EXPECT_EQ(log[run + 1], read.CycleLine);
        EXPECT_EQ(log[run + 2], read.RequestLine);
        // The frames: the same items in the memo and the log, the PDU in its place.
        EXPECT_EQ(log[run + 3], QStringLiteral("-> ") + W().DataInMemo->toPlainText());
        const QString count = QString::number(read.Count, 16).toUpper().rightJustified(2, u'0');
        EXPECT_TRUE(log[run + 3].contains(QStringLiteral("[03h] [00h] [64h] [00h] [%1h] ").arg(count)));
        EXPECT_EQ(log[run + 4], QStringLiteral("<- ") + W().DataOutMemo->toPlainText());
        EXPECT_TRUE(log[run + 4].contains(read.AnswerStart)) << log[run + 4].toStdString();
        ExpectIdle();
    }
}

TEST_P(MediumTest, WritesAreReadBack)
{
    W().ListWriteRegisters[0]->setText(QStringLiteral("1234"));
    Request(W().Serial_Command_R2, QStringLiteral("1"), QStringLiteral("200"));
    Start();
    EXPECT_EQ(LogLinesStartingWith(QStringLiteral("|-> Write Register: ")), QStringList{"|-> Write Register: 00C8"});

    const QStringList written = {QStringLiteral("11"), QStringLiteral("0x16"), QStringLiteral("21h")};
    for (int i = 0; i < written.size(); ++i)
        W().ListWriteRegisters[size_t(i)]->setText(written[i]);
    Request(W().Serial_Command_R3, QStringLiteral("1"), QStringLiteral("300"), QStringLiteral("3"));
    Start();
    EXPECT_EQ(LogLinesStartingWith(QStringLiteral("|-> Write Register: ")).last(),
              QStringLiteral("|-> Write Register: 012C, Number of Registers : 3"));
    EXPECT_EQ(Value(W().CounterValid), 2);

    W().ReadHexView->setChecked(false);
    Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("200"));
    Start();
    EXPECT_EQ(ReadCellTexts(1), QStringList{"1234d"});
    Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("300"), QStringLiteral("4"));
    Start();
    EXPECT_EQ(ReadCellTexts(4), (QStringList{"11d", "22d", "33d", "303d"}));
    EXPECT_EQ(Value(W().CounterValid), 4);
    ExpectIdle();
}

TEST_P(MediumTest, FailuresAreCountedLoggedAndShownRed)
{
    W().ErrorDialogCheckBox->setChecked(false);
    SetResponseTimeout(QStringLiteral("200"));
    struct
    {
        const char* Name;
        QString FirstRegister; // the slave has 10000 registers
        bool Silent;
        QLCDNumber* Counter;
        QString Logged;
    } const failures[] = {
        {"illegal address", QStringLiteral("9998"), false, W().CounterErr, "Error > Illegal data address."},
        {"silent slave", QStringLiteral("100"), true, W().CounterTimeOut, "Error > No response received."},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.Name);
        if (failure.Silent)
            Slave().Freeze();
        Request(W().Serial_Command_R1, QStringLiteral("1"), failure.FirstRegister, QStringLiteral("5"));
        W().btrReset2->click();
        W().btrReset3->click();
        Start();

        EXPECT_EQ(Value(failure.Counter), 1);
        EXPECT_EQ(Value(W().CounterErr) + Value(W().CounterTimeOut), 1);
        EXPECT_EQ(Value(W().CounterValid), 0);
        EXPECT_EQ(LogLinesStartingWith(QStringLiteral("Error > ")).last(), failure.Logged);
        const RichLogDocument& log = W().CommunicationLog->RVData();
        EXPECT_EQ(log.GetItemStyle(log.ItemCount() - 1), CourierRedStyle);
        EXPECT_EQ(ReadCellTexts(6), (QStringList{"Error", "Error", "Error", "Error", "Error", "-"}));
        EXPECT_EQ(CellColor(W().ListReadRegisters[4]), ErrorCellColor);
        ExpectIdle();
    }
    EXPECT_TRUE(m_dialogs.Texts().isEmpty());
}

TEST_P(MediumTest, StopEndsALoopAfterTheRequestInProgress)
{
    // Outside a run Stop only sets the stop flag, which the next Start clears.
    W().Stop1->click();
    Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("10"));
    SetLoop(true);
    bool busyAtStop = false;
    DuringRequest(
        rpBeforeSend, [this] { return Value(W().CounterValid) >= 3; },
        [this, &busyAtStop] {
            busyAtStop = W().m_qbmModbus.m_intBusy.load() > 0;
            W().Stop1->click();
        });
    Start();

    EXPECT_TRUE(busyAtStop);
    EXPECT_EQ(CycleLines(), 4);
    // The fourth request was stopped in the wait before its send: nothing went out and it
    // failed, which the cells show; the counters keep their values.
    EXPECT_EQ(FramesSent(), 3);
    EXPECT_EQ(Value(W().CounterValid), 3);
    EXPECT_EQ(Value(W().CounterErr) + Value(W().CounterTimeOut), 0);
    EXPECT_EQ(ReadCellTexts(2), (QStringList{"Error", "Error"}));
    ExpectIdle();
}

// A loop changes the frame memos, the line counter and the answer counter with every request;
// whenever the window repaints during the loop they show the newest frames, the log's line count
// and the answers counted, and so they do when the loop has ended.
TEST_P(MediumTest, ALoopShowsItsNewestFramesAndCountsWhenTheWindowRepaints)
{
    Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("2"));
    SetLoop(true);
    const auto shown = [this] {
        return QStringList{W().DataInMemo->toPlainText(), W().DataOutMemo->toPlainText(), W().LineCounter->text(),
                           QString::number(W().CounterValid->intValue())};
    };
    const auto newest = [this] {
        return QStringList{LogLinesStartingWith(QStringLiteral("-> ")).last().mid(3),
                           LogLinesStartingWith(QStringLiteral("<- ")).last().mid(3),
                           QStringLiteral("Lines: %1").arg(W().m_rvlDataLog.GetLineCount() - 1),
                           QString::number(LogLinesStartingWith(QStringLiteral("<- ")).size())};
    };
    QStringList shownDuringLoop;
    QStringList newestDuringLoop;
    DuringRequest(
        rpBeforeSend, [this] { return Value(W().CounterValid) >= 3; },
        [&] {
            // The window repaints a few times a second while the loop runs, but only for what
            // shows: the line counter lies on a page that is not shown, and its newest count may
            // have come after the last repaint. A repaint of the window, as when it is exposed,
            // must bring it.
            W().update();
            QElapsedTimer waited;
            waited.start();
            while (shown() != newest() && waited.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            shownDuringLoop = shown();
            newestDuringLoop = newest();
            W().Stop1->click();
        });
    Start();

    EXPECT_EQ(shownDuringLoop, newestDuringLoop);
    EXPECT_EQ(FramesSent(), 3);
    EXPECT_EQ(shown(), newest());
    ExpectIdle();
}

TEST_P(MediumTest, ClosingDuringALoopSavesThenEndsAfterTheRequestInProgress)
{
    Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("10"));
    SetLoop(true);
    const QString logFile = Folders().TempFolder() + QStringLiteral("/QMTVPRO-MB.rtf");
    struct
    {
        bool Busy = false;
        bool Open = false;
        bool LogSaved = false;
        bool SettingsSaved = false;
        qint32 Cycles = 0;
    } atClose;
    DuringRequest(
        rpBeforeSend, [this] { return Value(W().CounterValid) >= 2; },
        [&] {
            W().close();
            // Right after the close handler: the log and the settings are on disk while the
            // request is still in progress on the open connection.
            atClose.Busy = W().m_qbmModbus.m_intBusy.load() > 0;
            atClose.Open = W().m_qbmModbus.m_blnOpen;
            QFile log(logFile);
            atClose.LogSaved = log.open(QIODevice::ReadOnly) && log.readAll().contains("End Program: ");
            QFile settings(Folders().SettingsFile());
            atClose.SettingsSaved =
                settings.open(QIODevice::ReadOnly) && settings.readAll().contains("\"REPEAT\"=\"1\"");
            atClose.Cycles = CycleLines();
        });
    // As the program runs it: Start pressed inside the event loop, which ends once the last
    // window has closed and the Start handler has returned.
    bool startReturned = false;
    bool openAfterRun = true;
    QTimer::singleShot(0, [&] {
        Start();
        startReturned = true;
        openAfterRun = W().m_qbmModbus.m_blnOpen;
    });
    const int exitCode = QApplication::exec();

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(atClose.Busy);
    EXPECT_TRUE(atClose.Open);
    EXPECT_TRUE(atClose.LogSaved);
    EXPECT_TRUE(atClose.SettingsSaved);
    EXPECT_TRUE(startReturned);
    EXPECT_FALSE(openAfterRun);
    EXPECT_EQ(CycleLines(), atClose.Cycles); // no request after the one in progress
    EXPECT_FALSE(W().isVisible());
    EXPECT_TRUE(W().boolAbortScan);
}

class Step1Test : public ::testing::Test, public TestRunFixture
{};

TEST_F(Step1Test, NumbersAreReadAsTheBannerShowsThem)
{
    // A port typed in hexadecimal reaches the slave only when it is read as the banner shows it.
    ASSERT_TRUE(Connect(tmModbusTcp));
    const QString hexPort = QString::number(Slave().Port(), 16).toUpper() + QLatin1Char('h');
    W().FixedPort502->setText(hexPort);
    W().Transmit_Delay_Ip->setText(QStringLiteral("Ah"));
    Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("100"));
    Start();

    EXPECT_EQ(Value(W().CounterValid), 1);
    EXPECT_TRUE(m_dialogs.Texts().isEmpty()); // no "Unable to open" warning
    EXPECT_EQ(
        LogLinesStartingWith(QStringLiteral("IP: ")),
        QStringList{QStringLiteral("IP: 127.0.0.1, Port Number: %1, Transmit Delay: Ah ms, Response Delay: 1000 ms")
                        .arg(hexPort)});
    EXPECT_EQ(W().m_qbmModbus.m_qmsSettings.Delay.BetweenCommands, 10);
    EXPECT_EQ(W().m_qbmModbus.m_qmsSettings.TcpPort, Slave().Port());
}

} // namespace
