#pragma once

// Finds the text styles of a sheet by their look through a hash, for a reader that looks up a
// style for every run of text (RTF): a file whose every run has a format of its own would
// otherwise compare each new format with every style added before it.

#include "platform/richlog/RichLogStyles.h"

#include <QHash>
#include <QList>

class TextStyleIndex
{
public:
    // Indexes the sheet's text styles as they stand. While the index is used, the sheet's text
    // styles change only through it.
    explicit TextStyleIndex(RichLogStyleSheet& Sheet);

    // The first style with the same name and look, else the first plain (non-jump) style with
    // the same look, else a new style appended for it (named "Style N" when Wanted has no name).
    qint32 FindOrAdd(const RichTextStyle& Wanted);

private:
    // What SameLook compares, with the font name case-folded: styles of the same look always
    // have the same key; candidates under one key are still checked with SameLook.
    struct LookKey
    {
        QString FoldedFontName;
        qint32 Size = 0;
        quint64 Color = 0;
        quint64 BackColor = 0;
        quint8 Flags = 0; // bold, italic, underline, colour valid, background valid

        bool operator==(const LookKey&) const = default;
    };
    friend size_t qHash(const LookKey& Key, size_t Seed);

    static LookKey KeyOf(const RichTextStyle& Style);

    RichLogStyleSheet& m_sheet;
    QHash<LookKey, QList<qint32>> m_byLook; // style numbers in ascending order
};
