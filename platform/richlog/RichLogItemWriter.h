#pragma once

// A writer that turns log items into a file format one piece at a time, so that a document can
// be written from any number of sources (the view's store, the overflow cache) without being
// put together in memory first. Output goes to the device in slices as it grows.

#include "platform/richlog/RichLogDocument.h"

#include <QStringView>

class RichLogItemWriter
{
public:
    virtual ~RichLogItemWriter() = default;
    // Writes Text, the part of Item to be written; ParaStart tells whether it begins a
    // paragraph (the first piece of a document always does). False once a write has failed;
    // later calls then write nothing.
    virtual bool Write(const RichLogItem& Item, QStringView Text, bool ParaStart) = 0;
    // Ends the document and writes what is still held back.
    virtual bool Finish() = 0;
};

// Writes the pieces of the range through Writer and finishes the document.
inline bool WriteRange(RichLogItemWriter& Writer, const RichLogDocument& Document, const RichLogRange& Range)
{
    Document.ForEachPiece(Range, [&Writer](const RichLogItem& item, QStringView text, bool paraStart) {
        Writer.Write(item, text, paraStart);
    });
    return Writer.Finish();
}
