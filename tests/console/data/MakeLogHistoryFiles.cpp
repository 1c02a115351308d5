// Writes the expected whole-history files for the scenarios of LogHistoryScenarios.h into the
// folder given as the only argument: <scenario>.rtf and <scenario>.txt.
//
// The files in this folder were written by this program built against the log at commit
// d17c0c2 (the saves still joined the cache into the view), so that the test compares the
// streaming saves with what the console wrote before them:
//
//   git archive --prefix=old/ d17c0c2 | tar -x -C /tmp
//   cmake -S /tmp/old -B /tmp/old/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
//         -DQMS_BENCHMARKS=OFF && cmake --build /tmp/old/build --target console
//   g++ -std=c++20 -fPIC -I/tmp/old -Itests/console tests/console/data/MakeLogHistoryFiles.cpp \
//       /tmp/old/build/console/libconsole.a /tmp/old/build/platform/libplatform.a \
//       -lchm $(pkg-config --cflags --libs Qt6Widgets) -o /tmp/make-log-history-files
//   QT_QPA_PLATFORM=offscreen /tmp/make-log-history-files tests/console/data
//
// It is not part of the build: built against the current log it would only copy its output.

#include "LogHistoryScenarios.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    for (const LogHistory::Scenario& scenario : LogHistory::Scenarios()) {
        QTemporaryDir work;
        RichLogView view;
        TQmsRichViewLog log;
        if (!log.Initialize(&view, LogHistory::Cap, work.filePath(QStringLiteral("QMTVPRO-MB.rvf"))))
            return 1;
        scenario.Build(log, work.path());
        const QString name = target + QLatin1Char('/') + QString::fromLatin1(scenario.Name);
        if (!log.SaveRTF(name + QStringLiteral(".rtf"), false) || !log.SaveTextW(name + QStringLiteral(".txt"), 128))
            return 1;
        log.Uninitialize();
        std::printf("%s: %d items shown\n", scenario.Name, view.LineCount());
    }
    return 0;
}
