#pragma once

// Real peers for the update tests: a throwaway certificate authority and server certificate and
// an Ed25519 signing key, all made with the openssl command at run time; the publishing script
// (tools/qms_publish_update.py); a loopback HTTPS server (tools/qms_update_server.py) with basic
// authentication; Debian's tinyproxy with basic authentication. Nothing here is kept after the
// test: keys and certificates live in temporary folders.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

// Runs a command to its end; false (with its output on the test's standard error) when it fails.
bool RunCommand(const QString& program, const QStringList& arguments);

// A certificate authority and a certificate for 127.0.0.1 and localhost signed by it.
class TestPki
{
public:
    TestPki();
    bool Ok() const { return m_ok; }
    QString CertificateFile() const { return m_dir.filePath(QStringLiteral("server.pem")); }
    QString KeyFile() const { return m_dir.filePath(QStringLiteral("server.key")); }
    QList<QSslCertificate> Authority() const;

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// An Ed25519 key pair; the private key never leaves the temporary folder.
class SigningKey
{
public:
    SigningKey();
    bool Ok() const { return m_ok; }
    QString PrivateKeyFile() const { return m_dir.filePath(QStringLiteral("private.pem")); }
    QByteArray PublicKeyPem() const;
    // Writes File's detached signature to File + ".sig".
    bool Sign(const QString& file) const;

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

struct UpdateFileSpec
{
    QString name; // relative, "/" between folders
    QByteArray content;
    bool executable = false;
};

// The folder of the update server that holds the information file.
constexpr const char* kInfoFolder = "/update/QM/TVPRO";
constexpr const char* kInfoPath = "/update/QM/TVPRO/TVPRO_MB.INF";

// Publishes Files as version Version with the publishing script into ServerRoot + kInfoFolder.
bool PublishUpdate(const SigningKey& key, const QString& serverRoot, const QString& version, const QString& whatsNew,
                   const QList<UpdateFileSpec>& files);
// Writes Document as the information file (and the files' contents beside it, at their "url")
// and signs it: for documents the publishing script would refuse to write.
bool PublishDocument(const SigningKey& key, const QString& serverRoot, const QJsonObject& document,
                     const QList<UpdateFileSpec>& files);
// The JSON entry of one file, as the publishing script writes it.
QJsonObject FileEntry(const UpdateFileSpec& file, const QString& url);

struct UpdateServerOptions
{
    QString user = QStringLiteral("TELLVANEPRO_MB");
    QString password = QStringLiteral("Mwpq7ta5810496973hhz");
    QStringList stall;     // paths that stop sending after their first piece
    QStringList slow;      // paths sent in small pieces with pauses
    QStringList trickle;   // paths whose long body comes one byte at a time, endlessly
    QStringList errorBody; // paths that answer 404 with a body of 1.5 GiB, of which 64 KiB come
};

class UpdateServer
{
public:
    UpdateServer();
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    bool Start(const QString& root, const TestPki& pki, const UpdateServerOptions& options = {});
    quint16 Port() const { return m_port; }
    QString Url(const QString& path) const;
    // The paths requested so far with the right account, in order.
    QStringList Requests() const;

private:
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

class TinyProxy
{
public:
    TinyProxy();
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    bool Start(const QString& user, const QString& password);
    quint16 Port() const { return m_port; }

private:
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

// ---- Files -----------------------------------------------------------------------------------

bool WriteFile(const QString& path, const QByteArray& content, bool executable = false);
QByteArray ReadFile(const QString& path);
// Every file below Folder by its relative path with its content; links are listed as "-> target".
QMap<QString, QByteArray> FolderContents(const QString& folder);
// The staging folders an update leaves in Folder (there should be none).
QStringList StagingFolders(const QString& folder);

// Every entry below Folder, links not followed, by its relative path: its mode and owner, and a
// file's SHA-256 or a link's target. Pipes and devices are never opened.
QMap<QString, QByteArray> FolderEntries(const QString& folder);

// ---- Staging folders as an install leaves them ------------------------------------------------

// A journal's entry for the file Name, staged as "new-Index" with Content, its old file to be
// kept as "old-Index".
QJsonObject JournalEntry(const QString& name, qsizetype index, const QByteArray& content);
// Writes the journal of an install of Files into the staging folder Staging.
bool WriteJournal(const QString& staging, const QJsonArray& files);
// Makes Staging (mode 0700) as an install holds it while a new QMTVPRO_MB with Content waits to
// replace the old one: its journal, "new-0" and, when Marked, the lock file that marks the
// staging folders of this version.
bool PlantStagedInstall(const QString& staging, const QByteArray& content, bool marked);

// ---- The installer in a child process ------------------------------------------------------

struct InstallChildRun
{
    bool returned = false; // ended, by itself or by its own kill, within the time allowed
    bool killed = false;   // ended by a signal
    int exitCode = -1;
    QString output; // its standard output
    QString errors; // its standard error
};

// Runs the installer's child program (tests/update/child/InstallChild.cpp) with Arguments, under
// the command Wrapper (such as strace with its options) when one is given. A child that has not
// ended after TimeoutMs is killed.
InstallChildRun RunInstallChild(const QStringList& Arguments, const QStringList& Wrapper = {}, int TimeoutMs = 60000);
// Whether strace can trace a program here; it shows the system calls a child makes and makes
// chosen calls fail.
bool CanTrace();

// Makes a folder read-only for this process for the object's lifetime: its mode, and for root
// (whom modes do not stop) the file system's immutable flag. Effective() tells whether writing
// into it really fails now.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString& path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool Effective() const { return m_effective; }

private:
    QString m_path;
    bool m_immutable = false;
    bool m_effective = false;
};

// Shows Folder through a FUSE mount of bindfs with Options for the object's lifetime, such as
// "--perms=a+rwX", with which every folder shows rwxrwxrwx as on vfat, exFAT or NTFS mounted with
// umask=000, CIFS with dir_mode=0777 or WSL's drives, or "--force-user=nobody", with which
// everything shows another owner as on CIFS mounted for another user. What the folder holds moves
// to a hidden folder beside it, which the mount shows at the folder's place; the end of the object
// moves it back. Mounted() is false, with WhyNot() saying why, where FUSE or bindfs is not there
// or the mount fails (FUSE needs root or the fuse group).
class BindfsMount
{
public:
    BindfsMount(const QString& folder, const QStringList& options);
    ~BindfsMount();
    BindfsMount(const BindfsMount&) = delete;
    BindfsMount& operator=(const BindfsMount&) = delete;
    bool Mounted() const { return m_mounted; }
    QString WhyNot() const { return m_whyNot; }

private:
    bool Unmount() const;

    QString m_folder;
    QString m_source;
    bool m_mounted = false;
    QString m_whyNot;
};
