#include "platform/serial/SerialPortComponent.h"

#include "platform/user/ConfigFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <algorithm>

namespace {

// Short enough that window events stay responsive while WaitForBytes waits; the wait itself
// wakes as soon as bytes arrive, not at the end of a slice.
constexpr int kEventSliceMs = 5;

// Unix98 pseudo-terminal slaves (/dev/pts/N) use majors 136 to 143, the old BSD ones major 3.
bool IsPseudoTerminal(int fd)
{
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const unsigned int deviceMajor = major(info.st_rdev);
    return (deviceMajor >= 136 && deviceMajor <= 143) || deviceMajor == 3;
}

QSerialPort::Parity ToQtParity(TParity parity)
{
    switch (parity) {
    case pOdd:
        return QSerialPort::OddParity;
    case pEven:
        return QSerialPort::EvenParity;
    case pMark:
        return QSerialPort::MarkParity;
    case pSpace:
        return QSerialPort::SpaceParity;
    case pNone:
        break;
    }
    return QSerialPort::NoParity;
}

// The milliseconds that Count bytes take on the line (start, 8 data, parity, 2 stop bits at most).
qint64 TransmissionMs(qsizetype count, quint32 baud)
{
    return baud == 0 ? 0 : (static_cast<qint64>(count) * 12 * 1000) / baud + 1;
}

struct NameKey
{
    bool adapter; // ttyUSB or ttyACM
    QString stem;
    qulonglong number;
};

NameKey NameKeyOf(const QString& name)
{
    static const QRegularExpression trailingDigits(QStringLiteral("(\\d+)$"));
    const QString base = name.section(QLatin1Char('/'), -1);
    const QRegularExpressionMatch match = trailingDigits.match(base);
    const QString stem = match.hasMatch() ? base.left(match.capturedStart(1)) : base;
    return {stem.startsWith(QLatin1String("ttyUSB")) || stem.startsWith(QLatin1String("ttyACM")), stem,
            match.hasMatch() ? match.captured(1).toULongLong() : 0};
}

// The path that a port number N leads to: its link comN (also one that leads nowhere: no
// fallback to the list then), else the N-th listed device; "" when neither.
QString PortPath(quint16 portNo)
{
    if (portNo == 0)
        return {};
    const QFileInfo link(ProgramConfigFolder() + QStringLiteral("/ports/com") + QString::number(portNo));
    if (link.isSymLink() || link.exists())
        return link.filePath();
    QStringList listed;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        listed << info.systemLocation();
    listed = SortSerialPortNames(listed);
    return portNo <= listed.size() ? listed.at(portNo - 1) : QString();
}

// The device that a path reaches now (the link's target, or the device itself), "" when none.
QString DeviceBehind(const QString& path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

} // namespace

struct TSerialPortComponent::Private
{
    quint32 baudRate = 9600;
    qint32 bufferInSize = 0;
    qint32 bufferOutSize = 0;
    quint16 comPortNo = 1;
    TParity parity = pNone;
    bool rs485Mode = false;
    TStopBits stopBits = sbOne;
    TStreamProtocol streamProtocol = spNone;
    quint32 timeoutWrite = 0;
    quint8 byteSize = 8;

    QSerialPort port;
    QString path;   // what the port number led to at the first activation
    QString device; // the device that path reached at the last activation
    bool pseudoTerminal = false;
    bool switchRtsOurselves = false;
    bool restoreRs485 = false;
    serial_rs485 previousRs485{};

