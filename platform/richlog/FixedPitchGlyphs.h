#pragma once

// Places a text of a fixed-pitch font without shaping it: every printable ASCII character has one
// glyph, and each glyph stands one advance after the last. A log of frames and numbers is drawn
// row after row in such a font, and shaping each new row costs far more than drawing it.
//
// A font qualifies only when a text layout places those characters exactly so: same glyphs, same
// positions. A font with ligatures or contextual alternates does not: shaping draws a character
// there with another glyph depending on its neighbours. Otherwise, and for every text with other
// characters, the caller shapes the text.

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QStringView>
#include <QTextLayout>

#include <array>

class FixedPitchGlyphs
{
public:
    explicit FixedPitchGlyphs(const QFont& Font);

    bool Usable() const { return m_usable; }
    // The glyphs of Text from x = 0, the top of their line at y = 0, and the width they take;
    // false when the font does not qualify or Text has a character outside printable ASCII.
    bool Place(QStringView Text, QGlyphRun& Run, qreal& Width) const;

private:
    static constexpr char16_t First = 0x20;
    static constexpr char16_t Last = 0x7E;

    QRawFont m_rawFont;
    std::array<quint32, Last - First + 1> m_glyphs{};
    qreal m_advance = 0;
    qreal m_baseline = 0;
    bool m_usable = false;
};

// Lays the layout's text out on one unwrapped line from (0, 0) and returns the line: the way the
// log view shapes a row, and the layout that a font's placed glyphs are checked against.
QTextLine LayOutOneLine(QTextLayout& Layout);
