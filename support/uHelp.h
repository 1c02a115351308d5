#pragma once

#include <QObject>
#include <QString>
#include <memory>

class HelpViewer;

// Gives a window its compiled help file (CHM), found in the program's folder, and opens
// topic pages of it. Until a help file has been found, help is simply unavailable.
class TCustomHelp : public QObject
{
    Q_OBJECT
public:
    explicit TCustomHelp(QObject* AOwner = nullptr);
    ~TCustomHelp() override;

    // The full path of the help file in use, or empty while there is none.
    QString ChmFile() const;
    // Looks for the named file in the program's folder with the extension ".chm"; any folder
    // and extension in Value are ignored. A missing file changes nothing.
    void SetChmFile(const QString& Value);

    // Shows the page ATopic with the extension ".htm"; 0 when it was shown, and also 0
    // (showing nothing) while there is no help file.
    qint32 HelpTopic(const QString& ATopic);

private:
    std::unique_ptr<HelpViewer> m_hhsHelp;
};

class THelp : public TCustomHelp
{
    Q_OBJECT
    Q_PROPERTY(QString ChmFile READ ChmFile WRITE SetChmFile)
public:
    using TCustomHelp::TCustomHelp;
};
