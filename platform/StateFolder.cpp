#include "platform/StateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions GroupAndOthers =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

QString StateHome()
{
    // The XDG rules: an unset, empty or relative XDG_STATE_HOME means the default.
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (QDir::isAbsolutePath(stateHome))
        return QDir::cleanPath(stateHome);
    return QDir::homePath() + QStringLiteral("/.local/state");
}

// Only a real folder of our own is used: a link planted in its place could lead our writes
// into a file of the user's, and a folder of another user's would give that user our log.
bool IsOwnFolder(const QFileInfo& Folder)
{
    return !Folder.isSymLink() && Folder.isDir() && Folder.ownerId() == ::geteuid();
}

} // namespace

QString PrivateStateFolder()
{
    const QString stateHome = StateHome();
    const QString folder = stateHome + QStringLiteral("/quellmark");
    // Fails, touching nothing, when something is already there; what is there is checked below.
    QDir().mkpath(stateHome);
    QDir().mkdir(folder, OwnerOnly);
    const QFileInfo info(folder);
    if (!IsOwnFolder(info))
        return QString();
    if ((info.permissions() & GroupAndOthers) && !QFile::setPermissions(folder, OwnerOnly))
        return QString();
    return folder;
}
