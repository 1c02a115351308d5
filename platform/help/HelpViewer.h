#pragma once

#include <QString>
#include <memory>

class ChmArchive;
class HelpWindow;

// The program's help system over one compiled help file (CHM): it shows the file's pages in
// the help window and, while it exists, also serves the application's own help requests
// (ApplicationHelpContext). Destroying it gives those requests back to the viewer that
// served them before, if any.
class HelpViewer
{
public:
    // Results of HelpTopic.
    enum TopicResult : qint32
    {
        TopicShown = 0,
        HelpFileUnreadable = 1,
        TopicMissing = 2
    };

    explicit HelpViewer(const QString& DefChmFile);
    ~HelpViewer();
    HelpViewer(const HelpViewer&) = delete;
    HelpViewer& operator=(const HelpViewer&) = delete;

    QString ChmFile() const;
    void SetChmFile(const QString& Value);

    // Shows the page of that name from the help file. When it cannot, the help window says
    // why instead, and the result tells which of the two it was.
    qint32 HelpTopic(const QString& aTopic);
    // An application help request: the help file's default topic.
    bool ShowContext(qint32 Context);

    // The window, created on first use; for tests.
    HelpWindow* Window();

private:
    std::unique_ptr<ChmArchive> m_archive;
    std::unique_ptr<HelpWindow> m_window;
};

// The application's help request by context number. Served by the most recently created
// help viewer that still exists; false when there is none.
bool ApplicationHelpContext(qint32 Context);
