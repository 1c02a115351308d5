#include "support/uHelp.h"

#include "platform/help/HelpViewer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

namespace {

// Help file names may come in the program's own Windows-style notation, so the backslash
// and the drive colon separate folders here as well as "/".
qsizetype LastSeparator(const QString& Path)
{
    return std::max(
        {Path.lastIndexOf(QLatin1Char('\\')), Path.lastIndexOf(QLatin1Char(':')), Path.lastIndexOf(QLatin1Char('/'))});
}

QString FileNamePart(const QString& Path)
{
    return Path.mid(LastSeparator(Path) + 1);
}

// Replaces the extension (from the last "." of the file name part) or appends Extension.
QString ChangeFileExtension(const QString& Path, const QString& Extension)
{
    const qsizetype dot = Path.lastIndexOf(QLatin1Char('.'));
    if (dot <= LastSeparator(Path))
        return Path + Extension;
    return Path.left(dot) + Extension;
}

} // namespace

TCustomHelp::TCustomHelp(QObject* AOwner) : QObject(AOwner)
{}

TCustomHelp::~TCustomHelp()
{
    // reset() clears the field before the viewer goes, so nothing reaches a half-destroyed one.
    m_hhsHelp.reset();
}

QString TCustomHelp::ChmFile() const
{
    return m_hhsHelp ? m_hhsHelp->ChmFile() : QString();
}

void TCustomHelp::SetChmFile(const QString& Value)
{
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString path = ChangeFileExtension(folder + FileNamePart(Value), QStringLiteral(".chm"));
    if (!QFileInfo(path).isFile())
        return;
    if (m_hhsHelp)
        m_hhsHelp->SetChmFile(path);
    else
        m_hhsHelp = std::make_unique<HelpViewer>(path);
}

qint32 TCustomHelp::HelpTopic(const QString& ATopic)
{
    if (!m_hhsHelp)
        return 0;
    return m_hhsHelp->HelpTopic(ChangeFileExtension(ATopic, QStringLiteral(".htm")));
}
