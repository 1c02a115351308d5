// The test run in a loop, as the user runs it: the real main window reads 10 holding registers
// from the libmodbus slave over Modbus TCP on loopback, with a transmit delay of 5 ms and the
// Data Log sheet in view. It prints the cycles per second beside the rate that the 5 ms wait and
// the bare round trip (libmodbus's own client against the same slave) allow; then the same after
// 1,000,000 log lines have passed through the log (999 kept in view, the rest in its cache
// file), with the resident memory before and after; and, for reference, mbpoll polling the same
// slave at its shortest interval when it is installed. Prints figures, asserts nothing.
//
//   build/default/bench/bench_testrun [seconds per measurement, default 5]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (xvfb-run -a with QT_QPA_PLATFORM=xcb).

#include "bench/BenchSlave.h"
#include "console/Commerr.h"
#include "console/Serial.h"
#include "platform/PreciseSleep.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLCDNumber>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <modbus/modbus.h>

#include <cstdio>

namespace {

constexpr int RegisterCount = 10;
constexpr int FirstRegister = 100;
constexpr double TransmitDelayMs = 5.0;
constexpr int WarmUpMs = 1000;
constexpr int RoundTrips = 5000;
constexpr qint64 LogLinesAdded = 1000000;
constexpr qint64 LinesPerEventPass = 4;
const QString LogLineText =
    QStringLiteral("<- [01h] [03h] [14h] [00h] [64h] [00h] [65h] [00h] [66h] [00h] [67h] [00h] [68h] [00h] [69h]");

double ResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Milliseconds per read of the register block by libmodbus's client: the bare round trip.
double BareRoundTripMs(quint16 Port)
{
    modbus_t* context = modbus_new_tcp("127.0.0.1", Port);
    if (context == nullptr || modbus_connect(context) != 0) {
        if (context != nullptr)
            modbus_free(context);
        return 0;
    }
    uint16_t values[RegisterCount];
    QElapsedTimer clock;
    clock.start();
    int good = 0;
    for (int i = 0; i < RoundTrips; ++i)
        good += modbus_read_registers(context, FirstRegister, RegisterCount, values) == RegisterCount ? 1 : 0;
    const double ms = double(clock.nsecsElapsed()) / 1e6 / RoundTrips;
    modbus_close(context);
    modbus_free(context);
    return good == RoundTrips ? ms : 0;
}

// Sets the window up for the looping read against the slave, with the log in view.
void PrepareWindow(TSerialSetup& Window, quint16 Port)
{
    Window.cpcStp1->setCurrentWidget(Window.ctsStp1_Ethr);
    Window.cboModbTcp_Medm->setCurrentIndex(0);
    Window.IpAddr->setText(QStringLiteral("127.0.0.1"));
    Window.FixedPort502->setText(QString::number(Port));
    Window.Transmit_Delay_Ip->setText(QString::number(TransmitDelayMs));
    Window.Response_Delay_Ip->setText(QStringLiteral("1000"));
    Window.Serial_Command_R1->setChecked(true);
    Window.Address->setText(QStringLiteral("1"));
    Window.MainReg->setText(QString::number(FirstRegister));
    Window.TotalRead->setText(QString::number(RegisterCount));
    Window.RepeatMessage->setChecked(true);
    Window.RegisterDataPanel->setCurrentWidget(Window.ctsStp3_Data_Log);
}

struct LoopFigures
{
    double CyclesPerSecond = 0;
    qint32 Errors = 0;
};

// Runs the loop from the Start button for a warm-up and then Seconds; the cycles are the answers
// that arrived during the measured part. They are counted as they arrive: during a run the
// window's counters show their count only when it repaints.
LoopFigures MeasureLoop(TSerialSetup& Window, int Seconds)
{
    Window.btrReset1->click();
    Window.btrReset2->click();
    Window.btrReset3->click();
    qint64 answers = 0;
    const TQmsModbus_ReceiveEvent showAnswer = Window.m_qbmModbus.m_evtReceive;
    Window.m_qbmModbus.m_evtReceive = [&](const TQmsBuffer& Response) {
        ++answers;
        showAnswer(Response);
    };
    QElapsedTimer clock;
    qint64 firstNs = 0;
    qint64 firstCount = 0;
    LoopFigures figures;
    QTimer::singleShot(WarmUpMs, [&] {
        firstNs = clock.nsecsElapsed();
        firstCount = answers;
    });
    QTimer::singleShot(WarmUpMs + Seconds * 1000, [&] {
        const double seconds = double(clock.nsecsElapsed() - firstNs) / 1e9;
        figures.CyclesPerSecond = double(answers - firstCount) / seconds;
        Window.Stop1->click();
    });
    clock.start();
    Window.Start1->click(); // returns when Stop has ended the loop
    Window.m_qbmModbus.m_evtReceive = showAnswer;
    figures.Errors = Window.CounterErr->intValue() + Window.CounterTimeOut->intValue();
    return figures;
}

void PrintLoop(const char* Title, const LoopFigures& Loop, double AllowedPerSecond, double ResidentMb)
{
    const double cycleMs = Loop.CyclesPerSecond > 0 ? 1000.0 / Loop.CyclesPerSecond : 0;
    const double floorMs = 1000.0 / AllowedPerSecond;
    std::printf("%s\n", Title);
    std::printf("  cycles per second:                    %8.1f  (%d failed requests)\n", Loop.CyclesPerSecond,
                Loop.Errors);
    std::printf("  milliseconds per cycle:               %8.3f  (floor %.3f, %.3f above it)\n", cycleMs, floorMs,
                cycleMs - floorMs);
    std::printf("  ratio to the rate allowed:            %8.3f  (goal >= 0.97)\n",
                Loop.CyclesPerSecond / AllowedPerSecond);
    std::printf("  resident memory:                      %8.1f MB\n", ResidentMb);
}

// mbpoll's polls per second at its shortest interval (10 ms), or 0 when it is not installed.
double MbpollPerSecond(quint16 Port, int Seconds)
{
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty())
        return 0;
    QProcess process;
    process.start(mbpoll,
                  {"-m", "tcp", "-a", "1", "-r", QString::number(FirstRegister + 1), "-c",
                   QString::number(RegisterCount), "-t", "4", "-l", "10", "-p", QString::number(Port), "127.0.0.1"});
    if (!process.waitForStarted(5000))
        return 0;
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    while (clock.elapsed() < Seconds * 1000) {
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
    }
    const double seconds = double(clock.elapsed()) / 1000.0;
    process.terminate();
    process.waitForFinished(3000);
    output += process.readAllStandardOutput();
    // Each poll prints the value of the first register on a line of its own.
    return double(output.count(QByteArray("[") + QByteArray::number(FirstRegister + 1) + "]:")) / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    // The console's settings and log files go to temporary folders, never the user's own.
    QTemporaryDir config;
    QTemporaryDir state;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    UseFineTimerSlack(); // as the console's application object does at its start
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    TSlaveProcess slave;
    if (slave.Port() == 0) {
        std::fprintf(stderr, "bench_testrun: the libmodbus slave did not start\n");
        return 1;
    }
    ERRFORM = new TERRFORM();
    auto* window = new TSerialSetup();
    window->show();
    QApplication::processEvents();
    PrepareWindow(*window, slave.Port());

