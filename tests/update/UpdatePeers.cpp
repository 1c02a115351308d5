/*
 * Supplies the outside pieces the update tests run against: a throwaway certificate authority with
 * a server certificate, an Ed25519 signing key, publishing through the project's script or by
 * hand, an HTTPS update server and a tinyproxy proxy run as child processes, and helpers that
 * write, read and snapshot folders. Nearly every step shells out through RunCommand or QProcess
 * and reports a bool, so a missing tool shows up as a false result. The keys and certificates live
 * as files in temporary folders and are handed to the tools by path. ReadOnlyFolder and
 * BindfsMount change a folder for their lifetime and undo the change in their destructors.
 */
#include "tests/update/UpdatePeers.h"

#include "tests/common/PeerProcesses.h"
#include "tests/common/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTextStream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kStartTimeoutMs = 10000;

// Sets or clears the folder's immutable attribute while keeping its other attributes. Because of
// O_DIRECTORY it only works on folders, and it returns false when the open or either ioctl fails,
// as setting the flag does without the privilege the kernel requires.
bool SetImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Tries to create a file instead of reading permission bits, so the result also reflects root's
// override of those bits and the immutable flag; NewOnly makes an existing probe count as a
// failure instead of overwriting it.
bool CanWriteInto(const QString& folder)
{
    QFile probe(folder + QStringLiteral("/.probe"));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    probe.remove();
    return true;
}

} // namespace

// Runs a program for up to 60 seconds with output and errors merged; success needs a normal exit
// with code 0. On any failure the command line and everything it printed go to stderr, and a child
// still running after the timeout is killed and reaped.
bool RunCommand(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    const bool ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok) {
        std::fprintf(stderr, "%s %s failed:\n%s\n", qPrintable(program), qPrintable(arguments.join(u' ')),
                     process.readAll().constData());
        process.kill();
        process.waitForFinished();
    }
    return ok;
}

// ---- TestPki ---------------------------------------------------------------------------------

TestPki::TestPki()
{
    const QString ca = m_dir.filePath(QStringLiteral("ca.pem"));
    const QString caKey = m_dir.filePath(QStringLiteral("ca.key"));
    const QString request = m_dir.filePath(QStringLiteral("server.csr"));
    const QString extensions = m_dir.filePath(QStringLiteral("server.ext"));
    // Options shared by both key requests: a new P-256 key, written without a passphrase so the
    // later steps and the server can read it.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    m_ok = m_dir.isValid() &&
           WriteFile(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                 "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n") &&
           RunCommand(QStringLiteral("openssl"),
                      QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                          QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), ca,
                                      QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                      QStringLiteral("/CN=Update Test Authority"), QStringLiteral("-addext"),
                                      QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                      QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
           RunCommand(QStringLiteral("openssl"),
                      QStringList{QStringLiteral("req")} + ecKey +
                          QStringList{QStringLiteral("-keyout"), KeyFile(), QStringLiteral("-out"), request,
                                      QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}) &&
           RunCommand(QStringLiteral("openssl"),
                      {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                       QStringLiteral("-CA"), ca, QStringLiteral("-CAkey"), caKey, QStringLiteral("-CAcreateserial"),
                       QStringLiteral("-out"), CertificateFile(), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-extfile"), extensions});
}

QList<QSslCertificate> TestPki::Authority() const
{
    // Read from the file on each call; an unreadable file gives an empty list.
    return QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("ca.pem")));
}

// ---- SigningKey ------------------------------------------------------------------------------

SigningKey::SigningKey()
{
    // An Ed25519 private key is generated, then its public half is written as PEM beside it; m_ok
    // is false if either step fails.
    m_ok =
        m_dir.isValid() &&
        RunCommand(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                               QStringLiteral("ed25519"), QStringLiteral("-out"), PrivateKeyFile()}) &&
        RunCommand(QStringLiteral("openssl"),
                   {QStringLiteral("pkey"), QStringLiteral("-in"), PrivateKeyFile(), QStringLiteral("-pubout"),
                    QStringLiteral("-out"), m_dir.filePath(QStringLiteral("public.pem"))});
}

