#pragma once

#include <QTextBrowser>
#include <QWidget>

class ChmArchive;
class QAction;

// A text browser whose pages, images and style sheets come from a compiled help file.
// Pages are addressed as "chm:/path/page.htm"; links that leave the help file (web and
// mail addresses) are handed to the desktop.
class HelpBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit HelpBrowser(QWidget* Parent = nullptr);

    // The archive is not owned; it must outlive its use here or be replaced first.
    void SetArchive(const ChmArchive* Archive);
    static QUrl TopicUrl(const QString& ObjectPath);

    QVariant loadResource(int Type, const QUrl& Name) override;

private:
    void FollowLink(const QUrl& Link);

    const ChmArchive* m_archive = nullptr;
};

// The help window: the browser with Back, Forward and Contents buttons.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* Parent = nullptr);

    void SetArchive(const ChmArchive* Archive);
    // Shows the page and brings the window to the front; false when the file has no such page.
    bool ShowTopic(const QString& ObjectPath);
    // Shows a short note in place of a page, for help that cannot be shown.
    void ShowMessage(const QString& Text);

    HelpBrowser* Browser() const { return m_browser; }

private:
    void ShowContents();
    void BringToFront();

    const ChmArchive* m_archive = nullptr;
    HelpBrowser* m_browser = nullptr;
    QAction* m_contentsAction = nullptr;
};
