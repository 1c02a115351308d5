/*
 * Tests the update component and its parts end to end. The first tests check ParseUpdateInfo and
 * VerifyUpdateSignature on their own. The rest drive a TWebUpdateComponent, configured by the
 * fixture, against a loopback HTTPS update server. EventLog hooks the component's callbacks,
 * records the order of its steps and every status, and answers its questions as each test sets it.
 * Tests then compare that log, the program folder, the outside folder and the server's request log
 * with what they expect. A parameterized suite runs failure cases, each prepared before the server
 * starts and adjusted after configuration, and demands exactly one status and no half-done update.
 */
#include "platform/update/UpdateInfo.h"
#include "platform/update/UpdateTransfer.h"
#include "platform/update/WebUpdate.h"
#include "tests/update/UpdateFixture.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSslKey>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One OnStatus call as the log keeps it: code and text; the callback's fourth argument is dropped.
struct ReportedStatus
{
    qint32 code;
    QString text;
};

// Wires itself to the component's events, notes them, and answers as told (by default: go on).
class EventLog
{
public:
    // Assigns the six callbacks with lambdas that capture this, so the log must exist before the
    // component's first event; as a member of WebUpdateTest it is declared after m_update and so
    // built after it.
    explicit EventLog(TWebUpdateComponent& component)
    {
        // The answer given back in Res comes from whatsNewAnswer; the cancel test sets 2 and
        // expects nothing to be downloaded.
        component.OnDownloadedWhatsNew = [this](QObject*, const QStringList& Text, qint32& Res) {
            steps << QStringLiteral("what's new");
            whatsNew = Text;
            Res = whatsNewAnswer;
        };
        // fileList keeps the list as offered, before chooseFiles edits it in place; an entry
        // cleared there, such as List[1], leaves that file out of the update.
        component.OnGetFileList = [this](QObject*, QStringList& List) {
            steps << QStringLiteral("files");
            fileList = List;
            if (chooseFiles)
                chooseFiles(List);
        };
        // Progress fires many times per file. The step is added only when it differs from the last
        // one, so a run of calls for QMTVPRO_MB yields a single "download QMTVPRO_MB".
        component.OnFileProgress = [this](QObject*, const QString& FileName, qint32 Pos, qint32 Size) {
            const QString step = QStringLiteral("download ") + FileName;
            if (steps.isEmpty() || steps.constLast() != step)
                steps << step;
            // Keeps only the latest (Pos, Size) per file; after a whole download both equal the
            // file's length.
            lastProgress[FileName] = {Pos, Size};
            if (onProgress)
                onProgress(FileName, Pos);
        };
        // With allowRestart false, the cancel test expects no "quit" step and an untouched program
        // folder.
        component.OnAppRestart = [this](QObject*, bool& Allow) {
            steps << QStringLiteral("restart");
            Allow = allowRestart;
        };
        component.OnStatus = [this](QObject*, const QString& StatusStr, qint32 StatusCode, qint32) {
            statuses.append({StatusCode, StatusStr});
        };
        component.OnQuitForRestart = [this](QObject*) { steps << QStringLiteral("quit"); };
    }

    // One "code: text" line per status, in order; a status 3 with text "x" gives "3: x". It is
    // used as failure output for gtest.
    QString StatusSummary() const
    {
        QStringList lines;
        for (const ReportedStatus& status : statuses)
            lines << QString::number(status.code) + QStringLiteral(": ") + status.text;
        return lines.join(u'\n');
    }

    QStringList steps;
    QStringList whatsNew;
    QStringList fileList;
    QMap<QString, QPair<qint32, qint32>> lastProgress;
    QList<ReportedStatus> statuses;
    // 1 lets the update go on past the what's-new question.
    qint32 whatsNewAnswer = 1;
    bool allowRestart = true;
    // Optional hooks; left empty, the file list and progress pass through unchanged.
    std::function<void(QStringList&)> chooseFiles;
    std::function<void(const QString&, qint32)> onProgress;
};

// ---- The information file on its own -----------------------------------------------------------

QJsonObject ValidDocument()
{
    return {{QStringLiteral("format"), 1},
            {QStringLiteral("infoFile"), QStringLiteral("TVPRO_MB.INF")},
            {QStringLiteral("version"), QStringLiteral("2.0.7.0")},
            {QStringLiteral("whatsNew"), QStringLiteral("news")},
            {QStringLiteral("files"), QJsonArray{FileEntry({QStringLiteral("a/b.txt"), "abc", true}, "b.txt")}}};
}

// Which names and versions are accepted: UpdateNamesTest.cpp.

