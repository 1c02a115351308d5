/*
 * Runs the update component's check and update on a Run held on the caller's stack, which owns
 * that call's transfer and staging and is dropped when the call returns. ReadInfo fetches the
 * information file and its .sig under one deadline, verifies the signature before parsing, and
 * rejects names leading outside the program's folder; only then is m_Info replaced. DoUpdate
 * consults the handlers, DownloadFiles writes and hashes each chosen file into staging, and
 * Install puts them in place and spawns the restart. Handlers and transfers process events in
 * which Cancel may run, so m_Cancelled is checked between steps.
 */
#include "platform/update/WebUpdate.h"

#include "platform/update/UpdateInfo.h"
#include "platform/update/UpdateInstaller.h"
#include "platform/update/UpdateTransfer.h"
#include "platform/update/WebUpdatePublicKey.h" // generated: the key given to the build

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkProxy>

#include <unistd.h>

#include <limits>

namespace {

// An Ed25519 signature is exactly this long; the .sig fetch refuses anything more, which ReadInfo
// reports as too long.
constexpr qint64 Ed25519SignatureSize = 64;

// Progress in the event's 32-bit numbers: bytes, or KiB for a file beyond 2 GiB.
qint32 ProgressUnits(qint64 Bytes, qint64 Size)
{
    // Both numbers use the same Size test, so they share a unit: for a 3 GiB file, 1 GiB received
    // gives 1048576 of 3145728; for a 1000-byte file the bytes pass unchanged.
    return static_cast<qint32>(Size > std::numeric_limits<qint32>::max() ? Bytes / 1024 : Bytes);
}

QStringList Lines(const QString& Text)
{
    // An empty description gives no lines, where split would give one empty line.
    return Text.isEmpty() ? QStringList() : Text.split(u'\n');
}

// Receives into Buffer, refusing more than Limit bytes.
std::function<bool(const QByteArray&)> CollectInto(QByteArray& Buffer, qint64 Limit)
{
    // Buffer is captured by reference and must outlive the Get using this sink. With Limit 64, a
    // 60-byte buffer and an 8-byte piece are refused without appending, so Buffer never passes
    // Limit.
    return [&Buffer, Limit](const QByteArray& Piece) {
        if (Buffer.size() + Piece.size() > Limit)
            return false;
        Buffer += Piece;
        return true;
    };
}

} // namespace

// m_Running points at this only while the call that owns it lasts, so Cancel can reach its
// transfer.
struct TWebUpdateComponent::Run
{
    std::unique_ptr<TUpdateTransfer> Transfer;
    std::unique_ptr<TUpdateStaging> Staging;
};

// The built-in key may be empty; ReadInfo then ends every check with wusSignatureError. By default
// the restart waits for this process's own pid.
TWebUpdateComponent::TWebUpdateComponent(QObject* Owner)
    : QObject(Owner), m_PublicKey(QByteArray(BuiltInUpdatePublicKey)),
      m_CurrentVersion(QVersionNumber::fromString(QStringLiteral(QMS_PROGRAM_VERSION))),
      m_ProgramFolder(QCoreApplication::applicationDirPath()),
      m_RestartProgram(QCoreApplication::applicationFilePath()), m_RestartAfterPid(QCoreApplication::applicationPid())
{}

TWebUpdateComponent::~TWebUpdateComponent() = default;

void TWebUpdateComponent::SetRestartProgram(const QString& Program, qint64 WaitForPid)
{
    m_RestartProgram = Program;
    m_RestartAfterPid = WaitForPid;
}

QStringList TWebUpdateComponent::FileList() const
{
    QStringList names;
    if (m_Info) {
        for (const TUpdateFile& file : m_Info->Files)
            names.append(file.Name);
    }
    return names;
}

bool TWebUpdateComponent::UpToDate() const
{
    // No information read gives false; an equal version counts as up to date.
    return m_Info && !(m_Info->Version > m_CurrentVersion);
}

void TWebUpdateComponent::Cancel()
{
    // The flag stops the next step even when no transfer is running; Abort ends a running Get at
    // once.
    m_Cancelled = true;
    if (m_Running && m_Running->Transfer)
        m_Running->Transfer->Abort();
}

bool TWebUpdateComponent::NewVersionAvailable(bool InitPath)
{
    // Events processed while transferring or in a handler could call in again; a non-null
    // m_Running refuses the nested call.
    if (m_Running)
        return false; // a check or update is already going on further up this call chain
    Run current;
    m_Running = &current;
    m_Cancelled = false;
    // ReadInfo returns true only after setting m_Info, so the dereference is reached only then.
    const bool newer = ReadInfo(current, InitPath) && m_Info->Version > m_CurrentVersion;
    m_Running = nullptr;
    return newer;
}

