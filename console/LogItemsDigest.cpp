#include "console/LogItemsDigest.h"

namespace {

// The digest never leaves the process: numbers go in as the machine holds them.
void AddNumber(QCryptographicHash& Hash, qint64 Number)
{
    Hash.addData(QByteArrayView(reinterpret_cast<const char*>(&Number), sizeof Number));
}

} // namespace

void LogItemsDigest::Add(const RichLogItem& Item)
{
    // Each text with its length in front, so that no two sequences of texts give the same bytes.
    AddNumber(m_hash, Item.Text.size());
    m_hash.addData(QByteArrayView(reinterpret_cast<const char*>(Item.Text.constData()), Item.Text.size() * 2));
    AddNumber(m_hash, Item.StyleNo);
    AddNumber(m_hash, Item.ParaNo);
    AddNumber(m_hash, m_first ? 0 : Item.ParaStart ? 1 : 2);
    m_first = false;
}
