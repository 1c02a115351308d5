// The request engine: one request from its frame to its verified answer, with retries, the
// error event, the cancel flag and a close that arrives while the request waits.

#include "modbus/QmsModbus.h"

namespace {
// Keeps the busy count right also when an exception from an event handler or from the serial
// port passes through a request; otherwise every later Close would only be deferred.
class TBusyGuard
{
public:
    explicit TBusyGuard(std::atomic<qint32>& Busy) : m_busy(Busy) { m_busy.fetch_add(1); }
    ~TBusyGuard()
    {
        if (m_held)
            m_busy.fetch_sub(1);
    }
    void Release()
    {
        m_busy.fetch_sub(1);
        m_held = false;
    }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    std::atomic<qint32>& m_busy;
    bool m_held = true;
};
} // namespace

TQmsModbus_CheckResponseError TQmsModbus::HandleRequest(quint8 DeviceAddress, quint8 FunctionCode,
                                                        const TQmsBuffer& Request, qint32 DataLength, TQmsBuffer& Data,
                                                        PQmsModbus_RequestSettings RequestSettings)
{
    Data.clear();
    TBusyGuard busy(m_intBusy);

    quint8 attempts = 0;
    TQmsBuffer dataBuffer;
    if (RequestSettings && RequestSettings->FunctionCode >= 1 && RequestSettings->FunctionCode <= 127)
        FunctionCode = RequestSettings->FunctionCode;

    // Built once: every attempt sends the same bytes, a Modbus TCP request its one identifier.
    TQmsBuffer frame;
    EncodeAdu(DeviceAddress, FunctionCode, frame, RequestSettings, Request);
    if (m_qmsSettings.Medium == qmmModbusAscii)
        EncodeAsciiAdu(frame);

    TQmsModbus_CheckResponseError result = qmeNone;
    do {
        bool cancelled = false;
        if (!SendRequest(frame, RequestSettings, cancelled))
            result = cancelled ? qmeNone : qmeSendRequest_Fatal;
        else if (m_qmsSettings.Medium == qmmRadio)
            result = qmeMedium_Fatal;
        else {
            dataBuffer.clear();
            result = ProcessResponse(frame, DataLength, RequestSettings, dataBuffer);
        }
    } while (!RetryDecision(result, attempts, RequestSettings));

    if (m_qmsSettings.Medium == qmmModbusTcp)
        ++m_wrdTransactionIdentifier;

    if (result != qmeNone && IsDebugging(RequestSettings)) {
        const QString prefix = RequestSettings && RequestSettings->ErrorWasIgnored
                                   ? QStringLiteral("+++ Error (Ignored): ")
                                   : QStringLiteral("+++ Error: ");
        DebugOutput(prefix + CheckResponseErrorText(result));
    }

    busy.Release();
    // The last request to end carries out a close that arrived meanwhile.
    if (m_blnClosePending)
        Close();

    Data = dataBuffer;
    return result;
}

TQmsModbus_CheckResponseError TQmsModbus::ProcessResponse(const TQmsBuffer& Frame, qint32 DataLength,
                                                          PQmsModbus_RequestSettings RequestSettings, TQmsBuffer& Data)
{
    Data.clear();
    const qint32 expectedLength = ExpectedResponseLength(qint32(Frame.size()), DataLength);
    TQmsBuffer response;
    if (!ReceiveResponse(qint32(Frame.size()), expectedLength, response))
        return qmeReceiveResponse_Transient;
    if (m_qmsSettings.Medium == qmmModbusAscii && !DecodeAsciiAdu(response))
        return qmeDecodeAsciiAdu_Fatal;

    qint32 responsePos = 1;
    TQmsModbus_CheckResponseError result = CheckErrorCheck(response, responsePos, RequestSettings);
    if (result != qmeNone)
        return result;

    TQmsBuffer request = Frame;
    if (m_qmsSettings.Medium == qmmModbusAscii && !DecodeAsciiAdu(request))
        return qmeDecodeAsciiAdu_Fatal;

    qint32 requestPos = 1;
    result = CheckHeader(request, response, DataLength, requestPos, responsePos);
    if (result != qmeNone)
        return result;
    return CheckPdu(request, response, DataLength, requestPos, responsePos, Data);
}

bool TQmsModbus::RetryDecision(TQmsModbus_CheckResponseError Error, quint8& Attempts,
                               PQmsModbus_RequestSettings RequestSettings)
{
    if (RequestSettings)
        RequestSettings->ResponseError = Error;
    if (Error == qmeNone)
        return true;
    // A close that arrived meanwhile ends the request without a question or a wait.
    if (m_blnClosePending)
        return true;
    bool* cancel = RequestSettings ? RequestSettings->Cancel : nullptr;
    if (IsFatalError(Error) && AskErrorAction(Error, Attempts, RequestSettings)) {
        // A missing peer or device fails a send at once; without the pause that follows a
        // time-out a loop would fail, count and log at its full rate.
        if (Error == qmeSendRequest_Fatal)
            WaitMs(m_qmsSettings.Delay.TransientError, cancel);
        return true;
    }

    bool stop = false;
    const quint8 maxAttempts = GetMaxAttempts(RequestSettings);
    if (maxAttempts > 0) {
        ++Attempts;
        if (IsDebugging(RequestSettings))
            DebugOutputFmt(QStringLiteral("*** Retry attempt %d of %d for error: %s"),
                           {int(Attempts), int(maxAttempts), CheckResponseErrorText(Error)});
        if (Attempts >= maxAttempts)
            stop = AskErrorAction(Error, Attempts, RequestSettings);
    }

    WaitMs(m_qmsSettings.Delay.TransientError, cancel);
    if (cancel && *cancel)
        stop = true;
    return stop;
}

bool TQmsModbus::AskErrorAction(TQmsModbus_CheckResponseError Error, quint8& Attempts,
                                PQmsModbus_RequestSettings RequestSettings)
{
    const TQmsModbus_ErrorEventAction action =
        HasOption(qmoAutoIgnoreError, RequestSettings) ? meaIgnore : FireErrorEvent(Error, RequestSettings);
    switch (action) {
    case meaIgnore:
        if (RequestSettings)
            RequestSettings->ErrorWasIgnored = true;
        return true;
    case meaRetry:
        Attempts = 0;
        return false;
    case meaAbort:
    default:
        return true;
    }
}

TQmsModbus_ErrorEventAction TQmsModbus::FireErrorEvent(TQmsModbus_CheckResponseError Error,
                                                       PQmsModbus_RequestSettings RequestSettings)
{
    if (!m_evtError)
        return meaAbort;
    // AllowIgnore only informs the handler; an ignore is accepted whatever it said.
    TQmsModbus_ErrorEventAction action = meaAbort;
    m_evtError(Error, CheckResponseErrorText(Error), HasOption(qmoAllowIgnoreError, RequestSettings), action);
    return action;
}

void TQmsModbus::FireSendEvent(const TQmsBuffer& Request)
{
    if (m_evtSend)
        m_evtSend(Request);
}

void TQmsModbus::FireReceiveEvent(const TQmsBuffer& Response)
{
    if (m_evtReceive)
        m_evtReceive(Response);
}
