/*
 * Declares the master with its settings, per-request settings, results and events, and the text
 * setters through which the console fills the settings. A caller fills TQmsModbus_Settings, opens
 * the master with it and then sends requests, optionally with a per-request record; HandleRequest
 * builds each frame once and loops over send, receive and check until RetryDecision ends the loop.
 * The per-request record both adjusts one request (function code, options, attempts, debugging,
 * cancel flag) and carries its outcome back in ResponseError and ErrorWasIgnored. A pending close
 * is carried out when the request ends.
 */
#pragma once

// The Modbus master: builds RTU, ASCII, Modbus TCP and RTU-over-TCP frames, sends them through a
// serial port or a TCP connection, verifies the answers, retries and reports every frame through
// its events. One thread: the waits process pending window messages, so Close and a cancel can
// arrive while a request runs.

#include "platform/serial/SerialPortComponent.h"
#include "platform/tcp/TcpClientComponent.h"
#include "support/QmsShared.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// ---- Enumerations -----------------------------------------------------------------------------

enum TQmsModbus_Medium : quint8
{
    // ASCII and RTU are the serial media, Modbus TCP and qmmTcpIp the TCP ones; qmmRadio is
    // neither, and a request on it fails with qmeMedium_Fatal once sent. Only qmmModbusTcp
    // advances the transaction identifier.
    qmmModbusAscii = 0,
    qmmModbusRtu = 1,
    qmmModbusTcp = 2,
    qmmRadio = 3,
    qmmTcpIp = 4,
};

enum TQmsModbus_Option : quint8
{
    // These values are bit positions in TQmsModbus_Options, so a new option must stay below 8.
    // AllowIgnoreError is only passed on to the error handler; AutoIgnoreError answers Ignore
    // without raising the event.
    qmoAllowIgnoreError = 0,
    qmoAutoIgnoreError = 1,
    qmoInvertErrorCheck = 2,
};

// A set of options in one byte.
struct TQmsModbus_Options
{
    // Bit n set means option n is in the set: {qmoAllowIgnoreError, qmoInvertErrorCheck} gives 1 |
    // 4 = 5.
    quint8 Bits = 0;

    constexpr TQmsModbus_Options() = default;
    constexpr TQmsModbus_Options(std::initializer_list<TQmsModbus_Option> Options)
    {
        for (TQmsModbus_Option Option : Options)
            Include(Option);
    }
    constexpr bool Contains(TQmsModbus_Option Option) const { return (Bits >> Option) & 1U; }
    // The result is cut to one byte, so an option of 8 or more is neither added by Include nor
    // found by Contains; including an option twice changes nothing.
    constexpr void Include(TQmsModbus_Option Option) { Bits = quint8(Bits | (1U << Option)); }
    constexpr void Exclude(TQmsModbus_Option Option) { Bits = quint8(Bits & ~(1U << Option)); }
    constexpr bool IsEmpty() const { return Bits == 0; }
    constexpr bool operator==(const TQmsModbus_Options&) const = default;
};

enum TQmsModbus_SerialInterface : quint8
{
    msiRs232 = 0,
    msiRs422 = 1,
    msiRs485 = 2,
};

enum TQmsModbus_SerialParity : quint8
{
    // The order differs from the serial component's TParity, which is why GetSerialParity
    // translates case by case rather than by value.
    mspNone = 0,
    mspEven = 1,
    mspMark = 2,
    mspOdd = 3,
    mspSpace = 4,
};

enum TQmsModbus_SerialStopBits : quint8
{
    msbOne = 0,
    msbOneAndOneHalf = 1,
    msbTwo = 2,
};

enum TQmsModbus_ErrorEventAction : quint8
{
    // The answer an error handler writes: Abort and Ignore both end the request, Ignore also
    // marking it in ErrorWasIgnored, while Retry starts a fresh round of attempts. A handler that
    // writes nothing, or a missing handler, means Abort.
    meaAbort = 0,
    meaIgnore = 1,
    meaRetry = 2,
};

