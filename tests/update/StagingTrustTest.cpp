// The start of the program acts only on staging folders that are its own and its user's alone,
// or open to nobody who could not change the program's folder anyway. Each row plants in the program's folder what
// another program, another user or an accident could leave there. The start's recovery, run as the program runs it (in
// a child process, so that a hang fails the test instead of holding it), goes on at once, leaves the program's folder
// exactly as it was, and says once on standard error why when what it leaves looks like an update
// of its own.

#include "tests/update/UpdateFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

// An install waiting in a folder of the program's own making, and one as earlier versions made it.
const QString OwnStaging = QStringLiteral(".update-quellmark-Pl4nt0");
const QString EarlierStaging = QStringLiteral(".update-Pl4nt0");
const QByteArray PlantedProgram = "#!/bin/sh\necho planted\n";

class StagingTrustTest : public UpdateFixture
{
public:
    QString InProgram(const QString& Name) const { return ProgramFolder() + u'/' + Name; }
    QString Outside(const QString& Name) const { return OutsideFolder() + u'/' + Name; }

    void PlantInstall(const QString& Staging, const QByteArray& Content = PlantedProgram)
    {
        m_planted = Staging;
        ASSERT_TRUE(PlantStagedInstall(InProgram(Staging), Content, Staging == OwnStaging));
    }
    // The install's journal with its size replaced by Size.
    void PlantSize(double Size)
    {
        PlantInstall(OwnStaging);
        QJsonObject entry = JournalEntry(QStringLiteral("QMTVPRO_MB"), 0, PlantedProgram);
        entry[QStringLiteral("size")] = Size;
        ASSERT_TRUE(WriteJournal(InProgram(OwnStaging), {entry}));
    }
    void Replace(const QString& Path, const std::function<bool(const QByteArray&)>& Make)
    {
        ASSERT_TRUE(QFile::remove(Path));
        ASSERT_TRUE(Make(QFile::encodeName(Path)));
    }
    static bool GiveAway(const QString& Path)
    {
        return ::lchown(QFile::encodeName(Path).constData(), 65534, 65534) == 0;
    }
    static bool GiveToAnotherGroup(const QString& Path)
    {
        return ::lchown(QFile::encodeName(Path).constData(), -1, 65534) == 0;
    }
    // The modes of the program's folder and of the planted staging folder.
    void SetModes(mode_t Program, mode_t Staging)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(ProgramFolder()).constData(), Program), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(InProgram(m_planted)).constData(), Staging), 0);
    }

    QString m_planted;
};

struct PlantedCase
{
    const char* name;
    std::function<void(StagingTrustTest&)> plant;
    bool looksOwn; // the start says why it leaves it
    bool needsRoot;
};

void PrintTo(const PlantedCase& Case, std::ostream* Out)
{
    *Out << Case.name;
}

using Test = StagingTrustTest;

