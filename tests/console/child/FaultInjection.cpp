// Linked with the program entry into a copy of the program that the tests start as a child
// process. Once the main window is shown it does what QMS_CHILD_ACTION asks: "throw" raises an
// exception with the text of QMS_CHILD_FAULT from an event handler, "close" closes the main window
// as the user would, "describe" prints the main window's caption, the layout direction and the
// style and then closes it, "exit-when-asked" chooses File, Exit once the file that
// QMS_CHILD_EXIT_FILE names appears (the test changes the program's world meanwhile). With these,
// every message box that appears is printed on standard output ("message <icon>: <text>") and
// answered with OK.
//
// "commands" instead does what the lines on standard input say, as a user would: "click NAME"
// clicks the button or triggers the menu command of that object name, "set NAME TEXT" types TEXT
// into the edit NAME, "ok" answers the message box in front with OK, "throw TEXT" raises an
// exception with that text from an event handler. It first prints "pid <n>", its process id, and
// then leaves every modal window open and reports on standard output what a user would see:
// "modal <class>" (and a message box's "message <icon>: <text>") when one comes up, "finished
// <class> <result>" when a dialog is answered (ended with a result, not merely left behind),
// "main window closes" as the main window's close begins, "answers <n>" as the count of valid answers changes, and
// "dropped: <line>" with the log's line that tells when older lines begin to be dropped.

#include "console/Serial.h"
#include "platform/richlog/RichLogView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

// The leak report of a sanitizer build leaves out what Qt and the platform plugins keep for the
// life of the process (the desktop's D-Bus connection on xcb among them), as in the test programs.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" QMS_SOURCE_DIR "/tests/lsan.supp";
}

namespace {

void Print(const QString& Line)
{
    std::fputs(qPrintable(Line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QWidget* ShownMainWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("SerialSetup") && window->isVisible())
            return window;
    return nullptr;
}

// One line: a line break of the text is printed as \n.
void PrintMessageBox(const QMessageBox* Box)
{
    QString text = Box->text();
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    Print(QStringLiteral("message %1: %2").arg(int(Box->icon())).arg(text));
}

void AnswerMessageBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr)
        return;
    PrintMessageBox(box);
    box->button(QMessageBox::Ok)->click();
}

// ---- Commands from standard input ------------------------------------------------------------

// The main window's first: the About box has a CloseButton of its own.
QObject* FindByName(const QString& Name)
{
    if (SerialSetup != nullptr)
        if (QObject* found = SerialSetup->findChild<QObject*>(Name))
            return found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == Name)
            return window;
        if (QObject* found = window->findChild<QObject*>(Name))
            return found;
    }
    return nullptr;
}

void Click(const QString& Name)
{
    QObject* target = FindByName(Name);
    if (auto* button = qobject_cast<QAbstractButton*>(target))
        button->click();
    else if (auto* action = qobject_cast<QAction*>(target))
        action->trigger();
    else
        Print(QStringLiteral("no button ") + Name);
}

// Each command is acknowledged with "did <command>" once it has been carried out, a click as it
// begins, since its handler may run a whole test run before it returns.
void Execute(const QString& Command)
{
    const QString verb = Command.section(QLatin1Char(' '), 0, 0);
    const QString name = Command.section(QLatin1Char(' '), 1, 1);
    if (verb == QLatin1String("click")) {
        // From the event loop, not from inside the reading of the commands.
        QTimer::singleShot(0, qApp, [Command, name] {
            Print(QStringLiteral("did ") + Command);
            Click(name);
        });
        return;
    }
    if (verb == QLatin1String("set")) {
        if (auto* edit = qobject_cast<QLineEdit*>(FindByName(name)))
            edit->setText(Command.section(QLatin1Char(' '), 2));
    } else if (verb == QLatin1String("throw")) {
        const std::string text = Command.section(QLatin1Char(' '), 1).toStdString();
        QTimer::singleShot(0, qApp, [text] { throw std::runtime_error(text); });
    } else if (verb == QLatin1String("ok")) {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    }
    Print(QStringLiteral("did ") + Command);
}

void ReadCommands(QSocketNotifier* Input, QByteArray& Pending)
{
    char bytes[256];
    const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (count <= 0) {
        Input->setEnabled(false); // the test has nothing more to say
        return;
    }
    Pending.append(bytes, count);
    qsizetype end;
    while ((end = Pending.indexOf('\n')) >= 0) {
        const QString command = QString::fromUtf8(Pending.left(end)).trimmed();
        Pending.remove(0, end + 1);
        Execute(command);
    }
}

// What a user sees come and go, printed as it changes.
struct Observed
{
    QPointer<QWidget> Modal;
    qint32 Answers = 0;
    bool DropTold = false;
};

