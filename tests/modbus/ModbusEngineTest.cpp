// The request engine against scripted loopback peers: retries and the error event, the order of
// the events, transaction identifiers, cancelling, and a Close or a second request that arrives
// while a request waits.

#include "ModbusTestPeers.h"
#include "tests/common/DebugCapture.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <gtest/gtest.h>

namespace {
const QByteArray ReadOneData = Hex("00 00 00 01");

// Runs Action from the event loop, that is from inside the next wait that processes messages.
void Queue(std::function<void()> Action)
{
    // Posting to qApp with a queued connection means Action runs only when some wait inside the
    // master processes events, so the tests can act in the middle of a request.
    QMetaObject::invokeMethod(qApp, std::move(Action), Qt::QueuedConnection);
}

QByteArray GoodRtuAnswer(const QByteArray& Request)
{
    return RtuFrame(Request.left(2) + Hex("02 12 34"));
}
} // namespace

// The first answer carries a wrong identifier, so the master sends the same request again with the
// same identifier; the sent frames read 0000, 0000, then 0001 for the second request and ffff once
// the counter is set to 65535, after which it wraps to 0. No error question is asked for the
// mismatch.
TEST(ModbusEngine, TransactionIdentifierStaysOverRetriesAndGrowsPerRequest)
{
    TAnsweringScript script([](const QByteArray& Request, int Index) {
        QByteArray answer = TcpAnswer(Request, Hex("03 02 00 07"));
        if (Index == 0)
            answer[1] = char(answer[1] + 1); // the first answer names another transaction
        return answer;
    });
    ScriptedTcpServer server([&script](ScriptedEnd& End) { script(End); });
    TRecordingMaster master;
    ASSERT_TRUE(master.OpenTcp(server.Port()));

    quint16 value = 0;
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    master.m_wrdTransactionIdentifier = 65535;
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    EXPECT_EQ(master.m_wrdTransactionIdentifier, 0);

    QList<QByteArray> identifiers;
    for (const QByteArray& frame : master.sent)
        identifiers << frame.left(2).toHex();
    EXPECT_EQ(identifiers, (QList<QByteArray>{"0000", "0000", "0001", "ffff"}));
    EXPECT_EQ(master.errorQuestions, 0);
}

// sends is the number of frames expected on the wire, questions the number of times the error
// event is asked, ignored the expected ErrorWasIgnored of the request.
struct TRetryCase
{
    const char* name;
    bool silent; // else every answer carries a wrong CRC
    quint8 maxAttempts;
    QList<TQmsModbus_ErrorEventAction> answers;
    bool autoIgnore;
    int sends;
    int questions;
    bool ignored;
};

TEST(ModbusEngine, RetriesAndTheErrorEventsAnswers)
{
    // Silence is retried MaxAttempts times before each question: "max 2, retry then abort" sends
    // 2, asks, sends 2 more and asks again, 4 sends and 2 questions. A wrong CRC is asked about
    // after a single send whatever the limit, and with max 1 a Retry can lead to another question
    // before another send.
    const TRetryCase cases[] = {
        {"silent, max 5, abort", true, 5, {meaAbort}, false, 5, 1, false},
        {"silent, max 2, retry then abort", true, 2, {meaRetry, meaAbort}, false, 4, 2, false},
        {"silent, max 2, ignore", true, 2, {meaIgnore}, false, 2, 1, true},
        {"silent, max 2, auto ignore", true, 2, {}, true, 2, 0, true},
        {"crc, max 1, retry then abort asks twice for one failure", false, 1, {meaRetry, meaAbort}, false, 1, 2, false},
        {"crc, max 1, retry twice sends again", false, 1, {meaRetry, meaRetry, meaAbort}, false, 2, 3, false},
        {"crc, max 3, retry sends again", false, 3, {meaRetry, meaAbort}, false, 2, 2, false},
        {"crc, max 5, abort at once", false, 5, {meaAbort}, false, 1, 1, false},
        {"crc, no limit, still asks", false, 0, {meaRetry, meaAbort}, false, 2, 2, false},
    };
    for (const TRetryCase& row : cases) {
        SCOPED_TRACE(row.name);
        TAnsweringScript script([&row](const QByteArray& Request, int) {
            if (row.silent)
                return QByteArray();
            QByteArray answer = GoodRtuAnswer(Request);
            answer[answer.size() - 1] = char(answer.back() ^ 0x55);
            return answer;
        });
        ScriptedTcpServer server([&script](ScriptedEnd& End) { script(End); });
        TRecordingMaster master;
        master.errorAnswers = row.answers;
        TQmsModbus_Settings settings = master.Settings(qmmTcpIp);
        // Silence needs a short response timeout to keep the nine rows fast; a bad-CRC answer
        // arrives at once, so a long timeout costs nothing.
        settings.Timeout.Response = row.silent ? 60 : 1000;
        settings.MaxAttempts = row.maxAttempts;
        if (row.autoIgnore)
            settings.Options.Include(qmoAutoIgnoreError);
        ASSERT_TRUE(master.OpenTcp(server.Port(), settings));

        TQmsModbus_RequestSettings request;
        TQmsBuffer data;
        const TQmsModbus_CheckResponseError expected = row.silent ? qmeReceiveResponse_Transient : qmeRtu_Crc_Fatal;
        EXPECT_EQ(master.HandleRequest(1, 3, ReadOneData, 3, data, &request), expected);
        EXPECT_EQ(request.ResponseError, expected);
        EXPECT_EQ(request.ErrorWasIgnored, row.ignored);
        EXPECT_EQ(master.sent.size(), row.sends);
        EXPECT_EQ(master.errorQuestions, row.questions);
        // A failed request hands back no data, also when the error was ignored.
        EXPECT_TRUE(data.isEmpty());
    }
}