const PlantedCase PlantedCases[] = {
    {"AnotherProgramsFolderWithoutAJournal",
     [](Test& T) {
         T.m_planted = QStringLiteral(".update-notes");
         ASSERT_TRUE(WriteFile(T.InProgram(QStringLiteral(".update-notes/todo.txt")), "another program's notes"));
     },
     false, false},
    {"AFolderOthersCanWriteInto",
     [](Test& T) {
         T.PlantInstall(OwnStaging);
         T.SetModes(0755, 0777);
     },
     true, false},
    {"AFolderOthersCanWriteIntoInAFolderWhoseStickyBitKeepsThemFromOurFiles",
     [](Test& T) {
         T.PlantInstall(OwnStaging);
         T.SetModes(01777, 0777);
     },
     true, false},
    {"AFolderAnotherGroupCanWriteInto",
     [](Test& T) {
         T.PlantInstall(OwnStaging);
         ASSERT_TRUE(T.GiveToAnotherGroup(T.InProgram(OwnStaging)));
         T.SetModes(0775, 0770);
     },
     true, true},
    {"AFolderOfAnotherUser",
     [](Test& T) {
         T.PlantInstall(EarlierStaging);
         for (const QString& name : {QString(), QStringLiteral("/journal"), QStringLiteral("/new-0")})
             ASSERT_TRUE(T.GiveAway(T.InProgram(EarlierStaging + name)));
     },
     true, true},
    {"AJournalThatIsAPipe",
     [](Test& T) {
         T.PlantInstall(OwnStaging);
         T.Replace(T.InProgram(OwnStaging + QStringLiteral("/journal")),
                   [](const QByteArray& Path) { return ::mkfifo(Path.constData(), 0600) == 0; });
     },
     true, false},
    {"AJournalThatLinksToAnEndlessDevice",
     [](Test& T) {
         T.PlantInstall(EarlierStaging);
         T.Replace(T.InProgram(EarlierStaging + QStringLiteral("/journal")),
                   [](const QByteArray& Path) { return ::symlink("/dev/zero", Path.constData()) == 0; });
     },
     true, false},
    {"AJournalLargerThanAnyJournal",
     [](Test& T) {
         T.PlantInstall(OwnStaging);
         const QString journal = T.InProgram(OwnStaging + QStringLiteral("/journal"));
         ASSERT_TRUE(WriteFile(journal, ReadFile(journal) + QByteArray(2 << 20, ' ')));
     },
     true, false},
    {"AStagedFileThatLinksToAnEndlessDevice",
     [](Test& T) {
         T.PlantInstall(OwnStaging, QByteArray());
         T.Replace(T.InProgram(OwnStaging + QStringLiteral("/new-0")),
                   [](const QByteArray& Path) { return ::symlink("/dev/zero", Path.constData()) == 0; });
     },
     true, false},
    {"AStagedFileThatLinksOutOfTheFolder",
     [](Test& T) {
         T.PlantInstall(OwnStaging);
         ASSERT_TRUE(WriteFile(T.Outside(QStringLiteral("program")), PlantedProgram));
         T.Replace(T.InProgram(OwnStaging + QStringLiteral("/new-0")), [&T](const QByteArray& Path) {
             return QFile::link(T.Outside(QStringLiteral("program")), QFile::decodeName(Path));
         });
     },
     true, false},
    {"AStagedFileOfAnotherUser",
     [](Test& T) {
         T.PlantInstall(OwnStaging);
         const QString theirs = T.Outside(QStringLiteral("theirs"));
         ASSERT_TRUE(WriteFile(theirs, PlantedProgram));
         ASSERT_TRUE(T.GiveAway(theirs));
         T.Replace(T.InProgram(OwnStaging + QStringLiteral("/new-0")), [&theirs](const QByteArray& Path) {
             return ::link(QFile::encodeName(theirs).constData(), Path.constData()) == 0;
         });
     },
     true, true},
    {"ASizeBeyondWhatTheJournalKeepsExactly", [](Test& T) { T.PlantSize(1e17); }, true, false},
    {"ASizeFarOutOfRange", [](Test& T) { T.PlantSize(1e300); }, true, false},
};

class PlantedStagingTest : public StagingTrustTest, public ::testing::WithParamInterface<PlantedCase>
{};

TEST_P(PlantedStagingTest, TheStartLeavesItAsItIsAndGoesOn)
{
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    GetParam().plant(*this);
    ASSERT_FALSE(HasFailure());
    const QMap<QString, QByteArray> before = FolderEntries(ProgramFolder());

    const InstallChildRun start =
        RunInstallChild({QStringLiteral("recover"), ProgramFolder(), QStringLiteral("-1")}, {}, 20000);

    EXPECT_TRUE(start.returned && !start.killed) << "the start did not go on";
    EXPECT_EQ(FolderEntries(ProgramFolder()), before);
    EXPECT_EQ(start.errors.count(m_planted), GetParam().looksOwn ? 1 : 0) << start.errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedStagingTest, ::testing::ValuesIn(PlantedCases),
                         [](const ::testing::TestParamInfo<PlantedCase>& Info) {
                             return std::string(Info.param.name);
                         });

// Where every folder is as open as the program's folder, as on a disk without Unix permissions,
// whoever could change the staging folder could change the program itself: the start finishes
// the install there.
struct OpenFolderCase
{
    const char* name;
    mode_t program;
    mode_t staging;
};

void PrintTo(const OpenFolderCase& Case, std::ostream* Out)
{
    *Out << Case.name;
}

class OpenStagingTest : public StagingTrustTest, public ::testing::WithParamInterface<OpenFolderCase>
{};

