/*
 * Keeps one root key's file cached in memory and re-reads it only when the file's device, inode,
 * size or modification time differ from what was last seen. Reads go through RootKey, which
 * refreshes that cache. Changes go through Modify, which takes an exclusive flock on a sibling
 * ".lock" file, reloads the file, applies the caller's callback and, when the callback reports a
 * change, writes a temporary file, fsyncs it and renames it over the original. A file that does
 * not parse is renamed aside before the change is applied to an empty tree.
 */
#include "platform/registry/RegistryStore.h"

#include "platform/registry/RegistryText.h"
#include "platform/user/ConfigFolder.h"
#include "platform/user/FileSystemCalls.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds an exclusive advisory lock on a lock file for its lifetime. The lock file itself stays:
// removing it would let two writers lock two different files.
class TLockFileGuard
{
public:
    // The open uses O_CREAT so the first writer makes the lock file. flock is retried when a
    // signal interrupts it. On any other failure the descriptor is closed here, because a
    // constructor that throws never reaches the destructor.
    explicit TLockFileGuard(const QString& Path)
    {
        m_fd = ::open(NativePath(Path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw ERegistryError(SystemError(QStringLiteral("cannot open the lock file"), Path));
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                // The error is built before close, which can change errno.
                const ERegistryError error(SystemError(QStringLiteral("cannot lock"), Path));
                ::close(m_fd);
                throw error;
            }
        }
    }
    // Closing the only descriptor releases the flock.
    ~TLockFileGuard() { ::close(m_fd); }
    TLockFileGuard(const TLockFileGuard&) = delete;
    TLockFileGuard& operator=(const TLockFileGuard&) = delete;

private:
    int m_fd = -1;
};

} // namespace

TRegistryStore::TRegistryStore(const QString& RootName)
    : m_rootName(RootName), m_folder(ProgramConfigFolder() + QStringLiteral("/registry")),
      m_filePath(m_folder + QLatin1Char('/') + RootName + QStringLiteral(".reg"))
{}

// The returned reference points into m_top, which the next Refresh or Modify replaces. RootOf adds
// the root key when it is missing, so an empty file still yields a node.
const TRegistryKeyNode& TRegistryStore::RootKey()
{
    Refresh();
    return RootOf(m_top);
}

void TRegistryStore::Modify(const std::function<bool(TRegistryKeyNode& Root)>& Change)
{
    // mkpath makes the parent folders with default permissions; the registry folder itself is made
    // with mode 0700, and an existing one is accepted.
    QDir().mkpath(QFileInfo(m_folder).path());
    if (::mkdir(NativePath(m_folder).constData(), 0700) != 0 && errno != EEXIST)
        throw ERegistryError(SystemError(QStringLiteral("cannot create the folder"), m_folder));
    const TLockFileGuard lock(m_filePath + QStringLiteral(".lock"));

    // Under the lock: pick up what another instance wrote since we last looked.
    m_cacheValid = false;
    TRegistryKeyNode top;
    TFileIdentity identity;
    switch (Load(top, identity)) {
    case UnreadableFile:
        throw ERegistryError(SystemError(QStringLiteral("cannot read"), m_filePath));
    case BrokenFile:
        // After the rename there is no file, so when Change returns false the store stays missing
        // and reads as empty.
        KeepBrokenFileAside();
        top = TRegistryKeyNode();
        break;
    case LoadedFile:
        break;
    }
    if (Change(RootOf(top)))
        WriteFile(top);
    m_top = std::move(top);
    // The identity is taken after our own write and still under the lock, so the next Refresh does
    // not re-read what we just wrote.
    m_identity = CurrentIdentity();
    m_cacheValid = true;
}

TRegistryStore::TFileIdentity TRegistryStore::CurrentIdentity() const
{
    struct stat info
    {};
    if (::stat(NativePath(m_filePath).constData(), &info) != 0)
        return {};
    // The modification time is combined into nanoseconds, e.g. 2 s and 7 ns give 2000000007.
    return {true, info.st_dev, info.st_ino, info.st_size,
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void TRegistryStore::Refresh()
{
    if (m_cacheValid && CurrentIdentity() == m_identity)
        return;
    TRegistryKeyNode top;
    TFileIdentity identity;
    // A broken file keeps the identity Load recorded, so it is not parsed again until it changes.
    // An unreadable one leaves the default identity, so every later call retries while stat can
    // see the file.
    if (Load(top, identity) != LoadedFile)
        top = TRegistryKeyNode(); // reads fall back to their defaults
    m_top = std::move(top);
    m_identity = identity;
    m_cacheValid = true;
}

TRegistryStore::TLoadResult TRegistryStore::Load(TRegistryKeyNode& Top, TFileIdentity& Identity) const
{
    Identity = {};
    const int fd = ::open(NativePath(m_filePath).constData(), O_RDONLY | O_CLOEXEC);
    // A missing file counts as loaded: Top stays empty and the identity keeps Exists false,
    // matching what CurrentIdentity returns for it.
    if (fd < 0)
        return errno == ENOENT ? LoadedFile : UnreadableFile;
    struct stat info
    {};
    QByteArray bytes;
    // fstat on the descriptor that was read, so the identity describes these bytes even if the
    // file is replaced meanwhile.
    const bool read = ::fstat(fd, &info) == 0 && ReadWhole(fd, bytes);
    ::close(fd);
    if (!read)
        return UnreadableFile;
    Identity = {true, info.st_dev, info.st_ino, info.st_size,
                qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    QString error;
    return ParseRegistryText(bytes, Top, error) ? LoadedFile : BrokenFile;
}

void TRegistryStore::KeepBrokenFileAside() const
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString aside = m_filePath + QStringLiteral(".broken-") + stamp;
    // When that name is taken, a counter starting at 2 is added.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_filePath + QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    if (::rename(NativePath(m_filePath).constData(), NativePath(aside).constData()) != 0)
        throw ERegistryError(SystemError(QStringLiteral("cannot keep aside the broken file"), m_filePath));
}

void TRegistryStore::WriteFile(const TRegistryKeyNode& Top) const
{
    // The temporary file sits in the same folder, so the rename replaces the file in one step.
    const QString temporary = m_filePath + QStringLiteral(".tmp");
    const QByteArray bytes = FormatRegistryText(Top);
    const int fd =
        ::open(NativePath(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw ERegistryError(SystemError(QStringLiteral("cannot create"), temporary));
    const bool written = ::fchmod(fd, 0600) == 0 && WriteWhole(fd, bytes) && ::fsync(fd) == 0;
    // Saved because close may overwrite errno.
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(NativePath(temporary).constData(), NativePath(m_filePath).constData()) != 0) {
        errno = written ? errno : writeErrno;
        const ERegistryError error(SystemError(QStringLiteral("cannot write"), m_filePath));
        ::unlink(NativePath(temporary).constData());
        throw error;
    }
    SyncFolder(m_folder);
}

TRegistryKeyNode& TRegistryStore::RootOf(TRegistryKeyNode& Top) const
{
    // The root key is created when absent, so callers always get a node.
    return Top.EnsureChild(m_rootName);
}
