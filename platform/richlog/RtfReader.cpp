#include "platform/richlog/RtfReader.h"

#include "platform/richlog/TextStyleIndex.h"

#include <QHash>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

constexpr size_t MaxDepth = 256;
constexpr qint32 MaxWordLength = 32;
// A file is read in slices of this size, and its items handed on in batches of about this many.
constexpr qint64 ReadSlice = 1 << 18;
constexpr size_t HandOverItems = 1024;

// Windows-1252 for the bytes 0x80 to 0x9F; the other bytes map to the same code point.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QChar FromCp1252(quint8 Byte)
{
    return QChar(Byte >= 0x80 && Byte < 0xA0 ? Cp1252High[Byte - 0x80] : char16_t(Byte));
}

struct CharFormat
{
    qint32 Font = -1; // -1: the document's default font
    qint32 HalfPoints = 24;
    qint32 Color = 0;
    qint32 Back = 0;
    qint32 CharStyle = -1;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;

    bool operator==(const CharFormat&) const = default;
};

enum class Destination : quint8
{
    Text,
    Skip,
    FontTable,
    ColorTable,
    StyleSheet
};

struct GroupState
{
    CharFormat Char;
    Qt::Alignment Alignment = Qt::AlignLeft;
    qint32 ParaStyle = 0;
    Destination Dest = Destination::Text;
    qint32 UnicodeSkip = 1;
};

bool IsSkippedDestination(const QByteArray& Word)
{
    static const QList<QByteArray> skipped = {"info",
                                              "pict",
                                              "object",
                                              "header",
                                              "headerl",
                                              "headerr",
                                              "headerf",
                                              "footer",
                                              "footerl",
                                              "footerr",
                                              "footerf",
                                              "footnote",
                                              "annotation",
                                              "xe",
                                              "tc",
                                              "txe",
                                              "rxe",
                                              "listtable",
                                              "listoverridetable",
                                              "revtbl",
                                              "rsidtbl",
                                              "generator",
                                              "themedata",
                                              "colorschememapping",
                                              "datastore",
                                              "latentstyles",
                                              "pgdsctbl",
                                              "fldinst",
                                              "shp",
                                              "nonshppict",
                                              "xmlnstbl",
                                              "filetbl",
                                              "bkmkstart",
                                              "bkmkend",
                                              "atnid",
                                              "atnauthor",
                                              "template",
                                              "docvar",
                                              "userprops"};
    return skipped.contains(Word);
}

class RtfParser
{
public:
    RtfParser(const QByteArray& Data, RichLogStyleSheet& Styles, RichLogItems& Items)
        : m_data(Data), m_p(m_data.constData()), m_end(m_p + m_data.size()), m_styles(Styles), m_styleIndex(Styles),
          m_items(Items), m_paraFirst(Items.size())
    {}
    // Reads from the device in slices; the items of ended paragraphs go to TakeItems in batches.
    RtfParser(QIODevice& Device, RichLogStyleSheet& Styles, RichLogItems& Items, const RtfItemsTaker& TakeItems)
        : m_device(&Device), m_p(nullptr), m_end(nullptr), m_styles(Styles), m_styleIndex(Styles), m_items(Items),
          m_paraFirst(Items.size()), m_takeItems(&TakeItems)
    {}

    bool Run();

private:
    // True while input is left; the next slice is read when the current one is used up.
    bool More() { return m_p < m_end || Available(1); }
    // Whether Count bytes of input lie ahead, read into one piece of memory from m_p on.
    bool Available(qint64 Count);
    void SkipBytes(qint64 Count);
    void OpenGroup();
    bool CloseGroup(); // false when the document's outermost group closed
    void ControlWord(const QByteArray& Word, bool HasParam, qint32 Param);
    void ControlSymbol(char Symbol);
    bool Destinations(const QByteArray& Word);
    bool CharacterWords(const QByteArray& Word, bool HasParam, qint32 Param);
    void PlainText(QChar Char);
    void FlushRun();
    void EndParagraph();
    void EndDocument();
    qint32 StyleOf(const CharFormat& Format);
    QColor ColorAt(qint32 Index) const;
    void CommitTableEntry();

