/*
 * Runs the whole program inside the test's process and reads back what it shows and stores.
 * RunProgram starts the program and shows its main window. A 10 ms timer then waits until the
 * window has been exposed and the start-up update check is done, and only then runs the test's
 * steps. Two time limits close the main window and fail the test if a run hangs. The settings
 * helpers share one base path in the settings store. The log helpers turn a rich-log document into
 * text-and-style pairs, taken from the live window or from the saved file.
 */
#include "tests/console/ProgramRun.h"

#include "console/ProgramStart.h"
#include "console/Serial.h"
#include "platform/Application.h"
#include "platform/richlog/RichLogView.h"
#include "support/uReg.h"
#include "update/QmsAutoUpdate.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

// Stored as FirstTimeStartID by StoreUpdateCheckOff, so a start finds the first-start page already
// answered for this version.
const QString ProgramStartKey = QStringLiteral("TELLVANEPRO_MBRTU001");

namespace {

// StoredSetting and StoreSetting both set this path, so a value written by one is read back by the
// other.
const QString BasePath = QStringLiteral("SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE");
constexpr int LeftRunningMs = 30000;
// Far more than a loaded machine takes to map and paint a window.
constexpr int NeverOnScreenMs = 60000;

// False while the window has no native handle yet, so polling before the platform creates one is
// harmless.
bool IsExposed(QWidget* Window)
{
    return Window->windowHandle() != nullptr && Window->windowHandle()->isExposed();
}

} // namespace

void PrintTo(const LogLine& Line, std::ostream* Stream)
{
    *Stream << '"' << Line.Text.toStdString() << "\" in style " << Line.Style;
}

// One entry per document item, in item order from 0 to ItemCount() - 1; an empty document gives an
// empty list.
QList<LogLine> LinesOf(const RichLogDocument& Document)
{
    QList<LogLine> lines;
    for (qint32 i = 0; i < Document.ItemCount(); ++i)
        lines.append({Document.GetItemText(i), Document.GetItemStyle(i)});
    return lines;
}

int ProgramRun::RunProgram(const std::function<void()>& User, const std::function<void()>& BeforeShow)
{
    TApplication* application = Application();
    EXPECT_NE(application, nullptr);
    // The expectation above has already failed the test; -1 cannot be mistaken for the program's
    // own exit code 0.
    if (application == nullptr)
        return -1;
    // Run, in its two halves: User comes once the show handler and the start-up update check
    // (with the update dialog's first-start page, when it is due) have run, in the program's own
    // event loop and not in a dialog's.
    StartProgram(*application);
    if (BeforeShow)
        BeforeShow();
    application->ShowMainForm();
    // The timer's connection uses SerialSetup as its context, so the handler is dropped if that
    // window is destroyed.
    QTimer started;
    started.setInterval(10);
    QElapsedTimer sinceShow;
    sinceShow.start();
    bool onScreen = false;
    QObject::connect(&started, &QTimer::timeout, SerialSetup, [&] {
        // Latched: once the window has been exposed, a later hide does not restart the one-minute
        // limit.
        onScreen = onScreen || IsExposed(SerialSetup);
        if (!onScreen && sinceShow.elapsed() > NeverOnScreenMs) {
            // The start-up check, and so User, wait for the window to be painted: end the run.
            started.stop();
            ADD_FAILURE() << "the main window did not reach the screen within " << NeverOnScreenMs << " ms";
            SerialSetup->close();
            return;
        }
        if (!SerialSetup->StartUpCheckDone())
            return;
        // Stopped before User runs, so User runs exactly once even if it spins nested event loops.
        started.stop();
        User();
        QTimer::singleShot(LeftRunningMs, SerialSetup, [] {
            ADD_FAILURE() << "the program was still running " << LeftRunningMs << " ms after the test's last step";
            SerialSetup->close();
        });
    });
    started.start();
    // exec returns once the main window closes; FreeForms then frees the windows as the program's
    // own end does.
    const int exitCode = QApplication::exec();
    application->FreeForms();
    return exitCode;
}

void StoreUpdateCheckOff()
{
    const QString section = QStringLiteral("AutomaticUpdate\\UpdateNotification");
    StoreSetting(section, QStringLiteral("UpdateNotification"), QStringLiteral("0"));
    StoreSetting(section, QStringLiteral("FirstTimeStartID"), ProgramStartKey);
}

QString StoredSetting(const QString& Section, const QString& Name)
{
    TReg reg;
    reg.SetPath(BasePath);
    return reg.ReadString(Section, Name, QStringLiteral("<missing>"));
}

void StoreSetting(const QString& Section, const QString& Name, const QString& Value)
{
    TReg reg;
    reg.SetPath(BasePath);
    reg.WriteString(Section, Name, Value);
}

qint32 ProgramRun::UpdateDialogPage()
{
    const auto* pages = UpdateAvailableDialog->findChild<QStackedWidget*>(QStringLiteral("cxUpdatePageControl"));
    // -1 when the dialog holds no page control of that name, so a test comparing pages fails
    // instead of crashing.
    return pages ? pages->currentIndex() : -1;
}

void ProgramRun::ClickInUpdateDialog(const char* Button)
{
    auto* button = UpdateAvailableDialog->findChild<QAbstractButton*>(QString::fromLatin1(Button));
    // The assertion returns from this function without clicking when no button has that object
    // name.
    ASSERT_NE(button, nullptr) << Button;
    button->click();
}

QList<LogLine> ProgramRun::ShownLog()
{
    return SerialSetup ? LinesOf(SerialSetup->CommunicationLog->RVData()) : QList<LogLine>();
}

QList<LogLine> ProgramRun::SavedLog() const
{
    // A fresh view with the console style sheet loads the file, so style numbers compare with
    // those of ShownLog; a failed load still returns the view's lines, which are usually none.
    RichLogView view;
    view.SetStyle(ConsoleLogStyleSheet());
    EXPECT_TRUE(view.LoadRTF(LogFile()));
    return LinesOf(view.RVData());
}
