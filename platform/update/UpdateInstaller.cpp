#include "platform/update/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "quellmark.update")

QByteArray Native(const QString& Path)
{
    return QFile::encodeName(Path);
}

bool IsInside(const QString& Path, const QString& Root)
{
    const QString prefix = Root.endsWith(u'/') ? Root : Root + u'/';
    return Path == Root || Path.startsWith(prefix);
}

// Holds Folder for this process until the descriptor is closed (also by the process's end); -1
// when another process holds it or it cannot be opened. On a file system without locks the folder
// is taken unlocked.
int LockFolder(const QString& Folder)
{
    const int fd = ::open(Native(Folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return -1;
    }
    return fd;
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
        if (::stat(Native(Folder + u'/' + name).constData(), &status) != 0) {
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

// Brings one staging folder that no running update holds to an end; false when it has to stay.
bool RecoverStaging(const QString& Folder, const QString& Staging, const TInstallStepEvent& AfterEachStep)
{
    const int lock = LockFolder(Staging);
    if (lock < 0)
        return true; // a running update's, or not ours to touch
    TInstallJournal journal;
    QString error;
    bool whole = true;
    if (HasInstallJournal(Staging)) {
        whole = ReadInstallJournal(Staging, journal, error);
        if (whole && (IsRollBackMarked(Staging) || !StagedFilesIntact(Staging, journal, error) ||
                      !RollForward(Folder, Staging, journal, AfterEachStep, error))) {
            qCWarning(lcUpdate) << "undoing an interrupted update:" << error;
            // Undone only under a durable mark: a crash in an unmarked undo would let the next
            // start finish the install over files already put back.
            bool marked = IsRollBackMarked(Staging);
            if (!marked && (marked = MarkRollBack(Staging, error)) && AfterEachStep)
                AfterEachStep();
            whole = marked && RollBack(Folder, Staging, journal, AfterEachStep, error);
        }
    }
    if (whole)
        RemoveStagingFolder(Staging);
    else
        qCWarning(lcUpdate) << "an interrupted update stays in" << Staging << "for the next start:" << error;
    ::close(lock);
    return whole;
}

} // namespace

TUpdateStaging::TUpdateStaging(const QString& ProgramFolder) : m_Dir(ProgramFolder + QStringLiteral("/.update-XXXXXX"))
{
    m_Dir.setAutoRemove(false); // removed here, the journal first, or kept
    if (m_Dir.isValid())
        m_LockFd = LockFolder(m_Dir.path());
}

TUpdateStaging::~TUpdateStaging()
{
    if (m_Dir.isValid() && !m_Keep)
        RemoveStagingFolder(m_Dir.path());
    if (m_LockFd >= 0)
        ::close(m_LockFd);
}

QString TUpdateStaging::DownloadPath(qsizetype Index) const
{
    return m_Dir.filePath(QStringLiteral("new-%1").arg(Index));
}

QString TUpdateStaging::BackupPath(qsizetype Index) const
{
    return m_Dir.filePath(QStringLiteral("old-%1").arg(Index));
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
    if (!PlanInstall(Folder, Files, Staging, journal, Error) || !WriteInstallJournal(Staging.Path(), journal, Error))
        return false;
    if (AfterEachStep)
        AfterEachStep();
    if (RollForward(Folder, Staging.Path(), journal, AfterEachStep, Error))
        return true;
    // Undone only under a durable mark (see the recovery); without one the next start finishes
    // or undoes the install from the journal.
    QString undoError;
    if (!MarkRollBack(Staging.Path(), undoError)) {
        Staging.KeepForNextStart();
        return false;
    }
    if (AfterEachStep)
        AfterEachStep();
    if (!RollBack(Folder, Staging.Path(), journal, AfterEachStep, Error))
        Staging.KeepForNextStart(); // the old files it could not put back are still in there
    return false;
}

bool RecoverInterruptedUpdates(const QString& Folder, const TInstallStepEvent& AfterEachStep)
{
    bool whole = true;
    const QFileInfoList stagings =
        QDir(Folder).entryInfoList({QStringLiteral(".update-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& staging : stagings) {
        if (!staging.isSymLink())
            whole = RecoverStaging(Folder, staging.filePath(), AfterEachStep) && whole;
    }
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
