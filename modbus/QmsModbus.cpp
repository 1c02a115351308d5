// Types, settings, results and predicates of the Modbus master.

#include "modbus/QmsModbus.h"

// Holds the text of every check result, fills a settings record with the defaults of a fresh
// connection, hands its fields to the transports in their component forms, turns console texts
// into settings fields and answers the master's questions about its settings copy. In those
// answers a per-request record adds to the connection: an option or the debugging flag holds if
// either side sets it, and a per-request attempt count above zero replaces the connection's. The
// table is indexed by the result value, so its 25 entries keep the enum's order; entry 0, for
// qmeNone, is empty.
const char* const QmsModbus_CheckResponseErrorText[QmsModbus_CheckResponseErrorCount] = {
    "",
    "Invalid checksum in response.",
    "Not enough data in response.",
    "Improperly formatted response.",
    "Unable to format request.",
    "Unknown error in response.",
    "Incorrect function code in response.",
    "Illegal data address.",
    "Illegal data value.",
    "Illegal function.",
    "Invalid medium selected.",
    "Invalid checksum in response.",
    "Incorrect device address in response.",
    "Unable to send request.",
    "Device failure.",
    "Incorrect length in response.",
    "Incorrect protocol identifier in response.",
    "Incorrect unit identifier in response.",
    "Gateway path unavailable.",
    "Gateway target device failed to respond.",
    "Memory parity error.",
    "Negative acknowledge.",
    "No response received.",
    "Device busy.",
    "Incorrect transaction identifier in response.",
};

QString CheckResponseErrorText(TQmsModbus_CheckResponseError Error)
{
    // The result type is unsigned, so only the upper end needs a test: a value of 25 or more, as a
    // cast from a stored number could give, returns an empty text instead of reading past the
    // table.
    if (Error >= QmsModbus_CheckResponseErrorCount)
        return QString();
    return QString::fromLatin1(QmsModbus_CheckResponseErrorText[Error]);
}

// ---- Settings ---------------------------------------------------------------------------------

void TQmsModbus_Settings::Clear()
{
    Debugging = false;
    Delay.BetweenCommands = 50;
    Delay.TransientError = 100;
    // With a request record whose MaxAttempts is 0, GetMaxAttempts falls back to this 5: a
    // transient result is retried, and the error action is asked for only when the fifth attempt
    // fails.
    MaxAttempts = 5;
    Medium = qmmModbusRtu;
    Options = {};
    SerialBaud = 9600;
    SerialEcho = false;
    SerialInterface = msiRs232;
    SerialParity = mspNone;
    SerialPort = 1;
    SerialStopBits = msbOne;
    TcpHost = QStringLiteral("127.0.0.1");
    TcpPort = 502;
    Timeout.Connect = 5000;
    Timeout.Response = 100;
}

quint32 TQmsModbus_Settings::GetSerialBaud() const
{
    return SerialBaud;
}

bool TQmsModbus_Settings::GetSerialEcho() const
{
    // The echo setting counts only on ASCII and RTU; a TCP setting that keeps SerialEcho set still
    // reports no echo.
    return (Medium == qmmModbusAscii || Medium == qmmModbusRtu) && SerialEcho;
}

bool TQmsModbus_Settings::GetSerialInterface() const
{
    return SerialInterface == msiRs485;
}

TParity TQmsModbus_Settings::GetSerialParity() const
{
    // The component orders its parities differently, so translate by name.
    switch (SerialParity) {
    case mspEven:
        return pEven;
    case mspMark:
        return pMark;
    case mspOdd:
        return pOdd;
    case mspSpace:
        return pSpace;
    case mspNone:
    default:
        return pNone;
    }
}

quint16 TQmsModbus_Settings::GetSerialPort() const
{
    return SerialPort;
}

TStopBits TQmsModbus_Settings::GetSerialStopBits() const
{
    switch (SerialStopBits) {
    case msbOneAndOneHalf:
        return sbOneAndHalf;
    case msbTwo:
        return sbTwo;
    case msbOne:
    default:
        return sbOne;
    }
}

QString TQmsModbus_Settings::GetTcpHost() const
{
    // Blanks and control characters at either end, as a pasted host name may carry them.
    qsizetype first = 0;
    qsizetype last = TcpHost.size();
    while (first < last && TcpHost.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && TcpHost.at(last - 1).unicode() <= 0x20)
        --last;
    return TcpHost.mid(first, last - first);
}

