// A crash during an install, at every one of its steps: the next start of the program finds one
// whole version in the program's folder, the new one when the install had written its journal of
// checked files, else the old one, and no staging folder. The install and the recovery run in a
// child process that kills itself (SIGKILL) after a given number of changes on disk. They run on
// an ordinary disk and on one that shows every folder as rwxrwxrwx, as disks without Unix
// permissions do (a FUSE mount of bindfs).

#include "platform/update/UpdateInfo.h"
#include "platform/update/UpdateInstaller.h"
#include "tests/update/UpdateFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <tuple>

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

enum Disk
{
    OrdinaryDisk,
    OpenToAllDisk, // every folder rwxrwxrwx, as vfat with umask=000 or CIFS with dir_mode=0777 show it
};

// The system calls a traced child made, one a line, as strace shows them.
class SystemCalls
{
public:
    explicit SystemCalls(const QStringList& Lines) : m_Lines(Lines) {}
    // The first of Patterns that no call matches after the calls that match those before it;
    // empty when the calls match them all in their order.
    QString FirstOutOfOrder(const QStringList& Patterns) const
    {
        qsizetype line = 0;
        for (const QString& pattern : Patterns) {
            const QRegularExpression expression(pattern);
            while (line < m_Lines.size() && !expression.match(m_Lines[line]).hasMatch())
                ++line;
            if (line++ == m_Lines.size())
                return pattern;
        }
        return {};
    }

private:
    QStringList m_Lines;
};

bool WaitUntilStopped(qint64 Pid)
{
    for (int i = 0; i < 1000; ++i) {
        const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(Pid));
        if (stat.mid(stat.lastIndexOf(')') + 2, 1) == "T")
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Moves the time of Path's last change Seconds back.
bool MakeOlder(const QString& Path, qint64 Seconds)
{
    const timespec then{std::time(nullptr) - Seconds, 0};
    const timespec times[2] = {then, then};
    return ::utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), times, 0) == 0;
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
    {8, "staging folder renamed for its removal", true},
    {9, "journal removed", true},
    {10, "one kept old file removed", true},
    {11, "the other kept old file removed", true},
    {12, "lock file removed", true},
    {13, "staging folder removed", true},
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

    // Puts the program's folder on Kind of disk; skips the test where that cannot be done.
    void UseDisk(Disk Kind)
    {
        if (Kind == OrdinaryDisk)
            return;
        m_mount.emplace(ProgramFolder(), QStringList{QStringLiteral("--perms=a+rwX")});
        if (!m_mount->Mounted())
            GTEST_SKIP() << "no disk that shows every folder as rwxrwxrwx: " << m_mount->WhyNot().toStdString();
    }

    QMap<QString, QByteArray> NewInstalledFiles() const
    {
        QMap<QString, QByteArray> files = InstalledFiles();
        for (const UpdateFileSpec& file : NewVersionFiles(RestartMarker()))
            files[file.name] = file.content;
        return files;
    }

    // Empties the program's folder, which may be a mount point, and puts the old version back.
    void ResetProgramFolder()
    {
        const QDir folder(ProgramFolder());
        for (const QString& name :
             folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            const QFileInfo entry(folder.filePath(name));
            ASSERT_TRUE(entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                            : QFile::remove(entry.filePath()));
        }
        const QMap<QString, QByteArray> files = InstalledFiles();
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            ASSERT_TRUE(WriteFile(ProgramFolder() + u'/' + file.key(), file.value(), file.key() == u"QMTVPRO_MB"));
    }

    // The number of steps the child reported, or nothing when it was killed.
    static std::optional<qint64> RunChild(const QStringList& Arguments)
    {
        const InstallChildRun run = RunInstallChild(Arguments);
        std::fputs(qPrintable(run.errors), stderr);
        EXPECT_TRUE(run.returned);
        if (run.killed)
            return std::nullopt;
        EXPECT_TRUE(run.output.startsWith(QStringLiteral("steps "))) << run.output.toStdString();
        return run.output.mid(6).trimmed().toLongLong();
    }
    std::optional<qint64> InstallKilledAfter(qint64 Steps) const
    {
        return RunChild({QStringLiteral("install"), ProgramFolder(), NewFilesFolder(), QString::number(Steps)});
    }
    std::optional<qint64> RecoveryKilledAfter(qint64 Steps) const
    {
        return RunChild({QStringLiteral("recover"), ProgramFolder(), QString::number(Steps)});
    }
    std::optional<qint64> StagingKilledAfter(qint64 Steps) const
    {
        return RunChild({QStringLiteral("stage"), ProgramFolder(), QString::number(Steps)});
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

    std::optional<BindfsMount> m_mount;
};

