/*
 * Implements the test peers: child processes (socat pairs and the Modbus slave tool), started by
 * NewChildProcess and ended by StopProcess, and in-process scripted peers whose scripts run on a
 * thread of their own against a ScriptedEnd. Every blocking wait is cut into short slices and
 * checks a shared atomic stopping flag, so a destructor that sets the flag and joins the thread
 * returns promptly. Sockets are bound to loopback port 0, and the port the kernel chose is read
 * back with getsockname. The Modbus slave reports readiness with a "READY <port>" line on its
 * standard output, which Start waits for.
 */
#include "tests/common/PeerProcesses.h"

#include "platform/user/ConfigFolder.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

// A loaded machine may take many seconds to start or end a peer; a quiet one needs milliseconds.
constexpr int kStartTimeoutMs = 30000;
constexpr int kEndTimeoutMs = 30000;
// The longest single wait slice: a stop or a process exit is noticed within about this long.
constexpr int kPollSliceMs = 20;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool WaitForFiles(const QStringList& paths, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Polls every 5 ms. The result is true only when every path exists at the same check; an empty
    // list is true at once.
    while (timer.elapsed() < timeoutMs) {
        bool all = true;
        for (const QString& path : paths)
            all = all && QFileInfo::exists(path);
        if (all)
            return true;
        SleepMs(5);
    }
    return false;
}

int LoopbackSocket(quint16 port, int backlog, bool listening)
{
    // SOCK_CLOEXEC keeps the descriptor out of child processes the tests start.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port, which BoundPort reads back.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, backlog) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The port arrives in network byte order; for a socket bound to port 0 it is the kernel's
    // choice.
    return ntohs(address.sin_port);
}

// Waits up to TimeoutMs in short slices, so that the owner's stop is noticed.
bool WaitReadable(int fd, int timeoutMs, const std::atomic<bool>& stopping)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (stopping)
            return false;
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        // Each poll waits at most kPollSliceMs, so with timeoutMs 2000 there are up to 100 slices,
        // with stopping checked before each one.
        const int rc = ::poll(&p, 1, static_cast<int>(qMin<qint64>(left, kPollSliceMs)));
        if (rc > 0)
            return true;
        // An interrupting signal just starts another slice; any other poll error ends the wait as
        // if nothing had arrived.
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

// A child process that dies with the test program, even when the test crashes.
std::unique_ptr<QProcess> NewChildProcess()
{
    auto process = std::make_unique<QProcess>();
    // The modifier runs in the child between fork and exec, so the parent-death signal applies to
    // the process that becomes the peer.
    process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Standard output stays readable by the test, which ModbusSlave::Start needs for the READY
    // line.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    return process;
}

void StopProcess(QProcess& process)
{
    // A process that never started, or has already ended, is left alone.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // Two seconds for a graceful exit, then SIGKILL and up to kEndTimeoutMs more.
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(kEndTimeoutMs);
    }
}

// ---- PtyPair --------------------------------------------------------------------------------

PtyPair::PtyPair()
{
    // Without a temporary folder socat is never started, and m_ok stays false.
    if (!m_dir.isValid())
        return;
    m_socat = NewChildProcess();
    const QString options = QStringLiteral("pty,raw,echo=0,link=");
    m_socat->start(QStringLiteral("socat"), {options + First(), options + Second()});
    // socat can be running before it has made the links, so the links are waited for as well.
    m_ok = m_socat->waitForStarted(kStartTimeoutMs) && WaitForFiles({First(), Second()}, kStartTimeoutMs);
}

PtyPair::~PtyPair()
{
    Stop();
}

bool PtyPair::Ok() const
{
    return m_ok;
}

QString PtyPair::First() const
{
    return m_dir.path() + QStringLiteral("/a");
}

QString PtyPair::Second() const
{
    return m_dir.path() + QStringLiteral("/b");
}

void PtyPair::Stop()
{
    if (m_socat)
        StopProcess(*m_socat);
}

bool LinkComPort(quint16 PortNo, const QString& Device)
{
    const QString folder = ProgramConfigFolder() + QStringLiteral("/ports");
    const QString link = folder + QStringLiteral("/com") + QString::number(PortNo);
    // Any old link of that name is removed first, because QFile::link does not replace an existing
    // entry.
    QFile::remove(link);
    return QDir().mkpath(folder) && QFile::link(Device, link);
}

