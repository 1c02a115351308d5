#pragma once

// The update component: looks for a newer version of the program on the maker's update server
// and installs it. The information file (see UpdateInfo.h) is fetched over HTTPS with the update
// account, optionally through an HTTP proxy, and used only when its Ed25519 signature verifies
// with the maker's public key, which is built into the program. Every file is checked against
// its size and SHA-256 before anything in the program's folder changes.
//
// Check and update run synchronously but process the application's events while they transfer
// and while their event handlers run, so the window stays alive and Cancel can come from a
// click. Single-threaded: every call belongs to the thread that created the component.

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include <functional>
#include <memory>

struct TTransferResult;
struct TUpdateInfo;

// The statuses that OnStatus reports; each ends the check or update that raised it.
enum TWebUpdateStatus : quint8
{
    wusAccessError = 1,       // connection, TLS, proxy, or the account refused (401, 403, 407)
    wusNotFound = 2,          // the information file or an update file is missing (404)
    wusRestartError = 9,      // the updated program cannot be started
    wusIncorrectSource = 10,  // a file's size or hash is wrong, or the information file is unusable
    wusSignatureError = 11,   // the information file's signature is missing or wrong, or no key is built in
    wusFileReplaceError = 19, // a file cannot be put in place; every old file is back
    wusOtherError = 255,      // anything else
};

// Text: the update's description; Res: 1 goes on, anything else stops the update.
using TWebUpdateWhatsNewEvent = std::function<void(QObject* Sender, const QStringList& Text, qint32& Res)>;
// List: one line for each file of the update; a line set to an empty text is not fetched.
using TWebUpdateFileListEvent = std::function<void(QObject* Sender, QStringList& List)>;
// FileName: the file being downloaded; Pos of Size have arrived (bytes, or KiB for a file
// beyond 2 GiB).
using TWebUpdateProgressEvent = std::function<void(QObject* Sender, const QString& FileName, qint32 Pos, qint32 Size)>;
// The files are downloaded and checked; Allow true installs them and restarts the program.
using TWebUpdateRestartEvent = std::function<void(QObject* Sender, bool& Allow)>;
using TWebUpdateStatusEvent =
    std::function<void(QObject* Sender, const QString& StatusStr, qint32 StatusCode, qint32 ErrCode)>;
// The program must now quit through its main window's normal close: the restarted program
// starts once this process has ended.
using TWebUpdateQuitEvent = std::function<void(QObject* Sender)>;

class TWebUpdateComponent : public QObject
{
    Q_OBJECT

public:
    explicit TWebUpdateComponent(QObject* Owner = nullptr);
    ~TWebUpdateComponent() override;

    // ---- Connection --------------------------------------------------------------------------
    // The address of the information file; only https addresses are used.
    QString URL() const { return m_URL; }
    void SetURL(const QString& Value) { m_URL = Value; }
    // The update account, sent as HTTP basic authentication to the update server only.
    QString UserID() const { return m_UserID; }
    void SetUserID(const QString& Value) { m_UserID = Value; }
    QString Password() const { return m_Password; }
    void SetPassword(const QString& Value) { m_Password = Value; }
    // The HTTP proxy's address; empty means no proxy, and Port is then ignored.
    QString Proxy() const { return m_Proxy; }
    void SetProxy(const QString& Value) { m_Proxy = Value; }
    qint32 Port() const { return m_Port; }
    void SetPort(qint32 Value) { m_Port = Value; }
    QString ProxyUserID() const { return m_ProxyUserID; }
    void SetProxyUserID(const QString& Value) { m_ProxyUserID = Value; }
    QString ProxyPassword() const { return m_ProxyPassword; }
    void SetProxyPassword(const QString& Value) { m_ProxyPassword = Value; }
    // The User-Agent of every request.
    QString Agent() const { return m_Agent; }
    void SetAgent(const QString& Value) { m_Agent = Value; }
    // Milliseconds without any data after which a transfer is given up (status 1), and the most
    // that reading the information file may take as a whole (a modal box that held the check
    // after an answer had come does not count); 0: never.
    qint32 ReceiveTimeOut() const { return m_ReceiveTimeOut; }
    void SetReceiveTimeOut(qint32 Value) { m_ReceiveTimeOut = Value; }