TEST_F(InstallCrashTest, TheTableHoldsEveryStepOfTheInstall)
{
    const std::optional<qint64> steps = InstallKilledAfter(-1);
    ASSERT_TRUE(steps.has_value());
    EXPECT_EQ(*steps + 1, qint64(std::size(CrashPoints)));
    ExpectOneWholeVersion(true);
}

class InstallCrashAtStep : public InstallCrashTest, public ::testing::WithParamInterface<std::tuple<CrashPoint, Disk>>
{
public:
    void SetUp() override
    {
        InstallCrashTest::SetUp();
        if (!HasFatalFailure())
            UseDisk(std::get<Disk>(GetParam()));
    }
    static const CrashPoint& Point() { return std::get<CrashPoint>(GetParam()); }
};

TEST_P(InstallCrashAtStep, TheNextStartFinishesOrUndoesIt)
{
    ASSERT_EQ(InstallKilledAfter(Point().step), std::nullopt) << "the install was not killed";
    const bool lastStep = Point().step + 1 == qint64(std::size(CrashPoints));
    ASSERT_EQ(StagingFolders(ProgramFolder()).size(), lastStep ? 0 : 1);

    EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));

    ExpectOneWholeVersion(Point().finished);
}

TEST_P(InstallCrashAtStep, ANewFileSpoiledAfterTheCrashIsNeverInstalled)
{
    ASSERT_EQ(InstallKilledAfter(Point().step), std::nullopt);
    const bool spoiled = SpoilStagedFiles();

    EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));

    ExpectOneWholeVersion(Point().finished && !spoiled);
}

TEST_P(InstallCrashAtStep, ACrashDuringTheRecoveryIsMendedByTheStartAfter)
{
    for (const bool spoil : {false, true}) {
        for (qint64 recoverySteps = 1;; ++recoverySteps) {
            SCOPED_TRACE(testing::Message() << (spoil ? "spoiled, " : "") << "recovery killed after " << recoverySteps);
            ResetProgramFolder();
            ASSERT_EQ(InstallKilledAfter(Point().step), std::nullopt);
            const bool spoiled = spoil && SpoilStagedFiles();
            const bool recoveryKilled = !RecoveryKilledAfter(recoverySteps).has_value();

            EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));

            ExpectOneWholeVersion(Point().finished && !spoiled);
            if (!recoveryKilled || HasFailure() || recoverySteps > 20)
                break;
        }
    }
}

std::string StepName(const ::testing::TestParamInfo<std::tuple<CrashPoint, Disk>>& Info)
{
    return "AfterStep" + std::to_string(std::get<CrashPoint>(Info.param).step);
}

INSTANTIATE_TEST_SUITE_P(Steps, InstallCrashAtStep,
                         ::testing::Combine(::testing::ValuesIn(CrashPoints), ::testing::Values(OrdinaryDisk)),
                         StepName);
INSTANTIATE_TEST_SUITE_P(StepsOnADiskOpenToAll, InstallCrashAtStep,
                         ::testing::Combine(::testing::ValuesIn(CrashPoints), ::testing::Values(OpenToAllDisk)),
                         StepName);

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

// An update of thousands of files with short names, published as the maker publishes it: its
// information file is well within what the console takes, its journal lists as much, and after a
// kill at the beginning, in the middle or near the end of the install the next start reads it and
// finishes the install.
TEST_F(InstallCrashTest, ALargeUpdateIsFinishedWhereverItWasKilled)
{
    constexpr qint64 Count = 4200;
    QList<UpdateFileSpec> files = NewVersionFiles(RestartMarker());
    QMap<QString, QByteArray> expected = NewInstalledFiles();
    for (qint64 i = 0; i < Count; ++i) {
        const UpdateFileSpec file{QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0')),
                                  "file " + QByteArray::number(i)};
        ASSERT_TRUE(WriteFile(NewFilesFolder() + u'/' + file.name, file.content));
        files.append(file);
        expected.insert(file.name, file.content);
    }
    ASSERT_TRUE(PublishUpdate(MakerKey(), ServerRoot(), QStringLiteral("2.0.7.0"), QStringLiteral("news"), files));
    const QByteArray info = ReadFile(ServerRoot() + QLatin1String(kInfoPath));
    TUpdateInfo parsed;
    QString error;
    ASSERT_TRUE(ParseUpdateInfo(info, QStringLiteral("TVPRO_MB.INF"), parsed, error)) << error.toStdString();
    ASSERT_LE(info.size(), MaxUpdateInfoSize);
    ASSERT_EQ(parsed.Files.size(), files.size());

    for (const qint64 step : {qint64(1), Count / 2, Count}) {
        SCOPED_TRACE(testing::Message() << "killed after " << step);
        ResetProgramFolder();
        ASSERT_EQ(InstallKilledAfter(step), std::nullopt) << "the install was not killed";

        EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));

        EXPECT_EQ(FolderContents(ProgramFolder()), expected);
        EXPECT_EQ(StagingFolders(ProgramFolder()), QStringList());
        if (HasFailure())
            break;
    }
}

