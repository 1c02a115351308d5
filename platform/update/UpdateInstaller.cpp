#include "platform/update/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct TReplacedFile
{
    QString Target;
    QString Backup; // empty: there was no old file
};

QByteArray Native(const QString& Path)
{
    return QFile::encodeName(Path);
}

QString SystemError(const QString& What, const QString& Path)
{
    return QStringLiteral("%1 %2: %3").arg(What, Path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool IsInside(const QString& Path, const QString& Root)
{
    const QString prefix = Root.endsWith(u'/') ? Root : Root + u'/';
    return Path == Root || Path.startsWith(prefix);
}

// Makes the folders on the way to Name that do not exist yet, noting each one made.
bool MakeParents(const QString& Folder, const QString& Name, QStringList& Made, QString& Error)
{
    const QStringList parts = Name.split(u'/');
    QString path = Folder;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += u'/' + parts[i];
        struct stat status
        {};
        if (::stat(Native(path).constData(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                Error = QStringLiteral("%1 is in the way of a folder").arg(path);
                return false;
            }
            continue;
        }
        if (::mkdir(Native(path).constData(), 0755) != 0) {
            Error = SystemError(QStringLiteral("cannot make the folder"), path);
            return false;
        }
        Made.append(path);
    }
    return true;
}

// Keeps the old file under Backup: a second name for it where the file system allows one,
// else a copy.
bool KeepOldFile(const QString& Target, const QString& Backup, QString& Error)
{
    if (::link(Native(Target).constData(), Native(Backup).constData()) == 0 || QFile::copy(Target, Backup))
        return true;
    Error = SystemError(QStringLiteral("cannot keep the old file"), Target);
    return false;
}

bool ReplaceOne(const QString& Folder, const TStagedFile& File, const QString& Backup, QStringList& Made,
                TReplacedFile& Replaced, QString& Error)
{
    const QString target = Folder + u'/' + File.Name;
    if (!StaysInsideFolder(Folder, File.Name)) {
        Error = QStringLiteral("%1 leads outside the program's folder").arg(File.Name);
        return false;
    }
    if (!MakeParents(Folder, File.Name, Made, Error))
        return false;
    struct stat status
    {};
    const bool exists = ::lstat(Native(target).constData(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        Error = QStringLiteral("%1 is a folder").arg(target);
        return false;
    }
    if (exists && !KeepOldFile(target, Backup, Error))
        return false;
    if (::rename(Native(File.StagedPath).constData(), Native(target).constData()) != 0) {
        Error = SystemError(QStringLiteral("cannot replace"), target);
        return false;
    }
    Replaced = {target, exists ? Backup : QString()};
    return true;
}

void PutBack(const QList<TReplacedFile>& Replaced, const QStringList& Made, QString& Error)
{
    for (auto file = Replaced.crbegin(); file != Replaced.crend(); ++file) {
        const bool restored = file->Backup.isEmpty()
                                  ? ::unlink(Native(file->Target).constData()) == 0
                                  : ::rename(Native(file->Backup).constData(), Native(file->Target).constData()) == 0;
        if (!restored)
            Error += QStringLiteral("; ") + SystemError(QStringLiteral("cannot put back"), file->Target);
    }
    for (auto folder = Made.crbegin(); folder != Made.crend(); ++folder)
        ::rmdir(Native(*folder).constData());
}

// Makes the renames in the folders of the replaced files last over a power failure.
void SyncFolders(const QList<TReplacedFile>& Replaced)
{
    QSet<QString> folders;
    for (const TReplacedFile& file : Replaced)
        folders.insert(QFileInfo(file.Target).absolutePath());
    for (const QString& folder : folders) {
        const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

} // namespace

TUpdateStaging::TUpdateStaging(const QString& ProgramFolder) : m_Dir(ProgramFolder + QStringLiteral("/.update-XXXXXX"))
{}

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

bool InstallStagedFiles(const QString& Folder, const QList<TStagedFile>& Files, const TUpdateStaging& Staging,
                        QString& Error)
{
    QList<TReplacedFile> replaced;
    QStringList made;
    for (qsizetype i = 0; i < Files.size(); ++i) {
        TReplacedFile file;
        if (!ReplaceOne(Folder, Files[i], Staging.BackupPath(i), made, file, Error)) {
            PutBack(replaced, made, Error);
            return false;
        }
        replaced.append(file);
    }
    SyncFolders(replaced);
    return true;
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
