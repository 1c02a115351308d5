// Figures for the communication log: adding a million lines under the console's cap of 999
// (time per line for every block of 100,000, resident memory once the cap is reached and at
// the end), whole-history saves after a million lines as RTF and as text, loading a
// 100,000-line RTF file, and the growth of saves and loads with the history's length.

#include "console/QmsRichViewLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr quint16 ConsoleCap = 999;

double ResidentMiB()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakResidentMiB()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = 0;
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return double(kib) / 1024.0;
}

// A frame line as the console writes it during a test run, in its two styles.
void AddConsoleLine(TQmsRichViewLog& Log, qint64 Number)
{
    static const QString sent = QStringLiteral("14:03:07.045: -> [01h] [03h] [00h] [00h] [00h] [0Ah] [C5h] [CDh] #");
    static const QString received = QStringLiteral("14:03:07.061: <- [01h] [03h] [14h] [00h] [2Ah] [00h] [00h] #");
    Log.AddTextNL((Number % 2 ? received : sent) + QString::number(Number), Number % 2 ? 10 : 11, 0, 0);
}

struct BoundLog
{
    QTemporaryDir Dir;
    RichLogView View;
    TQmsRichViewLog Log;

    explicit BoundLog(bool Shown)
    {
        View.resize(851, 187);
        if (Shown)
            View.show();
        Log.Initialize(&View, ConsoleCap, Dir.filePath(QStringLiteral("QMTVPRO-MB.rvf")));
    }
    ~BoundLog() { Log.Uninitialize(); }

    void Fill(qint64 Lines)
    {
        for (qint64 i = 0; i < Lines; ++i)
            AddConsoleLine(Log, i);
    }
};

double Seconds(const QElapsedTimer& Timer)
{
    return double(Timer.nsecsElapsed()) / 1e9;
}

void MillionLineScenario()
{
    constexpr qint64 Total = 1'000'000;
    constexpr qint64 Block = 100'000;
    BoundLog log(true);
    std::printf("Adding %lld lines with the cap %u (view shown, events processed every 100 lines)\n", Total,
                unsigned(ConsoleCap));
    std::printf("  %-22s %14s %14s\n", "lines", "us per line", "resident MiB");
    QElapsedTimer timer;
    timer.start();
    for (qint64 i = 0; i < Total; ++i) {
        AddConsoleLine(log.Log, i);
        if (i % 100 == 99)
            QCoreApplication::processEvents();
        if (i == ConsoleCap)
            std::printf("  cap reached (%lld lines): %.1f MiB resident\n", i + 1, ResidentMiB());
        if ((i + 1) % Block == 0) {
            std::printf("  %9lld - %-10lld %14.3f %14.1f\n", i + 2 - Block, i + 1,
                        double(timer.nsecsElapsed()) / 1e3 / double(Block), ResidentMiB());
            timer.restart();
        }
    }
    std::printf("  end: %d items shown, cache file %.1f MiB, %.1f MiB resident\n", log.Log.GetLineCount(),
                double(QFileInfo(log.Log.m_strCacheFile).size()) / 1048576.0, ResidentMiB());

    const QString rtf = log.Dir.filePath(QStringLiteral("history.rtf"));
    const QString text = log.Dir.filePath(QStringLiteral("history.txt"));
    timer.restart();
    const bool rtfSaved = log.Log.SaveRTF(rtf, false);
    std::printf("Whole-history save of %lld lines as RTF:  %.2f s (%s, %.1f MiB file)\n", Total, Seconds(timer),
                rtfSaved ? "saved" : "FAILED", double(QFileInfo(rtf).size()) / 1048576.0);
    timer.restart();
    const bool textSaved = log.Log.SaveTextW(text, 128);
    std::printf("Whole-history save of %lld lines as text: %.2f s (%s, %.1f MiB file)\n", Total, Seconds(timer),
                textSaved ? "saved" : "FAILED", double(QFileInfo(text).size()) / 1048576.0);
    std::printf("  after the saves: %d items shown, %.1f MiB resident, peak %.1f MiB\n", log.Log.GetLineCount(),
                ResidentMiB(), PeakResidentMiB());
}

// An RTF file of the given number of console lines, written by the view.
QString WriteRtfFile(const QTemporaryDir& Dir, qint64 Lines)
{
    RichLogView view;
    for (qint64 i = 0; i < Lines; ++i)
        view.AddTextNL(QStringLiteral("14:03:07.045: -> [01h] [03h] [00h] [00h] [00h] [0Ah] [C5h] [CDh] #%1").arg(i),
                       i % 2 ? 10 : 11, 0, 0);
    const QString path = Dir.filePath(QStringLiteral("lines-%1.rtf").arg(Lines));
    view.SaveRTF(path, false);
    return path;
}

void LoadScenario()
{
    constexpr qint64 Lines = 100'000;
    QTemporaryDir dir;
    const QString path = WriteRtfFile(dir, Lines);
    BoundLog log(false);
    QElapsedTimer timer;
    timer.start();
    const bool loaded = log.Log.LoadRTF(path);
    std::printf("Loading a %lld-line RTF file (%.1f MiB): %.3f s (%s, %d items)\n\n", Lines,
                double(QFileInfo(path).size()) / 1048576.0, Seconds(timer), loaded ? "loaded" : "FAILED",
                log.Log.GetLineCount());
}

// Growth with the history: the same saves and the load at several lengths, fitted to O(N).
void SaveHistoryAsRtf(benchmark::State& State)
{
    BoundLog log(false);
    log.Fill(State.range(0));
    const QString path = log.Dir.filePath(QStringLiteral("h.rtf"));
    for (auto _ : State)
        benchmark::DoNotOptimize(log.Log.SaveRTF(path, false));
    State.SetComplexityN(State.range(0));
}
BENCHMARK(SaveHistoryAsRtf)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 18)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void SaveHistoryAsText(benchmark::State& State)
{
    BoundLog log(false);
    log.Fill(State.range(0));
    const QString path = log.Dir.filePath(QStringLiteral("h.txt"));
    for (auto _ : State)
        benchmark::DoNotOptimize(log.Log.SaveTextW(path, 128));
    State.SetComplexityN(State.range(0));
}
BENCHMARK(SaveHistoryAsText)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 18)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void LoadRtfFile(benchmark::State& State)
{
    QTemporaryDir dir;
    const QString path = WriteRtfFile(dir, State.range(0));
    BoundLog log(false);
    for (auto _ : State)
        benchmark::DoNotOptimize(log.Log.LoadRTF(path));
    State.SetComplexityN(State.range(0));
}
BENCHMARK(LoadRtfFile)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 16)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// One line at the cap, in the steady state where every 99th line moves a block to the cache.
void AddLineAtTheCap(benchmark::State& State)
{
    BoundLog log(false);
    log.Fill(ConsoleCap);
    qint64 number = ConsoleCap;
    for (auto _ : State)
        AddConsoleLine(log.Log, number++);
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(AddLineAtTheCap);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MillionLineScenario();
    LoadScenario();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
