#include "platform/richlog/RtfReader.h"

#include "platform/richlog/TextStyleIndex.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

// A saved history of a million lines is a hundred MiB of RTF that the console reads before its
// window shows, so the reader works on the bytes themselves: control words are looked up in a
// table without building a string, text between them is decoded in one go, each item's text is
// allocated once, and a run's style is looked up once per format rather than once per run.

namespace {

constexpr size_t MaxDepth = 256;
constexpr qint32 MaxWordLength = 32;
// A file is read in slices of this size, and its items handed on in batches of about this many.
constexpr qint64 ReadSlice = 1 << 18;
constexpr size_t HandOverItems = 1024;
// Formats whose styles the reader keeps at hand; a log has a handful, a foreign file a few dozen.
constexpr qsizetype MaxFormatsKept = 1024;

// Windows-1252 for the bytes 0x80 to 0x9F; the other bytes map to the same code point.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t FromCp1252(quint8 Byte)
{
    return Byte >= 0x80 && Byte < 0xA0 ? Cp1252High[Byte - 0x80] : char16_t(Byte);
}

// RTF's control words are ASCII letters, whatever the locale says about other bytes.
bool IsLetter(char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

bool IsHexDigit(char C)
{
    return IsDigit(C) || ((C | 0x20) >= 'a' && (C | 0x20) <= 'f');
}

// Bytes that end a stretch of plain text: group marks, escapes and the line ends RTF ignores.
constexpr std::array<bool, 256> TextEnds = [] {
    std::array<bool, 256> ends{};
    for (const char c : {'{', '}', '\\', '\r', '\n', '\0'})
        ends[quint8(c)] = true;
    return ends;
}();

// The control words that the reader acts on; words of one kind act alike everywhere.
enum class Word : quint8
{
    Unknown,
    Bin,
    FontTable,
    ColorTable,
    StyleSheet,
    SkippedDestination,
    F,
    Red,
    Green,
    Blue,
    S,
    Cs,
    EntryIgnored, // ds, ts: table styles and section styles of the style sheet
    Plain,
    Fs,
    Cf,
    Background,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    ParagraphEnd,
    RowEnd,
    Pard,
    Ql,
    Qc,
    Qr,
    Qj,
    Deff,
    Uc,
    U,
    Symbol,
};

struct KnownWord
{
    std::string_view Name;
    Word Kind;
    char16_t Symbol = 0;
};

constexpr KnownWord KnownWords[] = {
    {"bin", Word::Bin},
    {"fonttbl", Word::FontTable},
    {"colortbl", Word::ColorTable},
    {"stylesheet", Word::StyleSheet},
    {"info", Word::SkippedDestination},
    {"pict", Word::SkippedDestination},
    {"object", Word::SkippedDestination},
    {"header", Word::SkippedDestination},
    {"headerl", Word::SkippedDestination},
    {"headerr", Word::SkippedDestination},
    {"headerf", Word::SkippedDestination},
    {"footer", Word::SkippedDestination},
    {"footerl", Word::SkippedDestination},
    {"footerr", Word::SkippedDestination},
    {"footerf", Word::SkippedDestination},
    {"footnote", Word::SkippedDestination},
    {"annotation", Word::SkippedDestination},
    {"xe", Word::SkippedDestination},
    {"tc", Word::SkippedDestination},
    {"txe", Word::SkippedDestination},
    {"rxe", Word::SkippedDestination},
    {"listtable", Word::SkippedDestination},
    {"listoverridetable", Word::SkippedDestination},
    {"revtbl", Word::SkippedDestination},
    {"rsidtbl", Word::SkippedDestination},
    {"generator", Word::SkippedDestination},
    {"themedata", Word::SkippedDestination},
    {"colorschememapping", Word::SkippedDestination},
    {"datastore", Word::SkippedDestination},
    {"latentstyles", Word::SkippedDestination},
    {"pgdsctbl", Word::SkippedDestination},
    {"fldinst", Word::SkippedDestination},
    {"shp", Word::SkippedDestination},
    {"nonshppict", Word::SkippedDestination},
    {"xmlnstbl", Word::SkippedDestination},
    {"filetbl", Word::SkippedDestination},
    {"bkmkstart", Word::SkippedDestination},
    {"bkmkend", Word::SkippedDestination},
    {"atnid", Word::SkippedDestination},
    {"atnauthor", Word::SkippedDestination},
    {"template", Word::SkippedDestination},
    {"docvar", Word::SkippedDestination},
    {"userprops", Word::SkippedDestination},
    {"f", Word::F},
    {"red", Word::Red},
    {"green", Word::Green},
    {"blue", Word::Blue},
    {"s", Word::S},
    {"cs", Word::Cs},
    {"ds", Word::EntryIgnored},
    {"ts", Word::EntryIgnored},
    {"plain", Word::Plain},
    {"fs", Word::Fs},
    {"cf", Word::Cf},
    {"cb", Word::Background},
    {"highlight", Word::Background},
    {"chcbpat", Word::Background},
    {"b", Word::Bold},
    {"i", Word::Italic},
    {"ul", Word::Underline},
    {"uld", Word::Underline},
    {"uldb", Word::Underline},
    {"ulw", Word::Underline},
    {"uldash", Word::Underline},
    {"ulnone", Word::UnderlineNone},
    {"par", Word::ParagraphEnd},
    {"line", Word::ParagraphEnd},
    {"cell", Word::ParagraphEnd},
    {"nestcell", Word::ParagraphEnd},
    {"sect", Word::ParagraphEnd},
    {"page", Word::ParagraphEnd},
    {"row", Word::RowEnd},
    {"nestrow", Word::RowEnd},
    {"pard", Word::Pard},
    {"ql", Word::Ql},
    {"qc", Word::Qc},
    {"qr", Word::Qr},
    {"qj", Word::Qj},
    {"deff", Word::Deff},
    {"uc", Word::Uc},
    {"u", Word::U},
    {"tab", Word::Symbol, u'\t'},
    {"emdash", Word::Symbol, 0x2014},
    {"endash", Word::Symbol, 0x2013},
    {"lquote", Word::Symbol, 0x2018},
    {"rquote", Word::Symbol, 0x2019},
    {"ldblquote", Word::Symbol, 0x201C},
    {"rdblquote", Word::Symbol, 0x201D},
    {"bullet", Word::Symbol, 0x2022},
    {"emspace", Word::Symbol, u' '},
    {"enspace", Word::Symbol, u' '},
    {"qmspace", Word::Symbol, u' '},
};

// The known words in an open-addressed table keyed by length, first and last letter: one or two
// probes find a word or show that it is unknown.
class WordTable
{
public:
    WordTable()
    {
        m_slots.fill(Empty);
        for (quint8 i = 0; i < std::size(KnownWords); ++i) {
            size_t slot = SlotOf(KnownWords[i].Name.data(), KnownWords[i].Name.size());
            while (m_slots[slot] != Empty)
                slot = (slot + 1) % Slots;
            m_slots[slot] = i;
            char name[MaxWordLength] = {};
            memcpy(name, KnownWords[i].Name.data(), KnownWords[i].Name.size());
            m_heads[i] = HeadOf(name);
        }
    }

    // Name holds Length letters followed by zero bytes up to MaxWordLength.
    const KnownWord* Find(const char* Name, size_t Length) const
    {
        const quint64 head = HeadOf(Name);
        for (size_t slot = SlotOf(Name, Length); m_slots[slot] != Empty; slot = (slot + 1) % Slots) {
            const quint8 i = m_slots[slot];
            const KnownWord& known = KnownWords[i];
            if (m_heads[i] == head && known.Name.size() == Length &&
                (Length <= 8 || memcmp(known.Name.data() + 8, Name + 8, Length - 8) == 0))
                return &known;
        }
        return nullptr;
    }

private:
    static constexpr size_t Slots = 512;
    static constexpr quint8 Empty = 0xFF;
    static_assert(std::size(KnownWords) < Empty && std::size(KnownWords) < Slots / 2);

    // The first eight letters as one number: most words are decided by a single comparison.
    static quint64 HeadOf(const char* Name)
    {
        quint64 head;
        memcpy(&head, Name, sizeof head);
        return head;
    }

    static size_t SlotOf(const char* Name, size_t Length)
    {
        return (Length * 97 + quint8(Name[0]) * 31 + quint8(Name[Length - 1]) * 7 + quint8(Name[Length / 2])) % Slots;
    }

    std::array<quint8, Slots> m_slots;
    std::array<quint64, std::size(KnownWords)> m_heads;
};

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

size_t qHash(const CharFormat& Format, size_t Seed)
{
    return qHashMulti(Seed, Format.Font, Format.HalfPoints, Format.Color, Format.Back, Format.CharStyle,
                      (Format.Bold ? 1 : 0) | (Format.Italic ? 2 : 0) | (Format.Underline ? 4 : 0));
}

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
    void ReadControlWord();
    void ReadText();
    void OpenGroup();
    bool CloseGroup(); // false when the document's outermost group closed
    void ControlWord(const KnownWord* Known, bool HasParam, qint32 Param);
    void ControlSymbol(char Symbol);
    bool Destinations(Word Kind);
    bool CharacterWords(Word Kind, bool HasParam, qint32 Param);
    void PlainText(char16_t Char);
    // Makes the run ready for text in the current format: a run in another format ends first.
    void StartText();
    void FlushRun();
    void EndParagraph();
    void EndDocument();
    qint32 StyleOf(const CharFormat& Format);
    qint32 LookUpStyle(const CharFormat& Format);
    qint32 ParaStyleOf(const GroupState& State);
    QColor ColorAt(qint32 Index) const;
    void CommitTableEntry();
    // The fonts, colours or style names changed: formats looked up so far may now read otherwise.
    void TablesChanged();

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

    // The text of the run being read; it becomes an item's text in one allocation.
    std::vector<char16_t> m_runText;
    CharFormat m_runFormat;
    bool m_paraHasItems = false;
    size_t m_paraFirst;
    CharFormat m_lastFormat;
    qint32 m_lastStyle = -1;
    // Styles and paragraph styles found since the tables last changed.
    QHash<CharFormat, qint32> m_stylesFound;
    QHash<QPair<qint32, int>, qint32> m_paraStylesFound;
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
        const char c = *m_p;
        if (c == '{') {
            ++m_p;
            OpenGroup();
        } else if (c == '}') {
            ++m_p;
            if (!CloseGroup()) {
                EndDocument();
                return true;
            }
        } else if (c == '\\') {
            ++m_p;
            if (!More())
                break;
            if (IsLetter(*m_p))
                ReadControlWord();
            else
                ControlSymbol(*m_p++);
        } else if (c == '\r' || c == '\n' || c == '\0' || m_stack.empty()) {
            ++m_p;
        } else {
            ReadText();
        }
    }
    EndDocument();
    return false; // the outermost group never closed: the file was cut short
}

