#include "platform/update/UpdateJournal.h"

#include "platform/user/FileSystemCalls.h"

#include "platform/update/UpdateInfo.h"
#include "platform/update/UpdateInstaller.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

const QString JournalName = QStringLiteral("journal");
const QString RollBackMarkName = QStringLiteral("roll-back");
// A file is written under its name with this ending and renamed once it is whole and on the disk.
const QString PartEnding = QStringLiteral(".part");

// The largest journal that is written and read; anything larger is not one and is not read. Every
// file it lists comes from the information file, which is at most MaxUpdateInfoSize. Written as
// compact JSON, a file's entry with its comma takes at most 167 bytes besides its name:
// {"backup":"old-N","hadOld":false,"name":"","sha256":"<64 digits>","size":S,"staged":"new-N"},
// S being at most 16 digits and N at most 4, since no information file holds 10,000 entries. In
// the information file the same entry takes at least 110 bytes besides the same name,
// {"name":"","url":"u","size":1e15,"sha256":"<64 digits>"}, and the name itself never fewer than
// in the journal, which escapes only what JSON must escape. So the files take at most 167/110 <
// 1.52 times the information file; the rest holds the folders the install makes. An update whose
// new folders need more than that (hundreds of folders deep) is refused before anything changes.
constexpr qint64 MaxJournalSize = 2 * MaxUpdateInfoSize;

QString PathIn(const TStagingFolder& Staging, const QString& Name)
{
    return Staging.Path + u'/' + Name;
}

