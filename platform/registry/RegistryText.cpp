/*
 * Converts between the bytes of a registry export file and a key tree. Parsing first decodes the
 * bytes: UTF-16LE after a byte-order mark, otherwise UTF-8 (optional mark), or Latin-1 for a
 * REGEDIT4 file that is not valid UTF-8. It then splits the text into lines, noting whether the
 * last one ended with a line break, and feeds them to a parser that applies key lines, key
 * removals and value lines to the tree in file order. Formatting walks the tree parents first and
 * writes the version 5 form as UTF-8. Text values are quoted only when they read back byte for
 * byte; everything else is written as hexadecimal.
 */
#include "platform/registry/RegistryText.h"

#include <QStringDecoder>

namespace {

const QString HeaderVersion5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString HeaderVersion4 = QStringLiteral("REGEDIT4");
// The registry editor wraps hexadecimal data so that a line with its backslash fits in 80 columns.
constexpr qsizetype WrapColumn = 79;

struct TTextLine
{
    QString Text;
    bool Terminated = true; // false only for a last line without its line break
};

bool DecodeFileText(const QByteArray& Bytes, QString& Text, QString& Error)
{
    if (Bytes.startsWith("\xFF\xFE")) {
        // With the two-byte mark counted, an odd total means a UTF-16 unit is cut in half.
        if (Bytes.size() % 2 != 0) {
            Error = QStringLiteral("the file ends in the middle of a character");
            return false;
        }
        QStringDecoder utf16(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        Text = utf16(QByteArrayView(Bytes).sliced(2));
        if (!utf16.hasError())
            return true;
        Error = QStringLiteral("the file is not valid UTF-16 text");
        return false;
    }
    QByteArrayView body(Bytes);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    Text = utf8(body);
    if (!utf8.hasError())
        return true;
    // The Latin-1 fallback applies only to the old header; a version 5 file that is not valid
    // UTF-8 is rejected.
    if (body.startsWith(HeaderVersion4.toLatin1())) {
        // The old form is written in the system's 8-bit code page.
        Text = QString::fromLatin1(body);
        return true;
    }
    Error = QStringLiteral("the file is not valid UTF-8 text");
    return false;
}

QList<TTextLine> SplitLines(const QString& Text)
{
    QList<TTextLine> lines;
    // The carriage return of a CRLF ending is dropped. For "a\nb", "b" is last and non-empty, so
    // it is kept with Terminated false. For "a\n", the empty last part is dropped and "a" stays
    // terminated.
    const QStringList parts = Text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString line = parts[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const bool last = i + 1 == parts.size();
        // The test uses the part before chopping, so a final lone "\r" stays as an empty
        // unterminated line.
        if (last && parts[i].isEmpty())
            break;
        lines.append({line, !last});
    }
    return lines;
}

// Reads a quoted name or text starting at Pos (on the opening quote); \\ and \" are escapes.
bool TakeQuoted(const QString& Line, qsizetype& Pos, QString& Result)
{
    Result.clear();
    // On success Pos ends just past the closing quote. A backslash before any other character is
    // kept as written, so "a\b" reads as a\b. An unclosed text returns false.
    for (++Pos; Pos < Line.size(); ++Pos) {
        const QChar c = Line[Pos];
        if (c == QLatin1Char('"')) {
            ++Pos;
            return true;
        }
        if (c == QLatin1Char('\\') && Pos + 1 < Line.size() &&
            (Line[Pos + 1] == QLatin1Char('\\') || Line[Pos + 1] == QLatin1Char('"')))
            ++Pos;
        Result.append(Line[Pos]);
    }
    return false;
}

QString Quoted(const QString& Text)
{
    QString escaped = Text;
    // Backslashes are doubled first, so the backslashes added before quotes are not doubled again.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool ParseHexNumber(const QString& Text, qsizetype MaxDigits, quint32& Value)
{
    // MaxDigits keeps the value in range: 2 digits for a byte, 8 for 32 bits. A leading sign is
    // refused.
    if (Text.isEmpty() || Text.size() > MaxDigits)
        return false;
    bool ok = false;
    Value = Text.toUInt(&ok, 16);
    return ok && !Text.startsWith(QLatin1Char('+')) && !Text.startsWith(QLatin1Char('-'));
}

bool ParseHexBytes(const QString& Text, QByteArray& Data)
{
    Data.clear();
    // "hex:" with nothing after it is a value with empty data.
    if (Text.trimmed().isEmpty())
        return true;
    // "00, ff" gives two bytes. An empty item, as in "00,,01" or after a trailing comma, fails.
    for (const QString& item : Text.split(QLatin1Char(','))) {
        quint32 byte = 0;
        if (!ParseHexNumber(item.trimmed(), 2, byte))
            return false;
        Data.append(char(byte));
    }
    return true;
}

// In the old form the text types are stored as 8-bit characters; the store keeps UTF-16LE.
QByteArray WidenOldFormText(const QByteArray& Data)
{
    // Each 8-bit character becomes a UTF-16LE unit with a zero high byte, e.g. 41 becomes 41 00,
    // and a final 00 becomes 00 00.
    QByteArray wide;
    for (char c : Data) {
        wide.append(c);
        wide.append('\0');
    }
    return wide;
}

class TRegistryTextParser
{
public:
    TRegistryTextParser(const QList<TTextLine>& Lines, TRegistryKeyNode& Top) : m_lines(Lines), m_top(Top) {}

    bool Parse(QString& Error)
    {
        // m_index is a member because JoinContinuationLines moves it past continuation lines; the
        // loop then carries on after them.
        for (m_index = 0; m_index < m_lines.size(); ++m_index) {
            const QString line = m_lines[m_index].Text.trimmed();
            // Taken before ParseLine, so an error in a continued value names its first line.
            const qsizetype number = m_index + 1;
            if (!ParseLine(line)) {
                Error = QStringLiteral("line %1: %2").arg(number).arg(m_error);
                return false;
            }
        }
        return true;
    }

private:
    bool Fail(const QString& Reason)
    {
        m_error = Reason;
        return false;
    }

    // A name with half a surrogate pair (possible only in a UTF-16 file) cannot be written back
    // as it was read: it would come back renamed, and two keys that differ only there would
    // merge and lose one key's values. Such a file is taken as broken, like any that does not
    // parse. (Text values are kept exactly: they are written as hex(1) then.)
    static QString HalfSurrogatePair() { return QStringLiteral("a name with half a surrogate pair"); }

    bool ParseLine(const QString& Line)
    {
        // Blank and comment lines are skipped anywhere, including before the header.
        if (Line.isEmpty() || Line.startsWith(QLatin1Char(';')))
            return true;
        // The first line that is neither blank nor a comment must be one of the two headers.
        if (!m_sawHeader) {
            m_sawHeader = true;
            m_oldForm = Line == HeaderVersion4;
            return m_oldForm || Line == HeaderVersion5 ? true : Fail(QStringLiteral("no registry file header"));
        }
        if (Line.startsWith(QLatin1Char('[')))
            return ParseKeyLine(Line);
        return ParseValueLine(Line);
    }

    bool ParseKeyLine(const QString& Line)
    {
        if (!Line.endsWith(QLatin1Char(']')) || !CurrentLineComplete())
            return Fail(QStringLiteral("a key line without its closing bracket"));
        QString path = Line.mid(1, Line.size() - 2);
        // "[-ROOT\A]" removes A with all its subkeys. The values that follow, up to the next key
        // line, are read but dropped.
        const bool remove = path.startsWith(QLatin1Char('-'));
        if (remove)
            path.remove(0, 1);
        QStringList parts = path.split(QLatin1Char('\\'));
        // "[A\\B]" splits into A, an empty part and B, so it fails, as does "[]".
        if (parts.contains(QString()))
            return Fail(QStringLiteral("an empty key name"));
        if (!path.isValidUtf16())
            return Fail(HalfSurrogatePair());
        if (remove) {
            const QString last = parts.takeLast();
            // Removing a key that does not exist does nothing. A one-part path removes a root key
            // from Top.
            if (TRegistryKeyNode* parent = m_top.Find(parts))
                parent->RemoveChild(last);
            m_current = nullptr;
            m_skipValues = true;
            return true;
        }
        // Missing keys along the path are created. A repeated key line, in any letter case,
        // reaches the same node, so its values merge.
        m_current = &m_top.EnsurePath(parts);
        m_skipValues = false;
        return true;
    }

    bool ParseValueLine(const QString& Line)
    {
        QString name;
        qsizetype pos = 0;
        // "@" is the default value; its name stays empty.
        if (Line.startsWith(QLatin1Char('@')))
            pos = 1;
        else if (!Line.startsWith(QLatin1Char('"')) || !TakeQuoted(Line, pos, name))
            return Fail(QStringLiteral("neither a key nor a value"));
        if (!name.isValidUtf16())
            return Fail(HalfSurrogatePair());
        while (pos < Line.size() && Line[pos].isSpace())
            ++pos;
        if (pos >= Line.size() || Line[pos] != QLatin1Char('='))
            return Fail(QStringLiteral("a value without \"=\""));
        const QString data = Line.mid(pos + 1).trimmed();
        // After a removal line values are still checked, but none are stored.
        if (!m_current && !m_skipValues)
            return Fail(QStringLiteral("a value before the first key"));
        TRegistryValue value;
        value.Name = name;
        // "name"=- deletes the value.
        if (data == QLatin1String("-")) {
            if (m_current)
                m_current->RemoveValue(name);
            return true;
        }
        if (!ParseData(data, value))
            return false;
        if (m_current)
            m_current->SetValue(value);
        return true;
    }

    bool ParseData(const QString& Data, TRegistryValue& Value)
    {
        if (Data.startsWith(QLatin1Char('"')))
            return ParseTextData(Data, Value);
        // The prefixes match in any case. "dword:" is six characters and "hex" three, so the rest
        // begins with ":" or with "(type):".
        if (Data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive))
            return ParseDwordData(Data.mid(6), Value);
        if (Data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive))
            return ParseHexData(Data.mid(3), Value);
        return Fail(QStringLiteral("a value of unknown form"));
    }

    bool ParseTextData(const QString& Data, TRegistryValue& Value)
    {
        qsizetype pos = 0;
        QString text;
        if (!TakeQuoted(Data, pos, text))
            return Fail(QStringLiteral("a text without its closing quote"));
        // The quoted text must end the line: "a" b fails.
        if (pos != Data.size())
            return Fail(QStringLiteral("characters after a text value"));
        Value.Type = REG_SZ;
        Value.Data = RegistryDataFromText(text);
        return true;
    }

    bool ParseDwordData(const QString& Digits, TRegistryValue& Value)
    {
        quint32 number = 0;
        // dword:0000001f is stored little-endian as 1f 00 00 00. More than eight digits fail.
        if (!CurrentLineComplete() || !ParseHexNumber(Digits, 8, number))
            return Fail(QStringLiteral("a broken dword value"));
        Value.Type = REG_DWORD;
        Value.Data.clear();
        for (int shift = 0; shift < 32; shift += 8)
            Value.Data.append(char((number >> shift) & 0xFF));
        return true;
    }

    bool ParseHexData(const QString& Rest, TRegistryValue& Value)
    {
        const qsizetype colon = Rest.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return Fail(QStringLiteral("a hex value without \":\""));
        const QString typeText = Rest.left(colon);
        // "hex:" is REG_BINARY. "hex(2):" is type 2, and the type digits are hexadecimal, so
        // hex(b) is type 11.
        quint32 type = REG_BINARY;
        if (!typeText.isEmpty()) {
            if (!typeText.startsWith(QLatin1Char('(')) || !typeText.endsWith(QLatin1Char(')')) ||
                !ParseHexNumber(typeText.mid(1, typeText.size() - 2), 8, type))
                return Fail(QStringLiteral("a hex value of unknown type"));
        }
        QString bytes = Rest.mid(colon + 1);
        if (!JoinContinuationLines(bytes))
            return false;
        // Checked on the last line read, after joining, so a continued value cut off at the end of
        // the file fails.
        if (!CurrentLineComplete() || !ParseHexBytes(bytes, Value.Data))
            return Fail(QStringLiteral("broken hexadecimal data"));
        Value.Type = type;
        // Only the text types are widened; other old-form data stays as read.
        if (m_oldForm && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ))
            Value.Data = WidenOldFormText(Value.Data);
        return true;
    }