void RtfParser::ReadControlWord()
{
    char word[MaxWordLength] = {};
    qint32 length = 0;
    while (More() && IsLetter(*m_p) && length < MaxWordLength)
        word[length++] = *m_p++;
    while (More() && IsLetter(*m_p))
        ++m_p; // an absurdly long word: the rest of its letters are dropped
    bool negative = false;
    if (More() && *m_p == '-') {
        negative = true;
        ++m_p;
    }
    qint64 value = 0;
    bool hasParam = false;
    while (More() && IsDigit(*m_p)) {
        value = std::min<qint64>(value * 10 + (*m_p++ - '0'), 0x7FFFFFFF);
        hasParam = true;
    }
    if (More() && *m_p == ' ')
        ++m_p;
    if (!m_stack.empty()) {
        static const WordTable table;
        ControlWord(table.Find(word, size_t(length)), hasParam, qint32(negative ? -value : value));
    }
}

void RtfParser::ReadText()
{
    // Inside a table, or while fallback characters are skipped, every character counts alone.
    if (m_skipChars > 0 || State().Dest != Destination::Text) {
        PlainText(FromCp1252(quint8(*m_p++)));
        return;
    }
    const char* const start = m_p;
    const char* end = start;
    while (end < m_end && !TextEnds[quint8(*end)])
        ++end;
    m_p = end;
    StartText();
    // Latin-1 first, in a loop simple enough to vectorise; then the few bytes where
    // Windows-1252 differs from it.
    const size_t first = m_runText.size();
    const size_t count = size_t(end - start);
    m_runText.resize(first + count);
    char16_t* const out = m_runText.data() + first;
    for (size_t i = 0; i < count; ++i)
        out[i] = quint8(start[i]);
    for (size_t i = 0; i < count; ++i)
        if (out[i] >= 0x80 && out[i] < 0xA0)
            out[i] = FromCp1252(quint8(out[i]));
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
        while (digits < 2 && More() && IsHexDigit(*m_p)) {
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
        PlainText(char16_t(Symbol));
        return;
    case '~':
        PlainText(0x00A0);
        return;
    case '_':
        PlainText(0x2011);
        return;
    case '\r':
    case '\n': {
        static const KnownWord par{"par", Word::ParagraphEnd};
        ControlWord(&par, false, 0);
        return;
    }
    default:
        if (m_skipChars > 0)
            --m_skipChars;
        return; // \- (optional hyphen), \: and unknown symbols
    }
}

