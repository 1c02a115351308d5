/*
 * Builds RTF in a memory buffer that goes to the device in slices. The constructor numbers the
 * fonts and colours of the text styles, builds the header and keeps ready-made control words for
 * each style. Write adds one group per item and flushes at WriteSlice bytes, and Finish closes the
 * last paragraph and the document. After one failed device write, every later call returns false.
 */
#include "platform/richlog/RtfWriter.h"

#include <QStringList>

namespace {

constexpr qsizetype WriteSlice = 1 << 20;

// Fonts and colours of the sheet, numbered as the RTF tables list them.
struct RtfTables
{
    QStringList Fonts;
    QList<QColor> Colors; // entry 0 is the automatic colour

    // Registers every font and colour the sheet uses up front, so the tables are complete before
    // any of them is written.
    explicit RtfTables(const RichLogStyleSheet& Styles)
    {
        Colors.append(QColor());
        for (const RichTextStyle& style : Styles.TextStyles) {
            FontNumber(style.FontName);
            ColorNumber(style.Color);
            ColorNumber(style.BackColor);
        }
    }

    // Fonts match without regard to case, so "Arial" and "arial" share one entry; an unknown name
    // is appended and gets the next number.
    qint32 FontNumber(const QString& Name)
    {
        for (qint32 i = 0; i < Fonts.size(); ++i)
            if (Fonts[i].compare(Name, Qt::CaseInsensitive) == 0)
                return i;
        Fonts.append(Name);
        return qint32(Fonts.size() - 1);
    }

    // An invalid colour maps to entry 0, which the colour table leaves empty; valid ones are
    // searched from 1. A sheet whose only colour is red gives Colors [automatic, red] and \cf1.
    qint32 ColorNumber(const QColor& Color)
    {
        if (!Color.isValid())
            return 0;
        for (qint32 i = 1; i < Colors.size(); ++i)
            if (Colors[i] == Color)
                return i;
        Colors.append(Color);
        return qint32(Colors.size() - 1);
    }
};

QByteArray FontFamily(const QString& Name)
{
    if (Name.contains(QLatin1String("Courier"), Qt::CaseInsensitive))
        return "\\fmodern";
    if (Name.contains(QLatin1String("Times"), Qt::CaseInsensitive))
        return "\\froman";
    return "\\fswiss";
}

void AppendText(QByteArray& Out, QStringView Text)
{
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            Out.append('\\');
            Out.append(char(u));
        } else if (u == '\t') {
            Out.append("\\tab ");
        } else if (u >= 0x20 && u < 0x80) {
            Out.append(char(u));
        } else if (u >= 0x80) {
            // RTF's \u takes a signed 16-bit number; a surrogate pair is two escapes. The
            // fallback for readers without Unicode is a hex escape, not a literal "?": some
            // readers take letters right after the number as part of the control word.
            Out.append("\\u");
            Out.append(QByteArray::number(qint16(u)));
            Out.append(u <= 0xFF && u >= 0xA0 ? "\\'" + QByteArray::number(u, 16) : QByteArray("\\'3f"));
        }
        // Other control characters have no place in a log line and are left out.
    }
}

// The formatting of a text style as control words, shared by the style sheet and the items.
QByteArray CharacterFormat(const RichTextStyle& Style, RtfTables& Tables)
{
    QByteArray out;
    out += "\\f" + QByteArray::number(Tables.FontNumber(Style.FontName));
    // \fs counts half-points, so a Size of 10 gives \fs20.
    out += "\\fs" + QByteArray::number(Style.Size * 2);
    out += "\\cf" + QByteArray::number(Tables.ColorNumber(Style.Color));
    if (Style.Bold)
        out += "\\b";
    if (Style.Italic)
        out += "\\i";
    if (Style.Underline)
        out += "\\ul";
    if (Style.BackColor.isValid()) {
        const QByteArray number = QByteArray::number(Tables.ColorNumber(Style.BackColor));
        out += "\\highlight" + number + "\\chcbpat" + number;
    }
    return out;
}

QByteArray Alignment(const RichParaStyle& Style)
{
    // Centre is tested first, then right, then justify, so a mask with several of these bits set
    // takes the first match.
    if (Style.Alignment & Qt::AlignHCenter)
        return "\\qc";
    if (Style.Alignment & Qt::AlignRight)
        return "\\qr";
    if (Style.Alignment & Qt::AlignJustify)
        return "\\qj";
    return "\\ql";
}

