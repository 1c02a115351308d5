// Showing and closing the main window: the settings and the log are restored when it is first
// shown and saved when it is closed.

#include "console/Serial.h"

#include "console/ProgramInfo.h"

#include <QCloseEvent>
#include <QFileInfo>

namespace {

constexpr quint16 LogLineCap = 999;

} // namespace

void TSerialSetup::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (m_blnShown)
        return;
    m_blnShown = true;
    FormShow(this);
}

void TSerialSetup::closeEvent(QCloseEvent* Event)
{
    // A window that was never shown has loaded neither settings nor log: saving its controls
    // would replace the stored settings with the layout's defaults.
    if (m_blnShown)
        FormClose(this);
    Event->accept();
}

void TSerialSetup::FormShow(QObject* /*Sender*/)
{
    Regist->SetPath(RegistryBasePath);
    LoadSettings();
    // The update dialog's start-up check joins here, and with it STATUSPANEL4's "Update Available".
    m_rvlDataLog.Initialize(CommunicationLog, LogLineCap, TempFile(QStringLiteral("QMTVPRO-MB.rvf")));
    const QString savedLog = TempFile(QStringLiteral("QMTVPRO-MB.rtf"));
    if (!QFileInfo::exists(savedLog) || cbClearLogOnStart->isChecked())
        ClearLogClick(this);
    else
        LoadLogRtf(savedLog);
    LogPlainLine(QStringLiteral("Start Program: ") + DateTimeText(), GrayNormalStyle);
    LogPlainLine(QStringLiteral(" "), GrayNormalStyle);
}

void TSerialSetup::FormClose(QObject* /*Sender*/)
{
    LogPlainLine(QStringLiteral("End Program: ") + DateTimeText(), GrayNormalStyle);
    LogPlainLine(QStringLiteral(" "), GrayNormalStyle);
    SaveLogRtf(TempFile(QStringLiteral("QMTVPRO-MB.rtf")));
    boolAbortScan = true;
    SaveSettings();
}

QString TSerialSetup::TempFile(const QString& Name) const
{
    // Without a temp folder (one refused as not private) the log keeps no files: joined to an
    // empty folder, the name would point into the root folder.
    return WINTEMP.isEmpty() ? QString() : WINTEMP + QLatin1Char('/') + Name;
}