void RtfParser::ControlWord(const KnownWord* Known, bool HasParam, qint32 Param)
{
    const Word kind = Known ? Known->Kind : Word::Unknown;
    const bool starred = m_starPending;
    m_starPending = false;
    if (kind == Word::Bin) {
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
    if (Destinations(kind))
        return;
    if (starred && !(State().Dest == Destination::StyleSheet && kind == Word::Cs)) {
        // An optional destination that the reader does not know.
        State().Dest = Destination::Skip;
        return;
    }
    switch (State().Dest) {
    case Destination::FontTable:
        if (kind == Word::F)
            m_entryNumber = Param;
        return;
    case Destination::ColorTable:
        if (kind == Word::Red)
            m_red = std::clamp(Param, 0, 255);
        else if (kind == Word::Green)
            m_green = std::clamp(Param, 0, 255);
        else if (kind == Word::Blue)
            m_blue = std::clamp(Param, 0, 255);
        return;
    case Destination::StyleSheet:
        if (kind == Word::S || kind == Word::Cs) {
            m_entryNumber = Param;
            m_entryIsChar = kind == Word::Cs;
        } else if (kind == Word::EntryIgnored) {
            m_entryIgnored = true;
        }
        return;
    default:
        break;
    }
    if (CharacterWords(kind, HasParam, Param))
        return;
    switch (kind) {
    case Word::ParagraphEnd:
        EndParagraph();
        return;
    case Word::RowEnd:
        if (!m_runText.empty() || m_paraHasItems)
            EndParagraph();
        return;
    case Word::Pard:
        State().Alignment = Qt::AlignLeft;
        State().ParaStyle = 0;
        return;
    case Word::Ql:
        State().Alignment = Qt::AlignLeft;
        return;
    case Word::Qc:
        State().Alignment = Qt::AlignHCenter;
        return;
    case Word::Qr:
        State().Alignment = Qt::AlignRight;
        return;
    case Word::Qj:
        State().Alignment = Qt::AlignJustify;
        return;
    case Word::S:
        State().ParaStyle = Param;
        return;
    case Word::Deff:
        m_defaultFont = Param;
        TablesChanged();
        return;
    case Word::Uc:
        State().UnicodeSkip = std::clamp(Param, 0, 16);
        return;
    case Word::U:
        PlainText(char16_t(Param < 0 ? Param + 65536 : Param));
        m_skipChars = State().UnicodeSkip;
        return;
    case Word::Symbol:
        PlainText(Known->Symbol);
        return;
    default:
        return;
    }
}

bool RtfParser::Destinations(Word Kind)
{
    if (Kind == Word::FontTable)
        State().Dest = Destination::FontTable;
    else if (Kind == Word::ColorTable)
        State().Dest = Destination::ColorTable;
    else if (Kind == Word::StyleSheet)
        State().Dest = Destination::StyleSheet;
    else if (Kind == Word::SkippedDestination)
        State().Dest = Destination::Skip;
    else
        return false;
    m_entryText.clear();
    m_entryNumber = -1;
    return true;
}

bool RtfParser::CharacterWords(Word Kind, bool HasParam, qint32 Param)
{
    CharFormat& f = State().Char;
    const bool on = !HasParam || Param != 0;
    switch (Kind) {
    case Word::Plain:
        f = CharFormat();
        return true;
    case Word::F:
        f.Font = Param;
        return true;
    case Word::Fs:
        f.HalfPoints = std::clamp(HasParam ? Param : 24, 1, 3276);
        return true;
    case Word::Cf:
        f.Color = Param;
        return true;
    case Word::Background:
        f.Back = Param;
        return true;
    case Word::Bold:
        f.Bold = on;
        return true;
    case Word::Italic:
        f.Italic = on;
        return true;
    case Word::Underline:
        f.Underline = on;
        return true;
    case Word::UnderlineNone:
        f.Underline = false;
        return true;
    case Word::Cs:
        f.CharStyle = Param;
        return true;
    default:
        return false;
    }
}

void RtfParser::PlainText(char16_t Char)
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
            m_entryText += QChar(Char);
        return;
    case Destination::ColorTable:
        if (Char == u';') {
            m_colors.append(m_red < 0 && m_green < 0 && m_blue < 0
                                ? QColor()
                                : QColor(std::max(m_red, 0), std::max(m_green, 0), std::max(m_blue, 0)));
            m_red = m_green = m_blue = -1;
            TablesChanged();
        }
        return;
    case Destination::Text:
        break;
    }
    StartText();
    m_runText.push_back(Char);
}

