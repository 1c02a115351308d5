#pragma once

// Writes the log view's items as RTF that word processors and other RTF readers open: a font
// table, a colour table, a style sheet naming the view's text and paragraph styles, and each
// item as a group with its style's formatting. Characters outside ASCII are written as \uN
// escapes, with the Latin-1 character or "?" as the fallback for readers without Unicode.

#include "platform/richlog/RichLogDocument.h"
#include "platform/richlog/RichLogStyles.h"

#include <QIODevice>

bool WriteRtf(QIODevice& Device, const RichLogStyleSheet& Styles, const RichLogDocument& Document,
              const RichLogRange& Range);