void TWebUpdateComponent::DoUpdate(bool InitPath)
{
    if (m_Running)
        return;
    Run current;
    m_Running = &current;
    m_Cancelled = false;
    if (ReadInfo(current, InitPath) && m_Info->Version > m_CurrentVersion) {
        // Starts at 1, so without a handler the update goes on.
        qint32 answer = 1;
        if (OnDownloadedWhatsNew)
            OnDownloadedWhatsNew(this, Lines(m_Info->WhatsNew), answer);
        // The list starts with every file's name; the handler empties lines to skip files. The
        // loop is bounded by both sizes, so a shortened list skips the missing tail: three files
        // and "a", "", "c" choose 0 and 2.
        QStringList list = FileList();
        if (!m_Cancelled && answer == 1 && OnGetFileList)
            OnGetFileList(this, list);
        QList<qsizetype> chosen;
        for (qsizetype i = 0; i < m_Info->Files.size() && i < list.size(); ++i) {
            if (!list[i].isEmpty())
                chosen.append(i);
        }
        if (!m_Cancelled && answer == 1 && !chosen.isEmpty() && DownloadFiles(current, chosen))
            Install(current, chosen);
    }
    m_Running = nullptr; // the downloads and the old files go with the staging folder
}

bool TWebUpdateComponent::ReadInfo(Run& Current, bool InitPath)
{
    // InitPath false reuses the information already read without any transfer. Otherwise m_Info is
    // cleared first, so a failed reread leaves FileList and UpToDate with none.
    if (!InitPath && m_Info)
        return true;
    m_Info.reset();
    if (m_PublicKey.isEmpty()) {
        Report(wusSignatureError, QStringLiteral("no public key to check updates with was built into the program"));
        return false;
    }
    const QUrl url(m_URL);
    TTransferSettings settings;
    settings.UserID = m_UserID;
    settings.Password = m_Password;
    // Basic authentication is answered only for the information file's scheme, host and port; a
    // file resolved to another host gets no credentials.
    settings.CredentialOrigin = url;
    if (!m_Proxy.isEmpty()) {
        // The port is checked only when a proxy is used.
        if (m_Port < 1 || m_Port > 65535) {
            Report(wusAccessError, QStringLiteral("the proxy port %1 is not a port number").arg(m_Port));
            return false;
        }
        settings.Proxy = QNetworkProxy(QNetworkProxy::HttpProxy, m_Proxy, static_cast<quint16>(m_Port), m_ProxyUserID,
                                       m_ProxyPassword);
    }
    settings.CaCertificates = m_CaCertificates;
    settings.ReceiveTimeOut = m_ReceiveTimeOut;
    settings.Agent = m_Agent.toUtf8();
    // One transfer serves the information file, its signature and every download of this Run, so
    // Cancel can abort whichever is running.
    Current.Transfer = std::make_unique<TUpdateTransfer>(settings);

    // The receive time-out bounds the whole check, not only each silence: a server that trickles
    // its answer must not hold the program (at start-up, its window) for longer.
    QDeadlineTimer deadline =
        m_ReceiveTimeOut > 0 ? QDeadlineTimer(m_ReceiveTimeOut) : QDeadlineTimer(QDeadlineTimer::Forever);
    QByteArray document;
    QByteArray signature;
    // A document beyond MaxUpdateInfoSize ends as toRefused, which ReportTransfer reports as
    // wusIncorrectSource.
    const TTransferResult info = Current.Transfer->Get(url, CollectInto(document, MaxUpdateInfoSize), deadline);
    if (info.Outcome != toDone) {
        ReportTransfer(info);
        return false;
    }
    // Time that a modal box opened meanwhile held the check after the answer had come is not the
    // server's: the signature still has what the server left of the time.
    deadline += info.HeldAfterEndMs;
    QUrl signatureUrl = url;
    // Only the path changes, so host and query stay: /upd/info.txt?x=1 becomes
    // /upd/info.txt.sig?x=1.
    signatureUrl.setPath(url.path() + QStringLiteral(".sig"));
    const TTransferResult sig =
        Current.Transfer->Get(signatureUrl, CollectInto(signature, Ed25519SignatureSize), deadline);
    // A cancel stays silent and other failures are reported as transfer failures; a 404 or an
    // over-long signature falls through to be reported as a signature error.
    if (sig.Outcome == toCancelled || (sig.Outcome == toFailed && sig.StatusCode != wusNotFound)) {
        ReportTransfer(sig);
        return false;
    }
    // The signature is checked before parsing, so content that does not verify is never parsed.
    if (sig.Outcome != toDone || !VerifyUpdateSignature(document, signature, m_PublicKey)) {
        Report(wusSignatureError, sig.Outcome == toDone      ? QStringLiteral("the signature does not match")
                                  : sig.Outcome == toRefused ? QStringLiteral("the signature file is too long")
                                                             : QStringLiteral("the signature is missing"));
        return false;
    }
    auto parsed = std::make_unique<TUpdateInfo>();
    QString error;
    if (!ParseUpdateInfo(document, url.fileName(), *parsed, error)) {
        Report(wusIncorrectSource, error);
        return false;
    }
    // One name leading outside the folder rejects the whole file, and m_Info stays empty.
    for (const TUpdateFile& file : parsed->Files) {
        if (!StaysInsideFolder(m_ProgramFolder, file.Name)) {
            Report(wusIncorrectSource, QStringLiteral("%1 leads outside the program's folder").arg(file.Name));
            return false;
        }
    }
    m_Info = std::move(parsed);
    return true;
}

