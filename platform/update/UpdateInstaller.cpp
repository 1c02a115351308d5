#include "platform/update/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "quellmark.update")

const QString StagingPrefix = QStringLiteral(".update-quellmark-");
// A staging folder that is no longer needed takes this name, with its six letters or digits,
// before anything in it is removed: whatever a kill leaves of it, the next start removes it at
// once. The folders being made never have it, and earlier versions leave it alone.
const QString FinishedPrefix = StagingPrefix + QStringLiteral("done-");
// The lock file, whose name marks a staging folder as this program's. It is locked under the
// name with ".part" before it gets its own.
const QString LockName = QStringLiteral("update.lock");
const QString LockPartName = QStringLiteral("update.lock.part");
// A staging folder gets its mark within moments of being made, and an earlier version's install
// ends within moments of writing its journal: anything older was left by a crash.
constexpr qint64 MomentsSeconds = 60;

enum TStagingLayout
{
    NotStaging,
    OwnLayout,      // made by this version: its name and its lock file
    EarlierLayout,  // made by an earlier version: ".update-" and six letters or digits, the folder locked
    FinishedLayout, // no longer needed, being removed
};

enum TLockOutcome
{
    Locked,
    Busy,     // a running update holds it
    Unmarked, // without its lock file: being made, or a crash came first
    LockFailed,
};

bool IsInside(const QString& Path, const QString& Root)
{
    const QString prefix = Root.endsWith(u'/') ? Root : Root + u'/';
    return Path == Root || Path.startsWith(prefix);
}

TStagingLayout LayoutOf(const QString& Name)
{
    static const QRegularExpression own(QRegularExpression::anchoredPattern(QRegularExpression::escape(StagingPrefix) +
                                                                            QStringLiteral("[A-Za-z0-9]{6}")));
    static const QRegularExpression earlier(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.update-[A-Za-z0-9]{6}")));
    static const QRegularExpression finished(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(FinishedPrefix) + QStringLiteral("[A-Za-z0-9]{6}")));
    if (own.match(Name).hasMatch())
        return OwnLayout;
    if (finished.match(Name).hasMatch())
        return FinishedLayout;
    return earlier.match(Name).hasMatch() ? EarlierLayout : NotStaging;
}

