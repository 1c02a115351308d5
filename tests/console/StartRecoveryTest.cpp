// The real program, started after an update that a crash interrupted in its folder: the start
// finishes the install before anything else, and the staging folder is gone. Beside what it
// cannot trust it starts as usual.

#include "tests/common/TestSupport.h"
#include "tests/console/ProgramRun.h"
#include "tests/update/UpdatePeers.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class StartRecoveryTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        StoreUpdateCheckOff();
        ASSERT_TRUE(m_work.isValid());
        // A copy of the program, so that its folder is one of the test's own.
        ASSERT_TRUE(QDir().mkpath(m_program));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QMS_FAULT_CHILD), m_program + QStringLiteral("/console")));
    }

    // Starts the copy of the program, which closes its main window once it is shown; false when it
    // has not ended in time.
    bool RunProgram(QProcess& Child) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QMS_CHILD_ACTION"), QStringLiteral("close"));
        Child.setProcessEnvironment(environment);
        Child.start(m_program + QStringLiteral("/console"), {});
        if (Child.waitForFinished(30000))
            return true;
        Child.kill();
        Child.waitForFinished();
        return false;
    }

    // Kills an install once its first new file is in place, starts the program and expects the
    // whole new version and no staging folder.
    void ExpectTheStartToFinishAnInterruptedUpdate() const
    {
        const QString newFiles = m_work.filePath(QStringLiteral("new"));
        ASSERT_TRUE(WriteFile(m_program + QStringLiteral("/TVPRO_MB.dat"), "old data"));
        ASSERT_TRUE(WriteFile(m_program + QStringLiteral("/TVPRO_MB.txt"), "old text"));
        ASSERT_TRUE(WriteFile(newFiles + QStringLiteral("/TVPRO_MB.dat"), "new data"));
        ASSERT_TRUE(WriteFile(newFiles + QStringLiteral("/TVPRO_MB.txt"), "new text"));
        // Killed once the first new file is in place (journal, old file kept, new file renamed).
        QProcess install;
        install.start(QStringLiteral(QMS_INSTALL_CHILD),
                      {QStringLiteral("install"), m_program, newFiles, QStringLiteral("3")});
        ASSERT_TRUE(install.waitForFinished(60000));
        ASSERT_EQ(install.exitStatus(), QProcess::CrashExit);
        ASSERT_EQ(ReadFile(m_program + QStringLiteral("/TVPRO_MB.dat")), "new data");
        ASSERT_EQ(ReadFile(m_program + QStringLiteral("/TVPRO_MB.txt")), "old text");

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ASSERT_TRUE(RunProgram(child));
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()), QStringLiteral("window shown\n"));

        EXPECT_EQ(ReadFile(m_program + QStringLiteral("/TVPRO_MB.dat")), "new data");
        EXPECT_EQ(ReadFile(m_program + QStringLiteral("/TVPRO_MB.txt")), "new text");
        EXPECT_EQ(StagingFolders(m_program), QStringList());
    }

    const ScopedUserFolders m_folders;
    QTemporaryDir m_work;
    const QString m_program = m_work.filePath(QStringLiteral("program"));
};

TEST_F(StartRecoveryTest, TheProgramFinishesAnInterruptedUpdateWhenItStarts)
{
    ExpectTheStartToFinishAnInterruptedUpdate();
}

// vfat or exFAT mounted with umask=000, CIFS with dir_mode=0777 or WSL's drives show every folder
// as rwxrwxrwx, the staging folder too: the start must still take it for the install's.
TEST_F(StartRecoveryTest, TheProgramFinishesAnInterruptedUpdateOnADiskThatShowsEveryFolderOpenToAll)
{
    const BindfsMount openToAll(m_program, {QStringLiteral("--perms=a+rwX")});
    if (!openToAll.Mounted())
        GTEST_SKIP() << "no disk that shows every folder as rwxrwxrwx: " << openToAll.WhyNot().toStdString();
    ExpectTheStartToFinishAnInterruptedUpdate();
}

TEST_F(StartRecoveryTest, TheProgramStartsAsUsualBesideWhatItCannotTrust)
{
    // Another program's folder, and an update of the program's own kind whose journal is a pipe
    // that nobody writes into.
    ASSERT_TRUE(WriteFile(m_program + QStringLiteral("/.update-notes/todo.txt"), "another program's notes"));
    const QString staging = m_program + QStringLiteral("/.update-quellmark-P1pe00");
    ASSERT_TRUE(PlantStagedInstall(staging, "a planted program", true));
    ASSERT_TRUE(QFile::remove(staging + QStringLiteral("/journal")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(staging + QStringLiteral("/journal")).constData(), 0600), 0);
    const QMap<QString, QByteArray> before = FolderEntries(m_program);

    QProcess child;
    ASSERT_TRUE(RunProgram(child)) << "the program did not start";
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()), QStringLiteral("window shown\n"));

    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_EQ(errors.count(staging), 1) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral(".update-notes"))) << errors.toStdString();
    EXPECT_EQ(FolderEntries(m_program), before);
}

} // namespace
