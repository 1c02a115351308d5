#pragma once

// A folder on a disk that a test fills up and frees again while the program under test writes
// there. As root (with mount rights) a small tmpfs is mounted on the folder: filling it is a
// file that takes every free block, so writes fail as on a full disk ("No space left on device"),
// and freeing it removes that file. Elsewhere a file-size limit of the test's own process stands
// in for the full disk: no file grows any more ("File too large"), with SIGXFSZ ignored so that
// the write fails instead of the process being killed.

#include "tests/common/TestSupport.h"

#include <QString>

#include <optional>

class FillableDisk
{
public:
    // Folder must exist and be empty; it stays the disk's until the object goes. Size is the
    // tmpfs's size in its mount option's form ("8m", "256k").
    explicit FillableDisk(const QString& Folder, const char* Size = "8m");
    ~FillableDisk(); // frees the disk and unmounts it
    FillableDisk(const FillableDisk&) = delete;
    FillableDisk& operator=(const FillableDisk&) = delete;

    // A real file system (the tmpfs), not the file-size limit.
    bool IsFileSystem() const { return m_mounted; }
    // Fills the disk until no more than LeaveFree bytes are left (the file-size limit leaves none).
    void Fill(qint64 LeaveFree = 0);
    void Free();
    // Bytes that a file on the disk may still take; -1 when the system does not say.
    qint64 FreeBytes() const;
    // The system's words for a write that finds the disk full.
    QString Reason() const;

private:
    QString FillerPath() const;

    QString m_folder;
    bool m_mounted = false;
    std::optional<ScopedFileSizeLimit> m_limit;
};
