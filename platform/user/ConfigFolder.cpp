#include "platform/user/ConfigFolder.h"

#include <QStandardPaths>

QString ProgramConfigFolder()
{
    // GenericConfigLocation follows XDG_CONFIG_HOME on every call, which the tests rely on.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/quellmark");
}
