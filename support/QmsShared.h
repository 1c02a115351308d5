#pragma once

// Shared routines of the console: byte buffers and the two Modbus checksums, number text in
// decimal and hexadecimal notations, waits that keep the window alive, string splitting and
// debug output. All of them are free functions without state of their own.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <bitset>
#include <functional>

// A string of 8-bit bytes that carries every Modbus frame. The routines below take and return
// 1-based positions: the first byte is at position 1, the last at position size().
using TQmsBuffer = QByteArray;
// A dynamic array of text items, indexed from 0.
using TQmsStringArray = QStringList;
// A set of the 256 byte values.
using TQmsByteSet = std::bitset<256>;
// A date-time value: days since 1899-12-30 with the time of day as the fraction.
using TDateTime = double;

// ---- Byte buffers and checksums -------------------------------------------------------------

void AppendByte(TQmsBuffer& Buffer, quint8 Value);
void AppendWord(TQmsBuffer& Buffer, quint16 Value, bool LowByteFirst = false);
void AppendBytes(TQmsBuffer& Buffer, const TQmsBuffer& Data);
void AppendHexByte(TQmsBuffer& Buffer, quint8 Value);

bool ReadByte(const TQmsBuffer& Buffer, qint32& Position, quint8& Value);
bool ReadWord(const TQmsBuffer& Buffer, qint32& Position, quint16& Value);
bool ReadHexByte(const TQmsBuffer& Buffer, qint32& Position, quint8& Value);
bool MatchByte(const TQmsBuffer& Buffer, qint32& Position, quint8 Expected);
bool MatchWord(const TQmsBuffer& Buffer, qint32& Position, quint16 Expected);
bool MatchNextByte(const TQmsBuffer& Buffer1, const TQmsBuffer& Buffer2, qint32& Position1, qint32& Position2);
bool MatchNextWord(const TQmsBuffer& Buffer1, const TQmsBuffer& Buffer2, qint32& Position1, qint32& Position2);

quint16 WordFromBytes(quint8 High, quint8 Low);
quint16 SwapBytes(quint16 Value);
// Index rules: Last >= 1 is a position (clamped to the length), 0 is the end, a negative Last
// leaves that many bytes off the end; First >= 1 is a position, 0 is the start, a negative First
// skips that many bytes. A resolved last index of 0 means the range holds no byte.
qint32 ClampLastIndex(qint32 Length, qint32 Last);
qint32 LastIndex(const TQmsBuffer& Buffer, qint32 Last);
qint32 ClampFirstIndex(qint32 Length, qint32 First, qint32 ResolvedLast);
qint32 FirstIndex(const TQmsBuffer& Buffer, qint32 First, qint32 ResolvedLast);

// CRC-16/MODBUS as a plain number; RTU frames carry its low byte first.
quint16 Crc16(const TQmsBuffer& Buffer, qint32 First, qint32 Last);
// The LRC of Modbus ASCII frames.
quint8 Lrc(const TQmsBuffer& Buffer, qint32 First, qint32 Last);

void AppendWithSeparator(QString& Text, const QString& Item, const QString& Separator);
void CutLeft(QString& Text, qint32 Count, QString& Head);
bool CharInByteSet(QChar Character, const TQmsByteSet& Set);

// ---- Number text ----------------------------------------------------------------------------

struct TQmsNumberNotation
{
    const char* Text;
    bool IsPrefix;
};
// "h" (suffix), "0x" (prefix), "$" (prefix), in this order.
extern const TQmsNumberNotation NumberNotations[3];

// Flags of the number conversions and of the number output. Set: the text is converted as it
// stands and written without separators. Clear: the locale's thousands separator applies.
constexpr quint8 NumberFlagPlain = 1;

TQmsByteSet HexDigitSet();
TQmsByteSet DecimalDigitSet();

// The whole-number conversion: leading blanks, an optional sign, decimal digits or a
// hexadecimal prefix ("$", "x", "0x") with hexadecimal digits, nothing after the digits.
bool TryTextToInt32(const QString& Text, qint32& Value);
bool TryTextToInt64(const QString& Text, qint64& Value);

QString NormalizeNumberText(const QString& Text);
QString FormatNumberText(const QString& Text, qint32 Min, qint32 Max, qint32 Default, quint8 Notation);
qint64 StrToInt64Ex(const QString& Text, bool Detect, qint64 Default);
qint32 StrToIntEx(const QString& Text, qint32 Default, quint8 Flags);
qint32 StrToIntRange(const QString& Text, qint32 Default, qint32 Min, qint32 Max, quint8 Flags);
QString FormatInteger(qint32 Value, qint32 Width, quint8 Flags);
QString FormatIntegerValue(qint32 Value, qint32 Width, quint8 Flags);
QString FormatFloatValue(double Value, qint32 Width, qint32 Decimals, quint8 Flags);
bool RemovePrefix(QString& Text, const QString& Prefix);
bool RemoveSuffix(QString& Text, const QString& Suffix);
QString RemoveThousandSeparators(const QString& Text);
void TakeUnits(quint32& Value, qint32& Count, quint16 Divisor, bool Reset);
void DecInteger(qint32& Value, qint32 Amount);
void DecCardinal(quint32& Value, quint32 Amount);
qint32 HexDigitsOfBytes(quint8 ByteCount);

// ---- Waits, string splitting and debug output ------------------------------------------------

// Split options.
constexpr quint8 SplitAddRest = 1;
constexpr quint8 SplitSkipEmpty = 2;
constexpr quint8 SplitTrim = 4;

// Sleeps in 1 ms slices until Duration has passed or *CancelFlag is set, processing pending
// events every 50 slices and once at the end. CancelFlag may be null.
void WaitMs(quint16 Duration, bool* CancelFlag);
// The wait behind WaitMs, for a wait that ends on a condition of its own (an answer that
// arrived, a connect that settled): the same slices and event passes, ending once Duration
// has passed or Done, asked after every slice, returns true.
void WaitSliced(quint32 Duration, const std::function<bool()>& Done);
TDateTime MsToTime(quint32 Milliseconds);
bool SplitFirst(const QString& Delimiter, QString& Text, QString& Item, bool Trim);
bool SplitString(const QString& Delimiter, QString& Text, TQmsStringArray& Items, quint8 Options);

// Writes a diagnostic line to the debug output (logging category "quellmark.debug").
void DebugOutput(const QString& Line);
// Formats with the placeholders %d %u %x %X %s %f %e %g %n %m %p %% (flags "-", width, ".precision",
// "*", "index:") and writes the line; a placeholder that does not fit its argument writes nothing.
void DebugOutputFmt(const QString& Format, const QVariantList& Arguments);
// The formatter behind DebugOutputFmt; returns false when a placeholder does not fit.
bool FormatText(const QString& Format, const QVariantList& Arguments, QString& Result);
