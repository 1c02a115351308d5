// The formatter behind DebugOutputFmt: "%" [index ":"] ["-"] [width] ["." precision] type,
// where index, width and precision may be "*" (taken from the next argument). A placeholder
// whose argument is missing or of the wrong kind makes the whole format fail. A width or
// precision is bounded at MaxWidthOrPrecision however it is given, so that a stray huge
// number pads a line rather than exhausting memory or time.

#include "support/QmsShared.h"

#include <QLocale>

#include <algorithm>
#include <optional>

namespace {

constexpr int MaxWidthOrPrecision = 100000;

// Char, SChar and UChar count as integers, so "%d" of a char value writes its number.
bool IsIntegerType(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsFloatType(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

bool IsTextType(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QString || id == QMetaType::QChar || id == QMetaType::QByteArray;
}

// A negative value of a 32-bit type is written as its 32-bit pattern, others as 64 bits.
quint64 UnsignedPattern(const QVariant& v)
{
    const qint64 value = v.toLongLong();
    const int id = v.metaType().id();
    if (id == QMetaType::ULongLong || id == QMetaType::ULong)
        return v.toULongLong();
    // With -1: an Int gives 4294967295, a LongLong or Long gives 18446744073709551615; ULong and
    // ULongLong are read unsigned above.
    if (value < 0 && id != QMetaType::LongLong && id != QMetaType::Long)
        return static_cast<quint32>(value);
    return static_cast<quint64>(value);
}

QString ZeroPad(const QString& digits, int precision)
{
    // "42" with precision 5 becomes "00042"; a precision of -1, or one not above the length,
    // leaves the digits as they are.
    return precision > digits.size() ? digits.rightJustified(precision, QLatin1Char('0')) : digits;
}

QString Scientific(double value, int precision)
{
    // At least three exponent digits, with a sign: 1.5E+003.
    QString text = QString::number(value, 'E', std::clamp(precision, 1, 18) - 1);
    const qsizetype e = text.indexOf(QLatin1Char('E'));
    // Text without an exponent part is returned as it stands.
    if (e < 0 || e + 1 >= text.size())
        return text;
    const QChar sign = text.at(e + 1);
    QString exponent = text.mid(e + 2);
    // Precision counts significant digits: 1500 at precision 4 comes out as "1.500E+03" and is
    // widened to "1.500E+003"; a longer exponent is not cut.
    return text.left(e + 1) + sign + exponent.rightJustified(3, QLatin1Char('0'));
}

class Formatter
{
public:
    Formatter(const QString& format, const QVariantList& arguments) : m_format(format), m_arguments(arguments) {}

    bool Run(QString& result)
    {
        // Literal characters are copied; result is assigned only at the end, so a failing format
        // leaves it as it was.
        while (m_pos < m_format.size()) {
            const QChar c = m_format.at(m_pos++);
            if (c != QLatin1Char('%')) {
                m_out += c;
                continue;
            }
            if (!Placeholder())
                return false;
        }
        result = m_out;
        return true;
    }

private:
    bool AtEnd() const { return m_pos >= m_format.size(); }
    QChar Peek() const { return m_format.at(m_pos); }

    std::optional<QVariant> NextArgument()
    {
        // An index placeholder can set m_next to -1 (a "*" index with a negative argument, or
        // "%:d"), which fails here like running out of arguments.
        if (m_next < 0 || m_next >= m_arguments.size())
            return std::nullopt;
        return m_arguments.at(m_next++);
    }

    // A number written in the format, or "*" for the next argument; -1 when there is none.
    bool Number(int& value)
    {
        value = -1;
        if (AtEnd())
            return true;
        if (Peek() == QLatin1Char('*')) {
            ++m_pos;
            const auto argument = NextArgument();
            if (!argument || !IsIntegerType(*argument))
                return false;
            // Every use treats a negative value as it treats -1, so clamping there changes nothing.
            value = int(std::clamp<qint64>(argument->toLongLong(), -1, MaxWidthOrPrecision));
            return true;
        }
        if (!Peek().isDigit())
            return true;
        value = 0;
        while (!AtEnd() && Peek() >= QLatin1Char('0') && Peek() <= QLatin1Char('9')) {
            // Digits beyond the bound stop growing it: "999999" reads as 100000, so the product
            // never overflows an int.
            value = std::min(value * 10 + (Peek().unicode() - '0'), MaxWidthOrPrecision);
            ++m_pos;
        }
        return true;
    }

    bool Placeholder()
    {
        if (AtEnd())
            return false;
        if (Peek() == QLatin1Char('%')) {
            ++m_pos;
            // "%%" writes one percent sign and takes no argument.
            m_out += QLatin1Char('%');
            return true;
        }
        int width = -1;
        if (!Number(width))
            return false;
        if (!AtEnd() && Peek() == QLatin1Char(':')) {
            ++m_pos;
            // The number before ":" was an index, not a width: later placeholders go on from it,
            // so "%1:d %d" takes the arguments at 1 and 2, counting from 0.
            m_next = width;
            width = -1;
        }
        bool leftAlign = false;
        if (!AtEnd() && Peek() == QLatin1Char('-')) {
            leftAlign = true;
            ++m_pos;
        }
        // The width is read here only if none came before, so "%5-d" and "%-5d" both left-align in
        // 5 columns.
        if (width < 0 && !Number(width))
            return false;
        int precision = -1;
        if (!AtEnd() && Peek() == QLatin1Char('.')) {
            ++m_pos;
            if (!Number(precision))
                return false;
            // A "." with no number gives precision 0, so "%.f" writes no decimals instead of the
            // default 2.
            if (precision < 0)
                precision = 0;
        }
        if (AtEnd())
            return false;
        // The type is case-blind; "%x" and "%X" both give upper-case digits.
        const char type = static_cast<char>(Peek().toLower().unicode());
        ++m_pos;
        QString text;
        if (!Convert(type, precision, text))
            return false;
        // Spaces pad to the width; text longer than the width is not cut.
        if (width > text.size())
            text = leftAlign ? text.leftJustified(width) : text.rightJustified(width);
        m_out += text;
        return true;
    }

    bool Convert(char type, int precision, QString& text)
    {
        // Each conversion takes one argument, after any taken by "*" for width or precision: "%*d"
        // with 5 and 42 pads 42 to five columns.
        const auto argument = NextArgument();
        if (!argument)
            return false;
        const QVariant& v = *argument;
        switch (type) {
        case 'd':
            if (!IsIntegerType(v))
                return false;
            if (v.metaType().id() == QMetaType::ULongLong) {
                text = ZeroPad(QString::number(v.toULongLong()), precision);
            } else {
                const qint64 value = v.toLongLong();
                // Negating in unsigned arithmetic keeps the most negative LongLong exact: its
                // magnitude 9223372036854775808 has no signed form.
                const quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : quint64(value);
                text = (value < 0 ? QStringLiteral("-") : QString()) + ZeroPad(QString::number(magnitude), precision);
            }
            return true;
        case 'u':
            if (!IsIntegerType(v))
                return false;
            text = ZeroPad(QString::number(UnsignedPattern(v)), precision);
            return true;
        case 'x':
            if (!IsIntegerType(v))
                return false;
            text = ZeroPad(QString::number(UnsignedPattern(v), 16).toUpper(), precision);
            return true;
        case 's':
            if (!IsTextType(v))
                return false;
            text = v.metaType().id() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
            // "%.3s" of "abcdef" gives "abc".
            if (precision >= 0)
                text.truncate(precision);
            return true;
        case 'f':
        case 'e':
        case 'g':
        case 'n':
        case 'm':
            if (!IsFloatType(v))
                return false;
            text = Floating(type, v.toDouble(), precision);
            return true;
        case 'p':
            if (v.metaType().id() != QMetaType::VoidStar)
                return false;
            // Pointers are written in upper-case hex, padded to two digits per byte: 16 on a
            // 64-bit build.
            text = QString::number(reinterpret_cast<quintptr>(v.value<void*>()), 16)
                       .toUpper()
                       .rightJustified(int(sizeof(void*) * 2), QLatin1Char('0'));
            return true;
        default:
            return false;
        }
    }

    static QString Floating(char type, double value, int precision)
    {
        switch (type) {
        case 'f':
            // Without a precision, f, n and m use 2 decimals, e and g 15 digits.
            return QString::number(value, 'f', precision < 0 ? 2 : precision);
        case 'e':
            return Scientific(value, precision < 0 ? 15 : precision);
        case 'g':
            return QString::number(value, 'G', precision < 0 ? 15 : precision);
        case 'n':
            return QLocale().toString(value, 'f', precision < 0 ? 2 : precision);
        default:
            // 'm' writes a currency amount with the current locale's symbol.
            return QLocale().toCurrencyString(value, QLocale().currencySymbol(), precision < 0 ? 2 : precision);
        }
    }

    // References to the caller's format and arguments: a Formatter must not outlive them, which
    // FormatText keeps by using it only as a temporary.
    const QString& m_format;
    const QVariantList& m_arguments;
    qsizetype m_pos = 0;
    // Index of the next argument to take, moved by each conversion and each "*" and set by an
    // index.
    qsizetype m_next = 0;
    QString m_out;
};

} // namespace

bool FormatText(const QString& Format, const QVariantList& Arguments, QString& Result)
{
    return Formatter(Format, Arguments).Run(Result);
}
