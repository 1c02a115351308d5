#include "console/QmsRichViewLog.h"

#include "platform/richlog/RichLogCache.h"
#include "platform/richlog/RtfWriter.h"
#include "platform/richlog/TextWriter.h"
#include "platform/user/AtomicSave.h"
#include "platform/user/ExclusiveFile.h"

namespace {

constexpr quint16 SmallestCap = 100;

// Why a block is dropped when the log has no cache file at all (its folder was refused or the
// file could not be created).
const QString NoCacheReason = QStringLiteral("there is no file to keep them in");

QString GapLineText(qint64 Lines, const QString& Reason)
{
    return QStringLiteral("Error > %1 older log lines are missing here: they could not be kept (%2)")
        .arg(Lines)
        .arg(Reason);
}

// The items of a whole history on their way to a writer, in the order of the history. It
// leaves out what DeleteEmptyParagraphs removes from a history joined in memory, so that the
// files are the same: every text item that starts a paragraph and has no text, except the
// first item when all are such; an item that follows removed ones starts a paragraph.
class HistoryWithoutEmptyParagraphs
{
public:
    explicit HistoryWithoutEmptyParagraphs(RichLogItemWriter& Writer) : m_writer(Writer) {}

    // False when the writer failed.
    bool Add(const RichLogItem& Item)
    {
        const bool first = m_count++ == 0;
        if (Item.ParaStart && Item.StyleNo >= 0 && Item.Text.isEmpty()) {
            if (first)
                m_first = Item;
            m_paragraphLost = true;
            return true;
        }
        const bool paraStart = !m_written || Item.ParaStart || m_paragraphLost;
        m_paragraphLost = false;
        m_written = true;
        return m_writer.Write(Item, Item.Text, paraStart);
    }

    bool Finish()
    {
        // Nothing written although there were items: all were empty paragraphs, the first stays.
        if (!m_written && m_count > 0 && !m_writer.Write(m_first, m_first.Text, true))
            return false;
        return m_writer.Finish();
    }

private:
    RichLogItemWriter& m_writer;
    RichLogItem m_first;
    qint64 m_count = 0;
    bool m_written = false;
    bool m_paragraphLost = false;
};

// Passes the cache's fragments on, from the device's position, one fragment in memory at a
// time. A damaged or cut fragment ends the cached part, and the whole fragments before it
// count. False only when the writer failed.
bool AddCachedItems(QIODevice& Cache, const RichLogStyleSheet& Styles, HistoryWithoutEmptyParagraphs& History)
{
    RichLogItems fragment;
    while (!Cache.atEnd() && ReadLogFragment(Cache, fragment)) {
        for (RichLogItem& item : fragment) {
            // Style numbers as the view would take them in.
            item.StyleNo = Styles.ValidTextStyle(item.StyleNo);
            item.ParaNo = Styles.ValidParaStyle(item.ParaNo);
            if (!History.Add(item))
                return false;
        }
        fragment.clear();
    }
    return true;
}

} // namespace

void TQmsRichViewLog::AddTextNL(const QString& s, qint32 StyleNo, qint32 FirstParaNo, qint32 OtherParaNo)
{
    if (!m_blnInitialized)
        return;
    m_rivView->AddTextNL(s, StyleNo, FirstParaNo, OtherParaNo);
    const qint32 lines = m_rivView->LineCount();
    if (lines > m_wrdMaxLines)
        MoveOldestBlock();
    // Formatted, and scrolled past its end so that the last line shows, when it is next
    // painted: lines come faster than anyone can read them during a fast loop.
    m_rivView->ShowEndWhenPainted();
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
    // The items beyond the cap go to the cache while the file is read, in the blocks that an
    // overflow moves, so that a history of any length loads in the same small memory.
    const bool loaded = m_rivView->LoadRTF(FileName, [this] {
        while (m_rivView->LineCount() > m_wrdMaxLines)
            MoveOldestBlock();
    });
    m_rivView->Format();
    return loaded;
}

bool TQmsRichViewLog::SaveRTF(const QString& FileName, bool SelectionOnly)
{
    m_strSaveError.clear();
    if (!m_blnInitialized)
        return false;
    if (SelectionOnly || !m_fisCache) {
        const bool saved = m_rivView->SaveRTF(FileName, SelectionOnly);
        m_strSaveError = m_rivView->SaveErrorString();
        return saved;
    }
    return SaveWholeHistory(FileName, true);
}