TEST(ModbusEngine, DebugLinesCountTheAttempts)
{
    // The peer reads everything and never answers, so each attempt ends in the 40 ms timeout; the
    // expected lines show five attempts from these settings.
    ScriptedTcpServer server([](ScriptedEnd& End) { End.ReadUntilQuiet(1000); });
    TRecordingMaster master;
    TQmsModbus_Settings settings = master.Settings(qmmModbusTcp);
    settings.Timeout.Response = 40;
    settings.Debugging = true;
    ASSERT_TRUE(master.OpenTcp(server.Port(), settings));

    DebugCapture debug;
    TQmsBuffer data;
    EXPECT_EQ(master.HandleRequest(1, 3, ReadOneData, 3, data, nullptr), qmeReceiveResponse_Transient);
    QStringList expected;
    for (int attempt = 1; attempt <= 5; ++attempt)
        expected << QString("*** Retry attempt %1 of 5 for error: No response received.").arg(attempt);
    expected << "+++ Error: No response received.";
    EXPECT_EQ(debug.Lines(), expected);
    EXPECT_EQ(master.events, (QStringList{"send", "send", "send", "send", "send", "error No response received."}));

    // An ignored error says so, also in a later request with the same request settings.
    TQmsModbus_RequestSettings request;
    request.Options.Include(qmoAutoIgnoreError);
    request.MaxAttempts = 1;
    master.HandleRequest(1, 3, ReadOneData, 3, data, &request);
    request.Options = {};
    // With the error event removed there is nobody to ask, yet the debug line still reports the
    // error as ignored.
    master.m_evtError = nullptr;
    master.HandleRequest(1, 3, ReadOneData, 3, data, &request);
    // The first six lines are those of the request above; each later request writes one retry line
    // and one error line.
    EXPECT_EQ(debug.Lines().mid(6), (QStringList{"*** Retry attempt 1 of 1 for error: No response received.",
                                                 "+++ Error (Ignored): No response received.",
                                                 "*** Retry attempt 1 of 1 for error: No response received.",
                                                 "+++ Error (Ignored): No response received."}));
}

TEST(ModbusEngine, EventsFireInTheirOrderAndTheFunctionCodeCanBeReplaced)
{
    TAnsweringScript script([](const QByteArray& Request, int Index) {
        QByteArray answer = GoodRtuAnswer(Request);
        // The altered frame is built again with RtuFrame so only the device address is wrong, not
        // the check; the error names the address and the Retry answer sends the same frame once
        // more.
        if (Index == 0)
            answer[0] = 9; // another device
        return Index == 0 ? RtuFrame(answer.left(answer.size() - 2)) : answer;
    });
    ScriptedTcpServer server([&script](ScriptedEnd& End) { script(End); });
    TRecordingMaster master;
    master.errorAnswers = {meaRetry};
    ASSERT_TRUE(master.OpenTcp(server.Port(), qmmTcpIp));

    TQmsModbus_RequestSettings request;
    // 65 replaces the request's own code 3 in the sent frame (0x41), and the peer's echo carries
    // 0x41 back.
    request.FunctionCode = 65;
    TQmsBuffer data;
    EXPECT_EQ(master.HandleRequest(1, 3, ReadOneData, 3, data, &request), qmeNone);
    EXPECT_EQ(data, Hex("02 12 34"));
    EXPECT_EQ(master.events,
              (QStringList{"send", "receive", "error Incorrect device address in response.", "send", "receive"}));
    EXPECT_EQ(master.sent.value(0), RtuFrame(Hex("01 41 00 00 00 01")));
    EXPECT_EQ(master.sent.value(1), master.sent.value(0));
    EXPECT_EQ(master.received.value(1), RtuFrame(Hex("01 41 02 12 34")));

    request.FunctionCode = 200; // not a function code: the request keeps its own
    EXPECT_EQ(master.HandleRequest(1, 3, ReadOneData, 3, data, &request), qmeNone);
    EXPECT_EQ(quint8(master.sent.value(2).at(1)), 3);
}

