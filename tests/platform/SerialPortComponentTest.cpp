/*
 * Tests the serial port component over a pseudo-terminal pair that stands in for a cable. The
 * fixture links COM1 under the scoped config home to one end and opens the other end raw and
 * non-blocking, so a test can write bytes the component must receive and read back what it sent.
 * The tests cover sending and receiving, waiting and clearing input, settings a pty cannot hold,
 * port numbers that resolve to nothing or are held elsewhere, reactivation after the device
 * vanished, and calls on a closed port. One test without the fixture checks how serial device
 * names are sorted.
 */
#include "platform/serial/SerialPortComponent.h"

#include "tests/common/PeerProcesses.h"
#include "tests/common/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pty pair as the cable: the component opens COM1 (a link to one end), the test holds the
// other end as a raw file descriptor.
class SerialCable : public ::testing::Test
{
protected:
    // The pair must be running before COM1 can link to it. The far end is opened with O_NOCTTY so
    // it does not become the test's controlling terminal, and with O_NONBLOCK so ReadFar can poll
    // against a time-out.
    void SetUp() override
    {
        ASSERT_TRUE(m_pair.Ok()) << "socat did not start";
        ASSERT_TRUE(LinkComPort(1, m_pair.First()));
        m_far = ::open(QFile::encodeName(m_pair.Second()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(m_far, 0);
        // cfmakeraw turns off echo, canonical input and character translation, so binary frames
        // reach the test byte for byte.
        termios raw{};
        ::tcgetattr(m_far, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_far, TCSANOW, &raw);
        // Only the number is set here; the port stays inactive so a test can change settings
        // before its first SetActive.
        m_port.SetComPortNo(1);
    }

    // The link path that DevicePath is checked against, for a given port number.
    QString ComLink(int PortNo) const { return m_home.Path() + QStringLiteral("/quellmark/ports/com%1").arg(PortNo); }

    void TearDown() override
    {
        if (m_far >= 0)
            ::close(m_far);
    }

    // The ASSERT returns only from this helper on a short write; it fails the test, but the
    // calling test goes on.
    void WriteFar(const QByteArray& bytes) { ASSERT_EQ(::write(m_far, bytes.constData(), bytes.size()), bytes.size()); }

    // Polls the non-blocking end, sleeping 1 ms whenever read gives nothing or an error, until
    // count bytes arrive or timeoutMs passes. It can return fewer bytes on a time-out, or more
    // than count if one chunk overshoots.
    QByteArray ReadFar(int count, int timeoutMs = 2000)
    {
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        while (bytes.size() < count && timer.elapsed() < timeoutMs) {
            char chunk[2048];
            const ssize_t n = ::read(m_far, chunk, sizeof chunk);
            if (n > 0)
                bytes.append(chunk, n);
            else
                ::usleep(1000);
        }
        return bytes;
    }

    ScopedConfigHome m_home;
    PtyPair m_pair;
    int m_far = -1;
    TSerialPortComponent m_port;
};

TEST_F(SerialCable, SendsAndReceivesThroughTheLinkedPort)
{
    m_port.SetActive(true);
    ASSERT_TRUE(m_port.Active());
    EXPECT_EQ(m_port.DevicePath(), ComLink(1));
    m_port.ClearDeviceBuffers();

    const QByteArray request = QByteArray::fromHex("0103000000017984");
    m_port.SendString(request);
    EXPECT_EQ(ReadFar(request.size()), request);

    WriteFar(QByteArray::fromHex("01030200002B"));
    EXPECT_TRUE(m_port.WaitForBytes(6, 2000));
    ASSERT_EQ(m_port.ReadyForRead(), 6);
    // The buffer starts at 1027 bytes so the test can show that Read copies into it without
    // changing its size.
    QByteArray buffer(1027, '\0');
    EXPECT_EQ(m_port.Read(buffer, 6), 6);
    EXPECT_EQ(buffer.left(6), QByteArray::fromHex("01030200002B"));
    EXPECT_EQ(buffer.size(), 1027) << "Read must copy into the buffer, not shrink it";
    EXPECT_EQ(m_port.ReadyForRead(), 0);

    m_port.SetActive(false);
    EXPECT_FALSE(m_port.Active());
}

TEST_F(SerialCable, WaitForBytesEndsOnTheCountOrTheTimeout)
{
    m_port.SetActive(true);
    WriteFar("abc");
    QElapsedTimer timer;
    timer.start();
    // Only 3 of 5 bytes arrive, so the wait must run the full 150 ms and then report false.
    EXPECT_FALSE(m_port.WaitForBytes(5, 150));
    EXPECT_GE(timer.elapsed(), 150);
    EXPECT_EQ(m_port.ReadyForRead(), 3) << "what arrived stays waiting after a time-out";

    WriteFar("de");
    timer.restart();
    EXPECT_TRUE(m_port.WaitForBytes(5, 5000));
    // The 1000 ms bound is far below the 5000 ms allowed, so it shows the wait returned once the
    // count was reached.
    EXPECT_LT(timer.elapsed(), 1000) << "the wait must end when the count is reached";
    EXPECT_EQ(m_port.ReadyForRead(), 5);
}

// The answer is written by a queued event, so it can only arrive if the wait processes events.
TEST_F(SerialCable, WaitForBytesProcessesPendingEvents)
{
    m_port.SetActive(true);
    bool delivered = false;
    // No event loop runs in the test, so this timer fires only if WaitForBytes itself processes
    // events.
    QTimer::singleShot(20, [&] {
        delivered = true;
        WriteFar("0123456789");
    });
    EXPECT_TRUE(m_port.WaitForBytes(10, 3000));
    EXPECT_TRUE(delivered);
}

TEST_F(SerialCable, ClearDeviceInputDiscardsWaitingBytes)
{
    m_port.SetActive(true);
    WriteFar("stale bytes");
    // All 11 bytes must have arrived before the clear, or late stale bytes could show up beside
    // "new".
    ASSERT_TRUE(m_port.WaitForBytes(11, 2000));
    m_port.ClearDeviceInput();
    EXPECT_EQ(m_port.ReadyForRead(), 0);
    WriteFar("new");
    EXPECT_TRUE(m_port.WaitForBytes(3, 2000));
    // The buffer starts empty; Read still yields "new", so it grows a buffer that is too small.
    QByteArray buffer;
    EXPECT_EQ(m_port.Read(buffer, 3), 3);
    EXPECT_EQ(buffer, "new");
}

// The driver queues cannot be sized on Linux: a long answer arrives whole despite sizes of 128.
TEST_F(SerialCable, LongAnswerArrivesWholeDespiteSmallBufferSizes)
{
    m_port.SetBufferInSize(128);
    m_port.SetBufferOutSize(128);
    m_port.SetActive(true);
    // i wraps modulo 256 when cast to char, so the pattern repeats. 1100 bytes exceed both 128
    // sizes and the 1027-byte read.
    QByteArray answer(1100, '\0');
    for (int i = 0; i < answer.size(); ++i)
        answer[i] = static_cast<char>(i);
    WriteFar(answer);
    EXPECT_TRUE(m_port.WaitForBytes(1100, 3000));
    EXPECT_EQ(m_port.ReadyForRead(), 1100);
    QByteArray buffer(1027, '\0');
    EXPECT_EQ(m_port.Read(buffer, 1027), 1027);
    EXPECT_EQ(buffer, answer.left(1027));
    // 1100 arrived and 1027 were read, so 73 remain.
    EXPECT_EQ(m_port.ReadyForRead(), 73);
}

// A pseudo-terminal cannot hold these settings; none of them may keep it from opening.
struct PtySetting
{
    const char* name;
    std::function<void(TSerialPortComponent&)> apply;
};

TEST_F(SerialCable, SettingsAPseudoTerminalCannotHoldDoNotFailOpen)
{
    const PtySetting settings[] = {
        {"7 data bits (ASCII)", [](TSerialPortComponent& p) { p.SetByteSize(7); }},
        {"even parity", [](TSerialPortComponent& p) { p.SetParity(pEven); }},
        {"mark parity", [](TSerialPortComponent& p) { p.SetParity(pMark); }},
        {"space parity with 7 bits",
         [](TSerialPortComponent& p) {
             p.SetParity(pSpace);
             p.SetByteSize(7);
         }},
        {"odd parity, 2 stop bits",
         [](TSerialPortComponent& p) {
             p.SetParity(pOdd);
             p.SetStopBits(sbTwo);
         }},
        {"1200 baud", [](TSerialPortComponent& p) { p.SetBaudRate(1200); }},
        {"230400 baud", [](TSerialPortComponent& p) { p.SetBaudRate(230400); }},
        {"a non-standard baud rate", [](TSerialPortComponent& p) { p.SetBaudRate(12345); }},
        {"RS-485 (no RTS line)", [](TSerialPortComponent& p) { p.SetRS485Mode(true); }},
    };
    // Each setting gets a fresh port so settings do not pile up. The single "x" proves the port
    // really opened.
    for (const PtySetting& setting : settings) {
        SCOPED_TRACE(setting.name);
        TSerialPortComponent port;
        port.SetComPortNo(1);
        setting.apply(port);
        ASSERT_NO_THROW(port.SetActive(true));
        port.SendString("x");
        EXPECT_EQ(ReadFar(1), "x");
        port.SetActive(false);
    }
}

TEST_F(SerialCable, OneAndAHalfStopBitsFailOpen)
{
    // Unlike the settings above, this value makes activation throw and leaves the port inactive.
    m_port.SetStopBits(sbOneAndHalf);
    EXPECT_THROW(m_port.SetActive(true), ESerialPortError);
    EXPECT_FALSE(m_port.Active());
}

TEST_F(SerialCable, PortNumbersThatResolveToNothingFailOpen)
{
    // com3 becomes a dangling link; 0 and 250 have no link at all.
    ASSERT_TRUE(QFile::link(m_home.Path() + QStringLiteral("/nothing-here"),
                            m_home.Path() + QStringLiteral("/quellmark/ports/com3")));
    for (quint16 portNo : {quint16(0), quint16(3), quint16(250)}) {
        SCOPED_TRACE(portNo);
        TSerialPortComponent port;
        port.SetComPortNo(portNo);
        EXPECT_THROW(port.SetActive(true), ESerialPortError);
        EXPECT_FALSE(port.Active());
    }
    EXPECT_EQ(ResolveSerialPortNo(3), QString()) << "a dangling link must not fall back to the list";
}

// The port keeps to the path its number led to at the first activation. Once the device has
// gone with its link, COM1 names the first port the system lists, which is not the user's
// device: the port opens nothing. A device that comes back behind the link is opened again.
TEST_F(SerialCable, ReactivationKeepsToThePathOfTheFirstActivation)
{
    // The first activation fixes the path. After the device and its link are gone, activation
    // throws, yet DevicePath still names the COM1 link rather than a listed port.
    m_port.SetActive(true);
    m_port.SetActive(false);
    m_pair.Stop();
    ASSERT_TRUE(QFile::remove(ComLink(1)));
    EXPECT_THROW(m_port.SetActive(true), ESerialPortError);
    EXPECT_FALSE(m_port.Active());
    EXPECT_EQ(m_port.DevicePath(), ComLink(1));

    PtyPair back;
    ASSERT_TRUE(back.Ok());
    ASSERT_TRUE(LinkComPort(1, back.First()));
    // COM2 is linked as well so that the later change of number has something to resolve.
    ASSERT_TRUE(LinkComPort(2, back.First()));
    ASSERT_NO_THROW(m_port.SetActive(true));
    EXPECT_EQ(m_port.DevicePath(), ComLink(1));

    // Another number is looked up anew.
    m_port.SetActive(false);
    m_port.SetComPortNo(2);
    ASSERT_NO_THROW(m_port.SetActive(true));
    EXPECT_EQ(m_port.DevicePath(), ComLink(2));
}

TEST_F(SerialCable, APortHeldElsewhereFailsToOpen)
{
    m_port.SetActive(true);
    // A second component on the same number fails while the first holds the device, and opens once
    // it is released.
    TSerialPortComponent second;
    second.SetComPortNo(1);
    EXPECT_THROW(second.SetActive(true), ESerialPortError);
    m_port.SetActive(false);
    EXPECT_NO_THROW(second.SetActive(true));
}

TEST_F(SerialCable, OperationsOnAClosedPortRaise)
{
    // The port is never activated, so each operation must raise ESerialPortError.
    QByteArray buffer;
    EXPECT_THROW(m_port.SendString("x"), ESerialPortError);
    EXPECT_THROW(m_port.WaitForBytes(1, 10), ESerialPortError);
    EXPECT_THROW(m_port.ReadyForRead(), ESerialPortError);
    EXPECT_THROW(m_port.Read(buffer, 1), ESerialPortError);
    EXPECT_THROW(m_port.ClearDeviceInput(), ESerialPortError);
}

// The cable pulled out during a wait: the receive reports an I/O error, the close completes.
TEST_F(SerialCable, VanishedDeviceRaisesIoErrorAndStillCloses)
{
    m_port.SetActive(true);
    // The pair stops 30 ms into the wait; the timer can fire only because the wait processes
    // events. Either the wait or ReadyForRead may raise the I/O error.
    QTimer::singleShot(30, [&] { m_pair.Stop(); });
    EXPECT_THROW(
        {
            m_port.WaitForBytes(8, 3000);
            m_port.ReadyForRead();
        },
        ESerialPortIoError);
    EXPECT_THROW(m_port.SendString(QByteArray(64, 'x')), ESerialPortIoError);
    EXPECT_NO_THROW(m_port.SetActive(false));
    EXPECT_FALSE(m_port.Active());
}

TEST(SerialPortNames, AdaptersFirstThenOthersInNaturalOrder)
{
    // ttyACM and ttyUSB names come first, then the rest. Digits compare as numbers, so USB2
    // precedes USB10 and S2 precedes S10.
    const QStringList listed = {"/dev/ttyS10",  "/dev/ttyS2",   "/dev/ttyACM0", "/dev/ttyUSB10",
                                "/dev/ttyUSB2", "/dev/ttyAMA0", "/dev/ttyS0"};
    const QStringList expected = {"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyAMA0",
                                  "/dev/ttyS0",   "/dev/ttyS2",   "/dev/ttyS10"};
    EXPECT_EQ(SortSerialPortNames(listed), expected);
}

} // namespace
