/*
 * Checks the timing of WaitMs, MsToTime's fraction of a day, the string splitters, debug output
 * and FormatText. WaitMs is observed through PassCounter, which counts how often pending events
 * are processed during a wait, with onPass letting a test act inside a given pass. The splitting
 * tests hand in stale output to show results are cleared, and read the text back to see what is
 * left after the last delimiter. FormatText rows pair each format and argument list with the
 * expected success and text, including widths and precisions far beyond the bound.
 */
#include "support/QmsShared.h"
#include "tests/common/DebugCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLocale>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Counts the passes of event processing: it re-posts itself on every delivery, and Qt delivers
// an event posted during a pass only in the next one, so each pass delivers it exactly once.
class PassCounter : public QObject
{
public:
    // Called with the pass number before the event is posted again, so a test can act inside a
    // given pass.
    std::function<void(int)> onPass;
    int passes = 0;

    // The posted event belongs to Qt's queue, which deletes it after delivery.
    void Start() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }

protected:
    void customEvent(QEvent*) override
    {
        ++passes;
        if (onPass)
            onPass(passes);
        Start();
    }
};

TEST(WaitMs, ZeroDurationSleepsOnceAndProcessesOnce)
{
    PassCounter counter;
    counter.Start();
    // A zero duration still processes once, delivering the event posted just before.
    WaitMs(0, nullptr);
    EXPECT_EQ(counter.passes, 1);
}

TEST(WaitMs, FlagAlreadySetEndsAfterTheFirstSlice)
{
    PassCounter counter;
    counter.Start();
    bool cancel = true;
    QElapsedTimer timer;
    timer.start();
    // Despite the 60-second duration, a flag already set ends the wait after its first slice and
    // one pass.
    WaitMs(60000, &cancel);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(counter.passes, 1);
}

TEST(WaitMs, ProcessesAfterTheFiftiethSliceAndAtTheEnd)
{
    // The first pass comes after 50 slices of at least 1 ms; a handler in it cancels the wait,
    // which then ends with its closing pass.
    PassCounter counter;
    QElapsedTimer timer;
    qint64 firstPassAt = -1;
    bool cancel = false;
    counter.onPass = [&](int pass) {
        if (pass == 1) {
            firstPassAt = timer.elapsed();
            cancel = true;
        }
    };
    timer.start();
    counter.Start();
    WaitMs(60000, &cancel);
    EXPECT_EQ(counter.passes, 2);
    EXPECT_GE(firstPassAt, 50);
    EXPECT_LT(timer.elapsed(), 60000);
}

TEST(WaitMs, NullFlagWaitsTheWholeDuration)
{
    QElapsedTimer timer;
    timer.start();
    WaitMs(120, nullptr);
    // With no flag nothing can end the wait early, so at least the full 120 ms elapse.
    EXPECT_GE(timer.elapsed(), 120);
}

TEST(MsToTime, FractionsOfADay)
{
    EXPECT_DOUBLE_EQ(MsToTime(0), 0.0);
    // The result is ms / 86400000; 61500 ms is about 0.000712 of a day.
    EXPECT_DOUBLE_EQ(MsToTime(61500), 61500.0 / 86400000.0);
    EXPECT_DOUBLE_EQ(MsToTime(86399999), 86399999.0 / 86400000.0);
    EXPECT_DOUBLE_EQ(MsToTime(86400000), 0.0); // 24 hours cannot be a time of day
}

struct SplitCase
{
    const char* delimiter;
    const char* text;
    // options is a bit set, judged by the rows: 1 also emits the piece after the last delimiter, 2
    // drops empty items, 4 trims each item and the rest.
    quint8 options;
    QStringList items;
    bool result;
    const char* rest;
};

TEST(SplitString, Options)
{
    // Worked rows: a.b.c with 0 gives a and b and leaves c in text; with 1, c is also emitted;
    // a..b with 3 loses the empty middle item; an empty delimiter never splits.
    const SplitCase cases[] = {
        {".", "a.b.c", 0, {"a", "b"}, true, "c"},
        {".", "a.b.c", 1, {"a", "b", "c"}, true, "c"},
        {".", "a..b", 1, {"a", "", "b"}, true, "b"},
        {".", "a..b", 3, {"a", "b"}, true, "b"},
        {".", "a.", 1, {"a", ""}, true, ""},
        {".", "a.", 3, {"a"}, true, ""},
        {".", "abc", 0, {}, false, "abc"},
        {".", "abc", 1, {"abc"}, true, "abc"},
        {".", "", 1, {""}, true, ""},
        {".", "", 3, {}, false, ""},
        {".", " 10 . 0 .1 ", 5, {"10", "0", "1"}, true, "1"},
        {".", "  abc  ", 4, {}, false, "abc"},
        {" ", "a  b", 5, {"a", "", "b"}, true, "b"},
        {"::", "a::b", 1, {"a", "b"}, true, "b"},
        {"", "a.b", 1, {"a.b"}, true, "a.b"},
    };
    for (const SplitCase& c : cases) {
        QString text = QString::fromLatin1(c.text);
        // The stale entry shows items are cleared before splitting.
        TQmsStringArray items{QStringLiteral("stale")};
        EXPECT_EQ(SplitString(QString::fromLatin1(c.delimiter), text, items, c.options), c.result) << c.text;
        EXPECT_EQ(items, c.items) << c.text << " options " << int(c.options);
        EXPECT_EQ(text, QString::fromLatin1(c.rest)) << c.text;
    }
}