// The largest information file the console takes, filled with the shortest entries, each with a
// size that the journal writes with the most digits: its journal is written, and read back.
TEST_F(InstallCrashTest, TheJournalOfTheLargestInformationFileIsReadBack)
{
    const QByteArray sha256(64, 'a');
    QByteArray document = R"({"format":1,"infoFile":"TVPRO_MB.INF","version":"2","whatsNew":"","files":[)";
    for (qint64 i = 0;; ++i) {
        const QByteArray entry = QByteArray(i == 0 ? "" : ",") + R"({"name":")" + QByteArray::number(i, 36) +
                                 R"(","url":"u","size":1e15,"sha256":")" + sha256 + R"("})";
        if (document.size() + entry.size() + 2 > MaxUpdateInfoSize)
            break;
        document += entry;
    }
    document += "]}";
    TUpdateInfo info;
    QString error;
    ASSERT_TRUE(ParseUpdateInfo(document, QStringLiteral("TVPRO_MB.INF"), info, error)) << error.toStdString();
    TInstallJournal journal;
    for (qsizetype i = 0; i < info.Files.size(); ++i) {
        const TUpdateFile& file = info.Files[i];
        journal.Files.append({file.Name, QStringLiteral("new-%1").arg(i), QStringLiteral("old-%1").arg(i), false,
                              file.Size, file.Sha256});
    }
    TUpdateStaging staging(ProgramFolder());
    ASSERT_TRUE(staging.IsValid()) << staging.ErrorString().toStdString();

    ASSERT_TRUE(WriteInstallJournal(staging.Folder(), journal, error)) << error.toStdString();

    TInstallJournal read;
    ASSERT_TRUE(ReadInstallJournal(staging.Folder(), read, error)) << error.toStdString();
    EXPECT_EQ(read.Files.size(), info.Files.size());
    EXPECT_EQ(read.Files.last().Size, qint64(1e15));
}

// Long new folders fifteen deep, in 80 folders of their own, would give a journal larger than a
// start reads, from an information file of a third of what the console takes: the install refuses
// the update before anything changes, and says why.
TEST_F(InstallCrashTest, AnUpdateWhoseJournalWouldNotFitIsRefusedBeforeAnyChange)
{
    TUpdateStaging staging(ProgramFolder());
    ASSERT_TRUE(staging.IsValid()) << staging.ErrorString().toStdString();
    const QString level = QString(250, u'x') + u'/';
    QList<TStagedFile> files;
    for (qsizetype i = 0; i < 80; ++i) {
        const QByteArray content = "deep down " + QByteArray::number(i);
        ASSERT_TRUE(WriteFile(staging.DownloadPath(i), content));
        files.append({QString::number(i) + level.repeated(15) + QStringLiteral("deep.dat"), staging.DownloadPath(i),
                      content.size(), QCryptographicHash::hash(content, QCryptographicHash::Sha256)});
    }
    const QMap<QString, QByteArray> before = FolderContents(ProgramFolder());
    QString error;

    EXPECT_FALSE(InstallStagedFiles(ProgramFolder(), files, staging, error));

    EXPECT_TRUE(error.contains(QStringLiteral("journal"))) << error.toStdString();
    EXPECT_EQ(FolderContents(ProgramFolder()), before) << "the staging folder holds no journal";
    EXPECT_EQ(QDir(ProgramFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("data")}));
}

