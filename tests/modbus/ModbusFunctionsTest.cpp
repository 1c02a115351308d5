// The public Modbus functions: their request bytes and their own verification of the answer,
// against a scripted RTU-over-TCP peer that answers each known request with a fixed answer.

#include "ModbusTestPeers.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {
// The wire bytes of Count consecutive register values starting at First, one word each, as the
// peer sends them in a read answer or the master sends them in a write.
QByteArray Registers(int Count, quint16 First)
{
    QByteArray bytes;
    for (int i = 0; i < Count; ++i)
        AppendWord(bytes, quint16(First + i));
    return bytes;
}

// The same sequence as numbers, to compare with what a read stored or to pass to a write; quint16
// wraps past 0xFFFF.
std::vector<quint16> Values(int Count, quint16 First)
{
    std::vector<quint16> values;
    for (int i = 0; i < Count; ++i)
        values.push_back(quint16(First + i));
    return values;
}

// One call on the master, the RTU bytes it must send and the peer's answer, both without CRC
// because RtuFrame adds it. result is the call's return value, and responseError is what the call
// leaves in the request settings.
struct TFunctionCase
{
    const char* name;
    std::function<bool(TQmsModbus&, TQmsModbus_RequestSettings&)> call;
    QByteArray request; // without its CRC; empty: nothing may be sent
    QByteArray answer;  // without its CRC
    bool result;
    TQmsModbus_CheckResponseError responseError;
};
} // namespace

