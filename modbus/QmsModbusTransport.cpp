// The transports: a serial port for RTU and ASCII, a TCP connection for Modbus TCP and RTU over
// TCP. Failures of the components become failed results here.

#include "modbus/QmsModbus.h"

#include <QElapsedTimer>

namespace {
// The driver queue size we ask for; Linux keeps it as advice only.
constexpr qint32 SerialQueueSize = 128;
// The MBAP length of an exception answer: unit identifier, function code, exception code.
constexpr quint16 MbapExceptionLength = 3;
constexpr qint32 MbapHeaderLength = 6;
// An RTU exception answer: address, function code with bit 7, exception code, CRC.
constexpr qint32 RtuExceptionLength = 5;
} // namespace

// ---- Open and Close ---------------------------------------------------------------------------

bool TQmsModbus::Open(const TQmsModbus_Settings& Settings)
{
    if (!Close())
        return false;
    m_qmsSettings = Settings;
    if (IsSerialMedium())
        OpenSerial();
    else if (IsTcpMedium())
        OpenTcp();
    return m_blnOpen;
}

bool TQmsModbus::OpenSerial()
{
    m_nrcSerial = std::make_unique<TSerialPortComponent>();
    TSerialPortComponent& serial = *m_nrcSerial;
    try {
        serial.SetBaudRate(m_qmsSettings.GetSerialBaud());
        serial.SetBufferInSize(SerialQueueSize);
        serial.SetBufferOutSize(SerialQueueSize);
        serial.SetComPortNo(m_qmsSettings.GetSerialPort());
        serial.SetParity(m_qmsSettings.GetSerialParity());
        serial.SetRS485Mode(m_qmsSettings.GetSerialInterface());
        serial.SetStopBits(m_qmsSettings.GetSerialStopBits());
        serial.SetStreamProtocol(spNone);
        serial.SetTimeoutWrite(0);
        // The data bits follow from the framing: ASCII characters need only 7.
        serial.SetByteSize(m_qmsSettings.Medium == qmmModbusAscii ? 7 : 8);
        serial.SetActive(true);
        serial.ClearDeviceBuffers();
        m_blnOpen = true;
    } catch (...) {
        m_nrcSerial.reset();
    }
    return m_blnOpen;
}

bool TQmsModbus::OpenTcp()
{
    // The client waits as WaitMs does, so the window stays alive during a connect or an answer.
    m_itcTcp = std::make_unique<TTcpClientComponent>(WaitSliced);
    TTcpClientComponent& tcp = *m_itcTcp;
    try {
        tcp.SetConnectTimeout(m_qmsSettings.Timeout.Connect);
        tcp.SetHost(m_qmsSettings.GetTcpHost());
        tcp.SetPort(quint16(m_qmsSettings.GetTcpPort()));
        tcp.Connect();
        m_blnOpen = true;
    } catch (...) {
        m_itcTcp.reset();
    }
    return m_blnOpen;
}

bool TQmsModbus::Close()
{
    if (!m_blnOpen)
        return true;
    m_blnClosePending = false;
    // A request in progress still uses the transport; it closes it when it ends.
    if (m_intBusy.load() > 0) {
        m_blnClosePending = true;
        return true;
    }
    m_blnOpen = false;
    m_intBusy.store(0);
    if (m_nrcSerial)
        return CloseSerial();
    if (m_itcTcp)
        return CloseTcp();
    return true;
}

bool TQmsModbus::CloseSerial()
{
    try {
        m_nrcSerial->ClearDeviceOutput();
        m_nrcSerial->ClearDeviceInput();
    } catch (...) {
    }
    // A port whose device has gone (a USB adapter pulled out) still counts as closed: the
    // program must not end over it.
    try {
        m_nrcSerial->SetActive(false);
    } catch (const ESerialPortError&) {
    }
    m_nrcSerial.reset();
    return true;
}

bool TQmsModbus::CloseTcp()
{
    bool released = true;
    try {
        m_itcTcp->Disconnect();
        m_itcTcp->ClearInputBuffer();
    } catch (...) {
        released = false;
    }
    m_itcTcp.reset();
    return released;
}

// ---- Send -------------------------------------------------------------------------------------

bool TQmsModbus::SendRequest(const TQmsBuffer& Frame, PQmsModbus_RequestSettings RequestSettings, bool& Cancelled)
{
    Cancelled = false;
    if (!m_blnOpen)
        return false;
    bool* cancel = RequestSettings ? RequestSettings->Cancel : nullptr;
    WaitMs(m_qmsSettings.Delay.BetweenCommands, cancel);
    if (cancel && *cancel) {
        Cancelled = true;
        return false;
    }

    bool sent = false;
    try {
        if (m_nrcSerial) {
            ReopenSerialIfClosed();
            // Whatever arrived since the last answer belongs to no request of ours.
            m_nrcSerial->ClearDeviceInput();
            m_nrcSerial->SendString(Frame);
        } else if (m_itcTcp) {
            if (!m_itcTcp->HasIOHandler())
                throw ETcpClientError("IOHandler is nil.");
            if (Frame.isEmpty())
                return false;
            DropLateTcpBytes(RequestSettings);
            // A connection found closed or reset, or not made by an earlier attempt, is made
            // anew here, so that the attempt after a peer's return reaches it.
            if (!m_itcTcp->Connected())
                m_itcTcp->Connect();
            m_itcTcp->Write(Frame, qint32(Frame.size()), 0);
        } else
            return false;
        sent = true;
        FireSendEvent(Frame);
        return true;
    } catch (const ESerialPortIoError&) {
        CloseGoneSerialDevice();
        return sent;
    } catch (...) {
        // A broken connection is given up; the next attempt makes it anew.
        if (m_itcTcp)
            DropTcpConnection();
        return sent;
    }
}