// Removes the files in Staging but its lock file; what is not a file stays, and with it the folder.
void RemoveFilesIn(const TStagingFolder& Staging, const TInstallStepEvent& AfterEachStep)
{
    // A descriptor of its own for reading the entries, which closedir closes.
    DIR* entries = ::fdopendir(::openat(Staging.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (entries == nullptr)
        return;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(entries))
        names.append(entry->d_name);
    ::closedir(entries);
    const QByteArray lock = NativePath(LockName);
    for (const QByteArray& name : names) {
        if (name != "." && name != ".." && name != lock && ::unlinkat(Staging.Fd, name.constData(), 0) == 0)
            StepDone(AfterEachStep);
    }
}

// Removes a staging folder that is no longer needed. It takes its finished name first; only where
// that rename fails does it go under its own name, and then the journal goes first, so that what a
// kill leaves is never taken for an install to finish, and the lock file last, so that it is never
// taken for a folder being made, which a start leaves for a minute. Only files are removed from
// it: a folder that holds anything else stays.
bool RemoveStagingFolder(const TStagingFolder& Staging, TFileDescriptor& Lock, const TInstallStepEvent& AfterEachStep)
{
    const QString parent = QFileInfo(Staging.Path).absolutePath();
    const QString finished = parent + u'/' + FinishedPrefix + Staging.Path.right(6);
    QString path = Staging.Path;
    if (path != finished && ::rename(NativePath(path).constData(), NativePath(finished).constData()) == 0) {
        SyncFolder(parent);
        path = finished;
        StepDone(AfterEachStep);
    }
    if (RemoveInstallJournal(Staging))
        StepDone(AfterEachStep);
    RemoveFilesIn(Staging, AfterEachStep);
    // Closed first: a file system that keeps a removed file while it is open under a hidden name
    // in its folder (NFS, FUSE) would keep the folder too.
    Lock.Reset();
    if (::unlinkat(Staging.Fd, NativePath(LockName).constData(), 0) == 0)
        StepDone(AfterEachStep);
    const bool removed = ::rmdir(NativePath(path).constData()) == 0;
    SyncFolder(parent);
    if (removed)
        StepDone(AfterEachStep);
    return removed;
}

// Says once why a staging folder is left as it is; false, since it stays.
bool Leave(const QString& Reason)
{
    qCWarning(lcUpdate).noquote() << "left as it is:" << Reason;
    return false;
}

// The write permissions for others that a staging folder may have: those that let nobody change it
// who cannot already change the program's files in Program, the folder it lies in. In a folder with
// the sticky bit others may add files but change none of ours, so none.
mode_t OpennessAllowed(const struct stat& Staging, const struct stat& Program)
{
    if ((Program.st_mode & S_ISVTX) != 0)
        return 0;
    mode_t allowed = (Program.st_mode & S_IWOTH) != 0 ? S_IWGRP | S_IWOTH : 0;
    if (Staging.st_gid == Program.st_gid)
        allowed |= Program.st_mode & S_IWGRP;
    return allowed;
}

// Only a folder of this user's that nobody else can change, or nobody who could not change the
// program anyway, may decide what happens to their program. Where the file system keeps no Unix
// permissions (vfat, exFAT or NTFS mounted with umask=000, CIFS with dir_mode=0777) every folder
// shows rwxrwxrwx, the program's folder too: a staging folder there is as open as the program and
// no more. The install checks its own folder with this before it changes anything, so that the
// next start never refuses what an install made. False, with Why, for a folder that does not pass.
bool IsTrustedStagingFolder(int StagingFd, int ProgramFolderFd, const QString& Path, QString& Why)
{
    struct stat staging
    {};
    struct stat program
    {};
    if (::fstat(StagingFd, &staging) != 0 || !S_ISDIR(staging.st_mode) || staging.st_uid != ::geteuid()) {
        Why = QStringLiteral("%1 is not a folder of this user's").arg(Path);
        return false;
    }
    if (::fstat(ProgramFolderFd, &program) != 0 ||
        (staging.st_mode & (S_IWGRP | S_IWOTH) & ~OpennessAllowed(staging, program)) != 0) {
        Why = QStringLiteral("%1 lets others change it who cannot change the program's folder").arg(Path);
        return false;
    }
    return true;
}

qint64 SecondsSinceChange(int Fd)
{
    struct stat status
    {};
    return ::fstat(Fd, &status) == 0 ? std::time(nullptr) - status.st_mtime : 0;
}

// Only "held by another" means that a running update has it; any other failure says nothing about
// that and must not be taken for a free folder.
TLockOutcome TryLock(int Fd, const QString& Path, QString& Error)
{
    if (::flock(Fd, LOCK_EX | LOCK_NB) == 0)
        return Locked;
    if (errno == EWOULDBLOCK)
        return Busy;
    Error = SystemError(QStringLiteral("cannot lock"), Path);
    return LockFailed;
}

// Opened for writing: where the file system emulates the lock (NFS), an exclusive lock needs it.
TLockOutcome LockOwnLayout(const TStagingFolder& Staging, TFileDescriptor& Lock, QString& Error)
{
    const QString path = Staging.Path + u'/' + LockName;
    const int fd =
        ::openat(Staging.Fd, NativePath(LockName).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return Unmarked;
    Lock.Reset(fd);
    struct stat status
    {};
    if (!Lock.IsOpen() || ::fstat(Lock.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        Error = QStringLiteral("%1 is not a plain file of this user's").arg(path);
        return LockFailed;
    }
    return TryLock(Lock.Get(), path, Error);
}

// An earlier version locked the folder itself, through a descriptor opened for reading, which a
// network file system cannot lock: there it never held a lock, and only the journal's age tells
// a crash from an install going on.
TLockOutcome LockEarlierLayout(const TStagingFolder& Staging, QString& Error)
{
    const TLockOutcome outcome = TryLock(Staging.Fd, Staging.Path, Error);
    return outcome == LockFailed && InstallJournalAge(Staging) >= MomentsSeconds ? Locked : outcome;
}

// Undone only under a durable mark: a crash in an unmarked undo would let the next start finish
// the install over files already put back.
bool Undo(const QString& Folder, const TStagingFolder& Staging, const TInstallJournal& Journal,
          const TInstallStepEvent& AfterEachStep, QString& Error)
{
    if (!IsRollBackMarked(Staging)) {
        QString markError;
        if (!MarkRollBack(Staging, markError)) {
            Error += QStringLiteral("; ") + markError;
            return false;
        }
        StepDone(AfterEachStep);
    }
    return RollBack(Folder, Staging, Journal, AfterEachStep, Error);
}

// Brings a staging folder locked through Lock to an end; false when it stays.
bool FinishOrUndo(const QString& Folder, const TStagingFolder& Staging, TFileDescriptor& Lock,
                  const TInstallStepEvent& AfterEachStep)
{
    if (!HasInstallJournal(Staging))
        return RemoveStagingFolder(Staging, Lock, AfterEachStep); // a download, or an install that had not begun
    TInstallJournal journal;
    QString error;
    if (!ReadInstallJournal(Staging, journal, error))
        return Leave(error);
    const TStagedFilesState staged = CheckStagedFiles(Staging, journal, error);
    if (staged == StagedFilesUntrusted)
        return Leave(error);
    if (IsRollBackMarked(Staging) || staged == StagedFilesSpoiled ||
        !RollForward(Folder, Staging, journal, AfterEachStep, error)) {
        qCWarning(lcUpdate) << "undoing an interrupted update:" << error;
        if (!Undo(Folder, Staging, journal, AfterEachStep, error)) {
            qCWarning(lcUpdate) << "an interrupted update stays in" << Staging.Path << "for the next start:" << error;
            return false;
        }
    }
    RemoveStagingFolder(Staging, Lock, AfterEachStep);
    return true;
}

// Brings one staging folder that no running update holds to an end, when it is this program's
// and this user's alone; false when it stays.
bool RecoverStaging(const QString& Folder, int FolderFd, const QString& Name, const TInstallStepEvent& AfterEachStep)
{
    const TStagingLayout layout = LayoutOf(Name);
    if (layout == NotStaging)
        return true; // another program's
    const TFileDescriptor fd(
        ::openat(FolderFd, NativePath(Name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const TStagingFolder staging{fd.Get(), Folder + u'/' + Name};
    if (layout == EarlierLayout && !(fd.IsOpen() && HasInstallJournal(staging)))
        return true; // another program's, or a download that an earlier version left
    if (!fd.IsOpen())
        return Leave(SystemError(QStringLiteral("cannot open"), staging.Path));
    QString error;
    if (!IsTrustedStagingFolder(fd.Get(), FolderFd, staging.Path, error))
        return Leave(error);
    TFileDescriptor lock;
    if (layout == FinishedLayout)
        return RemoveStagingFolder(staging, lock, AfterEachStep); // whoever was removing it, nothing in it counts
    switch (layout == OwnLayout ? LockOwnLayout(staging, lock, error) : LockEarlierLayout(staging, error)) {
    case Locked:
        return FinishOrUndo(Folder, staging, lock, AfterEachStep);
    case Busy:
        return true; // a running update's
    case Unmarked:
        return SecondsSinceChange(fd.Get()) < MomentsSeconds || RemoveStagingFolder(staging, lock, AfterEachStep);
    case LockFailed:
        break;
    }
    return Leave(error);
}

// Notes the folders on the way to Name that do not exist yet.
bool PlanFolders(const QString& Folder, const QString& Name, QStringList& Folders, QString& Error)
{
    const QStringList parts = Name.split(u'/');
    QString name;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        name += (name.isEmpty() ? QString() : QStringLiteral("/")) + parts[i];
        struct stat status
        {};
        if (::stat(NativePath(Folder + u'/' + name).constData(), &status) != 0) {
            if (!Folders.contains(name))
                Folders.append(name);
        } else if (!S_ISDIR(status.st_mode)) {
            Error = QStringLiteral("%1/%2 is in the way of a folder").arg(Folder, name);
            return false;
        }
    }
    return true;
}

// Checks every file against the program's folder as it is now and writes down what the install
// will do, before anything changes.
bool PlanInstall(const QString& Folder, const QList<TStagedFile>& Files, const TUpdateStaging& Staging,
                 TInstallJournal& Journal, QString& Error)
{
    for (qsizetype i = 0; i < Files.size(); ++i) {
        const TStagedFile& file = Files[i];
        if (!StaysInsideFolder(Folder, file.Name)) {
            Error = QStringLiteral("%1 leads outside the program's folder").arg(file.Name);
            return false;
        }
        const QFileInfo staged(file.StagedPath);
        const QFileInfo target(Folder + u'/' + file.Name);
        if (target.isDir() && !target.isSymLink()) {
            Error = QStringLiteral("%1 is a folder").arg(target.filePath());
            return false;
        }
        if (staged.absolutePath() != Staging.Path()) {
            Error = QStringLiteral("%1 is not in the staging folder").arg(file.StagedPath);
            return false;
        }
        if (!PlanFolders(Folder, file.Name, Journal.Folders, Error))
            return false;
        Journal.Files.append({file.Name, staged.fileName(), QFileInfo(Staging.BackupPath(i)).fileName(),
                              target.exists() || target.isSymLink(), file.Size, file.Sha256});
    }
    return true;
}

} // namespace

TUpdateStaging::TUpdateStaging(const QString& ProgramFolder, const TInstallStepEvent& AfterEachStep)
{
    if (Make(ProgramFolder, AfterEachStep) && Lock(AfterEachStep)) {
        SyncFolder(ProgramFolder); // the folder's name lasts before anything in it is relied on
        return;
    }
    if (!m_Folder.Path.isEmpty())
        RemoveStagingFolder(m_Folder, m_Lock, {});
    m_Lock.Reset();
}

TUpdateStaging::~TUpdateStaging()
{
    if (!m_Keep)
        Remove();
}

bool TUpdateStaging::Remove(const TInstallStepEvent& AfterEachStep)
{
    return IsValid() && RemoveStagingFolder(m_Folder, m_Lock, AfterEachStep);
}

bool TUpdateStaging::Make(const QString& ProgramFolder, const TInstallStepEvent& AfterEachStep)
{
    m_ProgramFolderFd.Reset(::open(NativePath(ProgramFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QByteArray path = NativePath(ProgramFolder + u'/' + StagingPrefix + QStringLiteral("XXXXXX"));
    if (!m_ProgramFolderFd.IsOpen() || ::mkdtemp(path.data()) == nullptr) {
        m_Error = SystemError(QStringLiteral("cannot make a folder in"), ProgramFolder);
        return false;
    }
    m_Folder.Path = QFile::decodeName(path);
    StepDone(AfterEachStep);
    m_FolderFd.Reset(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    m_Folder.Fd = m_FolderFd.Get();
    if (!m_FolderFd.IsOpen()) {
        m_Error = SystemError(QStringLiteral("cannot open"), m_Folder.Path);
        return false;
    }
    return IsTrusted(m_Error);
}

bool TUpdateStaging::IsTrusted(QString& Error) const
{
    if (IsTrustedStagingFolder(m_Folder.Fd, m_ProgramFolderFd.Get(), m_Folder.Path, Error))
        return true;
    Error += QStringLiteral(", so that a start after a crash could neither finish nor undo an update there");
    return false;
}

// The lock file gets the name that marks the folder only once it is locked, so that a start of the
// program never finds the mark of a folder that is being made without its lock.
bool TUpdateStaging::Lock(const TInstallStepEvent& AfterEachStep)
{
    const QByteArray part = NativePath(LockPartName);
    m_Lock.Reset(::openat(m_Folder.Fd, part.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // An update that cannot hold its folder would be taken for one that a crash left.
    if (!m_Lock.IsOpen() || ::flock(m_Lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        m_Error = SystemError(QStringLiteral("cannot lock"), m_Folder.Path + u'/' + LockPartName);
        return false;
    }
    StepDone(AfterEachStep);
    if (::renameat(m_Folder.Fd, part.constData(), m_Folder.Fd, NativePath(LockName).constData()) != 0) {
        m_Error = SystemError(QStringLiteral("cannot mark"), m_Folder.Path);
        return false;
    }
    SyncFolder(m_Folder.Fd);
    StepDone(AfterEachStep);
    return true;
}

QString TUpdateStaging::DownloadPath(qsizetype Index) const
{
    return m_Folder.Path + QStringLiteral("/new-%1").arg(Index);
}

QString TUpdateStaging::BackupPath(qsizetype Index) const
{
    return m_Folder.Path + QStringLiteral("/old-%1").arg(Index);
}

bool StaysInsideFolder(const QString& Folder, const QString& Name)
{
    const QString root = QFileInfo(Folder).canonicalFilePath();
    if (root.isEmpty())
        return false;
    const QStringList parts = Name.split(u'/');
    QString path = root;
    // The last part itself may be a link: the rename replaces the link, never what it points at.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QFileInfo info(path + u'/' + parts[i]);
        if (!info.exists() && !info.isSymLink())
            return true; // from here on, folders that the update makes itself
        path = info.canonicalFilePath();
        if (path.isEmpty() || !IsInside(path, root))
            return false;
    }
    return true;
}

bool InstallStagedFiles(const QString& Folder, const QList<TStagedFile>& Files, TUpdateStaging& Staging, QString& Error,
                        const TInstallStepEvent& AfterEachStep)
{
    TInstallJournal journal;
    // Checked again: the folder may have changed during the download.
    if (!Staging.IsTrusted(Error) || !PlanInstall(Folder, Files, Staging, journal, Error) ||
        !WriteInstallJournal(Staging.Folder(), journal, Error))
        return false;
    StepDone(AfterEachStep);
    if (RollForward(Folder, Staging.Folder(), journal, AfterEachStep, Error)) {
        Staging.Remove(AfterEachStep);
        return true;
    }
    // Without the mark the next start finishes or undoes the install from the journal.
    if (Undo(Folder, Staging.Folder(), journal, AfterEachStep, Error))
        Staging.Remove(AfterEachStep);
    else
        Staging.KeepForNextStart(); // the old files it could not put back are still in there
    return false;
}

bool RecoverInterruptedUpdates(const QString& Folder, const TInstallStepEvent& AfterEachStep)
{
    const TFileDescriptor folder(::open(NativePath(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QStringList names = QDir(Folder).entryList(
        {QStringLiteral(".update-*")}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    bool whole = true;
    for (const QString& name : names)
        whole = RecoverStaging(Folder, folder.Get(), name, AfterEachStep) && whole;
    return whole;
}

QString RunningProgramFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

bool SpawnRestart(const QString& Program, qint64 WaitForPid, QString& Error)
{
    const QFileInfo program(Program);
    if (!program.isFile() || !program.isExecutable()) {
        Error = QStringLiteral("%1 is not an executable program").arg(Program);
        return false;
    }
    // A small shell waits for the old process; a zombie counts as ended, since its files are closed.
    const QString script = QStringLiteral(
        "while [ -d \"/proc/$1\" ] && ! grep -qs '^State:[[:space:]]*Z' \"/proc/$1/status\"; do sleep 0.2; done; "
        "exec \"$2\"");
    const QStringList arguments{QStringLiteral("-c"), script, QStringLiteral("restart"), QString::number(WaitForPid),
                                program.absoluteFilePath()};
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), arguments, program.absolutePath())) {
        Error = QStringLiteral("cannot start /bin/sh to restart %1").arg(Program);
        return false;
    }
    return true;
}
