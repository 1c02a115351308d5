#pragma once

// The item store behind the rich-text log view: a sequence of text items, each with a text
// style, a paragraph style and whether it starts a paragraph. A line added to the log is one
// item that starts a paragraph; RTF reading may put several items (runs) into one paragraph.
// The store holds no tables: an RTF table reads as the paragraphs of its cells.

#include <QString>
#include <QStringView>
#include <deque>
#include <functional>

struct RichLogItem
{
    QString Text;
    qint32 StyleNo = 0;
    qint32 ParaNo = 0;
    bool ParaStart = true;
};

using RichLogItems = std::deque<RichLogItem>;

// A stretch of the document from a start position to an end position, each an item index and a
// character offset in that item (0 is in front of its first character). The end is exclusive:
// item K at offset 0 ends the range in front of item K.
struct RichLogRange
{
    qint32 StartItemNo = 0;
    qint32 StartItemOffs = 0;
    qint32 EndItemNo = 0;
    qint32 EndItemOffs = 0;
};

class RichLogDocument
{
public:
    // The item-store operations that the log record walks.
    qint32 ItemCount() const { return qint32(m_items.size()); }
    bool IsParaStart(qint32 ItemNo) const { return m_items[size_t(ItemNo)].ParaStart; }
    qint32 GetItemStyle(qint32 ItemNo) const { return m_items[size_t(ItemNo)].StyleNo; }
    QString GetItemText(qint32 ItemNo) const { return m_items[size_t(ItemNo)].Text; }
    // Removes Count items from FirstItemNo on; out-of-range parts are ignored.
    void DeleteItems(qint32 FirstItemNo, qint32 Count);

    // Removes every item that Marked (item, index) selects, in one pass over the store.
    void DeleteMarkedItems(const std::function<bool(const RichLogItem&, qint32)>& Marked);

    const RichLogItem& Item(qint32 ItemNo) const { return m_items[size_t(ItemNo)]; }
    qint32 ParagraphCount() const { return m_paragraphs; }
    void AddItem(RichLogItem Item);
    // Inserts the items in front of item Index (0 to ItemCount()).
    void InsertItems(qint32 Index, RichLogItems&& Items);
    void Clear();

    // The whole document as a range: up to the position past the last item.
    RichLogRange WholeRange() const;
    // Calls Visit for every item that the range touches, with the part of its text inside the
    // range and whether it starts a paragraph there (the first piece always does).
    void ForEachPiece(const RichLogRange& Range,
                      const std::function<void(const RichLogItem&, QStringView, bool)>& Visit) const;

private:
    void KeepFirstItemStartingParagraph();

    RichLogItems m_items;
    qint32 m_paragraphs = 0;
};
