#include "platform/user/ExclusiveFile.h"

#include <QFileInfo>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::unique_ptr<QFile> FileOnHandle(int Fd, const QString& Name)
{
    auto file = std::make_unique<QFile>(Name);
    if (!file->open(Fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(Fd);
        return nullptr;
    }
    return file;
}

} // namespace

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
    return FileOnHandle(fd, Path);
}

std::unique_ptr<QFile> CreateUnnamedFile(const QString& Path)
{
    if (Path.isEmpty())
        return nullptr;
    const QByteArray folder = QFile::encodeName(QFileInfo(Path).absolutePath());
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Network and some FUSE file systems have no unnamed files: a named one, unlinked at
        // once, lives on for as long as it is open all the same.
        QByteArray name = QFile::encodeName(Path) + ".XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        if (::unlink(name.constData()) != 0) {
            ::close(fd);
            return nullptr;
        }
    }
    return FileOnHandle(fd, QString());
}
