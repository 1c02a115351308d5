#include "console/QmsRichViewLog.h"

#include "platform/ExclusiveFile.h"

#include <QFileInfo>

namespace {

constexpr quint16 SmallestCap = 100;

} // namespace

void TQmsRichViewLog::AddTextNL(const QString& s, qint32 StyleNo, qint32 FirstParaNo, qint32 OtherParaNo)
{
    if (!m_blnInitialized)
        return;
    m_rivView->AddTextNL(s, StyleNo, FirstParaNo, OtherParaNo);
    const qint32 lines = m_rivView->LineCount();
    if (lines > m_wrdMaxLines) {
        const qint32 block = m_wrdMaxLines / 10;
        if (m_fisCache) {
            try {
                m_rivView->SetSelectionBounds(0, 0, block, 0);
                m_rivView->SaveRVFToStream(*m_fisCache, true);
            } catch (...) {
                // A block that cannot be cached is dropped; the log goes on.
            }
        }
        m_rivView->DeleteItems(0, block);
    }
    m_rivView->Format();
    // Past the end of the document, so that the last line shows.
    m_rivView->ScrollTo(qint32(std::min<qint64>(qint64(m_rivView->VSmallStep()) * lines * 2, INT_MAX)), false);
}

void TQmsRichViewLog::Clear()
{
    if (!m_blnInitialized)
        return;
    OpenCache();
    m_rivView->Clear();
    m_rivView->Format();
}

void TQmsRichViewLog::Copy()
{
    if (m_blnInitialized)
        m_rivView->Copy();
}

bool TQmsRichViewLog::Initialize(RichLogView* View, quint16 MaxLines, const QString& CacheFile)
{
    Uninitialize();
    if (View == nullptr || MaxLines < SmallestCap)
        return false;
    m_blnInitialized = true;
    m_rivView = View;
    m_strCacheFile = CacheFile;
    m_wrdMaxLines = MaxLines;
    OpenCache(); // without a cache file the log still works, it only forgets overflow blocks
    return true;
}

bool TQmsRichViewLog::LoadRTF(const QString& FileName)
{
    if (!m_blnInitialized)
        return false;
    Clear();
    const bool loaded = m_rivView->LoadRTF(FileName);
    m_rivView->Format();
    return loaded;
}

bool TQmsRichViewLog::SaveRTF(const QString& FileName, bool SelectionOnly)
{
    if (!m_blnInitialized)
        return false;
    if (SelectionOnly || !m_fisCache)
        return m_rivView->SaveRTF(FileName, SelectionOnly);
    const QString tempFile = JoinCache();
    const bool saved = m_rivView->SaveRTF(FileName, false);
    RestoreView(tempFile);
    return saved;
}

bool TQmsRichViewLog::SaveTextW(const QString& FileName, qint32 LineWidth)
{
    if (!m_blnInitialized)
        return false;
    if (!m_fisCache)
        return m_rivView->SaveTextW(FileName, LineWidth);
    const QString tempFile = JoinCache();
    const bool saved = m_rivView->SaveTextW(FileName, LineWidth);
    RestoreView(tempFile);
    return saved;
}

bool TQmsRichViewLog::Uninitialize()
{
    if (m_blnInitialized) {
        CloseCache();
        m_blnInitialized = false;
        m_rivView = nullptr;
    }
    return true;
}

qint32 TQmsRichViewLog::GetLineCount() const
{
    return m_blnInitialized ? m_rivView->LineCount() : 0;
}

bool TQmsRichViewLog::OpenCache()
{
    CloseCache();
    m_fisCache = CreateExclusiveFile(m_strCacheFile);
    return m_fisCache != nullptr;
}

void TQmsRichViewLog::CloseCache()
{
    m_fisCache.reset();
}

QString TQmsRichViewLog::JoinCache()
{
    const QString tempFile = m_strCacheFile + QStringLiteral(".tmp");
    // Without a copy to restore from, joining would leave the cached history in the view,
    // and the next overflow and save would then hold it twice: the save covers the view only.
    QFile::remove(tempFile); // a copy left by an interrupted save must not come back
    if (!m_rivView->SaveRVF(tempFile, false))
        return tempFile;
    try {
        if (m_fisCache->seek(0)) {
            m_rivView->InsertRVFFromStream(*m_fisCache, 0);
            DeleteEmptyParagraphs(m_rivView->RVData());
        }
    } catch (...) {
        // The save then writes what the view holds; the view comes back from the copy.
    }
    m_fisCache->seek(m_fisCache->size());
    return tempFile;
}

void TQmsRichViewLog::RestoreView(const QString& TempFile)
{
    if (!QFileInfo(TempFile).isFile())
        return;
    m_rivView->Clear();
    m_rivView->LoadRVF(TempFile);
    m_rivView->Format();
    QFile::remove(TempFile);
}

void DeleteEmptyParagraphs(RichLogDocument& Data)
{
    // Walking from the last item down and deleting while more than one item is left removes
    // every empty paragraph, except item 0 when all items are empty. One pass does the same
    // without moving the rest of a joined history for every deletion.
    const auto empty = [&Data](qint32 i) {
        return Data.IsParaStart(i) && Data.GetItemStyle(i) >= 0 && Data.GetItemText(i).isEmpty();
    };
    qint32 emptyCount = 0;
    for (qint32 i = 0; i < Data.ItemCount(); ++i)
        emptyCount += empty(i) ? 1 : 0;
    if (emptyCount == 0)
        return;
    const bool keepFirst = emptyCount == Data.ItemCount();
    Data.DeleteMarkedItems([keepFirst](const RichLogItem& item, qint32 i) {
        return item.ParaStart && item.StyleNo >= 0 && item.Text.isEmpty() && !(keepFirst && i == 0);
    });
}
