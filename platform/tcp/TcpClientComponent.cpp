#include "platform/tcp/TcpClientComponent.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <limits>
#include <thread>

namespace {

constexpr quint32 kWriteLimitMs = 10000;
constexpr int kDiscardPolls = 64;
// Without a limit of our own a wait ends only on its condition: the system gives up on a
// connect that nobody answers by itself.
constexpr quint32 kNoLimitMs = std::numeric_limits<qint32>::max();
// How long the wait for data first blocks on the socket before it waits in event slices.
constexpr int kFirstSliceMs = 1;

// Milliseconds left of Limit (at least 0), or kNoLimitMs when Limit is 0 or less.
quint32 RemainingMs(qint32 limit, const QElapsedTimer& timer)
{
    if (limit <= 0)
        return kNoLimitMs;
    return static_cast<quint32>(qMax<qint64>(0, limit - timer.elapsed()));
}

// Looks a host name up within the time left of the connect. The lookup runs on a thread of
// its own that is left to finish by itself when the time runs out, since getaddrinfo cannot
// be interrupted.
QList<QHostAddress> LookUp(const QString& host, quint32 timeoutMs, const TTcpClientWait& wait)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return {literal};
    auto lookup = std::make_shared<std::promise<QHostInfo>>();
    std::future<QHostInfo> result = lookup->get_future();
    std::thread([host, lookup] { lookup->set_value(QHostInfo::fromName(host)); }).detach();
    const auto ready = [&result] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    if (!ready())
        wait(timeoutMs, ready);
    if (!ready())
        throw ETcpClientError("Connect timed out while looking up " + host.toStdString() + ".");
    const QHostInfo info = result.get();
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        throw ETcpClientError("Host not found: " + host.toStdString() + ".");
    return info.addresses();
}

// Whether the system holds any of Events for Descriptor now; asks without waiting.
bool PollReports(int Descriptor, short Events)
{
    pollfd descriptor{Descriptor, Events, 0};
    return Descriptor >= 0 && ::poll(&descriptor, 1, 0) > 0;
}

// Starts a connect to Address without waiting for it; the descriptor, or -1 with Error.
int StartConnect(const QHostAddress& Address, quint16 Port, QString& Error)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (Address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(Port);
        in->sin_addr.s_addr = htonl(Address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(Port);
        const Q_IPV6ADDR address = Address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &address, sizeof(address));
        in6->sin6_scope_id = Address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    }
    const int descriptor = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        Error = qt_error_string(errno);
        return -1;
    }
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&storage), length) == 0 || errno == EINPROGRESS)
        return descriptor;
    Error = qt_error_string(errno);
    ::close(descriptor);
    return -1;
}

