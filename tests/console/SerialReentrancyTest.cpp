// The window's own handlers while a request waits for a slow answer, on the serial line and
// over TCP alike: they run inside the request, and nothing they touch may pull the run's ground
// away.

#include "tests/console/TestRunFixture.h"

#include "console/ProgramInfo.h"

#include <QLCDNumber>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

constexpr int SlowAnswerMs = 300;

class ReentrancyFixture : public TestRunFixture
{
protected:
    explicit ReentrancyFixture(TTestMedium Medium)
    {
        m_connected = Connect(Medium);
        Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("2"));
    }

    // Starts a run and does Action while the slow answer to the request, once Ready holds, is
    // awaited.
    void RunWithActionDuringAnswer(const std::function<bool()>& Ready, const std::function<void()>& Action)
    {
        ASSERT_TRUE(m_connected);
        bool busy = false;
        bool ran = false;
        DuringRequest(
            rpAwaitingAnswer, Ready,
            [&] {
                busy = W().m_qbmModbus.m_intBusy.load() > 0;
                ran = true;
                Action();
            },
            SlowAnswerMs);
        Start();
        EXPECT_TRUE(ran);
        EXPECT_TRUE(busy);
    }

    bool m_connected = false;
};

struct ReentryCase
{
    const char* Name;
    bool Loop;
    std::function<void(TSerialSetup&)> Prepare;
    std::function<void(TSerialSetup&)> Action;
    std::function<void(ReentrancyFixture&)> Check;
};

