// Settings defaults, text setters, getters, predicates and result texts of the Modbus master.

#include "modbus/QmsModbus.h"

#include <gtest/gtest.h>

TEST(ModbusSettings, ClearGivesTheDefaultsOfAFreshConnection)
{
    TQmsModbus_Settings settings;
    settings.SerialEcho = true;
    settings.Options.Include(qmoAutoIgnoreError);
    // Clear resets fields that were just changed, such as SerialEcho and Options, as well as those
    // never touched.
    settings.Clear();
    EXPECT_FALSE(settings.Debugging);
    EXPECT_EQ(settings.Delay.BetweenCommands, 50);
    EXPECT_EQ(settings.Delay.TransientError, 100);
    EXPECT_EQ(settings.MaxAttempts, 5);
    EXPECT_EQ(settings.Medium, qmmModbusRtu);
    EXPECT_TRUE(settings.Options.IsEmpty());
    EXPECT_EQ(settings.SerialBaud, 9600u);
    EXPECT_FALSE(settings.SerialEcho);
    EXPECT_EQ(settings.SerialInterface, msiRs232);
    EXPECT_EQ(settings.SerialParity, mspNone);
    EXPECT_EQ(settings.SerialPort, 1);
    EXPECT_EQ(settings.SerialStopBits, msbOne);
    EXPECT_EQ(settings.TcpHost, "127.0.0.1");
    EXPECT_EQ(settings.TcpPort, 502);
    EXPECT_EQ(settings.Timeout.Connect, 5000);
    EXPECT_EQ(settings.Timeout.Response, 100);

    TQmsModbus_RequestSettings request;
    bool cancel = true;
    // Aggregate assignment in member order moves every field away from its default, so each
    // expectation below shows that Clear reset it.
    request = {true, &cancel, true, 3, 4, {qmoInvertErrorCheck}, qmeData_Fatal};
    request.Clear();
    EXPECT_FALSE(request.Debugging);
    EXPECT_EQ(request.Cancel, nullptr);
    EXPECT_FALSE(request.ErrorWasIgnored);
    EXPECT_EQ(request.FunctionCode, 0);
    EXPECT_EQ(request.MaxAttempts, 0);
    EXPECT_TRUE(request.Options.IsEmpty());
    EXPECT_EQ(request.ResponseError, qmeNone);
}

TEST(ModbusSettings, KeywordSettersTakeTheFirstKeywordTheTextContains)
{
    const struct
    {
        const char* text;
        TQmsModbus_SerialParity parity;
    } parities[] = {{"None", mspNone},   {"Odd", mspOdd},     {"Even", mspEven},   {"Mark", mspMark},
                    {"Space", mspSpace}, {"SPACE", mspSpace}, {"Normal", mspNone}, {"mark or no", mspMark},
                    {"", mspSpace},      {"xyz", mspSpace}};
    for (const auto& row : parities) {
        SCOPED_TRACE(row.text);
        TQmsModbus_Settings settings;
        settings.SerialParity = mspSpace;
        SetSerialParityFromText(settings, row.text);
        EXPECT_EQ(settings.SerialParity, row.parity);
    }

    const struct
    {
        const char* text;
        TQmsModbus_SerialStopBits stopBits;
    } stopBits[] = {{"1 Stop Bit", msbOne}, {"2 Stop Bits", msbTwo}, {"1.5", msbOneAndOneHalf}, {"12", msbOne},
                    {"", msbTwo},           {"none", msbTwo}};
    for (const auto& row : stopBits) {
        SCOPED_TRACE(row.text);
        TQmsModbus_Settings settings;
        settings.SerialStopBits = msbTwo;
        SetSerialStopBitsFromText(settings, row.text);
        EXPECT_EQ(settings.SerialStopBits, row.stopBits);
    }
}

TEST(ModbusSettings, NumberSettersStoreInTheFieldsWidthAndKeepItOnBadText)
{
    TQmsModbus_Settings settings;
    settings.Clear();
    // Text that is not a whole number, such as "letters", "12 baud" or empty, leaves the field
    // unchanged. A number is cut to the field's width: 70000 in the 16-bit port gives 70000 −
    // 65536 = 4464, and "-1" gives 0xFFFFFFFF for the baud rate and 65535 for a word.
    SetTcpPortFromText(settings, "letters");
    EXPECT_EQ(settings.TcpPort, 502);
    SetTcpPortFromText(settings, "70000");
    EXPECT_EQ(settings.TcpPort, 4464);
    SetSerialBaudFromText(settings, "19200");
    EXPECT_EQ(settings.SerialBaud, 19200u);
    SetSerialBaudFromText(settings, "-1");
    EXPECT_EQ(settings.SerialBaud, 0xFFFFFFFFu);
    SetSerialBaudFromText(settings, "12 baud");
    EXPECT_EQ(settings.SerialBaud, 0xFFFFFFFFu);
    SetResponseTimeoutFromText(settings.Timeout, "250");
    EXPECT_EQ(settings.Timeout.Response, 250);
    SetWordFromText(settings.Delay.BetweenCommands, "-1");
    EXPECT_EQ(settings.Delay.BetweenCommands, 65535);
    SetWordFromText(settings.Delay.BetweenCommands, "");
    EXPECT_EQ(settings.Delay.BetweenCommands, 65535);
}