QByteArray SigningKey::PublicKeyPem() const
{
    return ReadFile(m_dir.filePath(QStringLiteral("public.pem")));
}

bool SigningKey::Sign(const QString& file) const
{
    // Ed25519 signs the message itself rather than a digest, hence -rawin; the signature goes to
    // the same path with .sig appended, for example TVPRO_MB.INF.sig.
    return RunCommand(QStringLiteral("openssl"),
                      {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"),
                       QStringLiteral("-inkey"), PrivateKeyFile(), QStringLiteral("-in"), file, QStringLiteral("-out"),
                       file + QStringLiteral(".sig")});
}

// ---- Publishing ------------------------------------------------------------------------------

bool PublishUpdate(const SigningKey& key, const QString& serverRoot, const QString& version, const QString& whatsNew,
                   const QList<UpdateFileSpec>& files)
{
    // Lays out the script's input in a temporary folder that is removed on return: a notes file,
    // and a files folder holding each spec under its relative name with its executable bit. Once a
    // write fails the rest are skipped, and the script runs only if every write succeeded.
    QTemporaryDir source;
    const QString notes = source.filePath(QStringLiteral("notes.txt"));
    const QString folder = source.filePath(QStringLiteral("files"));
    bool written = WriteFile(notes, whatsNew.toUtf8()) && QDir().mkpath(folder);
    for (const UpdateFileSpec& file : files)
        written = written && WriteFile(folder + u'/' + file.name, file.content, file.executable);
    return written &&
           RunCommand(SourcePath(QStringLiteral("tools/qms_publish_update.py")),
                      {QStringLiteral("--key"), key.PrivateKeyFile(), QStringLiteral("--version"), version,
                       QStringLiteral("--whats-new"), notes, folder, serverRoot + QLatin1String(kInfoFolder)});
}

QJsonObject FileEntry(const UpdateFileSpec& file, const QString& url)
{
    // Size and hash are computed from the content, so the entry matches the bytes given; for the
    // content abc the size is 3. The URL is whatever the caller passes.
    return {{QStringLiteral("name"), file.name},
            {QStringLiteral("url"), url},
            {QStringLiteral("size"), file.content.size()},
            {QStringLiteral("sha256"),
             QString::fromLatin1(QCryptographicHash::hash(file.content, QCryptographicHash::Sha256).toHex())},
            {QStringLiteral("executable"), file.executable}};
}

// Publishes a hand-made document without the script. Each file's content is written under the URL
// of the entry at the same index, items past the end of the shorter list are ignored, and then the
// document is written and signed as TVPRO_MB.INF.
bool PublishDocument(const SigningKey& key, const QString& serverRoot, const QJsonObject& document,
                     const QList<UpdateFileSpec>& files)
{
    const QString folder = serverRoot + QLatin1String(kInfoFolder);
    bool written = QDir().mkpath(folder);
    const QJsonArray entries = document.value(QStringLiteral("files")).toArray();
    for (qsizetype i = 0; i < files.size() && i < entries.size(); ++i)
        written = written && WriteFile(folder + u'/' + entries[i].toObject().value(QStringLiteral("url")).toString(),
                                       files[i].content);
    const QString info = folder + QStringLiteral("/TVPRO_MB.INF");
    return written && WriteFile(info, QJsonDocument(document).toJson()) && key.Sign(info);
}

// ---- UpdateServer ----------------------------------------------------------------------------

UpdateServer::UpdateServer() = default;

UpdateServer::~UpdateServer()
{
    if (m_process)
        StopProcess(*m_process);
}

