#include "platform/richlog/FixedPitchGlyphs.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

QImage Drawn(const std::function<void(QPainter&)>& Draw)
{
    QImage image(1200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::blue);
    Draw(painter);
    return image;
}

struct LaidOutText
{
    QTextLayout Layout;
    qreal Width = 0;

    // As the log view shapes a row.
    LaidOutText(const QString& Text, const QFont& Font) : Layout(Text, Font)
    {
        Width = LayOutOneLine(Layout).horizontalAdvance();
    }
};

QFont Font(const QString& Family, int Points, bool Bold = false)
{
    QFont font(Family, Points);
    font.setBold(Bold);
    return font;
}

} // namespace

// Rows placed glyph by glyph are drawn to the pixel as the same rows laid out as text, and take
// the same width.
TEST(FixedPitchGlyphs, PlacesRowsAsATextLayoutDoes)
{
    const QFont fonts[] = {Font(QStringLiteral("Courier New"), 9), Font(QStringLiteral("Courier New"), 9, true),
                           Font(QStringLiteral("Courier New"), 13),
                           QFontDatabase::systemFont(QFontDatabase::FixedFont)};
    const QString texts[] = {
        QStringLiteral("12:34:56.789: -> [00h] [36h] [00h] [00h] [00h] [06h] [01h] [03h] [00h] [64h] [00h] [0Ah] "),
        QStringLiteral(
            " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"),
        QStringLiteral("fi fl ffi -> <- != == ===="), // pairs that some fonts join or kern
        QString(),
    };
    for (const QFont& font : fonts) {
        SCOPED_TRACE(QFontInfo(font).family().toStdString() + " " + std::to_string(font.pointSize()));
        const FixedPitchGlyphs glyphs(font);
        ASSERT_TRUE(glyphs.Usable());
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString());
            QGlyphRun run;
            qreal width = -1;
            ASSERT_TRUE(glyphs.Place(text, run, width));
            const LaidOutText laidOut(text, font);
            EXPECT_EQ(Drawn([&](QPainter& Painter) { Painter.drawGlyphRun(QPointF(3, 2), run); }),
                      Drawn([&](QPainter& Painter) { laidOut.Layout.draw(&Painter, QPointF(3, 2)); }));
            EXPECT_DOUBLE_EQ(width, laidOut.Width);
            EXPECT_EQ(qRound(width), QFontMetrics(font).horizontalAdvance(text));
        }
    }
}

// Text with other characters, and fonts whose glyphs are not placed one advance apart, are left
// to shaping.
TEST(FixedPitchGlyphs, LeavesOtherTextAndFontsToShaping)
{
    const FixedPitchGlyphs courier(Font(QStringLiteral("Courier New"), 9));
    ASSERT_TRUE(courier.Usable());
    for (const QString& text : {QStringLiteral("Grüße"), QStringLiteral("a\tb"), QStringLiteral("x\u00A0y"),
                                QStringLiteral("\u2192 [01h]")}) {
        QGlyphRun run;
        qreal width = 0;
        EXPECT_FALSE(courier.Place(text, run, width)) << text.toStdString();
    }

    QFont underlined = Font(QStringLiteral("Courier New"), 9);
    underlined.setUnderline(true);
    EXPECT_FALSE(FixedPitchGlyphs(underlined).Usable());
    const QFont proportional = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    ASSERT_FALSE(QFontInfo(proportional).fixedPitch());
    EXPECT_FALSE(FixedPitchGlyphs(proportional).Usable());
    QGlyphRun run;
    qreal width = 0;
    EXPECT_FALSE(FixedPitchGlyphs(proportional).Place(QStringLiteral("abc"), run, width));
}
