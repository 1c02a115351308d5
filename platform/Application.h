#pragma once

// The application object of the console: its title and help file name, the windows it creates
// and owns, the message loop, the end that the system asks for with a signal, and the exception
// hook. Every exception that escapes an event
// handler or a window's creation handler goes to OnException; nothing else ever lets an
// exception cross Qt's own code.

#include <QApplication>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class TTerminationSignals;

using TExceptionEvent = std::function<void(QObject* Sender, const std::exception& E)>;

class TApplication : public QApplication
{
    Q_OBJECT

public:
    // Qt is handed the program's name only: none of the user's arguments reach it.
    TApplication(int& argc, char** argv);
    // Frees the windows it created (FreeForms).
    ~TApplication() override;

    // Sets the look of every window: Qt's Fusion style with its light palette.
    void Initialize();

    QString Title() const;
    void SetTitle(const QString& Value);
    // The help file's name, without folder and extension.
    QString HelpFile() const { return m_helpFile; }
    void SetHelpFile(const QString& Value) { m_helpFile = Value; }

    // Creates a window (which runs its creation handler) and stores it in Reference; the
    // first window so created is the main window.
    template <class TForm>
    void CreateForm(TForm*& Reference)
    {
        Reference = new TForm();
        AddForm(Reference, [&Reference] { Reference = nullptr; });
    }
    QWidget* MainForm() const { return m_forms.isEmpty() ? nullptr : m_forms.first().Form; }
    // What the program's end does to its windows: frees them, the last created first, and clears
    // their references, so that none is left pointing at a freed window. A window created
    // afterwards is the main window again.
    void FreeForms();

    // Shows the main window and processes events until it is closed; the result is the exit code,
    // the one that SetExitCode set when nothing else ended the event loop.
    int Run();
    void SetExitCode(int Code) { m_exitCode = Code; }
    // From now on SIGTERM, SIGHUP and SIGINT end the program as Terminate does, except one that was
    // ignored when the program started. A signal that comes before Run has shown the main window
    // waits until then, so that the window's show handler has loaded what its close saves.
    void TerminateOnSignals();
    // Whether a signal has asked the program to end (a logout, kill, a closed terminal): nobody
    // may be at the screen then, and nothing is to wait for an answer.
    bool EndingOnSignal() const { return m_endingOnSignal; }
    // Ends the program as closing its main window does, also while modal windows are open: each
    // is first closed as its close box closes it (the error dialog answers Abort, a message box
    // its Esc button, the save dialog Cancel), so that the loops they run return. While the
    // program's error message ends it, the message is answered and nothing more is done.
    void Terminate();
    // The first half of Run: shows the main window, which runs its show handler.
    void ShowMainForm();

    // Called for every exception that escapes an event handler; without a hook the exception's
    // message is shown and the program goes on.
    TExceptionEvent OnException;
    void HandleException(QObject* Sender, const std::exception& E);

    bool notify(QObject* Receiver, QEvent* Event) override;

    // Shows Text in a modal error box with one OK button and then ends the program at once with
    // ExitCode: no further event is processed and no window's close handling runs.
    [[noreturn]] static void ShowErrorAndHalt(const QString& Text, int ExitCode);

private:
    struct CreatedForm
    {
        QWidget* Form;
        std::function<void()> ClearReference;
    };

    void AddForm(QWidget* Form, std::function<void()> ClearReference);

    void CloseModalWindows();

    QList<CreatedForm> m_forms;
    QString m_helpFile;
    std::unique_ptr<TTerminationSignals> m_terminationSignals;
    bool m_endingOnSignal = false;
    int m_exitCode = 0;
};

// The running application object; null while another kind of QApplication runs (tests).
TApplication* Application();

// Runs a window's creation handler. An exception escaping it goes to the application's hook
// with the window as sender; without an application object it is thrown on.
void RunCreationHandler(QObject* Form, const std::function<void()>& Handler);

// The text of an exception as the user reads it.
QString ExceptionMessage(const std::exception& E);

// When the environment variable QMS_REPORT_SHOWN is set, prints the line "shown" on standard
// output as soon as Window is first exposed on the screen: start-up benchmarks wait for it.
void ReportShownWhenAsked(QWidget* Window);