QByteArray Header(const RichLogStyleSheet& Styles, RtfTables& Tables, QList<QByteArray>& RunFormats)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    // The style sheet is built before the font and colour tables are written because
    // CharacterFormat may still add to Tables; it goes after them in the output.
    QByteArray styleSheet = "{\\stylesheet";
    const qsizetype paraCount = Styles.ParaStyles.size();
    for (qsizetype i = 0; i < paraCount; ++i) {
        styleSheet += "{\\s" + QByteArray::number(i) + Alignment(Styles.ParaStyles[i]) + ' ';
        AppendText(styleSheet, Styles.ParaStyles[i].StyleName);
        styleSheet += ";}";
    }
    for (qsizetype i = 0; i < Styles.TextStyles.size(); ++i) {
        // Character styles follow the paragraph styles in RTF's one numbering of the sheet.
        const QByteArray number = QByteArray::number(paraCount + i);
        const QByteArray format = CharacterFormat(Styles.TextStyles[i], Tables);
        // With two paragraph styles and three text styles, the text styles become \cs2 to \cs4;
        // each item reuses its style's stored number and formatting.
        RunFormats.append("\\cs" + number + format);
        styleSheet += "{\\*\\cs" + number + "\\additive" + format + ' ';
        AppendText(styleSheet, Styles.TextStyles[i].StyleName);
        styleSheet += ";}";
    }
    styleSheet += "}\n";
    for (qint32 i = 0; i < Tables.Fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + FontFamily(Tables.Fonts[i]) + "\\fcharset0 ";
        AppendText(out, Tables.Fonts[i]);
        out += ";}";
    }
    out += "}\n{\\colortbl;";
    for (qint32 i = 1; i < Tables.Colors.size(); ++i) {
        const QColor& c = Tables.Colors[i];
        out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
               QByteArray::number(c.blue()) + ';';
    }
    out += "}\n" + styleSheet;
    return out;
}

} // namespace

RtfItemWriter::RtfItemWriter(QIODevice& Device, const RichLogStyleSheet& Styles) : m_device(Device), m_styles(Styles)
{
    RtfTables tables(Styles);
    // The header stays in m_out and goes out with the first slice that Write or Finish flushes.
    m_out = Header(Styles, tables, m_runFormats);
    for (qsizetype i = 0; i < Styles.ParaStyles.size(); ++i)
        m_paraFormats.append("\\pard\\plain\\s" + QByteArray::number(i) + Alignment(Styles.ParaStyles[i]));
}

bool RtfItemWriter::Write(const RichLogItem& Item, QStringView Text, bool ParaStart)
{
    if (!m_ok)
        return false;
    if (ParaStart) {
        // A new paragraph first ends the open one. \pard\plain then resets the formatting before
        // its style is applied.
        if (m_paragraphOpen)
            m_out += "\\par\n";
        m_out += m_paraFormats.value(m_styles.ValidParaStyle(Item.ParaNo));
        m_paragraphOpen = true;
    }
    // Each item is its own group, so its character formatting ends at the closing brace and does
    // not carry into the next item.
    m_out += '{';
    m_out += m_runFormats.value(m_styles.ValidTextStyle(Item.StyleNo));
    m_out += ' ';
    AppendText(m_out, Text);
    m_out += '}';
    // True while the buffer is under WriteSlice; otherwise the result of flushing it.
    return m_out.size() < WriteSlice || WriteOut();
}

bool RtfItemWriter::Finish()
{
    if (!m_ok)
        return false;
    if (m_paragraphOpen)
        m_out += "\\par\n";
    m_paragraphOpen = false;
    // Closes the group that the header's {\rtf1 opened.
    m_out += "}\n";
    return WriteOut();
}

bool RtfItemWriter::WriteOut()
{
    // A short or failed write sets m_ok to false for good; the buffer is cleared either way.
    m_ok = m_device.write(m_out) == m_out.size();
    m_out.clear();
    return m_ok;
}

bool WriteRtf(QIODevice& Device, const RichLogStyleSheet& Styles, const RichLogDocument& Document,
              const RichLogRange& Range)
{
    RtfItemWriter writer(Device, Styles);
    return WriteRange(writer, Document, Range);
}
