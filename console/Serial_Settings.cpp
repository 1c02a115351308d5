// The main window's settings: every choice of Steps 1 to 3 as one text value under "SETUP",
// restored when the window is shown and stored when it is closed.

#include "console/Serial.h"

#include "platform/forms/TypingLimit.h"
#include "support/QmsUiHelper.h"

#include <QLineEdit>

#include <algorithm>

namespace {

// Every setting of this window is read and written under this one section.
const QString SetupSection = QStringLiteral("SETUP");
// The clear-log-on-start key is outside the tables; LoadSettings reads it with a default of true.
const QString ClearLogName = QStringLiteral("ClearLog");
// Number edits keep a hexadecimal entry with a trailing "h".
constexpr quint8 TrailingHNotation = 0;

// A digit of either notation: 0 to 9, a to f, A to F.
bool HoldsDigit(const QString& Text)
{
    // The set is taken once per call and shared by reference with the predicate below.
    const TQmsByteSet digits = HexDigitSet();
    // Stops at the first digit found; empty text, or text of blanks and signs only, gives false.
    return std::any_of(Text.begin(), Text.end(), [&digits](QChar c) { return CharInByteSet(c, digits); });
}

// Normalised number text whose number is at most Max, judged by its size. Read in 32 bits a
// number far above every range is a bit pattern (FFFFFFFFh is -1, clamped to the minimum) or no
// number at all (the default); a pasted one is to be clamped to the maximum as a smaller one is.
QString BelowMaximum(const QString& Normalized, qint32 Max)
{
    // Text that does not read as a number leaves the value at 0 but also fails the test, so it
    // falls through to the maximum.
    qint64 value = 0;
    // Only a value from 0 to Max comes back unchanged; a negative value is replaced as an
    // oversized one is.
    if (TryTextToInt64(Normalized, value) && value >= 0 && value <= Max)
        return Normalized;
    // The maximum keeps the notation of the input: a "$" prefix gives lower-case hexadecimal,
    // anything else decimal. If "70000" reads as 70000 and Max is 65535, the result is "65535".
    return Normalized.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + QString::number(Max, 16) : QString::number(Max);
}

} // namespace

// Each row is the default and then the key name. A TSerialBoolSetting value is used directly as
// the index, so the row order must follow that enum's order.
const std::array<TKeyValueSettings_Boolean, 8> TSerialSetup::SerialBoolSettings = {{
    {true, QStringLiteral("ERRORCHECK")},
    {true, QStringLiteral("ERRORDIALOG")},
    {false, QStringLiteral("CRC")},
    {true, QStringLiteral("LOGHEX")},
    {false, QStringLiteral("REPEAT")},
    {true, QStringLiteral("READHEX")},
    {false, QStringLiteral("ECHOBACK")},
    {false, QStringLiteral("RTS")},
}};

// Each row is the default, minimum, maximum and key, for example ADDRESS with default 1 in 0 to
// 255. It is indexed by TSerialIntSetting, so the rows follow that enum, and the array size must
// grow with each added row.
const std::array<TKeyValueSettings_Integer, 21> TSerialSetup::SerialIntSettings = {{
    {0, 0, 2, QStringLiteral("CMD")},
    {0, 0, 65535, QStringLiteral("REGWRITE_DATA")},
    {1, 0, 255, QStringLiteral("ADDRESS")},
    {1, 0, 65535, QStringLiteral("REGISTER1")},
    {3, 1, 127, QStringLiteral("RECEIVE_CHAR")},
    {6, 1, 127, QStringLiteral("SEND_CHAR")},
    {16, 1, 127, QStringLiteral("SEND_CHAR2")},
    {0, 0, 1, QStringLiteral("MEDIUM")},
    {1, 1, 125, QStringLiteral("READ_TOTAL")},
    {1, 1, 123, QStringLiteral("WRITE_TOTAL")},
    {3, 0, 8, QStringLiteral("BAUDRATE")},
    {1, 0, 1, QStringLiteral("DATABITS")},
    {0, 0, 4, QStringLiteral("PARITY")},
    {0, 0, 19, QStringLiteral("PORT")},
    {5, 5, 5000, QStringLiteral("TRANSMISSION_DELAY")},
    {100, 5, 5000, QStringLiteral("RESPONSE_DELAY")},
    {0, 0, 1, QStringLiteral("STOPBITS")},
    {0, 0, 1, QStringLiteral("ModbusTcp_Medium")},
    {502, 0, 65535, QStringLiteral("ModbusTcp_Port")},
    {5, 5, 5000, QStringLiteral("TRANSMISSION_DELAY2")},
    {100, 5, 5000, QStringLiteral("RESPONSE_DELAY2")},
}};

