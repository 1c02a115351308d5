// Number text: the hexadecimal notations, normalisation of what the user typed, conversions
// with a default and the plain and locale number output.

#include "support/QmsShared.h"

#include <QLocale>

#include <algorithm>
#include <limits>
#include <type_traits>

// Notations a hexadecimal number may carry: "h" as a suffix, "0x" and "$" as prefixes.
// NormalizeNumberText strips every one that matches, in this order; FormatNumberText picks one by
// index for output.
const TQmsNumberNotation NumberNotations[3] = {
    {"h", false},
    {"0x", true},
    {"$", true},
};

namespace {

// Each character's byte value becomes a member; an empty string gives an empty set.
TQmsByteSet MakeSet(const char* characters)
{
    TQmsByteSet set;
    for (const char* c = characters; *c; ++c)
        set.set(static_cast<unsigned char>(*c));
    return set;
}

// Function-local statics are built on the first call and then shared by reference, here and in
// DecimalDigits.
const TQmsByteSet& HexDigits()
{
    static const TQmsByteSet set = MakeSet("0123456789ABCDEFabcdef");
    return set;
}

const TQmsByteSet& DecimalDigits()
{
    static const TQmsByteSet set = MakeSet("0123456789");
    return set;
}

// Either case counts; -1 marks any other character, which ParseHexDigits takes as a reject.
int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

bool IsControlOrBlank(QChar c)
{
    return c.unicode() <= 32;
}

// An all-blank text gives an empty string, which StrToInt64Ex turns into its Default.
QString TrimControlsAndBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsControlOrBlank(text.at(begin)))
        ++begin;
    while (end > begin && IsControlOrBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Hexadecimal digits after a prefix: at most as many significant digits as the type holds,
// taken as a bit pattern.
template <typename Unsigned>
bool ParseHexDigits(const QString& text, qsizetype i, Unsigned& value)
{
    // An empty digit run after a prefix, as in "$" alone, fails.
    if (i >= text.size())
        return false;
    value = 0;
    int significant = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigitValue(text.at(i));
        if (digit < 0)
            return false;
        // Leading zeros do not count, so "$00000000FF" still fits qint32. A ninth significant
        // digit for qint32, or a seventeenth for qint64, fails instead of overflowing.
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > int(sizeof(Unsigned) * 2))
            return false;
        // The digit limit keeps this in range; "$FFFFFFFF" gives 0xFFFFFFFF, which TryTextToInt
        // then reads as -1 in qint32.
        value = static_cast<Unsigned>(value * 16 + digit);
    }
    return true;
}

// Decimal digits up to a magnitude limit (the type's maximum, one more for a negative number).
template <typename Unsigned>
bool ParseDecimalDigits(const QString& text, qsizetype i, Unsigned limit, Unsigned& value)
{
    if (i >= text.size())
        return false;
    value = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < '0' || u > '9')
            return false;
        const Unsigned digit = u - '0';
        // Checks before multiplying: value*10+digit fits the limit exactly when value <=
        // (limit-digit)/10. With limit 2147483647 and value 214748364, digit 7 gives 214748364 and
        // passes, while digit 8 gives 214748363 and fails.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

template <typename Signed>
bool TryTextToInt(const QString& text, Signed& result)
{
    using Unsigned = std::make_unsigned_t<Signed>;
    // Only plain spaces are skipped, and only at the start; any trailing character that is not a
    // digit makes the digit loops fail.
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    // One optional sign, applied after parsing to decimal and hexadecimal alike.
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    const auto isX = [&](qsizetype at) {
        return at < text.size() && (text.at(at) == QLatin1Char('x') || text.at(at) == QLatin1Char('X'));
    };
    Unsigned magnitude = 0;
    // Three hexadecimal forms, "$FF", "xFF" and "0xFF", with x in either case.
    if (i < text.size() && text.at(i) == QLatin1Char('$')) {
        if (!ParseHexDigits(text, i + 1, magnitude))
            return false;
    } else if (isX(i)) {
        if (!ParseHexDigits(text, i + 1, magnitude))
            return false;
    } else if (i < text.size() && text.at(i) == QLatin1Char('0') && isX(i + 1)) {
        if (!ParseHexDigits(text, i + 2, magnitude))
            return false;
    } else {
        // A negative decimal may reach one more than the maximum, so "-2147483648" is accepted for
        // qint32 while "2147483648" is rejected.
        const Unsigned limit = Unsigned(std::numeric_limits<Signed>::max()) + (negative ? 1 : 0);
        if (!ParseDecimalDigits(text, i, limit, magnitude))
            return false;
    }
    // Unsigned negation, so that the most negative number and hex patterns wrap as intended.
    result = static_cast<Signed>(negative ? Unsigned(0) - magnitude : magnitude);
    return true;
}

