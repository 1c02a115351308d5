/*
 * Exposes the master's frame routines and transports to the tests as static calls that take the
 * master explicitly, so frames can be built and checked on a master that was never opened.
 * EncodeAdu and EncodeAscii hand back new buffers, while DecodeAscii changes its argument in
 * place. Check chains the answer checks in a fixed order: ASCII decoding of answer and request,
 * then the error check, then the header, then the PDU. It passes the running positions on from one
 * check to the next and stops at the first result other than qmeNone.
 */
#pragma once

// Reaches the master's private frame routines and transports for the tests.

#include "modbus/QmsModbus.h"

#include <ostream>

struct TQmsModbusProbe
{
    static TQmsBuffer EncodeAdu(const TQmsModbus& Master, quint8 DeviceAddress, quint8 FunctionCode,
                                const TQmsBuffer& Data, PQmsModbus_RequestSettings RequestSettings = nullptr)
    {
        TQmsBuffer frame;
        Master.EncodeAdu(DeviceAddress, FunctionCode, frame, RequestSettings, Data);
        return frame;
    }
    static TQmsBuffer EncodeAscii(TQmsBuffer Frame)
    {
        TQmsModbus::EncodeAsciiAdu(Frame);
        return Frame;
    }
    static bool DecodeAscii(TQmsBuffer& Frame) { return TQmsModbus::DecodeAsciiAdu(Frame); }
    static qint32 ExpectedResponseLength(const TQmsModbus& Master, qint32 RequestLength, qint32 DataLength)
    {
        return Master.ExpectedResponseLength(RequestLength, DataLength);
    }
    // The checks in the order the engine runs them on a received answer.
    static TQmsModbus_CheckResponseError Check(const TQmsModbus& Master, const TQmsBuffer& Request, TQmsBuffer Response,
                                               qint32 DataLength, TQmsBuffer& Data,
                                               PQmsModbus_RequestSettings RequestSettings = nullptr)
    {
        // Cleared first, so a check that stops before the PDU step leaves Data empty.
        Data.clear();
        // A copy, because ASCII decoding works in place and the caller's request buffer must stay
        // as it was.
        TQmsBuffer request = Request;
        if (Master.m_qmsSettings.Medium == qmmModbusAscii &&
            (!TQmsModbus::DecodeAsciiAdu(Response) || !TQmsModbus::DecodeAsciiAdu(request)))
            return qmeDecodeAsciiAdu_Fatal;
        // Positions start at 1 and are handed on from one check to the next, so CheckPdu starts
        // reading where the header check ended.
        qint32 responsePos = 1;
        TQmsModbus_CheckResponseError result = Master.CheckErrorCheck(Response, responsePos, RequestSettings);
        if (result != qmeNone)
            return result;
        qint32 requestPos = 1;
        result = Master.CheckHeader(request, Response, DataLength, requestPos, responsePos);
        if (result != qmeNone)
            return result;
        return TQmsModbus::CheckPdu(request, Response, DataLength, requestPos, responsePos, Data);
    }
    static bool ReceiveResponse(TQmsModbus& Master, qint32 RequestLength, qint32 ExpectedLength, TQmsBuffer& Response)
    {
        return Master.ReceiveResponse(RequestLength, ExpectedLength, Response);
    }
    static bool SendRequest(TQmsModbus& Master, const TQmsBuffer& Frame, PQmsModbus_RequestSettings RequestSettings,
                            bool& Cancelled)
    {
        return Master.SendRequest(Frame, RequestSettings, Cancelled);
    }
};

// Bytes from a text of hexadecimal pairs such as "01 03 00 6B".
inline TQmsBuffer Hex(const char* Text)
{
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces only serve
    // readability.
    return QByteArray::fromHex(QByteArray(Text));
}

// Readable results in test failures.
inline void PrintTo(TQmsModbus_CheckResponseError Error, std::ostream* Stream)
{
    *Stream << int(Error) << " (" << CheckResponseErrorText(Error).toStdString() << ")";
}
inline void PrintTo(TQmsModbus_ErrorEventAction Action, std::ostream* Stream)
{
    *Stream << int(Action);
}
