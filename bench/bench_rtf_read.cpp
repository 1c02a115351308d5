// Figures for reading an RTF file in which every run has a format of its own, as a damaged or
// foreign history file may: a 255-entry colour table and runs of "\cfX\cbY\fsZ a", each in a
// combination not used before, so that every run adds a text style. Reading must grow
// linearly with the file. Prints, per file size, the time of the RTF reader alone and of the
// log's whole load (reader, style sheet and view), and both per MiB.
//
//   bench_rtf_read            1, 2 and 4 MiB
//   bench_rtf_read 256 512    sizes in KiB

#include "console/QmsRichViewLog.h"
#include "platform/richlog/RtfReader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Style combinations are enumerated so that no two runs share a look: 255 text colours times
// 255 background colours times 1638 sizes (an even \fs, since sizes are whole points).
QByteArray RunsInNewFormats(qint64 Bytes)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;";
    for (int c = 1; c <= 255; ++c)
        rtf += "\\red" + QByteArray::number(c) + "\\green" + QByteArray::number(255 - c) + "\\blue" +
               QByteArray::number((c * 7) % 256) + ";";
    rtf += "}";
    for (qint64 run = 0; rtf.size() < Bytes - 1; ++run) {
        const qint64 color = 1 + run % 255;
        const qint64 back = 1 + (run / 255) % 255;
        const qint64 halfPoints = 2 * (1 + run / (255 * 255));
        rtf += "\\cf" + QByteArray::number(color) + "\\cb" + QByteArray::number(back) + "\\fs" +
               QByteArray::number(halfPoints) + " a";
    }
    return rtf + "}";
}

double SecondsOf(const std::function<void()>& Work)
{
    QElapsedTimer timer;
    timer.start();
    Work();
    return double(timer.nsecsElapsed()) / 1e9;
}

void Measure(qint64 KiB, const QTemporaryDir& Dir)
{
    const QByteArray rtf = RunsInNewFormats(KiB * 1024);
    const double mib = double(rtf.size()) / 1048576.0;

    RichLogStyleSheet styles = ConsoleLogStyleSheet();
    RichLogItems items;
    const double readSeconds = SecondsOf([&] { ReadRtf(rtf, styles, items); });

    const QString path = Dir.filePath(QStringLiteral("runs-%1.rtf").arg(KiB));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(rtf) != rtf.size())
        std::printf("cannot write %s\n", qPrintable(path));
    file.close();
    RichLogView view;
    TQmsRichViewLog log;
    log.Initialize(&view, 999, Dir.filePath(QStringLiteral("QMTVPRO-MB.rvf")));
    bool loaded = false;
    const double loadSeconds = SecondsOf([&] { loaded = log.LoadRTF(path); });
    log.Uninitialize();

    std::printf("  %8.2f %9zu %9lld %10.3f %10.3f %12.3f %12.3f%s\n", mib, items.size(),
                qint64(styles.TextStyles.size()), readSeconds, loadSeconds, readSeconds / mib, loadSeconds / mib,
                loaded ? "" : "  (load FAILED)");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toLongLong();
    if (sizes.isEmpty())
        sizes = {1024, 2048, 4096};
    QTemporaryDir dir;
    std::printf("RTF runs each in a new format (255-entry colour table, \\cfX\\cbY\\fsZ a)\n");
    std::printf("  %8s %9s %9s %10s %10s %12s %12s\n", "MiB", "runs", "styles", "read s", "load s", "read s/MiB",
                "load s/MiB");
    for (const qint64 kib : sizes)
        Measure(kib, dir);
    return 0;
}
