// Request frames of every medium, the ASCII text form and the checks of an answer, byte for byte.

#include "ModbusProbe.h"

#include <gtest/gtest.h>

namespace {
// A master that is not opened: the frame routines only read its settings copy.
struct TMasterOn : TQmsModbus
{
    // Clear comes first so that every field starts from its default, which leaves Options empty;
    // with Invert, qmoInvertErrorCheck is then the only option set.
    explicit TMasterOn(TQmsModbus_Medium Medium, bool Invert = false)
    {
        m_qmsSettings.Clear();
        m_qmsSettings.Medium = Medium;
        if (Invert)
            m_qmsSettings.Options.Include(qmoInvertErrorCheck);
    }
};

// The read of one register from 0 on device 1, as every case below sends it.
TQmsBuffer ReadOneRequest(const TQmsModbus& Master)
{
    // The binary ADU is built for the master's medium, and only on ASCII is it then turned into
    // text, because Check decodes both the request and the answer from text on that medium.
    TQmsBuffer frame = TQmsModbusProbe::EncodeAdu(Master, 1, 3, Hex("00 00 00 01"));
    return Master.m_qmsSettings.Medium == qmmModbusAscii ? TQmsModbusProbe::EncodeAscii(frame) : frame;
}

// Builds an answer whose CRC fits its content, for rows where the exact bytes matter less than a
// checksum that passes, so a later check decides the result.
TQmsBuffer WithCrc(const char* HexText)
{
    TQmsBuffer frame = Hex(HexText);
    AppendWord(frame, Crc16(frame, 0, 0), true);
    return frame;
}
} // namespace

TEST(ModbusFrames, RequestFrameOfEveryMedium)
{
    // Each row's frame is the full ADU of a read of one register at 0 on device 1. RTU and RTU
    // over TCP (qmmTcpIp) give the same bytes. The invert option swaps the two CRC bytes, so 84 0A
    // becomes 0A 84. Modbus TCP puts a header of transaction, zero protocol and length 6 (unit,
    // function and 4 data bytes) before the PDU and adds no checksum. Radio leaves out both the
    // address and the checksum.
    const struct
    {
        TQmsModbus_Medium medium;
        bool invert;
        // Stored in the master's transaction counter before encoding; only the Modbus TCP frame
        // shows it, as its first two bytes, so 0xA1B2 gives A1 B2.
        quint16 transaction;
        QByteArray frame;
    } cases[] = {
        {qmmModbusRtu, false, 0, Hex("01 03 00 00 00 01 84 0A")},
        {qmmModbusRtu, true, 0, Hex("01 03 00 00 00 01 0A 84")},
        {qmmTcpIp, false, 0, Hex("01 03 00 00 00 01 84 0A")},
        {qmmModbusTcp, false, 0, Hex("00 00 00 00 00 06 01 03 00 00 00 01")},
        {qmmModbusTcp, true, 0xA1B2, Hex("A1 B2 00 00 00 06 01 03 00 00 00 01")},
        {qmmRadio, true, 0, Hex("03 00 00 00 01")},
        // The LRC is not affected by the CRC's byte order.
        {qmmModbusAscii, true, 0, Hex("01 03 00 00 00 01 FB")},
    };
    for (const auto& row : cases) {
        // Names the row in any failure, since all rows run in one test.
        SCOPED_TRACE(testing::Message() << "medium " << int(row.medium) << " invert " << row.invert);
        TMasterOn master(row.medium, row.invert);
        master.m_wrdTransactionIdentifier = row.transaction;
        // Comparing spaced hex text makes a failure print the bytes in readable form.
        EXPECT_EQ(TQmsModbusProbe::EncodeAdu(master, 1, 3, Hex("00 00 00 01")).toHex(' '), row.frame.toHex(' '));
    }

    // The option may also come with the request alone.
    TMasterOn master(qmmModbusRtu);
    // The master here has no options, so the swapped CRC 0A 84 can only come from the request
    // settings passed to EncodeAdu.
    TQmsModbus_RequestSettings request;
    request.Options.Include(qmoInvertErrorCheck);
    EXPECT_EQ(TQmsModbusProbe::EncodeAdu(master, 1, 3, Hex("00 00 00 01"), &request), Hex("01 03 00 00 00 01 0A 84"));
}

