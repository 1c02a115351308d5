// Start-up of the console: the time from starting the process to its main window being shown
// on the screen, and the resident memory once it is idle.
//
// First with an empty history, beside a bare Qt program that shows one empty window started the
// same way. Then with a saved history of each length given (10,000, 100,000 and 1,000,000 lines
// by default): QMTVPRO-MB.rtf in the temp folder, written by the log itself, which the console
// reads back at start. Every program runs as a child process on the platform named by
// QT_QPA_PLATFORM (offscreen when it is not set; under xvfb-run, xcb). Prints figures and
// asserts nothing.
//
// Each start finds the settings of a user who has left the update dialog's first-start page with
// the start-up check off: the page would wait for an answer, and the check goes to the network.
//
//   build/default/bench/bench_startup [runs] [--history=10000,100000,1000000]

#include "bench/ConsoleLines.h"
#include "platform/richlog/RichLogStyles.h"
#include "support/uReg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Sample
{
    double StartMs = -1;
    qint64 IdleRssKiB = -1;
};

struct Figures
{
    double MedianMs = -1;
    double MedianRssMiB = -1;
};

qint64 ResidentKiB(qint64 Pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A user's world in temporary folders: the settings store, the temp folder and a home.
class UserWorld
{
public:
    // Settings of a user past the update dialog's first-start page, with the start-up check off;
    // ClearLogOnStart as the log's check box was left.
    explicit UserWorld(bool ClearLogOnStart)
    {
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        TReg reg;
        reg.SetPath(QStringLiteral("SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE"));
        const QString update = QStringLiteral("AutomaticUpdate\\UpdateNotification");
        reg.WriteBoolean(update, QStringLiteral("UpdateNotification"), false);
        reg.WriteString(update, QStringLiteral("FirstTimeStartID"), QStringLiteral("TELLVANEPRO_MBRTU001"));
        reg.WriteBoolean(QStringLiteral("SETUP"), QStringLiteral("ClearLog"), ClearLogOnStart);
        qputenv("XDG_CONFIG_HOME", previous);
        QDir().mkpath(TempFolder());
        QFile::setPermissions(TempFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString TempFolder() const { return m_state.path() + QStringLiteral("/quellmark"); }

    QProcessEnvironment Environment(const QString& Platform) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QMS_REPORT_SHOWN"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), Platform);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_state.path());
        environment.insert(QStringLiteral("HOME"), m_home.path());
        return environment;
    }

private:
    QTemporaryDir m_config, m_state, m_home;
};

// The saved history of Lines test-run lines, written as the console writes it at its close:
// through the log with its cap, its cache and its whole-history save.
bool WriteHistory(const UserWorld& World, qint64 Lines)
{
    QTemporaryDir cacheFolder;
    RichLogView view;
    view.SetStyle(ConsoleLogStyleSheet());
    TQmsRichViewLog log;
    log.Initialize(&view, 999, cacheFolder.filePath(QStringLiteral("QMTVPRO-MB.rvf")));
    for (qint64 i = 0; i < Lines; ++i)
        AddConsoleLine(log, i);
    const bool saved = log.SaveRTF(World.TempFolder() + QStringLiteral("/QMTVPRO-MB.rtf"), false);
    log.Uninitialize();
    return saved;
}

// One start; the process is ended (nothing saved) once its memory is read.
Sample StartOnce(const QString& Program, const QProcessEnvironment& Environment, const QStringList& Arguments = {})
{
    QProcess child;
    child.setProcessEnvironment(Environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());

    Sample sample;
    QElapsedTimer clock;
    clock.start();
    child.start(Program, Arguments);
    QByteArray output;
    while (!output.contains("shown\n") && clock.elapsed() < 60000 && child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(5);
        output += child.readAllStandardOutput();
    }
    if (output.contains("shown\n")) {
        sample.StartMs = double(clock.nsecsElapsed()) / 1e6;
        QThread::msleep(1000); // idle
        sample.IdleRssKiB = ResidentKiB(child.processId());
    }
    child.kill();
    child.waitForFinished(5000);
    return sample;
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? -1 : Values[Values.size() / 2];
}

Figures Print(const QString& Name, const std::vector<Sample>& Samples)
{
    std::vector<double> times;
    std::vector<double> memory;
    for (const Sample& sample : Samples) {
        if (sample.StartMs >= 0)
            times.push_back(sample.StartMs);
        if (sample.IdleRssKiB >= 0)
            memory.push_back(double(sample.IdleRssKiB));
    }
    const Figures figures{Median(times), Median(memory) / 1024.0};
    std::printf("%-34s start to shown: median %7.1f ms, min %7.1f ms, max %7.1f ms (%zu of %zu runs); "
                "idle resident memory: median %6.1f MiB\n",
                qPrintable(Name), figures.MedianMs,
                times.empty() ? -1.0 : *std::min_element(times.begin(), times.end()),
                times.empty() ? -1.0 : *std::max_element(times.begin(), times.end()), times.size(), Samples.size(),
                figures.MedianRssMiB);
    std::fflush(stdout);
    return figures;
}

// The console with no saved history, beside the bare windows; its figures are returned.
Figures EmptyStart(const QString& Console, const QString& Platform, int Runs)
{
    const QString bare = QStringLiteral(QMS_BARE_WINDOW);
    const QStringList withLabel{QStringLiteral("--label")};
    const UserWorld world(true);
    const QProcessEnvironment environment = world.Environment(Platform);
    std::vector<Sample> consoleSamples, bareSamples, labelSamples;
    StartOnce(Console, environment); // warms the file cache for all three
    StartOnce(bare, environment, withLabel);
    for (int i = 0; i < Runs; ++i) {
        consoleSamples.push_back(StartOnce(Console, environment));
        bareSamples.push_back(StartOnce(bare, environment));
        labelSamples.push_back(StartOnce(bare, environment, withLabel));
    }
    const Figures console = Print(QStringLiteral("console main window"), consoleSamples);
    const double consoleMs = console.MedianMs;
    const double bareMs = Print(QStringLiteral("bare Qt window"), bareSamples).MedianMs;
    const double labelMs = Print(QStringLiteral("bare Qt window, one label"), labelSamples).MedianMs;
    std::printf("ratio console / bare window: %.2f (goal: at most 1.5)\n", bareMs > 0 ? consoleMs / bareMs : -1.0);
    std::printf("ratio console / window with one label: %.2f\n\n", labelMs > 0 ? consoleMs / labelMs : -1.0);
    return console;
}

// The start with each history, against the start with none (Base): the extra time per 1000
// lines shows whether the growth is linear (a steady figure) or worse (a rising one).
void HistoryStarts(const QString& Console, const QString& Platform, int Runs, const std::vector<qint64>& Lengths,
                   const Figures& Base)
{
    for (const qint64 lines : Lengths) {
        const UserWorld world(false);
        QElapsedTimer writing;
        writing.start();
        if (!WriteHistory(world, lines)) {
            std::printf("%lld lines: the history could not be written\n", lines);
            continue;
        }
        const double writingSeconds = double(writing.elapsed()) / 1000.0;
        const double fileMiB =
            double(QFileInfo(world.TempFolder() + QStringLiteral("/QMTVPRO-MB.rtf")).size()) / 1048576.0;
        const QProcessEnvironment environment = world.Environment(Platform);
        StartOnce(Console, environment); // the history in the file cache, as at a start after a close
        std::vector<Sample> samples;
        for (int i = 0; i < Runs; ++i)
            samples.push_back(StartOnce(Console, environment));
        const Figures figures =
            Print(QStringLiteral("history of %L1 lines (%2 MiB)").arg(lines).arg(fileMiB, 0, 'f', 1), samples);
        std::printf("%34s extra: %.3f ms and %.3f MiB per 1000 lines (history written in %.1f s)\n", "",
                    (figures.MedianMs - Base.MedianMs) * 1000.0 / double(lines),
                    (figures.MedianRssMiB - Base.MedianRssMiB) * 1000.0 / double(lines), writingSeconds);
    }
    std::printf("goals: growth no worse than linear; under 1 s at 100,000 lines\n");
}

std::vector<qint64> HistoryLengths(const QStringList& Arguments)
{
    std::vector<qint64> lengths{10'000, 100'000, 1'000'000};
    for (const QString& argument : Arguments) {
        if (!argument.startsWith(QLatin1String("--history=")))
            continue;
        lengths.clear();
        for (const QString& number : argument.mid(10).split(u',', Qt::SkipEmptyParts))
            lengths.push_back(number.toLongLong());
    }
    return lengths;
}

} // namespace

int main(int argc, char** argv)
{
    // The children start on the platform asked for; this program writes its histories offscreen.
    const QString platform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? QStringLiteral("offscreen")
                                                                            : qEnvironmentVariable("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const int runs = !arguments.isEmpty() && arguments.first().toInt() > 0 ? arguments.first().toInt() : 11;
    std::printf("platform %s, %d runs each\n\n", qPrintable(platform), runs);

    const QString console = QStringLiteral(QMS_PROGRAM);
    const Figures empty = EmptyStart(console, platform, runs);
    HistoryStarts(console, platform, std::max(3, runs / 2), HistoryLengths(arguments), empty);
    return 0;
}
