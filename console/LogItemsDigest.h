#pragma once

// A digest of consecutive log items as a whole-history save writes them: their texts, text and
// paragraph styles, and where paragraphs start. The first item's paragraph start is left out:
// the view makes whichever item comes to lead it start a paragraph, and the items that leave the
// view together led it. Items that give the digest of a block that left the view are that block,
// whatever file they were read from and whatever its time stamps say. BLAKE2b, since it is the
// quickest of the strong digests that Qt offers.

#include "platform/richlog/RichLogDocument.h"

#include <QByteArray>
#include <QCryptographicHash>

class LogItemsDigest
{
public:
    void Add(const RichLogItem& Item);
    QByteArray Result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Blake2b_256};
    bool m_first = true;
};
