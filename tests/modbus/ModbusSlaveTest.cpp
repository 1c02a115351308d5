// The master against the libmodbus slave on all three links: Modbus TCP, RTU over a serial
// pseudo-terminal pair, and RTU over TCP.

#include "ModbusTestPeers.h"

#include <gtest/gtest.h>

namespace {
enum class TLink
{
    Tcp,
    RtuSerial,
    RtuOverTcp
};

std::string LinkName(const testing::TestParamInfo<TLink>& Info)
{
    switch (Info.param) {
    case TLink::Tcp:
        return "ModbusTcp";
    case TLink::RtuSerial:
        return "RtuSerial";
    case TLink::RtuOverTcp:
        return "RtuOverTcp";
    }
    return "";
}

class ModbusSlaveTest : public testing::TestWithParam<TLink>
{
protected:
    // Each link starts its own slave and opens the master on it. A failed assertion returns from
    // SetUp, so the test body is skipped. Serial RTU gives the slave the second pty end and the
    // master the first. RTU over TCP opens the master with the qmmTcpIp medium on the slave's
    // port.
    void SetUp() override
    {
        switch (GetParam()) {
        case TLink::Tcp:
            ASSERT_TRUE(slave.StartTcp());
            ASSERT_TRUE(master.OpenTcp(slave.Port(), qmmModbusTcp));
            break;
        case TLink::RtuSerial:
            ASSERT_TRUE(cable.Ok());
            ASSERT_TRUE(slave.StartRtu(cable.Second()));
            ASSERT_TRUE(master.OpenSerial(cable.First(), master.Settings(qmmModbusRtu)));
            break;
        case TLink::RtuOverTcp:
            ASSERT_TRUE(slave.StartRtuOverTcp());
            ASSERT_TRUE(master.OpenTcp(slave.Port(), qmmTcpIp));
            break;
        }
    }

    // Members are built in declaration order and destroyed in reverse, so the master goes before
    // the slave, the cable and the configuration folder.
    ScopedConfigHome home;
    PtyPair cable;
    ModbusSlave slave;
    TRecordingMaster master;
};

// Returns Count values counting up from First and wrapping past 65535; Counting(3, 100) gives 100,
// 101, 102.
std::vector<quint16> Counting(size_t Count, quint16 First)
{
    std::vector<quint16> values(Count);
    for (size_t i = 0; i < Count; ++i)
        values[i] = quint16(First + i);
    return values;
}
} // namespace

TEST_P(ModbusSlaveTest, ReadsAndWritesRegisters)
{
    quint16 value = 0;
    EXPECT_TRUE(master.ReadHoldingRegister(1, 7, value, nullptr));
    EXPECT_EQ(value, 7);

    // The slave's registers hold their own addresses, so 125 registers, the Modbus limit for one
    // read, starting at 100 come back as 100 to 224.
    std::vector<quint16> values(125);
    EXPECT_TRUE(master.ReadHoldingRegisters(1, 100, values, nullptr));
    EXPECT_EQ(values, Counting(125, 100));

    EXPECT_TRUE(master.WriteSingleRegister(1, 5, 0xBEEF, nullptr));
    EXPECT_TRUE(master.ReadHoldingRegister(1, 5, value, nullptr));
    EXPECT_EQ(value, 0xBEEF);

    // 123 is the Modbus limit for one multiple-register write.
    const std::vector<quint16> written = Counting(123, 40000);
    EXPECT_TRUE(master.WriteMultipleRegisters(1, 200, written, nullptr));
    std::vector<quint16> readBack(123);
    EXPECT_TRUE(master.ReadHoldingRegisters(1, 200, readBack, nullptr));
    EXPECT_EQ(readBack, written);
    // Zero error questions means no request needed the error event.
    EXPECT_EQ(master.errorQuestions, 0);
}

TEST_P(ModbusSlaveTest, ExceptionAnswerReachesTheErrorEvent)
{
    TQmsModbus_RequestSettings request;
    std::vector<quint16> values(2);
    // Registers 9999 and 10000 are asked for, and the second lies past the last address, 9999.
    EXPECT_FALSE(master.ReadHoldingRegisters(1, 9999, values, &request)); // the slave has 10000
    EXPECT_EQ(request.ResponseError, qmeIllegalDataAddress_Fatal);
    EXPECT_EQ(master.events, (QStringList{"send", "receive", "error Illegal data address."}));
    // A failed read leaves the buffer zeroed.
    EXPECT_EQ(values, std::vector<quint16>(2, 0));
}

TEST_P(ModbusSlaveTest, SilentSlaveTimesOutRetriesAndAsks)
{
    // With RTU framing the slave ignores frames for another device. A Modbus TCP slave answers
    // every unit, so there a peer that reads and never answers stands in.
    ScriptedTcpServer silent([](ScriptedEnd& End) { End.ReadUntilQuiet(2000); });
    // The copy keeps the medium and link opened in SetUp.
    TQmsModbus_Settings settings = master.m_qmsSettings;
    settings.MaxAttempts = 2;
    settings.Timeout.Response = 50;
    const bool modbusTcp = GetParam() == TLink::Tcp;
    // Only Modbus TCP moves to the silent server. The other links keep their slave and ask device
    // 2, which it ignores.
    settings.TcpPort = modbusTcp ? silent.Port() : settings.TcpPort;
    ASSERT_TRUE(master.Open(settings));
    const quint8 device = modbusTcp ? 1 : 2;

    const struct
    {
        QList<TQmsModbus_ErrorEventAction> answers;
        int sends;
        bool ignored;
    } cases[] = {{{meaAbort}, 2, false}, {{meaIgnore}, 2, true}, {{meaRetry, meaAbort}, 4, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(int(row.answers.first()));
        master.sent.clear();
        master.errorQuestions = 0;
        master.errorAnswers = row.answers;
        TQmsModbus_RequestSettings request;
        quint16 value = 1;
        EXPECT_FALSE(master.ReadHoldingRegister(device, 7, value, &request));
        EXPECT_EQ(request.ResponseError, qmeReceiveResponse_Transient);
        EXPECT_EQ(request.ErrorWasIgnored, row.ignored);
        EXPECT_EQ(master.sent.size(), row.sends);
        EXPECT_EQ(master.errorQuestions, row.answers.size());
        // Value started at 1, so zero shows that the failure clears it.
        EXPECT_EQ(value, 0);
    }
}

// Every test runs once per link, named by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, ModbusSlaveTest, testing::Values(TLink::Tcp, TLink::RtuSerial, TLink::RtuOverTcp),
                         LinkName);
