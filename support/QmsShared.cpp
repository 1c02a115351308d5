// Byte buffers, the two Modbus checksums and the small text routines of QmsShared.

#include "support/QmsShared.h"

#include <algorithm>

void AppendByte(TQmsBuffer& Buffer, quint8 Value)
{
    Buffer.append(static_cast<char>(Value));
}

void AppendWord(TQmsBuffer& Buffer, quint16 Value, bool LowByteFirst)
{
    // High byte first unless LowByteFirst: 0x1234 appends 12 34, or 34 12.
    const quint8 high = Value >> 8;
    const quint8 low = Value & 0xFF;
    AppendByte(Buffer, LowByteFirst ? low : high);
    AppendByte(Buffer, LowByteFirst ? high : low);
}

void AppendBytes(TQmsBuffer& Buffer, const TQmsBuffer& Data)
{
    Buffer.append(Data);
}

void AppendHexByte(TQmsBuffer& Buffer, quint8 Value)
{
    static const char digits[] = "0123456789ABCDEF";
    Buffer.append(digits[Value >> 4]);
    Buffer.append(digits[Value & 0x0F]);
}

bool ReadByte(const TQmsBuffer& Buffer, qint32& Position, quint8& Value)
{
    Value = 0;
    // Position is 1-based; outside 1..size() the read fails with Value 0 and Position unchanged,
    // so reading past the end is a clean stop.
    if (Position < 1 || Position > Buffer.size())
        return false;
    Value = static_cast<quint8>(Buffer.at(Position - 1));
    ++Position;
    return true;
}

bool ReadWord(const TQmsBuffer& Buffer, qint32& Position, quint16& Value)
{
    // A half read leaves Position advanced by the one byte that was there.
    Value = 0;
    quint8 high = 0;
    quint8 low = 0;
    if (!ReadByte(Buffer, Position, high) || !ReadByte(Buffer, Position, low))
        return false;
    Value = WordFromBytes(high, low);
    return true;
}

bool ReadHexByte(const TQmsBuffer& Buffer, qint32& Position, quint8& Value)
{
    quint16 pair = 0;
    if (!ReadWord(Buffer, Position, pair))
        return false;
    // The first character is the high byte of the pair: bytes '3' 'F' give the text "3F" for the
    // conversion.
    const QString text = QString(QChar(pair >> 8)) + QChar(pair & 0xFF);
    // A pair that is not hexadecimal reads as 0: the caller cannot tell it from "00".
    Value = static_cast<quint8>(StrToInt64Ex(text, false, 0) & 0xFF);
    return true;
}

bool MatchByte(const TQmsBuffer& Buffer, qint32& Position, quint8 Expected)
{
    const qint32 start = Position;
    quint8 value = 0;
    if (ReadByte(Buffer, Position, value) && value == Expected)
        return true;
    // Restoring start undoes the byte that an unmatched read took, so the caller can try another
    // value at the same place.
    Position = start;
    return false;
}

bool MatchWord(const TQmsBuffer& Buffer, qint32& Position, quint16 Expected)
{
    const qint32 start = Position;
    quint16 value = 0;
    if (ReadWord(Buffer, Position, value) && value == Expected)
        return true;
    // This also undoes the one byte that a half read leaves consumed.
    Position = start;
    return false;
}

bool MatchNextByte(const TQmsBuffer& Buffer1, const TQmsBuffer& Buffer2, qint32& Position1, qint32& Position2)
{
    const qint32 start1 = Position1;
    quint8 value = 0;
    if (!ReadByte(Buffer1, Position1, value))
        return false;
    // MatchByte restores Position2 on a mismatch and Position1 is restored here, so both advance
    // together or neither moves.
    if (MatchByte(Buffer2, Position2, value))
        return true;
    Position1 = start1;
    return false;
}

bool MatchNextWord(const TQmsBuffer& Buffer1, const TQmsBuffer& Buffer2, qint32& Position1, qint32& Position2)
{
    const qint32 start1 = Position1;
    quint16 value = 0;
    if (!ReadWord(Buffer1, Position1, value))
        return false;
    if (MatchWord(Buffer2, Position2, value))
        return true;
    Position1 = start1;
    return false;
}

