#include "tests/console/TerminalSession.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <linux/close_range.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int StartTimeoutMs = 30000;

// The environment of the shell: the test's (the user's folders among it), the console's driver
// taking commands, and a terminal that knows no control sequences.
std::vector<std::string> ShellEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QMS_CHILD_ACTION"), QStringLiteral("commands"));
    environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    std::vector<std::string> entries;
    for (const QString& entry : environment.toStringList())
        entries.push_back(entry.toStdString());
    return entries;
}

// Runs in the shell's process between fork and exec: only calls that are safe there.
[[noreturn]] void ExecShell(char* const* Arguments, char* const* Environment)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTTOU, SIGTTIN, SIGTSTP})
        sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve("/bin/bash", Arguments, Environment);
    _exit(127);
}

// Waits until the process Pid has ended (it need not be a child of this one); false when it still
// runs at Deadline. A process that is gone altogether has ended too.
bool WaitForExit(pid_t Pid, const QDeadlineTimer& Deadline)
{
    const int process = int(syscall(SYS_pidfd_open, Pid, 0));
    if (process < 0)
        return errno == ESRCH;
    pollfd ended{process, POLLIN, 0};
    int ready;
    while ((ready = poll(&ended, 1, int(qMax<qint64>(0, Deadline.remainingTime())))) < 0 && errno == EINTR) {
    }
    close(process);
    return ready > 0;
}

} // namespace

TerminalSession::TerminalSession()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Interactive, without the user's start-up files or line editing, which would draw on the line.
    const char* arguments[] = {"bash", "--norc", "--noprofile", "--noediting", "-i", nullptr};
    std::vector<std::string> environment = ShellEnvironment();
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    winsize size{24, 80, 0, 0};
    const pid_t shell = forkpty(&m_master, nullptr, nullptr, &size);
    if (shell == 0)
        ExecShell(const_cast<char* const*>(arguments), environmentPointers.data());
    if (shell < 0)
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    else
        m_shell = shell;
}

TerminalSession::~TerminalSession()
{
    if (m_console > 0)
        kill(m_console, SIGKILL);
    if (m_shell > 0) {
        kill(m_shell, SIGKILL);
        waitpid(m_shell, nullptr, 0);
    }
    // Ours once the shell has gone, unless the shell took it in.
    if (m_console > 0)
        waitpid(m_console, nullptr, 0);
    CloseWindow();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

void TerminalSession::Type(const QString& Line)
{
    const QByteArray bytes = (Line + QLatin1Char('\n')).toUtf8();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(m_master, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno != EINTR)
            return;
        written += qMax<ssize_t>(count, 0);
    }
}

bool TerminalSession::StartConsole()
{
    Type(QStringLiteral("'%1'").arg(QStringLiteral(QMS_FAULT_CHILD)));
    if (m_report.WaitForLine(QStringLiteral("window shown"), StartTimeoutMs).isEmpty())
        return false;
    m_console = pid_t(m_report.WaitForLine(QStringLiteral("pid ")).mid(4).toInt());
    return m_console > 0;
}

bool TerminalSession::Command(const QString& Line)
{
    Type(Line);
    if (!m_report.WaitForLine(QStringLiteral("did ") + Line, 10000).isEmpty())
        return true;
    ADD_FAILURE() << "the console did not carry out: " << Line.toStdString();
    return false;
}

bool TerminalSession::WaitForMore(int TimeoutMs)
{
    if (m_master < 0)
        return false;
    pollfd input{m_master, POLLIN, 0};
    if (poll(&input, 1, TimeoutMs) <= 0)
        return true;
    char bytes[4096];
    const ssize_t count = read(m_master, bytes, sizeof bytes);
    if (count > 0)
        m_report.Take(QByteArray(bytes, count));
    // Every process on the terminal's side has let go of it.
    return count > 0 || (count < 0 && errno == EINTR);
}

void TerminalSession::CloseWindow()
{
    if (m_master >= 0)
        close(m_master);
    m_master = -1;
}

std::optional<int> TerminalSession::WaitForConsoleEnd(int TimeoutMs)
{
    const QDeadlineTimer deadline(TimeoutMs);
    if (m_shell <= 0 || m_console <= 0 || !WaitForExit(m_shell, deadline))
        return std::nullopt;
    waitpid(m_shell, nullptr, 0);
    m_shell = 0;
    if (!WaitForExit(m_console, deadline))
        return std::nullopt;
    int status = 0;
    const pid_t ended = waitpid(m_console, &status, 0);
    m_console = 0;
    if (ended <= 0)
        return std::nullopt;
    return status;
}