bool TQmsRichViewLog::SaveTextW(const QString& FileName, qint32 LineWidth)
{
    m_strSaveError.clear();
    if (!m_blnInitialized)
        return false;
    if (!m_fisCache) {
        const bool saved = m_rivView->SaveTextW(FileName, LineWidth);
        m_strSaveError = m_rivView->SaveErrorString();
        return saved;
    }
    return SaveWholeHistory(FileName, false);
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
    // A fresh history, without gaps.
    m_intDroppedLines = 0;
    m_strDropReason.clear();
    m_intGapLines = 0;
    m_blnCacheDamaged = false;
    m_blnDropping = false;
    m_fisCache = CreateExclusiveFile(m_strCacheFile);
    // Another console holds the shared cache: this one keeps its own overflow in a file that
    // no one else sees and that vanishes with it, so that it still saves its whole history.
    if (!m_fisCache)
        m_fisCache = CreateUnnamedFile(m_strCacheFile);
    return m_fisCache != nullptr;
}

void TQmsRichViewLog::CloseCache()
{
    m_fisCache.reset();
}

bool TQmsRichViewLog::SaveWholeHistory(const QString& FileName, bool AsRtf)
{
    QSaveFile file(FileName);
    if (!OpenSaveFile(file, &m_strSaveError))
        return false;
    std::unique_ptr<RichLogItemWriter> writer;
    if (AsRtf)
        writer = std::make_unique<RtfItemWriter>(file, m_rivView->Style());
    else
        writer = std::make_unique<TextItemWriter>(file);
    HistoryWithoutEmptyParagraphs history(*writer);
    // The cache is written unbuffered; it is read in many small pieces, so through a buffered
    // file on the same handle.
    QFile cache;
    bool written = !cache.open(m_fisCache->handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) ||
                   !cache.seek(0) || AddCachedItems(cache, m_rivView->Style(), history);
    // Later overflows append after the fragments that are there.
    m_fisCache->seek(m_fisCache->size());
    const RichLogDocument& shown = m_rivView->RVData();
    for (qint32 i = 0; written && i < shown.ItemCount(); ++i)
        written = history.Add(shown.Item(i));
    return CommitSaveFile(file, written && history.Finish(), &m_strSaveError);
}

void TQmsRichViewLog::MoveOldestBlock()
{
    const qint32 block = m_wrdMaxLines / 10;
    QString reason;
    if (!CacheOldestBlock(block, reason)) {
        DropOldestBlock(block, reason);
        return;
    }
    // The line of a gap, when it led the block, went to the cache with it, in its place.
    m_intGapLines = 0;
    m_blnDropping = false;
    m_rivView->DeleteItems(0, block);
}

bool TQmsRichViewLog::CacheOldestBlock(qint32 Block, QString& Reason)
{
    if (!m_fisCache) {
        Reason = NoCacheReason;
        return false;
    }
    if (m_blnCacheDamaged) {
        Reason = m_strDropReason;
        return false;
    }
    const qint64 end = m_fisCache->pos();
    try {
        m_rivView->SetSelectionBounds(0, 0, Block, 0);
        if (m_rivView->SaveRVFToStream(*m_fisCache, true, &Reason))
            return true;
    } catch (...) {
        Reason.clear();
    }
    if (Reason.isEmpty())
        Reason = QStringLiteral("Unknown error");
    // Once the disk has room again the next block is kept, behind the ones before the gap; but
    // not behind a failed one that could not be cut off, where no reader would find it.
    m_blnCacheDamaged = m_fisCache->size() != end || m_fisCache->pos() != end;
    return false;
}

void TQmsRichViewLog::DropOldestBlock(qint32 Block, const QString& Reason)
{
    // The line of a gap already leading the view is dropped with the block and stands again, in
    // front of the lines that follow, for them all.
    const qint64 lines = Block - (m_intGapLines > 0 ? 1 : 0);
    m_intGapLines += lines;
    m_intDroppedLines += lines;
    m_strDropReason = Reason;
    m_blnDropping = true;
    m_rivView->DeleteItems(0, Block);
    RichLogItems gap;
    gap.push_back(RichLogItem{GapLineText(m_intGapLines, Reason),
                              m_rivView->Style().ValidTextStyle(m_intMissingLinesStyle), 0, true});
    m_rivView->RVData().InsertItems(0, std::move(gap));
}

void DeleteEmptyParagraphs(RichLogDocument& Data)
{
    // Walking from the last item down and deleting while more than one item is left removes
    // every empty paragraph, except item 0 when all items are empty. One pass does the same
    // without moving the rest of a long store for every deletion.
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
