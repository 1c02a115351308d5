/*
 * Builds and compares the log view's text and paragraph styles, turns a text style into a font,
 * and clips style numbers that may come from a file. Finding a text style goes through a
 * TextStyleIndex built over this sheet. ConsoleLogStyleSheet fixes the numbering that the
 * console's log items refer to.
 */
#include "platform/richlog/RichLogStyles.h"

#include "platform/forms/Colors.h"
#include "platform/richlog/TextStyleIndex.h"

bool RichTextStyle::SameLook(const RichTextStyle& Other) const
{
    // The counter goes up on every call, including calls that end in a match.
    ++SameLookCount;
    return FontName.compare(Other.FontName, Qt::CaseInsensitive) == 0 && Size == Other.Size && Color == Other.Color &&
           BackColor == Other.BackColor && Bold == Other.Bold && Italic == Other.Italic && Underline == Other.Underline;
}

QFont RichTextStyle::Font() const
{
    QFont font(FontName);
    // A size of 0 or below falls back to 10 points, so a style read from a damaged file still
    // gives a visible font.
    font.setPointSize(Size > 0 ? Size : 10);
    font.setBold(Bold);
    font.setItalic(Italic);
    font.setUnderline(Underline);
    return font;
}

qint32 RichLogStyleSheet::FindOrAddTextStyle(const RichTextStyle& Wanted)
{
    // A fresh TextStyleIndex over this sheet serves this one lookup; appending a style changes the
    // sheet itself.
    return TextStyleIndex(*this).FindOrAdd(Wanted);
}

qint32 RichLogStyleSheet::FindOrAddParaStyle(const RichParaStyle& Wanted)
{
    if (!Wanted.StyleName.isEmpty()) {
        for (qint32 i = 0; i < ParaStyles.size(); ++i)
            if (ParaStyles[i].StyleName == Wanted.StyleName && ParaStyles[i].Alignment == Wanted.Alignment)
                return i;
    }
    // With no match by name, any style with the same alignment is taken whatever its name, so a
    // new style is added only for an alignment that the sheet lacks so far.
    for (qint32 i = 0; i < ParaStyles.size(); ++i)
        if (ParaStyles[i].Alignment == Wanted.Alignment)
            return i;
    RichParaStyle added = Wanted;
    if (added.StyleName.isEmpty())
        added.StyleName = QStringLiteral("Paragraph %1").arg(ParaStyles.size());
    ParaStyles.append(added);
    return qint32(ParaStyles.size() - 1);
}

qint32 RichLogStyleSheet::ValidTextStyle(qint32 StyleNo) const
{
    // A number outside the list, negative or too large, maps to style 0. For example, 15 on a
    // sheet of 15 styles gives 0.
    return StyleNo >= 0 && StyleNo < TextStyles.size() ? StyleNo : 0;
}

qint32 RichLogStyleSheet::ValidParaStyle(qint32 ParaNo) const
{
    return ParaNo >= 0 && ParaNo < ParaStyles.size() ? ParaNo : 0;
}

namespace {

// The colour constants of the sheet, in the library's numbering.
constexpr qint64 clDefault = -1;

RichTextStyle MakeStyle(const char* Name, const char* Font, qint32 Size, qint64 Color, bool Bold = false,
                        bool Italic = false, bool Underline = false, bool Jump = false)
{
    RichTextStyle style;
    style.StyleName = QString::fromLatin1(Name);
    style.FontName = QString::fromLatin1(Font);
    style.Size = Size;
    // clDefault leaves the colour invalid, which the view draws in the window's text colour.
    if (Color != clDefault)
        style.Color = TColorToQColor(quint32(Color));
    style.Bold = Bold;
    style.Italic = Italic;
    style.Underline = Underline;
    style.Jump = Jump;
    return style;
}

} // namespace

RichLogStyleSheet ConsoleLogStyleSheet()
{
    RichLogStyleSheet sheet;
    sheet.TextStyles = {
        MakeStyle("Normal text", "Arial", 10, clDefault),
        MakeStyle("Heading", "Arial", 10, clBlue, true),
        MakeStyle("Subheading", "Arial", 10, clNavy, true),
        MakeStyle("Keywords", "Arial", 10, clMaroon, false, true),
        MakeStyle("Jump 1", "Arial", 10, clGreen, false, false, true, true),
        MakeStyle("Jump 2", "Arial", 10, clGreen, false, false, true, true),
        MakeStyle("Hyperlink", "Arial", 10, clDefault),
        MakeStyle("Category", "Arial", 10, clBlack, true),
        MakeStyle("Note", "Arial", 10, clRed, true),
        MakeStyle("Gray Normal", "Arial", 8, clGray),
        MakeStyle("CourierBlack", "Courier New", 9, clBlack),
        MakeStyle("CourierBlue", "Courier New", 9, clBlue),
        MakeStyle("CourierRed", "Courier New", 9, clRed),
        MakeStyle("Timeout", "Courier New", 9, clWhite),
        MakeStyle("Register", "Courier New", 10, clGreen),
    };
    // Index 13 is "Timeout": white text on a red background, the only style in the list that has a
    // background colour.
    sheet.TextStyles[13].BackColor = TColorToQColor(clRed);
    sheet.ParaStyles = {RichParaStyle{QStringLiteral("Normal"), Qt::AlignLeft},
                        RichParaStyle{QStringLiteral("Centered"), Qt::AlignHCenter}};
    sheet.DefTabWidth = 200;
    return sheet;
}
