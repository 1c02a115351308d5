#pragma once

// A file that this process creates anew and keeps to itself while it is open: a second
// process (another console) that tries the same file fails instead of emptying it under us.
// It is unbuffered: a write that fails (a full disk) fails at once, where its writer sees it and
// can cut off what it wrote in part, not later in a flush that goes unnoticed. Read it through a
// buffered file on the same handle where it is read in many small pieces.

#include <QFile>
#include <QString>

#include <memory>

// Opens Path for reading and writing, creating it or emptying it to length 0. Null when the
// file cannot be created or another process holds it.
std::unique_ptr<QFile> CreateExclusiveFile(const QString& Path);

// Opens a new, empty file for reading and writing beside Path that has no name: nobody else
// can open it, and it is gone once it is closed, however the process ends. Null when no file
// can be created there.
std::unique_ptr<QFile> CreateUnnamedFile(const QString& Path);
