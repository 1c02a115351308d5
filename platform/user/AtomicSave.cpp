/*
 * Guards QSaveFile saves: opening takes a non-blocking exclusive flock on the temporary file,
 * committing flushes and fsyncs it and syncs the folder after the rename, and leftover temporaries
 * beside a target are removed only when they look abandoned. A temporary counts as abandoned when
 * it is a regular file of this user, unmodified for StaleAfterSeconds, and unlocked.
 */
#include "platform/user/AtomicSave.h"

#include "platform/user/FileSystemCalls.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A save in progress holds its lock from just after its file appears; the age closes that gap.
constexpr time_t StaleAfterSeconds = 60;

void RemoveIfStale(const QString& Path)
{
    const QByteArray native = NativePath(Path);
    // Opened for writing, as the lock emulated on network file systems needs.
    const int fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status = {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        std::time(nullptr) - status.st_mtime >= StaleAfterSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(native.constData());
    ::close(fd);
}

} // namespace

QString WriteFailureReason(QFileDevice& File)
{
    const char probe = 0;
    // Writes one byte to make the underlying error recur and reports its errno text; otherwise
    // Qt's text is used.
    if (File.handle() >= 0 && ::write(File.handle(), &probe, 1) < 0)
        return qt_error_string(errno);
    return File.errorString();
}

bool CommitSaveFile(QSaveFile& File, bool Written, QString* Reason)
{
    QString failure;
    if (!Written || !File.flush())
        failure = WriteFailureReason(File);
    else if (::fsync(File.handle()) != 0)
        failure = qt_error_string(errno);
    // Cancelling makes commit discard the temporary, leaving the target as it was; Reason then
    // prefers the earlier failure.
    if (!failure.isEmpty())
        File.cancelWriting();
    if (!File.commit()) {
        if (Reason != nullptr)
            *Reason = failure.isEmpty() ? File.errorString() : failure;
        return false;
    }
    // Syncing the folder makes the renamed entry durable.
    SyncFolder(QFileInfo(File.fileName()).absolutePath());
    return true;
}

bool OpenSaveFile(QSaveFile& File, QString* Reason)
{
    if (File.open(QIODevice::WriteOnly)) {
        // Fails only where the file system has no locks; the age check then still guards.
        ::flock(File.handle(), LOCK_EX | LOCK_NB);
        return true;
    }
    if (Reason != nullptr)
        *Reason = File.errorString();
    return false;
}

void RemoveStaleSaveFiles(const QString& Target)
{
    if (Target.isEmpty())
        return;
    const QFileInfo target(Target);
    // Matches the target's name, a dot and six letters or digits: "notes.txt" matches
    // "notes.txt.Ab3xY9"; escaping keeps the name's dots literal.
    const QRegularExpression saveName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(target.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    const QDir folder = target.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (saveName.match(name).hasMatch())
            RemoveIfStale(folder.filePath(name));
    }
}
