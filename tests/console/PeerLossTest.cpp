// A looping run while the device goes away and comes back: the slave killed and restarted on
// its TCP port, the pty pair behind com1 ended and made anew (an adapter pulled out and plugged
// in again), with or without its link com1. The run must keep its pace while the device is
// missing, open nothing in its place, and answer again by itself once it is back. Against the
// real slave; the timing bounds only ever grow with load.

#include "platform/serial/SerialPortComponent.h"
#include "platform/user/ConfigFolder.h"
#include "tests/console/TestRunFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLCDNumber>
#include <QSet>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr int MissingForMs = 1500;
constexpr int WatchIntervalMs = 5;

struct TPeerLoss
{
    TTestMedium medium;
    // The serial device's link com1 goes with it, as that of a socat pair made on the link
    // does; COM1 then names the first port the system lists.
    bool linkGoes = false;
};

std::string LossName(const TPeerLoss& Loss)
{
    return MediumName(Loss.medium) + (Loss.linkGoes ? "WithItsLink" : "");
}

void PrintTo(const TPeerLoss& Loss, std::ostream* Stream)
{
    *Stream << LossName(Loss);
}

std::string PeerLossName(const ::testing::TestParamInfo<TPeerLoss>& Info)
{
    return LossName(Info.param);
}

QString ComLinkPath()
{
    return ProgramConfigFolder() + QStringLiteral("/ports/com1");
}

// The terminals this process holds open.
QSet<QString> OpenTerminals()
{
    QSet<QString> terminals;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(name));
        if (target.startsWith(QLatin1String("/dev/tty")) || target.startsWith(QLatin1String("/dev/pts/")))
            terminals << target;
    }
    return terminals;
}

class PeerLossTest : public ::testing::TestWithParam<TPeerLoss>, public TestRunFixture
{
protected:
    PeerLossTest()
    {
        m_connected = Connect(GetParam().medium);
        Request(W().Serial_Command_R1, QStringLiteral("1"), QStringLiteral("100"));
        SetResponseTimeout(QStringLiteral("300"));
        SetLoop(true);
    }

    // The pause after a failure: the time-out's, 100 ms on the serial line, 500 ms on Ethernet.
    qint64 PauseMs() const { return GetParam().medium == tmRtu ? 100 : 500; }
    qint32 Failures() { return Value(W().CounterErr) + Value(W().CounterTimeOut); }

    void LoseDevice()
    {
        LosePeer();
        if (GetParam().linkGoes)
            QFile::remove(ComLinkPath());
    }

    // Runs Step on every tick of a watch while the run goes on, until it returns true.
    void Watch(const std::function<bool()>& Step)
    {
        QObject::connect(&m_watch, &QTimer::timeout, [this, Step] {
            if (Step())
                m_watch.stop();
        });
        m_watch.start(WatchIntervalMs);
    }

    bool m_connected = false;
    QTimer m_watch;
};

INSTANTIATE_TEST_SUITE_P(Media, PeerLossTest,
                         ::testing::Values(TPeerLoss{tmModbusTcp}, TPeerLoss{tmModbusOverTcp}, TPeerLoss{tmRtu},
                                           TPeerLoss{tmRtu, true}),
                         PeerLossName);