bool UpdateServer::Start(const QString& root, const TestPki& pki, const UpdateServerOptions& options)
{
    QStringList arguments{QStringLiteral("--root"),     root,
                          QStringLiteral("--cert"),     pki.CertificateFile(),
                          QStringLiteral("--key"),      pki.KeyFile(),
                          QStringLiteral("--user"),     options.user,
                          QStringLiteral("--password"), options.password,
                          QStringLiteral("--log"),      m_dir.filePath(QStringLiteral("requests.log"))};
    // Each path becomes its own repeated flag; for example two stall paths give --stall a --stall
    // b.
    for (const QString& path : options.stall)
        arguments << QStringLiteral("--stall") << path;
    for (const QString& path : options.slow)
        arguments << QStringLiteral("--slow") << path;
    for (const QString& path : options.trickle)
        arguments << QStringLiteral("--trickle") << path;
    for (const QString& path : options.errorBody)
        arguments << QStringLiteral("--error-body") << path;
    m_process = NewChildProcess();
    m_process->start(SourcePath(QStringLiteral("tools/qms_update_server.py")), arguments);
    QElapsedTimer timer;
    timer.start();
    // The server's first line of standard output is read as its port. Start gives up after the
    // timeout or as soon as the process has ended, polling in 20 ms steps.
    while (!m_process->canReadLine()) {
        if (timer.elapsed() > kStartTimeoutMs || m_process->state() == QProcess::NotRunning)
            return false;
        m_process->waitForReadyRead(20);
    }
    // toUInt gives 0 for a line that is not a number, so such a line also fails Start; a line
    // reading 43121 gives port 43121.
    m_port = static_cast<quint16>(m_process->readLine().trimmed().toUInt());
    return m_port != 0;
}

QString UpdateServer::Url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QStringList UpdateServer::Requests() const
{
    QStringList paths;
    for (const QString& line :
         QString::fromUtf8(ReadFile(m_dir.filePath(QStringLiteral("requests.log")))).split(u'\n', Qt::SkipEmptyParts))
        paths << line.mid(4);
    return paths;
}

// ---- TinyProxy -------------------------------------------------------------------------------

TinyProxy::TinyProxy() = default;

TinyProxy::~TinyProxy()
{
    if (m_process)
        StopProcess(*m_process);
}

bool TinyProxy::Start(const QString& user, const QString& password)
{
    m_port = RefusingPort();
    const QString config = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    const QString text = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                        "BasicAuth %2 %3\nLogLevel Critical\n")
                             .arg(m_port)
                             .arg(user, password);
    if (!WriteFile(config, text.toUtf8()))
        return false;
    m_process = NewChildProcess();
    m_process->setProcessChannelMode(QProcess::SeparateChannels); // its notices would flood the output
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // -d keeps tinyproxy in the foreground, so the child process is the proxy itself and can be
    // stopped.
    m_process->start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), config});
    QElapsedTimer timer;
    timer.start();
    // The proxy counts as ready once a TCP connection to its port succeeds; each try waits up to
    // 200 ms and then 50 ms on the process, and the loop ends early if the proxy exits.
    while (timer.elapsed() < kStartTimeoutMs && m_process->state() != QProcess::NotRunning) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (probe.waitForConnected(200))
            return true;
        m_process->waitForFinished(50);
    }
    return false;
}

// ---- Files -----------------------------------------------------------------------------------

bool WriteFile(const QString& path, const QByteArray& content, bool executable)
{
    // Parent folders are made first, so a name such as plugins/extra.dat works; a short write
    // counts as failure. The mode ends as 0644, or 0755 when executable.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    const QFileDevice::Permissions readable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return file.setPermissions(
        executable ? readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther : readable);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMap<QString, QByteArray> FolderContents(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    // Maps every file below the folder, hidden ones included, from its path relative to the folder
    // to its content; a symlink is recorded as -> and its target instead of being followed.
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        contents.insert(root.relativeFilePath(info.filePath()),
                        info.isSymLink() ? "-> " + QFile::encodeName(info.symLinkTarget()) : ReadFile(info.filePath()));
    }
    return contents;
}