TEST(ModbusFrames, AsciiTextFormAndItsDecoding)
{
    // The text form is a colon, two upper-case hex characters per byte, then CR LF; an empty frame
    // still gets both framing marks.
    const TQmsBuffer text = TQmsModbusProbe::EncodeAscii(Hex("01 03 00 00 00 01 FB"));
    EXPECT_EQ(text, QByteArray(":010300000001FB\r\n"));
    EXPECT_EQ(TQmsModbusProbe::EncodeAscii({}), QByteArray(":\r\n"));

    // Decoding succeeds only when the text starts with a colon and ends with CR followed by LF;
    // otherwise it returns false and leaves the buffer exactly as it was. Lower-case hex is
    // accepted. A pair that is not a hex number becomes 0, and an odd last character is dropped,
    // so ":0102F" gives 01 02.
    const struct
    {
        QByteArray text;
        bool decodes;
        QByteArray bytes;
    } cases[] = {
        {":010300000001FB\r\n", true, Hex("01 03 00 00 00 01 FB")},
        {":0a1b\r\n", true, Hex("0A 1B")},
        {":GZ01\r\n", true, Hex("00 01")},  // a pair that is no hexadecimal number reads as 0
        {":0102F\r\n", true, Hex("01 02")}, // a single character before CR LF is dropped
        {":\r\n", true, {}},
        {"0103\r\n", false, "0103\r\n"},
        {":0103\r", false, ":0103\r"},
        {":0103\n\r", false, ":0103\n\r"},
        {":\n", false, ":\n"},
        {"", false, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        // Each row decodes its own copy, because DecodeAscii overwrites the buffer it is given.
        TQmsBuffer frame = row.text;
        EXPECT_EQ(TQmsModbusProbe::DecodeAscii(frame), row.decodes);
        EXPECT_EQ(frame.toHex(' '), row.bytes.toHex(' '));
    }
}

TEST(ModbusFrames, ExpectedResponseLengthPerMediumAndEcho)
{
    // For an 8-byte request expecting 3 data bytes: RTU and RTU over TCP give 7 (address,
    // function, 3 data, 2 CRC). Modbus TCP gives 11 (6 header bytes, unit, function and 3 data).
    // ASCII gives 15, which is 2 × 6 characters plus colon, CR and LF. Radio gives 4 (function and
    // 3 data). Echo adds the 8 request bytes on RTU (7 + 8 = 15) and ASCII (15 + 8 = 23) only, and
    // leaves both TCP media unchanged.
    const struct
    {
        TQmsModbus_Medium medium;
        bool echo;
        qint32 length;
    } cases[] = {{qmmModbusRtu, false, 7},    {qmmTcpIp, false, 7}, {qmmModbusTcp, false, 11},
                 {qmmModbusAscii, false, 15}, {qmmRadio, false, 4}, {qmmModbusRtu, true, 15},
                 {qmmModbusAscii, true, 23},  {qmmTcpIp, true, 7},  {qmmModbusTcp, true, 11}};
    for (const auto& row : cases) {
        TMasterOn master(row.medium);
        master.m_qmsSettings.SerialEcho = row.echo;
        EXPECT_EQ(TQmsModbusProbe::ExpectedResponseLength(master, 8, 3), row.length)
            << "medium " << int(row.medium) << " echo " << row.echo;
    }
}

TEST(ModbusFrames, AnswerChecksInTheirOrder)
{
    // Check stops at the first failing step, so each row shows one result only: a wrong CRC is
    // reported before the address or function is looked at. Data keeps whatever the PDU check had
    // copied even when it then returns qmeData_Fatal. Exception code 5 has no result of its own,
    // so the check reads on, and the two CRC bytes are taken as data. With 2 expected that passes;
    // with 3 it is too short. On Modbus TCP, a length field of 6 fails against the 5 bytes that
    // follow, while 3 passes.
    const struct
    {
        const char* name;
        TQmsModbus_Medium medium;
        bool invert;
        QByteArray response;
        qint32 dataLength;
        TQmsModbus_CheckResponseError result;
        QByteArray data;
    } cases[] = {
        {"rtu answer", qmmModbusRtu, false, Hex("01 03 02 12 34 B5 33"), 3, qmeNone, Hex("02 12 34")},
        {"rtu answer, inverted crc expected", qmmModbusRtu, true, Hex("01 03 02 12 34 B5 33"), 3, qmeRtu_Crc_Fatal, {}},
        {"rtu answer, inverted crc", qmmModbusRtu, true, Hex("01 03 02 12 34 33 B5"), 3, qmeNone, Hex("02 12 34")},
        {"rtu over tcp answer", qmmTcpIp, false, Hex("01 03 02 12 34 B5 33"), 3, qmeNone, Hex("02 12 34")},
        {"rtu over tcp, bad crc", qmmTcpIp, false, Hex("01 03 02 12 34 B5 34"), 3, qmeRtu_Crc_Fatal, {}},
        {"rtu exception 2", qmmModbusRtu, false, Hex("01 83 02 C0 F1"), 3, qmeIllegalDataAddress_Fatal, {}},
        {"rtu exception 5, data from the crc", qmmModbusRtu, false, WithCrc("01 83 05"), 2, qmeNone,
         WithCrc("01 83 05").right(2)},
        {"rtu exception 5, too short", qmmModbusRtu, false, WithCrc("01 83 05"), 3, qmeData_Fatal,
         WithCrc("01 83 05").right(2)},
        {"rtu other address", qmmModbusRtu, false, WithCrc("02 03 02 12 34"), 3, qmeRtu_SlaveAddress_Fatal, {}},
        {"rtu other function", qmmModbusRtu, false, WithCrc("01 04 02 12 34"), 3, qmeFunctionCode_Fatal, {}},
        {"rtu one byte", qmmModbusRtu, false, Hex("01"), 3, qmeRtu_Crc_Fatal, {}},
        {"rtu empty", qmmModbusRtu, false, {}, 3, qmeRtu_Crc_Fatal, {}},
        {"rtu two short, crc lent to data", qmmModbusRtu, false, WithCrc("01 03 02"), 3, qmeNone,
         WithCrc("01 03 02").right(3)},
        {"rtu three short", qmmModbusRtu, false, WithCrc("01 03"), 3, qmeData_Fatal, WithCrc("01 03").right(2)},
        {"tcp answer", qmmModbusTcp, false, Hex("00 00 00 00 00 05 01 03 02 12 34"), 3, qmeNone, Hex("02 12 34")},
        {"tcp exception", qmmModbusTcp, false, Hex("00 00 00 00 00 03 01 83 02"), 3, qmeIllegalDataAddress_Fatal, {}},
        {"tcp exception without code",
         qmmModbusTcp,
         false,
         Hex("00 00 00 00 00 03 01 83"),
         3,
         qmeExceptionCode_Fatal,
         {}},
        {"tcp length 3 on a normal answer", qmmModbusTcp, false, Hex("00 00 00 00 00 03 01 03 02 12 34"), 3, qmeNone,
         Hex("02 12 34")},
        {"tcp length 6", qmmModbusTcp, false, Hex("00 00 00 00 00 06 01 03 02 12 34"), 3, qmeTcp_Length_Fatal, {}},
        {"tcp ends after protocol", qmmModbusTcp, false, Hex("00 00 00 00"), 3, qmeTcp_Length_Fatal, {}},
        {"tcp one byte", qmmModbusTcp, false, Hex("00"), 3, qmeTcp_TransactionIdentifier_Transient, {}},
        {"tcp other transaction",
         qmmModbusTcp,
         false,
         Hex("00 01 00 00 00 05 01 03 02 12 34"),
         3,
         qmeTcp_TransactionIdentifier_Transient,
         {}},
        {"tcp other protocol",
         qmmModbusTcp,
         false,
         Hex("00 00 00 01 00 05 01 03 02 12 34"),
         3,
         qmeTcp_ProtocolIdentifier_Fatal,
         {}},
        {"tcp other unit",
         qmmModbusTcp,
         false,
         Hex("00 00 00 00 00 05 02 03 02 12 34"),
         3,
         qmeTcp_UnitIdentifier_Fatal,
         {}},
        {"tcp short data", qmmModbusTcp, false, Hex("00 00 00 00 00 05 01 03 02 12"), 3, qmeData_Fatal, Hex("02 12")},
        {"radio answer", qmmRadio, false, Hex("03 02 12 34"), 3, qmeNone, Hex("02 12 34")},
        {"ascii answer", qmmModbusAscii, false, ":0103021234B4\r\n", 3, qmeNone, Hex("02 12 34")},
        {"ascii lower case", qmmModbusAscii, false, ":0103021234b4\r\n", 3, qmeNone, Hex("02 12 34")},
        {"ascii bad lrc", qmmModbusAscii, false, ":0103021234B5\r\n", 3, qmeAscii_Lrc_Fatal, {}},
        {"ascii without colon", qmmModbusAscii, false, "0103021234B4\r\n", 3, qmeDecodeAsciiAdu_Fatal, {}},
        {"ascii without cr lf", qmmModbusAscii, false, ":0103021234B4", 3, qmeDecodeAsciiAdu_Fatal, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TMasterOn master(row.medium, row.invert);
        TQmsBuffer data;
        // ReadOneRequest matches the row's medium, so ASCII rows are checked against a text
        // request as well as a text answer.
        EXPECT_EQ(TQmsModbusProbe::Check(master, ReadOneRequest(master), row.response, row.dataLength, data),
                  row.result);
        EXPECT_EQ(data.toHex(' '), row.data.toHex(' '));
    }
}

TEST(ModbusFrames, EveryExceptionCodeMapsToItsResult)
{
    TMasterOn master(qmmModbusRtu);
    const TQmsBuffer request = ReadOneRequest(master);
    // Every byte value is tried as an exception code in a frame whose address, function and CRC
    // all pass, so only the code decides. Values with no case of their own, such as 0, 9 and 12 to
    // 255, give qmeExceptionCode_Fatal.
    for (int code = 0; code <= 255; ++code) {
        TQmsModbus_CheckResponseError expected = qmeExceptionCode_Fatal;
        switch (code) {
        case 1:
            expected = qmeIllegalFunction_Fatal;
            break;
        case 2:
            expected = qmeIllegalDataAddress_Fatal;
            break;
        case 3:
            expected = qmeIllegalDataValue_Fatal;
            break;
        case 4:
            expected = qmeSlaveDeviceFailure_Fatal;
            break;
        case 5:
            expected = qmeData_Fatal;
            break; // no error of its own; the data are then too short
        case 6:
            expected = qmeSlaveDeviceBusy_Transient;
            break;
        case 7:
            expected = qmeNegativeAcknowledge_Transient;
            break;
        case 8:
            expected = qmeMemoryParityError_Transient;
            break;
        case 10:
            expected = qmeGatewayPathUnavailable_Transient;
            break;
        case 11:
            expected = qmeGatewayTargetDeviceFailedToRespond_Transient;
            break;
        default:
            break;
        }
        // 83 is function 3 with its high bit set, the Modbus mark of an exception answer.
        TQmsBuffer answer = Hex("01 83");
        AppendByte(answer, quint8(code));
        AppendWord(answer, Crc16(answer, 0, 0), true);
        TQmsBuffer data;
        EXPECT_EQ(TQmsModbusProbe::Check(master, request, answer, 3, data), expected) << code;
    }
}
