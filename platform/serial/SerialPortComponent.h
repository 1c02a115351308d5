#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <stdexcept>

// The serial component of the Modbus master: one serial line, opened by port number.
//
// Port number N is the device that the link "comN" in ProgramConfigFolder() + "/ports" points
// at (ln -s /dev/ttyUSB0 ~/.config/quellmark/ports/com1); without that link it is the N-th port
// the system lists (USB and ACM adapters first, then the others, each in natural name order).
// Pseudo-terminals (socat) are reached through such a link only. The number is looked up at the
// first activation only: every later one opens the same path again, following the link anew
// (a device that comes back behind it is found) but never turning to another port that the
// number names by then.
//
// Single-threaded: every call belongs to the thread that created the component.

// Any failure of the component: a port that cannot be opened or configured, a write that fails.
class ESerialPortError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The open device itself failed (a USB adapter pulled out, the far end of a pseudo-terminal
// gone). Raised by WaitForBytes, ReadyForRead, Read, SendString and the Clear... calls; the
// port stays open (inactive calls are harmless) until SetActive(false), which always succeeds.
// Callers that must survive a vanished device catch this type.
class ESerialPortIoError : public ESerialPortError
{
public:
    using ESerialPortError::ESerialPortError;
};

// The component's own parity order.
enum TParity : quint8
{
    pNone,
    pOdd,
    pEven,
    pMark,
    pSpace
};

// 1.5 stop bits cannot be set on Linux: activating with sbOneAndHalf fails.
enum TStopBits : quint8
{
    sbOne,
    sbOneAndHalf,
    sbTwo
};

// Flow control; the master uses none.
enum TStreamProtocol : quint8
{
    spNone
};

class TSerialPortComponent
{
public:
    TSerialPortComponent();
    ~TSerialPortComponent(); // closes the port, never throws
    TSerialPortComponent(const TSerialPortComponent&) = delete;
    TSerialPortComponent& operator=(const TSerialPortComponent&) = delete;

    // ---- Settings: they take effect at the next SetActive(true) ----
    void SetBaudRate(quint32 Baud);
    quint32 BaudRate() const;
    // Sizes of the driver's queues. Linux cannot size them: kept as advice only, so that an
    // answer longer than these sizes still arrives whole.
    void SetBufferInSize(qint32 Size);
    qint32 BufferInSize() const;
    void SetBufferOutSize(qint32 Size);
    qint32 BufferOutSize() const;
    void SetComPortNo(quint16 PortNo); // 1 is COM1; another number is looked up anew
    quint16 ComPortNo() const;
    void SetParity(TParity Parity);
    TParity Parity() const;
    // RS-485: RTS raised during each transmission, by the kernel's RS-485 mode where the
    // driver has one, otherwise by this component around each SendString.
    void SetRS485Mode(bool Enabled);
    bool RS485Mode() const;
    void SetStopBits(TStopBits StopBits);
    TStopBits StopBits() const;
    void SetStreamProtocol(TStreamProtocol Protocol);
    TStreamProtocol StreamProtocol() const;
    // Milliseconds SendString may take; 0 allows the frame's transmission time plus a second.
    void SetTimeoutWrite(quint32 Milliseconds);
    quint32 TimeoutWrite() const;
    void SetByteSize(quint8 Bits); // 5 to 8
    quint8 ByteSize() const;

    // ---- Activation ----
    // True opens the port with the settings above (exclusive access) and raises
    // ESerialPortError when it cannot be opened or a real port refuses a setting. On a
    // pseudo-terminal, settings it cannot hold (baud rate, data bits, parity, RS-485) are
    // skipped. False closes the port; closing never raises, also when the device is gone.
    void SetActive(bool Active);
    bool Active() const;
    // The path the port number led to at the first activation: the link comN, or the listed
    // device ("" before).
    QString DevicePath() const;

    // ---- Data (only while active; inactive they raise ESerialPortError) ----
    void ClearDeviceBuffers(); // discards what waits in both directions
    void ClearDeviceInput();   // discards the received bytes that wait
    void ClearDeviceOutput();  // discards the bytes not yet transmitted
    // Transmits every byte; in RS-485 mode RTS drops once the last byte has left the line.
    void SendString(const QByteArray& Bytes);
    // Waits until at least Count received bytes wait or TimeoutMs has passed, processing the
    // application's pending events meanwhile (without an application it just waits); returns
    // within a millisecond of the count being reached. True when the count was reached.
    bool WaitForBytes(qint32 Count, qint32 TimeoutMs);
    // The number of received bytes waiting.
    qint32 ReadyForRead();
    // Copies up to Count waiting bytes to the start of Buffer (grown when shorter) and
    // returns how many were copied.
    qint32 Read(QByteArray& Buffer, qint32 Count);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The device that port number PortNo resolves to, or "" when it resolves to nothing.
QString ResolveSerialPortNo(quint16 PortNo);
// The order in which listed ports get their numbers: names of USB and ACM adapters first,
// then the others, each group in natural order (ttyS2 before ttyS10).
QStringList SortSerialPortNames(QStringList Names);
