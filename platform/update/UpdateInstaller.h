#pragma once

// Putting the files of an update in place. The program's folder is never left half-updated:
// every file is downloaded and checked first, then each one replaces its old file by an atomic
// rename, the old files are kept until all new ones are in place, and a failure puts every old
// file back. What the install is doing is in a journal (UpdateJournal.h), so that after a crash
// the next start finishes it or undoes it (RecoverInterruptedUpdates).

#include "platform/update/UpdateJournal.h"
#include "platform/user/FileSystemCalls.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct TStagedFile
{
    QString Name;       // its place in the program's folder, "/" between folders
    QString StagedPath; // where the checked download waits, in the staging folder
    qint64 Size = 0;    // what the download has been checked against
    QByteArray Sha256;
};

// A private folder ".update-quellmark-XXXXXX" inside the program's folder for the downloads and,
// while the files are put in place, the old files. Being on the same file system, the files reach
// their place by rename. Its lock file both marks the folder as this program's and holds it while
// the object lives, so that another start of the program leaves it alone; the mark appears only
// once it is locked. The folder is removed with everything in it when the object ends, unless an
// install could not put the old files back: then it stays for the next start. A folder that the
// next start would not trust (IsTrusted) is not made.
class TUpdateStaging
{
public:
    // AfterEachStep is told of every change on disk while the folder is made.
    explicit TUpdateStaging(const QString& ProgramFolder, const TInstallStepEvent& AfterEachStep = {});
    ~TUpdateStaging();
    TUpdateStaging(const TUpdateStaging&) = delete;
    TUpdateStaging& operator=(const TUpdateStaging&) = delete;

    bool IsValid() const { return m_Lock.IsOpen(); }
    QString ErrorString() const { return m_Error; }
    QString Path() const { return m_Folder.Path; }
    const TStagingFolder& Folder() const { return m_Folder; }
    QString DownloadPath(qsizetype Index) const;
    QString BackupPath(qsizetype Index) const;
    void KeepForNextStart() { m_Keep = true; }
    // Removes the folder with everything in it now, telling AfterEachStep of every change; the
    // object holds no folder afterwards. False when there is none or it stays.
    bool Remove(const TInstallStepEvent& AfterEachStep = {});
    // Whether the next start, when a crash comes first, will finish or undo what is in the folder:
    // it is this user's and as open to others as the program's folder at most. False, with Error.
    bool IsTrusted(QString& Error) const;

private:
    bool Make(const QString& ProgramFolder, const TInstallStepEvent& AfterEachStep);
    bool Lock(const TInstallStepEvent& AfterEachStep);

    TFileDescriptor m_ProgramFolderFd;
    TFileDescriptor m_FolderFd;
    TStagingFolder m_Folder;
    TFileDescriptor m_Lock;
    QString m_Error;
    bool m_Keep = false;
};

// Whether Name (which passes IsConfinedFileName) joined to Folder stays inside Folder when the
// folders on its way that exist already are followed through their symbolic links.
bool StaysInsideFolder(const QString& Folder, const QString& Name);

// Puts the staged files in place, in order, each by one rename over the old file. Missing folders
// are made. Everything is checked and the journal written before the first change. When a file
// cannot be put in place, every file already replaced gets its old one back, new files and new
// folders are removed, and false is returned with Error saying why. Once every new file or every
// old one is in place, Staging is removed.
bool InstallStagedFiles(const QString& Folder, const QList<TStagedFile>& Files, TUpdateStaging& Staging, QString& Error,
                        const TInstallStepEvent& AfterEachStep = {});

// Run at every start of the program before anything else: for every staging folder of this
// program's in Folder that no running update holds, finishes the install its journal describes
// when every new file still waiting is the checked one, else puts every old file back; then
// removes the folder. A folder without a journal (a download or an install that had not begun)
// is simply removed, and so is one that was being removed when it was no longer needed. A
// staging folder is this program's when it has its name and its mark, or, as earlier versions
// made them, ".update-" and six letters or digits with a readable journal. What is not this
// user's alone (another owner, a folder writable by others who cannot change Folder, links,
// pipes, devices, a journal larger than any) is left as it is, with a line on standard error; so
// is a folder whose old files cannot all be put back, for the next start. False when a folder
// stays.
bool RecoverInterruptedUpdates(const QString& Folder, const TInstallStepEvent& AfterEachStep = {});
// The folder of the running program's executable.
QString RunningProgramFolder();

// Starts Program, in its own folder, as soon as the process WaitForPid has ended, so that the
// new program finds the files the old one saves when it closes. False, with Error, when Program
// is not an executable file or the starter cannot be spawned.
bool SpawnRestart(const QString& Program, qint64 WaitForPid, QString& Error);
