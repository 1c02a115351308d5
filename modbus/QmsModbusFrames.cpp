// Frames of every medium, their checksums and the checks that compare an answer with its request.

#include "modbus/QmsModbus.h"

namespace {
// Every ASCII frame begins with this character.
const char AsciiStart = ':';
// CR LF closes every ASCII frame.
const char AsciiEnd[] = "\r\n";
} // namespace

// Builds the binary frame: a header for the medium, then the function code and the data, then a
// checksum. ASCII gets an LRC, and RTU and RTU over TCP get a CRC; Modbus TCP and radio frames get
// no checksum.
void TQmsModbus::EncodeAdu(quint8 DeviceAddress, quint8 FunctionCode, TQmsBuffer& Frame,
                           PQmsModbus_RequestSettings RequestSettings, const TQmsBuffer& Data) const
{
    // Frame may be a reused buffer, and its old bytes must not come before the new header.
    Frame.clear();
    const TQmsModbus_Medium medium = m_qmsSettings.Medium;
    switch (medium) {
    case qmmModbusAscii:
    case qmmModbusRtu:
    case qmmTcpIp:
        AppendByte(Frame, DeviceAddress);
        break;
    case qmmModbusTcp:
        // The MBAP header: transaction identifier, protocol identifier 0, then the length that
        // MbapLength derives from the data size.
        AppendWord(Frame, m_wrdTransactionIdentifier);
        AppendWord(Frame, 0);
        AppendWord(Frame, quint16(MbapLength(Data.size())));
        AppendByte(Frame, DeviceAddress);
        break;
    // Radio frames start with the function code and have no address.
    case qmmRadio:
        break;
    }
    AppendByte(Frame, FunctionCode);
    AppendBytes(Frame, Data);
    // The checksum covers every byte appended before it, so it must come last.
    if (medium == qmmModbusAscii)
        AppendLrc(Frame);
    else if (medium == qmmModbusRtu || medium == qmmTcpIp)
        AppendCrc(Frame, RequestSettings);
}

void TQmsModbus::AppendCrc(TQmsBuffer& Frame, PQmsModbus_RequestSettings RequestSettings) const
{
    // Modbus sends the CRC low byte first; some devices expect it the other way round.
    AppendWord(Frame, Crc16(Frame, 0, 0), !HasOption(qmoInvertErrorCheck, RequestSettings));
}

void TQmsModbus::AppendLrc(TQmsBuffer& Frame)
{
    AppendByte(Frame, Lrc(Frame, 0, 0));
}

// Turns the binary frame, LRC included, into the colon, two hex characters per byte and CR LF. n
// bytes make 2n + 3 characters, which is the size reserved.
bool TQmsModbus::EncodeAsciiAdu(TQmsBuffer& Frame)
{
    TQmsBuffer text;
    text.reserve(2 * Frame.size() + 3);
    text.append(AsciiStart);
    for (char byte : std::as_const(Frame))
        AppendHexByte(text, quint8(byte));
    text.append(AsciiEnd);
    Frame = text;
    return true;
}

// Checks the colon and CR LF, then replaces the frame with the bytes its hex pairs encode, LRC
// included. Positions are 1-based, so position 2 is the character after the colon.
bool TQmsModbus::DecodeAsciiAdu(TQmsBuffer& Frame)
{
    if (Frame.size() < 3 || Frame.front() != AsciiStart || !Frame.endsWith(AsciiEnd))
        return false;
    const qint32 endOfPairs = qint32(Frame.size()) - 2; // the last position before CR LF
    TQmsBuffer bytes;
    bytes.reserve(endOfPairs / 2);
    qint32 position = 2;
    quint8 value = 0;
    // For a colon, 0103 and CR LF (7 characters), endOfPairs is 5, so the pairs at 2 and 4 give
    // 0x01 and 0x03. Decoding also stops at the first pair that ReadHexByte rejects.
    while (position + 1 <= endOfPairs && ReadHexByte(Frame, position, value))
        AppendByte(bytes, value);
    Frame = bytes;
    return true;
}