void RtfParser::StartText()
{
    if (!m_runText.empty() && !(m_runFormat == State().Char))
        FlushRun();
    if (m_runText.empty())
        m_runFormat = State().Char;
}

void RtfParser::CommitTableEntry()
{
    const QString name = m_entryText.trimmed();
    if (State().Dest == Destination::FontTable && m_entryNumber >= 0) {
        m_fonts.insert(m_entryNumber, name);
        TablesChanged();
    } else if (State().Dest == Destination::StyleSheet && m_entryNumber >= 0 && !m_entryIgnored) {
        (m_entryIsChar ? m_charStyleNames : m_paraStyleNames).insert(m_entryNumber, name);
        TablesChanged();
    }
    m_entryText.clear();
    m_entryNumber = -1;
}

void RtfParser::TablesChanged()
{
    m_stylesFound.clear();
    m_paraStylesFound.clear();
}

QColor RtfParser::ColorAt(qint32 Index) const
{
    return Index > 0 && Index < m_colors.size() ? m_colors[Index] : QColor();
}

qint32 RtfParser::StyleOf(const CharFormat& Format)
{
    // The format of the run before is kept even across a change of the tables, as it always was:
    // a file that redefines its fonts between two runs of one format reads as it did.
    if (m_lastStyle >= 0 && Format == m_lastFormat)
        return m_lastStyle;
    m_lastFormat = Format;
    const auto found = m_stylesFound.constFind(Format);
    m_lastStyle = found != m_stylesFound.constEnd() ? *found : LookUpStyle(Format);
    return m_lastStyle;
}

