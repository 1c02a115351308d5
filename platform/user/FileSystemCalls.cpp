#include "platform/user/FileSystemCalls.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QByteArray NativePath(const QString& Path)
{
    return QFile::encodeName(Path);
}

QString SystemError(const QString& What, const QString& Path)
{
    return QStringLiteral("%1 %2: %3").arg(What, Path, QString::fromLocal8Bit(std::strerror(errno)));
}

void SyncFolder(const QString& Folder)
{
    const TFileDescriptor folder(::open(NativePath(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    SyncFolder(folder.Get());
}

void SyncFolder(int FolderFd)
{
    if (FolderFd >= 0)
        ::fsync(FolderFd);
}

bool WriteWhole(int Fd, const QByteArray& Bytes)
{
    qsizetype done = 0;
    while (done < Bytes.size()) {
        const ssize_t count = ::write(Fd, Bytes.constData() + done, size_t(Bytes.size() - done));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += count;
    }
    return true;
}

bool ReadWhole(int Fd, QByteArray& Bytes, qint64 Limit)
{
    char buffer[16384];
    for (qint64 read = 0;;) {
        const ssize_t count = ::read(Fd, buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        read += count;
        if (read > Limit)
            return false;
        Bytes.append(buffer, count);
    }
}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& Other) noexcept
{
    if (this != &Other)
        Reset(Other.Release());
    return *this;
}

int TFileDescriptor::Release()
{
    const int fd = m_Fd;
    m_Fd = -1;
    return fd;
}

void TFileDescriptor::Reset(int Fd)
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = Fd;
}
