#include "platform/richlog/FixedPitchGlyphs.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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

qsizetype DifferingPixels(const QImage& A, const QImage& B)
{
    qsizetype count = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            count += A.pixel(x, y) != B.pixel(x, y);
    return count;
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

// The fonts come from the files of Debian's font packages (tools/install-deps.sh), loaded by the
// test itself: which fonts a machine has, and which one it prefers for "monospace", differ.
const QString FontFolder = QStringLiteral("/usr/share/fonts/truetype/");
const QString LiberationMono = QStringLiteral("liberation/LiberationMono-Regular.ttf");

// The family of a font file loaded into the application once; empty when it cannot be loaded.
QString LoadedFamily(const QString& File)
{
    static QHash<QString, QString> families;
    if (!families.contains(File)) {
        const int id = QFontDatabase::addApplicationFont(FontFolder + File);
        families.insert(File, id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0));
    }
    return families.value(File);
}

std::string MissingFile(const QString& File)
{
    return (FontFolder + File).toStdString() + " is missing (tools/install-deps.sh installs its package)";
}

struct FontCase
{
    const char* Name;
    const char* File;
    int Points;
    bool Bold;
    bool Underline;
    bool GlyphByGlyph; // the path the font takes: placed glyph by glyph, or shaped
};

void PrintTo(const FontCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class FixedPitchFonts : public testing::TestWithParam<FontCase>
{
protected:
    // The case's font, or none when its file is missing.
    std::optional<QFont> CaseFont() const
    {
        const FontCase& c = GetParam();
        const QString family = LoadedFamily(QString::fromLatin1(c.File));
        if (family.isEmpty())
            return std::nullopt;
        QFont font(family, c.Points);
        font.setBold(c.Bold);
        font.setUnderline(c.Underline);
        return font;
    }
};

const FontCase FontCases[] = {
    // Courier New of the log, as fontconfig resolves it, in the log's sizes and beyond.
    {"LiberationMono9", "liberation/LiberationMono-Regular.ttf", 9, false, false, true},
    {"LiberationMono10", "liberation/LiberationMono-Regular.ttf", 10, false, false, true},
    {"LiberationMonoBold9", "liberation/LiberationMono-Bold.ttf", 9, true, false, true},
    {"LiberationMono13", "liberation/LiberationMono-Regular.ttf", 13, false, false, true},
    // A line under the text is drawn by shaping.
    {"LiberationMonoUnderlined9", "liberation/LiberationMono-Regular.ttf", 9, false, true, false},
    {"LiberationSans10", "liberation/LiberationSans-Regular.ttf", 10, false, false, false},
    // Glyphs of other widths beside the fixed ones: Qt does not take it for fixed-pitch.
    {"NotoSansMono9", "noto/NotoSansMono-Regular.ttf", 9, false, false, false},
    // Ligatures and contextual alternates: "->" or "!=" drawn as one sign, ":" beside digits raised.
    {"FiraCode9", "firacode/FiraCode-Regular.ttf", 9, false, false, false},
};

} // namespace

// A font takes the glyph-by-glyph path only where rows so placed are drawn to the pixel as the
// same rows laid out as text, and take the same width.
TEST_P(FixedPitchFonts, PlaceRowsAsATextLayoutDoes)
{
    const std::optional<QFont> font = CaseFont();
    if (!font)
        GTEST_SKIP() << MissingFile(QString::fromLatin1(GetParam().File));
    ASSERT_EQ(QFontInfo(*font).family(), font->family()) << "not the loaded font";
    const FixedPitchGlyphs glyphs(*font);
    EXPECT_EQ(glyphs.Usable(), GetParam().GlyphByGlyph);
    const QString texts[] = {
        QStringLiteral("12:34:56.789: -> [00h] [36h] [00h] [00h] [00h] [06h] [01h] [03h] [00h] [64h] [00h] [0Ah] "),
        QStringLiteral(
            " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"),
        QStringLiteral("fi fl ffi -> <- != == ==== && || // www"), // pairs that some fonts join or kern
        QString(),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QGlyphRun run;
        qreal width = -1;
        const bool placed = glyphs.Place(text, run, width);
        EXPECT_EQ(placed, GetParam().GlyphByGlyph);
        if (!placed)
            continue;
        const LaidOutText laidOut(text, *font);
        const QImage placedRow = Drawn([&](QPainter& Painter) { Painter.drawGlyphRun(QPointF(3, 2), run); });
        const QImage shapedRow = Drawn([&](QPainter& Painter) { laidOut.Layout.draw(&Painter, QPointF(3, 2)); });
        EXPECT_EQ(DifferingPixels(placedRow, shapedRow), 0);
        EXPECT_DOUBLE_EQ(width, laidOut.Width);
        EXPECT_EQ(qRound(width), QFontMetrics(*font).horizontalAdvance(text));
    }
}

INSTANTIATE_TEST_SUITE_P(LogFonts, FixedPitchFonts, testing::ValuesIn(FontCases),
                         [](const testing::TestParamInfo<FontCase>& Info) { return std::string(Info.param.Name); });

// Text with other characters than printable ASCII is left to shaping.
TEST(FixedPitchGlyphs, LeavesOtherTextToShaping)
{
    const QString family = LoadedFamily(LiberationMono);
    if (family.isEmpty())
        GTEST_SKIP() << MissingFile(LiberationMono);
    const FixedPitchGlyphs mono(QFont(family, 9));
    ASSERT_TRUE(mono.Usable());
    for (const QString& text : {QStringLiteral("Grüße"), QStringLiteral("a\tb"), QStringLiteral("x\u00A0y"),
                                QStringLiteral("\u2192 [01h]")}) {
        QGlyphRun run;
        qreal width = 0;
        EXPECT_FALSE(mono.Place(text, run, width)) << text.toStdString();
    }
}