TEST_F(InstallCrashTest, TheStartLeavesARunningUpdateAloneAndRemovesWhatOthersLeft)
{
    {
        // What a console killed during its download leaves: its folder, no longer locked.
        TUpdateStaging left(ProgramFolder());
        ASSERT_TRUE(left.IsValid());
        ASSERT_TRUE(WriteFile(left.DownloadPath(0), "half a download"));
        left.KeepForNextStart();
    }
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

// The descriptors of this process that hold a flock lock, by the file they have open, with the
// flags they were opened with.
QMap<QString, int> FlockHolders()
{
    QMap<QString, int> holders;
    const QDir fds(QStringLiteral("/proc/self/fdinfo"));
    for (const QString& fd : fds.entryList(QDir::Files)) {
        const QString info = QString::fromLatin1(ReadFile(fds.filePath(fd)));
        const QRegularExpressionMatch flags = QRegularExpression(QStringLiteral("flags:\\s+([0-7]+)")).match(info);
        if (info.contains(QStringLiteral(" FLOCK ")) && flags.hasMatch())
            holders.insert(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd),
                           flags.captured(1).toInt(nullptr, 8));
    }
    return holders;
}

TEST_F(InstallCrashTest, NoOtherStartTakesARunningUpdatesFolderWhateverItsLockAttemptMeets)
{
    TUpdateStaging running(ProgramFolder());
    ASSERT_TRUE(running.IsValid());
    ASSERT_TRUE(WriteFile(running.DownloadPath(0), "a download going on"));
    // Network file systems emulate the lock with byte-range locks, which refuse an exclusive lock
    // on a descriptor opened for reading only; a lock file in the folder, opened for writing, works
    // there too.
    const QMap<QString, int> holders = FlockHolders();
    ASSERT_EQ(holders.size(), 1) << holders.keys().join(u' ').toStdString();
    EXPECT_TRUE(holders.firstKey().startsWith(running.Path() + u'/')) << holders.firstKey().toStdString();
    EXPECT_NE(holders.first() & O_ACCMODE, O_RDONLY);

    // Another start meets the lock; one whose lock attempt fails for another reason, as it does on a
    // network file system that cannot lock, must not take that for a free folder either.
    for (const char* failure : {"", "EBADF", "ENOLCK"}) {
        SCOPED_TRACE(failure);
        QStringList tracing;
        if (*failure != 0) {
            if (!CanTrace())
                GTEST_SKIP() << "strace, which makes the lock attempt fail, cannot run here";
            tracing = {QStringLiteral("strace"), QStringLiteral("-f"),
                       QStringLiteral("-o"),     QStringLiteral("/dev/null"),
                       QStringLiteral("-e"),     QStringLiteral("inject=flock:error=") + QLatin1String(failure)};
        }
        const InstallChildRun recovery =
            RunInstallChild({QStringLiteral("recover"), ProgramFolder(), QStringLiteral("-1")}, tracing);
        ASSERT_TRUE(recovery.returned && !recovery.killed) << recovery.errors.toStdString();

        EXPECT_EQ(ReadFile(running.DownloadPath(0)), "a download going on");
        EXPECT_EQ(FolderContents(ProgramFolder()).size(), InstalledFiles().size() + 2); // the download, the lock
        EXPECT_EQ(recovery.errors.count(running.Path()), *failure != 0 ? 1 : 0) << recovery.errors.toStdString();
    }
}

// A start while another console makes its staging folder, paused at each change it makes, finds
// a folder without its mark and must leave it; one that a crash left unmarked goes a minute later.
TEST_F(InstallCrashTest, AStagingFolderBeingMadeIsLeftAloneAndOneACrashLeftGoesLater)
{
    const std::optional<qint64> steps = StagingKilledAfter(-1);
    ASSERT_EQ(steps, 3) << "folder made, lock file made and locked, lock file named";
    for (qint64 step = 1; step < *steps; ++step) {
        SCOPED_TRACE(testing::Message() << "after step " << step);
        QProcess maker;
        maker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        maker.start(QStringLiteral(QMS_INSTALL_CHILD),
                    {QStringLiteral("stage"), ProgramFolder(), QString::number(step), QStringLiteral("pause")});
        ASSERT_TRUE(maker.waitForStarted() && WaitUntilStopped(maker.processId()));

        EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));

        ::kill(pid_t(maker.processId()), SIGCONT);
        ASSERT_TRUE(maker.waitForFinished(60000));
        EXPECT_EQ(maker.exitCode(), 0) << "the maker lost its folder";
        EXPECT_EQ(QString::fromLatin1(maker.readAllStandardOutput()).trimmed(), QStringLiteral("steps 3"));

        ASSERT_EQ(StagingKilledAfter(step), std::nullopt);
        const QStringList left = StagingFolders(ProgramFolder());
        ASSERT_EQ(left.size(), 1);
        EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));
        EXPECT_EQ(StagingFolders(ProgramFolder()), left);
        ASSERT_TRUE(MakeOlder(ProgramFolder() + u'/' + left[0], 61));
        EXPECT_TRUE(RecoverInterruptedUpdates(ProgramFolder()));
        ExpectOneWholeVersion(false);
    }
}

