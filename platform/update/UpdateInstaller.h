#pragma once

// Putting the files of an update in place. The program's folder is never left half-updated:
// every file is downloaded and checked first, then each one replaces its old file by an atomic
// rename, the old files are kept until all new ones are in place, and a failure puts every old
// file back.

#include <QList>
#include <QString>
#include <QTemporaryDir>

struct TStagedFile
{
    QString Name;       // its place in the program's folder, "/" between folders
    QString StagedPath; // where the checked download waits
};

// A private folder inside the program's folder for the downloads and, while the files are put in
// place, the old files. Being on the same file system, the files reach their place by rename.
// Removed with everything in it when the object ends.
class TUpdateStaging
{
public:
    explicit TUpdateStaging(const QString& ProgramFolder);

    bool IsValid() const { return m_Dir.isValid(); }
    QString ErrorString() const { return m_Dir.errorString(); }
    QString DownloadPath(qsizetype Index) const;
    QString BackupPath(qsizetype Index) const;

private:
    QTemporaryDir m_Dir;
};

// Whether Name (which passes IsConfinedFileName) joined to Folder stays inside Folder when the
// folders on its way that exist already are followed through their symbolic links.
bool StaysInsideFolder(const QString& Folder, const QString& Name);

// Puts the staged files in place, in order, each by one rename over the old file. Missing folders
// are made. When a file cannot be put in place, every file already replaced gets its old one back,
// new files and new folders are removed, and false is returned with Error saying why.
bool InstallStagedFiles(const QString& Folder, const QList<TStagedFile>& Files, const TUpdateStaging& Staging,
                        QString& Error);

// Starts Program, in its own folder, as soon as the process WaitForPid has ended, so that the
// new program finds the files the old one saves when it closes. False, with Error, when Program
// is not an executable file or the starter cannot be spawned.
bool SpawnRestart(const QString& Program, qint64 WaitForPid, QString& Error);