    const double roundTripMs = BareRoundTripMs(slave.Port());
    if (roundTripMs <= 0) {
        std::fprintf(stderr, "bench_testrun: libmodbus's client cannot read from the slave\n");
        return 1;
    }
    const double allowedPerSecond = 1000.0 / (TransmitDelayMs + roundTripMs);
    std::printf("Looping read of %d registers, transmit delay %.0f ms, Modbus TCP on loopback, Data Log in view "
                "(platform %s, %d s per measurement)\n",
                RegisterCount, TransmitDelayMs, qPrintable(QApplication::platformName()), seconds);
    std::printf("  bare round trip (libmodbus client):   %8.3f ms\n", roundTripMs);
    std::printf("  rate the wait and round trip allow:   %8.1f per second (floor %.3f ms a cycle)\n", allowedPerSecond,
                1000.0 / allowedPerSecond);
    std::printf("  timer slack of the loop's thread:     %8.1f us\n\n", double(TimerSlackNs()) / 1000.0);

    const LoopFigures before = MeasureLoop(*window, seconds);
    const double residentBefore = ResidentMegabytes();
    PrintLoop("Fresh log:", before, allowedPerSecond, residentBefore);

    QElapsedTimer clock;
    clock.start();
    for (qint64 i = 1; i <= LogLinesAdded; ++i) {
        window->LogLine(LogLineText, CourierBlackStyle, true);
        if (i % LinesPerEventPass == 0) // as a run does: the window keeps handling its events
            QApplication::processEvents();
    }
    const double addSeconds = double(clock.elapsed()) / 1000.0;
    const qint64 cacheBytes = QFileInfo(window->WINTEMP + QStringLiteral("/QMTVPRO-MB.rvf")).size();
    std::printf("\n%lld log lines added in %.1f s (%.1f us each); the cache file holds %.1f MB\n",
                static_cast<long long>(LogLinesAdded), addSeconds, addSeconds * 1e6 / double(LogLinesAdded),
                double(cacheBytes) / 1e6);
    const LoopFigures after = MeasureLoop(*window, seconds);
    const double residentAfter = ResidentMegabytes();
    PrintLoop("After 1,000,000 log lines (999 in view):", after, allowedPerSecond, residentAfter);
    std::printf("  change against the fresh log:         %+8.1f %% cycles, %+.1f MB resident\n",
                (after.CyclesPerSecond / before.CyclesPerSecond - 1.0) * 100.0, residentAfter - residentBefore);

    const double mbpoll = MbpollPerSecond(slave.Port(), seconds);
    if (mbpoll > 0)
        std::printf("\nReference: mbpoll at its shortest poll interval (10 ms): %.1f polls per second\n", mbpoll);
    else
        std::printf("\nReference: mbpoll is not installed (apt-get install mbpoll); skipped\n");

    // As the program ends: the window closes (saving its log) and goes after its last run.
    window->close();
    delete window;
    delete ERRFORM;
    return 0;
}