// The default host comes first, then the key name.
const std::array<TKeyValueSettings_String, 1> TSerialSetup::SerialStrSettings = {{
    {QStringLiteral("192.168.16.99"), QStringLiteral("ModbusTcp_Host")},
}};

bool TSerialSetup::ReadBoolSetting(TSerialBoolSetting Row)
{
    return Regist->ReadBoolean(SetupSection, SerialBoolSettings[Row]);
}

qint32 TSerialSetup::ReadIntSetting(TSerialIntSetting Row)
{
    return Regist->ReadInteger(SetupSection, SerialIntSettings[Row]);
}

QString TSerialSetup::ReadIntSettingText(TSerialIntSetting Row, const QString& Suffix)
{
    const TKeyValueSettings_Integer& row = SerialIntSettings[Row];
    // Read as text rather than as an integer, so a hexadecimal entry keeps its notation. A missing
    // key gives the decimal text of the default, and Suffix extends the key, as with
    // "REGWRITE_DATA" + "3".
    const QString text = Regist->ReadString(SetupSection, row.KeyName + Suffix, QString::number(row.DefaultValue));
    // The stored text goes through the same range and notation rules as an edit, so a hand-edited
    // value outside the row's range is not shown unchanged.
    return FormatNumberText(text, row.MinValue, row.MaxValue, row.DefaultValue, TrailingHNotation);
}

QString TSerialSetup::ReadStrSetting(TSerialStrSetting Row)
{
    return Regist->ReadString(SetupSection, SerialStrSettings[Row]);
}

void TSerialSetup::WriteBoolSetting(TSerialBoolSetting Row, bool Value)
{
    Regist->WriteBoolean(SetupSection, SerialBoolSettings[Row], Value);
}

void TSerialSetup::WriteIntSetting(TSerialIntSetting Row, qint32 Value)
{
    Regist->WriteInteger(SetupSection, SerialIntSettings[Row], Value);
}

void TSerialSetup::WriteIntSettingText(TSerialIntSetting Row, const QString& Text, const QString& Suffix)
{
    const TKeyValueSettings_Integer& row = SerialIntSettings[Row];
    // The text is normalised with the row's rules before it is stored, so what ReadIntSettingText
    // later formats is already in range.
    Regist->WriteString(SetupSection, row.KeyName + Suffix,
                        FormatNumberText(Text, row.MinValue, row.MaxValue, row.DefaultValue, TrailingHNotation));
}

void TSerialSetup::WriteStrSetting(TSerialStrSetting Row, const QString& Text)
{
    Regist->WriteString(SetupSection, SerialStrSettings[Row], Text);
}

qint32 TSerialSetup::GetEditValue(QLineEdit* Edit, TSerialIntSetting Row) const
{
    // A null edit gives the row's default without reading anything.
    const qint32 defaultValue = SerialIntSettings[Row].DefaultValue;
    if (Edit == nullptr)
        return defaultValue;
    // Going through quint32 keeps only the low 32 bits of the 64-bit result, so a value of
    // 4294967295 (FFFFFFFFh) comes back as -1.
    return static_cast<qint32>(static_cast<quint32>(StrToInt64Ex(Edit->text(), true, defaultValue)));
}

void TSerialSetup::FormatEditSetting(QLineEdit* Edit, TSerialIntSetting Row)
{
    const TKeyValueSettings_Integer& row = SerialIntSettings[Row];
    // FormatNumberEdit takes default, minimum and maximum, in an order unlike FormatNumberText's
    // minimum, maximum and default.
    FormatNumberEdit(Edit, row.DefaultValue, row.MinValue, row.MaxValue, TrailingHNotation);
}

void TSerialSetup::SetNumberPasteRule(QLineEdit* Edit, TSerialIntSetting Row)
{
    const TKeyValueSettings_Integer& row = SerialIntSettings[Row];
    // The lambda holds a reference into a static array, so the reference outlives every edit it is
    // set on.
    SetPasteRule(Edit, [&row](const QString& Pasted) -> std::optional<QString> {
        // Copied from a terminal or a web page a number often comes with a line end or blanks
        // around it; left on, they would hide a trailing "h" or a leading "0x".
        const QString text = Pasted.trimmed();
        // Text without a digit names no number: it goes in as any paste does.
        if (!HoldsDigit(text))
            return std::nullopt;
        // The text is normalised first, then capped at the maximum, then formatted against the
        // full range with the default.
        return FormatNumberText(BelowMaximum(NormalizeNumberText(text), row.MaxValue), row.MinValue, row.MaxValue,
                                row.DefaultValue, TrailingHNotation);
    });
}

