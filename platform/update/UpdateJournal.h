#pragma once

// The journal of an install. It lies in the install's staging folder and is made durable before
// the first file of the program's folder changes, so that the next start of the program can
// finish an install that a crash, a kill or a power cut interrupted, or put every old file back.
// Every operation below can be repeated after it was itself interrupted at any point.
//
// The journal is written only once every new file has been downloaded and checked against its
// size and SHA-256; a second file, the roll-back mark, says that the install failed and must be
// undone rather than finished.
//
// Everything in the staging folder is reached through the folder's descriptor, never by a path
// that a link could lead elsewhere, and what is read from it is taken only from plain files of
// this user's.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Called after every change on disk; tests stop the process there to see what a crash leaves.
using TInstallStepEvent = std::function<void()>;

// Tells AfterEachStep, when there is one, that a change on disk is done.
void StepDone(const TInstallStepEvent& AfterEachStep);

struct TJournalFile
{
    QString Name;        // its place in the program's folder, "/" between folders
    QString Staged;      // the checked download, a name in the staging folder
    QString Backup;      // where the old file is kept, a name in the staging folder
    bool HadOld = false; // there was a file at Name before the install
    qint64 Size = 0;
    QByteArray Sha256;
};

struct TInstallJournal
{
    QList<TJournalFile> Files;
    QStringList Folders; // the folders the install makes, each after its parent
};

// A staging folder, opened without following a link.
struct TStagingFolder
{
    int Fd = -1;
    QString Path; // where it lies in the program's folder
};

// Writes the journal into Staging durably: a whole journal or none. False, with Error, also when
// it would be larger than ReadInstallJournal reads.
bool WriteInstallJournal(const TStagingFolder& Staging, const TInstallJournal& Journal, QString& Error);
// Whether Staging holds anything under the journal's name.
bool HasInstallJournal(const TStagingFolder& Staging);
// False, with Error, when the journal is not a plain file of this user's of a journal's size, or
// cannot be read, or names anything outside its folders.
bool ReadInstallJournal(const TStagingFolder& Staging, TInstallJournal& Journal, QString& Error);
// Seconds since the journal was written; 0 when there is none.
qint64 InstallJournalAge(const TStagingFolder& Staging);

// Sets, durably, and tests the roll-back mark.
bool MarkRollBack(const TStagingFolder& Staging, QString& Error);
bool IsRollBackMarked(const TStagingFolder& Staging);

enum TStagedFilesState
{
    StagedFilesIntact,    // every file still waiting is the one the journal describes
    StagedFilesSpoiled,   // one of them has changed since it was checked
    StagedFilesUntrusted, // one of them is a link, a pipe, a device or another user's file
};
TStagedFilesState CheckStagedFiles(const TStagingFolder& Staging, const TInstallJournal& Journal, QString& Error);

// Puts every file still waiting in Staging in place, keeping the old one first; files already in
// place are left as they are.
bool RollForward(const QString& Folder, const TStagingFolder& Staging, const TInstallJournal& Journal,
                 const TInstallStepEvent& AfterEachStep, QString& Error);
// Gives every replaced file its old one back, removes the files and folders the install added.
// Goes on past a file it cannot put back and returns false then.
bool RollBack(const QString& Folder, const TStagingFolder& Staging, const TInstallJournal& Journal,
              const TInstallStepEvent& AfterEachStep, QString& Error);

// Removes the journal durably, so that nothing left in Staging is taken for an install to finish;
// false when there was none to remove.
bool RemoveInstallJournal(const TStagingFolder& Staging);