// Without the dialog: while the device is missing the loop fails at most once per pause, each
// failure counted and logged, and the run opens no other device in its place (a serial run
// keeps to the path its port number led to at Start); once the device is back the loop
// answers again by itself.
TEST_P(PeerLossTest, LoopFailsOncePerPauseAndAnswersAgainOnceTheDeviceIsBack)
{
    ASSERT_TRUE(m_connected);
    W().ErrorDialogCheckBox->setChecked(false);
    enum
    {
        Answering,
        Missing,
        Back,
    } phase = Answering;
    QElapsedTimer missing;
    QElapsedTimer back;
    qint32 failuresWhileMissing = 0;
    qint32 failuresAtReturn = 0;
    qint32 validAtReturn = 0;
    qint64 answeredAfterMs = -1;
    bool returned = false;
    const QSet<QString> terminalsBefore = OpenTerminals();
    QSet<QString> terminalsWhileMissing;
    QSet<QString> serialPaths;
    QString listedInstead;
    Watch([&] {
        // The path the run's serial port opens through.
        if (const TSerialPortComponent* serial = W().m_qbmModbus.m_nrcSerial.get())
            serialPaths << serial->DevicePath();
        switch (phase) {
        case Answering:
            if (Value(W().CounterValid) < 2)
                return false;
            LoseDevice();
            listedInstead = ResolveSerialPortNo(1);
            missing.start();
            phase = Missing;
            return false;
        case Missing:
            // Once the first attempt has failed the device is closed.
            if (Failures() > 0)
                terminalsWhileMissing += OpenTerminals() - terminalsBefore;
            if (missing.elapsed() < MissingForMs)
                return false;
            failuresWhileMissing = Failures();
            returned = BringBackPeer();
            back.start();
            failuresAtReturn = Failures();
            validAtReturn = Value(W().CounterValid);
            phase = Back;
            return false;
        case Back:
            if (Value(W().CounterValid) > validAtReturn)
                answeredAfterMs = back.elapsed();
            else if (back.elapsed() < 10000)
                return false;
            W().Stop1->click();
            return true;
        }
        return true;
    });
    Start();
    const qint64 missingMs = back.isValid() ? missing.elapsed() - back.elapsed() : missing.elapsed();

    ASSERT_TRUE(returned);
    if (GetParam().medium == tmRtu) {
        EXPECT_EQ(serialPaths, QSet<QString>{ComLinkPath()});
    }
    // Whatever COM1 names meanwhile could be opened in the device's place only where the
    // system lists a port that this user may open.
    const bool anotherPortToOpen =
        !listedInstead.isEmpty() && ::access(QFile::encodeName(listedInstead).constData(), R_OK | W_OK) == 0;
    EXPECT_TRUE(terminalsWhileMissing.isEmpty()) << QStringList(terminalsWhileMissing.values()).join(' ').toStdString();
    EXPECT_GE(failuresWhileMissing, 1);
    EXPECT_LE(failuresWhileMissing, missingMs / PauseMs() + 1) << "over " << missingMs << " ms";
    ASSERT_GE(answeredAfterMs, 0) << "no answer within 10 s of the device's return";
    std::cout << "[ figures  ] " << failuresWhileMissing << " failures in " << missingMs << " ms missing; answered "
              << answeredAfterMs << " ms after the return\n";
    // The attempt after the return finds the device: no failure between the return and the answer.
    EXPECT_EQ(Failures(), failuresAtReturn);
    // Every failure is counted and logged.
    EXPECT_EQ(LogLinesStartingWith(QStringLiteral("Error > ")).size(), Failures());
    EXPECT_TRUE(m_dialogs.Texts().isEmpty());
    if (GetParam().linkGoes && !anotherPortToOpen)
        GTEST_SKIP() << "no serial port that this user may open is listed here, so none could be opened in the "
                        "device's place";
}

class SlaveRestartTest : public PeerLossTest
{};

INSTANTIATE_TEST_SUITE_P(Media, SlaveRestartTest, ::testing::Values(TPeerLoss{tmModbusTcp}, TPeerLoss{tmModbusOverTcp}),
                         PeerLossName);

// With the dialog: the slave is killed between two requests, so the next send finds nobody;
// the user restarts the slave and answers Retry (twice: a fatal failure asks again at once
// while one attempt is allowed), and the retried request reaches the slave.
TEST_P(SlaveRestartTest, RetryAnswersOnceTheSlaveListensAgain)
{
    ASSERT_TRUE(m_connected);
    bool returned = false;
    m_dialogs.Queue([this, &returned](QWidget* Dialog) {
        returned = BringBackPeer();
        ClickButton(QStringLiteral("RetryB"))(Dialog);
    });
    m_dialogs.Queue(ClickButton(QStringLiteral("RetryB")));
    DuringRequest(
        rpBeforeSend, [this] { return Value(W().CounterValid) >= 2; }, [this] { LosePeer(); });
    Watch([this] {
        if (Value(W().CounterValid) < 3)
            return false;
        W().Stop1->click();
        return true;
    });
    Start();

    EXPECT_TRUE(returned);
    EXPECT_EQ(m_dialogs.Texts(), QStringList(2, QStringLiteral("Unable to send request.")));
    EXPECT_EQ(m_dialogs.Unexpected(), 0);
    EXPECT_EQ(Value(W().CounterValid), 3);
}

} // namespace
