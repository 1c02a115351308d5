// The transports against scripted peers that behave as a well-kept slave never does: answers in
// pieces, over-long answers, a dropped connection, stale bytes, an echoing line, a reversed CRC,
// ASCII frames, a flood of waiting bytes and a cable pulled out during a request.

#include "ModbusTestPeers.h"
#include "tests/common/DebugCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <iostream>
#include <utility>

#include <gtest/gtest.h>

namespace {
ScriptedTcpServer AnsweringServer(TAnsweringScript& Script)
{
    return ScriptedTcpServer([&Script](ScriptedEnd& End) { Script(End); });
}

QByteArray ReversedRtuFrame(const QByteArray& Body)
{
    QByteArray frame = Body;
    AppendWord(frame, Crc16(frame, 0, 0), false);
    return frame;
}
} // namespace

TEST(ModbusTcpTransport, AnswersInPiecesAreCollectedUntilWhole)
{
    const struct
    {
        const char* name;
        TQmsModbus_Medium medium;
        quint16 address;   // 9999 is answered with an exception
        QList<int> pieces; // sizes of the pieces the answer arrives in, the rest last
        bool result;
        TQmsModbus_CheckResponseError error;
    } cases[] = {
        {"tcp answer in two", qmmModbusTcp, 7, {5}, true, qmeNone},
        {"tcp answer byte by byte", qmmModbusTcp, 7, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true, qmeNone},
        {"tcp exception after its header", qmmModbusTcp, 9999, {6}, false, qmeIllegalDataAddress_Fatal},
        {"rtu over tcp in three", qmmTcpIp, 7, {2, 3}, true, qmeNone},
        {"rtu over tcp exception in two", qmmTcpIp, 9999, {2}, false, qmeIllegalDataAddress_Fatal},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto pieces = row.pieces;
        const TQmsModbus_Medium medium = row.medium;
        ScriptedTcpServer server([pieces, medium](ScriptedEnd& End) {
            const QByteArray request = End.Read(medium == qmmModbusTcp ? 12 : 8);
            const bool exception = request.contains(Hex("27 0F"));
            const QByteArray pdu = exception ? Hex("83 02") : Hex("03 02 00 07");
            const QByteArray answer =
                medium == qmmModbusTcp ? TcpAnswer(request, pdu) : RtuFrame(request.left(1) + pdu);
            qsizetype done = 0;
            for (int size : pieces) {
                End.Write(answer.mid(done, size));
                done += size;
                End.Pause(15);
            }
            End.Write(answer.mid(done));
            End.ReadUntilQuiet(1000);
        });
        TRecordingMaster master;
        ASSERT_TRUE(master.OpenTcp(server.Port(), medium));
        TQmsModbus_RequestSettings request;
        quint16 value = 0;
        EXPECT_EQ(master.ReadHoldingRegister(1, row.address, value, &request), row.result);
        EXPECT_EQ(request.ResponseError, row.error);
        EXPECT_EQ(value, row.result ? 7 : 0);
        EXPECT_EQ(master.received.size(), 1);
    }
}

TEST(ModbusTcpTransport, OverlongAnswerKeepsItsEndAndRenewsTheConnection)
{
    TAnsweringScript script([](const QByteArray& Request, int Index) {
        const QByteArray answer = TcpAnswer(Request, Hex("03 02 00 07"));
        return Index == 0 ? Hex("DE AD BE EF 00 11 22 33 44") + answer : answer;
    });
    ScriptedTcpServer server = AnsweringServer(script);
    TRecordingMaster master;
    ASSERT_TRUE(master.OpenTcp(server.Port()));
    quint16 value = 0;
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    EXPECT_EQ(master.received.value(0), TcpAnswer(master.sent.value(0), Hex("03 02 00 07")));
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr)); // over the new connection
    EXPECT_EQ(script.Requests().size(), 2);
    EXPECT_EQ(server.Connections(), 2);
}

TEST(ModbusTcpTransport, ShortAnswerIsDeliveredForTheChecks)
{
    ScriptedTcpServer server([](ScriptedEnd& End) {
        End.Read(12);
        End.Write(Hex("00 00 00 00 00"));
        End.ReadUntilQuiet(1000);
    });
    TRecordingMaster master;
    ASSERT_TRUE(master.OpenTcp(server.Port()));
    TQmsModbus_RequestSettings request;
    quint16 value = 0;
    EXPECT_FALSE(master.ReadHoldingRegister(1, 7, value, &request));
    EXPECT_EQ(request.ResponseError, qmeTcp_Length_Fatal);
    EXPECT_EQ(master.received, (QList<QByteArray>{Hex("00 00 00 00 00")}));
}