// A preset Cancel sends nothing and fires no event, yet the transaction identifier still moves on
// to 1.
TEST(ModbusEngine, CancelledOrClosedOrRadioRequestsSendNothing)
{
    ScriptedTcpServer server([](ScriptedEnd& End) { End.ReadUntilQuiet(500); });
    TRecordingMaster master;
    ASSERT_TRUE(master.OpenTcp(server.Port()));
    bool cancel = true;
    TQmsModbus_RequestSettings request;
    request.Cancel = &cancel;
    TQmsBuffer data;
    EXPECT_EQ(master.HandleRequest(1, 3, ReadOneData, 3, data, &request), qmeNone);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_TRUE(master.events.isEmpty());
    EXPECT_EQ(master.m_wrdTransactionIdentifier, 1);
    quint16 value = 5;
    // A cancelled read reports failure and sets the value to 0.
    EXPECT_FALSE(master.ReadHoldingRegister(1, 0, value, &request));
    EXPECT_EQ(value, 0);

    // A second Close on a closed master also returns true.
    EXPECT_TRUE(master.Close());
    EXPECT_TRUE(master.Close());
    EXPECT_EQ(master.HandleRequest(1, 3, ReadOneData, 3, data, &request), qmeSendRequest_Fatal);

    TQmsModbus_Settings radio = master.Settings(qmmRadio);
    // Opening with the radio medium fails, but the medium is still stored and neither the serial
    // nor the TCP link exists.
    EXPECT_FALSE(master.Open(radio));
    EXPECT_EQ(master.m_qmsSettings.Medium, qmmRadio);
    EXPECT_FALSE(master.m_nrcSerial || master.m_itcTcp);
    EXPECT_EQ(master.HandleRequest(1, 3, ReadOneData, 3, data, nullptr), qmeSendRequest_Fatal);
    EXPECT_EQ(master.errorQuestions, 2);
    EXPECT_TRUE(master.sent.isEmpty());
}

class ModbusReentry : public testing::Test
{
protected:
    void SetUp() override
    {
        settings = master.Settings(qmmModbusTcp);
        // Both delays give a wait before each send in which queued actions run.
        settings.Delay.BetweenCommands = 60;
        settings.Delay.TransientError = 60;
    }
    // An action still queued when a test ends must reach this test's master, not the next one's.
    void TearDown() override { QCoreApplication::processEvents(); }
    TRecordingMaster master;
    TQmsModbus_Settings settings;
    // Answers every read with the register value 7.
    TAnsweringScript answering{[](const QByteArray& Request, int) { return TcpAnswer(Request, Hex("03 02 00 07")); }};
};

TEST_F(ModbusReentry, CloseDuringTheWaitBeforeASendClosesWhenTheRequestEnds)
{
    ScriptedTcpServer server([this](ScriptedEnd& End) { answering(End); });
    ASSERT_TRUE(master.OpenTcp(server.Port(), settings));
    bool closedInside = false;
    // Close inside a running request returns true but only marks the close as pending; the master
    // stays open until the request ends, so the answer still arrives.
    Queue([&] {
        closedInside = master.Close();
        EXPECT_TRUE(master.m_blnOpen);
        EXPECT_TRUE(master.m_blnClosePending);
    });
    quint16 value = 0;
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    EXPECT_TRUE(closedInside);
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(master.m_blnOpen);
    EXPECT_FALSE(master.m_blnClosePending);
    EXPECT_FALSE(master.m_itcTcp);
    // The busy count is back to 0 once the outer request has ended.
    EXPECT_EQ(master.m_intBusy.load(), 0);
}

// The wait for a TCP answer handles the window's events as the serial wait does: a close that
// arrives there ends the request after that attempt, without a question.
TEST_F(ModbusReentry, CloseDuringTheWaitForAnAnswerEndsAfterThatAttemptWithoutAsking)
{
    ScriptedTcpServer server([](ScriptedEnd& End) { End.ReadUntilQuiet(1000); });
    settings.Timeout.Response = 300;
    ASSERT_TRUE(master.OpenTcp(server.Port(), settings));
    // Recording the frame keeps master.sent filled; the queued Close then runs inside the wait for
    // the answer that never comes.
    master.m_evtSend = [this](const TQmsBuffer& Frame) {
        master.sent << Frame;
        Queue([this] { master.Close(); });
    };
    TQmsBuffer data;
    EXPECT_EQ(master.HandleRequest(1, 3, ReadOneData, 3, data, nullptr), qmeReceiveResponse_Transient);
    EXPECT_EQ(master.sent.size(), 1);
    EXPECT_EQ(master.errorQuestions, 0);
    EXPECT_FALSE(master.m_blnOpen);
    EXPECT_FALSE(master.m_itcTcp);
}

