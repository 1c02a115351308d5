#pragma once

// The console's communication log: binds a log view, caps the number of items it shows and
// moves the oldest tenth of the cap into an overflow cache file whenever an added line takes
// the view over the cap. A whole-history save (RTF or text) writes the cached items first, in
// the order in which they were moved out, then the items still shown, and leaves the view as
// it was. A zero-initialised record is unbound; no operation throws or shows a message.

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

private:
    bool OpenCache();
    void CloseCache();
    QString JoinCache();
    void RestoreView(const QString& TempFile);
};

// Removes the empty text paragraphs of an item store, from the last item to the first, but
// never its last remaining item. The log's store holds no tables, so there are no cells to
// walk into.
void DeleteEmptyParagraphs(RichLogDocument& Data);