TEST(ModbusSettings, GettersTranslateForTheComponents)
{
    TQmsModbus_Settings settings;
    settings.Clear();
    settings.SerialEcho = true;
    const struct
    {
        TQmsModbus_Medium medium;
        bool echo;
    } echoes[] = {
        {qmmModbusAscii, true}, {qmmModbusRtu, true}, {qmmModbusTcp, false}, {qmmRadio, false}, {qmmTcpIp, false}};
    for (const auto& row : echoes) {
        settings.Medium = row.medium;
        EXPECT_EQ(settings.GetSerialEcho(), row.echo) << int(row.medium);
    }

    const std::pair<TQmsModbus_SerialParity, TParity> parities[] = {
        {mspNone, pNone}, {mspEven, pEven}, {mspMark, pMark}, {mspOdd, pOdd}, {mspSpace, pSpace}};
    for (const auto& [ours, component] : parities) {
        settings.SerialParity = ours;
        EXPECT_EQ(settings.GetSerialParity(), component) << int(ours);
    }
    const std::pair<TQmsModbus_SerialStopBits, TStopBits> stopBits[] = {
        {msbOne, sbOne}, {msbOneAndOneHalf, sbOneAndHalf}, {msbTwo, sbTwo}};
    for (const auto& [ours, component] : stopBits) {
        settings.SerialStopBits = ours;
        EXPECT_EQ(settings.GetSerialStopBits(), component) << int(ours);
    }

    // GetSerialInterface gives false for RS-422 and true for RS-485.
    settings.SerialInterface = msiRs422;
    EXPECT_FALSE(settings.GetSerialInterface());
    settings.SerialInterface = msiRs485;
    EXPECT_TRUE(settings.GetSerialInterface());
    // GetTcpHost trims the white space at both ends, including tabs and CR LF.
    settings.TcpHost = QStringLiteral(" \t plc.local\r\n");
    EXPECT_EQ(settings.GetTcpHost(), "plc.local");
}

TEST(ModbusSettings, PredicatesCombineSettingsAndRequestSettings)
{
    TQmsModbus master;
    const struct
    {
        TQmsModbus_Medium medium;
        bool serial;
        bool tcp;
    } media[] = {{qmmModbusAscii, true, false},
                 {qmmModbusRtu, true, false},
                 {qmmModbusTcp, false, true},
                 {qmmRadio, false, false},
                 {qmmTcpIp, false, true}};
    for (const auto& row : media) {
        master.m_qmsSettings.Medium = row.medium;
        EXPECT_EQ(master.IsSerialMedium(), row.serial) << int(row.medium);
        EXPECT_EQ(master.IsTcpMedium(), row.tcp) << int(row.medium);
    }

    // An option on the master holds whether or not the request repeats it. An option on the
    // request adds to the master's. A nullptr request leaves the settings alone.
    master.m_qmsSettings.Options = {qmoInvertErrorCheck};
    master.m_qmsSettings.MaxAttempts = 5;
    TQmsModbus_RequestSettings request;
    EXPECT_TRUE(master.HasOption(qmoInvertErrorCheck, nullptr));
    EXPECT_TRUE(master.HasOption(qmoInvertErrorCheck, &request)); // a request cannot take it away
    EXPECT_FALSE(master.HasOption(qmoAllowIgnoreError, &request));
    request.Options.Include(qmoAllowIgnoreError);
    EXPECT_TRUE(master.HasOption(qmoAllowIgnoreError, &request));
    EXPECT_FALSE(master.HasOption(qmoAllowIgnoreError, nullptr));

    EXPECT_FALSE(master.IsDebugging(&request));
    request.Debugging = true;
    EXPECT_TRUE(master.IsDebugging(&request));
    EXPECT_FALSE(master.IsDebugging(nullptr));

    // A request's MaxAttempts of 0, its value after construction, falls back to the master's 5,
    // while any other value, such as 1, overrides it.
    EXPECT_EQ(master.GetMaxAttempts(&request), 5);
    request.MaxAttempts = 1;
    EXPECT_EQ(master.GetMaxAttempts(&request), 1);
    EXPECT_EQ(master.GetMaxAttempts(nullptr), 5);
    EXPECT_EQ(TQmsModbus::MbapLength(4), 6);
}

TEST(ModbusSettings, ResultTextsAndClasses)
{
    EXPECT_EQ(CheckResponseErrorText(qmeNone), "");
    EXPECT_EQ(CheckResponseErrorText(qmeAscii_Lrc_Fatal), "Invalid checksum in response.");
    EXPECT_EQ(CheckResponseErrorText(qmeRtu_Crc_Fatal), "Invalid checksum in response.");
    EXPECT_EQ(CheckResponseErrorText(qmeReceiveResponse_Transient), "No response received.");
    EXPECT_EQ(CheckResponseErrorText(qmeTcp_TransactionIdentifier_Transient),
              "Incorrect transaction identifier in response.");
    EXPECT_EQ(int(qmeTcp_TransactionIdentifier_Transient), 24);
    // For every value below QmsModbus_CheckResponseErrorCount: 1 to 17 are fatal, 18 and up are
    // transient, and only 0 (qmeNone) has an empty text. LRC and CRC errors share one text.
    for (int value = 0; value < QmsModbus_CheckResponseErrorCount; ++value) {
        const auto error = TQmsModbus_CheckResponseError(value);
        EXPECT_EQ(IsFatalError(error), value >= 1 && value <= 17) << value;
        EXPECT_EQ(IsTransientError(error), value >= 18) << value;
        EXPECT_EQ(CheckResponseErrorText(error).isEmpty(), value == 0) << value;
    }
}