bool TWebUpdateComponent::DownloadFiles(Run& Current, const QList<qsizetype>& Chosen)
{
    Current.Staging = std::make_unique<TUpdateStaging>(m_ProgramFolder);
    if (!Current.Staging->IsValid()) {
        Report(wusFileReplaceError,
               QStringLiteral("cannot write into the program's folder: ") + Current.Staging->ErrorString());
        return false;
    }
    for (const qsizetype index : Chosen) {
        // m_Cancelled is checked before each file and once more after the last.
        if (m_Cancelled || !DownloadFile(Current, index))
            return false;
    }
    return !m_Cancelled;
}

bool TWebUpdateComponent::DownloadFile(Run& Current, qsizetype Index)
{
    const TUpdateFile& file = m_Info->Files[Index];
    // file.Url is resolved against the information file's address, so a relative name is fetched
    // from its folder.
    const QUrl address = QUrl(m_URL).resolved(QUrl(file.Url));
    QFile out(Current.Staging->DownloadPath(Index));
    // NewOnly fails when the path already exists, so a leftover file is never written over.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        Report(wusFileReplaceError, QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    bool writeFailed = false;
    // Reports zero before the first piece, then after each piece accepted.
    const auto progress = [&] {
        if (OnFileProgress)
            OnFileProgress(this, file.Name, ProgressUnits(received, file.Size), ProgressUnits(file.Size, file.Size));
    };
    progress();
    const TTransferResult result = Current.Transfer->Get(address, [&](const QByteArray& Piece) {
        // A body longer than file.Size is stopped before writing: Size 1000, 990 received and a
        // 20-byte piece are refused.
        if (received + Piece.size() > file.Size)
            return false;
        // A short write is recorded, so it is reported as a write failure rather than a wrong
        // file.
        writeFailed = out.write(Piece) != Piece.size();
        if (writeFailed)
            return false;
        hash.addData(Piece);
        received += Piece.size();
        progress();
        return true;
    });
    // toRefused falls through: writeFailed tells a failed write from a body that was too long.
    if (result.Outcome == toFailed || result.Outcome == toCancelled) {
        ReportTransfer(result);
        return false;
    }
    // The data is flushed and synced before the file is accepted, so what is installed is on disk.
    if (writeFailed || !out.flush() || ::fsync(out.handle()) != 0) {
        Report(wusFileReplaceError, QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
        return false;
    }
    // received != Size also catches a body that ended short.
    if (result.Outcome == toRefused || received != file.Size || hash.result() != file.Sha256) {
        Report(wusIncorrectSource, QStringLiteral("%1 is not the file the update describes").arg(file.Name));
        return false;
    }
    const QFileDevice::Permissions readable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions runnable = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    out.setPermissions(file.Executable ? readable | runnable : readable);
    return true;
}

bool TWebUpdateComponent::Install(Run& Current, const QList<qsizetype>& Chosen)
{
    // Starts true, so without a handler the files are installed.
    bool allow = true;
    if (OnAppRestart)
        OnAppRestart(this, allow);
    // The last point at which the update stops with the program's folder unchanged.
    if (m_Cancelled || !allow)
        return false;
    QList<TStagedFile> files;
    for (const qsizetype index : Chosen) {
        const TUpdateFile& file = m_Info->Files[index];
        files.append({file.Name, Current.Staging->DownloadPath(index), file.Size, file.Sha256});
    }
    QString error;
    if (!InstallStagedFiles(m_ProgramFolder, files, *Current.Staging, error)) {
        Report(wusFileReplaceError, error);
        return false;
    }
    Current.Staging.reset();
    // The restart waits for m_RestartAfterPid, by default this process, so OnQuitForRestart must
    // let the program end.
    if (!SpawnRestart(m_RestartProgram, m_RestartAfterPid, error)) {
        Report(wusRestartError, error);
        return false;
    }
    if (OnQuitForRestart)
        OnQuitForRestart(this);
    return true;
}

void TWebUpdateComponent::Report(qint32 StatusCode, const QString& Text, qint32 ErrCode)
{
    if (OnStatus)
        OnStatus(this, Text, StatusCode, ErrCode);
}

void TWebUpdateComponent::ReportTransfer(const TTransferResult& Result)
{
    if (Result.Outcome == toCancelled)
        return; // cancelled on request: nothing to report
    // Only the information file's fetch reaches this with toRefused: DownloadFile and the
    // signature fetch handle theirs themselves.
    if (Result.Outcome == toRefused)
        Report(wusIncorrectSource, QStringLiteral("more data than the file may hold"));
    else
        Report(Result.StatusCode, Result.Text, Result.ErrCode);
}