    // Hexadecimal data goes on on the next line after a trailing backslash.
    bool JoinContinuationLines(QString& Bytes)
    {
        // "00,01,\" followed by "  02" joins into "00,01,02".
        while (Bytes.endsWith(QLatin1Char('\\'))) {
            Bytes.chop(1);
            if (m_index + 1 >= m_lines.size())
                return Fail(QStringLiteral("the file ends inside a continued value"));
            ++m_index;
            Bytes += m_lines[m_index].Text.trimmed();
        }
        return true;
    }

    // A key or a number on a last line without its line break may have been cut off: such a
    // file is taken as broken rather than read with a wrong name or value. (A quoted text shows
    // its own end.)
    bool CurrentLineComplete() const { return m_lines[m_index].Terminated; }

    const QList<TTextLine>& m_lines;
    TRegistryKeyNode& m_top;
    qsizetype m_index = 0;
    TRegistryKeyNode* m_current = nullptr;
    bool m_skipValues = false;
    bool m_sawHeader = false;
    bool m_oldForm = false;
    QString m_error;
};

// A REG_SZ value that can stand in quotes: whole UTF-16 text with one final null and no line
// breaks. Anything else is written as hex(1) so that it reads back byte for byte.
bool IsQuotableText(const TRegistryValue& Value, QString& Text)
{
    // The data must be whole UTF-16 units, at least one. The length check allows a single null, at
    // the end: "a" with its null is 4 bytes and passes, while "a", null, "b", null is 8 bytes,
    // reads as "a" and goes to hex(1).
    if (Value.Type != REG_SZ || Value.Data.size() < 2 || Value.Data.size() % 2 != 0)
        return false;
    Text = RegistryTextFromData(Value.Data);
    return (Text.size() + 1) * 2 == Value.Data.size() && Text.isValidUtf16() && !Text.contains(QLatin1Char('\n')) &&
           !Text.contains(QLatin1Char('\r'));
}