    void Open();
    void ApplyLineSettings();
    void ApplyRs485();
    void Require(bool accepted, const char* what);
    void SetRts(bool high);
    void RequireActive() const;
    void ThrowOnDeviceFailure();
    void PullWaitingBytes();
};

// ---- Opening --------------------------------------------------------------------------------

void TSerialPortComponent::Private::Open()
{
    if (stopBits == sbOneAndHalf)
        throw ESerialPortError("1.5 stop bits cannot be set on this system.");
    // The number is looked up once: a device that has gone comes back only behind the same
    // path, and whatever else the number names by then is not the user's device.
    if (path.isEmpty())
        path = PortPath(comPortNo);
    device = DeviceBehind(path);
    if (device.isEmpty())
        throw ESerialPortError(
            (path.isEmpty() ? QStringLiteral("COM%1 does not exist.").arg(comPortNo)
                            : QStringLiteral("COM%1 (%2) leads to no device.").arg(QString::number(comPortNo), path))
                .toStdString());
    // The port opens with Qt's defaults (9600 8N1); our settings follow one by one, so that a
    // pseudo-terminal can skip those it cannot hold.
    port.setPortName(device);
    if (!port.open(QIODevice::ReadWrite))
        throw ESerialPortError(QStringLiteral("Cannot open %1: %2").arg(device, port.errorString()).toStdString());
    pseudoTerminal = IsPseudoTerminal(static_cast<int>(port.handle()));
    try {
        ApplyLineSettings();
        ApplyRs485();
    } catch (...) {
        port.close();
        throw;
    }
    port.clearError();
}

void TSerialPortComponent::Private::Require(bool accepted, const char* what)
{
    if (accepted || pseudoTerminal)
        return;
    throw ESerialPortError(
        QStringLiteral("%1 refuses the %2: %3").arg(device, QLatin1String(what), port.errorString()).toStdString());
}

void TSerialPortComponent::Private::ApplyLineSettings()
{
    if (byteSize < 5 || byteSize > 8)
        throw ESerialPortError("Data bits must be 5 to 8.");
    Require(port.setBaudRate(static_cast<qint32>(baudRate)), "baud rate");
    Require(port.setDataBits(static_cast<QSerialPort::DataBits>(byteSize)), "data bits");
    Require(port.setParity(ToQtParity(parity)), "parity");
    Require(port.setStopBits(stopBits == sbTwo ? QSerialPort::TwoStop : QSerialPort::OneStop), "stop bits");
    Require(port.setFlowControl(QSerialPort::NoFlowControl), "flow control");
}

// The kernel's RS-485 mode raises RTS for each transmission by itself. Drivers without it
// (most USB adapters) leave it to us; a pseudo-terminal has no RTS line at all (ENOTTY).
void TSerialPortComponent::Private::ApplyRs485()
{
    const int fd = static_cast<int>(port.handle());
    switchRtsOurselves = false;
    restoreRs485 = ::ioctl(fd, TIOCGRS485, &previousRs485) == 0;
    serial_rs485 wanted = restoreRs485 ? previousRs485 : serial_rs485{};
    wanted.flags &= ~(SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND);
    if (rs485Mode)
        wanted.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    if (restoreRs485 && ::ioctl(fd, TIOCSRS485, &wanted) == 0)
        return;
    restoreRs485 = false;
    if (!rs485Mode || pseudoTerminal)
        return;
    Require(port.setRequestToSend(false), "RTS line");
    switchRtsOurselves = true;
}

void TSerialPortComponent::Private::SetRts(bool high)
{
    if (!port.setRequestToSend(high))
        throw ESerialPortIoError(port.errorString().toStdString());
}

// ---- Data -----------------------------------------------------------------------------------

void TSerialPortComponent::Private::RequireActive() const
{
    if (!port.isOpen())
        throw ESerialPortError("The serial port is not open.");
}

void TSerialPortComponent::Private::ThrowOnDeviceFailure()
{
    const QSerialPort::SerialPortError error = port.error();
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) {
        port.clearError();
        return;
    }
    const std::string message = port.errorString().toStdString();
    port.clearError();
    throw ESerialPortIoError(message);
}

// Moves what waits in the driver into the port's own buffer, without blocking.
void TSerialPortComponent::Private::PullWaitingBytes()
{
    port.waitForReadyRead(0);
    ThrowOnDeviceFailure();
}

// ---- The component --------------------------------------------------------------------------

TSerialPortComponent::TSerialPortComponent() : d(std::make_unique<Private>())
{}

TSerialPortComponent::~TSerialPortComponent()
{
    SetActive(false);
}

void TSerialPortComponent::SetBaudRate(quint32 Baud)
{
    d->baudRate = Baud;
}
quint32 TSerialPortComponent::BaudRate() const
{
    return d->baudRate;
}
void TSerialPortComponent::SetBufferInSize(qint32 Size)
{
    d->bufferInSize = Size;
}
qint32 TSerialPortComponent::BufferInSize() const
{
    return d->bufferInSize;
}
void TSerialPortComponent::SetBufferOutSize(qint32 Size)
{
    d->bufferOutSize = Size;
}
qint32 TSerialPortComponent::BufferOutSize() const
{
    return d->bufferOutSize;
}
void TSerialPortComponent::SetComPortNo(quint16 PortNo)
{
    if (PortNo != d->comPortNo)
        d->path.clear();
    d->comPortNo = PortNo;
}
quint16 TSerialPortComponent::ComPortNo() const
{
    return d->comPortNo;
}
void TSerialPortComponent::SetParity(TParity Parity)
{
    d->parity = Parity;
}
TParity TSerialPortComponent::Parity() const
{
    return d->parity;
}
void TSerialPortComponent::SetRS485Mode(bool Enabled)
{
    d->rs485Mode = Enabled;
}
bool TSerialPortComponent::RS485Mode() const
{
    return d->rs485Mode;
}
void TSerialPortComponent::SetStopBits(TStopBits StopBits)
{
    d->stopBits = StopBits;
}
TStopBits TSerialPortComponent::StopBits() const
{
    return d->stopBits;
}
void TSerialPortComponent::SetStreamProtocol(TStreamProtocol Protocol)
{
    d->streamProtocol = Protocol;
}
TStreamProtocol TSerialPortComponent::StreamProtocol() const
{
    return d->streamProtocol;
}
void TSerialPortComponent::SetTimeoutWrite(quint32 Milliseconds)
{
    d->timeoutWrite = Milliseconds;
}
quint32 TSerialPortComponent::TimeoutWrite() const
{
    return d->timeoutWrite;
}
void TSerialPortComponent::SetByteSize(quint8 Bits)
{
    d->byteSize = Bits;
}
quint8 TSerialPortComponent::ByteSize() const
{
    return d->byteSize;
}

