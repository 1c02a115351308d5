// Figures for the communication log: adding a million lines under the console's cap of 999
// (time per line for every block of 100,000, resident memory once the cap is reached and at
// the end), whole-history saves after a million lines as RTF and as text, loading a
// 100,000-line RTF file, and the growth of saves and loads with the history's length.
//
// Long histories: for each length given with --history-lines (a list; 1000000 by default) the
// history is written straight into the cache and the view, saved as RTF and as text, and the
// RTF file loaded into a fresh log and saved again (it must come out the same). For each step
// the time and the peak resident memory during the step, against the resident memory just
// before it. The files go to --history-dir (the temp folder by default) and are removed
// afterwards; 30 million lines take some 14 GB there at the peak.

#include "bench/ConsoleLines.h"
#include "console/QmsRichViewLog.h"
#include "platform/richlog/RichLogCache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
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

// The peak resident memory (VmHWM) starts again from the current figure.
void ResetPeakResident()
{
    FILE* clearRefs = std::fopen("/proc/self/clear_refs", "w");
    if (clearRefs) {
        std::fputs("5", clearRefs);
        std::fclose(clearRefs);
    }
}

struct BoundLog
{
    QTemporaryDir Dir;
    RichLogView View;
    TQmsRichViewLog Log;

    explicit BoundLog(bool Shown, const QString& Folder = QString())
        : Dir((Folder.isEmpty() ? QDir::tempPath() : Folder) + QStringLiteral("/bench_log-XXXXXX"))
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

// The history of Lines console lines as overflows would leave it: whole blocks of a tenth of
// the cap in the cache, written there directly, and the newest lines in the view.
void GenerateHistory(BoundLog& Log, qint64 Lines)
{
    const qint64 block = ConsoleCap / 10;
    const qint64 shown = std::min<qint64>(Lines, ConsoleCap - block + 1 + (Lines - ConsoleCap + block - 1) % block);
    RichLogDocument fragment;
    qint64 number = 0;
    for (; number < Lines - shown; number += block) {
        fragment.Clear();
        for (qint64 i = number; i < number + block; ++i)
            fragment.AddItem(RichLogItem{ConsoleLine(i), ConsoleStyle(i), 0, true});
        WriteLogFragment(*Log.Log.m_fisCache, fragment, fragment.WholeRange());
    }
    for (; number < Lines; ++number)
        AddConsoleLine(Log.Log, number);
}

// Runs Step and prints its time and the peak resident memory while it ran.
bool Measure(const char* What, qint64 Lines, const std::function<bool()>& Step)
{
    const double idle = ResidentMiB();
    ResetPeakResident();
    QElapsedTimer timer;
    timer.start();
    const bool done = Step();
    const double seconds = Seconds(timer);
    const double peak = PeakResidentMiB();
    std::printf("  %-22s %8.2f s %7.2f s/M lines   resident: idle %6.1f MiB, peak %6.1f MiB (%+6.1f)%s\n", What,
                seconds, seconds * 1e6 / double(Lines), idle, peak, peak - idle, done ? "" : "   FAILED");
    std::fflush(stdout);
    return done;
}

bool SameFiles(const QString& First, const QString& Second)
{
    QFile a(First);
    QFile b(Second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    while (!a.atEnd())
        if (a.read(1 << 20) != b.read(1 << 20))
            return false;
    return true;
}

double FileMiB(const QString& Path)
{
    return double(QFileInfo(Path).size()) / 1048576.0;
}

void LongHistoryScenario(qint64 Lines, const QString& Folder)
{
    // The history's files: the cache twice, the RTF file twice and the text file, about.
    const qint64 needed = Lines * 470;
    const qint64 free = QStorageInfo(Folder).bytesAvailable();
    std::printf("History of %lld lines in %s\n", Lines, qPrintable(Folder));
    if (free < needed) {
        std::printf("  skipped: %.1f GiB free, about %.1f GiB needed\n\n", double(free) / (1 << 30),
                    double(needed) / (1 << 30));
        return;
    }
    QTemporaryDir files(Folder + QStringLiteral("/bench_log-XXXXXX"));
    const QString rtf = files.filePath(QStringLiteral("history.rtf"));
    const QString text = files.filePath(QStringLiteral("history.txt"));
    const QString again = files.filePath(QStringLiteral("again.rtf"));
    {
        BoundLog log(false, Folder);
        if (!log.Log.m_fisCache) {
            std::printf("  skipped: the cache file cannot be created\n\n");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        GenerateHistory(log, Lines);
        std::printf("  generated in %.1f s: %d items shown, cache %.1f MiB\n", Seconds(timer), log.Log.GetLineCount(),
                    FileMiB(log.Log.m_strCacheFile));
        Measure("save as RTF", Lines, [&] { return log.Log.SaveRTF(rtf, false); });
        Measure("save as text", Lines, [&] { return log.Log.SaveTextW(text, 128); });
        std::printf("  files: RTF %.1f MiB, text %.1f MiB\n", FileMiB(rtf), FileMiB(text));
    }
    QFile::remove(text);
    BoundLog loaded(false, Folder);
    Measure("load RTF", Lines, [&] { return loaded.Log.LoadRTF(rtf); });
    std::printf("  after the load: %d items shown, cache %.1f MiB\n", loaded.Log.GetLineCount(),
                FileMiB(loaded.Log.m_strCacheFile));
    Measure("save the loaded again", Lines, [&] { return loaded.Log.SaveRTF(again, false); });
    std::printf("  saved again: %s\n\n", SameFiles(rtf, again) ? "the same bytes" : "DIFFERENT BYTES");
}

// Our own options, left over after Google Benchmark took its own.
struct LongHistoryOptions
{
    std::vector<qint64> Lines{1'000'000};
    QString Folder = QDir::tempPath();

    LongHistoryOptions(int Argc, char** Argv)
    {
        for (int i = 1; i < Argc; ++i) {
            const QString argument = QString::fromLocal8Bit(Argv[i]);
            if (argument.startsWith(QLatin1String("--history-lines="))) {
                Lines.clear();
                for (const QString& number : argument.mid(16).split(u','))
                    Lines.push_back(number.toLongLong());
            } else if (argument.startsWith(QLatin1String("--history-dir="))) {
                Folder = argument.mid(14);
            }
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const LongHistoryOptions options(argc, argv);
    MillionLineScenario();
    LoadScenario();
    for (const qint64 lines : options.Lines)
        LongHistoryScenario(lines, options.Folder);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
