#include "platform/serial/SerialPortComponent.h"

#include "support/QmsShared.h"
#include "tests/common/PeerProcesses.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

QByteArray withCrc(QByteArray frame)
{
    AppendWord(frame, Crc16(frame, 0, 0), true);
    return frame;
}

// The libmodbus slave on the far end of a pty pair answers a hand-built RTU request, and stays
// silent for a request addressed to another slave, answering its next request all the same.
TEST(SerialModbusSlave, AnswersAnRtuRequestThroughThePort)
{
    ScopedConfigHome home;
    PtyPair pair;
    ASSERT_TRUE(pair.ok());
    ModbusSlave slave;
    ASSERT_TRUE(slave.startRtu(pair.second(), {.slaveId = 17, .registers = 200}));
    ASSERT_TRUE(LinkComPort(4, pair.first()));

    TSerialPortComponent port;
    port.SetComPortNo(4);
    port.SetBaudRate(19200);
    port.SetActive(true);
    port.ClearDeviceBuffers();

    port.SendString(withCrc(QByteArray::fromHex("11"
                                                "03"
                                                "0064"
                                                "0002")));
    const QByteArray expected = withCrc(QByteArray::fromHex("11"
                                                            "03"
                                                            "04"
                                                            "0064"
                                                            "0065"));
    EXPECT_TRUE(port.WaitForBytes(expected.size(), 2000));
    QByteArray answer(1027, '\0');
    answer.resize(port.Read(answer, port.ReadyForRead()));
    EXPECT_EQ(answer, expected);

    port.ClearDeviceInput();
    port.SendString(withCrc(QByteArray::fromHex("12"
                                                "03"
                                                "0064"
                                                "0002")));
    EXPECT_FALSE(port.WaitForBytes(1, 300));
    EXPECT_EQ(port.ReadyForRead(), 0);

    // The next request for this slave is answered, not taken for the other slave's answer.
    port.SendString(withCrc(QByteArray::fromHex("11"
                                                "03"
                                                "0064"
                                                "0002")));
    EXPECT_TRUE(port.WaitForBytes(expected.size(), 2000));
    EXPECT_EQ(port.ReadyForRead(), expected.size());
}

} // namespace
