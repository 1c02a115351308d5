#pragma once

// The console's communication log: binds a log view, caps the number of items it shows and
// moves the oldest tenth of the cap into an overflow cache file whenever an added line takes
// the view over the cap. A whole-history save (RTF or text) writes the cached items first, in
// the order in which they were moved out, then the items still shown, and leaves the view as
// it was. It streams: the cached items go from the cache file straight to the output, a
// fragment at a time, so that a history of any length is saved in the same small memory. A
// save writes beside its target and replaces it only once complete, so a full disk leaves the
// previous file in place and the save reports failure. The cache file is held by one log at a
// time; a log that finds it held by another (a second console) keeps its overflow in a nameless
// file of its own beside it instead. A block that cannot be kept (no cache file, or one that
// takes no more: a full disk) is dropped, and one line in its place says how many lines are
// missing there; it goes on standing for the blocks dropped after it until one is kept again, so
// that every history, shown or saved, tells where it has a gap and how large. Loaded lines are
// not dropped: those that the cache cannot take are read from the loaded file again when the
// history is saved (LoadedLogLines.h), so only the lines added since the log was cleared or
// loaded can be missing (or loaded ones, when someone changed the loaded file in place). A
// zero-initialised record is unbound; no operation throws or shows a message.

#include "console/LoadedLogLines.h"
#include "platform/richlog/RichLogView.h"

#include <QFile>
#include <QString>

#include <memory>

class RichLogDocument;

struct TQmsRichViewLog
{
    bool m_blnInitialized = false;
    std::unique_ptr<QFile> m_fisCache; // owned; null while no cache file is open
    RichLogView* m_rivView = nullptr;  // not owned
    QString m_strCacheFile;
    quint16 m_wrdMaxLines = 0;
    QString m_strSaveError;
    // The text style of the line that stands where lines could not be kept.
    qint32 m_intMissingLinesStyle = 0;
    // Lines that could not be kept since the log was last cleared or loaded, and why the last
    // of them could not.
    qint64 m_intDroppedLines = 0;
    QString m_strDropReason;
    // The lines that the view's first item stands for, when it is the line of a gap; else 0.
    qint64 m_intGapLines = 0;
    // A failed block could not be cut off the cache again: the cache keeps what it holds and
    // takes no more, since a later block behind the cut one could not be read.
    bool m_blnCacheDamaged = false;
    // The loaded file's lines that a save may have to read from it again.
    LoadedLogLines m_loadedLines;
    // The last block that left the view was dropped, not kept: lines are being lost right now.
    bool m_blnDropping = false;

    void AddTextNL(const QString& s, qint32 StyleNo, qint32 FirstParaNo, qint32 OtherParaNo);
    void Clear();
    void Copy();
    bool Initialize(RichLogView* View, quint16 MaxLines, const QString& CacheFile);
    bool LoadRTF(const QString& FileName);
    bool SaveRTF(const QString& FileName, bool SelectionOnly);
    bool SaveTextW(const QString& FileName, qint32 LineWidth);
    bool Uninitialize();

    // The view's item count while bound, else 0 (the console's line counter reads it).
    qint32 GetLineCount() const;
    // Why the last RTF or text save failed, as the system tells it; empty after a good save.
    QString SaveErrorString() const { return m_strSaveError; }
    // How many lines could not be kept since the log was last cleared or loaded, and why.
    qint64 DroppedLines() const { return m_intDroppedLines; }
    QString DropReason() const { return m_strDropReason; }
    // Whether the last block that left the view was dropped; false again once one is kept.
    bool LinesBeingDropped() const { return m_blnDropping; }

private:
    bool OpenCache();
    void CloseCache();
    // Moves the oldest tenth of the cap from the view into the cache as one fragment.
    void MoveOldestBlock();
    // Appends the oldest Block items to the cache as one fragment; false, with Reason, when
    // they cannot be kept there.
    bool CacheOldestBlock(qint32 Block, QString& Reason);
    // Deletes the oldest Block items: the loaded ones among them are noted, to be read from the
    // loaded file again; the others are dropped and the line of the gap stands in their place.
    void DropOldestBlock(qint32 Block, const QString& Reason);
    // Whether the history reaches beyond the view: into the cache, or into the loaded file.
    bool HasLinesOutsideTheView() const;
    // Writes the cached items, with the loaded ones that the cache could not take read again in
    // their places, then the shown ones, as RTF or as text.
    bool SaveWholeHistory(const QString& FileName, bool AsRtf);
};

// Removes the empty text paragraphs of an item store, from the last item to the first, but
// never its last remaining item. The log's store holds no tables, so there are no cells to
// walk into. A whole-history save leaves out the same items while it streams.
void DeleteEmptyParagraphs(RichLogDocument& Data);
