/*
 * Shows a compiled help file's pages in a text browser. HelpBrowser answers each resource the
 * document asks for (pages, images, style sheets) by reading the object of the same path from the
 * archive. It follows links itself, keeping those of the chm scheme or with no scheme in the
 * browser and handing the others to ShellOpen. HelpWindow puts the browser under Back, Forward and
 * Contents actions, whose enabled states follow the browser's history and the archive's default
 * topic. SetArchive must come before ShowTopic can find anything, and it clears the browser's page
 * and history.
 */
#include "platform/help/HelpWindow.h"

#include "platform/help/ChmArchive.h"
#include "platform/user/ShellOpen.h"

#include <QAction>
#include <QStringDecoder>
#include <QStyle>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString HelpScheme = QStringLiteral("chm");

bool IsInsideHelp(const QUrl& Url)
{
    // A relative link has no scheme, is resolved against the current chm page, and so stays in the
    // help file too.
    return Url.scheme() == HelpScheme || Url.scheme().isEmpty();
}

} // namespace

HelpBrowser::HelpBrowser(QWidget* Parent) : QTextBrowser(Parent)
{
    // Links are followed here, so that web links go to the desktop and help links stay.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &HelpBrowser::FollowLink);
}

void HelpBrowser::SetArchive(const ChmArchive* Archive)
{
    m_archive = Archive;
    // History entries name pages of the old archive; clearing them keeps Back from asking the new
    // archive for them.
    clearHistory();
    clear();
}

QUrl HelpBrowser::TopicUrl(const QString& ObjectPath)
{
    QUrl url;
    url.setScheme(HelpScheme);
    url.setPath(ChmArchive::ObjectPath(ObjectPath));
    return url;
}

QVariant HelpBrowser::loadResource(int Type, const QUrl& Name)
{
    if (m_archive == nullptr || !IsInsideHelp(Name))
        return {};
    const std::optional<QByteArray> data = m_archive->Read(Name.path());
    if (!data)
        return {};
    if (Type == QTextDocument::HtmlResource) {
        // Pages name their encoding in a meta tag; those that do not are read as UTF-8.
        QStringDecoder decoder = QStringDecoder::decoderForHtml(*data);
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Utf8);
        return QString(decoder(*data));
    }
    if (Type == QTextDocument::StyleSheetResource)
        return QString::fromUtf8(*data);
    return *data;
}

void HelpBrowser::FollowLink(const QUrl& Link)
{
    // source().resolved: a link "img.htm" clicked on "chm:/sub/page.htm" opens "chm:/sub/img.htm".
    if (IsInsideHelp(Link))
        setSource(source().resolved(Link));
    else
        ShellOpen(Link.toString());
}

HelpWindow::HelpWindow(QWidget* Parent) : QWidget(Parent, Qt::Window), m_browser(new HelpBrowser(this))
{
    auto* toolBar = new QToolBar(this);
    QAction* back = toolBar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), tr("Back"));
    QAction* forward = toolBar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), tr("Forward"));
    m_contentsAction = toolBar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), tr("Contents"));
    // Both start disabled; from then on the browser's backwardAvailable and forwardAvailable
    // signals switch them.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(m_contentsAction, &QAction::triggered, this, &HelpWindow::ShowContents);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(m_browser);
    setWindowTitle(tr("Help"));
    resize(720, 560);
    // An open help window must not keep the program running after its main window closed.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void HelpWindow::SetArchive(const ChmArchive* Archive)
{
    m_archive = Archive;
    m_browser->SetArchive(Archive);
    const QString title = Archive != nullptr ? Archive->Title() : QString();
    setWindowTitle(title.isEmpty() ? tr("Help") : title);
    // Contents works only when the archive names a default topic.
    m_contentsAction->setEnabled(Archive != nullptr && !Archive->DefaultTopic().isEmpty());
}

bool HelpWindow::ShowTopic(const QString& ObjectPath)
{
    // Checking first tells the caller about a missing page before the browser is sent to it.
    if (m_archive == nullptr || !m_archive->Contains(ObjectPath))
        return false;
    m_browser->setSource(HelpBrowser::TopicUrl(ObjectPath));
    BringToFront();
    return true;
}

void HelpWindow::ShowMessage(const QString& Text)
{
    m_browser->setPlainText(Text);
    BringToFront();
}

void HelpWindow::ShowContents()
{
    if (m_archive != nullptr && !m_archive->DefaultTopic().isEmpty())
        ShowTopic(m_archive->DefaultTopic());
}

void HelpWindow::BringToFront()
{
    show();
    raise();
    activateWindow();
}
