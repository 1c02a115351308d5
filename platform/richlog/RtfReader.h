#pragma once

// Reads RTF into log items: each paragraph becomes one or more items (one per run of equal
// formatting), each run's formatting becomes a text style of the sheet, found or added as
// needed, and each paragraph's alignment a paragraph style. Tables read as the paragraphs of
// their cells; pictures, objects, headers, fields' instructions and every destination that the
// reader does not know are skipped. Damaged input never makes it crash or hang: nesting beyond
// a fixed depth is flattened and every length read from the input is checked.

#include "platform/richlog/RichLogDocument.h"
#include "platform/richlog/RichLogStyles.h"

#include <QByteArray>
#include <QIODevice>

#include <functional>

// Appends the document's items to Items. False when Data is not RTF or ends before its
// outermost group is closed; in the second case the items read up to the cut are kept.
bool ReadRtf(const QByteArray& Data, RichLogStyleSheet& Styles, RichLogItems& Items);

// Takes a batch of read items; it may move them out of the container.
using RtfItemsTaker = std::function<void(RichLogItems&)>;

// The same reading from a device, a slice at a time, so that a file of any length is read in
// little memory: the items go to TakeItems in batches of whole paragraphs as they are read,
// and together are those that the reading above gives. Styles grows while the file is read;
// every batch refers only to styles it holds by then. The result is that of the reading above.
bool ReadRtf(QIODevice& Device, RichLogStyleSheet& Styles, const RtfItemsTaker& TakeItems);
