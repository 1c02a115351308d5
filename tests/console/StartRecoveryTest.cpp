// The real program, started after an update that a crash interrupted in its folder: the start
// finishes the install before anything else, and the staging folder is gone.

#include "tests/common/TestSupport.h"
#include "tests/console/ProgramRun.h"
#include "tests/update/UpdatePeers.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(StartRecoveryTest, TheProgramFinishesAnInterruptedUpdateWhenItStarts)
{
    const ScopedUserFolders folders;
    StoreUpdateCheckOff();
    QTemporaryDir work;
    const QString program = work.filePath(QStringLiteral("program"));
    const QString newFiles = work.filePath(QStringLiteral("new"));
    // A copy of the program, so that its folder is one of the test's own.
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QMS_FAULT_CHILD), program + QStringLiteral("/console")));
    ASSERT_TRUE(WriteFile(program + QStringLiteral("/TVPRO_MB.dat"), "old data"));
    ASSERT_TRUE(WriteFile(program + QStringLiteral("/TVPRO_MB.txt"), "old text"));
    ASSERT_TRUE(WriteFile(newFiles + QStringLiteral("/TVPRO_MB.dat"), "new data"));
    ASSERT_TRUE(WriteFile(newFiles + QStringLiteral("/TVPRO_MB.txt"), "new text"));
    // Killed once the first new file is in place (journal, old file kept, new file renamed).
    QProcess install;
    install.start(QStringLiteral(QMS_INSTALL_CHILD),
                  {QStringLiteral("install"), program, newFiles, QStringLiteral("3")});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(ReadFile(program + QStringLiteral("/TVPRO_MB.dat")), "new data");
    ASSERT_EQ(ReadFile(program + QStringLiteral("/TVPRO_MB.txt")), "old text");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QMS_CHILD_ACTION"), QStringLiteral("close"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program + QStringLiteral("/console"), {});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()), QStringLiteral("window shown\n"));

    EXPECT_EQ(ReadFile(program + QStringLiteral("/TVPRO_MB.dat")), "new data");
    EXPECT_EQ(ReadFile(program + QStringLiteral("/TVPRO_MB.txt")), "new text");
    EXPECT_EQ(StagingFolders(program), QStringList());
}

} // namespace
