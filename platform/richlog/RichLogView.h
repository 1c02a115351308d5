#pragma once

// The console's rich-text log view: a scrolling widget that shows a document of text items,
// each in a text style and a paragraph style of its style sheet. It keeps the items in a store
// of its own and paints only the rows in sight, so that adding a line costs the same however
// long the log has grown. Besides showing and selecting text it saves and loads RTF, writes
// plain text, and keeps fragments of its document in its own format (RichLogCache.h).
//
// Every row has the height of the tallest font of the sheet; a paragraph is one row, lines
// are not wrapped.

#include "platform/richlog/FixedPitchGlyphs.h"
#include "platform/richlog/RichLogDocument.h"
#include "platform/richlog/RichLogStyles.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QHash>
#include <QIODevice>
#include <QPointer>
#include <QTextLayout>

#include <functional>
#include <memory>

class RichLogView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit RichLogView(QWidget* Parent = nullptr);

    const RichLogStyleSheet& Style() const { return m_styles; }
    void SetStyle(const RichLogStyleSheet& Styles);

    // Appends s as new paragraphs, one item for each of its lines: the first in paragraph
    // style FirstParaNo, the others in OtherParaNo. Style numbers outside the sheet become 0.
    void AddTextNL(const QString& s, qint32 StyleNo, qint32 FirstParaNo, qint32 OtherParaNo);
    // The number of items of the document.
    qint32 LineCount() const { return m_document.ItemCount(); }
    // Selects from the start position up to (not including) the end position.
    void SetSelectionBounds(qint32 StartItemNo, qint32 StartItemOffs, qint32 EndItemNo, qint32 EndItemOffs);
    void SelectAll();
    bool HasSelection() const { return m_hasSelection; }
    QString SelectedText() const;
    // Appends the selection (or the whole document) as one fragment at the stream's position;
    // on a failure Reason, when given, says why (WriteLogFragment tells what the stream holds).
    bool SaveRVFToStream(QIODevice& Stream, bool SelectionOnly, QString* Reason = nullptr);
    void DeleteItems(qint32 FirstItemNo, qint32 Count);
    // Lays the document out again after changes: scroll ranges and a repaint.
    void Format();
    // Scrolls to a vertical position in pixels; a position past the end shows the last row.
    void ScrollTo(qint32 Y, bool SmoothScroll = false);
    // Formats and scrolls to the last row once, just before the window next repaints. A log fed
    // by a fast loop gains several lines between two repaints; laying it out and moving its
    // scroll bars for each of them costs the loop time that no one sees.
    void ShowEndWhenPainted();
    qint32 VSmallStep() const { return m_rowHeight; }
    void Clear();
    // Copies the selection to the clipboard as plain text, one line per paragraph.
    void Copy();
    bool SaveRVF(const QString& FileName, bool SelectionOnly);
    // Inserts every fragment of the stream, in stream order, in front of item Index. False when
    // a fragment is damaged; the whole fragments before it are inserted all the same.
    bool InsertRVFFromStream(QIODevice& Stream, qint32 Index);
    bool LoadRVF(const QString& FileName);
    bool SaveRTF(const QString& FileName, bool SelectionOnly);
    // UTF-8, one line per paragraph (for the log: per item). Lines are not wrapped, whatever
    // LineWidth says.
    bool SaveTextW(const QString& FileName, qint32 LineWidth);
    // Why the last RTF or text save failed, as the system tells it; empty after a good save.
    QString SaveErrorString() const { return m_saveError; }
    // Replaces the document by the file's content; styles the sheet lacks are added. False when
    // the file cannot be read or is not RTF (the document is then unchanged) and when it was cut
    // short (the document then holds what could be read). The file is read a slice at a time and
    // its items reach the document in batches of whole paragraphs; ItemsAdded is called after
    // each, so that the caller may move items out while a long file is read.
    bool LoadRTF(const QString& FileName, const std::function<void()>& ItemsAdded = {});
    // The same from a device open for reading, from its position on.
    bool LoadRTF(QIODevice& Device, const std::function<void()>& ItemsAdded = {});
    RichLogDocument& RVData() { return m_document; }
    const RichLogDocument& RVData() const { return m_document; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void scrollContentsBy(qint32 Dx, qint32 Dy) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    struct Position
    {
        qint32 ItemNo = 0;
        qint32 Offset = 0;
    };

    // A tab-free run of text in one text style, shaped, measured and laid out once. While a
    // log grows the same few dozen lines are painted again and again; shaping each of them for
    // every paint would take a fast test loop's time away from its requests. Its width is the
    // advance of the shaped line, the same as the font's metrics give. A run of printable ASCII
    // in a fixed-pitch font is placed without shaping, glyph after glyph.
    struct TextRun
    {
        qint32 Width = 0;
        std::shared_ptr<QTextLayout> Layout; // none when the glyphs were placed directly
        QGlyphRun Placed;

        // Draws the run with the top of its line at TopLeft.
        void Draw(QPainter& Painter, const QPointF& TopLeft) const;
    };
    const TextRun& RunOf(qint32 StyleNo, const QString& Segment) const;
    // Where the item's text drawn from X ends, with tabs jumping to the next stop from Left.
    qint32 ItemAdvance(const RichLogItem& Item, qint32 X, qint32 Left) const;

    void SettleLayout();
    void WatchWindow();
    void StylesChanged();
    void AdoptStyles(const RichLogStyleSheet& Styles);
    const QFontMetrics& MetricsOf(qint32 StyleNo) const;
    qint32 FirstItemOfParagraph(qint32 Paragraph) const;
    qint32 ParagraphEnd(qint32 FirstItemNo) const;
    qint32 ParagraphWidth(qint32 FirstItemNo, qint32 EndItemNo) const;
    qint32 ParagraphLeft(qint32 FirstItemNo, qint32 Width) const;
    qint32 PaintItem(QPainter& Painter, qint32 ItemNo, qint32 X, qint32 Left, qint32 Top);
    Position PositionAt(const QPoint& Point) const;
    RichLogRange Selection() const;

    RichLogStyleSheet m_styles;
    RichLogDocument m_document;
    std::vector<QFont> m_fonts;
    std::vector<QFontMetrics> m_metrics;
    std::vector<FixedPitchGlyphs> m_fixedPitch;
    mutable QHash<QPair<qint32, QString>, TextRun> m_runs;
    qint32 m_rowHeight = 16;
    qint32 m_contentWidth = 0;
    bool m_hasSelection = false;
    bool m_endDue = false;
    QPointer<QWidget> m_watchedWindow;
    Position m_anchor;
    Position m_caret;
    QString m_saveError;
};