// Every change the install makes lasts before anything relies on it: the staging folder's name
// before the journal in it, a new folder's name before a file goes into it, the copy that keeps an
// old file (where the file system has no hard links) before the file is replaced, and the removal
// of the staging folder.
TEST_F(InstallCrashTest, WhatTheInstallChangesLastsBeforeAnythingReliesOnIt)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace, which shows the system calls, cannot run here";
    ASSERT_TRUE(
        WriteFile(NewFilesFolder() + QStringLiteral("/plugins/tools/deep.dat"), "in a new folder's new folder"));
    const QString traceFile = m_work.filePath(QStringLiteral("install.trace"));
    // Hard links fail as on vfat or exFAT, so that the old files are kept as copies.
    const InstallChildRun install = RunInstallChild(
        {QStringLiteral("install"), ProgramFolder(), NewFilesFolder(), QStringLiteral("-1")},
        {QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-o"), traceFile,
         QStringLiteral("-e"),
         QStringLiteral("trace=mkdir,mkdirat,rmdir,unlinkat,link,linkat,rename,renameat,renameat2,openat,fsync"),
         QStringLiteral("-e"), QStringLiteral("inject=link,linkat:error=EPERM")});
    ASSERT_TRUE(install.returned && install.exitCode == 0) << install.errors.toStdString();
    EXPECT_EQ(ReadFile(ProgramFolder() + QStringLiteral("/QMTVPRO_MB")),
              NewInstalledFiles()[QStringLiteral("QMTVPRO_MB")]);
    EXPECT_EQ(ReadFile(ProgramFolder() + QStringLiteral("/plugins/tools/deep.dat")), "in a new folder's new folder");
    const SystemCalls calls(QString::fromLocal8Bit(ReadFile(traceFile)).split(u'\n'));
    const QString canonical = QFileInfo(ProgramFolder()).canonicalFilePath();
    const QString program = QRegularExpression::escape(canonical);
    const QString staging = program + QStringLiteral("/\\.update-[^\"/>]+");
    const auto made = [](const QString& Path) { return QStringLiteral("mkdir(at)?\\((\\S+, )?\"") + Path + u'"'; };
    const auto synced = [](const QString& Path) { return QStringLiteral("fsync\\(\\d+<") + Path + u'>'; };
    const auto renamed = [](const QString& From, const QString& To) {
        return QStringLiteral("renameat2?\\(.*\"") + From + QStringLiteral("\", .*\"") + To;
    };

    EXPECT_EQ(calls.FirstOutOfOrder({made(staging), synced(program), QStringLiteral("openat\\(.*\"journal")}),
              QString());
    for (const QString& folder : {QStringLiteral("plugins"), QStringLiteral("plugins/tools")}) {
        const QString path = program + u'/' + folder;
        const QString parent = QRegularExpression::escape(QFileInfo(canonical + u'/' + folder).absolutePath());
        EXPECT_EQ(calls.FirstOutOfOrder({made(path), synced(parent), renamed(QStringLiteral("new-\\d+"), path + u'/')}),
                  QString());
    }
    for (const QString& kept : {QStringLiteral("old-0"), QStringLiteral("old-1")}) {
        const QString index = kept.mid(4);
        EXPECT_EQ(calls.FirstOutOfOrder({QStringLiteral("link.*\"") + kept + QStringLiteral("\".*INJECTED"),
                                         synced(staging + u'/' + kept + QStringLiteral("\\.part")),
                                         renamed(kept + QStringLiteral("\\.part"), kept + u'"'), synced(staging),
                                         renamed(QStringLiteral("new-") + index, program + u'/')}),
                  QString());
    }
    EXPECT_EQ(
        calls.FirstOutOfOrder({QStringLiteral("(rmdir\\(|unlinkat\\(\\S+, )\"") + staging + u'"', synced(program)}),
        QString());
}

} // namespace
