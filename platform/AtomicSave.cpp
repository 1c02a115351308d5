#include "platform/AtomicSave.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Makes the rename itself durable; a failure here loses nothing that is not already written.
void SyncFolder(const QString& Folder)
{
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Why writing File failed. When the disk fills in the middle of a write, the system call
// writes what fits and Qt drops the error of the rest, so the file says only "Unknown error".
// One more byte fails at once and tells the reason; the file is discarded anyway.
QString WriteFailureReason(QSaveFile& File)
{
    const char probe = 0;
    if (File.handle() >= 0 && ::write(File.handle(), &probe, 1) < 0)
        return qt_error_string(errno);
    return File.errorString();
}

} // namespace

bool CommitSaveFile(QSaveFile& File, bool Written, QString* Reason)
{
    QString failure;
    if (!Written || !File.flush())
        failure = WriteFailureReason(File);
    else if (::fsync(File.handle()) != 0)
        failure = qt_error_string(errno);
    if (!failure.isEmpty())
        File.cancelWriting();
    if (!File.commit()) {
        if (Reason != nullptr)
            *Reason = failure.isEmpty() ? File.errorString() : failure;
        return false;
    }
    SyncFolder(QFileInfo(File.fileName()).absolutePath());
    return true;
}

bool OpenSaveFile(QSaveFile& File, QString* Reason)
{
    if (File.open(QIODevice::WriteOnly))
        return true;
    if (Reason != nullptr)
        *Reason = File.errorString();
    return false;
}
