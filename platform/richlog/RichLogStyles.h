#pragma once

// The style sheet of the rich-text log view: numbered text styles (font, size, colours and
// emphasis) and paragraph styles. Items of the view refer to styles by their index, so the
// order of the lists is part of the log's contract.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

struct RichTextStyle
{
    QString StyleName;
    QString FontName;
    qint32 Size = 10; // points
    QColor Color;     // invalid: the window's text colour
    QColor BackColor; // invalid: no background
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Jump = false; // hypertext jump; cannot be expressed in RTF other than by the style's name
    bool Unicode = true;

    // Everything that shows on screen or in RTF, that is all but the name and the jump flag.
    bool SameLook(const RichTextStyle& Other) const;
    // How often SameLook has compared two styles in this process: lets the tests check that
    // finding a style does not compare it with the whole sheet. Only the GUI thread uses styles.
    static inline quint64 SameLookCount = 0;
    QFont Font() const;
};

struct RichParaStyle
{
    QString StyleName;
    Qt::Alignment Alignment = Qt::AlignLeft;
};

class RichLogStyleSheet
{
public:
    QList<RichTextStyle> TextStyles;
    QList<RichParaStyle> ParaStyles;
    qint32 DefTabWidth = 200; // pixels

    // The first style with the same name and look, else the first plain (non-jump) style with
    // the same look, else a new style appended for it. For one style; a reader that looks up
    // many keeps a TextStyleIndex instead.
    qint32 FindOrAddTextStyle(const RichTextStyle& Wanted);
    qint32 FindOrAddParaStyle(const RichParaStyle& Wanted);

    // Valid indexes, with a fallback to style 0 for numbers that a damaged file may carry.
    qint32 ValidTextStyle(qint32 StyleNo) const;
    qint32 ValidParaStyle(qint32 ParaNo) const;
};

// The console's log sheet: the 15 text styles in their fixed order ("Normal text" to
// "Register") and the paragraph styles 0 (plain) and 1 "Centered".
RichLogStyleSheet ConsoleLogStyleSheet();