quint16 WordFromBytes(quint8 High, quint8 Low)
{
    return static_cast<quint16>(High * 256 + Low);
}

quint16 SwapBytes(quint16 Value)
{
    // 0x1234 becomes 0x3412.
    return static_cast<quint16>((Value & 0xFF) * 256 + (Value >> 8));
}

qint32 ClampLastIndex(qint32 Length, qint32 Last)
{
    // With Length 10: Last 12 gives 10, 0 gives 10, -3 gives 7, -15 gives 0 (no byte).
    if (Last >= 1)
        return std::min(Last, Length);
    if (Last == 0)
        return Length;
    return static_cast<qint32>(std::max<qint64>(qint64(Length) + Last, 0));
}

qint32 LastIndex(const TQmsBuffer& Buffer, qint32 Last)
{
    return ClampLastIndex(static_cast<qint32>(Buffer.size()), Last);
}

qint32 ClampFirstIndex(qint32 Length, qint32 First, qint32 ResolvedLast)
{
    // 64 bits so that 1 - First cannot overflow for the most negative First.
    qint64 first = First >= 1 ? qint64(First) : First == 0 ? 1 : 1 - qint64(First);
    // With Length 10 and a resolved last of 7: First -2 skips two bytes to 3, First 15 falls to 7;
    // so whenever last is at least 1 the range holds at least one byte.
    first = std::min({first, qint64(Length), qint64(ResolvedLast)});
    return static_cast<qint32>(std::max<qint64>(first, 1));
}

qint32 FirstIndex(const TQmsBuffer& Buffer, qint32 First, qint32 ResolvedLast)
{
    return ClampFirstIndex(static_cast<qint32>(Buffer.size()), First, ResolvedLast);
}

quint16 Crc16(const TQmsBuffer& Buffer, qint32 First, qint32 Last)
{
    quint16 crc = 0xFFFF;
    const qint32 last = LastIndex(Buffer, Last);
    // An empty range gives the initial 0xFFFF unchanged.
    if (last == 0)
        return crc;
    const char* bytes = Buffer.constData();
    for (qint32 i = FirstIndex(Buffer, First, last); i <= last; ++i) {
        // Each byte is folded in bit by bit, low bit first, with the reflected polynomial 0xA001;
        // "123456789" gives 0x4B37.
        crc ^= static_cast<quint8>(bytes[i - 1]);
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = crc & 1;
            crc >>= 1;
            if (carry)
                crc ^= 0xA001;
        }
    }
    return crc;
}

quint8 Lrc(const TQmsBuffer& Buffer, qint32 First, qint32 Last)
{
    const qint32 last = LastIndex(Buffer, Last);
    if (last == 0)
        return 0;
    quint8 sum = 0;
    for (qint32 i = FirstIndex(Buffer, First, last); i <= last; ++i)
        sum = static_cast<quint8>(sum + static_cast<quint8>(Buffer.at(i - 1)));
    // The two's complement of the byte sum, so all bytes plus the LRC add to 0 modulo 256: bytes
    // 01 03 sum to 4 and give 0xFC; a sum of 0 gives 0.
    return static_cast<quint8>(0x100 - sum);
}

void AppendWithSeparator(QString& Text, const QString& Item, const QString& Separator)
{
    if (!Text.isEmpty())
        Text += Separator;
    Text += Item;
}

void CutLeft(QString& Text, qint32 Count, QString& Head)
{
    Head.clear();
    if (Text.isEmpty() || Count < 1)
        return;
    // A Count beyond the text takes all of it, and only the characters taken are removed.
    Head = Text.left(Count);
    Text.remove(0, Head.size());
}

bool CharInByteSet(QChar Character, const TQmsByteSet& Set)
{
    // The bound comes first, since std::bitset::test throws for a position of 256 or more.
    return Character.unicode() <= 255 && Set.test(Character.unicode());
}
