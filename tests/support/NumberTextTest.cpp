/*
 * Table-driven checks of the number-text helpers: typed numbers are normalised to plain decimal or
 * dollar-prefixed hex text, clamped and written back in a chosen notation, parsed into 32- and
 * 64-bit integers under strict overflow and whitespace rules, and formatted with or without the
 * default locale's separators. LocaleScope swaps QLocale's default for the rest of a test and puts
 * the earlier one back when it goes out of scope, so nested scopes unwind in reverse order. Prefix
 * and suffix removal and small integer helpers are covered last.
 */
#include "support/QmsShared.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

struct NumberCase
{
    const char* input;
    const char* normalized;
    const char* formatted; // Min 0, Max 255, Default 1, notation "h"
};

TEST(NumberText, NormalizeAndFormatTypedNumbers)
{
    // Worked rows: 1FFh normalises to $1FF, and 511 exceeds Max 255, coming back as FFh; FFFFFFFFh
    // is -1 as 32 bits and clamps to Min as 0h; xyz normalises to nothing and gives Default 1, as
    // does the overflowing 2147483648; 1A is hex because of its letter.
    const NumberCase cases[] = {
        {"1Ah", "$1A", "1Ah"},
        {"0x1f", "$1f", "1Fh"},
        {"0X10H", "$10", "10h"},
        {"$ff", "$ff", "FFh"},
        {"1FFh", "$1FF", "FFh"},
        {"10h", "$10", "10h"},
        {"10hh", "$10", "10h"},
        {"300", "300", "255"},
        {"-5", "5", "5"},
        {"12.5", "125", "125"},
        {"1 000", "1000", "255"},
        {"", "0", "0"},
        {"h", "$0", "0h"},
        {"0x", "$0", "0h"},
        {"xyz", "", "1"},
        {"2147483648", "2147483648", "1"},
        {"$0x10", "$010", "10h"},
        {"0x$10", "$10", "10h"},
        {"0X1FH", "$1F", "1Fh"},
        {" h", "$", "1h"},
        {"FFFFFFFFh", "$FFFFFFFF", "0h"},
        {"1A", "$1A", "1Ah"},
        {"zz1", "1", "1"},
    };
    for (const NumberCase& c : cases) {
        const QString input = QString::fromLatin1(c.input);
        EXPECT_EQ(NormalizeNumberText(input), QString::fromLatin1(c.normalized)) << c.input;
        EXPECT_EQ(FormatNumberText(input, 0, 255, 1, 0), QString::fromLatin1(c.formatted)) << c.input;
    }
}

TEST(NumberText, FormatWithOtherNotationsAndRanges)
{
    // Notation 1 writes a 0x prefix, notation 2 a dollar sign.
    EXPECT_EQ(FormatNumberText("1Ah", 0, 255, 1, 1), "0x1A");
    EXPECT_EQ(FormatNumberText("1Ah", 0, 255, 1, 2), "$1A");
    EXPECT_EQ(FormatNumberText("1Ah", 0, 255, 1, 7), "1Ah");    // an unknown notation falls back to "h"
    EXPECT_EQ(FormatNumberText("70000", 10, 5, 1, 0), "70000"); // Min > Max: unclamped
    EXPECT_EQ(FormatNumberText("xyz", 0, 100, 500, 0), "100");  // the default is clamped too
    EXPECT_EQ(FormatNumberText("gh", 0, 65535, 16, 0), "10h");  // hex input that fails keeps hex
}

TEST(NumberText, TextToIntegerRules)
{
    struct Case
    {
        const char* text;
        bool converts;
        qint32 value;
    };
    // Leading spaces and a sign are accepted but trailing or tab whitespace is not; hex takes up
    // to 32 bits as a bit pattern, so $FFFFFFFF is -1, extra leading zeros are allowed, and
    // $100000000 overflows.
    const Case cases[] = {
        {"123", true, 123},
        {"  -42", true, -42},
        {"+7", true, 7},
        {"$1F", true, 31},
        {"x1f", true, 31},
        {"0X1F", true, 31},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"$000000001", true, 1},
        {"$100000000", false, 0},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"12 ", false, 0},
        {"", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"1,000", false, 0},
        {"\t5", false, 0},
        {"007", true, 7},
        {"- 5", false, 0},
    };
    for (const Case& c : cases) {
        qint32 value = 0;
        EXPECT_EQ(TryTextToInt32(QString::fromLatin1(c.text), value), c.converts) << c.text;
        if (c.converts) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    qint64 big = 0;
    EXPECT_TRUE(TryTextToInt64("9223372036854775807", big));
    EXPECT_EQ(big, INT64_MAX);
    EXPECT_TRUE(TryTextToInt64("-9223372036854775808", big));
    EXPECT_EQ(big, INT64_MIN);
    // As with 32 bits, 16 hex digits wrap to a negative value, while a 17th significant digit
    // fails.
    EXPECT_TRUE(TryTextToInt64("$FFFFFFFFFFFFFFFF", big));
    EXPECT_EQ(big, -1);
    EXPECT_FALSE(TryTextToInt64("9223372036854775808", big));
    EXPECT_FALSE(TryTextToInt64("$1FFFFFFFFFFFFFFFF", big));
}

