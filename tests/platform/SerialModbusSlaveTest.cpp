#include "platform/serial/SerialPortComponent.h"

#include "support/QmsShared.h"
#include "tests/common/PeerProcesses.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

QByteArray WithCrc(QByteArray frame)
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
    ASSERT_TRUE(pair.Ok());
    ModbusSlave slave;
    ASSERT_TRUE(slave.StartRtu(pair.Second(), {.slaveId = 17, .registers = 200}));
    ASSERT_TRUE(LinkComPort(4, pair.First()));

    TSerialPortComponent port;
    port.SetComPortNo(4);
    port.SetBaudRate(19200);
    port.SetActive(true);
    port.ClearDeviceBuffers();

    port.SendString(WithCrc(QByteArray::fromHex("11"
                                                "03"
                                                "0064"
                                                "0002")));
    const QByteArray expected = WithCrc(QByteArray::fromHex("11"
                                                            "03"
                                                            "04"
                                                            "0064"
                                                            "0065"));
    EXPECT_TRUE(port.WaitForBytes(expected.size(), 2000));
    QByteArray answer(1027, '\0');
    answer.resize(port.Read(answer, port.ReadyForRead()));
    EXPECT_EQ(answer, expected);

    port.ClearDeviceInput();
    port.SendString(WithCrc(QByteArray::fromHex("12"
                                                "03"
                                                "0064"
                                                "0002")));
    EXPECT_FALSE(port.WaitForBytes(1, 300));
    EXPECT_EQ(port.ReadyForRead(), 0);

    // The next request for this slave is answered, not taken for the other slave's answer.
    port.SendString(WithCrc(QByteArray::fromHex("11"
                                                "03"
                                                "0064"
                                                "0002")));
    EXPECT_TRUE(port.WaitForBytes(expected.size(), 2000));
    EXPECT_EQ(port.ReadyForRead(), expected.size());
}

} // namespace