QString PadLeft(const QString& text, qint32 width)
{
    // The width is clamped to 0..255, and with truncate false a longer text is never cut, so a
    // width of 0 or less leaves the text unchanged.
    return text.rightJustified(std::clamp(width, 0, 255), QLatin1Char(' '), false);
}

} // namespace

TQmsByteSet HexDigitSet()
{
    return HexDigits();
}

TQmsByteSet DecimalDigitSet()
{
    return DecimalDigits();
}

bool TryTextToInt32(const QString& Text, qint32& Value)
{
    return TryTextToInt<qint32>(Text, Value);
}

bool TryTextToInt64(const QString& Text, qint64& Value)
{
    return TryTextToInt<qint64>(Text, Value);
}

// Every non-hex-digit character is dropped after the notations, so a minus sign goes too. The
// result is hexadecimal when a notation was removed or a letter A-F remains. For example, "0x1f h"
// loses "h", then "0x", leaving "1f " and giving "$1f".
QString NormalizeNumberText(const QString& Text)
{
    QString text = Text;
    bool hex = false;
    bool notationRemoved = false;
    for (const TQmsNumberNotation& notation : NumberNotations) {
        const QString mark = QString::fromLatin1(notation.Text);
        const bool removed =
            notation.IsPrefix ? text.startsWith(mark, Qt::CaseInsensitive) : text.endsWith(mark, Qt::CaseInsensitive);
        if (removed) {
            notation.IsPrefix ? RemovePrefix(text, mark) : RemoveSuffix(text, mark);
            hex = notationRemoved = true;
        }
    }
    // An empty text, whether given so or left after a notation, counts as zero: "" gives "0" and
    // "$" gives "$0".
    if (text.isEmpty())
        text = QStringLiteral("0");

    QString digits;
    digits.reserve(text.size());
    for (QChar c : std::as_const(text)) {
        if (!CharInByteSet(c, HexDigits()))
            continue;
        digits += c;
        if (!CharInByteSet(c, DecimalDigits()))
            hex = true;
    }
    // Text without any digit, such as "xyz", gives an empty string. After a notation it instead
    // yields a bare "$", which TryTextToInt rejects.
    if (digits.isEmpty() && !notationRemoved)
        return QString();
    return hex ? QLatin1Char('$') + digits : digits;
}

QString FormatNumberText(const QString& Text, qint32 Min, qint32 Max, qint32 Default, quint8 Notation)
{
    const QString normalized = NormalizeNumberText(Text);
    // For example, "1fh" with range 0..255 normalizes to "$1f" and reads 31; an unreadable text
    // gives Default, which is clamped too.
    const qint32 value = StrToIntRange(normalized, Default, Min, Max, NumberFlagPlain);
    if (!normalized.startsWith(QLatin1Char('$')))
        return FormatInteger(value, 0, NumberFlagPlain);

    // Only 0, 1 and 2 name a notation; anything else falls back to the first rather than
    // reading past the table.
    const TQmsNumberNotation& notation = NumberNotations[Notation < 3 ? Notation : 0];
    // The 32-bit pattern is written, so -1 prints as "FFFFFFFF"; 31 with Notation 2 gives "$1F".
    const QString digits = QString::number(static_cast<quint32>(value), 16).toUpper();
    const QString mark = QString::fromLatin1(notation.Text);
    return notation.IsPrefix ? mark + digits : digits + mark;
}

