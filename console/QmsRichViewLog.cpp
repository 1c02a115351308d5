#include "console/QmsRichViewLog.h"

#include "console/LogItemsDigest.h"
#include "platform/richlog/RichLogCache.h"
#include "platform/richlog/RtfReader.h"
#include "platform/richlog/RtfWriter.h"
#include "platform/richlog/TextWriter.h"
#include "platform/user/AtomicSave.h"
#include "platform/user/ExclusiveFile.h"

#include <limits>

namespace {

constexpr quint16 SmallestCap = 100;

// Why a block is dropped when the log has no cache file at all (its folder was refused or the
// file could not be created).
const QString NoCacheReason = QStringLiteral("there is no file to keep them in");
// Why loaded lines that a save was to read from the loaded file again are not there.
const QString ChangedFileReason = QStringLiteral("the file they were loaded from has changed since");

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

// The cache's fragments on their way into a history, oldest first, one fragment in memory at a
// time. A damaged or cut fragment ends them, and the whole fragments before it count.
class CachedFragments
{
public:
    CachedFragments(QFile* Cache, const RichLogStyleSheet& Styles) : m_styles(Styles)
    {
        // The cache is written unbuffered; it is read in many small pieces, so through a buffered
        // file on the same handle.
        m_readable = Cache != nullptr &&
                     m_file.open(Cache->handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && m_file.seek(0);
    }

    // Passes on the fragments that begin before Offset and have not been passed on. False only
    // when the writer failed.
    bool AddUpTo(qint64 Offset, HistoryWithoutEmptyParagraphs& History)
    {
        RichLogItems fragment;
        while (m_readable && m_file.pos() < Offset && !m_file.atEnd()) {
            if (!ReadLogFragment(m_file, fragment)) {
                m_readable = false;
                break;
            }
            for (RichLogItem& item : fragment) {
                // Style numbers as the view would take them in.
                item.StyleNo = m_styles.ValidTextStyle(item.StyleNo);
                item.ParaNo = m_styles.ValidParaStyle(item.ParaNo);
                if (!History.Add(item))
                    return false;
            }
            fragment.clear();
        }
        return true;
    }

    bool AddRest(HistoryWithoutEmptyParagraphs& History)
    {
        return AddUpTo(std::numeric_limits<qint64>::max(), History);
    }

private:
    const RichLogStyleSheet& m_styles;
    QFile m_file;
    bool m_readable = false;
};

// Passes on the loaded items that the cache could not take, read from the loaded file again,
// each range of them in front of the cache's fragment that it preceded; the fragments before it
// go first. The file is read once, up to the end of the last range. A block of items goes on only
// when it is the block that left the view: where the file no longer holds it as loaded (it was
// cut or written over in place), nothing more is taken from it, and the items from there on are
// added to Missing, with one line in the place of each range's missing ones that says how many.
class LoadedItemsReadAgain
{
public:
    LoadedItemsReadAgain(const LoadedLogLines& Loaded, const RichLogStyleSheet& Styles, CachedFragments& Cached,
                         HistoryWithoutEmptyParagraphs& History)
        : m_file(*Loaded.File()), m_ranges(Loaded.Ranges()), m_blocks(Loaded.Blocks()), m_styles(Styles),
          m_cached(Cached), m_history(History)
    {}

    // False only when the writer failed.
    bool Add(qint32 GapStyle, qint64& Missing)
    {
        // The file and a copy of the view's sheet give every item the style numbers that the load
        // gave it: reading finds each style that it added then, and the sheet has only grown since.
        RichLogStyleSheet sheet = m_styles;
        if (m_file.seek(0))
            ReadRtf(m_file, sheet, [this](RichLogItems& Items) { Take(Items); });
        return m_written && AddGaps(GapStyle, Missing);
    }

private:
    bool Reading() const { return m_written && m_unchanged && m_block < m_blocks.size(); }

    void Take(RichLogItems& Items)
    {
        for (RichLogItem& item : Items) {
            if (!Reading())
                return;
            const LoadedItemBlock& block = m_blocks[m_block];
            if (m_itemNo++ < block.First)
                continue;
            item.StyleNo = m_styles.ValidTextStyle(item.StyleNo);
            item.ParaNo = m_styles.ValidParaStyle(item.ParaNo);
            m_pending.push_back(std::move(item));
            if (m_itemNo == block.End)
                PassOnBlock();
        }
    }

