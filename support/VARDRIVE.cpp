#include "support/VARDRIVE.h"

#include "platform/user/StateFolder.h"

#include <QDir>
#include <QStandardPaths>

QString ByteToHexDecStr(quint8 Value, bool Hex)
{
    if (!Hex)
        return QString::number(Value) + QLatin1Char('d');
    static const char digits[] = "0123456789ABCDEF";
    return QString(QLatin1Char(digits[Value >> 4])) + QLatin1Char(digits[Value & 0x0F]) + QLatin1Char('h');
}

QString WordToHexDecStr(quint16 Value, bool Hex)
{
    if (!Hex)
        return QString::number(Value) + QLatin1Char('d');
    // Digit by digit: a loop writes a register number into every request's log lines.
    static const char digits[] = "0123456789ABCDEF";
    const QChar text[] = {QLatin1Char(digits[Value >> 12]), QLatin1Char(digits[(Value >> 8) & 0x0F]),
                          QLatin1Char(digits[(Value >> 4) & 0x0F]), QLatin1Char(digits[Value & 0x0F])};
    return QString(text, 4);
}

QString GetMyDocumentsFolder()
{
    // Like the shell's lookup without its create flag: a folder that is not there is no answer.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        return QString();
    return folder;
}

QString GetTempFolder(QString* Refusal)
{
    // Not the shared /tmp: there another user could read the log, or plant a link that makes
    // the save at close overwrite one of our files, and the log would not survive a reboot.
    const QString folder = PrivateStateFolder(Refusal);
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/');
}
