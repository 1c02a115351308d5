#pragma once

// Real peers for the transport and master tests: socat pseudo-terminal pairs as serial cables,
// the libmodbus slave (tools/qms_modbus_slave), scripted peers that a test drives byte by byte
// on a thread of their own. Every peer stops and cleans up in its destructor; a child process
// also dies with the test program (PR_SET_PDEATHSIG). Ports are chosen by the kernel, never
// guessed, so tests can run in parallel.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QProcess;

// A child process that dies with the test program, even when the test crashes; its standard
// error goes to the test's.
std::unique_ptr<QProcess> NewChildProcess();
// Ends a child process: SIGTERM, then SIGKILL when it does not end within two seconds. Returns
// once it has ended, so that whatever it held (a port, a display's window manager) is free.
void StopProcess(QProcess& process);

// A socat pseudo-terminal pair: what one end writes, the other reads. The ends are symlinks
// in a temporary folder; the constructor returns once both exist (or socat failed: Ok() false).
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const;
    QString First() const;  // link path of one end
    QString Second() const; // link path of the other end
    // Ends socat, as if the cable were pulled: the ends then report I/O errors.
    void Stop();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_socat;
    bool m_ok = false;
};

// Makes port number PortNo reach Device: the link comN in ProgramConfigFolder() + "/ports".
// Use it inside a ScopedConfigHome. False when the link could not be made.
bool LinkComPort(quint16 PortNo, const QString& Device);

struct ModbusSlaveOptions
{
    int slaveId = 1;
    int registers = 10000; // holding registers 0..registers-1; register n starts with value n
};

// The libmodbus slave program, serving holding registers. A silent slave is simply one that
// is not started.
class ModbusSlave
{
public:
    ModbusSlave();
    ~ModbusSlave(); // stops it
    ModbusSlave(const ModbusSlave&) = delete;
    ModbusSlave& operator=(const ModbusSlave&) = delete;

    // Modbus TCP on 127.0.0.1, on Port or, with 0, a free port (Port()).
    bool StartTcp(const ModbusSlaveOptions& options = {}, quint16 port = 0);
    // RTU on a serial device (for example one end of a PtyPair), 9600 8N1 unless told.
    bool StartRtu(const QString& device, const ModbusSlaveOptions& options = {}, int baud = 9600);
    // RTU frames over TCP connections on 127.0.0.1, on Port or, with 0, a free port (Port()).
    bool StartRtuOverTcp(const ModbusSlaveOptions& options = {}, quint16 port = 0);
    quint16 Port() const;
    void Stop(); // SIGTERM, then waits for the exit
    // Freezes the slave (SIGSTOP): it keeps its connections but reads and answers nothing, a
    // device that has gone silent. Thaw() (SIGCONT) lets it answer whatever waits for it; it may
    // be called from another thread while the slave runs.
    void Freeze();
    void Thaw();

private:
    bool Start(const QStringList& arguments, const ModbusSlaveOptions& options);

    std::unique_ptr<QProcess> m_process;
    std::atomic<qint64> m_pid{0};
    quint16 m_port = 0;
};

// One end of a connection that a test script drives; it owns the descriptor. All calls block
// the script's thread and give up early once the owner stops.
class ScriptedEnd
{
public:
    ScriptedEnd(int fd, const std::atomic<bool>& stopping);
    ~ScriptedEnd();
    ScriptedEnd(const ScriptedEnd&) = delete;
    ScriptedEnd& operator=(const ScriptedEnd&) = delete;

    // Up to Count bytes: returns once Count bytes arrived or TimeoutMs passed (then fewer).
    QByteArray Read(int count, int timeoutMs = 2000);
    // Every byte that arrives until nothing came for QuietMs.
    QByteArray ReadUntilQuiet(int quietMs = 50);
    void Write(const QByteArray& bytes);
    // Byte for byte, with GapMs between bytes.
    void WriteSlowly(const QByteArray& bytes, int gapMs);
    void Pause(int ms);
    // Ends the connection (a TCP peer closes; a pty end is closed).
    void Close();
    bool Closed() const { return m_fd < 0; }

private:
    int m_fd;
    const std::atomic<bool>& m_stopping;
};

using PeerScript = std::function<void(ScriptedEnd&)>;

// A loopback TCP server on a free port that runs Script once for every connection it accepts,
// one connection after the other, on its own thread (a new connection waits until the script
// of the previous one returns); the connection closes when the script returns. The destructor
// stops the thread; a script still running sees its reads and pauses end early.
class ScriptedTcpServer
{
public:
    explicit ScriptedTcpServer(PeerScript script);
    ~ScriptedTcpServer();
    ScriptedTcpServer(const ScriptedTcpServer&) = delete;
    ScriptedTcpServer& operator=(const ScriptedTcpServer&) = delete;

    bool Ok() const { return m_listenFd >= 0; }
    quint16 Port() const { return m_port; }
    // Connections accepted so far. The server accepts on its own thread, and only once the
    // script of the previous connection has returned: a client's connect can complete (in the
    // kernel's queue) before it counts here, so wait for a count rather than reading it.
    int Connections() const { return m_connections; }
    bool WaitForConnections(int count, int timeoutMs = 30000) const;

private:
    void Serve();

    PeerScript m_script;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// A listening loopback port whose accept queue is full, so that a connect to it hangs until
// the client gives up: the connect time-out without leaving the machine.
class UnansweredListener
{
public:
    UnansweredListener();
    ~UnansweredListener();
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;

    bool Ok() const { return m_listenFd >= 0; }
    quint16 Port() const { return m_port; }

private:
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};

// A loopback port on which nothing listens (a connect is refused at once).
quint16 RefusingPort();

// Opens Device (for example one end of a PtyPair) raw and runs Script once on its own thread.
// The destructor stops a script still running (its reads and pauses end early) and closes
// the device; call WaitFinished() first when the script must run to its end.
class ScriptedPtyPeer
{
public:
    ScriptedPtyPeer(const QString& device, PeerScript script);
    ~ScriptedPtyPeer();
    ScriptedPtyPeer(const ScriptedPtyPeer&) = delete;
    ScriptedPtyPeer& operator=(const ScriptedPtyPeer&) = delete;

    bool Ok() const { return m_fd >= 0; }
    // Waits up to TimeoutMs for the script to return; true when it has.
    bool WaitFinished(int timeoutMs = 30000);

private:
    int m_fd = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};