QList<QRadioButton*> TSerialSetup::CommandButtons() const
{
    // The list order is the stored CMD value: 0, 1 or 2, matching that row's range.
    return {Serial_Command_R1, Serial_Command_R2, Serial_Command_R3};
}

bool TSerialSetup::LoadSettings()
{
    // All reads below are bracketed by one Open and one Close of the store.
    Regist->Open();
    Address->setText(ReadIntSettingText(sisADDRESS, QString()));
    // Combo choices are stored as raw indexes; their allowed ranges come from the table, such as 0
    // to 8 for BAUDRATE.
    BaudR->setCurrentIndex(ReadIntSetting(sisBAUDRATE));
    cboModbTcp_Medm->setCurrentIndex(ReadIntSetting(sisModbusTcp_Medium));
    cpcStp1->setCurrentIndex(ReadIntSetting(sisMEDIUM));
    ComPort->setCurrentIndex(ReadIntSetting(sisPORT));
    DataFormat->setCurrentIndex(ReadIntSetting(sisDATABITS));
    EchoB->setChecked(ReadBoolSetting(sbsECHOBACK));
    ErrorCheckBox->setChecked(ReadBoolSetting(sbsERRORCHECK));
    ErrorDialogCheckBox->setChecked(ReadBoolSetting(sbsERRORDIALOG));
    FixedPort502->setText(ReadIntSettingText(sisModbusTcp_Port, QString()));
    IpAddr->setText(ReadStrSetting(sssModbusTcp_Host));
    LogHexView->setChecked(ReadBoolSetting(sbsLOGHEX));
    MainReg->setText(ReadIntSettingText(sisREGISTER1, QString()));
    Parity->setCurrentIndex(ReadIntSetting(sisPARITY));
    ReadHexView->setChecked(ReadBoolSetting(sbsREADHEX));
    ReadMultipleFunction->setText(ReadIntSettingText(sisRECEIVE_CHAR, QString()));
    RepeatMessage->setChecked(ReadBoolSetting(sbsREPEAT));
    Response->setText(ReadIntSettingText(sisRESPONSE_DELAY, QString()));
    Response_Delay_Ip->setText(ReadIntSettingText(sisRESPONSE_DELAY2, QString()));
    Reverse_CRC->setChecked(ReadBoolSetting(sbsCRC));
    RTSControl->setChecked(ReadBoolSetting(sbsRTS));
    StopBits->setCurrentIndex(ReadIntSetting(sisSTOPBITS));
    TotalRead->setText(ReadIntSettingText(sisREAD_TOTAL, QString()));
    TotalWrite->setText(ReadIntSettingText(sisWRITE_TOTAL, QString()));
    Transmit_Delay->setText(ReadIntSettingText(sisTRANSMISSION_DELAY, QString()));
    Transmit_Delay_Ip->setText(ReadIntSettingText(sisTRANSMISSION_DELAY2, QString()));
    WriteMultipleFunction->setText(ReadIntSettingText(sisSEND_CHAR2, QString()));
    WriteSingleFunction->setText(ReadIntSettingText(sisSEND_CHAR, QString()));
    cbClearLogOnStart->setChecked(Regist->ReadBoolean(SetupSection, ClearLogName, true));
    // Each write register has its own key, made from REGWRITE_DATA and its position, all sharing
    // that row's range and default.
    for (qint32 i = 0; i < WriteRegisterCount; ++i)
        ListWriteRegisters[size_t(i)]->setText(ReadIntSettingText(sisREGWRITE_DATA, QString::number(i)));
    // When the stored index names no button, index 0 is checked.
    SetCheckedIndex(CommandButtons(), ReadIntSetting(sisCMD), 0);
    Regist->Close();
    // This is decided from the buttons just restored: the second or third command shows page 1 of
    // the data panel, and the first shows page 0.
    const bool writing = Serial_Command_R2->isChecked() || Serial_Command_R3->isChecked();
    RegisterDataPanel->setCurrentIndex(writing ? 1 : 0);
    // The exit handlers run with a null sender only after every value is set and the store is
    // closed.
    TotalReadExit(nullptr);
    TotalWriteExit(nullptr);
    // Always succeeds; a failed read shows as a default, not as false.
    return true;
}