// The result of one request: 0 is success, 1 to 17 are fatal, 18 to 24 transient.
enum TQmsModbus_CheckResponseError : quint8
{
    qmeNone = 0,
    qmeAscii_Lrc_Fatal,
    qmeData_Fatal,
    qmeDecodeAsciiAdu_Fatal,
    qmeEncodeAsciiAdu_Fatal,
    qmeExceptionCode_Fatal,
    qmeFunctionCode_Fatal,
    qmeIllegalDataAddress_Fatal,
    qmeIllegalDataValue_Fatal,
    qmeIllegalFunction_Fatal,
    qmeMedium_Fatal,
    qmeRtu_Crc_Fatal,
    qmeRtu_SlaveAddress_Fatal,
    qmeSendRequest_Fatal,
    qmeSlaveDeviceFailure_Fatal,
    qmeTcp_Length_Fatal,
    qmeTcp_ProtocolIdentifier_Fatal,
    qmeTcp_UnitIdentifier_Fatal,
    // IsFatalError and IsTransientError test ranges of values, so a new result must go inside the
    // right run, with the count and the text table changed to match.
    qmeGatewayPathUnavailable_Transient,
    qmeGatewayTargetDeviceFailedToRespond_Transient,
    qmeMemoryParityError_Transient,
    qmeNegativeAcknowledge_Transient,
    qmeReceiveResponse_Transient,
    qmeSlaveDeviceBusy_Transient,
    qmeTcp_TransactionIdentifier_Transient,
};
// Must equal the number of results, the last being 24, and the size of the text table.
constexpr int QmsModbus_CheckResponseErrorCount = 25;

// The message text of every result, indexed by the result.
extern const char* const QmsModbus_CheckResponseErrorText[QmsModbus_CheckResponseErrorCount];
QString CheckResponseErrorText(TQmsModbus_CheckResponseError Error);
// qmeNone is neither fatal nor transient; a fatal result is not counted as an attempt, it goes to
// the error action first.
constexpr bool IsFatalError(TQmsModbus_CheckResponseError Error)
{
    return Error >= qmeAscii_Lrc_Fatal && Error <= qmeTcp_UnitIdentifier_Fatal;
}
constexpr bool IsTransientError(TQmsModbus_CheckResponseError Error)
{
    return Error >= qmeGatewayPathUnavailable_Transient && Error <= qmeTcp_TransactionIdentifier_Transient;
}

// ---- Settings ---------------------------------------------------------------------------------

struct TQmsModbus_Delay
{
    quint16 BetweenCommands = 0;
    // The pause after a failed attempt, and after a fatal send failure, taken through WaitMs
    // together with the request's Cancel flag.
    quint16 TransientError = 0;
};

struct TQmsModbus_Timeout
{
    quint16 Connect = 0;
    quint16 Response = 0;
};

struct TQmsModbus_Settings
{
    bool Debugging = false;
    TQmsModbus_Delay Delay;
    // Used when the request record gives 0 attempts. If this is 0 as well, RetryDecision never
    // counts attempts, so a transient error is retried until the request is cancelled or a close
    // is pending, without the error action.
    quint8 MaxAttempts = 0;
    TQmsModbus_Medium Medium = qmmModbusAscii;
    TQmsModbus_Options Options;
    quint32 SerialBaud = 0;
    bool SerialEcho = false;
    TQmsModbus_SerialInterface SerialInterface = msiRs232;
    TQmsModbus_SerialParity SerialParity = mspNone;
    // Stored in one byte but handed out as quint16 by GetSerialPort; the console stores the port
    // list's index plus one.
    quint8 SerialPort = 0;
    TQmsModbus_SerialStopBits SerialStopBits = msbOne;
    // Read through GetTcpHost, which drops blanks at both ends.
    QString TcpHost;
    quint16 TcpPort = 0;
    TQmsModbus_Timeout Timeout;

    // The defaults of a fresh connection: RTU at 9600 baud on port 1, TCP to 127.0.0.1:502.
    void Clear();

    // The settings as the transports hand them to their components.
    quint32 GetSerialBaud() const;
    bool GetSerialEcho() const;
    bool GetSerialInterface() const;
    TParity GetSerialParity() const;
    quint16 GetSerialPort() const;
    TStopBits GetSerialStopBits() const;
    QString GetTcpHost() const;
    qint32 GetTcpPort() const;
};

struct TQmsModbus_RequestSettings
{
    bool Debugging = false;
    // Points at the caller's stop flag, which must outlive the request; after a failed attempt's
    // pause a set flag ends the retries. Clear sets it back to null, so it must be assigned after
    // Clear.
    bool* Cancel = nullptr;
    // Set when an error is answered with Ignore; the engine never resets it, only Clear does, and
    // the debug error line reads it.
    bool ErrorWasIgnored = false;
    // A value from 1 to 127 replaces the FunctionCode passed to HandleRequest; 0, the default, and
    // values from 128 up keep it.
    quint8 FunctionCode = 0;
    quint8 MaxAttempts = 0;
    TQmsModbus_Options Options;
    // Written by every retry decision, so after the request it holds the last attempt's result.
    TQmsModbus_CheckResponseError ResponseError = qmeNone;