void PrintTo(const ReentryCase& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

using ReentryParam = std::tuple<ReentryCase, TTestMedium>;

class ReentryTest : public ::testing::TestWithParam<ReentryParam>, public ReentrancyFixture
{
protected:
    ReentryTest() : ReentrancyFixture(std::get<1>(GetParam())) {}
};

// The frames' bytes from the device address on; over Modbus TCP the header comes first.
bool HasFrameBytes(const QString& Line, const QString& Bytes)
{
    return Line.contains(Bytes);
}

const ReentryCase ReentryCases[] = {
    {"Stop", true, [](TSerialSetup&) {}, [](TSerialSetup& W) { W.Stop1->click(); },
     [](ReentrancyFixture& F) {
         // The request in progress still gets its answer; no further request follows.
         EXPECT_EQ(F.LogLinesStartingWith(QStringLiteral("Device Address: ")).size(), 3);
         EXPECT_EQ(F.FramesSent(), 3);
         EXPECT_EQ(F.Value(F.W().CounterValid), 3);
         EXPECT_TRUE(F.W().boolAbortScan);
     }},
    {"ClearLog", false, [](TSerialSetup&) {}, [](TSerialSetup& W) { W.ClearLog2->click(); },
     [](ReentrancyFixture& F) {
         const QStringList log = F.Log();
         ASSERT_EQ(log.size(), 3);
         EXPECT_EQ(log[0], ProgramTitle + QStringLiteral(", Version: ") + ProgramVersion);
         EXPECT_TRUE(log[1].startsWith(QStringLiteral("Clear Log : Start > ")));
         EXPECT_TRUE(log[2].startsWith(QStringLiteral("<- ")));
         EXPECT_TRUE(HasFrameBytes(log[2], QStringLiteral("[01h] [03h] [04h] [00h] [64h] ")));
         EXPECT_EQ(F.W().LineCounter->text(), QStringLiteral("Lines: 2"));
     }},
    {"CounterReset", false, [](TSerialSetup& W) { W.CounterValid->display(5); },
     [](TSerialSetup& W) { W.btrReset1->click(); },
     [](ReentrancyFixture& F) { EXPECT_EQ(F.Value(F.W().CounterValid), 1); }},
    {"HexadecimalBoxes", false, [](TSerialSetup&) {},
     [](TSerialSetup& W) {
         W.ReadHexView->setChecked(false);
         W.LogHexView->setChecked(false);
     },
     [](ReentrancyFixture& F) {
         // The frame sent before the change in hexadecimal, the answer after it in decimal.
         EXPECT_TRUE(HasFrameBytes(F.LogLinesStartingWith(QStringLiteral("-> ")).last(), "[01h] [03h] "));
         EXPECT_TRUE(HasFrameBytes(F.LogLinesStartingWith(QStringLiteral("<- ")).last(), "[001d] [003d] [004d] "));
         EXPECT_TRUE(HasFrameBytes(F.W().DataOutMemo->toPlainText(), "[001d] [003d] [004d] "));
         EXPECT_EQ(F.ReadCellTexts(3), (QStringList{"100d", "101d", "-"}));
     }},
};

INSTANTIATE_TEST_SUITE_P(DuringAnswer, ReentryTest,
                         ::testing::Combine(::testing::ValuesIn(ReentryCases),
                                            ::testing::Values(tmRtu, tmModbusTcp, tmModbusOverTcp)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" +
                                    MediumName(std::get<1>(Info.param));
                         });

TEST_P(ReentryTest, RunsInsideTheRequest)
{
    const ReentryCase& test = std::get<0>(GetParam());
    SetLoop(test.Loop);
    test.Prepare(W());
    RunWithActionDuringAnswer([this, &test] { return !test.Loop || Value(W().CounterValid) >= 2; },
                              [this, &test] { test.Action(W()); });
    test.Check(*this);
    EXPECT_TRUE(W().Start1->isEnabled());
    EXPECT_FALSE(W().m_qbmModbus.m_blnOpen);
}

class SilentSlaveCloseTest : public ::testing::TestWithParam<TTestMedium>, public ReentrancyFixture
{
protected:
    SilentSlaveCloseTest() : ReentrancyFixture(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Media, SilentSlaveCloseTest, ::testing::Values(tmRtu, tmModbusTcp, tmModbusOverTcp),
                         [](const auto& Info) { return MediumName(Info.param); });

// The window closes while the slave stays silent: the request ends with its time-out after
// the close, and the program still ends without waiting for an answer from the user.
TEST_P(SilentSlaveCloseTest, ClosingWhileAnAnswerIsAwaitedEndsTheProgram)
{
    ASSERT_TRUE(m_connected);
    SetResponseTimeout(QStringLiteral("300"));
    SetLoop(true);
    // The slave falls silent before the frame is sent.
    DuringRequest(
        rpAwaitingAnswer, [this] { return Value(W().CounterValid) >= 1; }, [this] { W().close(); }, SilentSlave);
    QTimer::singleShot(0, [this] { Start(); });
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_EQ(Value(W().CounterTimeOut), 1);
    EXPECT_FALSE(W().m_qbmModbus.m_blnOpen);
    EXPECT_FALSE(ERRFORM->isVisible());
}

// A Stop or a close that is already waiting among the window events when Start begins (the user
// clicked Start and then Stop, or closed the window, before the click was handled) ends the run
// before its first request. With Loop ticked, a close lost that way would leave the run polling
// the device from a window that is gone.
class WaitingWhenStartBeginsTest : public ::testing::TestWithParam<const char*>, public ReentrancyFixture
{
protected:
    WaitingWhenStartBeginsTest() : ReentrancyFixture(tmRtu) {}
};

INSTANTIATE_TEST_SUITE_P(Waiting, WaitingWhenStartBeginsTest, ::testing::Values("Stop", "Close"),
                         [](const auto& Info) { return std::string(Info.param); });

TEST_P(WaitingWhenStartBeginsTest, EndsTheRunBeforeItsFirstRequest)
{
    ASSERT_TRUE(m_connected);
    SetLoop(true);
    const bool close = std::string(GetParam()) == "Close";
    QMetaObject::invokeMethod(
        &W(),
        [this, close] {
            if (close)
                W().close();
            else
                W().Stop1->click();
        },
        Qt::QueuedConnection);
    // A lost Stop or close lets the loop run on: end it after a few requests and fail.
    QTimer lost;
    QObject::connect(&lost, &QTimer::timeout, [this] {
        if (FramesSent() >= 3)
            W().boolAbortScan = true;
    });
    lost.start(10);
    const qint32 logBefore = LogSize();
    Start();

    EXPECT_EQ(FramesSent(), 0);
    EXPECT_TRUE(W().boolAbortScan);
    EXPECT_FALSE(W().m_qbmModbus.m_blnOpen);
    EXPECT_TRUE(W().Start1->isEnabled());
    EXPECT_EQ(W().isVisible(), !close);
    // Neither a set-up banner nor a request line: the closed window's saved log ends with its
    // end lines.
    const QStringList after = Log(logBefore);
    if (close) {
        ASSERT_EQ(after.size(), 2);
        EXPECT_TRUE(after[0].startsWith(QStringLiteral("End Program: ")));
    } else
        EXPECT_TRUE(after.isEmpty());
}

} // namespace

namespace {

// An Ethernet device that does not answer the connect: the window stays usable during the
// connect, and Stop or a close made then end the run without a request and without the
// warning that a failed connect shows otherwise.
class UnansweredConnectTest : public ::testing::TestWithParam<bool>, public TestRunFixture
{
protected:
    UnansweredConnectTest()
    {
        W().cpcStp1->setCurrentWidget(W().ctsStp1_Ethr);
        W().IpAddr->setText(QStringLiteral("127.0.0.1"));
        W().FixedPort502->setText(QString::number(m_unanswered.Port()));
        SetLoop(true);
    }

    UnansweredListener m_unanswered;
};

INSTANTIATE_TEST_SUITE_P(StopOrClose, UnansweredConnectTest, ::testing::Bool(),
                         [](const auto& Info) { return std::string(Info.param ? "Close" : "Stop"); });

TEST_P(UnansweredConnectTest, EndsTheRunWithoutARequest)
{
    ASSERT_TRUE(m_unanswered.Ok());
    const bool close = GetParam();
    // The connect lasts seconds; half a second after Start the run is past its reopen pause
    // and inside the connect.
    bool running = false;
    bool handledDuringTheConnect = false;
    QObject scope; // the timers die with the test, should Start end early
    QTimer::singleShot(500, &scope, [&] {
        handledDuringTheConnect = running && !W().Comm_Port_Open && !W().Start1->isEnabled();
        if (close)
            W().close();
        else
            W().Stop1->click();
    });
    if (close) {
        QTimer::singleShot(0, &scope, [&] {
            running = true;
            Start();
            running = false;
        });
        EXPECT_EQ(QApplication::exec(), 0);
    } else {
        running = true;
        Start();
        running = false;
    }

    EXPECT_TRUE(handledDuringTheConnect);
    EXPECT_TRUE(m_dialogs.Texts().isEmpty());
    EXPECT_EQ(FramesSent(), 0);
    EXPECT_TRUE(LogLinesStartingWith(QStringLiteral("Device Address: ")).isEmpty());
    EXPECT_TRUE(W().Start1->isEnabled());
    EXPECT_FALSE(W().m_qbmModbus.m_blnOpen);
}

} // namespace