    void PassOnBlock()
    {
        const LoadedItemBlock& block = m_blocks[m_block++];
        LogItemsDigest digest;
        for (const RichLogItem& item : m_pending)
            digest.Add(item);
        m_unchanged = digest.Result() == block.Digest;
        if (m_unchanged) {
            const LoadedItemRange& range = m_ranges[m_range];
            if (block.First == range.First)
                m_written = m_cached.AddUpTo(range.CacheOffset, m_history);
            for (const RichLogItem& item : m_pending)
                m_written = m_written && m_history.Add(item);
            m_taken = block.End;
            if (block.End == range.End)
                ++m_range;
        }
        m_pending.clear();
        // The rest of the file is not needed: the reader finds its end at once.
        if (!Reading())
            m_file.seek(m_file.size());
    }

    bool AddGaps(qint32 GapStyle, qint64& Missing)
    {
        bool written = true;
        for (size_t range = m_range; written && range < m_ranges.size(); ++range) {
            const LoadedItemRange& into = m_ranges[range];
            if (m_taken <= into.First)
                written = m_cached.AddUpTo(into.CacheOffset, m_history);
            const qint64 lines = into.End - std::max(m_taken, into.First);
            Missing += lines;
            written = written && m_history.Add(RichLogItem{GapLineText(lines, ChangedFileReason), GapStyle, 0, true});
        }
        return written;
    }

    QFile& m_file;
    const std::vector<LoadedItemRange>& m_ranges;
    const std::vector<LoadedItemBlock>& m_blocks;
    const RichLogStyleSheet& m_styles;
    CachedFragments& m_cached;
    HistoryWithoutEmptyParagraphs& m_history;
    qint64 m_itemNo = 0; // of the next item that the file yields
    qint64 m_taken = 0;  // the items in front of this one are passed on or were never needed
    size_t m_range = 0;  // the range of the next block to pass on
    size_t m_block = 0;
    RichLogItems m_pending; // the block's items read so far
    bool m_unchanged = true;
    bool m_written = true;
};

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
    QFile* file = m_loadedLines.Open(FileName);
    if (file == nullptr)
        return false;
    // The items beyond the cap go to the cache while the file is read, in the blocks that an
    // overflow moves, so that a history of any length loads in the same small memory.
    const bool loaded = m_rivView->LoadRTF(*file, [this] {
        m_loadedLines.SetShown(m_rivView->LineCount());
        while (m_rivView->LineCount() > m_wrdMaxLines)
            MoveOldestBlock();
    });
    m_loadedLines.SetShown(m_rivView->LineCount());
    m_rivView->Format();
    return loaded;
}

bool TQmsRichViewLog::SaveRTF(const QString& FileName, bool SelectionOnly)
{
    m_strSaveError.clear();
    if (!m_blnInitialized)
        return false;
    if (SelectionOnly || !HasLinesOutsideTheView()) {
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
    if (!HasLinesOutsideTheView()) {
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
    // The places noted for loaded lines are places in this cache.
    m_loadedLines.Close();
}

bool TQmsRichViewLog::HasLinesOutsideTheView() const
{
    return m_fisCache != nullptr || !m_loadedLines.Ranges().empty();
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
    const RichLogStyleSheet& styles = m_rivView->Style();
    CachedFragments cached(m_fisCache.get(), styles);
    bool written = true;
    if (!m_loadedLines.Ranges().empty()) {
        qint64 missing = 0;
        LoadedItemsReadAgain loaded(m_loadedLines, styles, cached, history);
        written = loaded.Add(styles.ValidTextStyle(m_intMissingLinesStyle), missing);
        if (const qint64 lost = m_loadedLines.NoteMissing(missing); lost > 0) {
            m_intDroppedLines += lost;
            m_strDropReason = ChangedFileReason;
        }
    }
    written = written && cached.AddRest(history);
    // Later overflows append after the fragments that are there.
    if (m_fisCache)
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
    m_loadedLines.LeaveView(m_rivView->RVData(), block, true, 0);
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
    // Loaded lines still lie in the loaded file: a save reads them from there, in front of the
    // fragments that the cache takes from now on. They leave without a gap.
    if (const qint64 loaded =
            m_loadedLines.LeaveView(m_rivView->RVData(), Block, false, m_fisCache ? m_fisCache->size() : 0);
        loaded > 0) {
        m_rivView->DeleteItems(0, qint32(loaded));
        Block -= qint32(loaded);
        if (Block == 0)
            return;
    }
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