TEST_F(ModbusReentry, CloseDuringTheWaitAfterAFailureEndsAfterOneMoreAttemptWithoutAsking)
{
    // Every answer is an exception answer to function 3 with code 2, which the master reports as
    // an illegal data address, a fatal error.
    TAnsweringScript refusing{[](const QByteArray& Request, int) { return TcpAnswer(Request, Hex("83 02")); }};
    ScriptedTcpServer server([&refusing](ScriptedEnd& End) { refusing(End); });
    ASSERT_TRUE(master.OpenTcp(server.Port(), settings));
    // Posted by the error event, the close is handled by the wait that follows the failure.
    master.errorAnswers = {meaRetry};
    // Wraps the recording handler so the question is still counted and answered with Retry, then
    // queues the Close for the wait before the retry; the retry is sent and the request ends
    // without a second question.
    master.m_evtError = [this, ask = master.m_evtError](TQmsModbus_CheckResponseError Error, const QString& Text,
                                                        bool AllowIgnore, TQmsModbus_ErrorEventAction& Action) {
        ask(Error, Text, AllowIgnore, Action);
        Queue([this] { master.Close(); });
    };
    TQmsBuffer data;
    EXPECT_EQ(master.HandleRequest(1, 3, ReadOneData, 3, data, nullptr), qmeIllegalDataAddress_Fatal);
    EXPECT_EQ(master.sent.size(), 2);
    EXPECT_EQ(master.errorQuestions, 1);
    EXPECT_FALSE(master.m_blnOpen);
    EXPECT_FALSE(master.m_itcTcp);
}

TEST_F(ModbusReentry, CancelDuringTheWaitBeforeASend)
{
    ScriptedTcpServer server([this](ScriptedEnd& End) { answering(End); });
    ASSERT_TRUE(master.OpenTcp(server.Port(), settings));
    bool cancel = false;
    TQmsModbus_RequestSettings request;
    request.Cancel = &cancel;
    // Runs during the delay before the first send: nothing is sent and the master stays open.
    Queue([&] { cancel = true; });
    TQmsBuffer data;
    EXPECT_EQ(master.HandleRequest(1, 3, ReadOneData, 3, data, &request), qmeNone);
    EXPECT_TRUE(master.sent.isEmpty());
    EXPECT_TRUE(master.m_blnOpen);
}

TEST_F(ModbusReentry, ASecondRequestInsideTheFirstLeavesTheCloseToTheLast)
{
    ScriptedTcpServer server([this](ScriptedEnd& End) { answering(End); });
    ASSERT_TRUE(master.OpenTcp(server.Port(), settings));
    QList<qint32> busyAtSend;
    master.m_evtSend = [&](const TQmsBuffer&) { busyAtSend << master.m_intBusy.load(); };
    bool innerRead = false;
    // The inner read runs inside the outer request's wait before its send, so the inner frame is
    // sent while both requests are busy (count 2) and the outer one later at count 1; the inner
    // Close is left to the outer request's end.
    Queue([&] {
        quint16 inner = 0;
        innerRead = master.ReadHoldingRegister(1, 7, inner, nullptr);
        master.Close();
        EXPECT_TRUE(master.m_blnOpen); // the outer request still runs
    });
    quint16 value = 0;
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    EXPECT_TRUE(innerRead);
    EXPECT_EQ(busyAtSend, (QList<qint32>{2, 1}));
    EXPECT_FALSE(master.m_blnOpen);
    EXPECT_EQ(master.m_intBusy.load(), 0);
}

TEST_F(ModbusReentry, AnExceptionFromAnEventHandlerLeavesTheMasterClosable)
{
    ScriptedTcpServer server([this](ScriptedEnd& End) { answering(End); });
    ASSERT_TRUE(master.OpenTcp(server.Port(), settings));
    // The exception leaves ReadHoldingRegister, yet the busy count returns to 0 and Close still
    // closes the master.
    master.m_evtReceive = [](const TQmsBuffer&) { throw std::runtime_error("handler failed"); };
    quint16 value = 0;
    EXPECT_THROW(master.ReadHoldingRegister(1, 7, value, nullptr), std::runtime_error);
    EXPECT_EQ(master.m_intBusy.load(), 0);
    EXPECT_TRUE(master.Close());
    EXPECT_FALSE(master.m_blnOpen);
}
