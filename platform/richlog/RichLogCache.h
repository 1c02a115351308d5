#pragma once

// The log view's own document format, used for the overflow cache and for the view's own
// document files (SaveRVF, LoadRVF). A file is a sequence of fragments; each fragment is
// written in one piece and holds items with their style numbers. Style numbers refer to the
// view's style sheet, which only grows while the program runs, so the files are meant for the
// running program and not for exchange (RTF is the exchange format).
//
// Fragment: "QLF1", item count (uint32), then per item: flags (uint8, bit 0 starts a paragraph),
// text style (int32), paragraph style (int32), UTF-8 length (uint32), UTF-8 text. Little endian.

#include "platform/richlog/RichLogDocument.h"

#include <QByteArray>
#include <QIODevice>

// Appends one fragment with the pieces of the range at the device's position. False when it
// could not be written whole (a full disk): Reason, when given, then says why, and a file is cut
// back to where the fragment began, so that the fragments before it stay readable and a later
// one may follow them. A file that could not be cut back is left longer than that position.
bool WriteLogFragment(QIODevice& Device, const RichLogDocument& Document, const RichLogRange& Range,
                      QString* Reason = nullptr);

// Reads the one fragment at the device's position and appends its items; false, with Items
// as it was, when the fragment is damaged or cut.
bool ReadLogFragment(QIODevice& Device, RichLogItems& Items);

// Reads fragments from the device's position to its end and appends their items to Items.
// Stops at the first damaged or cut fragment and returns false then; the items of the whole
// fragments before it are kept.
bool ReadLogFragments(QIODevice& Device, RichLogItems& Items);
