// The program as users run it, started where it has no desktop: on a machine without one, or with
// a display named that no X server serves. It says so in one line on standard error, with the
// way to run it without a desktop, and ends with exit code 1, instead of Qt's abort with a core
// dump and its advice to reinstall.

#include "tests/common/TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A display number that no X server here serves: neither its socket nor its lock file exists.
QString UnservedDisplay()
{
    for (int number = 1000;; ++number)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
}

// The world of a machine without a desktop: nothing names a display or a platform, and the
// runtime folder holds no compositor's socket that Qt could find by itself. Display, when given,
// is named all the same.
QProcessEnvironment HeadlessEnvironment(const QString& RuntimeFolder, const QString& Display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeFolder);
    if (!Display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), Display);
    return environment;
}

TEST(NoDesktopStartTest, TheProgramSaysInOneLineThatItNeedsADesktopAndEndsWithExitCodeOne)
{
    const ScopedUserFolders folders; // should it start after all, it touches only these
    const QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString program = QFileInfo(QStringLiteral(QMS_PROGRAM)).canonicalFilePath();
    for (const QString& display : {QString(), UnservedDisplay()}) {
        SCOPED_TRACE(display.isEmpty() ? std::string("no display named") : "DISPLAY=" + display.toStdString());
        QProcess child;
        child.setProcessEnvironment(HeadlessEnvironment(runtime.path(), display));
        child.setWorkingDirectory(runtime.path()); // where a core dump would land
        child.start(program, {});
        ASSERT_TRUE(child.waitForFinished(30000)) << "the program did not end";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended by signal " << child.exitCode();
        EXPECT_EQ(child.exitCode(), 1);
        EXPECT_EQ(child.readAllStandardOutput(), QByteArray());
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 1) << errors.toStdString();
        const QString line = lines.value(0);
        EXPECT_TRUE(line.startsWith(QStringLiteral("QMTVPRO_MB needs a desktop"))) << errors.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral(": xvfb-run -a ") + program)) << errors.toStdString();
    }
}

} // namespace