TEST(ModbusFunctions, RequestBytesAndAnswerVerification)
{
    // Preset to 0xEEEE so that a read that stored nothing would show up in the final check.
    std::vector<quint16> read2(2, 0xEEEE);
    std::vector<quint16> read125(125);
    quint16 single = 9;
    // The rows show the limits: reads take 1 to 125 registers and writes at most 123, and outside
    // those nothing is sent. A wrong byte count or echo makes the call return false while
    // ResponseError stays qmeNone, because the function checks the answer itself after the engine
    // accepted the frame. The byte counts follow the register count: 125 registers give FA (250
    // bytes), and 123 give F6 (246 bytes). The diagnostics call sends nothing on RTU over TCP.
    const TFunctionCase cases[] = {
        {"read 2 from 0x6B on device 17",
         [&](TQmsModbus& M, auto& R) { return M.ReadHoldingRegisters(17, 0x6B, read2, &R); }, Hex("11 03 00 6B 00 02"),
         Hex("11 03 04 02 2B 00 00"), true, qmeNone},
        {"read with a wrong byte count",
         [&](TQmsModbus& M, auto& R) { return M.ReadHoldingRegisters(17, 0x6C, read2, &R); }, Hex("11 03 00 6C 00 02"),
         Hex("11 03 05 02 2B 00 00"), false, qmeNone},
        {"read 125", [&](TQmsModbus& M, auto& R) { return M.ReadHoldingRegisters(1, 0, read125, &R); },
         Hex("01 03 00 00 00 7D"), Hex("01 03 FA") + Registers(125, 0), true, qmeNone},
        {"read 126",
         [](TQmsModbus& M, auto& R) {
             std::vector<quint16> values(126);
             return M.ReadHoldingRegisters(1, 0, values, &R);
         },
         {},
         {},
         false,
         qmeNone},
        {"read none",
         [](TQmsModbus& M, auto& R) {
             std::vector<quint16> values;
             return M.ReadHoldingRegisters(1, 0, values, &R);
         },
         {},
         {},
         false,
         qmeNone},
        {"read one, exception", [&](TQmsModbus& M, auto& R) { return M.ReadHoldingRegister(1, 0x2710, single, &R); },
         Hex("01 03 27 10 00 01"), Hex("01 83 02"), false, qmeIllegalDataAddress_Fatal},
        {"read with function code 4",
         [&](TQmsModbus& M, auto& R) {
             // Request settings can change the function code, so a holding-register read goes out
             // as function 4, and an answer with function 4 is then accepted.
             R.FunctionCode = 4;
             return M.ReadHoldingRegister(1, 3, single, &R);
         },
         Hex("01 04 00 03 00 01"), Hex("01 04 02 00 03"), true, qmeNone},
        {"write 123", [](TQmsModbus& M, auto& R) { return M.WriteMultipleRegisters(1, 200, Values(123, 500), &R); },
         Hex("01 10 00 C8 00 7B F6") + Registers(123, 500), Hex("01 10 00 C8 00 7B"), true, qmeNone},
        {"write 124",
         [](TQmsModbus& M, auto& R) { return M.WriteMultipleRegisters(1, 200, Values(124, 500), &R); },
         {},
         {},
         false,
         qmeNone},
        {"write 2, other count echoed",
         [](TQmsModbus& M, auto& R) { return M.WriteMultipleRegisters(1, 300, Values(2, 7), &R); },
         Hex("01 10 01 2C 00 02 04 00 07 00 08"), Hex("01 10 01 2C 00 03"), false, qmeNone},
        {"write one value", [](TQmsModbus& M, auto& R) { return M.WriteMultipleRegisters(1, 5, 0xABCD, &R); },
         Hex("01 10 00 05 00 01 02 AB CD"), Hex("01 10 00 05 00 01"), true, qmeNone},
        {"coil on", [](TQmsModbus& M, auto& R) { return M.WriteSingleCoil(1, 10, true, &R); }, Hex("01 05 00 0A FF 00"),
         Hex("01 05 00 0A FF 00"), true, qmeNone},
        {"coil off", [](TQmsModbus& M, auto& R) { return M.WriteSingleCoil(1, 11, false, &R); },
         Hex("01 05 00 0B 00 00"), Hex("01 05 00 0B 00 00"), true, qmeNone},
        {"register", [](TQmsModbus& M, auto& R) { return M.WriteSingleRegister(1, 1, 0x1234, &R); },
         Hex("01 06 00 01 12 34"), Hex("01 06 00 01 12 34"), true, qmeNone},
        {"register, other echo", [](TQmsModbus& M, auto& R) { return M.WriteSingleRegister(1, 2, 0x1234, &R); },
         Hex("01 06 00 02 12 34"), Hex("01 06 00 02 12 35"), false, qmeNone},
        {"register, short echo", [](TQmsModbus& M, auto& R) { return M.WriteSingleRegister(1, 3, 0x1234, &R); },
         Hex("01 06 00 03 12 34"), Hex("01 06 00"), false, qmeData_Fatal},
        {"mask write", [](TQmsModbus& M, auto& R) { return M.MaskWriteRegister(1, 4, 0x00F2, 0x0025, &R); },
         Hex("01 16 00 04 00 F2 00 25"), Hex("01 16 00 04 00 F2 00 25"), true, qmeNone},
        {"diagnostics over tcp",
         [](TQmsModbus& M, auto& R) { return M.Diagnostics_ReturnQueryData(1, 0xA537, &R); },
         {},
         {},
         false,
         qmeNone},
    };

    // Answers are keyed by the full frame with its CRC; QMap::value gives an empty answer for a
    // request not in the table.
    QMap<QByteArray, QByteArray> answers;
    for (const TFunctionCase& row : cases)
        if (!row.request.isEmpty())
            answers.insert(RtuFrame(row.request), RtuFrame(row.answer));
    TAnsweringScript script([&answers](const QByteArray& Request, int) { return answers.value(Request); });
    ScriptedTcpServer server([&script](ScriptedEnd& End) { script(End); });
    TRecordingMaster master;
    // RTU over TCP, so requests and answers carry an RTU CRC while travelling over the scripted
    // server's socket.
    ASSERT_TRUE(master.OpenTcp(server.Port(), qmmTcpIp));

    for (const TFunctionCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Counts taken before the call, so each row checks only the frame and error question it
        // added itself.
        const qsizetype sentBefore = master.sent.size();
        const int questionsBefore = master.errorQuestions;
        TQmsModbus_RequestSettings request;
        request.ResponseError = qmeMedium_Fatal; // shows whether a request ran at all
        EXPECT_EQ(row.call(master, request), row.result);
        if (row.request.isEmpty()) {
            EXPECT_EQ(master.sent.size(), sentBefore);
            EXPECT_EQ(request.ResponseError, qmeMedium_Fatal);
            continue;
        }
        ASSERT_EQ(master.sent.size(), sentBefore + 1);
        EXPECT_EQ(master.sent.back().toHex(' '), RtuFrame(row.request).toHex(' '));
        EXPECT_EQ(request.ResponseError, row.responseError);
        // The functions' own verification never asks the error event.
        EXPECT_EQ(master.errorQuestions - questionsBefore, row.responseError == qmeNone ? 0 : 1);
    }
    // Words arrive high byte first: the answer bytes 02 2B 00 00 give 0x022B and 0.
    EXPECT_EQ(read2, (std::vector<quint16>{0x022B, 0x0000}));
    EXPECT_EQ(read125, Values(125, 0));
    // 3 comes from the function-4 row, the last call that read into single.
    EXPECT_EQ(single, 3);
}