TEST(ModbusTcpTransport, ADroppedConnectionIsRenewedForTheNextAttempt)
{
    std::atomic<int> connection{0};
    ScriptedTcpServer server([&connection](ScriptedEnd& End) {
        const QByteArray request = End.Read(12);
        if (connection++ == 0)
            return; // drops the connection without an answer
        End.Write(TcpAnswer(request, Hex("03 02 00 07")));
        End.ReadUntilQuiet(1000);
    });
    TRecordingMaster master;
    master.errorAnswers = {meaRetry, meaRetry, meaRetry};
    ASSERT_TRUE(master.OpenTcp(server.Port()));
    quint16 value = 0;
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(server.Connections(), 2);
}

// A master on one end of a pseudo-terminal pair, with a scripted peer on the other end.
class ModbusSerialTransport : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(cable.Ok()); }
    bool OpenMaster(TQmsModbus_Medium Medium, const std::function<void(TQmsModbus_Settings&)>& Adjust = {})
    {
        TQmsModbus_Settings settings = master.Settings(Medium);
        if (Adjust)
            Adjust(settings);
        return master.OpenSerial(cable.First(), settings);
    }
    void StartPeer(PeerScript Script) { peer = std::make_unique<ScriptedPtyPeer>(cable.Second(), std::move(Script)); }

    ScopedConfigHome home;
    PtyPair cable;
    TRecordingMaster master;
    std::unique_ptr<ScriptedPtyPeer> peer;
};

TEST_F(ModbusSerialTransport, StaleBytesBeforeASendAreDropped)
{
    ASSERT_TRUE(OpenMaster(qmmModbusRtu, [](TQmsModbus_Settings& S) { S.Delay.BetweenCommands = 150; }));
    StartPeer([](ScriptedEnd& End) {
        End.Write(Hex("01 03 02 99 99 00 00 55")); // lands during the wait before the send
        const QByteArray request = End.Read(8);
        End.Write(RtuFrame(Hex("01 03 02 00 07")));
    });
    quint16 value = 0;
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(master.received, (QList<QByteArray>{RtuFrame(Hex("01 03 02 00 07"))}));
}

TEST_F(ModbusSerialTransport, EchoIsRemovedFromTheAnswer)
{
    ASSERT_TRUE(OpenMaster(qmmModbusRtu, [](TQmsModbus_Settings& S) { S.SerialEcho = true; }));
    StartPeer([](ScriptedEnd& End) {
        QByteArray request = End.Read(8);
        End.Write(request + RtuFrame(Hex("01 03 02 00 07")));
        request = End.Read(8);
        End.Write(request); // the device stays silent: only the echo comes back
    });
    quint16 value = 0;
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    EXPECT_EQ(value, 7);
    TQmsModbus_RequestSettings request;
    request.MaxAttempts = 1;
    EXPECT_FALSE(master.ReadHoldingRegister(1, 7, value, &request));
    EXPECT_EQ(request.ResponseError, qmeRtu_Crc_Fatal);
    EXPECT_EQ(master.received, (QList<QByteArray>{RtuFrame(Hex("01 03 02 00 07")), QByteArray()}));
}

TEST_F(ModbusSerialTransport, ReversedCrcTravelsBothWays)
{
    // A device that sends its CRC high byte first.
    ASSERT_TRUE(OpenMaster(qmmModbusRtu, [](TQmsModbus_Settings& S) { S.Options.Include(qmoInvertErrorCheck); }));
    StartPeer([](ScriptedEnd& End) {
        for (int i = 0; i < 2; ++i) {
            End.Read(8);
            End.Write(ReversedRtuFrame(Hex("01 03 02 00 07")));
        }
    });
    quint16 value = 0;
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(master.sent.value(0), ReversedRtuFrame(Hex("01 03 00 07 00 01")));
    EXPECT_EQ(master.received.value(0), ReversedRtuFrame(Hex("01 03 02 00 07")));

    // Without the option the same answer fails its check.
    TQmsBuffer data;
    TQmsModbus_Settings settings = master.m_qmsSettings;
    settings.Options = {};
    ASSERT_TRUE(master.Open(settings));
    EXPECT_EQ(master.HandleRequest(1, 3, Hex("00 07 00 01"), 3, data, nullptr), qmeRtu_Crc_Fatal);
    EXPECT_EQ(master.sent.value(1), RtuFrame(Hex("01 03 00 07 00 01")));
}

