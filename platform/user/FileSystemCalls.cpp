/*
 * Wraps the system calls that the file-keeping units share: paths in the system's encoding, errno
 * as text, reads and writes that go on after EINTR until the whole is done, folder syncs and a
 * descriptor that closes itself. KeepOpenedFromPrograms lists /proc/self/fd before and after the
 * call it runs, and marks only the numbers that were not there before.
 */
#include "platform/user/FileSystemCalls.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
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
    // A folder that cannot be opened leaves the descriptor at -1, which the int overload passes
    // over without a call.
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
        // write may take fewer bytes than asked; the next pass starts at done, so 10 of 16 bytes
        // written sends the last 6. A failure returns with write's errno still set.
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
        // The check follows the addition: with Limit 20000 the first 16384 bytes are appended, and
        // a second full read (32768 in all) returns false without appending its part.
        if (read > Limit)
            return false;
        Bytes.append(buffer, count);
    }
}

namespace {

// The descriptors the process holds, as the system lists them; empty where it cannot.
std::set<int> OpenDescriptors()
{
    std::set<int> descriptors;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return descriptors;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // The listing's own descriptor is gone once it is read, and the next open takes its number.
        if (end != entry->d_name && *end == '\0' && fd != ::dirfd(folder))
            descriptors.insert(int(fd));
    }
    ::closedir(folder);
    return descriptors;
}

} // namespace

void KeepOpenedFromPrograms(const std::function<void()>& Open)
{
    const std::set<int> before = OpenDescriptors();
    Open();
    for (const int fd : OpenDescriptors()) {
        if (before.count(fd) != 0)
            continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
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