qint32 TQmsModbus_Settings::GetTcpPort() const
{
    return TcpPort;
}

void TQmsModbus_RequestSettings::Clear()
{
    *this = TQmsModbus_RequestSettings{};
}

// ---- Text setters -----------------------------------------------------------------------------

namespace {
// Whole numbers keep the field's value when the text is not one; the caller stores the result
// in the field's own width without a range test.
template <typename Field>
void SetFromWholeNumber(Field& Target, const QString& Text)
{
    qint32 value = 0;
    // The number goes through quint32 into the field's width, so it wraps: "70000" in a 16-bit
    // field becomes 4464, and "-1" becomes 65535.
    if (TryTextToInt32(Text, value))
        Target = static_cast<Field>(static_cast<quint32>(value));
}

// Keywords are tried in order and the first one the text contains wins.
template <typename Value, size_t Count>
void SetFromKeywords(Value& Target, const QString& Text, const std::pair<const char*, Value> (&Keywords)[Count])
{
    for (const auto& [keyword, value] : Keywords) {
        // Matching is on any part of the text and ignores case, so "None" matches "no"; a text
        // with no keyword leaves the target unchanged.
        if (Text.contains(QLatin1String(keyword), Qt::CaseInsensitive)) {
            Target = value;
            return;
        }
    }
}
} // namespace

void SetWordFromText(quint16& Field, const QString& Text)
{
    SetFromWholeNumber(Field, Text);
}

void SetSerialBaudFromText(TQmsModbus_Settings& Settings, const QString& Text)
{
    SetFromWholeNumber(Settings.SerialBaud, Text);
}

void SetTcpPortFromText(TQmsModbus_Settings& Settings, const QString& Text)
{
    SetFromWholeNumber(Settings.TcpPort, Text);
}

void SetResponseTimeoutFromText(TQmsModbus_Timeout& Timeout, const QString& Text)
{
    SetFromWholeNumber(Timeout.Response, Text);
}

void SetSerialParityFromText(TQmsModbus_Settings& Settings, const QString& Text)
{
    static const std::pair<const char*, TQmsModbus_SerialParity> keywords[] = {
        {"even", mspEven}, {"mark", mspMark}, {"no", mspNone}, {"odd", mspOdd}, {"space", mspSpace}};
    SetFromKeywords(Settings.SerialParity, Text, keywords);
}

void SetSerialStopBitsFromText(TQmsModbus_Settings& Settings, const QString& Text)
{
    // "1.5" before "1", so that one and a half never reads as one.
    static const std::pair<const char*, TQmsModbus_SerialStopBits> keywords[] = {
        {"1.5", msbOneAndOneHalf}, {"1", msbOne}, {"2", msbTwo}};
    SetFromKeywords(Settings.SerialStopBits, Text, keywords);
}

// ---- Predicates -------------------------------------------------------------------------------

bool TQmsModbus::IsSerialMedium() const
{
    // qmmRadio counts as neither a serial nor a TCP medium.
    return m_qmsSettings.Medium == qmmModbusAscii || m_qmsSettings.Medium == qmmModbusRtu;
}

bool TQmsModbus::IsTcpMedium() const
{
    return m_qmsSettings.Medium == qmmModbusTcp || m_qmsSettings.Medium == qmmTcpIp;
}

bool TQmsModbus::HasOption(TQmsModbus_Option Option, PQmsModbus_RequestSettings RequestSettings) const
{
    // The options are the union of the connection's set and the request's; a null record leaves
    // only the connection's.
    return m_qmsSettings.Options.Contains(Option) || (RequestSettings && RequestSettings->Options.Contains(Option));
}

bool TQmsModbus::IsDebugging(PQmsModbus_RequestSettings RequestSettings) const
{
    return m_qmsSettings.Debugging || (RequestSettings && RequestSettings->Debugging);
}

quint8 TQmsModbus::GetMaxAttempts(PQmsModbus_RequestSettings RequestSettings) const
{
    // Zero in the record means no override; the console's test run sets 1, so its first failed
    // transient attempt already asks for the error action.
    if (RequestSettings && RequestSettings->MaxAttempts > 0)
        return RequestSettings->MaxAttempts;
    return m_qmsSettings.MaxAttempts;
}

qint32 TQmsModbus::MbapLength(qint32 DataLength)
{
    // The MBAP length field counts the unit identifier and the function code as well as the data,
    // hence the 2: 4 data bytes give 6.
    return DataLength + 2;
}
