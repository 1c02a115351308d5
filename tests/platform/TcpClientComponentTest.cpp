/*
 * Tests the TCP client component against local peers from the test support: a scripted server
 * whose script reads and writes on each accepted connection, a refusing port, a listener that
 * leaves connects unanswered, and a libmodbus slave. Clients come from NewClient with the
 * WaitSliced wait, except one test that passes a wait that handles no events. The tests cover
 * connecting with low delay, a write larger than the system takes at once, how
 * CheckForDataOnSource takes arrivals, failed connects, reconnecting after Disconnect, and Modbus
 * TCP and RTU-over-TCP exchanges with hand-built frames.
 */
#include "platform/tcp/TcpClientComponent.h"

#include "support/QmsShared.h"
#include "tests/common/PeerProcesses.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TTcpClientComponent* NewClient(quint16 port, qint32 connectTimeout = 2000, const QString& host = "127.0.0.1")
{
    auto* client = new TTcpClientComponent(WaitSliced);
    client->SetHost(host);
    client->SetPort(port);
    client->SetConnectTimeout(connectTimeout);
    return client;
}

TEST(TcpClient, ConnectsWithLowDelayAndExchangesBytes)
{
    // The script echoes the first 4 bytes it reads.
    ScriptedTcpServer server([](ScriptedEnd& end) { end.Write(end.Read(4)); });
    ASSERT_TRUE(server.Ok());
    // The literal address and a name that must be resolved both have to connect.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        std::unique_ptr<TTcpClientComponent> client(NewClient(server.Port(), 2000, host));
        EXPECT_FALSE(client->HasIOHandler());
        client->Connect();
        EXPECT_TRUE(client->Connected());
        EXPECT_TRUE(client->HasIOHandler());
        EXPECT_TRUE(client->LowDelay());
        EXPECT_TRUE(client->InputBufferIsEmpty());
        // The echo is "ping", so this call sends 4 bytes starting at offset 2 of "xxping".
        client->Write(QByteArray("xxping"), 4, 2);
        ASSERT_TRUE(client->CheckForDataOnSource(2000));
        EXPECT_FALSE(client->InputBufferIsEmpty());
        // ExtractInputBuffer hands over the arrived bytes and empties the buffer, as the next
        // check shows.
        EXPECT_EQ(client->ExtractInputBuffer(), "ping");
        EXPECT_TRUE(client->InputBufferIsEmpty());
    }
}