// Once for each showing of the dialog: the error dialog, for one, is shown again for every error.
void ReportAnswerOf(QWidget* Modal)
{
    static const char* const Watched = "qmsAnswerWatched";
    auto* dialog = qobject_cast<QDialog*>(Modal);
    if (dialog == nullptr || dialog->property(Watched).toBool())
        return;
    dialog->setProperty(Watched, true);
    const QString name = QString::fromLatin1(dialog->metaObject()->className());
    QObject::connect(
        dialog, &QDialog::finished, dialog,
        [dialog, name](int Result) {
            dialog->setProperty(Watched, false);
            Print(QStringLiteral("finished %1 %2").arg(name).arg(Result));
        },
        Qt::SingleShotConnection);
}

void ReportModal(Observed& Seen)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == Seen.Modal)
        return;
    Seen.Modal = modal;
    if (modal == nullptr)
        return;
    Print(QStringLiteral("modal ") + QString::fromLatin1(modal->metaObject()->className()));
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        PrintMessageBox(box);
    ReportAnswerOf(modal);
}

void ReportAnswers(Observed& Seen)
{
    // The count itself: during a loop the counter shows it only with the window's next repaint.
    if (SerialSetup == nullptr || SerialSetup->CounterValue(SerialSetup->CounterValid) == Seen.Answers)
        return;
    Seen.Answers = SerialSetup->CounterValue(SerialSetup->CounterValid);
    Print(QStringLiteral("answers %1").arg(Seen.Answers));
}

void ReportDrop(Observed& Seen)
{
    if (Seen.DropTold || SerialSetup == nullptr || SerialSetup->m_rvlDataLog.DroppedLines() == 0)
        return;
    Seen.DropTold = true;
    const RichLogDocument& log = SerialSetup->CommunicationLog->RVData();
    for (qint32 i = log.ItemCount() - 1; i >= 0; --i) {
        if (log.GetItemText(i).contains(QLatin1String("Older log lines"))) {
            Print(QStringLiteral("dropped: ") + log.GetItemText(i));
            return;
        }
    }
    Print(QStringLiteral("dropped: no line tells"));
}

// Prints "main window closes" as the main window gets its close event.
class CloseReporter : public QObject
{
public:
    explicit CloseReporter(QWidget* Window) : QObject(Window) { Window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* /*Watched*/, QEvent* Event) override
    {
        if (Event->type() == QEvent::Close)
            Print(QStringLiteral("main window closes"));
        return false;
    }
};

void TakeCommands()
{
    // A test that starts the program through a shell learns from it which process to watch.
    Print(QStringLiteral("pid %1").arg(::getpid()));
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(input, &QSocketNotifier::activated, [input, pending] { ReadCommands(input, *pending); });
    auto* watch = new QTimer(qApp);
    auto seen = std::make_shared<Observed>();
    QObject::connect(watch, &QTimer::timeout, [seen] {
        ReportModal(*seen);
        ReportAnswers(*seen);
        ReportDrop(*seen);
    });
    watch->start(20);
}

// Chooses File, Exit once the file appears.
void ExitWhenAsked(QWidget* Window)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [Window, poll] {
        if (!QFileInfo::exists(qEnvironmentVariable("QMS_CHILD_EXIT_FILE")))
            return;
        poll->stop();
        Window->findChild<QAction*>(QStringLiteral("CloseButton"))->trigger();
    });
    poll->start(20);
}

void Act(bool& Done)
{
    QWidget* window = ShownMainWindow();
    if (Done || window == nullptr)
        return;
    Done = true;
    Print(QStringLiteral("window shown"));
    const QString action = qEnvironmentVariable("QMS_CHILD_ACTION");
    if (action == QLatin1String("commands")) {
        new CloseReporter(window);
        TakeCommands();
        return;
    }
    if (action == QLatin1String("describe")) {
        // What Qt's own command-line options would change.
        Print(QStringLiteral("caption: ") + window->windowHandle()->title());
        Print(QStringLiteral("direction: ") + (QApplication::isRightToLeft() ? "right to left" : "left to right"));
        Print(QStringLiteral("style: ") + QApplication::style()->name());
    }
    if (action == QLatin1String("close") || action == QLatin1String("describe"))
        window->close();
    else if (action == QLatin1String("exit-when-asked"))
        ExitWhenAsked(window);
    else
        throw std::runtime_error(qEnvironmentVariable("QMS_CHILD_FAULT").toStdString());
}

void StartDriving()
{
    // Queued, so that it runs once the application object is complete and its loop runs. Two
    // timers: Qt never runs a timer's handler again while it is still running, and the answer
    // to the message box comes while the handler that threw is still on the stack.
    QTimer::singleShot(0, qApp, [] {
        if (qEnvironmentVariable("QMS_CHILD_ACTION") != QLatin1String("commands")) {
            auto* answer = new QTimer(qApp);
            QObject::connect(answer, &QTimer::timeout, [] { AnswerMessageBox(); });
            answer->start(20);
        }
        auto* act = new QTimer(qApp);
        auto done = std::make_shared<bool>(false);
        QObject::connect(act, &QTimer::timeout, [done] { Act(*done); });
        act->start(20);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriving)