// ---- ModbusSlave ----------------------------------------------------------------------------

ModbusSlave::ModbusSlave() = default;

ModbusSlave::~ModbusSlave()
{
    Stop();
}

bool ModbusSlave::StartTcp(const ModbusSlaveOptions& options, quint16 port)
{
    return Start({QStringLiteral("--tcp"), QString::number(port)}, options);
}

bool ModbusSlave::StartRtu(const QString& device, const ModbusSlaveOptions& options, int baud)
{
    return Start({QStringLiteral("--rtu"), device, QStringLiteral("--baud"), QString::number(baud)}, options);
}

bool ModbusSlave::StartRtuOverTcp(const ModbusSlaveOptions& options, quint16 port)
{
    return Start({QStringLiteral("--rtu-tcp"), QString::number(port)}, options);
}

quint16 ModbusSlave::Port() const
{
    return m_port;
}

void ModbusSlave::Stop()
{
    if (m_process) {
        Thaw(); // a stopped process would hold the termination signal
        // m_pid is cleared first, so a Freeze or Thaw from another thread no longer signals the
        // exiting process.
        m_pid = 0;
        StopProcess(*m_process);
    }
    m_process.reset();
    m_port = 0;
}

void ModbusSlave::Freeze()
{
    if (const qint64 pid = m_pid.load(); pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGSTOP);
}

void ModbusSlave::Thaw()
{
    if (const qint64 pid = m_pid.load(); pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGCONT);
}

bool ModbusSlave::Start(const QStringList& arguments, const ModbusSlaveOptions& options)
{
    // A slave that is already running is stopped first, so one object runs at most one slave.
    Stop();
    m_process = NewChildProcess();
    m_process->start(BinaryPath(QStringLiteral("tools/qms_modbus_slave")),
                     arguments + QStringList{QStringLiteral("--slave"), QString::number(options.slaveId),
                                             QStringLiteral("--registers"), QString::number(options.registers)});
    if (!m_process->waitForStarted(kStartTimeoutMs))
        return false;
    m_pid = m_process->processId();
    QElapsedTimer timer;
    timer.start();
    // Waits in kPollSliceMs slices for a whole line, giving up if the slave exits or
    // kStartTimeoutMs passes.
    while (!m_process->canReadLine()) {
        if (timer.elapsed() > kStartTimeoutMs || m_process->state() != QProcess::Running)
            return false;
        m_process->waitForReadyRead(kPollSliceMs);
    }
    const QByteArray line = m_process->readLine().trimmed();
    if (!line.startsWith("READY "))
        return false;
    // The text after "READY " is the port: "READY 40123" gives 40123, and text that is no number
    // gives 0.
    m_port = static_cast<quint16>(line.mid(6).toUInt());
    return true;
}

// ---- ScriptedEnd ----------------------------------------------------------------------------

ScriptedEnd::ScriptedEnd(int fd, const std::atomic<bool>& stopping) : m_fd(fd), m_stopping(stopping)
{}

ScriptedEnd::~ScriptedEnd()
{
    Close();
}

QByteArray ScriptedEnd::Read(int count, int timeoutMs)
{
    QByteArray bytes;
    QElapsedTimer timer;
    timer.start();
    while (m_fd >= 0 && bytes.size() < count) {
        // The time left shrinks with every pass, so timeoutMs covers the whole call, not each
        // read.
        const int left = timeoutMs - static_cast<int>(timer.elapsed());
        if (!WaitReadable(m_fd, left, m_stopping))
            break;
        char chunk[4096];
        // Reads at most what is still missing, in chunks of up to 4096 bytes: with count 10, after
        // 6 bytes at most 4 more are asked for.
        const ssize_t n = ::read(m_fd, chunk, static_cast<size_t>(qMin<qsizetype>(count - bytes.size(), sizeof chunk)));
        if (n <= 0)
            break; // the other side has gone
        bytes.append(chunk, n);
    }
    return bytes;
}

QByteArray ScriptedEnd::ReadUntilQuiet(int quietMs)
{
    QByteArray bytes;
    // The quiet period restarts after every chunk: with quietMs 50, bytes that arrive every 30 ms
    // keep the loop going until they stop or the owner stops.
    while (m_fd >= 0 && WaitReadable(m_fd, quietMs, m_stopping)) {
        char chunk[4096];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        bytes.append(chunk, n);
    }
    return bytes;
}