    GroupState& State() { return m_stack.back(); }

    QIODevice* m_device = nullptr; // null: the whole input is in m_data
    QByteArray m_data;
    const char* m_p;
    const char* m_end;
    RichLogStyleSheet& m_styles;
    TextStyleIndex m_styleIndex; // every run looks its style up: a scan of the sheet would be quadratic
    RichLogItems& m_items;

    std::vector<GroupState> m_stack;
    size_t m_flattened = 0; // groups deeper than MaxDepth, read with their parent's state
    bool m_starPending = false;
    qint32 m_skipChars = 0; // fallback characters after \uN still to skip

    qint32 m_defaultFont = 0;
    QHash<qint32, QString> m_fonts;
    QList<QColor> m_colors;
    QHash<qint32, QString> m_charStyleNames;
    QHash<qint32, QString> m_paraStyleNames;
    // The table entry being read (font, colour or style).
    QString m_entryText;
    qint32 m_entryNumber = -1;
    bool m_entryIsChar = false;
    bool m_entryIgnored = false;
    qint32 m_red = -1, m_green = -1, m_blue = -1;

    QString m_runText;
    CharFormat m_runFormat;
    bool m_paraHasItems = false;
    size_t m_paraFirst;
    CharFormat m_lastFormat;
    qint32 m_lastStyle = -1;
    const RtfItemsTaker* m_takeItems = nullptr;
};

bool RtfParser::Available(qint64 Count)
{
    while (m_end - m_p < Count) {
        const QByteArray next = m_device ? m_device->read(ReadSlice) : QByteArray();
        if (next.isEmpty())
            return false;
        m_data = QByteArray(m_p, m_end - m_p) + next;
        m_p = m_data.constData();
        m_end = m_p + m_data.size();
    }
    return true;
}

void RtfParser::SkipBytes(qint64 Count)
{
    while (Count > 0 && More()) {
        const qint64 step = std::min<qint64>(Count, m_end - m_p);
        m_p += step;
        Count -= step;
    }
}

bool RtfParser::Run()
{
    while (More() && (*m_p == ' ' || *m_p == '\r' || *m_p == '\n' || *m_p == '\t'))
        ++m_p;
    if (!Available(5) || memcmp(m_p, "{\\rtf", 5) != 0)
        return false;
    while (More()) {
        const char c = *m_p++;
        if (c == '{') {
            OpenGroup();
        } else if (c == '}') {
            if (!CloseGroup()) {
                EndDocument();
                return true;
            }
        } else if (c == '\\') {
            if (!More())
                break;
            if (std::isalpha(static_cast<unsigned char>(*m_p))) {
                QByteArray word;
                while (More() && std::isalpha(static_cast<unsigned char>(*m_p)) && word.size() < MaxWordLength)
                    word += *m_p++;
                while (More() && std::isalpha(static_cast<unsigned char>(*m_p)))
                    ++m_p; // an absurdly long word: the rest of its letters are dropped
                bool negative = false;
                if (More() && *m_p == '-') {
                    negative = true;
                    ++m_p;
                }
                qint64 value = 0;
                bool hasParam = false;
                while (More() && std::isdigit(static_cast<unsigned char>(*m_p))) {
                    value = std::min<qint64>(value * 10 + (*m_p++ - '0'), 0x7FFFFFFF);
                    hasParam = true;
                }
                if (More() && *m_p == ' ')
                    ++m_p;
                if (!m_stack.empty())
                    ControlWord(word, hasParam, qint32(negative ? -value : value));
            } else {
                ControlSymbol(*m_p++);
            }
        } else if (c == '\r' || c == '\n' || c == '\0') {
            continue;
        } else if (!m_stack.empty()) {
            PlainText(FromCp1252(quint8(c)));
        }
    }
    EndDocument();
    return false; // the outermost group never closed: the file was cut short
}