// Gives the length of the whole answer for DataLength bytes after the function code. ASCII adds
// the colon, address, function code and LRC as hex pairs plus CR LF, and doubles the data. RTU
// adds address, function code and a two-byte CRC. Modbus TCP adds a six-byte MBAP header, unit
// identifier and function code, and radio only the function code. Two registers (DataLength 5)
// give 9 bytes over RTU and 19 over ASCII.
qint32 TQmsModbus::ExpectedResponseLength(qint32 RequestLength, qint32 DataLength) const
{
    qint32 length = 0;
    switch (m_qmsSettings.Medium) {
    case qmmModbusAscii:
        length = 2 * DataLength + 9;
        break;
    case qmmModbusRtu:
    case qmmTcpIp:
        length = DataLength + 4;
        break;
    case qmmModbusTcp:
        length = DataLength + 8;
        break;
    case qmmRadio:
        length = DataLength + 1;
        break;
    }
    // The echo of the request arrives before the answer.
    if (m_qmsSettings.GetSerialEcho())
        length += RequestLength;
    return length;
}

// Only ASCII and RTU frames carry a checksum, so Modbus TCP and radio answers pass here.
TQmsModbus_CheckResponseError TQmsModbus::CheckErrorCheck(const TQmsBuffer& Response, qint32& ResponsePos,
                                                          PQmsModbus_RequestSettings RequestSettings) const
{
    switch (m_qmsSettings.Medium) {
    case qmmModbusAscii:
        return CheckLrc(Response, ResponsePos) ? qmeNone : qmeAscii_Lrc_Fatal;
    case qmmModbusRtu:
    case qmmTcpIp:
        return CheckCrc(Response, ResponsePos, RequestSettings) ? qmeNone : qmeRtu_Crc_Fatal;
    default:
        return qmeNone;
    }
}

// Recomputes the CRC from First, leaving out the last two bytes, and expects those bytes in
// AppendCrc's order. By default a CRC of 0x1234 ends the answer with 0x34, 0x12; with
// qmoInvertErrorCheck it ends with 0x12, 0x34.
bool TQmsModbus::CheckCrc(const TQmsBuffer& Response, qint32 First, PQmsModbus_RequestSettings RequestSettings) const
{
    const qint32 length = qint32(Response.size());
    if (length < 2)
        return false;
    const quint16 crc = Crc16(Response, First, -2);
    const quint8 low = quint8(crc & 0xFF);
    const quint8 high = quint8(crc >> 8);
    const quint8 secondLast = quint8(Response.at(length - 2));
    const quint8 last = quint8(Response.at(length - 1));
    if (HasOption(qmoInvertErrorCheck, RequestSettings))
        return secondLast == high && last == low;
    return secondLast == low && last == high;
}

// The last byte must equal the LRC of the bytes from First that come before it; an empty answer
// fails.
bool TQmsModbus::CheckLrc(const TQmsBuffer& Response, qint32 First)
{
    if (Response.isEmpty())
        return false;
    return Lrc(Response, First, -1) == quint8(Response.back());
}

// On a mismatch it records Failure in Result and returns false; on a match Result stays as it was,
// so CheckHeader can chain the calls.
bool TQmsModbus::CheckNextByte(TQmsModbus_CheckResponseError Failure, TQmsModbus_CheckResponseError& Result,
                               const TQmsBuffer& Request, const TQmsBuffer& Response, qint32& RequestPos,
                               qint32& ResponsePos)
{
    if (MatchNextByte(Request, Response, RequestPos, ResponsePos))
        return true;
    Result = Failure;
    return false;
}

bool TQmsModbus::CheckNextWord(TQmsModbus_CheckResponseError Failure, TQmsModbus_CheckResponseError& Result,
                               const TQmsBuffer& Request, const TQmsBuffer& Response, qint32& RequestPos,
                               qint32& ResponsePos)
{
    if (MatchNextWord(Request, Response, RequestPos, ResponsePos))
        return true;
    Result = Failure;
    return false;
}

