#pragma once

// Writes the log view's items as RTF that word processors and other RTF readers open: a font
// table, a colour table, a style sheet naming the view's text and paragraph styles, and each
// item as a group with its style's formatting. Characters outside ASCII are written as \uN
// escapes, with the Latin-1 character or "?" as the fallback for readers without Unicode.

#include "platform/richlog/RichLogDocument.h"
#include "platform/richlog/RichLogItemWriter.h"
#include "platform/richlog/RichLogStyles.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>

// RTF written piece by piece; the header goes out with the first slice.
class RtfItemWriter : public RichLogItemWriter
{
public:
    // Style numbers of the items refer to Styles, which must outlive the writer.
    RtfItemWriter(QIODevice& Device, const RichLogStyleSheet& Styles);

    bool Write(const RichLogItem& Item, QStringView Text, bool ParaStart) override;
    bool Finish() override;

private:
    bool WriteOut();

    QIODevice& m_device;
    const RichLogStyleSheet& m_styles;
    QList<QByteArray> m_runFormats;  // per text style: its character style and formatting
    QList<QByteArray> m_paraFormats; // per paragraph style
    QByteArray m_out;
    bool m_ok = true;
    bool m_paragraphOpen = false; // a paragraph is open and needs its \par
};

bool WriteRtf(QIODevice& Device, const RichLogStyleSheet& Styles, const RichLogDocument& Document,
              const RichLogRange& Range);