// The outcome of a connect that the system has settled: 0 when made, else why not.
int PendingError(int Descriptor)
{
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(Descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

} // namespace

struct TTcpClientComponent::Private
{
    explicit Private(TTcpClientWait Wait) : wait(std::move(Wait)) {}

    TTcpClientWait wait;
    qint32 connectTimeout = 0;
    QString host;
    quint16 port = 0;
    QTcpSocket socket;
    bool hasIOHandler = false;
    QByteArray inputBuffer;
    QString connectError; // why the last connect failed

    // The connect runs on a descriptor of our own, handed to the socket once it is made: a
    // socket that connects by itself does not tell its descriptor before then, so its outcome
    // would be noticed only at the wait's next event pass.
    bool ConnectTo(const QHostAddress& address, const QElapsedTimer& timer)
    {
        const int descriptor = StartConnect(address, port, connectError);
        if (descriptor < 0)
            return false;
        const auto settled = [descriptor] { return PollReports(descriptor, POLLOUT); };
        if (!settled())
            wait(RemainingMs(connectTimeout, timer), settled);
        const int error = settled() ? PendingError(descriptor) : ETIMEDOUT;
        if (error == 0 && socket.setSocketDescriptor(descriptor))
            return true;
        connectError = error != 0 ? qt_error_string(error) : socket.errorString();
        ::close(descriptor);
        return false;
    }

    // Polls without blocking: waitForReadyRead(0) takes what the system holds, and notices a
    // connection that the peer has closed.
    bool DataOrEnd()
    {
        return socket.bytesAvailable() > 0 || socket.state() != QAbstractSocket::ConnectedState ||
               socket.waitForReadyRead(0) || socket.state() != QAbstractSocket::ConnectedState;
    }

    // Hands the system what it takes at once and returns how much that was (0 after any
    // error: the socket's own write then meets the error again and reports it). Through the
    // socket alone every request would switch its write notifier on and off.
    qint64 SendDirectly(const char* Data, qint64 Size)
    {
        if (socket.bytesToWrite() > 0)
            return 0; // earlier bytes go first
        const int descriptor = static_cast<int>(socket.socketDescriptor());
        ssize_t sent = -1;
        do
            sent = ::send(descriptor, Data, size_t(Size), MSG_NOSIGNAL | MSG_DONTWAIT);
        while (sent < 0 && errno == EINTR);
        return std::max<qint64>(0, sent);
    }

    // Hands the system whatever of the socket's pending bytes it takes now (without the flush
    // they would move only at an event pass); true once none are left or the connection is gone.
    bool FlushPendingBytes()
    {
        socket.flush();
        return socket.bytesToWrite() == 0 || socket.state() != QAbstractSocket::ConnectedState;
    }

    void MoveArrivedBytes() { inputBuffer.append(socket.readAll()); }

    // Whether the system holds bytes or an end for the socket, asked of the system directly:
    // a request asks before every send, and nearly always nothing is there.
    bool SystemHasInput() const { return PollReports(int(socket.socketDescriptor()), POLLIN); }
};

TTcpClientComponent::TTcpClientComponent(TTcpClientWait Wait) : d(std::make_unique<Private>(std::move(Wait)))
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
    const QList<QHostAddress> addresses = LookUp(d->host, RemainingMs(d->connectTimeout, timer), d->wait);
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
                          d->connectError.toStdString());
}

void TTcpClientComponent::Disconnect()
{
    if (d->socket.state() == QAbstractSocket::UnconnectedState)
        return;
    d->socket.disconnectFromHost();
    // Bytes the system has not taken yet are not waited for: the connection is given up.
    if (d->socket.state() != QAbstractSocket::UnconnectedState)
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
    const char* bytes = Bytes.constData() + Offset;
    const qint64 sent = d->SendDirectly(bytes, Length);
    if (sent < Length && d->socket.write(bytes + sent, Length - sent) != Length - sent)
        throw ETcpClientError(d->socket.errorString().toStdString());
    if (!d->FlushPendingBytes())
        d->wait(kWriteLimitMs, [this] { return d->FlushPendingBytes(); });
    if (d->socket.bytesToWrite() > 0 || !Connected())
        throw ETcpClientError("Write failed: " + d->socket.errorString().toStdString());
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
    if (!Connected())
        return false;
    QElapsedTimer timer;
    timer.start();
    // The first slice waits on the socket itself: a near device answers within it, and a
    // sleeping slice would add up to a millisecond to every request. It returns at once when
    // the system already holds bytes or an end.
    if (!d->socket.waitForReadyRead(qBound(0, TimeoutMs, kFirstSliceMs)) && Connected())
        d->wait(static_cast<quint32>(qMax<qint64>(0, TimeoutMs - timer.elapsed())), [this] { return d->DataOrEnd(); });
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
        // Reading nothing still costs a full read chunk of memory: asked before every request.
        if (d->socket.bytesAvailable() > 0)
            dropped += d->socket.readAll().size();
        if (!Connected() || !d->SystemHasInput() || !d->socket.waitForReadyRead(0))
            break;
    }
    return qint32(qMin<qint64>(dropped, std::numeric_limits<qint32>::max()));
}
