/*
 * Runs the program as a child QProcess shaped by ConsoleChildOptions. It writes driver commands to
 * the child's standard input and reads the child's report through ChildReport, whose WaitForMore
 * callback pulls standard output and echoes standard error. Start must succeed before Command,
 * because each command waits for a "did" line in that report. The destructor kills a child still
 * running. The free helpers store loop settings, start a loop and check what a normal close left
 * in the saved log and settings.
 */
#include "tests/console/ConsoleChild.h"

#include "platform/richlog/RichLogStyles.h"
#include "platform/richlog/RichLogView.h"
#include "tests/console/ProgramRun.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Used for the start and again for the "window shown" line, so Start may wait up to twice this.
constexpr int StartTimeoutMs = 30000;

void SetDisposition(int Signal, void (*Handler)(int))
{
    // Zero-initialised, so sa_flags stay 0 and only the handler changes.
    struct sigaction action = {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    sigaction(Signal, &action, nullptr);
}

} // namespace

ConsoleChild::ConsoleChild(const ConsoleChildOptions& Options)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), Options.Platform);
    environment.insert(QStringLiteral("QMS_CHILD_ACTION"), QStringLiteral("commands"));
    m_process.setProcessEnvironment(environment);
    // Runs in the child between fork and exec: only calls that are safe there.
    m_process.setChildProcessModifier([Options] {
        // The child gets SIGKILL if the test process dies, so it cannot outlive the test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Only what the program opens itself: the test program's own descriptors close on exec.
        close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
        // Ignored signals survive exec; the test program may have ignored SIGXFSZ itself.
        for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGXFSZ})
            SetDisposition(signal, SIG_DFL);
        // The blocked-signal mask also survives exec; clearing it lets the signals sent by Signal
        // reach the child.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Set after the reset loop, so the reset does not undo the ignored signal.
        if (Options.IgnoredSignal != 0)
            SetDisposition(Options.IgnoredSignal, SIG_IGN);
        // The soft limit comes from Options and the hard limit stays unlimited; with the default
        // RLIM_INFINITY, file sizes are not limited.
        const rlimit limit{Options.FileSizeLimit, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
}

