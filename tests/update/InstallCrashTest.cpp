// A crash during an install, at every one of its steps: the next start of the program finds one
// whole version in the program's folder, the new one when the install had written its journal of
// checked files, else the old one, and no staging folder. The install and the recovery run in a
// child process that kills itself (SIGKILL) after a given number of changes on disk.

#include "platform/update/UpdateInstaller.h"
#include "tests/update/UpdateFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct CrashPoint
{
    qint64 step; // changes on disk before the kill
    const char* what;
    bool finished; // the next start finishes the install rather than undoing it
};

void PrintTo(const CrashPoint& Point, std::ostream* Out)
{
    *Out << Point.step << " (" << Point.what << ")";
}

// The install of NewVersionFiles into InstalledFiles, step by step.
const CrashPoint CrashPoints[] = {
    {0, "downloaded and checked, no journal yet", false},
    {1, "journal written", true},
    {2, "new folder made", true},
    {3, "old program kept", true},
    {4, "new program in place beside the old help file", true},
    {5, "old help file kept", true},
    {6, "new help file in place", true},
    {7, "last new file in place", true},
};

class InstallCrashTest : public UpdateFixture
{
public:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        for (const UpdateFileSpec& file : NewVersionFiles(RestartMarker()))
            ASSERT_TRUE(WriteFile(NewFilesFolder() + u'/' + file.name, file.content, file.executable));
    }

    QString NewFilesFolder() const { return m_work.filePath(QStringLiteral("new")); }

    QMap<QString, QByteArray> NewInstalledFiles() const
    {
        QMap<QString, QByteArray> files = InstalledFiles();
        for (const UpdateFileSpec& file : NewVersionFiles(RestartMarker()))
            files[file.name] = file.content;
        return files;
    }

    void ResetProgramFolder()
    {
        ASSERT_TRUE(QDir(ProgramFolder()).removeRecursively());
        const QMap<QString, QByteArray> files = InstalledFiles();
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            ASSERT_TRUE(WriteFile(ProgramFolder() + u'/' + file.key(), file.value(), file.key() == u"QMTVPRO_MB"));
    }

    // The number of steps the child reported, or nothing when it was killed.
    static std::optional<qint64> RunChild(const QStringList& Arguments)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(QMS_INSTALL_CHILD), Arguments);
        EXPECT_TRUE(child.waitForFinished(60000));
        if (child.exitStatus() == QProcess::CrashExit)
            return std::nullopt;
        const QString output = QString::fromLatin1(child.readAllStandardOutput()).trimmed();
        EXPECT_TRUE(output.startsWith(QStringLiteral("steps "))) << output.toStdString();
        return output.mid(6).toLongLong();
    }
    std::optional<qint64> InstallKilledAfter(qint64 Steps) const
    {
        return RunChild({QStringLiteral("install"), ProgramFolder(), NewFilesFolder(), QString::number(Steps)});
    }
    std::optional<qint64> RecoveryKilledAfter(qint64 Steps) const
    {
        return RunChild({QStringLiteral("recover"), ProgramFolder(), QString::number(Steps)});
    }

    // Changes every new file that the crash left waiting; false when none was left.
    bool SpoilStagedFiles() const
    {
        bool spoiled = false;
        QDirIterator it(ProgramFolder(), {QStringLiteral("new-*")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            spoiled = file.open(QIODevice::Append) && file.write("!") == 1;
        }
        return spoiled;
    }

    void ExpectOneWholeVersion(bool New) const
    {
        EXPECT_EQ(FolderContents(ProgramFolder()), New ? NewInstalledFiles() : InstalledFiles());
        EXPECT_TRUE(QFileInfo(ProgramFolder() + QStringLiteral("/QMTVPRO_MB")).isExecutable());
        EXPECT_EQ(QFileInfo::exists(ProgramFolder() + QStringLiteral("/plugins")), New) << "the update's new folder";
        EXPECT_EQ(StagingFolders(ProgramFolder()), QStringList());
    }
};