void TSerialPortComponent::SetActive(bool Active)
{
    if (Active == d->port.isOpen())
        return;
    if (Active) {
        d->Open();
        return;
    }
    // Closing always completes: a device that has vanished is simply released.
    if (d->restoreRs485)
        ::ioctl(static_cast<int>(d->port.handle()), TIOCSRS485, &d->previousRs485);
    d->restoreRs485 = false;
    d->port.close();
    d->port.clearError();
}

bool TSerialPortComponent::Active() const
{
    return d->port.isOpen();
}

QString TSerialPortComponent::DevicePath() const
{
    return d->path;
}

void TSerialPortComponent::ClearDeviceBuffers()
{
    d->RequireActive();
    if (!d->port.clear(QSerialPort::AllDirections))
        d->ThrowOnDeviceFailure();
}

void TSerialPortComponent::ClearDeviceInput()
{
    d->RequireActive();
    if (!d->port.clear(QSerialPort::Input))
        d->ThrowOnDeviceFailure();
}

void TSerialPortComponent::ClearDeviceOutput()
{
    d->RequireActive();
    if (!d->port.clear(QSerialPort::Output))
        d->ThrowOnDeviceFailure();
}

void TSerialPortComponent::SendString(const QByteArray& Bytes)
{
    d->RequireActive();
    if (Bytes.isEmpty())
        return;
    const qint64 limitMs = d->timeoutWrite > 0 ? d->timeoutWrite : TransmissionMs(Bytes.size(), d->baudRate) + 1000;
    QElapsedTimer timer;
    timer.start();
    if (d->switchRtsOurselves)
        d->SetRts(true);
    bool written = d->port.write(Bytes) == Bytes.size();
    while (written && d->port.bytesToWrite() > 0) {
        const qint64 left = limitMs - timer.elapsed();
        written = left > 0 && d->port.waitForBytesWritten(static_cast<int>(left));
    }
    if (d->switchRtsOurselves) {
        // RTS must stay up until the last stop bit has left the shift register.
        ::tcdrain(static_cast<int>(d->port.handle()));
        d->SetRts(false);
    }
    if (!written) {
        const bool timedOut = d->port.error() == QSerialPort::TimeoutError || d->port.error() == QSerialPort::NoError;
        d->port.clear(QSerialPort::Output);
        if (timedOut) {
            d->port.clearError();
            throw ESerialPortError("The serial port did not take the bytes in time.");
        }
        d->ThrowOnDeviceFailure();
    }
}

bool TSerialPortComponent::WaitForBytes(qint32 Count, qint32 TimeoutMs)
{
    d->RequireActive();
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Events first: the port's own read notifier may take the awaited bytes in there, so
        // the count is checked between the events and the blocking wait on the device.
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents();
            d->RequireActive();
            d->ThrowOnDeviceFailure();
        }
        d->PullWaitingBytes();
        if (d->port.bytesAvailable() >= Count)
            return true;
        const qint64 left = TimeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        d->port.waitForReadyRead(static_cast<int>(qMin<qint64>(left, kEventSliceMs)));
        d->ThrowOnDeviceFailure();
    }
}

qint32 TSerialPortComponent::ReadyForRead()
{
    d->RequireActive();
    d->PullWaitingBytes();
    return static_cast<qint32>(d->port.bytesAvailable());
}

qint32 TSerialPortComponent::Read(QByteArray& Buffer, qint32 Count)
{
    d->RequireActive();
    if (d->port.bytesAvailable() < Count)
        d->PullWaitingBytes();
    const QByteArray bytes = d->port.read(qMax(Count, 0));
    if (Buffer.size() < bytes.size())
        Buffer.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), Buffer.begin());
    return static_cast<qint32>(bytes.size());
}

// ---- Port numbers ---------------------------------------------------------------------------

QStringList SortSerialPortNames(QStringList Names)
{
    std::stable_sort(Names.begin(), Names.end(), [](const QString& a, const QString& b) {
        const NameKey left = NameKeyOf(a);
        const NameKey right = NameKeyOf(b);
        if (left.adapter != right.adapter)
            return left.adapter;
        if (left.stem != right.stem)
            return left.stem < right.stem;
        return left.number < right.number;
    });
    return Names;
}

QString ResolveSerialPortNo(quint16 PortNo)
{
    return DeviceBehind(PortPath(PortNo));
}
