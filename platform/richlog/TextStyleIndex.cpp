/*
 * Maps each text style's look key to the numbers of the sheet's styles that share it, so FindOrAdd
 * checks only one bucket with SameLook. Styles it adds go into both the sheet and their bucket,
 * which keeps the index in step with the sheet.
 */
#include "platform/richlog/TextStyleIndex.h"

namespace {

// Equal colours have the same components; whether a colour is valid at all (the window's text
// colour, no background) is kept among the key's flags.
quint64 ColorKey(const QColor& Color)
{
    // Transparent black and an invalid colour both give 0 here; the validity bits in Flags keep
    // their keys apart.
    return Color.isValid() ? quint64(Color.rgba64()) : 0;
}

} // namespace

size_t qHash(const TextStyleIndex::LookKey& Key, size_t Seed)
{
    return qHashMulti(Seed, Key.FoldedFontName, Key.Size, Key.Color, Key.BackColor, Key.Flags);
}

TextStyleIndex::TextStyleIndex(RichLogStyleSheet& Sheet) : m_sheet(Sheet)
{
    // i rises, so each bucket lists its style numbers in ascending order and the first match is
    // the lowest number.
    for (qint32 i = 0; i < m_sheet.TextStyles.size(); ++i)
        m_byLook[KeyOf(m_sheet.TextStyles[i])].append(i);
}

TextStyleIndex::LookKey TextStyleIndex::KeyOf(const RichTextStyle& Style)
{
    return LookKey{Style.FontName.toCaseFolded(), Style.Size, ColorKey(Style.Color), ColorKey(Style.BackColor),
                   quint8((Style.Bold ? 1 : 0) | (Style.Italic ? 2 : 0) | (Style.Underline ? 4 : 0) |
                          (Style.Color.isValid() ? 8 : 0) | (Style.BackColor.isValid() ? 16 : 0))};
}

qint32 TextStyleIndex::FindOrAdd(const RichTextStyle& Wanted)
{
    const LookKey key = KeyOf(Wanted);
    const auto found = m_byLook.constFind(key);
    if (found != m_byLook.constEnd()) {
        const QList<qint32>& candidates = *found;
        if (!Wanted.StyleName.isEmpty()) {
            for (const qint32 i : candidates)
                if (m_sheet.TextStyles[i].StyleName == Wanted.StyleName && m_sheet.TextStyles[i].SameLook(Wanted))
                    return i;
        }
        for (const qint32 i : candidates)
            if (!m_sheet.TextStyles[i].Jump && m_sheet.TextStyles[i].SameLook(Wanted))
                return i;
    }
    RichTextStyle added = Wanted;
    added.Jump = false;
    // N is the number the style is about to get: on a sheet of 5 text styles it becomes "Style 5"
    // and 5 is returned.
    if (added.StyleName.isEmpty())
        added.StyleName = QStringLiteral("Style %1").arg(m_sheet.TextStyles.size());
    m_sheet.TextStyles.append(added);
    const qint32 styleNo = qint32(m_sheet.TextStyles.size() - 1);
    m_byLook[key].append(styleNo);
    return styleNo;
}