bool ExistsIn(const TStagingFolder& Staging, const QString& Name)
{
    struct stat status
    {};
    return ::fstatat(Staging.Fd, NativePath(Name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Exists(const QString& Path)
{
    struct stat status
    {};
    return ::lstat(NativePath(Path).constData(), &status) == 0;
}

// Opens Name in Staging for reading when it is a plain file of this user's: never through a link,
// never waiting on a pipe or a device. Size receives its size.
TFileDescriptor OpenOwnFile(const TStagingFolder& Staging, const QString& Name, qint64& Size, QString& Error)
{
    TFileDescriptor file(
        ::openat(Staging.Fd, NativePath(Name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status
    {};
    if (!file.IsOpen()) {
        Error = errno == ELOOP ? QStringLiteral("%1 is a link").arg(PathIn(Staging, Name))
                               : SystemError(QStringLiteral("cannot open"), PathIn(Staging, Name));
    } else if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        Error = QStringLiteral("%1 is not a plain file of this user's").arg(PathIn(Staging, Name));
        file.Reset();
    }
    Size = status.st_size;
    return file;
}

bool ReadJournalText(const TStagingFolder& Staging, QByteArray& Text, QString& Error)
{
    qint64 size = 0;
    const TFileDescriptor journal = OpenOwnFile(Staging, JournalName, size, Error);
    if (!journal.IsOpen())
        return false;
    if (size > MaxJournalSize || !ReadWhole(journal.Get(), Text, MaxJournalSize)) {
        Error = QStringLiteral("%1 is not a journal of a readable size").arg(PathIn(Staging, JournalName));
        return false;
    }
    return true;
}

// Writes Name in Staging through Fill, syncs it and only then gives it its name, so that the name
// always stands for a whole file.
bool PlaceDurably(const TStagingFolder& Staging, const QString& Name, const std::function<bool(int)>& Fill)
{
    const QByteArray part = NativePath(Name + PartEnding);
    ::unlinkat(Staging.Fd, part.constData(), 0);
    const TFileDescriptor out(
        ::openat(Staging.Fd, part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.IsOpen() && Fill(out.Get()) && ::fsync(out.Get()) == 0 &&
        ::renameat(Staging.Fd, part.constData(), Staging.Fd, NativePath(Name).constData()) == 0) {
        SyncFolder(Staging.Fd);
        return true;
    }
    const int failure = errno;
    ::unlinkat(Staging.Fd, part.constData(), 0);
    errno = failure;
    return false;
}

bool CopyContent(int From, int To)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(From, buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || !WriteWhole(To, QByteArray::fromRawData(buffer, count)))
            return false;
    }
}

// Makes the changes of an install or its undoing in the program's folder and the staging folder
// last over a power failure.
void SyncFoldersOf(const QString& Folder, const TStagingFolder& Staging, const TInstallJournal& Journal)
{
    QSet<QString> folders{Folder};
    for (const TJournalFile& file : Journal.Files)
        folders.insert(QFileInfo(Folder + u'/' + file.Name).absolutePath());
    for (const QString& folder : Journal.Folders)
        folders.insert(QFileInfo(Folder + u'/' + folder).absolutePath());
    for (const QString& folder : folders)
        SyncFolder(folder);
    SyncFolder(Staging.Fd);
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
    File.Sha256 = QByteArray::fromHex(Object.value(QStringLiteral("sha256")).toString().toLatin1());
    return SizeFromJson(Object.value(QStringLiteral("size")), File.Size) && IsConfinedFileName(File.Name) &&
           IsStagingName(File.Staged, QStringLiteral("new-")) && IsStagingName(File.Backup, QStringLiteral("old-")) &&
           File.Sha256.size() == 32;
}

bool JournalFromJson(const QJsonObject& Root, TInstallJournal& Journal)
{
    for (const QJsonValue& value : Root.value(QStringLiteral("files")).toArray()) {
        TJournalFile file;
        if (!FileFromJson(value.toObject(), file))
            return false;
        Journal.Files.append(file);
    }
    for (const QJsonValue& value : Root.value(QStringLiteral("folders")).toArray()) {
        if (!IsConfinedFileName(value.toString()))
            return false;
        Journal.Folders.append(value.toString());
    }
    return !Journal.Files.isEmpty();
}

TStagedFilesState CheckStagedFile(const TStagingFolder& Staging, const TJournalFile& File, QString& Error)
{
    if (!ExistsIn(Staging, File.Staged))
        return StagedFilesIntact; // in place already
    qint64 size = 0;
    const TFileDescriptor staged = OpenOwnFile(Staging, File.Staged, size, Error);
    if (!staged.IsOpen())
        return StagedFilesUntrusted;
    // Read only when the size fits, so that nothing is read for longer than the checked file.
    QFile content;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (size != File.Size || !content.open(staged.Get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) ||
        !hash.addData(&content) || hash.result() != File.Sha256) {
        Error = QStringLiteral("the new %1 waiting in %2 is not the checked one").arg(File.Name, Staging.Path);
        return StagedFilesSpoiled;
    }
    return StagedFilesIntact;
}

// Copies Source to Name in Staging; the copy is on the disk before it gets its name.
bool CopyDurably(const QString& Source, const TStagingFolder& Staging, const QString& Name)
{
    const TFileDescriptor in(::open(NativePath(Source).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status
    {};
    if (!in.IsOpen() || ::fstat(in.Get(), &status) != 0)
        return false;
    return PlaceDurably(Staging, Name, [&](int Out) {
        // A file system without modes (vfat) refuses them; the copy only has to keep the content.
        ::fchmod(Out, status.st_mode & 07777);
        return CopyContent(in.Get(), Out);
    });
}

// Keeps the old file under Backup: a second name for it where the file system allows one, else a
// copy that gets its name only once it is whole.
bool KeepOldFile(const QString& Target, const TStagingFolder& Staging, const QString& Backup, QString& Error)
{
    if (::linkat(AT_FDCWD, NativePath(Target).constData(), Staging.Fd, NativePath(Backup).constData(), 0) == 0 ||
        CopyDurably(Target, Staging, Backup))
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
        if (!StaysInsideFolder(Folder, name) || ::mkdir(NativePath(path).constData(), 0755) != 0) {
            Error = SystemError(QStringLiteral("cannot make the folder"), path);
            return false;
        }
        SyncFolder(QFileInfo(path).absolutePath()); // its name lasts before anything goes into it
        StepDone(AfterEachStep);
    }
    return true;
}

bool PutInPlace(const QString& Folder, const TStagingFolder& Staging, const TJournalFile& File,
                const TInstallStepEvent& AfterEachStep, QString& Error)
{
    const QString target = Folder + u'/' + File.Name;
    if (!ExistsIn(Staging, File.Staged))
        return true; // in place already
    if (!StaysInsideFolder(Folder, File.Name)) {
        Error = QStringLiteral("%1 leads outside the program's folder").arg(File.Name);
        return false;
    }
    if (File.HadOld && !ExistsIn(Staging, File.Backup)) {
        if (!KeepOldFile(target, Staging, File.Backup, Error))
            return false;
        SyncFolder(Staging.Fd); // the old file must be safe before it is replaced
        StepDone(AfterEachStep);
    }
    if (::renameat(Staging.Fd, NativePath(File.Staged).constData(), AT_FDCWD, NativePath(target).constData()) != 0) {
        Error = SystemError(QStringLiteral("cannot replace"), target);
        return false;
    }
    StepDone(AfterEachStep);
    return true;
}

bool PutBack(const QString& Folder, const TStagingFolder& Staging, const TJournalFile& File,
             const TInstallStepEvent& AfterEachStep, QString& Error)
{
    const QString target = Folder + u'/' + File.Name;
    if (ExistsIn(Staging, File.Staged))
        return true; // never replaced
    if (!StaysInsideFolder(Folder, File.Name)) {
        Error += QStringLiteral("; %1 leads outside the program's folder").arg(File.Name);
        return false;
    }
    bool changed = false;
    if (File.HadOld && ExistsIn(Staging, File.Backup)) {
        if (::renameat(Staging.Fd, NativePath(File.Backup).constData(), AT_FDCWD, NativePath(target).constData()) !=
            0) {
            Error += QStringLiteral("; ") + SystemError(QStringLiteral("cannot put back"), target);
            return false;
        }
        changed = true;
    } else if (!File.HadOld && Exists(target)) {
        if (::unlink(NativePath(target).constData()) != 0) {
            Error += QStringLiteral("; ") + SystemError(QStringLiteral("cannot remove"), target);
            return false;
        }
        changed = true;
    }
    if (changed)
        StepDone(AfterEachStep);
    return true;
}

} // namespace

void StepDone(const TInstallStepEvent& AfterEachStep)
{
    if (AfterEachStep)
        AfterEachStep();
}

bool WriteInstallJournal(const TStagingFolder& Staging, const TInstallJournal& Journal, QString& Error)
{
    QJsonArray files;
    for (const TJournalFile& file : Journal.Files)
        files.append(FileToJson(file));
    const QJsonObject root{{QStringLiteral("files"), files},
                           {QStringLiteral("folders"), QJsonArray::fromStringList(Journal.Folders)}};
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (text.size() > MaxJournalSize) {
        Error = QStringLiteral("the update lists more files and folders than a start could read back after a crash: "
                               "its journal would take %1 bytes, of %2 at most")
                    .arg(text.size())
                    .arg(MaxJournalSize);
        return false;
    }
    // Every byte checked: a journal cut short by a full disk must stop the install here, not turn
    // up unreadable after a crash.
    if (!PlaceDurably(Staging, JournalName, [&](int Out) { return WriteWhole(Out, text); })) {
        Error = SystemError(QStringLiteral("cannot write the install's journal in"), Staging.Path);
        return false;
    }
    return true;
}

bool HasInstallJournal(const TStagingFolder& Staging)
{
    return ExistsIn(Staging, JournalName);
}

bool ReadInstallJournal(const TStagingFolder& Staging, TInstallJournal& Journal, QString& Error)
{
    Journal = {};
    QByteArray text;
    if (!ReadJournalText(Staging, text, Error))
        return false;
    if (!JournalFromJson(QJsonDocument::fromJson(text).object(), Journal)) {
        Error = QStringLiteral("the journal in %1 cannot be read").arg(Staging.Path);
        return false;
    }
    return true;
}

qint64 InstallJournalAge(const TStagingFolder& Staging)
{
    struct stat status
    {};
    if (::fstatat(Staging.Fd, NativePath(JournalName).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return std::time(nullptr) - status.st_mtime;
}

bool MarkRollBack(const TStagingFolder& Staging, QString& Error)
{
    if (!PlaceDurably(Staging, RollBackMarkName, [](int) { return true; })) {
        Error = SystemError(QStringLiteral("cannot mark the install to be undone in"), Staging.Path);
        return false;
    }
    return true;
}

bool IsRollBackMarked(const TStagingFolder& Staging)
{
    return ExistsIn(Staging, RollBackMarkName);
}

TStagedFilesState CheckStagedFiles(const TStagingFolder& Staging, const TInstallJournal& Journal, QString& Error)
{
    for (const TJournalFile& file : Journal.Files) {
        const TStagedFilesState state = CheckStagedFile(Staging, file, Error);
        if (state != StagedFilesIntact)
            return state;
    }
    return StagedFilesIntact;
}

bool RollForward(const QString& Folder, const TStagingFolder& Staging, const TInstallJournal& Journal,
                 const TInstallStepEvent& AfterEachStep, QString& Error)
{
    bool done = MakeFolders(Folder, Journal.Folders, AfterEachStep, Error);
    for (qsizetype i = 0; done && i < Journal.Files.size(); ++i)
        done = PutInPlace(Folder, Staging, Journal.Files[i], AfterEachStep, Error);
    SyncFoldersOf(Folder, Staging, Journal);
    return done;
}

bool RollBack(const QString& Folder, const TStagingFolder& Staging, const TInstallJournal& Journal,
              const TInstallStepEvent& AfterEachStep, QString& Error)
{
    bool whole = true;
    for (auto file = Journal.Files.crbegin(); file != Journal.Files.crend(); ++file)
        whole = PutBack(Folder, Staging, *file, AfterEachStep, Error) && whole;
    for (auto folder = Journal.Folders.crbegin(); folder != Journal.Folders.crend(); ++folder) {
        if (StaysInsideFolder(Folder, *folder) && ::rmdir(NativePath(Folder + u'/' + *folder).constData()) == 0)
            StepDone(AfterEachStep);
    }
    SyncFoldersOf(Folder, Staging, Journal);
    return whole;
}

bool RemoveInstallJournal(const TStagingFolder& Staging)
{
    if (::unlinkat(Staging.Fd, NativePath(JournalName).constData(), 0) != 0)
        return false;
    SyncFolder(Staging.Fd);
    return true;
}