TEST_F(InstallCrashTest, TheTableHoldsEveryStepOfTheInstall)
{
    const std::optional<qint64> steps = InstallKilledAfter(-1);
    ASSERT_TRUE(steps.has_value());
    EXPECT_EQ(*steps + 1, qint64(std::size(CrashPoints)));
    ExpectOneWholeVersion(true);
}

class InstallCrashAtStep : public InstallCrashTest, public ::testing::WithParamInterface<CrashPoint>
{};

TEST_P(InstallCrashAtStep, TheNextStartFinishesOrUndoesIt)
{
    ASSERT_EQ(InstallKilledAfter(GetParam().step), std::nullopt) << "the install was not killed";
    ASSERT_EQ(StagingFolders(ProgramFolder()).size(), 1);

    EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));

    ExpectOneWholeVersion(GetParam().finished);
}

TEST_P(InstallCrashAtStep, ANewFileSpoiledAfterTheCrashIsNeverInstalled)
{
    ASSERT_EQ(InstallKilledAfter(GetParam().step), std::nullopt);
    const bool spoiled = SpoilStagedFiles();

    EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));

    ExpectOneWholeVersion(GetParam().finished && !spoiled);
}

TEST_P(InstallCrashAtStep, ACrashDuringTheRecoveryIsMendedByTheStartAfter)
{
    for (const bool spoil : {false, true}) {
        for (qint64 recoverySteps = 1;; ++recoverySteps) {
            SCOPED_TRACE(testing::Message() << (spoil ? "spoiled, " : "") << "recovery killed after " << recoverySteps);
            ResetProgramFolder();
            ASSERT_EQ(InstallKilledAfter(GetParam().step), std::nullopt);
            const bool spoiled = spoil && SpoilStagedFiles();
            const bool recoveryKilled = !RecoveryKilledAfter(recoverySteps).has_value();

            EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));

            ExpectOneWholeVersion(GetParam().finished && !spoiled);
            if (!recoveryKilled || HasFailure() || recoverySteps > 20)
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, InstallCrashAtStep, ::testing::ValuesIn(CrashPoints),
                         [](const ::testing::TestParamInfo<CrashPoint>& Info) {
                             return "AfterStep" + std::to_string(Info.param.step);
                         });

TEST_F(InstallCrashTest, AnInstallThatFailedIsUndoneWhereverItWasKilled)
{
    // The new readme cannot replace the old one in a read-only folder: the install undoes itself,
    // and a kill before, during or after that leaves an install that the next start undoes too.
    ASSERT_TRUE(WriteFile(NewFilesFolder() + QStringLiteral("/data/readme.txt"), "new readme"));
    ASSERT_TRUE(QFile::remove(NewFilesFolder() + QStringLiteral("/plugins/extra.dat")));
    for (qint64 step = 1;; ++step) {
        SCOPED_TRACE(testing::Message() << "killed after " << step);
        ResetProgramFolder();
        std::optional<qint64> steps;
        {
            const ReadOnlyFolder readOnly(ProgramFolder() + QStringLiteral("/data"));
            if (!readOnly.Effective())
                GTEST_SKIP() << "cannot make a folder read-only here";
            steps = InstallKilledAfter(step);
            EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));
        }
        ExpectOneWholeVersion(false);
        if (steps.has_value() || HasFailure() || step > 20)
            break;
    }
}

TEST_F(InstallCrashTest, TheStartLeavesARunningUpdateAloneAndRemovesWhatOthersLeft)
{
    const QString leftDownload = ProgramFolder() + QStringLiteral("/.update-Ab12Cd");
    ASSERT_TRUE(WriteFile(leftDownload + QStringLiteral("/new-0"), "half a download"));
    {
        TUpdateStaging running(ProgramFolder());
        ASSERT_TRUE(running.IsValid());
        ASSERT_TRUE(WriteFile(running.DownloadPath(0), "a download going on"));

        EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));

        EXPECT_EQ(StagingFolders(ProgramFolder()), QStringList({QFileInfo(running.Path()).fileName()}));
        EXPECT_EQ(ReadFile(running.DownloadPath(0)), "a download going on");
    }
    ExpectOneWholeVersion(false);
}

} // namespace
