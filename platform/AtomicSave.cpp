#include "platform/AtomicSave.h"

#include <QFileInfo>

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

bool CommitSaveFile(QSaveFile& File, bool Written)
{
    if (!Written || !File.flush() || ::fsync(File.handle()) != 0)
        File.cancelWriting();
    if (!File.commit())
        return false;
    SyncFolder(QFileInfo(File.fileName()).absolutePath());
    return true;
}
