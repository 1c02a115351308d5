/*
 * Hands Target, parsed as user input, to the desktop; false on an invalid address.
 */
#include "platform/user/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

bool ShellOpen(const QString& Target)
{
    const QUrl url = QUrl::fromUserInput(Target);
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}
