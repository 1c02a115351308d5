#include "platform/Application.h"

#include "platform/PreciseSleep.h"
#include "platform/TerminationSignals.h"

#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

// Set while the program's error message ends it: from then on nothing may save this session.
bool Halting = false;

// Prints "shown" once, at the first expose of the watched window.
class ShownReporter : public QObject
{
public:
    explicit ShownReporter(QWindow* Window) : QObject(Window) { Window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Expose && static_cast<QWindow*>(Watched)->isExposed()) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            Watched->removeEventFilter(this);
        }
        return false;
    }
};

// What Qt is handed of the command line: the program's name and nothing else. Qt takes options
// of its own from the arguments it gets (-reverse mirrors the windows, -qwindowtitle replaces
// the caption, -style, ...), and the program takes no arguments at all. Qt keeps the count and
// the list for the application's whole life.
struct ProgramNameOnly
{
    int Count = 1;
    char* Values[2] = {};
};

ProgramNameOnly& ArgumentsForQt(int argc, char** argv)
{
    static char fallbackName[] = "QMTVPRO_MB";
    static ProgramNameOnly arguments;
    arguments.Count = 1;
    arguments.Values[0] = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : fallbackName;
    arguments.Values[1] = nullptr;
    return arguments;
}

} // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(ArgumentsForQt(argc, argv).Count, ArgumentsForQt(argc, argv).Values)
{
    // The waits of a test run in a loop sleep a few milliseconds before every request; they
    // should end when asked, not up to the system's default slack later.
    UseFineTimerSlack();
}

TApplication::~TApplication()
{
    FreeForms();
}

void TApplication::FreeForms()
{
    while (!m_forms.isEmpty()) {
        const CreatedForm created = m_forms.takeLast();
        created.ClearReference();
        delete created.Form;
    }
}

void TApplication::Initialize()
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        setStyle(fusion);
        setPalette(fusion->standardPalette());
    }
}

QString TApplication::Title() const
{
    return applicationName();
}

void TApplication::SetTitle(const QString& Value)
{
    setApplicationName(Value);
}

int TApplication::Run()
{
    ShowMainForm();
    if (m_terminationSignals) {
        m_terminationSignals->Listen([this] {
            m_endingOnSignal = true;
            Terminate();
        });
    }
    const int result = exec();
    return result != 0 ? result : m_exitCode;
}

void TApplication::TerminateOnSignals()
{
    if (!m_terminationSignals)
        m_terminationSignals = std::make_unique<TTerminationSignals>();
}

void TApplication::Terminate()
{
    CloseModalWindows();
    // The error message ends the program once it has returned, and closing the main window would
    // save the session that it must leave unsaved.
    if (Halting)
        return;
    // The program ends with its main window, as at File, Exit: Qt ends its loop once the last
    // window has closed. A modal window that a handler still holds open (the update dialog until
    // its download has stopped) is such a window too, and ends the program when it closes in turn.
    if (QWidget* mainForm = MainForm())
        mainForm->close();
}

void TApplication::CloseModalWindows()
{
    // The newest first, as the user would have to answer them. One that stays open until the
    // handler behind it returns (the update dialog during a download) ends with the event loops.
    QList<const QWidget*> closed;
    while (QWidget* modal = activeModalWidget()) {
        if (closed.contains(modal))
            break;
        closed.append(modal);
        modal->close();
    }
}

void TApplication::ShowMainForm()
{
    if (QWidget* mainForm = MainForm()) {
        ReportShownWhenAsked(mainForm);
        mainForm->show();
    }
}

void TApplication::HandleException(QObject* Sender, const std::exception& E)
{
    if (OnException) {
        OnException(Sender, E);
        return;
    }
    QMessageBox::critical(nullptr, Title(), ExceptionMessage(E));
}

bool TApplication::notify(QObject* Receiver, QEvent* Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
        HandleException(Receiver, E);
        return false;
    }
}

void TApplication::ShowErrorAndHalt(const QString& Text, int ExitCode)
{
    Halting = true;
    QMessageBox box(QMessageBox::Critical, applicationName(), Text, QMessageBox::Ok);
    box.exec();
    std::fflush(nullptr);
    std::_Exit(ExitCode);
}

void TApplication::AddForm(QWidget* Form, std::function<void()> ClearReference)
{
    m_forms.append({Form, std::move(ClearReference)});
}

TApplication* Application()
{
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

void RunCreationHandler(QObject* Form, const std::function<void()>& Handler)
{
    try {
        Handler();
    } catch (const std::exception& E) {
        TApplication* application = Application();
        if (application == nullptr)
            throw;
        application->HandleException(Form, E);
    }
}

QString ExceptionMessage(const std::exception& E)
{
    return QString::fromUtf8(E.what());
}

void ReportShownWhenAsked(QWidget* Window)
{
    if (Window == nullptr || qEnvironmentVariableIsEmpty("QMS_REPORT_SHOWN"))
        return;
    Window->winId(); // makes sure the window handle exists
    if (QWindow* handle = Window->windowHandle())
        new ShownReporter(handle);
}