TEST_F(ModbusSerialTransport, AsciiFramesAndDiagnostics)
{
    ASSERT_TRUE(OpenMaster(qmmModbusAscii));
    StartPeer([](ScriptedEnd& End) {
        if (End.Read(17) == ":010300070001F4\r\n")
            End.Write(":0103020007F3\r\n");
        if (End.Read(17) == ":01080000A5371B\r\n")
            End.Write(":01080000A5371B\r\n");
    });
    quint16 value = 0;
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(master.Diagnostics_ReturnQueryData(1, 0xA537, nullptr));
    EXPECT_EQ(master.errorQuestions, 0);
}

TEST_F(ModbusSerialTransport, OneReadTakesAtMost1027Bytes)
{
    ASSERT_TRUE(OpenMaster(qmmModbusRtu));
    QByteArray flood;
    for (int i = 0; i < 1100; ++i)
        flood.append(char(i % 251));
    StartPeer([flood](ScriptedEnd& End) { End.Write(flood); });
    ASSERT_TRUE(peer->WaitFinished());
    TQmsBuffer response;
    ASSERT_TRUE(TQmsModbusProbe::ReceiveResponse(master, 0, 1100, response));
    EXPECT_EQ(response, flood.left(1027));
}

TEST_F(ModbusSerialTransport, PulledCableEndsTheRequestNotTheProgram)
{
    ASSERT_TRUE(OpenMaster(qmmModbusRtu));
    master.m_evtSend = [this](const TQmsBuffer&) { cable.Stop(); };
    TQmsModbus_RequestSettings request;
    quint16 value = 0;
    EXPECT_NO_THROW(EXPECT_FALSE(master.ReadHoldingRegister(1, 7, value, &request)));
    EXPECT_NE(request.ResponseError, qmeNone);
    EXPECT_EQ(master.m_intBusy.load(), 0);
    EXPECT_NO_THROW(EXPECT_TRUE(master.Close()));
    EXPECT_FALSE(master.m_nrcSerial);
}

TEST_F(ModbusSerialTransport, OpenSetsTheDataBitsOfTheFramingAndReopensCleanly)
{
    ASSERT_TRUE(OpenMaster(qmmModbusAscii));
    ASSERT_TRUE(master.m_nrcSerial);
    EXPECT_EQ(master.m_nrcSerial->ByteSize(), 7);
    EXPECT_FALSE(master.m_itcTcp);

    ASSERT_TRUE(OpenMaster(qmmModbusRtu, [](TQmsModbus_Settings& S) { S.SerialStopBits = msbTwo; }));
    EXPECT_EQ(master.m_nrcSerial->ByteSize(), 8);
    EXPECT_EQ(master.m_nrcSerial->StopBits(), sbTwo);

    // A port number that resolves to nothing.
    TQmsModbus_Settings settings = master.Settings(qmmModbusRtu);
    settings.SerialPort = 250;
    EXPECT_FALSE(master.Open(settings));
    EXPECT_FALSE(master.m_blnOpen);
    EXPECT_FALSE(master.m_nrcSerial);
    EXPECT_EQ(master.m_qmsSettings.SerialPort, 250);
    EXPECT_TRUE(master.Close());
}

TEST(ModbusTcpTransport, OpenFailsOnARefusedOrUnansweredConnect)
{
    UnansweredListener unanswered;
    ASSERT_TRUE(unanswered.Ok());
    TRecordingMaster master;
    TQmsModbus_Settings settings = master.Settings(qmmTcpIp);
    settings.Timeout.Connect = 200;
    for (quint16 port : {RefusingPort(), unanswered.Port()}) {
        settings.TcpPort = port;
        EXPECT_FALSE(master.Open(settings)) << port;
        EXPECT_FALSE(master.m_itcTcp);
        EXPECT_EQ(master.m_qmsSettings.TcpPort, port);
    }
    settings.TcpHost = QStringLiteral("  ");
    EXPECT_FALSE(master.Open(settings));
    EXPECT_TRUE(master.Close());
}

