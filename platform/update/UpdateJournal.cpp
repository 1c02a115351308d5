#include "platform/update/UpdateJournal.h"

#include "platform/AtomicSave.h"

#include "platform/update/UpdateInfo.h"
#include "platform/update/UpdateInstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QString JournalName = QStringLiteral("journal");
const QString RollBackMarkName = QStringLiteral("roll-back");

QByteArray Native(const QString& Path)
{
    return QFile::encodeName(Path);
}

QString SystemError(const QString& What, const QString& Path)
{
    return QStringLiteral("%1 %2: %3").arg(What, Path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool Exists(const QString& Path)
{
    struct stat status
    {};
    return ::lstat(Native(Path).constData(), &status) == 0;
}

void Step(const TInstallStepEvent& AfterEachStep)
{
    if (AfterEachStep)
        AfterEachStep();
}

// Makes what was written into Folder's entries (new names, renames, removals) last over a power
// failure.
void SyncFolder(const QString& Folder)
{
    const int fd = ::open(Native(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void SyncFoldersOf(const QString& Folder, const TInstallJournal& Journal)
{
    QSet<QString> folders{Folder};
    for (const TJournalFile& file : Journal.Files)
        folders.insert(QFileInfo(Folder + u'/' + file.Name).absolutePath());
    for (const QString& folder : folders)
        SyncFolder(folder);
}

// A name the journal may use inside the staging folder.
bool IsStagingName(const QString& Name, const QString& Prefix)
{
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    return Name.startsWith(Prefix) && digits.match(Name.mid(Prefix.size())).hasMatch();
}

QJsonObject FileToJson(const TJournalFile& File)
{
    return {{QStringLiteral("name"), File.Name},
            {QStringLiteral("staged"), File.Staged},
            {QStringLiteral("backup"), File.Backup},
            {QStringLiteral("hadOld"), File.HadOld},
            {QStringLiteral("size"), static_cast<double>(File.Size)},
            {QStringLiteral("sha256"), QString::fromLatin1(File.Sha256.toHex())}};
}

bool FileFromJson(const QJsonObject& Object, TJournalFile& File)
{
    File.Name = Object.value(QStringLiteral("name")).toString();
    File.Staged = Object.value(QStringLiteral("staged")).toString();
    File.Backup = Object.value(QStringLiteral("backup")).toString();
    File.HadOld = Object.value(QStringLiteral("hadOld")).toBool();
    File.Size = static_cast<qint64>(Object.value(QStringLiteral("size")).toDouble(-1));
    File.Sha256 = QByteArray::fromHex(Object.value(QStringLiteral("sha256")).toString().toLatin1());
    return IsConfinedFileName(File.Name) && IsStagingName(File.Staged, QStringLiteral("new-")) &&
           IsStagingName(File.Backup, QStringLiteral("old-")) && File.Size >= 0 && File.Sha256.size() == 32;
}

// Keeps the old file under Backup: a second name for it where the file system allows one, else a
// copy that gets its name only once it is whole.
bool KeepOldFile(const QString& Target, const QString& Backup, QString& Error)
{
    if (::link(Native(Target).constData(), Native(Backup).constData()) == 0)
        return true;
    const QString part = Backup + QStringLiteral(".part");
    QFile::remove(part);
    if (QFile::copy(Target, part) && ::rename(Native(part).constData(), Native(Backup).constData()) == 0)
        return true;
    Error = SystemError(QStringLiteral("cannot keep the old file"), Target);
    return false;
}

bool MakeFolders(const QString& Folder, const QStringList& Folders, const TInstallStepEvent& AfterEachStep,
                 QString& Error)
{
    for (const QString& name : Folders) {
        const QString path = Folder + u'/' + name;
        if (QFileInfo(path).isDir())
            continue;
        if (!StaysInsideFolder(Folder, name) || ::mkdir(Native(path).constData(), 0755) != 0) {
            Error = SystemError(QStringLiteral("cannot make the folder"), path);
            return false;
        }
        Step(AfterEachStep);
    }
    return true;
}

bool PutInPlace(const QString& Folder, const QString& Staging, const TJournalFile& File,
                const TInstallStepEvent& AfterEachStep, QString& Error)
{
    const QString staged = Staging + u'/' + File.Staged;
    const QString backup = Staging + u'/' + File.Backup;
    const QString target = Folder + u'/' + File.Name;
    if (!Exists(staged))
        return true; // in place already
    if (!StaysInsideFolder(Folder, File.Name)) {
        Error = QStringLiteral("%1 leads outside the program's folder").arg(File.Name);
        return false;
    }
    if (File.HadOld && !Exists(backup)) {
        if (!KeepOldFile(target, backup, Error))
            return false;
        SyncFolder(Staging); // the old file must be safe before it is replaced
        Step(AfterEachStep);
    }
    if (::rename(Native(staged).constData(), Native(target).constData()) != 0) {
        Error = SystemError(QStringLiteral("cannot replace"), target);
        return false;
    }
    Step(AfterEachStep);
    return true;
}

bool PutBack(const QString& Folder, const QString& Staging, const TJournalFile& File,
             const TInstallStepEvent& AfterEachStep, QString& Error)
{
    const QString backup = Staging + u'/' + File.Backup;
    const QString target = Folder + u'/' + File.Name;
    if (Exists(Staging + u'/' + File.Staged))
        return true; // never replaced
    if (!StaysInsideFolder(Folder, File.Name)) {
        Error += QStringLiteral("; %1 leads outside the program's folder").arg(File.Name);
        return false;
    }
    bool changed = false;
    if (File.HadOld && Exists(backup)) {
        if (::rename(Native(backup).constData(), Native(target).constData()) != 0) {
            Error += QStringLiteral("; ") + SystemError(QStringLiteral("cannot put back"), target);
            return false;
        }
        changed = true;
    } else if (!File.HadOld && Exists(target)) {
        if (::unlink(Native(target).constData()) != 0) {
            Error += QStringLiteral("; ") + SystemError(QStringLiteral("cannot remove"), target);
            return false;
        }
        changed = true;
    }
    if (changed)
        Step(AfterEachStep);
    return true;
}

} // namespace

bool WriteInstallJournal(const QString& Staging, const TInstallJournal& Journal, QString& Error)
{
    QJsonArray files;
    for (const TJournalFile& file : Journal.Files)
        files.append(FileToJson(file));
    const QJsonObject root{{QStringLiteral("files"), files},
                           {QStringLiteral("folders"), QJsonArray::fromStringList(Journal.Folders)}};
    // Through the checked commit: a journal cut short by a full disk must stop the install here,
    // not turn up unreadable after a crash.
    QSaveFile out(Staging + u'/' + JournalName);
    QString reason;
    const QByteArray text = QJsonDocument(root).toJson();
    if (!OpenSaveFile(out, &reason) || !CommitSaveFile(out, out.write(text) == text.size(), &reason)) {
        Error = QStringLiteral("cannot write the install's journal: ") + reason;
        return false;
    }
    SyncFolder(Staging);
    return true;
}

bool HasInstallJournal(const QString& Staging)
{
    return Exists(Staging + u'/' + JournalName);
}

bool ReadInstallJournal(const QString& Staging, TInstallJournal& Journal, QString& Error)
{
    QFile in(Staging + u'/' + JournalName);
    const QJsonObject root =
        in.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(in.readAll()).object() : QJsonObject();
    Journal = {};
    Error = QStringLiteral("the journal in %1 cannot be read").arg(Staging);
    for (const QJsonValue& value : root.value(QStringLiteral("files")).toArray()) {
        TJournalFile file;
        if (!FileFromJson(value.toObject(), file))
            return false;
        Journal.Files.append(file);
    }
    for (const QJsonValue& value : root.value(QStringLiteral("folders")).toArray()) {
        if (!IsConfinedFileName(value.toString()))
            return false;
        Journal.Folders.append(value.toString());
    }
    if (Journal.Files.isEmpty())
        return false;
    Error.clear();
    return true;
}

bool MarkRollBack(const QString& Staging, QString& Error)
{
    QFile mark(Staging + u'/' + RollBackMarkName);
    if (!mark.open(QIODevice::WriteOnly) || !mark.flush() || ::fsync(mark.handle()) != 0) {
        Error = QStringLiteral("cannot mark the install to be undone: ") + mark.errorString();
        return false;
    }
    mark.close();
    SyncFolder(Staging);
    return true;
}

bool IsRollBackMarked(const QString& Staging)
{
    return Exists(Staging + u'/' + RollBackMarkName);
}

bool StagedFilesIntact(const QString& Staging, const TInstallJournal& Journal, QString& Error)
{
    for (const TJournalFile& file : Journal.Files) {
        QFile staged(Staging + u'/' + file.Staged);
        if (!staged.exists())
            continue;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!staged.open(QIODevice::ReadOnly) || staged.size() != file.Size || !hash.addData(&staged) ||
            hash.result() != file.Sha256) {
            Error = QStringLiteral("the new %1 waiting in %2 is not the checked one").arg(file.Name, Staging);
            return false;
        }
    }
    return true;
}

bool RollForward(const QString& Folder, const QString& Staging, const TInstallJournal& Journal,
                 const TInstallStepEvent& AfterEachStep, QString& Error)
{
    bool done = MakeFolders(Folder, Journal.Folders, AfterEachStep, Error);
    for (qsizetype i = 0; done && i < Journal.Files.size(); ++i)
        done = PutInPlace(Folder, Staging, Journal.Files[i], AfterEachStep, Error);
    SyncFoldersOf(Folder, Journal);
    return done;
}

bool RollBack(const QString& Folder, const QString& Staging, const TInstallJournal& Journal,
              const TInstallStepEvent& AfterEachStep, QString& Error)
{
    bool whole = true;
    for (auto file = Journal.Files.crbegin(); file != Journal.Files.crend(); ++file)
        whole = PutBack(Folder, Staging, *file, AfterEachStep, Error) && whole;
    for (auto folder = Journal.Folders.crbegin(); folder != Journal.Folders.crend(); ++folder) {
        if (StaysInsideFolder(Folder, *folder) && ::rmdir(Native(Folder + u'/' + *folder).constData()) == 0)
            Step(AfterEachStep);
    }
    SyncFoldersOf(Folder, Journal);
    return whole;
}

bool RemoveStagingFolder(const QString& Staging)
{
    if (::unlink(Native(Staging + u'/' + JournalName).constData()) == 0)
        SyncFolder(Staging);
    return QDir(Staging).removeRecursively();
}