// Serial media and RTU over TCP compare only the address byte. Modbus TCP compares transaction
// identifier, protocol identifier, length and unit identifier, and stops at the first failure.
// Radio frames have no header.
TQmsModbus_CheckResponseError TQmsModbus::CheckHeader(const TQmsBuffer& Request, const TQmsBuffer& Response,
                                                      qint32 DataLength, qint32& RequestPos, qint32& ResponsePos) const
{
    TQmsModbus_CheckResponseError result = qmeNone;
    switch (m_qmsSettings.Medium) {
    case qmmModbusAscii:
    case qmmModbusRtu:
    case qmmTcpIp:
        CheckNextByte(qmeRtu_SlaveAddress_Fatal, result, Request, Response, RequestPos, ResponsePos);
        return result;
    case qmmModbusTcp: {
        if (!CheckNextWord(qmeTcp_TransactionIdentifier_Transient, result, Request, Response, RequestPos,
                           ResponsePos) ||
            !CheckNextWord(qmeTcp_ProtocolIdentifier_Fatal, result, Request, Response, RequestPos, ResponsePos))
            return result;
        // The length field passes for a normal answer and for an exception answer (unit
        // identifier, function code, exception code); the request's own length is not compared.
        quint16 length = 0;
        if (!ReadWord(Response, ResponsePos, length))
            return qmeTcp_Length_Fatal;
        if (length != quint16(MbapLength(DataLength)) && length != 3)
            return qmeTcp_Length_Fatal;
        // The request's length field is skipped unread, so both positions reach the unit
        // identifier.
        RequestPos += 2;
        CheckNextByte(qmeTcp_UnitIdentifier_Fatal, result, Request, Response, RequestPos, ResponsePos);
        return result;
    }
    case qmmRadio:
        break;
    }
    return result;
}

namespace {
// Codes 1 to 4 are fatal, 6 to 8, 10 and 11 are transient, 5 (acknowledge) is no error, and any
// other code is fatal.
TQmsModbus_CheckResponseError ExceptionCodeResult(quint8 Code)
{
    switch (Code) {
    case 1:
        return qmeIllegalFunction_Fatal;
    case 2:
        return qmeIllegalDataAddress_Fatal;
    case 3:
        return qmeIllegalDataValue_Fatal;
    case 4:
        return qmeSlaveDeviceFailure_Fatal;
    case 5:
        return qmeNone; // acknowledge: the device accepted the request
    case 6:
        return qmeSlaveDeviceBusy_Transient;
    case 7:
        return qmeNegativeAcknowledge_Transient;
    case 8:
        return qmeMemoryParityError_Transient;
    case 10:
        return qmeGatewayPathUnavailable_Transient;
    case 11:
        return qmeGatewayTargetDeviceFailedToRespond_Transient;
    default:
        return qmeExceptionCode_Fatal;
    }
}
} // namespace

// An exception answer repeats the request's function code with bit 7 set (0x83 for 0x03) and adds
// an exception code. Only an acknowledge goes on to copy DataLength bytes from ResponsePos into
// Data.
TQmsModbus_CheckResponseError TQmsModbus::CheckPdu(const TQmsBuffer& Request, const TQmsBuffer& Response,
                                                   qint32 DataLength, qint32& RequestPos, qint32& ResponsePos,
                                                   TQmsBuffer& Data)
{
    // Every early return leaves Data empty.
    Data.clear();
    quint8 requestCode = 0;
    const bool haveRequestCode = ReadByte(Request, RequestPos, requestCode);
    quint8 responseCode = 0;
    const bool haveResponseCode = ReadByte(Response, ResponsePos, responseCode);
    if (!haveRequestCode || !haveResponseCode)
        return qmeFunctionCode_Fatal;
    if (responseCode != requestCode) {
        if (responseCode != (requestCode | 0x80))
            return qmeFunctionCode_Fatal;
        quint8 exceptionCode = 0;
        if (!ReadByte(Response, ResponsePos, exceptionCode))
            return qmeExceptionCode_Fatal;
        const TQmsModbus_CheckResponseError exceptionResult = ExceptionCodeResult(exceptionCode);
        if (exceptionResult != qmeNone)
            return exceptionResult;
    }
    // The checksum is still part of the answer here, so a short answer lends its checksum bytes
    // to the data; the checks before have already judged them.
    if (ResponsePos >= 1 && ResponsePos <= Response.size())
        Data = Response.mid(ResponsePos - 1, qMax(DataLength, 0));
    // DataLength 0 always passes.
    return Data.size() < DataLength ? qmeData_Fatal : qmeNone;
}