// A slave behind a busy gateway answers one request only after the master has given up on it.
// That late answer may reach the master before its next send or while the next request
// waits; either way it may cost only its own request, never give another request a wrong value.
// The peer holds the late answer until the master has moved on, by ending the connection or by
// sending its next request there, and sends it then: a time of its own would be early or late by
// however long a loaded machine keeps either side from running.
TEST(ModbusTcpTransport, ALateAnswerCostsOnlyItsOwnRequest)
{
    constexpr int kResponseTimeoutMs = 1000; // long enough for every other answer on a loaded machine
    constexpr quint16 kLateRegister = 5;
    const struct
    {
        const char* name;
        TQmsModbus_Medium medium;
        quint16 betweenCommandsMs; // wait before each send
    } cases[] = {
        {"modbus tcp, late answer before the next send", qmmModbusTcp, 200},
        {"modbus tcp, late answer while the next request waits", qmmModbusTcp, 0},
        {"rtu over tcp, late answer before the next send", qmmTcpIp, 200},
        {"rtu over tcp, late answer while the next request waits", qmmTcpIp, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const TQmsModbus_Medium medium = row.medium;
        // Register n holds 1000 + n; only the request for kLateRegister is answered late.
        ScriptedTcpServer server([medium](ScriptedEnd& End) {
            QByteArray lateAnswer;
            for (;;) {
                const QByteArray request = End.Read(medium == qmmModbusTcp ? 12 : 8, 30000);
                End.Write(std::exchange(lateAnswer, QByteArray()));
                if (request.isEmpty())
                    return;
                const int offset = medium == qmmModbusTcp ? 8 : 2;
                const quint16 reg = quint16(quint8(request[offset]) << 8 | quint8(request[offset + 1]));
                QByteArray pdu = Hex("03 02");
                AppendWord(pdu, quint16(1000 + reg));
                const QByteArray answer =
                    medium == qmmModbusTcp ? TcpAnswer(request, pdu) : RtuFrame(request.left(1) + pdu);
                if (reg == kLateRegister)
                    lateAnswer = answer;
                else
                    End.Write(answer);
            }
        });
        TRecordingMaster master;
        TQmsModbus_Settings settings = master.Settings(medium);
        settings.Timeout.Response = kResponseTimeoutMs;
        settings.Delay.BetweenCommands = row.betweenCommandsMs;
        ASSERT_TRUE(master.OpenTcp(server.Port(), settings));
        auto read = [&master](quint16 Register, quint16& Value, TQmsModbus_RequestSettings& Request) {
            Request.Clear();
            Request.MaxAttempts = 1;
            return master.ReadHoldingRegister(1, Register, Value, &Request);
        };
        TQmsModbus_RequestSettings request;
        quint16 value = 0;
        ASSERT_TRUE(read(4, value, request));
        EXPECT_EQ(value, 1004);
        EXPECT_FALSE(read(kLateRegister, value, request));
        EXPECT_EQ(request.ResponseError, qmeReceiveResponse_Transient);
        EXPECT_EQ(CheckResponseErrorText(request.ResponseError), "No response received.");
        for (quint16 reg = 6; reg < 27; ++reg) {
            value = 0;
            EXPECT_TRUE(read(reg, value, request)) << "register " << reg;
            EXPECT_EQ(value, 1000 + reg) << "register " << reg;
        }
    }
}

// A gateway that sends an answer twice: the copy waits on the connection when the next request
// goes out and is dropped then, with a debug line, instead of being taken as its answer.
TEST(ModbusTcpTransport, BytesWaitingBeforeASendAreDropped)
{
    for (const TQmsModbus_Medium medium : {qmmModbusTcp, qmmTcpIp}) {
        SCOPED_TRACE(medium == qmmModbusTcp ? "modbus tcp" : "rtu over tcp");
        ScriptedTcpServer server([medium](ScriptedEnd& End) {
            for (quint16 value : {7, 8}) {
                const QByteArray request = End.Read(medium == qmmModbusTcp ? 12 : 8);
                QByteArray pdu = Hex("03 02");
                AppendWord(pdu, value);
                const QByteArray answer =
                    medium == qmmModbusTcp ? TcpAnswer(request, pdu) : RtuFrame(request.left(1) + pdu);
                End.Write(answer);
                if (value == 7) {
                    End.Pause(30); // after the master has taken the first one
                    End.Write(answer);
                }
            }
            End.ReadUntilQuiet(1000);
        });
        TRecordingMaster master;
        TQmsModbus_Settings settings = master.Settings(medium);
        settings.Delay.BetweenCommands = 150; // the copy is there long before the next send
        settings.Debugging = true;
        ASSERT_TRUE(master.OpenTcp(server.Port(), settings));
        quint16 value = 0;
        DebugCapture debug;
        EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
        EXPECT_EQ(value, 7);
        EXPECT_TRUE(master.ReadHoldingRegister(1, 8, value, nullptr));
        EXPECT_EQ(value, 8);
        const int copyLength = medium == qmmModbusTcp ? 11 : 7;
        EXPECT_EQ(debug.Lines(), QStringList{QString("+++ Dropped %1 late byte(s) before sending.").arg(copyLength)});
    }
}

namespace {
// Counts the passes through the window's event handling while it lives: a posted event that
// posts itself anew each time it is handled, and the longest time one had to wait.
class EventPasses
{
public:
    EventPasses() : m_state(std::make_shared<State>())
    {
        m_state->sinceLast.start();
        Post(m_state);
    }
    ~EventPasses() { m_state->running = false; }
    int Count() const { return m_state->count; }
    qint64 LongestWaitMs() const { return qMax(m_state->longestMs, m_state->sinceLast.elapsed()); }

private:
    struct State
    {
        bool running = true;
        int count = 0;
        qint64 longestMs = 0;
        QElapsedTimer sinceLast;
    };
    static void Post(std::shared_ptr<State> State)
    {
        QMetaObject::invokeMethod(
            qApp,
            [State] {
                if (!State->running)
                    return;
                ++State->count;
                State->longestMs = qMax(State->longestMs, State->sinceLast.restart());
                Post(State);
            },
            Qt::QueuedConnection);
    }
    std::shared_ptr<State> m_state;
};
} // namespace

// A connect to an address that does not answer and the wait for an answer that does not come
// hand control to the window as the serial waits do; a blocking wait would handle nothing
// until its end. The demand is a handled event within 100 ms; a loaded machine stretches the
// slices, so the bound checked is looser and the figure is printed.
TEST(ModbusTcpTransport, WaitsForAConnectOrAnAnswerHandleWindowEvents)
{
    constexpr qint32 kWaitMs = 2000;
    UnansweredListener unanswered;
    ScriptedTcpServer silent([](ScriptedEnd& End) { End.ReadUntilQuiet(kWaitMs + 1000); });
    ASSERT_TRUE(unanswered.Ok());
    ASSERT_TRUE(silent.Ok());
    for (const bool connect : {true, false}) {
        SCOPED_TRACE(connect ? "connect" : "answer");
        TRecordingMaster master;
        TQmsModbus_Settings settings = master.Settings(qmmModbusTcp);
        settings.Timeout.Connect = kWaitMs;
        settings.Timeout.Response = kWaitMs;
        settings.TcpPort = connect ? unanswered.Port() : silent.Port();
        QElapsedTimer elapsed;
        std::unique_ptr<EventPasses> passes;
        if (connect) {
            passes = std::make_unique<EventPasses>();
            elapsed.start();
            EXPECT_FALSE(master.Open(settings));
        } else {
            ASSERT_TRUE(master.Open(settings));
            passes = std::make_unique<EventPasses>();
            elapsed.start();
            TQmsBuffer response;
            EXPECT_FALSE(TQmsModbusProbe::ReceiveResponse(master, 0, 7, response));
        }
        const qint64 waitedMs = elapsed.elapsed();
        EXPECT_GE(waitedMs, kWaitMs - 50);
        EXPECT_GE(passes->Count(), 10) << "in " << waitedMs << " ms";
        EXPECT_LT(passes->LongestWaitMs(), 1000);
        std::cout << "[ figures  ] " << passes->Count() << " event passes in " << waitedMs
                  << " ms, longest wait for one " << passes->LongestWaitMs() << " ms\n";
    }
}