bool TSerialSetup::SaveSettings()
{
    Regist->Open();
    WriteIntSettingText(sisADDRESS, Address->text(), QString());
    WriteBoolSetting(sbsERRORCHECK, ErrorCheckBox->isChecked());
    WriteBoolSetting(sbsERRORDIALOG, ErrorDialogCheckBox->isChecked());
    WriteIntSettingText(sisREGISTER1, MainReg->text(), QString());
    WriteIntSettingText(sisRECEIVE_CHAR, ReadMultipleFunction->text(), QString());
    WriteIntSettingText(sisSEND_CHAR, WriteSingleFunction->text(), QString());
    WriteIntSettingText(sisSEND_CHAR2, WriteMultipleFunction->text(), QString());
    WriteBoolSetting(sbsCRC, Reverse_CRC->isChecked());
    WriteStrSetting(sssModbusTcp_Host, IpAddr->text());
    WriteBoolSetting(sbsLOGHEX, LogHexView->isChecked());
    WriteBoolSetting(sbsREPEAT, RepeatMessage->isChecked());
    // Page, combo and command choices are stored as indexes, while number edits are stored as
    // formatted text.
    WriteIntSetting(sisMEDIUM, cpcStp1->currentIndex());
    WriteIntSettingText(sisREAD_TOTAL, TotalRead->text(), QString());
    WriteIntSettingText(sisWRITE_TOTAL, TotalWrite->text(), QString());
    WriteBoolSetting(sbsREADHEX, ReadHexView->isChecked());
    WriteIntSetting(sisBAUDRATE, BaudR->currentIndex());
    WriteIntSetting(sisDATABITS, DataFormat->currentIndex());
    WriteBoolSetting(sbsECHOBACK, EchoB->isChecked());
    WriteIntSetting(sisPARITY, Parity->currentIndex());
    WriteIntSetting(sisPORT, ComPort->currentIndex());
    WriteIntSettingText(sisTRANSMISSION_DELAY, Transmit_Delay->text(), QString());
    WriteIntSettingText(sisRESPONSE_DELAY, Response->text(), QString());
    WriteBoolSetting(sbsRTS, RTSControl->isChecked());
    WriteIntSetting(sisSTOPBITS, StopBits->currentIndex());
    WriteIntSetting(sisModbusTcp_Medium, cboModbTcp_Medm->currentIndex());
    WriteIntSettingText(sisModbusTcp_Port, FixedPort502->text(), QString());
    WriteIntSettingText(sisTRANSMISSION_DELAY2, Transmit_Delay_Ip->text(), QString());
    WriteIntSettingText(sisRESPONSE_DELAY2, Response_Delay_Ip->text(), QString());
    Regist->WriteBoolean(SetupSection, ClearLogName, cbClearLogOnStart->isChecked());
    // When no command button is checked, 0 is stored.
    WriteIntSetting(sisCMD, GetCheckedIndex(CommandButtons(), 0));
    // Each key gets the same suffix that LoadSettings reads back.
    for (qint32 i = 0; i < WriteRegisterCount; ++i)
        WriteIntSettingText(sisREGWRITE_DATA, ListWriteRegisters[size_t(i)]->text(), QString::number(i));
    Regist->Close();
    // Every value is written even when one fails; the close tells whether all of them were stored.
    return Regist->WriteError().isEmpty();
}

void TSerialSetup::ResetReadHoldingRegFuncClick(QObject* /*Sender*/)
{
    // This restores the text last stored for the field, or the row's default when nothing is
    // stored, not always the default.
    ReadMultipleFunction->setText(ReadIntSettingText(sisRECEIVE_CHAR, QString()));
}

void TSerialSetup::ResetWriteSingleHoldingRegFuncClick(QObject* /*Sender*/)
{
    // It takes the stored value of the single-write field, as the handler above does for its own
    // field.
    WriteSingleFunction->setText(ReadIntSettingText(sisSEND_CHAR, QString()));
}

void TSerialSetup::ResetWriteMultipleHoldingRegFuncClick(QObject* /*Sender*/)
{
    // It takes the stored value of the multiple-write field, as the handlers above do for theirs.
    WriteMultipleFunction->setText(ReadIntSettingText(sisSEND_CHAR2, QString()));
}