// A wait that handles no events, as where no event loop runs: the client can then learn of its
// connect, its writes and its data only by asking the system.
void WaitWithoutEvents(quint32 TimeoutMs, const std::function<bool()>& Done)
{
    // Checks Done once a millisecond until it holds or TimeoutMs passes. It only sleeps and never
    // handles events, and the caller must check Done again itself.
    QElapsedTimer timer;
    timer.start();
    while (!Done() && timer.elapsed() < TimeoutMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A connect is taken once the system has made it, not once an event pass lets the socket notice.
TEST(TcpClient, ConnectSettlesWithoutAnEventPass)
{
    ScriptedTcpServer server([](ScriptedEnd& end) { end.Write(end.Read(4)); });
    ASSERT_TRUE(server.Ok());
    TTcpClientComponent client(WaitWithoutEvents);
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetPort(server.Port());
    client.SetConnectTimeout(2000);
    ASSERT_NO_THROW(client.Connect());
    EXPECT_TRUE(client.Connected());
    client.Write("ping", 4);
    ASSERT_TRUE(client.CheckForDataOnSource(2000));
    EXPECT_EQ(client.ExtractInputBuffer(), "ping");
}

// The system takes a few MiB at once; the rest waits in the client and goes out behind it, and
// a later write goes out after all of it.
TEST(TcpClient, AWriteLargerThanTheSystemTakesArrivesWholeAndInOrder)
{
    constexpr int Size = 32 * 1024 * 1024;
    QByteArray large(Size, Qt::Uninitialized);
    // The i/4096 term shifts each 4096-byte block by one. For example, i = 0 gives byte 0 and i =
    // 4096 gives 28673, whose low byte is 1, so a block that was reordered or repeated would not
    // match.
    for (int i = 0; i < Size; ++i)
        large[i] = char(i * 7 + i / 4096);
    // The server answers "whole" only if the 32 MiB arrived intact and "next" came after them; if
    // "next" overtook the queued rest, the answer would be "wrong".
    ScriptedTcpServer server([&large](ScriptedEnd& end) {
        const QByteArray first = end.Read(Size, 20000);
        const QByteArray second = end.Read(4, 5000);
        end.Write(first == large && second == "next" ? "whole" : "wrong");
    });
    std::unique_ptr<TTcpClientComponent> client(NewClient(server.Port()));
    client->Connect();
    client->Write(large, Size);
    client->Write("next", 4);
    // 20000 ms leaves room for the large transfer to finish.
    ASSERT_TRUE(client->CheckForDataOnSource(20000));
    EXPECT_EQ(client->ExtractInputBuffer(), "whole");
}

TEST(TcpClient, CheckForDataTakesOnlyTheFirstArrival)
{
    ScriptedTcpServer server([](ScriptedEnd& end) {
        end.Read(1);
        end.Write("12345");
        end.Pause(150);
        end.Write("678901");
        end.Read(1, 3000); // keeps the connection until the client is done
    });
    std::unique_ptr<TTcpClientComponent> client(NewClient(server.Port()));
    client->Connect();
    client->Write("?", 1);
    // The two pieces are sent 150 ms apart. The first check returns with "12345" alone, and the
    // second picks up the rest.
    ASSERT_TRUE(client->CheckForDataOnSource(2000));
    EXPECT_EQ(client->ExtractInputBuffer(), "12345");
    ASSERT_TRUE(client->CheckForDataOnSource(2000));
    EXPECT_EQ(client->ExtractInputBuffer(), "678901");
}

TEST(TcpClient, CheckForDataIsFalseOnSilenceAndOnAClosedConnection)
{
    ScriptedTcpServer server([](ScriptedEnd& end) {
        if (end.Read(1, 3000) == "c")
            end.Close();
        else
            end.Read(1, 3000);
    });
    std::unique_ptr<TTcpClientComponent> client(NewClient(server.Port()));
    client->Connect();
    QElapsedTimer timer;
    timer.start();
    // Silence yields false, but only after the full 100 ms.
    EXPECT_FALSE(client->CheckForDataOnSource(100));
    EXPECT_GE(timer.elapsed(), 100);
    EXPECT_TRUE(client->InputBufferIsEmpty());

    client->Write("c", 1);
    // After the server closes on "c", the check is false, and it stays false on later calls.
    EXPECT_FALSE(client->CheckForDataOnSource(1000));
    EXPECT_FALSE(client->CheckForDataOnSource(100));
}

TEST(TcpClient, RefusedConnectRaisesAndLeavesNoHandler)
{
    std::unique_ptr<TTcpClientComponent> client(NewClient(RefusingPort()));
    EXPECT_THROW(client->Connect(), ETcpClientError);
    EXPECT_FALSE(client->Connected());
    EXPECT_FALSE(client->HasIOHandler());
    // A write without a connection raises, but the data check only answers false.
    EXPECT_THROW(client->Write("x", 1), ETcpClientError);
    EXPECT_FALSE(client->CheckForDataOnSource(10));
}

TEST(TcpClient, ConnectGivesUpAfterTheConnectTimeout)
{
    UnansweredListener listener;
    ASSERT_TRUE(listener.Ok());
    std::unique_ptr<TTcpClientComponent> client(NewClient(listener.Port(), 300));
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(client->Connect(), ETcpClientError);
    // 250 rather than 300 allows for timer slack; the upper bound shows that the time-out, not the
    // system, ended the connect.
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 5000) << "the connect must be bounded by its time-out";
    EXPECT_FALSE(client->Connected());
}

TEST(TcpClient, UnknownHostRaises)
{
    // Names under .invalid are reserved and never resolve, so the port number does not matter.
    std::unique_ptr<TTcpClientComponent> client(NewClient(502, 2000, "no-such-host.invalid"));
    EXPECT_THROW(client->Connect(), ETcpClientError);
}

// The master renews a connection with Disconnect and Connect; the handler stays, the input
// buffer is cleared by the caller, and the peer sees a second connection.
TEST(TcpClient, ReconnectsAfterDisconnect)
{
    // The script runs for each connection and echoes one byte, so the same server serves the
    // reconnect.
    ScriptedTcpServer server([](ScriptedEnd& end) { end.Write(end.Read(1)); });
    std::unique_ptr<TTcpClientComponent> client(NewClient(server.Port()));
    client->Connect();
    client->Write("a", 1);
    ASSERT_TRUE(client->CheckForDataOnSource(2000));
    client->Disconnect();
    EXPECT_FALSE(client->Connected());
    EXPECT_TRUE(client->HasIOHandler());
    EXPECT_FALSE(client->InputBufferIsEmpty()) << "Disconnect keeps the input buffer";
    client->ClearInputBuffer();
    EXPECT_THROW(client->Write("b", 1), ETcpClientError);

    client->Connect();
    client->Write("b", 1);
    ASSERT_TRUE(client->CheckForDataOnSource(2000));
    EXPECT_EQ(client->ExtractInputBuffer(), "b");
    EXPECT_TRUE(server.WaitForConnections(2));
}

QByteArray WithCrc(QByteArray frame)
{
    AppendWord(frame, Crc16(frame, 0, 0), true);
    return frame;
}

// Collects arrivals until answerLength bytes are in or one wait of timeoutMs passes with nothing.
// It returns what came, which may be short or empty.
QByteArray Exchange(TTcpClientComponent& client, const QByteArray& request, int answerLength, int timeoutMs = 2000)
{
    client.Write(request, request.size());
    QByteArray answer;
    while (answer.size() < answerLength && client.CheckForDataOnSource(timeoutMs))
        answer += client.ExtractInputBuffer();
    return answer;
}

// The libmodbus slave answers requests built by hand (read registers 5 to 7), in Modbus TCP
// and in RTU frames over TCP; the RTU slave ignores a request for another slave id and answers
// the next one for itself.
TEST(TcpClient, TalksToTheModbusSlave)
{
    ModbusSlave slave;
    ASSERT_TRUE(slave.StartTcp({.slaveId = 1, .registers = 100}));
    std::unique_ptr<TTcpClientComponent> client(NewClient(slave.Port()));
    client->Connect();
    EXPECT_EQ(Exchange(*client,
                       QByteArray::fromHex("002A00000006"
                                           "01"
                                           "03"
                                           "0005"
                                           "0003"),
                       15),
              QByteArray::fromHex("002A00000009"
                                  "01"
                                  "03"
                                  "06"
                                  "0005"
                                  "0006"
                                  "0007"));

    // The slave restarts in RTU-over-TCP mode with id 9 on a new port, so the client is recreated
    // to connect there.
    ASSERT_TRUE(slave.StartRtuOverTcp({.slaveId = 9, .registers = 100}));
    client.reset(NewClient(slave.Port()));
    client->Connect();
    const QByteArray expected = WithCrc(QByteArray::fromHex("09"
                                                            "03"
                                                            "06"
                                                            "0005"
                                                            "0006"
                                                            "0007"));
    EXPECT_EQ(Exchange(*client,
                       WithCrc(QByteArray::fromHex("09"
                                                   "03"
                                                   "0005"
                                                   "0003")),
                       expected.size()),
              expected);
    // A request for id 8 must get nothing within 300 ms.
    EXPECT_EQ(Exchange(*client,
                       WithCrc(QByteArray::fromHex("08"
                                                   "03"
                                                   "0005"
                                                   "0003")),
                       1, 300),
              QByteArray());
    EXPECT_EQ(Exchange(*client,
                       WithCrc(QByteArray::fromHex("09"
                                                   "03"
                                                   "0005"
                                                   "0003")),
                       expected.size()),
              expected);
}

} // namespace
