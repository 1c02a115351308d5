#include "platform/user/StateFolder.h"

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

// Why a folder cannot be ours, in a few words after its name; empty when it can. Only a real
// folder of our own is used: a link planted in its place could lead our writes into a file of
// the user's, and a folder of another user's would give that user our log.
QString WhyNotOwnFolder(const QFileInfo& Folder)
{
    if (Folder.isSymLink())
        return QStringLiteral("is a symbolic link");
    if (!Folder.exists())
        return QStringLiteral("cannot be created");
    if (!Folder.isDir())
        return QStringLiteral("is not a folder");
    if (Folder.ownerId() != ::geteuid())
        return QStringLiteral("belongs to another user");
    return QString();
}

QString Refused(const QString& Folder, const QString& Why, QString* Refusal)
{
    if (Refusal != nullptr)
        *Refusal = Folder + QLatin1Char(' ') + Why;
    return QString();
}

} // namespace

QString PrivateStateFolder(QString* Refusal)
{
    if (Refusal != nullptr)
        Refusal->clear();
    const QString stateHome = StateHome();
    const QString folder = stateHome + QStringLiteral("/quellmark");
    // Fails, touching nothing, when something is already there; what is there is checked below.
    QDir().mkpath(stateHome);
    QDir().mkdir(folder, OwnerOnly);
    const QFileInfo info(folder);
    if (const QString why = WhyNotOwnFolder(info); !why.isEmpty())
        return Refused(folder, why, Refusal);
    if ((info.permissions() & GroupAndOthers) && !QFile::setPermissions(folder, OwnerOnly))
        return Refused(folder, QStringLiteral("cannot be made private"), Refusal);
    return folder;
}
