#include "platform/ExclusiveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::unique_ptr<QFile> CreateExclusiveFile(const QString& Path)
{
    const QByteArray native = QFile::encodeName(Path);
    if (native.isEmpty())
        return nullptr;
    // Lock before truncating, so that a file another process holds is left as it is.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<QFile>(Path);
    if (!file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}
