#pragma once

// The lines of a loaded log file that the communication log may have to read from it again.
// A loaded history leaves the view for the overflow cache, oldest lines first, like any other;
// where the cache cannot take them (a full disk, or no cache file at all) they are not dropped,
// since they still lie in the loaded file. That file stays open for as long as some of its lines
// may be needed: a save that replaces it (this console's at its close, or another console's)
// renames a new file into its place, so the open one keeps the content that was loaded. This
// counts the loaded items that the view still shows, which always lead it, and notes where in
// the history those belong that left it without reaching the cache, with a digest of each block
// of them as the view held it. Something else may still write over the file in place (a copy
// onto it, an editor that saves without a rename): a save takes the items read from it again
// only where they give the digest of their block, never lines of what the file holds now.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <vector>

class RichLogDocument;

// The loaded items First up to End (exclusive), numbered from 0 in the order the file yields
// them, that belong in front of the cache's fragment at CacheOffset: the cache's end when they
// left the view.
struct LoadedItemRange
{
    qint64 CacheOffset = 0;
    qint64 First = 0;
    qint64 End = 0;
};

// The loaded items First up to End (exclusive) that left the view together for the loaded file,
// and the digest of them as the view held them (LogItemsDigest.h).
struct LoadedItemBlock
{
    qint64 First = 0;
    qint64 End = 0;
    QByteArray Digest;
};

class LoadedLogLines
{
public:
    // Forgets the lines of an earlier file and opens FileName for reading; null when it cannot
    // be opened.
    QFile* Open(const QString& FileName);
    // Forgets the loaded lines and closes the file.
    void Close();
    // The loaded file; null once none of its lines can be needed.
    QFile* File() const { return m_file.get(); }

    // The view now holds Count loaded items (while a file loads, all of its items are).
    void SetShown(qint64 Count);
    // The oldest Count items of View leave it: for the cache when Cached, else to be read from
    // the file again, in front of the cache's fragment at CacheOffset. Returns how many of them
    // were loaded items.
    qint64 LeaveView(const RichLogDocument& View, qint64 Count, bool Cached, qint64 CacheOffset);
    // In the order of the history; ranges without a fragment between them are one.
    const std::vector<LoadedItemRange>& Ranges() const { return m_ranges; }
    // The same items in the blocks in which they left the view, in order.
    const std::vector<LoadedItemBlock>& Blocks() const { return m_blocks; }

    // A save found Missing of the noted items gone from the file, or no longer as they were
    // loaded (it was changed in place rather than replaced). Returns how many of them no save
    // found missing before, so that each is counted once however often the history is saved.
    qint64 NoteMissing(qint64 Missing);

private:
    void CloseWhenUnneeded();

    std::unique_ptr<QFile> m_file;
    qint64 m_shown = 0; // loaded items leading the view
    qint64 m_left = 0;  // loaded items that have left it, that is the number of the first shown
    std::vector<LoadedItemRange> m_ranges;
    std::vector<LoadedItemBlock> m_blocks;
    qint64 m_missing = 0;
};
