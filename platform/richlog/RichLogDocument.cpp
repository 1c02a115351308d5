/*
 * Keeps the log's items in a deque together with a running count of the items that start a
 * paragraph. Each method that adds or removes items corrects that count in the same step, so
 * ParagraphCount stays exact without a rescan, and the first item always starts a paragraph.
 * ForEachPiece clips a range to whole items and character offsets, and the writers and the view
 * build their output from the pieces it hands out.
 */
#include "platform/richlog/RichLogDocument.h"

#include <algorithm>

void RichLogDocument::DeleteItems(qint32 FirstItemNo, qint32 Count)
{
    // Both ends are clipped to the store, and the sum is taken in 64 bits so that a large Count
    // cannot overflow. For example, FirstItemNo -2 and Count 5 on ten items removes items 0 to 2.
    const qint32 first = std::max(FirstItemNo, 0);
    const qint32 last = std::min<qint64>(qint64(FirstItemNo) + Count, ItemCount());
    if (first >= last)
        return;
    const auto begin = m_items.begin() + first;
    const auto end = m_items.begin() + last;
    // The paragraph starts inside the removed block are subtracted before the erase, while the
    // iterators are still valid.
    m_paragraphs -= qint32(std::count_if(begin, end, [](const RichLogItem& i) { return i.ParaStart; }));
    m_items.erase(begin, end);
    // An item that continued a removed paragraph now begins one.
    if (first < ItemCount() && !m_items[size_t(first)].ParaStart) {
        m_items[size_t(first)].ParaStart = true;
        ++m_paragraphs;
    }
}

void RichLogDocument::DeleteMarkedItems(const std::function<bool(const RichLogItem&, qint32)>& Marked)
{
    RichLogItems kept;
    // Survivors are moved into a new deque, and the paragraph count is recounted from them rather
    // than adjusted.
    bool paragraphLost = false; // a removed item began the paragraph that the next item continues
    for (qint32 i = 0; i < ItemCount(); ++i) {
        RichLogItem& item = m_items[size_t(i)];
        if (Marked(item, i)) {
            // A run of several removed items is tracked as one: if any of them began a paragraph,
            // the next kept item is made to start one.
            paragraphLost = paragraphLost || item.ParaStart;
            continue;
        }
        if (paragraphLost)
            item.ParaStart = true;
        paragraphLost = false;
        kept.push_back(std::move(item));
    }
    m_items = std::move(kept);
    m_paragraphs =
        qint32(std::count_if(m_items.begin(), m_items.end(), [](const RichLogItem& i) { return i.ParaStart; }));
}

void RichLogDocument::AddItem(RichLogItem Item)
{
    // The first item of the store always starts a paragraph, whatever the caller passed, so it is
    // counted as one.
    if (m_items.empty())
        Item.ParaStart = true;
    if (Item.ParaStart)
        ++m_paragraphs;
    m_items.push_back(std::move(Item));
}

void RichLogDocument::InsertItems(qint32 Index, RichLogItems&& Items)
{
    if (Items.empty())
        return;
    Index = std::clamp(Index, 0, ItemCount());
    // The first inserted item is made to start a paragraph before counting, so the inserted block
    // never joins the paragraph in front of it.
    Items.front().ParaStart = true;
    m_paragraphs += qint32(std::count_if(Items.begin(), Items.end(), [](const RichLogItem& i) { return i.ParaStart; }));
    m_items.insert(m_items.begin() + Index, std::make_move_iterator(Items.begin()),
                   std::make_move_iterator(Items.end()));
    KeepFirstItemStartingParagraph();
}

void RichLogDocument::Clear()
{
    m_items.clear();
    m_paragraphs = 0;
}

void RichLogDocument::KeepFirstItemStartingParagraph()
{
    if (!m_items.empty() && !m_items.front().ParaStart) {
        m_items.front().ParaStart = true;
        ++m_paragraphs;
    }
}

RichLogRange RichLogDocument::WholeRange() const
{
    // The end is item ItemCount() at offset 0, one past the last item, so every item counts whole.
    return {0, 0, ItemCount(), 0};
}

void RichLogDocument::ForEachPiece(const RichLogRange& Range,
                                   const std::function<void(const RichLogItem&, QStringView, bool)>& Visit) const
{
    const qint32 first = std::max(Range.StartItemNo, 0);
    const qint32 last = std::min(Range.EndItemNo, ItemCount() - 1);
    for (qint32 i = first; i <= last; ++i) {
        const RichLogItem& item = m_items[size_t(i)];
        const qint32 length = qint32(item.Text.size());
        // A negative StartItemNo is clipped to 0 for the loop but then never equals i, so the
        // first item is taken from offset 0.
        const qint32 from = i == Range.StartItemNo ? std::clamp(Range.StartItemOffs, 0, length) : 0;
        const qint32 to = i == Range.EndItemNo ? std::clamp(Range.EndItemOffs, 0, length) : length;
        // Items before the end count whole, even empty ones; of the end item only what lies in
        // front of the end position.
        if ((i == Range.EndItemNo && to <= from) || to < from)
            break;
        // Example: range {1, 2, 3, 0} gives item 1 from offset 2, all of item 2, then stops at
        // item 3 because its end offset 0 leaves nothing in front of it.
        Visit(item, QStringView(item.Text).mid(from, to - from), i == first || item.ParaStart);
    }
}
