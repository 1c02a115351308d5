// Reads of 125 holding registers over TCP loopback against the libmodbus slave, by our master
// and by libmodbus's own client in the same run; the master's connect, at a Start and in the
// request after a time-out; and the time from the last byte of an answer on a pseudo-terminal to
// the serial receive returning. Prints figures, asserts nothing.

#include "bench/BenchSlave.h"
#include "modbus/QmsModbus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

// The benchmark's own window on the master's private receive path.
struct TQmsModbusProbe
{
    static bool ReceiveResponse(TQmsModbus& Master, qint32 ExpectedLength, TQmsBuffer& Response)
    {
        return Master.ReceiveResponse(0, ExpectedLength, Response);
    }
};

namespace {
constexpr int RegisterCount = 125;

TSlaveProcess* Slave = nullptr;
double MasterNsPerRead = 0;
double LibmodbusNsPerRead = 0;
double PrescribedWaitNs = 0;

double NsPerIteration(const std::chrono::steady_clock::time_point& Start, benchmark::State& State)
{
    const auto elapsed = std::chrono::steady_clock::now() - Start;
    return State.iterations() ? double(std::chrono::nanoseconds(elapsed).count()) / double(State.iterations()) : 0;
}

TQmsModbus_Settings SlaveSettings(quint16 ResponseTimeoutMs = 1000)
{
    TQmsModbus_Settings settings;
    settings.Clear();
    settings.Medium = qmmModbusTcp;
    settings.TcpPort = Slave->Port();
    settings.Delay.BetweenCommands = 0;
    settings.Timeout.Response = ResponseTimeoutMs;
    return settings;
}

void MasterRead125(benchmark::State& State)
{
    TQmsModbus master;
    const TQmsModbus_Settings settings = SlaveSettings();
    if (!master.Open(settings)) {
        State.SkipWithError("the master cannot connect to the slave");
        return;
    }
    std::vector<quint16> values(RegisterCount);
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : State)
        failures += master.ReadHoldingRegisters(1, 0, values, nullptr) ? 0 : 1;
    MasterNsPerRead = NsPerIteration(start, State);
    State.counters["reads/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["failures"] = failures;
    master.Close();
}

void LibmodbusRead125(benchmark::State& State)
{
    modbus_t* context = modbus_new_tcp("127.0.0.1", Slave->Port());
    if (!context || modbus_connect(context) != 0) {
        if (context)
            modbus_free(context);
        State.SkipWithError("libmodbus cannot connect to the slave");
        return;
    }
    uint16_t values[RegisterCount];
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : State)
        failures += modbus_read_registers(context, 0, RegisterCount, values) == RegisterCount ? 0 : 1;
    LibmodbusNsPerRead = NsPerIteration(start, State);
    State.counters["reads/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["failures"] = failures;
    modbus_close(context);
    modbus_free(context);
}

// What a Start on Ethernet waits for the connection: Open connects to the slave (the Close
// after it is not timed). A Start pauses before it opens; without a pause here the slave would
// not accept as fast as the connects come, and a connect it left unanswered would cost the
// system's one-second retry of the connect.
void MasterOpenTcp(benchmark::State& State)
{
    TQmsModbus master;
    const TQmsModbus_Settings settings = SlaveSettings();
    for (auto _ : State) {
        if (!master.Open(settings)) {
            State.SkipWithError("the master cannot connect to the slave");
            break;
        }
        State.PauseTiming();
        master.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        State.ResumeTiming();
    }
}

// A request after a time-out: the receive that timed out gave up its connection (untimed), so
// the request connects anew before it sends.
void MasterReadAfterTimeout(benchmark::State& State)
{
    TQmsModbus master;
    if (!master.Open(SlaveSettings(20))) {
        State.SkipWithError("the master cannot connect to the slave");
        return;
    }
    quint16 value = 0;
    int failures = 0;
    for (auto _ : State) {
        State.PauseTiming();
        TQmsBuffer nothing;
        TQmsModbusProbe::ReceiveResponse(master, 7, nothing);
        State.ResumeTiming();
        failures += master.ReadHoldingRegister(1, 0, value, nullptr) ? 0 : 1;
    }
    State.counters["failures"] = failures;
    master.Close();
}

// The wait before every send: WaitMs sleeps one 1 ms slice even for a duration of 0.
void PrescribedWaitBeforeSend(benchmark::State& State)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : State)
        WaitMs(0, nullptr);
    PrescribedWaitNs = NsPerIteration(start, State);
}