ConsoleChild::~ConsoleChild()
{
    // A 5 s wait reaps the killed child, so it does not outlive this object.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ConsoleChild::Start()
{
    m_process.start(QStringLiteral(QMS_FAULT_CHILD), {});
    // The report is waited on only once the process has started.
    return m_process.waitForStarted(StartTimeoutMs) &&
           !WaitForLine(QStringLiteral("window shown"), StartTimeoutMs).isEmpty();
}

bool ConsoleChild::Command(const QString& Line)
{
    // The newline ends the line that the driver reads as one command.
    m_process.write((Line + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(5000);
    // WaitForLine matches the first such line in the whole report, from the start.
    if (!WaitForLine(QStringLiteral("did ") + Line, 10000).isEmpty())
        return true;
    ADD_FAILURE() << "the program did not carry out: " << Line.toStdString();
    return false;
}

bool ConsoleChild::Signal(int Number) const
{
    // Pid is 0 without a running process, and kill with pid 0 would signal the whole process
    // group, so nothing is sent then.
    const qint64 pid = Pid();
    return pid > 0 && ::kill(pid_t(pid), Number) == 0;
}

bool ConsoleChild::WaitForMore(int TimeoutMs)
{
    // Takes output already buffered first, and waits only when there is none and the child still
    // runs.
    QByteArray bytes = m_process.readAllStandardOutput();
    if (bytes.isEmpty() && m_process.state() != QProcess::NotRunning && m_process.waitForReadyRead(TimeoutMs))
        bytes = m_process.readAllStandardOutput();
    m_report.Take(bytes);
    // Drains standard error on every call, so it is echoed while it comes.
    ErrorOutput();
    // False only when nothing arrived and the child has ended, which ends ChildReport::WaitFor.
    return !bytes.isEmpty() || m_process.state() != QProcess::NotRunning;
}

QString ConsoleChild::ErrorOutput()
{
    const QByteArray bytes = m_process.readAllStandardError();
    // The child's standard error is echoed at once; m_errors keeps all of it, so the result is
    // everything so far.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    m_errors += bytes;
    return QString::fromUtf8(m_errors);
}

bool ConsoleChild::WaitForEnd(int TimeoutMs)
{
    // Checking the state first treats a child that has already ended as ended.
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(TimeoutMs);
    // Collects the last output written just before the end.
    m_report.Take(m_process.readAllStandardOutput());
    ErrorOutput();
    return ended;
}

void StoreLoopSettings(quint16 SlavePort)
{
    const QString setup = QStringLiteral("SETUP");
    StoreUpdateCheckOff();
    StoreSetting(setup, QStringLiteral("MEDIUM"), QStringLiteral("1")); // the Ethernet page
    StoreSetting(setup, QStringLiteral("ModbusTcp_Host"), QStringLiteral("127.0.0.1"));
    StoreSetting(setup, QStringLiteral("ModbusTcp_Port"), QString::number(SlavePort));
    StoreSetting(setup, QStringLiteral("REPEAT"), QStringLiteral("1"));
    // The longest answer time the program allows: a loaded machine can keep the slave from
    // answering within the usual tenth of a second, and a slave that a test silences still goes
    // unanswered within seconds.
    StoreSetting(setup, QStringLiteral("RESPONSE_DELAY2"), QStringLiteral("5000"));
}

bool StartLoop(ConsoleChild& Child)
{
    if (!Child.Start()) {
        ADD_FAILURE() << "the program did not show its window";
        return false;
    }
    // The results are not checked here; Command adds its own failures.
    Child.Command(QStringLiteral("set TotalRead 10"));
    Child.Command(QStringLiteral("click Start1"));
    if (!Child.WaitForAnswers(3)) {
        ADD_FAILURE() << "the loop did not run: " << Child.Lines().join(QStringLiteral(" | ")).toStdString();
        return false;
    }
    return true;
}

QList<LogLine> SavedLogLines(const QString& LogFile)
{
    RichLogView view;
    view.SetStyle(ConsoleLogStyleSheet());
    // An empty list when the file cannot be loaded.
    return view.LoadRTF(LogFile) ? LinesOf(view.RVData()) : QList<LogLine>();
}

qint32 RequestLines(const QList<LogLine>& Lines)
{
    return qint32(std::count_if(Lines.begin(), Lines.end(), [](const LogLine& Line) {
        return Line.Text.contains(QLatin1String("Device Address: "));
    }));
}

void ExpectClosedAsByExit(const ConsoleChild& Child, const QString& LogFile)
{
    // For a signal exit, ExitCode is the signal's number, which the message shows.
    EXPECT_EQ(Child.ExitStatus(), QProcess::NormalExit) << "ended by signal " << Child.ExitCode();
    EXPECT_EQ(Child.ExitCode(), 0);
    ExpectSessionSavedAsByExit(LogFile);
}

void ExpectSessionSavedAsByExit(const QString& LogFile)
{
    const QList<LogLine> saved = SavedLogLines(LogFile);
    // A failed ASSERT returns only from this helper; the caller goes on.
    ASSERT_GE(saved.size(), 2) << "no log saved";
    EXPECT_TRUE(saved[saved.size() - 2].Text.startsWith(QLatin1String("End Program: ")))
        << saved[saved.size() - 2].Text.toStdString();
    EXPECT_TRUE(saved.last().Text.trimmed().isEmpty()) << saved.last().Text.toStdString();
    // "10" is the value StartLoop sets through "set TotalRead 10", which only the save at the
    // close stores.
    EXPECT_EQ(StoredSetting(QStringLiteral("SETUP"), QStringLiteral("READ_TOTAL")), QStringLiteral("10"));
}