qint32 RtfParser::LookUpStyle(const CharFormat& Format)
{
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
    // An empty sheet gets its first style here, and with it another fallback font.
    const bool sheetWasEmpty = m_styles.TextStyles.isEmpty();
    const qint32 styleNo = m_styleIndex.FindOrAdd(wanted);
    if (sheetWasEmpty)
        return styleNo;
    // A damaged file may give every run a format of its own; the lookups stay few and small.
    if (m_stylesFound.size() >= MaxFormatsKept)
        m_stylesFound.clear();
    m_stylesFound.insert(Format, styleNo);
    return styleNo;
}

qint32 RtfParser::ParaStyleOf(const GroupState& State)
{
    const QPair<qint32, int> key(State.ParaStyle, int(State.Alignment));
    if (const auto found = m_paraStylesFound.constFind(key); found != m_paraStylesFound.constEnd())
        return *found;
    RichParaStyle wanted;
    wanted.StyleName = m_paraStyleNames.value(State.ParaStyle);
    wanted.Alignment = State.Alignment;
    const qint32 paraNo = m_styles.FindOrAddParaStyle(wanted);
    m_paraStylesFound.insert(key, paraNo);
    return paraNo;
}

void RtfParser::FlushRun()
{
    if (m_runText.empty())
        return;
    RichLogItem item;
    item.Text = QString(reinterpret_cast<const QChar*>(m_runText.data()), qsizetype(m_runText.size()));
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
    const qint32 paraNo = ParaStyleOf(State());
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
