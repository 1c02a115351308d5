#include "platform/help/HelpViewer.h"

#include "platform/help/ChmArchive.h"
#include "platform/help/HelpWindow.h"

#include <QCoreApplication>
#include <QList>

namespace {

// The viewers that exist, oldest first; the last one serves the application's requests.
// A list rather than a saved "previous handler", so that viewers may go in any order.
QList<HelpViewer*>& InstalledViewers()
{
    static QList<HelpViewer*> viewers;
    return viewers;
}

QString Tr(const char* Text)
{
    return QCoreApplication::translate("HelpViewer", Text);
}

} // namespace

HelpViewer::HelpViewer(const QString& DefChmFile) : m_archive(std::make_unique<ChmArchive>(DefChmFile))
{
    InstalledViewers().append(this);
}

HelpViewer::~HelpViewer()
{
    InstalledViewers().removeOne(this);
    // The window refers to the archive, so it goes first.
    m_window.reset();
}

QString HelpViewer::ChmFile() const
{
    return m_archive->FileName();
}

void HelpViewer::SetChmFile(const QString& Value)
{
    auto archive = std::make_unique<ChmArchive>(Value);
    if (m_window)
        m_window->SetArchive(archive.get());
    m_archive = std::move(archive);
}

qint32 HelpViewer::HelpTopic(const QString& aTopic)
{
    HelpWindow* window = Window();
    if (!m_archive->IsOpen()) {
        window->ShowMessage(Tr("The help file %1 cannot be opened.").arg(m_archive->FileName()));
        return HelpFileUnreadable;
    }
    if (!window->ShowTopic(aTopic)) {
        window->ShowMessage(Tr("The help file %1 has no page %2.").arg(m_archive->FileName(), aTopic));
        return TopicMissing;
    }
    return TopicShown;
}

bool HelpViewer::ShowContext(qint32 /*Context*/)
{
    // The help pages carry no context map; every request opens the contents.
    const QString topic = m_archive->DefaultTopic();
    return !topic.isEmpty() && HelpTopic(topic) == TopicShown;
}

HelpWindow* HelpViewer::Window()
{
    if (!m_window) {
        m_window = std::make_unique<HelpWindow>();
        m_window->SetArchive(m_archive.get());
    }
    return m_window.get();
}

bool ApplicationHelpContext(qint32 Context)
{
    const QList<HelpViewer*>& viewers = InstalledViewers();
    return !viewers.isEmpty() && viewers.last()->ShowContext(Context);
}