void RtfParser::OpenGroup()
{
    m_skipChars = 0;
    m_starPending = false;
    if (m_stack.size() >= MaxDepth) {
        ++m_flattened;
        return;
    }
    if (m_stack.empty()) {
        m_stack.emplace_back();
        return;
    }
    m_stack.push_back(m_stack.back());
    if (State().Dest == Destination::StyleSheet || State().Dest == Destination::FontTable) {
        m_entryText.clear();
        m_entryNumber = -1;
        m_entryIsChar = false;
        m_entryIgnored = false;
    }
}

bool RtfParser::CloseGroup()
{
    m_skipChars = 0;
    m_starPending = false;
    if (m_flattened > 0) {
        --m_flattened;
        return true;
    }
    // The outermost group keeps its state, so that the end of the document can use it.
    if (m_stack.size() <= 1)
        return false;
    const Destination closing = State().Dest;
    m_stack.pop_back();
    // A style sheet entry written without its closing ";" still counts.
    if ((closing == Destination::StyleSheet || closing == Destination::FontTable) && State().Dest == closing &&
        !m_entryText.trimmed().isEmpty())
        CommitTableEntry();
    return true;
}

void RtfParser::ControlSymbol(char Symbol)
{
    if (m_stack.empty())
        return;
    switch (Symbol) {
    case '*':
        m_starPending = true;
        return;
    case '\'': {
        qint32 value = 0;
        qint32 digits = 0;
        while (digits < 2 && More() && std::isxdigit(static_cast<unsigned char>(*m_p))) {
            const char h = *m_p++;
            value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            ++digits;
        }
        if (digits > 0)
            PlainText(FromCp1252(quint8(value)));
        return;
    }
    case '\\':
    case '{':
    case '}':
        PlainText(QChar::fromLatin1(Symbol));
        return;
    case '~':
        PlainText(QChar(0x00A0));
        return;
    case '_':
        PlainText(QChar(0x2011));
        return;
    case '\r':
    case '\n':
        ControlWord("par", false, 0);
        return;
    default:
        if (m_skipChars > 0)
            --m_skipChars;
        return; // \- (optional hyphen), \: and unknown symbols
    }
}

