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

} // namespace

bool CommitSaveFile(QSaveFile& File, bool Written, QString* Reason)
{
    QString failure;
    if (!Written || !File.flush())
        failure = File.errorString();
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