    void Clear();
};
using PQmsModbus_RequestSettings = TQmsModbus_RequestSettings*;

// Text setters through which the console fills the settings; a text that does not fit leaves the
// field as it was.
void SetWordFromText(quint16& Field, const QString& Text);
void SetSerialBaudFromText(TQmsModbus_Settings& Settings, const QString& Text);
void SetTcpPortFromText(TQmsModbus_Settings& Settings, const QString& Text);
void SetResponseTimeoutFromText(TQmsModbus_Timeout& Timeout, const QString& Text);
void SetSerialParityFromText(TQmsModbus_Settings& Settings, const QString& Text);
void SetSerialStopBitsFromText(TQmsModbus_Settings& Settings, const QString& Text);

// ---- Events -----------------------------------------------------------------------------------

using TQmsModbus_ErrorEvent = std::function<void(TQmsModbus_CheckResponseError Error, const QString& Description,
                                                 bool AllowIgnore, TQmsModbus_ErrorEventAction& Action)>;
using TQmsModbus_ReceiveEvent = std::function<void(const TQmsBuffer& Response)>;
using TQmsModbus_SendEvent = std::function<void(const TQmsBuffer& Request)>;

// ---- The master -------------------------------------------------------------------------------

// Lets the tests reach the frame routines and the transports, which are private to the master.
struct TQmsModbusProbe;

struct TQmsModbus
{
    static constexpr qint32 SerialBufferSize = 1027;

    // When set, RetryDecision stops without asking or waiting, and HandleRequest calls Close once
    // its busy count is released.
    bool m_blnClosePending = false;
    bool m_blnOpen = false;
    TQmsBuffer m_qbvSerialBuffer; // one serial read of at most SerialBufferSize bytes
    TQmsModbus_Settings m_qmsSettings;
    // Optional handlers; an empty one is skipped, and without an error handler every error that
    // asks for an action is aborted.
    TQmsModbus_ErrorEvent m_evtError;
    TQmsModbus_ReceiveEvent m_evtReceive;
    TQmsModbus_SendEvent m_evtSend;
    // The number of requests in progress; a guard in HandleRequest raises it for each request and
    // lowers it again, also when an exception passes through.
    std::atomic<qint32> m_intBusy{0};
    std::unique_ptr<TTcpClientComponent> m_itcTcp;
    std::unique_ptr<TSerialPortComponent> m_nrcSerial;
    // Raised once per Modbus TCP request, not per attempt, since every attempt resends the same
    // frame; as a quint16 it wraps from 65535 to 0.
    quint16 m_wrdTransactionIdentifier = 0;

    // Request engine
    TQmsModbus_CheckResponseError HandleRequest(quint8 DeviceAddress, quint8 FunctionCode, const TQmsBuffer& Request,
                                                qint32 DataLength, TQmsBuffer& Data,
                                                PQmsModbus_RequestSettings RequestSettings);

    // Transports
    bool Open(const TQmsModbus_Settings& Settings);
    bool Close();

    // Modbus functions
    bool ReadHoldingRegister(quint8 DeviceAddress, quint16 RegisterAddress, quint16& Value,
                             PQmsModbus_RequestSettings RequestSettings);
    bool ReadHoldingRegisters(quint8 DeviceAddress, quint16 FirstRegister, std::vector<quint16>& Values,
                              PQmsModbus_RequestSettings RequestSettings);
    bool WriteSingleCoil(quint8 DeviceAddress, quint16 CoilAddress, bool Value,
                         PQmsModbus_RequestSettings RequestSettings);
    bool WriteSingleRegister(quint8 DeviceAddress, quint16 RegisterAddress, quint16 Value,
                             PQmsModbus_RequestSettings RequestSettings);
    bool WriteMultipleRegisters(quint8 DeviceAddress, quint16 RegisterAddress, quint16 Value,
                                PQmsModbus_RequestSettings RequestSettings);
    bool WriteMultipleRegisters(quint8 DeviceAddress, quint16 FirstRegister, const std::vector<quint16>& Values,
                                PQmsModbus_RequestSettings RequestSettings);
    bool MaskWriteRegister(quint8 DeviceAddress, quint16 RegisterAddress, quint16 AndMask, quint16 OrMask,
                           PQmsModbus_RequestSettings RequestSettings);
    bool Diagnostics_ReturnQueryData(quint8 DeviceAddress, quint16 Data, PQmsModbus_RequestSettings RequestSettings);