void ScriptedEnd::Write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        // send() keeps a closed TCP peer from raising SIGPIPE; a pty is no socket.
        ssize_t n = ::send(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // An interrupted call retries at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error, or zero bytes written, ends the call with the rest unsent and no
        // report.
        if (n <= 0)
            return;
        done += n;
    }
}

void ScriptedEnd::WriteSlowly(const QByteArray& bytes, int gapMs)
{
    // Stopping is checked before each byte, so a stop cuts the write short.
    for (qsizetype i = 0; i < bytes.size() && !m_stopping; ++i) {
        if (i > 0)
            Pause(gapMs);
        Write(bytes.mid(i, 1));
    }
}

void ScriptedEnd::Pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!m_stopping && timer.elapsed() < ms)
        SleepMs(static_cast<int>(qMin<qint64>(ms - timer.elapsed(), kPollSliceMs)));
}

void ScriptedEnd::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Setting -1 makes a second Close, or the destructor, skip the close.
    m_fd = -1;
}

// ---- ScriptedTcpServer ----------------------------------------------------------------------

ScriptedTcpServer::ScriptedTcpServer(PeerScript script) : m_script(std::move(script))
{
    // A backlog of 8 lets connections queue while the single server thread runs the script of an
    // earlier one.
    m_listenFd = LoopbackSocket(0, 8, true);
    if (m_listenFd < 0)
        return;
    m_port = BoundPort(m_listenFd);
    // The thread starts only when the socket was made, so the destructor joins only a thread that
    // runs.
    m_thread = std::thread([this] { Serve(); });
}

ScriptedTcpServer::~ScriptedTcpServer()
{
    // The flag is set before the join, so Serve and a running script leave their waits within one
    // slice.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool ScriptedTcpServer::WaitForConnections(int count, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (m_connections < count && timer.elapsed() < timeoutMs)
        SleepMs(2);
    return m_connections >= count;
}

void ScriptedTcpServer::Serve()
{
    while (!m_stopping) {
        // Waits in one-second turns, so the stopping flag is checked again even when no client
        // connects.
        if (!WaitReadable(m_listenFd, 1000, m_stopping))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        // end owns the accepted descriptor and closes it when the script returns and end goes out
        // of scope.
        ScriptedEnd end(fd, m_stopping);
        m_script(end);
    }
}

// ---- UnansweredListener and RefusingPort ----------------------------------------------------

UnansweredListener::UnansweredListener()
{
    // Listening is needed so that connects queue instead of being refused.
    m_listenFd = LoopbackSocket(0, 0, true);
    if (m_listenFd < 0)
        return;
    m_port = BoundPort(m_listenFd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With a backlog of 0 the kernel queues one connection and drops the SYNs of the rest;
    // a few connections that are never accepted fill the queue.
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        m_fillers.push_back(fd);
    }
    // Gives the handshakes time to fill the queue before a test connects.
    SleepMs(50);
}

UnansweredListener::~UnansweredListener()
{
    for (int fd : m_fillers)
        ::close(fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

quint16 RefusingPort()
{
    // A port that was free a moment ago; bound without listening, a connect to it is refused.
    const int fd = LoopbackSocket(0, 0, false);
    const quint16 port = BoundPort(fd);
    ::close(fd);
    return port;
}

// ---- ScriptedPtyPeer ------------------------------------------------------------------------

ScriptedPtyPeer::ScriptedPtyPeer(const QString& device, PeerScript script)
{
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    m_fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    termios settings{};
    // Raw mode turns off line buffering, echo and character translation, so bytes pass unchanged;
    // if the attributes cannot be read, the device is used as it is.
    if (::tcgetattr(m_fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(m_fd, TCSANOW, &settings);
    }
    // The script is moved into the thread, and a ScriptedEnd there owns the descriptor and closes
    // it when the lambda ends.
    m_thread = std::thread([this, script = std::move(script)] {
        ScriptedEnd end(m_fd, m_stopping);
        script(end);
        // Set after the script returns but before end closes the device at the end of the lambda.
        m_finished = true;
    });
}

ScriptedPtyPeer::~ScriptedPtyPeer()
{
    // After the join, the script has returned and its ScriptedEnd has closed the device.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool ScriptedPtyPeer::WaitFinished(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Polls every 2 ms; unlike the destructor, it does not stop the script.
    while (!m_finished && timer.elapsed() < timeoutMs)
        SleepMs(2);
    return m_finished;
}
