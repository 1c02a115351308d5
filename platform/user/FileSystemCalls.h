#pragma once

// The small pieces that every unit keeping files on disk needs from the system: a path in the
// system's encoding, a failed call's text, a descriptor that closes itself, and the sync that
// makes a folder's entries last over a power failure.

#include <QByteArray>
#include <QString>

#include <functional>
#include <limits>

QByteArray NativePath(const QString& Path);

// "What Path: reason", the reason being the system's text for the current errno.
QString SystemError(const QString& What, const QString& Path);

// Makes what was written into a folder's entries (new names, renames, removals) last over a power
// failure. A failure here loses nothing that is not already written, so it is not reported.
void SyncFolder(const QString& Folder);
void SyncFolder(int FolderFd);

// Writes all of Bytes to Fd, going on after interruptions; false on the first failure (errno).
bool WriteWhole(int Fd, const QByteArray& Bytes);
// Appends what Fd holds from its position to its end to Bytes, going on after interruptions;
// false on a failure (errno), or once more than Limit bytes have come, which stops the reading.
bool ReadWhole(int Fd, QByteArray& Bytes, qint64 Limit = std::numeric_limits<qint64>::max());

// Runs Open, a call of a library that opens files without O_CLOEXEC, and marks every descriptor
// that appeared meanwhile as closed on exec, so that no program this one starts (the new version
// after an update) inherits it.
void KeepOpenedFromPrograms(const std::function<void()>& Open);

// A descriptor that is closed when the object ends; -1 holds none.
class TFileDescriptor
{
public:
    explicit TFileDescriptor(int Fd = -1) : m_Fd(Fd) {}
    ~TFileDescriptor() { Reset(); }
    TFileDescriptor(TFileDescriptor&& Other) noexcept : m_Fd(Other.Release()) {}
    TFileDescriptor& operator=(TFileDescriptor&& Other) noexcept;
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return m_Fd; }
    bool IsOpen() const { return m_Fd >= 0; }
    int Release();
    void Reset(int Fd = -1);

private:
    int m_Fd = -1;
};
