// A process for the crash tests of the update installer: it installs, or recovers, exactly as the
// program does and kills itself with SIGKILL after a given number of changes on disk, so that the
// test sees what a crash at that point leaves.
//
//   qms_update_install_child install PROGRAM_FOLDER NEW_FILES_FOLDER KILL_AFTER
//   qms_update_install_child recover PROGRAM_FOLDER KILL_AFTER
//   qms_update_install_child stage PROGRAM_FOLDER KILL_AFTER [pause]
//
// install stages every file below NEW_FILES_FOLDER (by its relative name, in sorted order) as a
// checked download and installs them; KILL_AFTER 0 kills it once the files are staged, before the
// install begins. recover runs what the program runs at its start. stage makes a staging folder
// and removes it again; with pause it stops itself (SIGSTOP) after KILL_AFTER changes instead and
// goes on when it is continued. A run that ends before its kill prints "steps N", the number of
// changes it made, and exits with 0 (1 when the install, the recovery or the staging failed).

#include "platform/update/UpdateInstaller.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <csignal>
#include <cstdio>

namespace {

qint64 killAfter = -1;
int stopSignal = SIGKILL;
qint64 steps = 0;

void CountStep()
{
    if (++steps == killAfter)
        std::raise(stopSignal);
}

QStringList FilesBelow(const QString& Folder)
{
    QStringList names;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(Folder).relativeFilePath(it.next()));
    names.sort();
    return names;
}

bool Install(const QString& ProgramFolder, const QString& NewFiles)
{
    TUpdateStaging staging(ProgramFolder);
    if (!staging.IsValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(staging.ErrorString()));
        return false;
    }
    QList<TStagedFile> files;
    const QStringList names = FilesBelow(NewFiles);
    for (qsizetype i = 0; i < names.size(); ++i) {
        QFile source(NewFiles + u'/' + names[i]);
        if (!source.open(QIODevice::ReadOnly))
            return false;
        const QByteArray content = source.readAll();
        QFile staged(staging.DownloadPath(i));
        if (!staged.open(QIODevice::WriteOnly) || staged.write(content) != content.size())
            return false;
        staged.close();
        staged.setPermissions(source.permissions());
        files.append({names[i], staged.fileName(), content.size(),
                      QCryptographicHash::hash(content, QCryptographicHash::Sha256)});
    }
    if (killAfter == 0)
        std::raise(SIGKILL);
    QString error;
    if (!InstallStagedFiles(ProgramFolder, files, staging, error, CountStep)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool done = false;
    if (arguments.size() == 5 && arguments[1] == u"install") {
        killAfter = arguments[4].toLongLong();
        done = Install(arguments[2], arguments[3]);
    } else if (arguments.size() == 4 && arguments[1] == u"recover") {
        killAfter = arguments[3].toLongLong();
        done = RecoverInterruptedUpdates(arguments[2], CountStep);
    } else if ((arguments.size() == 4 || arguments.size() == 5) && arguments[1] == u"stage") {
        killAfter = arguments[3].toLongLong();
        stopSignal = arguments.size() == 5 && arguments[4] == u"pause" ? SIGSTOP : SIGKILL;
        done = TUpdateStaging(arguments[2], CountStep).IsValid();
    } else {
        std::fprintf(stderr, "usage: see the source\n");
        return 2;
    }
    std::printf("steps %lld\n", static_cast<long long>(steps));
    return done ? 0 : 1;
}