QStringList StagingFolders(const QString& folder)
{
    // Lists only the folder's own top-level names that start with .update-; Hidden is needed
    // because those names begin with a dot.
    return QDir(folder).entryList({QStringLiteral(".update-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

QMap<QString, QByteArray> FolderEntries(const QString& folder)
{
    // Records every entry below the folder, folders included, as its mode in octal and its owner's
    // uid, then the SHA-256 of a regular file or the target of a link; lstat keeps links from
    // being followed. For example, a 0644 file owned by uid 1000 gives 100644 1000 followed by the
    // hash, while a folder gives only its mode and uid.
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status
        {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        QByteArray entry = QByteArray::number(status.st_mode, 8) + ' ' + QByteArray::number(status.st_uid) + ' ';
        if (S_ISREG(status.st_mode))
            entry += QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256).toHex();
        else if (S_ISLNK(status.st_mode))
            entry += QFile::encodeName(QFile::symLinkTarget(path));
        entries.insert(QDir(folder).relativeFilePath(path), entry);
    }
    return entries;
}

// ---- Staging folders as an install leaves them ------------------------------------------------

QJsonObject JournalEntry(const QString& name, qsizetype index, const QByteArray& content)
{
    // The index chooses both the staged and the backup name, so 0 gives new-0 and old-0; size and
    // hash are taken from the content.
    return {{QStringLiteral("name"), name},
            {QStringLiteral("staged"), QStringLiteral("new-%1").arg(index)},
            {QStringLiteral("backup"), QStringLiteral("old-%1").arg(index)},
            {QStringLiteral("hadOld"), true},
            {QStringLiteral("size"), content.size()},
            {QStringLiteral("sha256"),
             QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())}};
}

bool WriteJournal(const QString& staging, const QJsonArray& files)
{
    const QJsonObject journal{{QStringLiteral("files"), files}, {QStringLiteral("folders"), QJsonArray()}};
    return WriteFile(staging + QStringLiteral("/journal"), QJsonDocument(journal).toJson());
}

bool PlantStagedInstall(const QString& staging, const QByteArray& content, bool marked)
{
    // Lays out a staging folder as an install leaves it: the folder made owner-only, an empty
    // update.lock when marked, the staged copy new-0, and a journal with one entry that points
    // QMTVPRO_MB at it. Each step runs only if the one before it succeeded.
    return QDir().mkpath(staging) &&
           QFile::setPermissions(staging, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) &&
           (!marked || WriteFile(staging + QStringLiteral("/update.lock"), QByteArray())) &&
           WriteFile(staging + QStringLiteral("/new-0"), content) &&
           WriteJournal(staging, {JournalEntry(QStringLiteral("QMTVPRO_MB"), 0, content)});
}

// ---- The installer in a child process ------------------------------------------------------

InstallChildRun RunInstallChild(const QStringList& Arguments, const QStringList& Wrapper, int TimeoutMs)
{
    // The installer's path is fixed when this file is built, through the QMS_INSTALL_CHILD macro.
    const QString program = QStringLiteral(QMS_INSTALL_CHILD);
    QProcess child;
    if (Wrapper.isEmpty()) {
        child.start(program, Arguments);
    } else {
        // LeakSanitizer (in the sanitizer build) cannot work in a traced process.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        child.setProcessEnvironment(environment);
        // The wrapper's first word is its program and the rest are its options; -- then separates
        // them from the installer, so a wrapper of strace -f starts strace -f -- followed by the
        // installer and its arguments.
        child.start(Wrapper.first(), Wrapper.mid(1) + QStringList{QStringLiteral("--"), program} + Arguments);
    }
    InstallChildRun run;
    run.returned = child.waitForFinished(TimeoutMs);
    // A child still running at the timeout is killed and reaped, and returned stays false so that
    // case can be told apart.
    if (!run.returned) {
        child.kill();
        child.waitForFinished();
    }
    // killed is true for any crash exit, whether it came from that kill or from the child
    // crashing.
    run.killed = child.exitStatus() == QProcess::CrashExit;
    run.exitCode = child.exitCode();
    run.output = QString::fromLocal8Bit(child.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(child.readAllStandardError());
    return run;
}

bool CanTrace()
{
    // Run once per process and then cached: true only when strace starts and traces a trivial
    // command to a normal exit with code 0, since execute gives -2 when the program cannot start
    // and -1 when it crashes.
    static const bool can =
        QProcess::execute(QStringLiteral("strace"),
                          {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")}) == 0;
    return can;
}

// ---- ReadOnlyFolder --------------------------------------------------------------------------

ReadOnlyFolder::ReadOnlyFolder(const QString& path) : m_path(path)
{
    // The folder is first made 0555. If it can still be written to, as it can by root, the
    // immutable flag is tried as well; m_effective records whether writing into it fails after
    // both steps.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (CanWriteInto(path))
        m_immutable = SetImmutable(path, true);
    m_effective = !CanWriteInto(path);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // The immutable flag is cleared only if this object set it, and the folder is left at 0755
    // whatever its mode was before.
    if (m_immutable)
        SetImmutable(m_path, false);
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
}

// ---- BindfsMount -----------------------------------------------------------------------------

namespace {

// FUSE's magic number in statfs.
constexpr unsigned long kFuseSuperMagic = 0x65735546;

bool IsFuseMount(const QString& folder)
{
    struct statfs status
    {};
    return ::statfs(QFile::encodeName(folder).constData(), &status) == 0 &&
           static_cast<unsigned long>(status.f_type) == kFuseSuperMagic;
}

// Runs Program quietly; true when it ended with 0.
bool RunQuietly(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    // Waits up to 30 seconds; the merged and trimmed output is handed back even when the program
    // failed, for use in a message.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool done =
        process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output != nullptr)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return done;
}

} // namespace

// The real folder is moved to a hidden sibling, for example from /t/program to /t/.program.source,
// and bindfs mounts it with the given options on a new empty folder at the old name. Each check
// that fails before the move leaves the folder untouched and sets m_whyNot.
BindfsMount::BindfsMount(const QString& folder, const QStringList& options)
    : m_folder(folder), m_source(QFileInfo(folder).absolutePath() + QStringLiteral("/.") +
                                 QFileInfo(folder).fileName() + QStringLiteral(".source"))
{
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        m_whyNot = QStringLiteral("this system has no /dev/fuse");
        return;
    }
    const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
    if (bindfs.isEmpty()) {
        m_whyNot = QStringLiteral("bindfs is not installed (tools/install-deps.sh installs it)");
        return;
    }
    if (!QDir().rename(m_folder, m_source)) {
        m_whyNot = QStringLiteral("cannot move %1 aside").arg(m_folder);
        return;
    }
    QString output;
    m_mounted = QDir().mkdir(m_folder) && RunQuietly(bindfs, options + QStringList{m_source, m_folder}, &output) &&
                IsFuseMount(m_folder);
    if (m_mounted)
        return;
    m_whyNot = QStringLiteral("bindfs cannot mount %1 (%2)").arg(m_folder, output);
    // On failure any half-made mount is undone and the empty mount point is removed before the
    // source is moved back.
    if (IsFuseMount(m_folder))
        Unmount();
    QDir().rmdir(m_folder);
    QDir().rename(m_source, m_folder);
}

BindfsMount::~BindfsMount()
{
    if (!m_mounted)
        return;
    // When unmounting fails, the mount and the moved-aside folder are left as they are and only a
    // message is printed.
    if (!Unmount()) {
        std::fprintf(stderr, "cannot unmount %s\n", qPrintable(m_folder));
        return;
    }
    QDir().rmdir(m_folder);
    QDir().rename(m_source, m_folder);
}

bool BindfsMount::Unmount() const
{
    // fusermount3 is tried first, then fusermount, each only if it is installed; plain umount is
    // the last resort and is used only when running as root.
    for (const QString& program : {QStringLiteral("fusermount3"), QStringLiteral("fusermount")}) {
        if (!QStandardPaths::findExecutable(program).isEmpty() && RunQuietly(program, {QStringLiteral("-u"), m_folder}))
            return true;
    }
    return ::geteuid() == 0 && RunQuietly(QStringLiteral("umount"), {m_folder});
}