void RtfParser::ControlWord(const QByteArray& Word, bool HasParam, qint32 Param)
{
    const bool starred = m_starPending;
    m_starPending = false;
    if (Word == "bin") {
        // Binary data: skip its bytes, but never past the end of the input.
        SkipBytes(std::max(Param, 0));
        return;
    }
    if (m_skipChars > 0) {
        --m_skipChars;
        return;
    }
    if (State().Dest == Destination::Skip)
        return;
    if (Destinations(Word))
        return;
    if (starred && !(State().Dest == Destination::StyleSheet && Word == "cs")) {
        // An optional destination that the reader does not know.
        State().Dest = Destination::Skip;
        return;
    }
    switch (State().Dest) {
    case Destination::FontTable:
        if (Word == "f")
            m_entryNumber = Param;
        return;
    case Destination::ColorTable:
        if (Word == "red")
            m_red = std::clamp(Param, 0, 255);
        else if (Word == "green")
            m_green = std::clamp(Param, 0, 255);
        else if (Word == "blue")
            m_blue = std::clamp(Param, 0, 255);
        return;
    case Destination::StyleSheet:
        if (Word == "s" || Word == "cs") {
            m_entryNumber = Param;
            m_entryIsChar = Word == "cs";
        } else if (Word == "ds" || Word == "ts") {
            m_entryIgnored = true;
        }
        return;
    default:
        break;
    }
    if (CharacterWords(Word, HasParam, Param))
        return;
    if (Word == "par" || Word == "line" || Word == "cell" || Word == "nestcell" || Word == "sect" || Word == "page") {
        EndParagraph();
    } else if (Word == "row" || Word == "nestrow") {
        if (!m_runText.isEmpty() || m_paraHasItems)
            EndParagraph();
    } else if (Word == "pard") {
        State().Alignment = Qt::AlignLeft;
        State().ParaStyle = 0;
    } else if (Word == "ql") {
        State().Alignment = Qt::AlignLeft;
    } else if (Word == "qc") {
        State().Alignment = Qt::AlignHCenter;
    } else if (Word == "qr") {
        State().Alignment = Qt::AlignRight;
    } else if (Word == "qj") {
        State().Alignment = Qt::AlignJustify;
    } else if (Word == "s") {
        State().ParaStyle = Param;
    } else if (Word == "deff") {
        m_defaultFont = Param;
    } else if (Word == "uc") {
        State().UnicodeSkip = std::clamp(Param, 0, 16);
    } else if (Word == "u") {
        PlainText(QChar(char16_t(Param < 0 ? Param + 65536 : Param)));
        m_skipChars = State().UnicodeSkip;
    } else {
        static const QHash<QByteArray, char16_t> symbols = {
            {"tab", u'\t'},     {"emdash", 0x2014},    {"endash", 0x2013},    {"lquote", 0x2018},
            {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"bullet", 0x2022},
            {"emspace", u' '},  {"enspace", u' '},     {"qmspace", u' '}};
        const auto found = symbols.constFind(Word);
        if (found != symbols.constEnd())
            PlainText(QChar(*found));
    }
}

bool RtfParser::Destinations(const QByteArray& Word)
{
    if (Word == "fonttbl")
        State().Dest = Destination::FontTable;
    else if (Word == "colortbl")
        State().Dest = Destination::ColorTable;
    else if (Word == "stylesheet")
        State().Dest = Destination::StyleSheet;
    else if (IsSkippedDestination(Word))
        State().Dest = Destination::Skip;
    else
        return false;
    m_entryText.clear();
    m_entryNumber = -1;
    return true;
}

bool RtfParser::CharacterWords(const QByteArray& Word, bool HasParam, qint32 Param)
{
    CharFormat& f = State().Char;
    const bool on = !HasParam || Param != 0;
    if (Word == "plain")
        f = CharFormat();
    else if (Word == "f")
        f.Font = Param;
    else if (Word == "fs")
        f.HalfPoints = std::clamp(HasParam ? Param : 24, 1, 3276);
    else if (Word == "cf")
        f.Color = Param;
    else if (Word == "cb" || Word == "highlight" || Word == "chcbpat")
        f.Back = Param;
    else if (Word == "b")
        f.Bold = on;
    else if (Word == "i")
        f.Italic = on;
    else if (Word == "ul" || Word == "uld" || Word == "uldb" || Word == "ulw" || Word == "uldash")
        f.Underline = on;
    else if (Word == "ulnone")
        f.Underline = false;
    else if (Word == "cs")
        f.CharStyle = Param;
    else
        return false;
    return true;
}

void RtfParser::PlainText(QChar Char)
{
    if (m_skipChars > 0) {
        --m_skipChars;
        return;
    }
    switch (State().Dest) {
    case Destination::Skip:
        return;
    case Destination::FontTable:
    case Destination::StyleSheet:
        if (Char == u';')
            CommitTableEntry();
        else
            m_entryText += Char;
        return;
    case Destination::ColorTable:
        if (Char == u';') {
            m_colors.append(m_red < 0 && m_green < 0 && m_blue < 0
                                ? QColor()
                                : QColor(std::max(m_red, 0), std::max(m_green, 0), std::max(m_blue, 0)));
            m_red = m_green = m_blue = -1;
        }
        return;
    case Destination::Text:
        break;
    }
    if (!m_runText.isEmpty() && !(m_runFormat == State().Char))
        FlushRun();
    if (m_runText.isEmpty())
        m_runFormat = State().Char;
    m_runText += Char;
}