TEST(NumberText, StrToInt64ExModes)
{
    struct Case
    {
        const char* text;
        bool detect;
        qint64 expected;
    };
    // Without detection text is read as hex: 26 is 0x26 = 38, and 0x1A fails to the default 0;
    // with detection 26 is decimal, an h suffix or 0x prefix selects hex, a minus sign is dropped,
    // and xyz returns the default -9.
    const Case cases[] = {
        {"1A", false, 26},  {"26", false, 38},      {"$1A", false, 26}, {"0x1A", false, 0},
        {"  ", false, 0},   {" 1A\r\n", false, 26}, {"26", true, 26},   {"1Ah", true, 26},
        {"0x1A", true, 26}, {"-5", true, 5},        {"xyz", true, -9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToInt64Ex(QString::fromLatin1(c.text), c.detect, c.detect ? -9 : 0), c.expected) << c.text;
    EXPECT_EQ(StrToInt64Ex("", true, 77), 77);
}

// m_previous is default-constructed before the constructor body runs, so it holds the default
// locale in effect before setDefault.
class LocaleScope
{
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

TEST(NumberText, PlainAndLocaleForms)
{
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    // The Plain flag refuses the comma so the default -1 comes back; without it the locale's
    // grouping is accepted.
    EXPECT_EQ(StrToIntEx("1,000", -1, NumberFlagPlain), -1);
    EXPECT_EQ(StrToIntEx("1,000", -1, 0), 1000);
    // The default 500 is clamped to Max 255 like a parsed value, while with Min 9 above Max 1 no
    // clamping happens.
    EXPECT_EQ(StrToIntRange("nope", 500, 0, 255, NumberFlagPlain), 255);
    EXPECT_EQ(StrToIntRange("-3", 0, 0, 255, NumberFlagPlain), 0);
    EXPECT_EQ(StrToIntRange("300", 0, 9, 1, NumberFlagPlain), 300);
    EXPECT_EQ(RemoveThousandSeparators("1,234,567"), "1234567");

    EXPECT_EQ(FormatInteger(-1234567, 0, NumberFlagPlain), "-1234567");
    EXPECT_EQ(FormatIntegerValue(42, 6, NumberFlagPlain), "    42");
    EXPECT_EQ(FormatFloatValue(3.14159, 0, 2, NumberFlagPlain), "3.14");
    EXPECT_EQ(FormatFloatValue(-0.0, 0, 0, NumberFlagPlain), "0");
    // Width 12 pads the 11-character grouped text with one leading space.
    EXPECT_EQ(FormatFloatValue(1234567.5, 12, 1, 0), " 1,234,567.5");
    EXPECT_EQ(FormatFloatValue(1, 1000, 0, NumberFlagPlain).size(), 255); // width caps at 255

    // Declared after english, this scope is destroyed first and restores English before english
    // restores the original.
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(StrToIntEx("1.000", -1, 0), 1000);
    EXPECT_EQ(FormatFloatValue(1234.5, 0, 1, 0), "1.234,5");
}

TEST(NumberText, PrefixSuffixAndArithmetic)
{
    QString text = QStringLiteral("0XAB");
    // Matching ignores case, and an empty prefix counts as found without changing the text.
    EXPECT_TRUE(RemovePrefix(text, "0x"));
    EXPECT_EQ(text, "AB");
    EXPECT_FALSE(RemovePrefix(text, "0x"));
    EXPECT_TRUE(RemovePrefix(text, ""));
    EXPECT_EQ(text, "AB");
    text = QStringLiteral("12H");
    EXPECT_TRUE(RemoveSuffix(text, "h"));
    EXPECT_EQ(text, "12");
    EXPECT_FALSE(RemoveSuffix(text, "h"));

    quint32 value = 61500;
    qint32 count = 99;
    // 61500 divided by 1000 gives 61 with 500 left; true replaces the count of 99, while the next
    // call with false adds 2 to reach 63.
    TakeUnits(value, count, 1000, true);
    EXPECT_EQ(value, 500u);
    EXPECT_EQ(count, 61);
    value = 2500;
    TakeUnits(value, count, 1000, false);
    EXPECT_EQ(count, 63);
    value = 5;
    TakeUnits(value, count, 0, true); // a divisor of 0 takes nothing instead of looping for ever
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(count, 0);

    qint32 i = 5;
    DecInteger(i, 7);
    EXPECT_EQ(i, -2);
    quint32 c = 7;
    DecCardinal(c, 5);
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(HexDigitsOfBytes(1), 2);
    EXPECT_EQ(HexDigitsOfBytes(255), 510);
}

} // namespace
