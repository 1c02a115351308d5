// How long the serial component takes to notice a complete answer: the time from the last byte
// of an answer written to one end of a pseudo-terminal pair to WaitForBytes returning on the
// other end (and to the answer being read). Figures only; nothing is asserted.
//
//   build/default/bench/bench_transport
//
// The pair is the kernel's own (openpty), so the figures hold the component's delay and the
// kernel's wake-up, without a relay such as socat in between.

#include "platform/serial/SerialPortComponent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A pty whose slave end is port COM1 of a temporary configuration folder, opened by the
// component unless the benchmark reads the slave end itself.
class PtyCable
{
public:
    explicit PtyCable(bool openComponent = true)
    {
        char name[256] = {};
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
            return;
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
        QDir().mkpath(m_home.path() + "/quellmark/ports");
        QFile::link(QString::fromLocal8Bit(name), m_home.path() + "/quellmark/ports/com1");
        m_port.SetComPortNo(1);
        m_port.SetBaudRate(115200);
        m_port.SetActive(openComponent);
    }
    ~PtyCable()
    {
        m_port.SetActive(false);
        ::close(m_slave);
        ::close(m_master);
    }

    void WriteAnswer(const QByteArray& answer) { (void)!::write(m_master, answer.constData(), answer.size()); }
    TSerialPortComponent& Port() { return m_port; }
    int SlaveFd() const { return m_slave; }

private:
    QTemporaryDir m_home;
    int m_master = -1;
    int m_slave = -1;
    TSerialPortComponent m_port;
};

QByteArray AnswerOf(int length)
{
    return QByteArray(length, '\x5A');
}

// Times Receive (a blocking call that returns once the answer is in) against a device thread
// that writes the answer 2 ms after the receive began. Reports the mean, the 99th percentile
// and the worst delay from the written last byte to the return.
template <typename Receive>
void TimeAnswers(benchmark::State& state, PtyCable& cable, Receive receive)
{
    const QByteArray answer = AnswerOf(static_cast<int>(state.range(0)));
    std::vector<double> delays;
    for (auto _ : state) {
        std::atomic<Clock::time_point::rep> written{0};
        std::thread device([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            cable.WriteAnswer(answer);
            written = Clock::now().time_since_epoch().count();
        });
        receive(answer.size());
        const auto returned = Clock::now().time_since_epoch().count();
        device.join();
        const double us = std::max<double>(0, static_cast<double>(returned - written.load()) / 1000.0);
        state.SetIterationTime(us / 1e6);
        delays.push_back(us);
    }
    std::sort(delays.begin(), delays.end());
    state.counters["mean_us"] = std::accumulate(delays.begin(), delays.end(), 0.0) / static_cast<double>(delays.size());
    state.counters["p99_us"] = delays[delays.size() * 99 / 100];
    state.counters["worst_us"] = delays.back();
}

// The component: WaitForBytes, then ReadyForRead and Read, as the master receives.
void AnswerWhileWaiting(benchmark::State& state)
{
    PtyCable cable;
    QByteArray buffer(1027, '\0');
    TimeAnswers(state, cable, [&](int count) {
        cable.Port().WaitForBytes(count, 1000);
        cable.Port().Read(buffer, cable.Port().ReadyForRead());
    });
}
BENCHMARK(AnswerWhileWaiting)->Arg(7)->Arg(255)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

// The floor: poll() and read() on a second pty, no Qt and no events; what the kernel and the
// machine's load cost by themselves.
void AnswerWhileWaitingRawPoll(benchmark::State& state)
{
    PtyCable cable(false);
    const int fd = cable.SlaveFd();
    TimeAnswers(state, cable, [&](int count) {
        char buffer[1027];
        for (int got = 0; got < count;) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                got += static_cast<int>(n);
        }
    });
}
BENCHMARK(AnswerWhileWaitingRawPoll)->Arg(7)->Arg(255)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

// The answer already waits when the receive starts: WaitForBytes, ReadyForRead and Read.
void ReceiveWaitingAnswer(benchmark::State& state)
{
    PtyCable cable;
    const QByteArray answer = AnswerOf(static_cast<int>(state.range(0)));
    QByteArray buffer(1027, '\0');
    for (auto _ : state) {
        state.PauseTiming();
        cable.WriteAnswer(answer);
        state.ResumeTiming();
        cable.Port().WaitForBytes(answer.size(), 1000);
        benchmark::DoNotOptimize(cable.Port().Read(buffer, cable.Port().ReadyForRead()));
    }
}
BENCHMARK(ReceiveWaitingAnswer)->Arg(7)->Arg(255)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // WaitForBytes processes the application's events while it waits, as in the console.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
