#pragma once

// Ends a save through QSaveFile so that a file written only in part never replaces the one
// before it. QSaveFile writes beside the target and renames in place, but the Qt on this
// system does not notice when the last buffered bytes fail to reach the disk as it closes (a
// full disk then leaves an empty or cut file in place and reports success), and it ignores
// errors of fsync. This flushes and syncs first and gives up on any failure.

#include <QSaveFile>

// Commits File when Written is true and every byte reached the disk; otherwise discards the
// temporary file and leaves the target as it was. True when the new file is in place. On a
// failure Reason, when given, receives why, as the system tells it.
bool CommitSaveFile(QSaveFile& File, bool Written, QString* Reason = nullptr);

// Why a write to File has just failed, as the system tells it. When the disk fills in the middle
// of a write, the system call writes what fits and Qt drops the error of the rest, so the file
// says only "Unknown error"; one more byte, written where the file stands, fails at once and
// tells the reason. Call it only on a file whose written part is to be discarded anyway.
QString WriteFailureReason(QFileDevice& File);

// Opens File for a save; on a failure Reason, when given, receives why. The temporary file is
// locked for as long as the save runs, so that RemoveStaleSaveFiles leaves it alone.
bool OpenSaveFile(QSaveFile& File, QString* Reason = nullptr);

// Removes the temporary files that saves of Target left beside it when they were killed. They
// exist only where the file system has no unnamed files (network and some FUSE file systems),
// where QSaveFile writes to Target's name followed by a dot and six letters or digits. A file
// that a save in progress holds, one changed in the last minute and anything but a plain file
// of this user's are kept.
void RemoveStaleSaveFiles(const QString& Target);
