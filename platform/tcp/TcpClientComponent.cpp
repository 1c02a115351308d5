#include "platform/tcp/TcpClientComponent.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

namespace {

constexpr int kWriteLimitMs = 10000;
constexpr int kDiscardPolls = 64;

// Milliseconds left of Limit (at least 0), or -1 (no limit) when Limit is 0 or less.
int RemainingMs(qint32 limit, const QElapsedTimer& timer)
{
    if (limit <= 0)
        return -1;
    return static_cast<int>(qMax<qint64>(0, limit - timer.elapsed()));
}

// Looks a host name up within the time left of the connect. The lookup runs on a thread of
// its own that is left to finish by itself when the time runs out, since getaddrinfo cannot
// be interrupted.
QList<QHostAddress> LookUp(const QString& host, int timeoutMs)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return {literal};
    auto lookup = std::make_shared<std::promise<QHostInfo>>();
    std::future<QHostInfo> result = lookup->get_future();
    std::thread([host, lookup] { lookup->set_value(QHostInfo::fromName(host)); }).detach();
    if (timeoutMs >= 0 && result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        throw ETcpClientError("Connect timed out while looking up " + host.toStdString() + ".");
    const QHostInfo info = result.get();
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        throw ETcpClientError("Host not found: " + host.toStdString() + ".");
    return info.addresses();
}

} // namespace

struct TTcpClientComponent::Private
{
    qint32 connectTimeout = 0;
    QString host;
    quint16 port = 0;
    QTcpSocket socket;
    bool hasIOHandler = false;
    QByteArray inputBuffer;

    bool ConnectTo(const QHostAddress& address, const QElapsedTimer& timer)
    {
        socket.connectToHost(address, port);
        if (socket.waitForConnected(RemainingMs(connectTimeout, timer)))
            return true;
        socket.abort();
        return false;
    }

    void MoveArrivedBytes() { inputBuffer.append(socket.readAll()); }
};

TTcpClientComponent::TTcpClientComponent() : d(std::make_unique<Private>())
{}

TTcpClientComponent::~TTcpClientComponent()
{
    d->socket.abort();
}

void TTcpClientComponent::SetConnectTimeout(qint32 Milliseconds)
{
    d->connectTimeout = Milliseconds;
}
qint32 TTcpClientComponent::ConnectTimeout() const
{
    return d->connectTimeout;
}
void TTcpClientComponent::SetHost(const QString& Host)
{
    d->host = Host;
}
QString TTcpClientComponent::Host() const
{
    return d->host;
}
void TTcpClientComponent::SetPort(quint16 Port)
{
    d->port = Port;
}
quint16 TTcpClientComponent::Port() const
{
    return d->port;
}

void TTcpClientComponent::Connect()
{
    Disconnect();
    QElapsedTimer timer;
    timer.start();
    const QList<QHostAddress> addresses = LookUp(d->host, RemainingMs(d->connectTimeout, timer));
    // A name may have several addresses (localhost: ::1 and 127.0.0.1); the first that answers wins.
    for (const QHostAddress& address : addresses) {
        if (d->ConnectTo(address, timer)) {
            d->socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            d->hasIOHandler = true;
            return;
        }
        if (RemainingMs(d->connectTimeout, timer) == 0)
            break;
    }
    throw ETcpClientError("Cannot connect to " + d->host.toStdString() + ":" + std::to_string(d->port) + ": " +
                          d->socket.errorString().toStdString());
}

void TTcpClientComponent::Disconnect()
{
    if (d->socket.state() == QAbstractSocket::UnconnectedState)
        return;
    d->socket.disconnectFromHost();
    if (d->socket.state() != QAbstractSocket::UnconnectedState && !d->socket.waitForDisconnected(1000))
        d->socket.abort();
}

bool TTcpClientComponent::Connected() const
{
    return d->socket.state() == QAbstractSocket::ConnectedState;
}

bool TTcpClientComponent::HasIOHandler() const
{
    return d->hasIOHandler;
}

bool TTcpClientComponent::LowDelay() const
{
    return Connected() && d->socket.socketOption(QAbstractSocket::LowDelayOption).toInt() != 0;
}

void TTcpClientComponent::Write(const QByteArray& Bytes, qint32 Length, qint32 Offset)
{
    if (!Connected())
        throw ETcpClientError("Not connected.");
    if (Offset < 0 || Length < 0 || Offset + Length > Bytes.size())
        throw ETcpClientError("Write outside the given bytes.");
    if (d->socket.write(Bytes.constData() + Offset, Length) != Length)
        throw ETcpClientError(d->socket.errorString().toStdString());
    QElapsedTimer timer;
    timer.start();
    while (d->socket.bytesToWrite() > 0) {
        const int left = RemainingMs(kWriteLimitMs, timer);
        if (left == 0 || !d->socket.waitForBytesWritten(left))
            throw ETcpClientError("Write failed: " + d->socket.errorString().toStdString());
    }
}

bool TTcpClientComponent::InputBufferIsEmpty() const
{
    return d->inputBuffer.isEmpty();
}

bool TTcpClientComponent::CheckForDataOnSource(qint32 TimeoutMs)
{
    if (d->socket.bytesAvailable() > 0) {
        d->MoveArrivedBytes();
        return true;
    }
    if (!Connected() || !d->socket.waitForReadyRead(TimeoutMs))
        return false;
    const qsizetype before = d->inputBuffer.size();
    d->MoveArrivedBytes();
    return d->inputBuffer.size() > before;
}

QByteArray TTcpClientComponent::ExtractInputBuffer()
{
    return std::exchange(d->inputBuffer, QByteArray());
}

void TTcpClientComponent::ClearInputBuffer()
{
    d->inputBuffer.clear();
}

qint32 TTcpClientComponent::DiscardWaitingBytes()
{
    qint64 dropped = d->inputBuffer.size();
    d->inputBuffer.clear();
    // A blocking socket takes bytes from the kernel only when asked, so poll without waiting
    // until nothing more is there. Bounded, so that a peer that never stops talking cannot
    // hold the request here.
    for (int poll = 0; poll < kDiscardPolls; ++poll) {
        dropped += d->socket.readAll().size();
        if (!Connected() || !d->socket.waitForReadyRead(0))
            break;
    }
    return qint32(qMin<qint64>(dropped, std::numeric_limits<qint32>::max()));
}