    // ---- Trust and the installed program ------------------------------------------------------
    // The authorities a server certificate must lead to; empty (the default): the system's.
    void SetCaCertificates(const QList<QSslCertificate>& Certificates) { m_CaCertificates = Certificates; }
    // The maker's Ed25519 public key in PEM; by default the one built into the program (none
    // when the build was given none: then every check and update ends with status 11).
    void SetPublicKey(const QByteArray& Pem) { m_PublicKey = Pem; }
    QByteArray PublicKey() const { return m_PublicKey; }
    // The version the information file is compared with; by default the program's own.
    QVersionNumber CurrentVersion() const { return m_CurrentVersion; }
    void SetCurrentVersion(const QVersionNumber& Value) { m_CurrentVersion = Value; }
    // The folder the update's files belong in; by default the program's.
    QString ProgramFolder() const { return m_ProgramFolder; }
    void SetProgramFolder(const QString& Value) { m_ProgramFolder = Value; }
    // What is started after an update, once process WaitForPid has ended (0: at once); by
    // default the program itself, after this process.
    void SetRestartProgram(const QString& Program, qint64 WaitForPid);

    // ---- Operations --------------------------------------------------------------------------
    // Reads the information file (InitPath true, or no file read yet) and tells whether it
    // describes a newer version. Failures are reported through OnStatus and give false.
    bool NewVersionAvailable(bool InitPath);
    // The files of the update last read: their names in the program's folder.
    QStringList FileList() const;
    // The information file last read, whole and signed, names no newer version than the program's.
    bool UpToDate() const;
    // Runs the whole update: OnDownloadedWhatsNew, OnGetFileList, OnFileProgress while the files
    // download, OnAppRestart; then puts the files in place, starts the program again and raises
    // OnQuitForRestart. Returns when it has ended, failed (OnStatus) or been cancelled. Nothing
    // in the program's folder changes before OnAppRestart allows it.
    void DoUpdate(bool InitPath);
    // Stops a running check or update as soon as control is back in it: a transfer ends at once.
    // The program's folder is left as it was and the downloads are removed. Returns at once.
    void Cancel();

    // ---- Events ------------------------------------------------------------------------------
    TWebUpdateWhatsNewEvent OnDownloadedWhatsNew;
    TWebUpdateFileListEvent OnGetFileList;
    TWebUpdateProgressEvent OnFileProgress;
    TWebUpdateRestartEvent OnAppRestart;
    TWebUpdateStatusEvent OnStatus;
    TWebUpdateQuitEvent OnQuitForRestart;

private:
    struct Run;

    bool ReadInfo(Run& Current, bool InitPath);
    bool DownloadFiles(Run& Current, const QList<qsizetype>& Chosen);
    bool DownloadFile(Run& Current, qsizetype Index);
    bool Install(Run& Current, const QList<qsizetype>& Chosen);
    void Report(qint32 StatusCode, const QString& Text, qint32 ErrCode = 0);
    void ReportTransfer(const TTransferResult& Result);

    QString m_URL;
    QString m_UserID;
    QString m_Password;
    QString m_Proxy;
    qint32 m_Port = 0;
    QString m_ProxyUserID;
    QString m_ProxyPassword;
    QString m_Agent;
    qint32 m_ReceiveTimeOut = 20000;
    QList<QSslCertificate> m_CaCertificates;
    QByteArray m_PublicKey;
    QVersionNumber m_CurrentVersion;
    QString m_ProgramFolder;
    QString m_RestartProgram;
    qint64 m_RestartAfterPid = 0;

    std::unique_ptr<TUpdateInfo> m_Info;
    Run* m_Running = nullptr;
    bool m_Cancelled = false;
};
