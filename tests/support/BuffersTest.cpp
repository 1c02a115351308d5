/*
 * Checks the shared byte-buffer routines: resolving 1-based index ranges, CRC-16 and LRC
 * checksums, appending and reading bytes, words and hex digits at a moving position, matching
 * fields of two buffers, and small text helpers. Positions are 1-based, and a successful read or
 * match moves the position past what it used.
 */
#include "support/QmsShared.h"

#include <gtest/gtest.h>

namespace {

// Each int is cast to quint8 before it is appended, so the list gives the buffer's bytes in order.
TQmsBuffer Bytes(std::initializer_list<int> values)
{
    TQmsBuffer buffer;
    for (int v : values)
        AppendByte(buffer, static_cast<quint8>(v));
    return buffer;
}

struct IndexCase
{
    qint32 first, last;
    qint32 expectedFirst, expectedLast; // expectedLast 0: no byte
};

TEST(IndexRules, ResolveRangesOfAnEightByteBuffer)
{
    const IndexCase cases[] = {
        {0, 0, 1, 8},  {1, -2, 1, 6}, {-1, -2, 2, 6},  {3, 2, 2, 2},         {10, 0, 8, 8},
        {0, 20, 1, 8}, {0, -8, 1, 0}, {0, -100, 1, 0}, {INT32_MIN, 0, 8, 8}, {5, INT32_MIN, 1, 0},
    };
    const TQmsBuffer buffer(8, '\0');
    for (const IndexCase& c : cases) {
        // From the table: 0 and 20 give 8, -2 gives 8 - 2 = 6, and -8, -100 and INT32_MIN give 0.
        const qint32 last = LastIndex(buffer, c.last);
        EXPECT_EQ(last, c.expectedLast) << c.first << "," << c.last;
        // The first index is resolved against that last: 0 gives 1, a first beyond the last is
        // pulled back to it, and with no byte the first is 1.
        EXPECT_EQ(FirstIndex(buffer, c.first, last), c.expectedFirst) << c.first << "," << c.last;
    }
    EXPECT_EQ(ClampLastIndex(0, 0), 0);
    EXPECT_EQ(ClampFirstIndex(0, 5, 0), 1);
}

TEST(Checksums, Crc16KnownValuesAndRanges)
{
    const TQmsBuffer request = Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(Crc16(request, 0, 0), 0x0A84);
    EXPECT_EQ(Crc16(TQmsBuffer("123456789"), 0, 0), 0x4B37);
    // An empty range leaves the CRC at its start value 0xFFFF, and 0, -2 over two bytes is an
    // empty range as well.
    EXPECT_EQ(Crc16(TQmsBuffer(), 0, 0), 0xFFFF);
    EXPECT_EQ(Crc16(Bytes({1, 2}), 0, -2), 0xFFFF);
    EXPECT_EQ(Crc16(Bytes({1, 2, 3}), 0, -2), Crc16(Bytes({1}), 0, 0));

    // A frame with its CRC appended low byte first checks out over all but the last two bytes.
    TQmsBuffer frame = request;
    AppendWord(frame, Crc16(frame, 0, 0), true);
    EXPECT_EQ(frame.right(2), Bytes({0x84, 0x0A}));
    EXPECT_EQ(Crc16(frame, 0, -2), 0x0A84);
    // ... and the CRC over the whole frame including its CRC is 0, the classic receiver check.
    EXPECT_EQ(Crc16(frame, 0, 0), 0);
}

TEST(Checksums, LrcKnownValuesAndWrap)
{
    // The bytes sum to 0x82, and the LRC is its two's complement in one byte: 0x100 - 0x82 = 0x7E.
    EXPECT_EQ(Lrc(Bytes({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}), 0, 0), 0x7E);
    EXPECT_EQ(Lrc(TQmsBuffer(), 0, 0), 0);
    EXPECT_EQ(Lrc(Bytes({0x80, 0x80}), 0, 0), 0); // the sum wraps to 0
    EXPECT_EQ(Lrc(Bytes({0xFF, 0x02}), 0, 0), 0xFF);
    // Last index -1 leaves out the appended LRC byte, so the result is the same 0x7E.
    EXPECT_EQ(Lrc(Bytes({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x7E}), 0, -1), 0x7E);
}

TEST(Append, WordsAndHexDigits)
{
    TQmsBuffer buffer;
    AppendWord(buffer, 0x1234, false);
    AppendWord(buffer, 0x1234, true);
    EXPECT_EQ(buffer, Bytes({0x12, 0x34, 0x34, 0x12}));

    TQmsBuffer hex;
    for (int v : {0, 255, 26, 10})
        AppendHexByte(hex, static_cast<quint8>(v));
    EXPECT_EQ(hex, TQmsBuffer("00FF1A0A"));

    TQmsBuffer joined = Bytes({1});
    AppendBytes(joined, Bytes({2, 3}));
    EXPECT_EQ(joined, Bytes({1, 2, 3}));
}

TEST(Read, BytesAndWordsAtTheEdges)
{
    const TQmsBuffer buffer = Bytes({0xAB, 0xCD, 0xEF});
    for (qint32 bad : {0, -1, 4}) {
        qint32 position = bad;
        quint8 value = 99;
        // Positions 0, -1 and 4 fall outside the 1-based range 1..3, so the read fails, the
        // position is kept and the value is set to 0.
        EXPECT_FALSE(ReadByte(buffer, position, value));
        EXPECT_EQ(position, bad);
        EXPECT_EQ(value, 0);
    }
    qint32 position = 1;
    quint16 word = 0;
    EXPECT_TRUE(ReadWord(buffer, position, word));
    EXPECT_EQ(word, 0xABCD);
    EXPECT_EQ(position, 3);
    // One byte left: the read fails, Value stays 0 and Position has moved past the one byte.
    EXPECT_FALSE(ReadWord(buffer, position, word));
    EXPECT_EQ(word, 0);
    EXPECT_EQ(position, 4);
    // MatchWord in the same case restores the position.
    position = 3;
    EXPECT_FALSE(MatchWord(buffer, position, 0xEF00));
    EXPECT_EQ(position, 3);
    position = 2;
    EXPECT_TRUE(MatchWord(buffer, position, 0xCDEF));
    EXPECT_EQ(position, 4);
    position = 1;
    EXPECT_FALSE(MatchByte(buffer, position, 0x00));
    EXPECT_EQ(position, 1);
    EXPECT_TRUE(MatchByte(buffer, position, 0xAB));
    EXPECT_EQ(position, 2);
}

TEST(Read, HexPairs)
{
    struct Case
    {
        const char* pair;
        quint8 value;
    };
    const Case cases[] = {{"1A", 26}, {"ff", 255}, {"G1", 0}, {" 7", 7}, {"$7", 7}, {"7 ", 7}, {"  ", 0}, {"x1", 0}};
    for (const Case& c : cases) {
        qint32 position = 1;
        quint8 value = 99;
        // Every two-character pair reads successfully and moves the position by two, even G1 and
        // x1, which give 0.
        EXPECT_TRUE(ReadHexByte(TQmsBuffer(c.pair), position, value)) << c.pair;
        EXPECT_EQ(value, c.value) << c.pair;
        EXPECT_EQ(position, 3);
    }
    qint32 position = 2;
    quint8 value = 42;
    EXPECT_FALSE(ReadHexByte(TQmsBuffer("1A"), position, value));
    EXPECT_EQ(value, 42); // left untouched on failure
}

TEST(Match, NextFieldOfRequestAndResponse)
{
    const TQmsBuffer request = Bytes({0x01, 0x03, 0x00, 0x10});
    const TQmsBuffer exception = Bytes({0x01, 0x83, 0x02});
    qint32 p1 = 2, p2 = 2;
    // At position 2 the function codes 0x03 and 0x83 differ, so both positions stay where they
    // were.
    EXPECT_FALSE(MatchNextByte(request, exception, p1, p2));
    EXPECT_EQ(p1, 2);
    EXPECT_EQ(p2, 2);
    p1 = 1;
    p2 = 1;
    EXPECT_TRUE(MatchNextByte(request, exception, p1, p2));
    EXPECT_EQ(p1, 2);
    EXPECT_EQ(p2, 2);

    const TQmsBuffer response = Bytes({0x00, 0x10, 0x00});
    p1 = 3;
    p2 = 1;
    // Bytes 3-4 of the request and bytes 1-2 of the response are both 0x0010, so both positions
    // move by two.
    EXPECT_TRUE(MatchNextWord(request, response, p1, p2));
    EXPECT_EQ(p1, 5);
    EXPECT_EQ(p2, 3);
    // Buffer2 without a whole word left: both positions as on entry.
    p1 = 3;
    p2 = 3;
    EXPECT_FALSE(MatchNextWord(request, response, p1, p2));
    EXPECT_EQ(p1, 3);
    EXPECT_EQ(p2, 3);
    // Buffer1 without a whole word left: Position1 as the half read left it.
    p1 = 4;
    p2 = 1;
    EXPECT_FALSE(MatchNextWord(request, response, p1, p2));
    EXPECT_EQ(p1, 5);
    EXPECT_EQ(p2, 1);
}

TEST(Words, FromBytesAndSwap)
{
    EXPECT_EQ(WordFromBytes(0x12, 0x34), 0x1234);
    EXPECT_EQ(SwapBytes(0x1234), 0x3412);
}

TEST(TextRoutines, SeparatorCutAndByteSet)
{
    QString text;
    // The separator goes in only before an item added to a non-empty text, and an empty item still
    // brings one.
    AppendWithSeparator(text, QStringLiteral("10"), QStringLiteral("."));
    EXPECT_EQ(text, QStringLiteral("10"));
    AppendWithSeparator(text, QStringLiteral("0"), QStringLiteral("."));
    EXPECT_EQ(text, QStringLiteral("10.0"));
    AppendWithSeparator(text, QString(), QStringLiteral("."));
    EXPECT_EQ(text, QStringLiteral("10.0."));

    QString head = QStringLiteral("stale");
    text = QStringLiteral("abc");
    // CutLeft replaces head rather than appending to it, so the stale value is cleared even when
    // nothing is cut.
    CutLeft(text, 0, head);
    EXPECT_EQ(text, QStringLiteral("abc"));
    EXPECT_TRUE(head.isEmpty());
    CutLeft(text, 2, head);
    EXPECT_EQ(head, QStringLiteral("ab"));
    EXPECT_EQ(text, QStringLiteral("c"));
    text = QStringLiteral("abc");
    CutLeft(text, 10, head);
    EXPECT_EQ(head, QStringLiteral("abc"));
    EXPECT_TRUE(text.isEmpty());

    TQmsByteSet all;
    all.set();
    EXPECT_TRUE(CharInByteSet(QChar(0xFF), all));
    // A character above 0xFF is never in a byte set, even with all of its bits set.
    EXPECT_FALSE(CharInByteSet(QChar(0x100), all));
    EXPECT_FALSE(CharInByteSet(QChar('a'), TQmsByteSet()));
}

} // namespace