TEST(UpdateInfoTest, ReadsAValidDocument)
{
    TUpdateInfo info;
    QString error;
    ASSERT_TRUE(ParseUpdateInfo(QJsonDocument(ValidDocument()).toJson(), QStringLiteral("TVPRO_MB.INF"), info, error))
        << error.toStdString();
    EXPECT_EQ(info.Version, QVersionNumber({2, 0, 7, 0}));
    EXPECT_EQ(info.WhatsNew, QStringLiteral("news"));
    ASSERT_EQ(info.Files.size(), 1);
    EXPECT_EQ(info.Files[0].Name, QStringLiteral("a/b.txt"));
    EXPECT_EQ(info.Files[0].Url, QStringLiteral("b.txt"));
    EXPECT_EQ(info.Files[0].Size, 3);
    EXPECT_EQ(info.Files[0].Sha256, QCryptographicHash::hash("abc", QCryptographicHash::Sha256));
    EXPECT_TRUE(info.Files[0].Executable);
}

// Every case differs from ValidDocument in exactly one point, so each failure pins one rule. Every
// case must be refused with a non-empty error text.
TEST(UpdateInfoTest, RefusesMalformedDocuments)
{
    // withFile replaces a key of the single file entry; with replaces a top-level key. Both return
    // the document serialized.
    const auto withFile = [](const char* key, const QJsonValue& value) {
        QJsonObject document = ValidDocument();
        QJsonArray files = document[QStringLiteral("files")].toArray();
        QJsonObject file = files[0].toObject();
        file[QString::fromLatin1(key)] = value;
        files[0] = file;
        document[QStringLiteral("files")] = files;
        return QJsonDocument(document).toJson();
    };
    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject document = ValidDocument();
        document[QString::fromLatin1(key)] = value;
        return QJsonDocument(document).toJson();
    };
    // twice lists the name "a" in two entries. fileAndFolder has "a" as a file while "a/b" needs
    // "a" to be a folder.
    QJsonObject twice = ValidDocument();
    twice[QStringLiteral("files")] =
        QJsonArray{FileEntry({QStringLiteral("a"), "1"}, "1"), FileEntry({QStringLiteral("a"), "2"}, "2")};
    QJsonObject fileAndFolder = ValidDocument();
    fileAndFolder[QStringLiteral("files")] =
        QJsonArray{FileEntry({QStringLiteral("a"), "1"}, "1"), FileEntry({QStringLiteral("a/b"), "2"}, "2")};
    const struct
    {
        const char* what;
        QByteArray document;
    } cases[] = {
        {"not JSON", "TVPRO 2.0.7.0"},
        {"another format", with("format", 2)},
        {"meant for another program", with("infoFile", QStringLiteral("OTHER.INF"))},
        {"no version", with("version", QString())},
        {"a version with letters", with("version", QStringLiteral("2.0.7b"))},
        {"no list of files", with("files", QStringLiteral("none"))},
        {"a name outside the folder", withFile("name", QStringLiteral("../x"))},
        {"no address", withFile("url", QString())},
        {"a negative size", withFile("size", -1)},
        {"a fractional size", withFile("size", 1.5)},
        {"a size as text", withFile("size", QStringLiteral("3"))},
        {"a short hash", withFile("sha256", QString(63, u'a'))},
        {"a hash that is not hexadecimal", withFile("sha256", QString(64, u'g'))},
        {"a name listed twice", QJsonDocument(twice).toJson()},
        {"a name that is file and folder", QJsonDocument(fileAndFolder).toJson()},
    };
    for (const auto& c : cases) {
        TUpdateInfo info;
        QString error;
        EXPECT_FALSE(ParseUpdateInfo(c.document, QStringLiteral("TVPRO_MB.INF"), info, error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

// Signs a file with one Ed25519 key. The signature must verify only for the exact text, the
// unaltered signature and that same key. It must fail for changed text, one flipped bit, a second
// Ed25519 key, a 63-byte signature (Ed25519 signatures have 64), an EC P-256 key and an empty key.
TEST(UpdateInfoTest, SignatureVerifiesOnlyWithTheMakersKey)
{
    QTemporaryDir dir;
    const QString document = dir.filePath(QStringLiteral("info"));
    ASSERT_TRUE(WriteFile(document, "the signed text"));
    const SigningKey maker;
    const SigningKey other;
    ASSERT_TRUE(maker.Ok() && other.Ok() && maker.Sign(document));
    const QByteArray signature = ReadFile(document + QStringLiteral(".sig"));
    // openssl makes a self-signed certificate on an EC prime256v1 key; only its public key is
    // used, as a key of the wrong type.
    ASSERT_TRUE(RunCommand(QStringLiteral("openssl"),
                           {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                            QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                            QStringLiteral("-keyout"), dir.filePath(QStringLiteral("ec.key")), QStringLiteral("-out"),
                            dir.filePath(QStringLiteral("ec.pem")), QStringLiteral("-subj"), QStringLiteral("/CN=x")}));
    const QByteArray ecKey =
        QSslCertificate::fromPath(dir.filePath(QStringLiteral("ec.pem"))).value(0).publicKey().toPem();
    QByteArray flipped = signature;
    // Flips the lowest bit of byte 10 and leaves the length unchanged.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);

    EXPECT_TRUE(VerifyUpdateSignature("the signed text", signature, maker.PublicKeyPem()));
    EXPECT_FALSE(VerifyUpdateSignature("the signed text!", signature, maker.PublicKeyPem()));
    EXPECT_FALSE(VerifyUpdateSignature("the signed text", flipped, maker.PublicKeyPem()));
    EXPECT_FALSE(VerifyUpdateSignature("the signed text", signature, other.PublicKeyPem()));
    EXPECT_FALSE(VerifyUpdateSignature("the signed text", signature.left(63), maker.PublicKeyPem()));
    EXPECT_FALSE(VerifyUpdateSignature("the signed text", signature, ecKey));
    EXPECT_FALSE(VerifyUpdateSignature("the signed text", signature, QByteArray()));
}

// ---- The component against the update server ----------------------------------------------------

class WebUpdateTest : public UpdateFixture
{
public:
    // Starts the update server and points the component at it.
    bool Serve(const UpdateServerOptions& options = {})
    {
        // StartServer and Configure come from the fixture: the component gets the server's address
        // and settings only once the server is running.
        if (!StartServer(options))
            return false;
        Configure(m_update);
        return true;
    }

    // The program folder must match the installed files exactly, with no staging folder left
    // behind.
    void ExpectProgramUntouched() const
    {
        EXPECT_EQ(FolderContents(ProgramFolder()), InstalledFiles());
        EXPECT_EQ(StagingFolders(ProgramFolder()), QStringList());
    }

    // m_update must be declared before m_events, which is built from it.
    TWebUpdateComponent m_update;
    EventLog m_events{m_update};
};

TEST_F(WebUpdateTest, ANewVersionIsOneWithAHigherNumber)
{
    ASSERT_TRUE(Serve());
    const struct
    {
        const char* version;
        bool newer;
    } cases[] = {{"2.0.6.2", false}, {"2.0.6.1", false},  {"1.9", false},
                 {"2.0.6.10", true}, {"2.0.6.2.1", true}, {"2.1", true}};
    for (const auto& c : cases) {
        // Clears the server root so each round serves only that round's version. FileList must be
        // filled whether or not the version counts as newer.
        QDir(ServerRoot()).removeRecursively();
        ASSERT_TRUE(PublishNewVersion(QString::fromLatin1(c.version)));
        EXPECT_EQ(m_update.NewVersionAvailable(true), c.newer) << c.version;
        EXPECT_EQ(m_update.FileList(), QStringList({QStringLiteral("QMTVPRO_MB"), QStringLiteral("TVPRO_MB.chm"),
                                                    QStringLiteral("plugins/extra.dat")}));
    }
    // Checking alone raises no status and no step event.
    EXPECT_TRUE(m_events.statuses.isEmpty()) << m_events.StatusSummary().toStdString();
    EXPECT_TRUE(m_events.steps.isEmpty());
}

TEST_F(WebUpdateTest, UpdateRunsThroughItsStepsReplacesTheChosenFilesAndRestarts)
{
    ASSERT_TRUE(Serve());
    ASSERT_TRUE(PublishNewVersion());
    // List[1] is TVPRO_MB.chm in the file list's order; clearing it skips the help file, and the
    // request log must then lack its address.
    m_events.chooseFiles = [](QStringList& List) { List[1].clear(); }; // not the help file

    ASSERT_TRUE(m_update.NewVersionAvailable(true));
    m_update.DoUpdate(true);

    EXPECT_TRUE(m_events.statuses.isEmpty()) << m_events.StatusSummary().toStdString();
    // The expected order: what's new, file choice, one download step per chosen file, restart
    // question, quit.
    EXPECT_EQ(
        m_events.steps,
        QStringList({QStringLiteral("what's new"), QStringLiteral("files"), QStringLiteral("download QMTVPRO_MB"),
                     QStringLiteral("download plugins/extra.dat"), QStringLiteral("restart"), QStringLiteral("quit")}));
    EXPECT_EQ(m_events.whatsNew, QStringList({QStringLiteral("Faster reads."), QStringLiteral("Fewer time-outs.")}));
    EXPECT_EQ(m_events.fileList, m_update.FileList());
    // files[0] is the new QMTVPRO_MB and files[2] is plugins/extra.dat; files[1], the help file,
    // keeps its installed content.
    const auto files = NewVersionFiles(RestartMarker());
    EXPECT_EQ(m_events.lastProgress[QStringLiteral("QMTVPRO_MB")],
              qMakePair(qint32(files[0].content.size()), qint32(files[0].content.size())));

    QMap<QString, QByteArray> expected = InstalledFiles();
    expected[QStringLiteral("QMTVPRO_MB")] = files[0].content;
    expected[QStringLiteral("plugins/extra.dat")] = files[2].content;
    EXPECT_EQ(FolderContents(ProgramFolder()), expected);
    EXPECT_EQ(StagingFolders(ProgramFolder()), QStringList());
    // The executable bit follows each entry's flag: set on the program, cleared on the plugin
    // data.
    EXPECT_TRUE(QFileInfo(ProgramFolder() + QStringLiteral("/QMTVPRO_MB")).isExecutable());
    EXPECT_FALSE(QFileInfo(ProgramFolder() + QStringLiteral("/plugins/extra.dat")).isExecutable());
    EXPECT_FALSE(m_server.Requests().contains(FilesUrlPath(QStringLiteral("2.0.7.0"), QStringLiteral("TVPRO_MB.chm"))));

    // WaitForRestart waits for the restart marker; its content must be the new version followed by
    // the program folder.
    ASSERT_TRUE(WaitForRestart());
    EXPECT_EQ(ReadFile(RestartMarker()).trimmed(), "2.0.7.0 " + QFile::encodeName(ProgramFolder()));
}

// A sleep process plays the running old program. With its process id given to SetRestartProgram,
// the new program must not start within 600 ms while that process lives, and must start once it is
// terminated.
TEST_F(WebUpdateTest, TheNewProgramStartsOnlyOnceTheOldOneHasEnded)
{
    ASSERT_TRUE(Serve());
    ASSERT_TRUE(PublishNewVersion());
    QProcess oldProgram;
    oldProgram.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(oldProgram.waitForStarted());
    m_update.SetRestartProgram(ProgramFolder() + QStringLiteral("/QMTVPRO_MB"), oldProgram.processId());

    m_update.DoUpdate(true);
    ASSERT_TRUE(m_events.steps.contains(QStringLiteral("quit"))) << m_events.StatusSummary().toStdString();
    EXPECT_FALSE(WaitForRestart(600));

    oldProgram.terminate();
    ASSERT_TRUE(oldProgram.waitForFinished());
    EXPECT_TRUE(WaitForRestart());
}

// ---- Failures and what they leave behind -------------------------------------------------------

class UpdateFailureTest;

// One failure case. prepare runs before the server starts, so server options and published files
// take effect. adjust runs after Configure, so it can override the component's settings. status is
// the only code expected.
struct FailureCase
{
    const char* name;
    // Before the server starts: the server's options and what it serves.
    std::function<void(UpdateFailureTest&)> prepare;
    // Once the component is configured: its settings and the program folder.
    std::function<void(UpdateFailureTest&)> adjust;
    qint32 status;
    bool installs; // the files are in place although the run failed afterwards
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const FailureCase& Case, std::ostream* Out)
{
    *Out << Case.name;
}

class UpdateFailureTest : public WebUpdateTest, public ::testing::WithParamInterface<FailureCase>
{
public:
    QList<UpdateFileSpec> Files() const { return NewVersionFiles(RestartMarker()); }
    QString ServerFile(const QString& name) const
    {
        return ServerRoot() + FilesUrlPath(QStringLiteral("2.0.7.0"), name);
    }
    QString InfoFile() const { return ServerRoot() + QLatin1String(kInfoPath); }
    void Publish() { ASSERT_TRUE(PublishNewVersion()); }
    // A signed document with one file, whose content lies beside it.
    void PublishWith(const QString& key, const QJsonValue& value, const QString& name = QStringLiteral("a/b.txt"))
    {
        QJsonObject document = ValidDocument();
        document[QStringLiteral("files")] = QJsonArray{FileEntry({name, "evil"}, "evil.bin")};
        if (!key.isEmpty())
            document[key] = value;
        ASSERT_TRUE(PublishDocument(MakerKey(), ServerRoot(), document, {{name, "evil"}}));
    }
    void PublishName(const QString& name) { PublishWith(QString(), QJsonValue(), name); }

    UpdateServerOptions serverOptions;
    std::unique_ptr<ReadOnlyFolder> readOnly;
    std::unique_ptr<BindfsMount> mount;
};

// Cases skip where the read-only folder or the bindfs mount cannot take effect. After the run:
// exactly one status with the case's code, no quit, no staging folder, nothing in the outside
// folder, and either the new program in place or the program folder unchanged.
TEST_P(UpdateFailureTest, IsReportedOnceAndLeavesNoHalfUpdate)
{
    if (GetParam().prepare)
        GetParam().prepare(*this);
    ASSERT_TRUE(Serve(serverOptions));
    if (GetParam().adjust)
        GetParam().adjust(*this);
    if (readOnly && !readOnly->Effective())
        GTEST_SKIP() << "cannot make a folder read-only here";
    if (mount && !mount->Mounted())
        GTEST_SKIP() << mount->WhyNot().toStdString();
    const QMap<QString, QByteArray> before = FolderContents(ProgramFolder());

    m_update.DoUpdate(true);
    // Gives the folder back its mode, and for root its flags, right after the run and before the
    // checks read the folders.
    readOnly.reset();

    ASSERT_EQ(m_events.statuses.size(), 1) << m_events.StatusSummary().toStdString();
    EXPECT_EQ(m_events.statuses[0].code, GetParam().status) << m_events.StatusSummary().toStdString();
    EXPECT_FALSE(m_events.steps.contains(QStringLiteral("quit")));
    EXPECT_EQ(StagingFolders(ProgramFolder()), QStringList());
    EXPECT_EQ(FolderContents(OutsideFolder()), (QMap<QString, QByteArray>()));
    if (GetParam().installs)
        EXPECT_EQ(ReadFile(ProgramFolder() + QStringLiteral("/QMTVPRO_MB")), Files()[0].content);
    else
        EXPECT_EQ(FolderContents(ProgramFolder()), before);
}

using Step = std::function<void(UpdateFailureTest&)>;
const Step Published = [](UpdateFailureTest& T) { T.Publish(); };

// Each name becomes a test name, so names may hold only letters and digits and must differ from
// one another.
const FailureCase FailureCases[] = {
    {"WrongPassword",
     [](UpdateFailureTest& T) {
         // Only the server's password changes; the component keeps the fixture's account, so the
         // server refuses it.
         T.serverOptions.password = QStringLiteral("another password");
         T.Publish();
     },
     nullptr, wusAccessError, false},
    {"UnknownCertificateAuthority", Published, [](UpdateFailureTest& T) { T.m_update.SetCaCertificates({}); },
     wusAccessError, false},
    {"PlainHttpAddress", Published,
     [](UpdateFailureTest& T) {
         // The same address over plain HTTP must be refused rather than fetched.
         T.m_update.SetURL(T.InfoUrl().replace(QStringLiteral("https:"), QStringLiteral("http:")));
     },
     wusAccessError, false},
    {"ProxyPortOutOfRange", Published,
     [](UpdateFailureTest& T) {
         T.m_update.SetProxy(QStringLiteral("127.0.0.1"));
         // 99999 is beyond the largest TCP port, 65535.
         T.m_update.SetPort(99999);
     },
     wusAccessError, false},
    {"InformationFileMissing", nullptr, nullptr, wusNotFound, false},
    {"UpdateFileMissing",
     [](UpdateFailureTest& T) {
         // The information file lists the help file, but the server answers 404 for it.
         T.Publish();
         QFile::remove(T.ServerFile(QStringLiteral("TVPRO_MB.chm")));
     },
     nullptr, wusNotFound, false},
    {"TamperedFile",
     [](UpdateFailureTest& T) {
         T.Publish();
         // 3000 bytes of other content in place of the help file: its hash no longer matches the
         // entry.
         WriteFile(T.ServerFile(QStringLiteral("TVPRO_MB.chm")), QByteArray(3000, 'x'));
     },
     nullptr, wusIncorrectSource, false},
    {"FileLongerThanDescribed",
     [](UpdateFailureTest& T) {
         T.Publish();
         // One byte more than the tampered case: a body longer than its entry must be refused.
         WriteFile(T.ServerFile(QStringLiteral("TVPRO_MB.chm")), QByteArray(3001, 'h'));
     },
     nullptr, wusIncorrectSource, false},
    {"MeantForAnotherProgram",
     [](UpdateFailureTest& T) { T.PublishWith(QStringLiteral("infoFile"), QStringLiteral("OTHER.INF")); }, nullptr,
     wusIncorrectSource, false},
    {"NameClimbsOutOfTheFolder", [](UpdateFailureTest& T) { T.PublishName(QStringLiteral("../outside/evil")); },
     nullptr, wusIncorrectSource, false},
    {"AbsoluteName", [](UpdateFailureTest& T) { T.PublishName(T.OutsideFolder() + QStringLiteral("/evil")); }, nullptr,
     wusIncorrectSource, false},
    {"NameLeavesThroughALink", [](UpdateFailureTest& T) { T.PublishName(QStringLiteral("link/evil")); },
     [](UpdateFailureTest& T) { QFile::link(T.OutsideFolder(), T.ProgramFolder() + QStringLiteral("/link")); },
     wusIncorrectSource, false},
    {"Unsigned",
     [](UpdateFailureTest& T) {
         T.Publish();
         // Without the ".sig" file beside it, the information file counts as unsigned.
         QFile::remove(T.InfoFile() + QStringLiteral(".sig"));
     },
     nullptr, wusSignatureError, false},
    {"SignedWithAnotherKey",
     [](UpdateFailureTest& T) {
         T.Publish();
         // Overwrites the ".sig" with a signature from a fresh key the component does not know.
         const SigningKey stranger;
         stranger.Sign(T.InfoFile());
     },
     nullptr, wusSignatureError, false},
    {"ChangedAfterSigning",
     [](UpdateFailureTest& T) {
         T.Publish();
         // One character changed after signing invalidates the signature.
         WriteFile(T.InfoFile(), ReadFile(T.InfoFile()).replace("Faster reads.", "Faster reads!"));
     },
     nullptr, wusSignatureError, false},
    {"NoKeyBuiltIn", Published, [](UpdateFailureTest& T) { T.m_update.SetPublicKey({}); }, wusSignatureError, false},
    {"ReadOnlyProgramFolder", Published,
     [](UpdateFailureTest& T) { T.readOnly = std::make_unique<ReadOnlyFolder>(T.ProgramFolder()); },
     wusFileReplaceError, false},
    {"ReadOnlySubfolderAfterAReplacedFile",
     [](UpdateFailureTest& T) {
         // Publishes the program and data/readme.txt. The read-only data folder fails the second
         // file after the first could already be replaced, yet the program folder must end as
         // before.
         ASSERT_TRUE(PublishUpdate(UpdateFixture::MakerKey(), T.ServerRoot(), QStringLiteral("2.0.7.0"),
                                   QStringLiteral("news"),
                                   {T.Files()[0], {QStringLiteral("data/readme.txt"), "new readme"}}));
     },
     [](UpdateFailureTest& T) {
         T.readOnly = std::make_unique<ReadOnlyFolder>(T.ProgramFolder() + QStringLiteral("/data"));
     },
     wusFileReplaceError, false},
    // CIFS mounted for another user, say: a staging folder there is not the user's, and the start
    // after a crash would not trust it.
    {"ProgramFolderOnADiskThatMakesEveryFolderAnotherUsers", Published,
     [](UpdateFailureTest& T) {
         // bindfs shows every entry owned by nobody with open permissions, so a staging folder
         // there belongs to another user.
         T.mount = std::make_unique<BindfsMount>(
             T.ProgramFolder(), QStringList{QStringLiteral("--force-user=nobody"), QStringLiteral("--perms=a+rwX")});
     },
     wusFileReplaceError, false},
    {"FileInTheWayOfANewFolder", Published,
     [](UpdateFailureTest& T) {
         // A file named "plugins" stands where plugins/extra.dat needs a folder.
         WriteFile(T.ProgramFolder() + QStringLiteral("/plugins"), "a file where the update needs a folder");
     },
     wusFileReplaceError, false},
    {"RestartProgramMissing", Published,
     [](UpdateFailureTest& T) {
         // The only case with installs true: the files are in place and only the restart fails.
         T.m_update.SetRestartProgram(T.ProgramFolder() + QStringLiteral("/no-such-program"), 0);
     },
     wusRestartError, true},
};

// Test names come from FailureCase::name.
INSTANTIATE_TEST_SUITE_P(Statuses, UpdateFailureTest, ::testing::ValuesIn(FailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& Info) {
                             return std::string(Info.param.name);
                         });

// Publishes before the server starts, since publishing only writes under the server root. The help
// file stops after its first piece; with a 300 ms receive time-out the download must give up with
// an access error, before any restart question.
TEST_F(WebUpdateTest, ATransferThatReceivesNothingIsGivenUp)
{
    ASSERT_TRUE(PublishNewVersion());
    UpdateServerOptions options;
    options.stall << FilesUrlPath(QStringLiteral("2.0.7.0"), QStringLiteral("TVPRO_MB.chm"));
    ASSERT_TRUE(Serve(options));
    m_update.SetReceiveTimeOut(300);

    m_update.DoUpdate(true);

    ASSERT_EQ(m_events.statuses.size(), 1) << m_events.StatusSummary().toStdString();
    EXPECT_EQ(m_events.statuses[0].code, wusAccessError);
    EXPECT_FALSE(m_events.steps.contains(QStringLiteral("restart")));
    ExpectProgramUntouched();
}

TEST_F(WebUpdateTest, TheBodyOfAnErrorAnswerIsNotWaitedFor)
{
    // The server announces 1.5 GiB, sends 64 KiB and then holds the connection: a client that
    // keeps reading an error's body waits for the receive time-out and reports an access error.
    UpdateServerOptions options;
    // The 30 s time-out is far longer than the test should take, so a not-found status shows that
    // the error body was not read to its end.
    options.errorBody << QLatin1String(kInfoPath);
    ASSERT_TRUE(Serve(options));
    m_update.SetReceiveTimeOut(30000);

    EXPECT_FALSE(m_update.NewVersionAvailable(true));

    ASSERT_EQ(m_events.statuses.size(), 1) << m_events.StatusSummary().toStdString();
    EXPECT_EQ(m_events.statuses[0].code, wusNotFound) << m_events.StatusSummary().toStdString();
}

// The receive time-out bounds the whole check, also against a server that never stays silent
// long enough for the time-out between two pieces of data.
TEST_F(WebUpdateTest, ACheckEndsWithinItsTimeOutWhateverTheServerDoes)
{
    // A plain TCP listener that never speaks TLS or HTTP; the second case's server sends a byte
    // every 100 ms and so never stays silent for 1500 ms.
    QTcpServer silent; // accepts the connection and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    UpdateServerOptions options;
    options.trickle << QLatin1String(kInfoPath); // a byte every 100 ms
    ASSERT_TRUE(Serve(options));
    const struct
    {
        const char* server;
        QString url;
    } cases[] = {{"silent", QStringLiteral("https://127.0.0.1:%1%2").arg(silent.serverPort()).arg(kInfoPath)},
                 {"trickling", InfoUrl()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        m_events.statuses.clear();
        m_update.SetURL(c.url);
        m_update.SetReceiveTimeOut(1500);
        bool stillRunning = false;
        // At 20 s, far beyond the 1500 ms time-out, the watchdog cancels a check that has not
        // ended and flags it, so the test fails instead of hanging.
        QTimer watchdog; // far beyond the time-out: ends a check that would otherwise never end
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            stillRunning = true;
            m_update.Cancel();
        });
        watchdog.start(20000);

        EXPECT_FALSE(m_update.NewVersionAvailable(true));

        EXPECT_FALSE(stillRunning);
        ASSERT_EQ(m_events.statuses.size(), 1) << m_events.StatusSummary().toStdString();
        EXPECT_EQ(m_events.statuses[0].code, wusAccessError);
    }
}

// A modal box opened while a transfer waits (About, a message) runs an event loop of its own,
// which may keep the transfer's loop from returning until long after its deadline. Whether that
// was a time-out is for the answer to tell: one that had ended in time is whole.
TEST_F(WebUpdateTest, ATransferHeldPastItsDeadlineByANestedLoopIsJudgedByItsAnswer)
{
    // The zero-delay timer fires inside Get's own wait, which nestedInGet proves. It runs a nested
    // loop for 1300 ms, 300 ms past the 1000 ms deadline. A complete answer must still count as
    // done with its whole body; one still trickling must count as failed.
    ASSERT_TRUE(PublishNewVersion());
    UpdateServerOptions options;
    options.trickle << QStringLiteral("/trickle");
    ASSERT_TRUE(Serve(options));
    const struct
    {
        const char* answer;
        QString path;
        TTransferOutcome outcome;
    } cases[] = {{"ended at once", QLatin1String(kInfoPath), toDone},
                 {"still coming at the deadline", QStringLiteral("/trickle"), toFailed}};
    constexpr qint64 DeadlineMs = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The default options hold the server's default account; CredentialOrigin limits it to the
        // information file's origin.
        const UpdateServerOptions account;
        TTransferSettings settings;
        settings.UserID = account.user;
        settings.Password = account.password;
        settings.CredentialOrigin = QUrl(InfoUrl());
        settings.CaCertificates = Pki().Authority();
        TUpdateTransfer transfer(settings);
        bool getting = false;
        bool nestedInGet = false;
        // Parents the single-shot timer, so an unfired timer is dropped when scope ends with the
        // round.
        QObject scope;
        QTimer::singleShot(0, &scope, [&] {
            nestedInGet = getting;
            QEventLoop nested;
            QTimer::singleShot(DeadlineMs + 300, &nested, &QEventLoop::quit);
            nested.exec();
        });
        QByteArray body;
        getting = true;
        const TTransferResult result = transfer.Get(
            QUrl(m_server.Url(c.path)),
            [&body](const QByteArray& Piece) {
                body += Piece;
                return true;
            },
            QDeadlineTimer(DeadlineMs));
        getting = false;

        EXPECT_TRUE(nestedInGet);
        EXPECT_EQ(int(result.Outcome), int(c.outcome)) << result.Text.toStdString();
        if (c.outcome == toDone) {
            // A done transfer must deliver exactly the published file's bytes.
            EXPECT_EQ(body, ReadFile(ServerRoot() + c.path));
        }
    }
}

// The help file is served slowly, giving a cancel during its download time to land. downloads says
// whether this round requested the help file, counted from requestsBefore. No round may report a
// status, quit, or change the program folder.
TEST_F(WebUpdateTest, CancelAtAnyStepLeavesTheProgramAsItWas)
{
    ASSERT_TRUE(PublishNewVersion());
    const QString slowFile = FilesUrlPath(QStringLiteral("2.0.7.0"), QStringLiteral("TVPRO_MB.chm"));
    UpdateServerOptions options;
    options.slow << slowFile;
    ASSERT_TRUE(Serve(options));

    const struct
    {
        const char* how;
        std::function<void()> arrange;
        bool downloads;
    } cases[] = {
        {"what's new answered 2", [this] { m_events.whatsNewAnswer = 2; }, false},
        {"cancelled at the file list", [this] { m_events.chooseFiles = [this](QStringList&) { m_update.Cancel(); }; },
         false},
        {"cancelled during a download",
         [this] {
             m_events.onProgress = [this](const QString& Name, qint32 Pos) {
                 // Cancels once the help file's first bytes have arrived.
                 if (Name == u"TVPRO_MB.chm" && Pos > 0)
                     m_update.Cancel();
             };
         },
         true},
        {"restart refused", [this] { m_events.allowRestart = false; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Resets every hook each round so one case's arrangement cannot leak into the next.
        m_events.whatsNewAnswer = 1;
        m_events.allowRestart = true;
        m_events.chooseFiles = nullptr;
        m_events.onProgress = nullptr;
        m_events.steps.clear();
        c.arrange();
        const qsizetype requestsBefore = m_server.Requests().size();

        m_update.DoUpdate(true);

        EXPECT_TRUE(m_events.statuses.isEmpty()) << m_events.StatusSummary().toStdString();
        EXPECT_FALSE(m_events.steps.contains(QStringLiteral("quit")));
        EXPECT_EQ(m_server.Requests().mid(requestsBefore).contains(slowFile), c.downloads);
        ExpectProgramUntouched();
    }
}

// The proxy asks for its own account; the proxy user is set once and only the password changes per
// case. The right password finds the new version with no status; a wrong one finds nothing and
// reports an access error.
TEST_F(WebUpdateTest, WorksThroughAProxyThatAsksForItsAccount)
{
    ASSERT_TRUE(Serve());
    ASSERT_TRUE(PublishNewVersion());
    TinyProxy proxy;
    ASSERT_TRUE(proxy.Start(QStringLiteral("proxyuser"), QStringLiteral("proxy-secret")));
    m_update.SetProxy(QStringLiteral("127.0.0.1"));
    m_update.SetPort(proxy.Port());
    m_update.SetProxyUserID(QStringLiteral("proxyuser"));

    const struct
    {
        const char* password;
        bool found;
    } cases[] = {{"proxy-secret", true}, {"wrong", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        m_events.statuses.clear();
        m_update.SetProxyPassword(QString::fromLatin1(c.password));
        EXPECT_EQ(m_update.NewVersionAvailable(true), c.found);
        EXPECT_EQ(m_events.statuses.isEmpty(), c.found) << m_events.StatusSummary().toStdString();
        // Checks the code only when a status exists; a missing status already fails the line
        // above.
        if (!c.found && !m_events.statuses.isEmpty()) {
            EXPECT_EQ(m_events.statuses[0].code, wusAccessError);
        }
    }
}

} // namespace
