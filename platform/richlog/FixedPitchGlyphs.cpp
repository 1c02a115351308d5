#include "platform/richlog/FixedPitchGlyphs.h"

#include <QFontInfo>

#include <algorithm>
#include <cmath>

namespace {

// The glyphs of Text laid out on one line, and the line's width.
QGlyphRun LaidOut(const QString& Text, const QFont& Font, qreal& Width)
{
    QTextLayout layout(Text, Font);
    const QTextLine line = LayOutOneLine(layout);
    const QList<QGlyphRun> runs = layout.glyphRuns();
    Width = line.isValid() ? line.horizontalAdvance() : 0;
    return runs.size() == 1 ? runs.front() : QGlyphRun();
}

bool Same(qreal A, qreal B)
{
    return std::abs(A - B) < 1e-6;
}

} // namespace

QTextLine LayOutOneLine(QTextLayout& Layout)
{
    QTextOption unwrapped;
    unwrapped.setWrapMode(QTextOption::NoWrap);
    Layout.setTextOption(unwrapped);
    Layout.beginLayout();
    QTextLine line = Layout.createLine();
    line.setPosition(QPointF(0, 0));
    Layout.endLayout();
    return line;
}

FixedPitchGlyphs::FixedPitchGlyphs(const QFont& Font)
{
    if (!QFontInfo(Font).fixedPitch() || Font.underline() || Font.overline() || Font.strikeOut())
        return;
    // The characters a row may hold, then sequences that fonts made for program text join into
    // ligatures or draw with contextual alternates: such a font shows it only where they meet.
    QString probe;
    for (char16_t c = First; c <= Last; ++c)
        probe += QChar(c);
    probe += QLatin1String(" -> <- => <= >= == === != !== && || // /* */ :: := ++ -- << >> ... ## www 0xFF fi fl ffi");
    qreal width = 0;
    const QGlyphRun run = LaidOut(probe, Font, width);
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (glyphs.size() != probe.size() || positions.size() != probe.size())
        return; // fallback fonts, ligatures or characters merged
    // Placing draws each character's own glyph, whatever stands beside it.
    if (glyphs != run.rawFont().glyphIndexesForString(probe))
        return;
    m_advance = width / qreal(probe.size());
    m_baseline = positions.front().y();
    for (qsizetype i = 0; i < probe.size(); ++i)
        if (glyphs[i] == 0 || !Same(positions[i].x(), qreal(i) * m_advance) || !Same(positions[i].y(), m_baseline))
            return;
    std::copy_n(glyphs.cbegin(), m_glyphs.size(), m_glyphs.begin());
    m_rawFont = run.rawFont();
    m_usable = m_rawFont.isValid() && m_advance > 0;
}

bool FixedPitchGlyphs::Place(QStringView Text, QGlyphRun& Run, qreal& Width) const
{
    if (!m_usable)
        return false;
    QList<quint32> glyphs(Text.size());
    QList<QPointF> positions(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c < First || c > Last)
            return false;
        glyphs[i] = m_glyphs[size_t(c - First)];
        positions[i] = QPointF(qreal(i) * m_advance, m_baseline);
    }
    Run.setRawFont(m_rawFont);
    Run.setGlyphIndexes(glyphs);
    Run.setPositions(positions);
    Width = qreal(Text.size()) * m_advance;
    return true;
}
