// Linked with the program entry into a copy of the program that the exception-hook tests start
// as a child process. Once the main window is shown it does what QMS_CHILD_ACTION asks:
// "throw" raises an exception with the text of QMS_CHILD_FAULT from an event handler, "close"
// closes the main window as the user would, "describe" prints the main window's caption, the
// layout direction and the style and then closes it, "exit-when-asked" chooses File, Exit once
// the file that QMS_CHILD_EXIT_FILE names appears (the test changes the program's world
// meanwhile). Every message box that appears is printed on standard output ("message <icon>:
// <text>") and answered with OK.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <stdexcept>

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

void AnswerMessageBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr)
        return;
    Print(QStringLiteral("message %1: %2").arg(int(box->icon())).arg(box->text()));
    box->button(QMessageBox::Ok)->click();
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
        auto* answer = new QTimer(qApp);
        QObject::connect(answer, &QTimer::timeout, [] { AnswerMessageBox(); });
        answer->start(20);
        auto* act = new QTimer(qApp);
        auto done = std::make_shared<bool>(false);
        QObject::connect(act, &QTimer::timeout, [done] { Act(*done); });
        act->start(20);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriving)