void AppendHexValue(QString& Out, const QString& Prefix, const QByteArray& Data)
{
    QString line = Prefix;
    for (qsizetype i = 0; i < Data.size(); ++i) {
        // Each byte becomes two lowercase hex digits, followed by a comma except for the last
        // byte.
        QString piece = QStringLiteral("%1").arg(quint8(Data[i]), 2, 16, QLatin1Char('0'));
        if (i + 1 < Data.size())
            piece += QLatin1Char(',');
        // A line wraps before a piece would pass column 79. Continuation lines begin with two
        // spaces.
        if (line.size() + piece.size() > WrapColumn) {
            Out += line + QLatin1String("\\\n");
            line = QStringLiteral("  ");
        }
        line += piece;
    }
    Out += line + QLatin1Char('\n');
}

void AppendValue(QString& Out, const TRegistryValue& Value)
{
    const QString name = Value.Name.isEmpty() ? QStringLiteral("@") : Quoted(Value.Name);
    QString text;
    if (IsQuotableText(Value, text))
        Out += name + QLatin1Char('=') + Quoted(text) + QLatin1Char('\n');
    else if (Value.Type == REG_DWORD && Value.Data.size() == 4) {
        // Assembled little-endian; the top byte is widened to quint32 before the 24-bit shift. 1f
        // 00 00 00 gives dword:0000001f.
        const quint32 number = quint8(Value.Data[0]) | quint8(Value.Data[1]) << 8 | quint8(Value.Data[2]) << 16 |
                               quint32(quint8(Value.Data[3])) << 24;
        Out += name + QStringLiteral("=dword:%1\n").arg(number, 8, 16, QLatin1Char('0'));
    } else if (Value.Type == REG_BINARY)
        AppendHexValue(Out, name + QLatin1String("=hex:"), Value.Data);
    else
        AppendHexValue(Out, name + QStringLiteral("=hex(%1):").arg(Value.Type, 0, 16), Value.Data);
}