TEST(SplitFirst, HeadAndRest)
{
    QString text = QStringLiteral(" .a");
    QString item = QStringLiteral("stale");
    // With trimming, the blank before the dot gives an empty item, and the rest a is left in text.
    EXPECT_TRUE(SplitFirst(".", text, item, true));
    EXPECT_EQ(item, "");
    EXPECT_EQ(text, "a");
    // No delimiter remains, so it returns false and still clears item.
    EXPECT_FALSE(SplitFirst(".", text, item, true));
    EXPECT_EQ(item, "");
}

TEST(DebugOutput, WritesNonEmptyLinesAndSwallowsBadFormats)
{
    DebugCapture capture;
    DebugOutput(QString());
    DebugOutput(QStringLiteral("+++ Error: No response received."));
    DebugOutputFmt(QStringLiteral("*** Retry attempt %d of %d for error: %s"),
                   {2, 5, QStringLiteral("No response received.")});
    // The mismatched %d and the missing second argument write nothing, like the empty string, so
    // only two lines are captured.
    DebugOutputFmt(QStringLiteral("%d"), {QStringLiteral("text")});
    DebugOutputFmt(QStringLiteral("%d %d"), {1});
    EXPECT_EQ(capture.Lines(), QStringList({"+++ Error: No response received.",
                                            "*** Retry attempt 2 of 5 for error: No response received."}));
}

TEST(FormatText, Placeholders)
{
    struct Case
    {
        const char* format;
        QVariantList arguments;
        bool ok;
        QString result;
    };
    // Widths and precisions are bounded at 100000 characters, whether written as digits or
    // taken from an argument by "*": a huge one must neither exhaust memory nor take seconds.
    const QString blanks99999(99999, QLatin1Char(' '));
    const QString zeros99999(99999, QLatin1Char('0'));
    // Worked rows: %x and %u read -1 as 32 bits; %f defaults to 2 decimals; %e gives 15
    // significant digits and a three-digit exponent; a lone % or unknown letter fails; a width of
    // 2000000000 becomes 99999 blanks plus the digit, 100000 in all; %g and %s ignore the huge
    // precision.
    const Case cases[] = {
        {"[%.2xh] ", {26}, true, "[1Ah] "},
        {"[%.3dd] ", {7}, true, "[007d] "},
        {"[%.3dd] ", {255}, true, "[255d] "},
        {"%x", {-1}, true, "FFFFFFFF"},
        {"%5d|%-5d|", {42, 42}, true, "   42|42   |"},
        {"%*d", {4, 7}, true, "   7"},
        {"%.3d", {-5}, true, "-005"},
        {"%u", {-1}, true, "4294967295"},
        {"%1:s %0:s", {QStringLiteral("a"), QStringLiteral("b")}, true, "b a"},
        {"%.2s", {QStringLiteral("abcdef")}, true, "ab"},
        {"%.1f%%", {12.34}, true, "12.3%"},
        {"%f", {1.0}, true, "1.00"},
        {"%e", {1500.0}, true, "1.50000000000000E+003"},
        {"%d", {1.5}, false, ""},
        {"%f", {1}, false, ""},
        {"%s", {3}, false, ""},
        {"%d", {true}, false, ""},
        {"%q", {1}, false, ""},
        {"50%", {}, false, ""},
        {"plain", {}, true, "plain"},
        {"%2000000000d", {1}, true, blanks99999 + "1"},
        {"%*d", {2000000000, 1}, true, blanks99999 + "1"},
        {"%-*d|", {2000000000, 1}, true, "1" + blanks99999 + "|"},
        {"%.*d", {2000000000, 1}, true, zeros99999 + "1"},
        {"%.*x", {qint64(1) << 40, 10}, true, zeros99999 + "A"},
        {"%.*f", {2000000000, 0.5}, true, "0.5" + zeros99999},
        {"%.*n", {2000000000, 0.5}, true, QLocale().toString(0.5, 'f', 100000)},
        {"%.*g", {2000000000, 0.5}, true, "0.5"},
        {"%.*s", {2000000000, QStringLiteral("ab")}, true, "ab"},
    };
    for (const Case& c : cases) {
        QString result;
        // result is compared only when formatting succeeds.
        EXPECT_EQ(FormatText(QString::fromLatin1(c.format), c.arguments, result), c.ok) << c.format;
        if (c.ok) {
            EXPECT_EQ(result, c.result) << c.format;
        }
    }
}

} // namespace