// The device of the port has gone (an adapter pulled out, the far end of a pseudo-terminal
// ended): every I/O failure of an open device means that on Linux (EIO, ENXIO, ENODEV, a
// hang-up). The port is closed; the next attempt opens it again.
void TQmsModbus::CloseGoneSerialDevice()
{
    m_nrcSerial->SetActive(false);
}

// Opens the port again after its device had gone: the same device that Open reached, through
// the path its port number led to then (a link comN is followed anew, so a device that comes
// back behind it is found); never whatever else the number names by now, which is not the
// user's device. While it cannot be opened the attempt fails as a failed send.
void TQmsModbus::ReopenSerialIfClosed()
{
    if (m_nrcSerial->Active())
        return;
    m_nrcSerial->SetActive(true);
    m_nrcSerial->ClearDeviceBuffers();
}

// Whatever waits on the connection before a send belongs to no request of ours: an answer
// that came after its request had timed out, or bytes the peer sent unasked. The serial path
// clears the device input for the same reason.
void TQmsModbus::DropLateTcpBytes(PQmsModbus_RequestSettings RequestSettings)
{
    const qint32 dropped = m_itcTcp->DiscardWaitingBytes();
    if (dropped > 0 && IsDebugging(RequestSettings))
        DebugOutputFmt(QStringLiteral("+++ Dropped %d late byte(s) before sending."), {dropped});
}

void TQmsModbus::DropTcpConnection()
{
    try {
        m_itcTcp->Disconnect();
        m_itcTcp->ClearInputBuffer();
    } catch (...) {
    }
}

// ---- Receive ----------------------------------------------------------------------------------

bool TQmsModbus::ReceiveResponse(qint32 RequestLength, qint32 ExpectedLength, TQmsBuffer& Response)
{
    Response.clear();
    if (!m_blnOpen)
        return false;
    bool received = false;
    if (m_nrcSerial)
        received = ReceiveSerial(ExpectedLength, Response);
    else if (m_itcTcp)
        received = ReceiveTcp(ExpectedLength, Response);
    if (!received)
        return false;

    // The echo is dropped unread: a line that echoes garbles nothing the checks need.
    if (m_qmsSettings.GetSerialEcho())
        Response.remove(0, RequestLength);
    FireReceiveEvent(Response);
    return true;
}

bool TQmsModbus::ReceiveSerial(qint32 ExpectedLength, TQmsBuffer& Response)
{
    // An I/O failure here (the adapter pulled out during a loop) is a missing answer, not a
    // reason to end the program.
    try {
        m_nrcSerial->WaitForBytes(ExpectedLength, m_qmsSettings.Timeout.Response);
        qint32 count = m_nrcSerial->ReadyForRead();
        if (count <= 0)
            return false;
        count = qMin(count, SerialBufferSize);
        const qint32 read = m_nrcSerial->Read(m_qbvSerialBuffer, count);
        Response = m_qbvSerialBuffer.left(qBound(0, read, count));
        return true;
    } catch (const ESerialPortIoError&) {
        CloseGoneSerialDevice();
        Response.clear();
        return false;
    } catch (const ESerialPortError&) {
        Response.clear();
        return false;
    }
}

bool TQmsModbus::ReceiveTcp(qint32 ExpectedLength, TQmsBuffer& Response)
{
    TTcpClientComponent& tcp = *m_itcTcp;
    try {
        if (!tcp.HasIOHandler())
            return false;
        // Bytes held before the request was answered belong to an earlier exchange.
        if (!tcp.InputBufferIsEmpty()) {
            tcp.ClearInputBuffer();
            return false;
        }
        QElapsedTimer elapsed;
        elapsed.start();
        const qint64 timeout = m_qmsSettings.Timeout.Response;
        if (!tcp.CheckForDataOnSource(qint32(timeout))) {
            // The answer may still come, after the next request has been sent, and without a
            // transaction identifier (RTU over TCP) nothing could tell it from the next one's.
            // A new connection, made by the next attempt, never receives it.
            DropTcpConnection();
            return false;
        }
        Response = tcp.ExtractInputBuffer();
        if (Response.isEmpty())
            return false;
        // An answer may reach us in several segments; collect it until it is whole or the
        // response time-out has passed.
        while (!TcpAnswerComplete(Response, ExpectedLength)) {
            const qint64 remaining = timeout - elapsed.elapsed();
            if (remaining <= 0 || !tcp.CheckForDataOnSource(qint32(remaining)))
                break;
            Response += tcp.ExtractInputBuffer();
        }
        if (!TcpAnswerComplete(Response, ExpectedLength))
            DropTcpConnection(); // the rest of a cut-off answer would reach the next request
        else if (Response.size() > ExpectedLength) {
            // More than one answer's worth: keep the latest; the next attempt starts on a new
            // connection, so that nothing left over is taken for the next answer.
            Response = Response.right(ExpectedLength);
            DropTcpConnection();
        }
        return true;
    } catch (...) {
        Response.clear();
        return false;
    }
}

bool TQmsModbus::TcpAnswerComplete(const TQmsBuffer& Response, qint32 ExpectedLength) const
{
    if (Response.size() >= ExpectedLength)
        return true;
    // An exception answer is shorter than the normal one; its header tells that it is whole.
    if (m_qmsSettings.Medium == qmmModbusTcp && Response.size() >= MbapHeaderLength) {
        qint32 position = 5;
        quint16 length = 0;
        ReadWord(Response, position, length);
        return length == MbapExceptionLength && Response.size() >= MbapHeaderLength + MbapExceptionLength;
    }
    if (m_qmsSettings.Medium == qmmTcpIp && Response.size() >= RtuExceptionLength)
        return (quint8(Response.at(1)) & 0x80) != 0;
    return false;
}