void AppendKey(QString& Out, const TRegistryKeyNode& Key, const QString& Path, bool IsRoot)
{
    // A root key always exists; its line is only needed for values of its own.
    if (!IsRoot || !Key.Values().isEmpty()) {
        Out += QLatin1String("\n[") + Path + QLatin1String("]\n");
        for (const TRegistryValue& value : Key.Values())
            AppendValue(Out, value);
    }
    // Children follow their parent's values, in the order they were added, each path joined with a
    // backslash.
    for (const auto& child : Key.Children())
        AppendKey(Out, *child, Path + QLatin1Char('\\') + child->Name(), false);
}

} // namespace

bool ParseRegistryText(const QByteArray& Bytes, TRegistryKeyNode& Top, QString& Error)
{
    QString text;
    if (!DecodeFileText(Bytes, text, Error))
        return false;
    const QList<TTextLine> lines = SplitLines(text);
    // Top is filled in place, so a failure part way leaves whatever was applied so far.
    return TRegistryTextParser(lines, Top).Parse(Error);
}

QByteArray FormatRegistryText(const TRegistryKeyNode& Top)
{
    // The output is always the version 5 form in UTF-8, whatever form was read. Old-form text
    // values keep their widened UTF-16 data.
    QString out = HeaderVersion5 + QLatin1Char('\n');
    for (const auto& root : Top.Children())
        AppendKey(out, *root, root->Name(), true);
    out += QLatin1Char('\n');
    return out.toUtf8();
}