void RtfParser::CommitTableEntry()
{
    const QString name = m_entryText.trimmed();
    if (State().Dest == Destination::FontTable && m_entryNumber >= 0)
        m_fonts.insert(m_entryNumber, name);
    else if (State().Dest == Destination::StyleSheet && m_entryNumber >= 0 && !m_entryIgnored)
        (m_entryIsChar ? m_charStyleNames : m_paraStyleNames).insert(m_entryNumber, name);
    m_entryText.clear();
    m_entryNumber = -1;
}

QColor RtfParser::ColorAt(qint32 Index) const
{
    return Index > 0 && Index < m_colors.size() ? m_colors[Index] : QColor();
}

qint32 RtfParser::StyleOf(const CharFormat& Format)
{
    if (m_lastStyle >= 0 && Format == m_lastFormat)
        return m_lastStyle;
    RichTextStyle wanted;
    wanted.StyleName = m_charStyleNames.value(Format.CharStyle);
    wanted.FontName = m_fonts.value(Format.Font >= 0 ? Format.Font : m_defaultFont);
    if (wanted.FontName.isEmpty())
        wanted.FontName = m_fonts.value(m_defaultFont, m_styles.TextStyles.isEmpty() ? QStringLiteral("Arial")
                                                                                     : m_styles.TextStyles[0].FontName);
    wanted.Size = (Format.HalfPoints + 1) / 2;
    wanted.Color = ColorAt(Format.Color);
    wanted.BackColor = ColorAt(Format.Back);
    wanted.Bold = Format.Bold;
    wanted.Italic = Format.Italic;
    wanted.Underline = Format.Underline;
    m_lastFormat = Format;
    m_lastStyle = m_styleIndex.FindOrAdd(wanted);
    return m_lastStyle;
}

void RtfParser::FlushRun()
{
    if (m_runText.isEmpty())
        return;
    RichLogItem item;
    item.Text = m_runText;
    item.StyleNo = StyleOf(m_runFormat);
    item.ParaStart = !m_paraHasItems;
    m_items.push_back(std::move(item));
    m_paraHasItems = true;
    m_runText.clear();
}

void RtfParser::EndParagraph()
{
    FlushRun();
    if (!m_paraHasItems) {
        RichLogItem empty;
        empty.StyleNo = StyleOf(State().Char);
        m_items.push_back(std::move(empty));
    }
    RichParaStyle wanted;
    wanted.StyleName = m_paraStyleNames.value(State().ParaStyle);
    wanted.Alignment = State().Alignment;
    const qint32 paraNo = m_styles.FindOrAddParaStyle(wanted);
    for (size_t i = m_paraFirst; i < m_items.size(); ++i)
        m_items[i].ParaNo = paraNo;
    m_paraHasItems = false;
    m_paraFirst = m_items.size();
    if (m_takeItems && m_items.size() >= HandOverItems) {
        (*m_takeItems)(m_items);
        m_items.clear();
        m_paraFirst = 0;
    }
}

void RtfParser::EndDocument()
{
    if (m_stack.empty())
        return;
    // A last paragraph without its \par still counts when it holds text.
    FlushRun();
    if (m_paraHasItems)
        EndParagraph();
}

} // namespace

bool ReadRtf(const QByteArray& Data, RichLogStyleSheet& Styles, RichLogItems& Items)
{
    RtfParser parser(Data, Styles, Items);
    return parser.Run();
}

bool ReadRtf(QIODevice& Device, RichLogStyleSheet& Styles, const RtfItemsTaker& TakeItems)
{
    RichLogItems items;
    RtfParser parser(Device, Styles, items, TakeItems);
    const bool complete = parser.Run();
    if (!items.empty())
        TakeItems(items);
    return complete;
}