// Port 1 of the master reaches the slave side of a fresh pseudo-terminal; the benchmark writes
// an RTU answer on the other side and measures until ReceiveResponse returns.
void SerialReceiveAfterLastByte(benchmark::State& State)
{
    int controller = -1;
    int device = -1;
    char name[256] = {};
    if (openpty(&controller, &device, name, nullptr, nullptr) != 0) {
        State.SkipWithError("no pseudo-terminal");
        return;
    }
    QTemporaryDir config;
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QDir().mkpath(config.path() + "/quellmark/ports");
    QFile::link(QString::fromLocal8Bit(name), config.path() + "/quellmark/ports/com1");

    TQmsModbus master;
    TQmsModbus_Settings settings;
    settings.Clear();
    settings.SerialPort = 1;
    settings.Timeout.Response = 1000;
    const bool opened = master.Open(settings);
    if (previousConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previousConfig);
    if (!opened) {
        State.SkipWithError("the master cannot open the pseudo-terminal");
        ::close(controller);
        ::close(device);
        return;
    }

    TQmsBuffer frame = QByteArray::fromHex("0103020007");
    AppendWord(frame, Crc16(frame, 0, 0), true);
    double totalUs = 0;
    double worstUs = 0;
    for (auto _ : State) {
        std::chrono::steady_clock::time_point written;
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            [[maybe_unused]] const ssize_t n = ::write(controller, frame.constData(), size_t(frame.size()));
            written = std::chrono::steady_clock::now();
        });
        TQmsBuffer response;
        TQmsModbusProbe::ReceiveResponse(master, qint32(frame.size()), response);
        const auto returned = std::chrono::steady_clock::now();
        writer.join();
        const double us =
            double(std::chrono::duration_cast<std::chrono::nanoseconds>(returned - written).count()) / 1000.0;
        totalUs += us;
        worstUs = std::max(worstUs, us);
        if (response != frame)
            State.SkipWithError("the answer did not arrive whole");
    }
    State.counters["us_after_last_byte"] = State.iterations() ? totalUs / double(State.iterations()) : 0;
    State.counters["worst_us"] = worstUs;
    master.Close();
    ::close(controller);
    ::close(device);
}
} // namespace

BENCHMARK(MasterRead125)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(LibmodbusRead125)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(MasterOpenTcp)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK(MasterReadAfterTimeout)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK(PrescribedWaitBeforeSend)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(SerialReceiveAfterLastByte)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    TSlaveProcess slave;
    if (slave.Port() == 0) {
        std::fprintf(stderr, "bench_modbus: the libmodbus slave did not start\n");
        return 1;
    }
    Slave = &slave;
    benchmark::RunSpecifiedBenchmarks();
    if (MasterNsPerRead > 0 && LibmodbusNsPerRead > 0)
        std::printf("\nReads of 125 registers: master %.0f/s, libmodbus client %.0f/s.\n"
                    "Per request the master takes %.1f us more than libmodbus's client; the prescribed wait before a "
                    "send (WaitMs 0: one 1 ms slice) is %.1f us of it,\nso the master adds %.1f us beyond the "
                    "prescribed waits.\n",
                    1e9 / MasterNsPerRead, 1e9 / LibmodbusNsPerRead, (MasterNsPerRead - LibmodbusNsPerRead) / 1000.0,
                    PrescribedWaitNs / 1000.0, (MasterNsPerRead - LibmodbusNsPerRead - PrescribedWaitNs) / 1000.0);
    benchmark::Shutdown();
    return 0;
}