// With Detect the notation is found from the text; without it the text is always read as
// hexadecimal, so "10" gives 16 instead of 10.
qint64 StrToInt64Ex(const QString& Text, bool Detect, qint64 Default)
{
    QString text = TrimControlsAndBlanks(Text);
    if (text.isEmpty())
        return Default;
    if (Detect)
        text = NormalizeNumberText(text);
    else if (!text.startsWith(QLatin1Char('$')))
        text.prepend(QLatin1Char('$'));
    qint64 value = 0;
    return TryTextToInt64(text, value) ? value : Default;
}

qint32 StrToIntEx(const QString& Text, qint32 Default, quint8 Flags)
{
    // Without NumberFlagPlain the locale's group separator is removed first; where that is a
    // comma, "1,234" reads 1234.
    const QString text = (Flags & NumberFlagPlain) ? Text : RemoveThousandSeparators(Text);
    qint32 value = 0;
    return TryTextToInt32(text, value) ? value : Default;
}

qint32 StrToIntRange(const QString& Text, qint32 Default, qint32 Min, qint32 Max, quint8 Flags)
{
    const qint32 value = StrToIntEx(Text, Default, Flags);
    // Min > Max means no range, and the value is returned unclamped; std::clamp needs Min <= Max.
    if (Min > Max)
        return value;
    return std::clamp(value, Min, Max);
}

QString FormatInteger(qint32 Value, qint32 Width, quint8 Flags)
{
    return FormatIntegerValue(Value, Width, Flags);
}

QString FormatIntegerValue(qint32 Value, qint32 Width, quint8 Flags)
{
    return FormatFloatValue(Value, Width, 0, Flags);
}

QString FormatFloatValue(double Value, qint32 Width, qint32 Decimals, quint8 Flags)
{
    // Negative decimals count as 0. NumberFlagPlain writes "." without grouping; otherwise the
    // default QLocale's separators are used.
    const int decimals = std::max(Decimals, 0);
    if (Value == 0)
        Value = 0; // never write "-0"
    const QString text =
        (Flags & NumberFlagPlain) ? QString::number(Value, 'f', decimals) : QLocale().toString(Value, 'f', decimals);
    return PadLeft(text, Width);
}

// Case-insensitive; an empty prefix counts as removed. When the prefix is absent, Text is left as
// is and false is returned.
bool RemovePrefix(QString& Text, const QString& Prefix)
{
    if (Prefix.isEmpty())
        return true;
    if (!Text.startsWith(Prefix, Qt::CaseInsensitive))
        return false;
    Text.remove(0, Prefix.size());
    return true;
}

// As RemovePrefix, at the end of the text.
bool RemoveSuffix(QString& Text, const QString& Suffix)
{
    if (Suffix.isEmpty())
        return true;
    if (!Text.endsWith(Suffix, Qt::CaseInsensitive))
        return false;
    Text.chop(Suffix.size());
    return true;
}

QString RemoveThousandSeparators(const QString& Text)
{
    const QString separator = QLocale().groupSeparator();
    if (separator.isEmpty())
        return Text;
    QString text = Text;
    // Only the separator's first character is removed, wherever it occurs.
    text.remove(separator.at(0));
    return text;
}

// Moves whole units of Divisor from Value into Count, leaving the remainder; Value 3725 with
// Divisor 60 and Reset gives Count 62 and Value 5. Without Reset the units are added to Count.
void TakeUnits(quint32& Value, qint32& Count, quint16 Divisor, bool Reset)
{
    if (Reset)
        Count = 0;
    // A divisor of 0 would take units for ever: take none.
    if (Divisor == 0)
        return;
    // Unsigned arithmetic lets the sum wrap instead of overflowing a signed value.
    Count = static_cast<qint32>(static_cast<quint32>(Count) + Value / Divisor);
    Value %= Divisor;
}

void DecInteger(qint32& Value, qint32 Amount)
{
    // The subtraction is done unsigned, so it wraps (the minimum minus 1 gives the maximum)
    // instead of overflowing.
    Value = static_cast<qint32>(static_cast<quint32>(Value) - static_cast<quint32>(Amount));
}

void DecCardinal(quint32& Value, quint32 Amount)
{
    // Wraps below zero to the top of the range.
    Value -= Amount;
}

qint32 HexDigitsOfBytes(quint8 ByteCount)
{
    // Two hexadecimal digits per byte; 4 bytes give 8.
    return ByteCount * 2;
}
