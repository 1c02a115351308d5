// The public Modbus functions: each builds its request data, runs the request and verifies the
// answer data itself.

#include "modbus/QmsModbus.h"

namespace {
// Modbus function codes used by the public functions below.
constexpr quint8 FunctionReadHoldingRegisters = 3;
constexpr quint8 FunctionWriteSingleCoil = 5;
constexpr quint8 FunctionWriteSingleRegister = 6;
constexpr quint8 FunctionDiagnostics = 8;
constexpr quint8 FunctionWriteMultipleRegisters = 16;
constexpr quint8 FunctionMaskWriteRegister = 22;
// The Modbus per-request limits: 125 registers make a 250-byte count in the answer and 123
// registers a 246-byte count in the request, so both fit the one-byte count fields.
constexpr size_t MaxReadRegisters = 125;
constexpr size_t MaxWriteRegisters = 123;

// The functions whose answer repeats the request data.
bool RunEchoRequest(TQmsModbus& Master, quint8 DeviceAddress, quint8 FunctionCode, const TQmsBuffer& Request,
                    PQmsModbus_RequestSettings RequestSettings)
{
    TQmsBuffer answer;
    if (Master.HandleRequest(DeviceAddress, FunctionCode, Request, qint32(Request.size()), answer, RequestSettings) !=
        qmeNone)
        return false;
    return answer == Request;
}
} // namespace

// Reads one register through ReadHoldingRegisters; Value is 0 whenever the read fails.
bool TQmsModbus::ReadHoldingRegister(quint8 DeviceAddress, quint16 RegisterAddress, quint16& Value,
                                     PQmsModbus_RequestSettings RequestSettings)
{
    Value = 0;
    std::vector<quint16> values(1);
    if (!ReadHoldingRegisters(DeviceAddress, RegisterAddress, values, RequestSettings))
        return false;
    Value = values[0];
    return true;
}

// Values.size() sets the register count, from 1 to 125. The request is the first register and the
// count, and the answer data is a byte count and one word per register, so three registers expect
// 7 bytes with a count of 6.
bool TQmsModbus::ReadHoldingRegisters(quint8 DeviceAddress, quint16 FirstRegister, std::vector<quint16>& Values,
                                      PQmsModbus_RequestSettings RequestSettings)
{
    const size_t count = Values.size();
    if (count == 0 || count > MaxReadRegisters)
        return false;
    TQmsBuffer request;
    AppendWord(request, FirstRegister);
    AppendWord(request, quint16(count));
    const qint32 dataLength = qint32(1 + 2 * count);
    TQmsBuffer answer;
    if (HandleRequest(DeviceAddress, FunctionReadHoldingRegisters, request, dataLength, answer, RequestSettings) !=
        qmeNone)
        return false;

    qint32 position = 1;
    quint8 byteCount = 0;
    // The byte count and the exact answer size are checked first, so each ReadWord below finds its
    // two bytes and its result need not be tested.
    if (!ReadByte(answer, position, byteCount) || byteCount != 2 * count || answer.size() != dataLength)
        return false;
    for (quint16& value : Values)
        ReadWord(answer, position, value);
    return true;
}

bool TQmsModbus::WriteSingleCoil(quint8 DeviceAddress, quint16 CoilAddress, bool Value,
                                 PQmsModbus_RequestSettings RequestSettings)
{
    TQmsBuffer request;
    AppendWord(request, CoilAddress);
    // Modbus encodes on as 0xFF00 and off as 0x0000, and the device answers by echoing the
    // request.
    AppendWord(request, Value ? 0xFF00 : 0x0000);
    return RunEchoRequest(*this, DeviceAddress, FunctionWriteSingleCoil, request, RequestSettings);
}

bool TQmsModbus::WriteSingleRegister(quint8 DeviceAddress, quint16 RegisterAddress, quint16 Value,
                                     PQmsModbus_RequestSettings RequestSettings)
{
    TQmsBuffer request;
    AppendWord(request, RegisterAddress);
    AppendWord(request, Value);
    return RunEchoRequest(*this, DeviceAddress, FunctionWriteSingleRegister, request, RequestSettings);
}

// Writes one register with function 16, not 6, by way of the vector overload.
bool TQmsModbus::WriteMultipleRegisters(quint8 DeviceAddress, quint16 RegisterAddress, quint16 Value,
                                        PQmsModbus_RequestSettings RequestSettings)
{
    return WriteMultipleRegisters(DeviceAddress, RegisterAddress, std::vector<quint16>{Value}, RequestSettings);
}

// Sends the first register, the count, the byte count and the values, so two values give 4 + 1 + 4
// = 9 data bytes. It expects 4 answer data bytes, the first register and the count echoed, and
// compares both with what was sent.
bool TQmsModbus::WriteMultipleRegisters(quint8 DeviceAddress, quint16 FirstRegister, const std::vector<quint16>& Values,
                                        PQmsModbus_RequestSettings RequestSettings)
{
    const size_t count = Values.size();
    if (count == 0 || count > MaxWriteRegisters)
        return false;
    TQmsBuffer request;
    AppendWord(request, FirstRegister);
    AppendWord(request, quint16(count));
    AppendByte(request, quint8(2 * count));
    for (quint16 value : Values)
        AppendWord(request, value);
    TQmsBuffer answer;
    if (HandleRequest(DeviceAddress, FunctionWriteMultipleRegisters, request, 4, answer, RequestSettings) != qmeNone)
        return false;

    qint32 position = 1;
    quint16 echoedFirst = 0;
    quint16 echoedCount = 0;
    return ReadWord(answer, position, echoedFirst) && echoedFirst == FirstRegister &&
           ReadWord(answer, position, echoedCount) && echoedCount == count;
}

// Function 22: the device combines the register with AndMask and OrMask and echoes the request.
bool TQmsModbus::MaskWriteRegister(quint8 DeviceAddress, quint16 RegisterAddress, quint16 AndMask, quint16 OrMask,
                                   PQmsModbus_RequestSettings RequestSettings)
{
    TQmsBuffer request;
    AppendWord(request, RegisterAddress);
    AppendWord(request, AndMask);
    AppendWord(request, OrMask);
    return RunEchoRequest(*this, DeviceAddress, FunctionMaskWriteRegister, request, RequestSettings);
}

// The device returns the sub-function and Data unchanged, so an echo check is enough.
bool TQmsModbus::Diagnostics_ReturnQueryData(quint8 DeviceAddress, quint16 Data,
                                             PQmsModbus_RequestSettings RequestSettings)
{
    // Return Query Data is a serial line diagnostic; a TCP peer has no line to loop back.
    if (!IsSerialMedium())
        return false;
    TQmsBuffer request;
    AppendWord(request, 0x0000); // sub-function: return query data
    AppendWord(request, Data);
    return RunEchoRequest(*this, DeviceAddress, FunctionDiagnostics, request, RequestSettings);
}
