// Showing and closing the main window: the settings and the log are restored when it is first
// shown, the start-up update check runs once it has been painted, and both are saved when it is
// closed.

#include "console/Serial.h"

#include "console/ProgramInfo.h"
#include "platform/Application.h"
#include "platform/user/AtomicSave.h"
#include "update/QmsAutoUpdate.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <sysexits.h>

namespace {

constexpr quint16 LogLineCap = 999;
// The exit code of a program that a signal ended and that could not save the session whole (the
// log, the lines it could not keep, or the settings): the system's code for an input/output error.
constexpr int SessionNotSavedExitCode = EX_IOERR;

// The program's account on the update server, and the marker of the first start of this
// version: a version with another marker shows the update dialog's notification page once.
const QString UpdateUserName = QStringLiteral("TELLVANEPRO_MB");
const QString UpdatePassword = QStringLiteral("Mwpq7ta5810496973hhz");
const QString UpdateStartKey = QStringLiteral("TELLVANEPRO_MBRTU001");

// Runs an action from the event loop once a window has been exposed for the first time, that is
// once it is on the screen and painted.
class TFirstExposure : public QObject
{
public:
    TFirstExposure(QWindow* Window, std::function<void()> Action) : QObject(Window), m_Action(std::move(Action))
    {
        Window->installEventFilter(this);
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Expose && static_cast<QWindow*>(Watched)->isExposed()) {
            Watched->removeEventFilter(this);
            // Queued: the window paints while it handles this very event.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const std::function<void()> action = std::move(m_Action);
                    deleteLater();
                    action();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_Action;
};

} // namespace

void TSerialSetup::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (m_blnShown)
        return;
    m_blnShown = true;
    FormShow(this);
    // The check can take up to its time-out; the window is to be on the screen and usable by then,
    // which it is not yet while its show handler runs. A warning shown from the handler would come
    // up before the window it belongs to and could end up behind it.
    if (QWindow* window = windowHandle())
        new TFirstExposure(window, [this] { AfterFirstPaint(); });
    else
        AfterFirstPaint();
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
    InitializeUpdate();
    m_rvlDataLog.m_intMissingLinesStyle = CourierRedStyle;
    m_rvlDataLog.Initialize(CommunicationLog, LogLineCap, TempFile(QStringLiteral("QMTVPRO-MB.rvf")));
    const QString savedLog = TempFile(QStringLiteral("QMTVPRO-MB.rtf"));
    RemoveStaleSaveFiles(savedLog);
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
    const QString savedLog = TempFile(QStringLiteral("QMTVPRO-MB.rtf"));
    const bool logSaved = SaveLogRtf(savedLog);
    boolAbortScan = true;
    const bool settingsSaved = SaveSettings();
    // The warnings come after both saves, so that a user who kills the program then keeps what
    // could be saved.
    const bool logWhole = WarnLogNotWhole(savedLog, logSaved);
    // The settings component tells the user of no failure; a close with nobody at the screen says
    // it on standard error, beside its exit code.
    if (!settingsSaved && Unwatched())
        Warn(QStringLiteral("The settings could not be saved: %1.").arg(Regist->WriteError()));
    // A logout waits for nobody, but whoever ended the program learns that something was lost.
    if (Unwatched() && !(logWhole && settingsSaved))
        Application()->SetExitCode(SessionNotSavedExitCode);
}

bool TSerialSetup::WarnLogNotWhole(const QString& SavedLog, bool Saved)
{
    // Without a temp folder the log was never meant to reach a file, as the user heard at the
    // start; only a program that ends with nobody at the screen says so again.
    if (SavedLog.isEmpty()) {
        if (Unwatched())
            Warn(QStringLiteral("The log was not kept: the folder for the log's files cannot be used: %1.")
                     .arg(m_strTempFolderRefusal));
        return false;
    }
    // The previous log stays in place, but this session's is lost: the user must hear of it, as of
    // a saved log with lines missing.
    if (!Saved)
        WarnLogNotSaved(SavedLog);
    else if (m_rvlDataLog.DroppedLines() > 0)
        WarnLogSavedWithGaps(SavedLog);
    return Saved && m_rvlDataLog.DroppedLines() == 0;
}

bool TSerialSetup::Unwatched() const
{
    const TApplication* application = Application();
    return application != nullptr && application->EndingOnSignal();
}

void TSerialSetup::InitializeUpdate()
{
    // The main window used on its own, without the program's other windows, has no update dialog.
    if (UpdateAvailableDialog == nullptr)
        return;
    UpdateAvailableDialog->initializeAU(RegistryBasePath, ProgramTitle, UpdateUserName, UpdatePassword,
                                        UpdateInfoFileUrl(), UpdateStartKey);
    ConnectUpdateRestart();
    STATUSPANEL4->setText(QStringLiteral("Update Available"));
}

void TSerialSetup::AfterFirstPaint()
{
    const QPointer<TSerialSetup> alive(this);
    WarnTempFolderRefused();
    if (alive)
        RunStartUpUpdateCheck();
}

void TSerialSetup::WarnTempFolderRefused()
{
    // A window closed before it was painted belongs to a program that is ending.
    if (m_strTempFolderRefusal.isEmpty() || !isVisible())
        return;
    QMessageBox::warning(this, ProgramTitle,
                         QStringLiteral("The folder for the log's files cannot be used: %1.\n\nThe log stays in the "
                                        "window only, which holds its newest %2 lines, and is not kept when the "
                                        "console closes. To keep it, save it with File, Save Log before the lines "
                                        "you need leave the window.")
                             .arg(m_strTempFolderRefusal, QString::number(LogLineCap)));
}

void TSerialSetup::RunStartUpUpdateCheck()
{
    // A window closed before it was painted belongs to a program that is ending.
    if (UpdateAvailableDialog != nullptr && isVisible()) {
        // The check may show the update dialog (its notification page) over this window.
        STATUSPANEL4->setVisible(UpdateAvailableDialog->CheckForUpdateAuto(false));
    }
    m_blnStartUpCheckDone = true;
}

QString TSerialSetup::TempFile(const QString& Name) const
{
    // Without a temp folder (one refused as not private) the log keeps no files: joined to an
    // empty folder, the name would point into the root folder.
    return WINTEMP.isEmpty() ? QString() : WINTEMP + QLatin1Char('/') + Name;
}