TEST_P(OpenStagingTest, TheStartFinishesAnInstallAsOpenAsTheProgramsFolder)
{
    PlantInstall(OwnStaging);
    SetModes(GetParam().program, GetParam().staging);

    const InstallChildRun start =
        RunInstallChild({QStringLiteral("recover"), ProgramFolder(), QStringLiteral("-1")}, {}, 20000);

    EXPECT_TRUE(start.returned && start.exitCode == 0) << start.errors.toStdString();
    EXPECT_EQ(start.errors, QString());
    QMap<QString, QByteArray> expected = InstalledFiles();
    expected[QStringLiteral("QMTVPRO_MB")] = PlantedProgram;
    EXPECT_EQ(FolderContents(ProgramFolder()), expected);
    EXPECT_EQ(StagingFolders(ProgramFolder()), QStringList());
}

const OpenFolderCase OpenFolderCases[] = {
    {"EveryoneCanWriteIntoBoth", 0777, 0777},
    {"TheGroupCanWriteIntoBoth", 0775, 0770},
    {"TheGroupCanWriteIntoTheStagingFolderAndEveryoneIntoTheProgramsFolder", 0777, 0775},
};

INSTANTIATE_TEST_SUITE_P(Open, OpenStagingTest, ::testing::ValuesIn(OpenFolderCases),
                         [](const ::testing::TestParamInfo<OpenFolderCase>& Info) {
                             return std::string(Info.param.name);
                         });

// Where the file system makes every folder another user's (CIFS mounted for another user, say),
// the start would not trust the install's staging folder: the install refuses, before anything in
// the program's folder changes, and says why.
TEST_F(StagingTrustTest, TheInstallRefusesAFolderThatTheStartWouldNotTrust)
{
    const QString newFiles = Outside(QStringLiteral("new"));
    ASSERT_TRUE(WriteFile(newFiles + QStringLiteral("/QMTVPRO_MB"), PlantedProgram, true));
    const BindfsMount anotherOwner(ProgramFolder(),
                                   {QStringLiteral("--force-user=nobody"), QStringLiteral("--perms=a+rwX")});
    if (!anotherOwner.Mounted())
        GTEST_SKIP() << "no disk that shows another owner: " << anotherOwner.WhyNot().toStdString();

    const InstallChildRun install =
        RunInstallChild({QStringLiteral("install"), ProgramFolder(), newFiles, QStringLiteral("-1")});

    EXPECT_TRUE(install.returned && !install.killed && install.exitCode == 1) << install.errors.toStdString();
    EXPECT_TRUE(install.errors.contains(QStringLiteral("is not a folder of this user's")))
        << install.errors.toStdString();
    EXPECT_EQ(FolderContents(ProgramFolder()), InstalledFiles());
    EXPECT_EQ(StagingFolders(ProgramFolder()), QStringList());
}

// An earlier version made its staging folders without a mark of their own; a crash right after
// the first new file went in, followed by a start of the new version, still ends with the whole
// new version.
TEST_F(StagingTrustTest, TheStartFinishesAnInstallThatAnEarlierVersionBegan)
{
    const QString staging = InProgram(EarlierStaging);
    const QByteArray help = "new help";
    ASSERT_TRUE(PlantStagedInstall(staging, PlantedProgram, false));
    ASSERT_TRUE(WriteJournal(staging, {JournalEntry(QStringLiteral("QMTVPRO_MB"), 0, PlantedProgram),
                                       JournalEntry(QStringLiteral("TVPRO_MB.chm"), 1, help)}));
    ASSERT_TRUE(WriteFile(staging + QStringLiteral("/new-1"), help));
    ASSERT_TRUE(QFile::rename(InProgram(QStringLiteral("QMTVPRO_MB")), staging + QStringLiteral("/old-0")));
    ASSERT_TRUE(QFile::rename(staging + QStringLiteral("/new-0"), InProgram(QStringLiteral("QMTVPRO_MB"))));

    const InstallChildRun start =
        RunInstallChild({QStringLiteral("recover"), ProgramFolder(), QStringLiteral("-1")}, {}, 20000);

    EXPECT_TRUE(start.returned && start.exitCode == 0) << start.errors.toStdString();
    QMap<QString, QByteArray> expected = InstalledFiles();
    expected[QStringLiteral("QMTVPRO_MB")] = PlantedProgram;
    expected[QStringLiteral("TVPRO_MB.chm")] = help;
    EXPECT_EQ(FolderContents(ProgramFolder()), expected);
}

} // namespace
