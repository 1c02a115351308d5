// Start-up of the console: the time from starting the process to its main window being shown
// on the screen, with an empty configuration, beside a bare Qt program that shows one empty
// window started the same way; and the resident memory of each once idle. Prints figures and
// asserts nothing. Both run as child processes on the platform named by QT_QPA_PLATFORM
// (offscreen when it is not set; under xvfb-run, xcb).
//
//   build/default/bench/bench_startup [runs]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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

// One start in a fresh, empty user world; the process is ended after the memory is read.
Sample StartOnce(const QString& Program, const QString& Platform, const QStringList& Arguments = {})
{
    QTemporaryDir config, state, home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QMS_REPORT_SHOWN"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), Platform);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());

    Sample sample;
    QElapsedTimer clock;
    clock.start();
    child.start(Program, Arguments);
    QByteArray output;
    while (!output.contains("shown\n") && clock.elapsed() < 30000 && child.state() != QProcess::NotRunning) {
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

void Print(const char* Name, const std::vector<Sample>& Samples, double& MedianMs)
{
    std::vector<double> times;
    std::vector<double> memory;
    for (const Sample& sample : Samples) {
        if (sample.StartMs >= 0)
            times.push_back(sample.StartMs);
        if (sample.IdleRssKiB >= 0)
            memory.push_back(double(sample.IdleRssKiB));
    }
    MedianMs = Median(times);
    std::printf("%-28s start to shown: median %7.1f ms, min %7.1f ms, max %7.1f ms (%zu of %zu runs); "
                "idle resident memory: median %6.1f MiB\n",
                Name, MedianMs, times.empty() ? -1.0 : *std::min_element(times.begin(), times.end()),
                times.empty() ? -1.0 : *std::max_element(times.begin(), times.end()), times.size(), Samples.size(),
                Median(memory) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    const QString platform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? QStringLiteral("offscreen")
                                                                            : qEnvironmentVariable("QT_QPA_PLATFORM");
    std::printf("platform %s, %d runs each, alternating, empty configuration\n", qPrintable(platform), runs);

    const QString console = QStringLiteral(QMS_PROGRAM);
    const QString bare = QStringLiteral(QMS_BARE_WINDOW);
    const QStringList withLabel{QStringLiteral("--label")};
    std::vector<Sample> consoleSamples, bareSamples, labelSamples;
    StartOnce(console, platform); // warms the file cache for all three
    StartOnce(bare, platform, withLabel);
    for (int i = 0; i < runs; ++i) {
        consoleSamples.push_back(StartOnce(console, platform));
        bareSamples.push_back(StartOnce(bare, platform));
        labelSamples.push_back(StartOnce(bare, platform, withLabel));
    }
    double consoleMs = 0, bareMs = 0, labelMs = 0;
    Print("console main window", consoleSamples, consoleMs);
    Print("bare Qt window", bareSamples, bareMs);
    Print("bare Qt window, one label", labelSamples, labelMs);
    std::printf("ratio console / bare window: %.2f (goal: at most 1.5)\n", bareMs > 0 ? consoleMs / bareMs : -1.0);
    std::printf("ratio console / window with one label: %.2f\n", labelMs > 0 ? consoleMs / labelMs : -1.0);
    return 0;
}