    // Predicates over the settings copy
    bool IsSerialMedium() const;
    bool IsTcpMedium() const;
    bool HasOption(TQmsModbus_Option Option, PQmsModbus_RequestSettings RequestSettings) const;
    bool IsDebugging(PQmsModbus_RequestSettings RequestSettings) const;
    quint8 GetMaxAttempts(PQmsModbus_RequestSettings RequestSettings) const;
    static qint32 MbapLength(qint32 DataLength);

private:
    friend struct TQmsModbusProbe;

    // Frames and response checks
    void EncodeAdu(quint8 DeviceAddress, quint8 FunctionCode, TQmsBuffer& Frame,
                   PQmsModbus_RequestSettings RequestSettings, const TQmsBuffer& Data) const;
    void AppendCrc(TQmsBuffer& Frame, PQmsModbus_RequestSettings RequestSettings) const;
    static void AppendLrc(TQmsBuffer& Frame);
    static bool EncodeAsciiAdu(TQmsBuffer& Frame);
    static bool DecodeAsciiAdu(TQmsBuffer& Frame);
    qint32 ExpectedResponseLength(qint32 RequestLength, qint32 DataLength) const;
    TQmsModbus_CheckResponseError CheckErrorCheck(const TQmsBuffer& Response, qint32& ResponsePos,
                                                  PQmsModbus_RequestSettings RequestSettings) const;
    bool CheckCrc(const TQmsBuffer& Response, qint32 First, PQmsModbus_RequestSettings RequestSettings) const;
    static bool CheckLrc(const TQmsBuffer& Response, qint32 First);
    TQmsModbus_CheckResponseError CheckHeader(const TQmsBuffer& Request, const TQmsBuffer& Response, qint32 DataLength,
                                              qint32& RequestPos, qint32& ResponsePos) const;
    static bool CheckNextByte(TQmsModbus_CheckResponseError Failure, TQmsModbus_CheckResponseError& Result,
                              const TQmsBuffer& Request, const TQmsBuffer& Response, qint32& RequestPos,
                              qint32& ResponsePos);
    static bool CheckNextWord(TQmsModbus_CheckResponseError Failure, TQmsModbus_CheckResponseError& Result,
                              const TQmsBuffer& Request, const TQmsBuffer& Response, qint32& RequestPos,
                              qint32& ResponsePos);
    static TQmsModbus_CheckResponseError CheckPdu(const TQmsBuffer& Request, const TQmsBuffer& Response,
                                                  qint32 DataLength, qint32& RequestPos, qint32& ResponsePos,
                                                  TQmsBuffer& Data);

    // Request engine
    TQmsModbus_CheckResponseError ProcessResponse(const TQmsBuffer& Frame, qint32 DataLength,
                                                  PQmsModbus_RequestSettings RequestSettings, TQmsBuffer& Data);
    // Returns true to end the loop in HandleRequest, which repeats the attempt while it returns
    // false.
    bool RetryDecision(TQmsModbus_CheckResponseError Error, quint8& Attempts,
                       PQmsModbus_RequestSettings RequestSettings);
    // True ends the request; false, for a Retry answer, also sets Attempts back to 0, so a full
    // round of attempts follows.
    bool AskErrorAction(TQmsModbus_CheckResponseError Error, quint8& Attempts,
                        PQmsModbus_RequestSettings RequestSettings);
    TQmsModbus_ErrorEventAction FireErrorEvent(TQmsModbus_CheckResponseError Error,
                                               PQmsModbus_RequestSettings RequestSettings);
    void FireSendEvent(const TQmsBuffer& Request);
    void FireReceiveEvent(const TQmsBuffer& Response);

    // Transports
    bool SendRequest(const TQmsBuffer& Frame, PQmsModbus_RequestSettings RequestSettings, bool& Cancelled);
    bool ReceiveResponse(qint32 RequestLength, qint32 ExpectedLength, TQmsBuffer& Response);
    bool OpenSerial();
    bool OpenTcp();
    bool CloseSerial();
    bool CloseTcp();
    bool ReceiveSerial(qint32 ExpectedLength, TQmsBuffer& Response);
    bool ReceiveTcp(qint32 ExpectedLength, TQmsBuffer& Response);
    bool TcpAnswerComplete(const TQmsBuffer& Response, qint32 ExpectedLength) const;
    void DropTcpConnection();
    void CloseGoneSerialDevice();
    void ReopenSerialIfClosed();
    void DropLateTcpBytes(PQmsModbus_RequestSettings RequestSettings);
};
