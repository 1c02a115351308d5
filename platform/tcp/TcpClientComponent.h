#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <stdexcept>

// The TCP client of the Modbus master: one connection with TCP_NODELAY on and an input buffer
// of its own. Its waits (the connect, a write the system does not take at once, the wait for
// data) go through the wait it is given, which may handle the application's events between
// its slices: a handler that runs then must not free the client.
//
// Single-threaded: every call belongs to the thread that created the client.

// Waits until Done returns true or TimeoutMs milliseconds have passed.
using TTcpClientWait = std::function<void(quint32 TimeoutMs, const std::function<bool()>& Done)>;

// Any failure of the client: a refused or timed-out connect, an unknown host, a failed write.
class ETcpClientError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TTcpClientComponent
{
public:
    explicit TTcpClientComponent(TTcpClientWait Wait);
    ~TTcpClientComponent(); // disconnects, never throws
    TTcpClientComponent(const TTcpClientComponent&) = delete;
    TTcpClientComponent& operator=(const TTcpClientComponent&) = delete;

    // Milliseconds that Connect may take, host name lookup included; 0 or less leaves it to
    // the system's own connect time-out.
    void SetConnectTimeout(qint32 Milliseconds);
    qint32 ConnectTimeout() const;
    void SetHost(const QString& Host); // a name or an IPv4/IPv6 address
    QString Host() const;
    void SetPort(quint16 Port);
    quint16 Port() const;

    // Connects within the connect time-out or raises ETcpClientError. An existing connection
    // is dropped first. After the first successful connect the client has its I/O handler.
    void Connect();
    // Closes the connection; the input buffer keeps its bytes. Never raises.
    void Disconnect();
    bool Connected() const;
    // True once a Connect has succeeded; the I/O handler and its input buffer then stay,
    // also across Disconnect.
    bool HasIOHandler() const;
    // Whether TCP_NODELAY is on for the current connection (false while unconnected).
    bool LowDelay() const;

    // Writes Length bytes of Bytes from Offset (0-based), or raises ETcpClientError (not
    // connected, the connection failed, or the bytes not taken within 10 seconds).
    void Write(const QByteArray& Bytes, qint32 Length, qint32 Offset = 0);

    // ---- The input buffer ----
    bool InputBufferIsEmpty() const;
    // Waits up to TimeoutMs for received bytes and moves every byte that has arrived into the
    // input buffer. True when bytes arrived (already waiting counts); false on time-out and
    // when the connection is down. Never raises.
    bool CheckForDataOnSource(qint32 TimeoutMs);
    // Takes every byte held in the input buffer.
    QByteArray ExtractInputBuffer();
    // Drops every byte held in the input buffer.
    void ClearInputBuffer();
    // Drops the input buffer and every byte that has already reached the connection, without
    // waiting for more. Returns how many bytes were dropped. Never raises.
    qint32 DiscardWaitingBytes();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
