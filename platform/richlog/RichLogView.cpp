#include "platform/richlog/RichLogView.h"

#include "platform/richlog/RichLogCache.h"
#include "platform/richlog/RtfReader.h"
#include "platform/richlog/RtfWriter.h"
#include "platform/richlog/TextWriter.h"
#include "platform/user/AtomicSave.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QSignalBlocker>

#include <malloc.h>

namespace {

constexpr qint32 Margin = 4;
// Enough runs for every row in sight several times over; past it the cache starts afresh.
constexpr qsizetype RunCacheSize = 512;

// Where a text drawn from X ends, with tabs jumping to the next stop counted from Left.
qint32 AdvanceOf(const QFontMetrics& Metrics, QStringView Text, qint32 X, qint32 Left, qint32 TabWidth)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype tab = Text.indexOf(u'\t', from);
        const QStringView segment = Text.mid(from, tab < 0 ? -1 : tab - from);
        X += Metrics.horizontalAdvance(segment.toString());
        if (tab < 0)
            return X;
        X = Left + ((X - Left) / TabWidth + 1) * TabWidth;
        from = tab + 1;
    }
}

// Sets the range of a bar that runs from 0. Qt answers every change of a range with a queued
// layout of the view's bars, which is needed only when a bar comes or goes; a log that grows by
// a few lines a hundred times a second would otherwise lay them out as often. The bar repaints
// itself for the new range either way.
void SetBarMaximum(QScrollBar* Bar, qint32 Maximum)
{
    if (Bar->maximum() == Maximum)
        return;
    if ((Bar->maximum() > Bar->minimum()) != (Maximum > 0)) {
        Bar->setRange(0, Maximum);
        return;
    }
    // A position beyond the new end moves back with its signal, so the view follows it.
    if (Bar->value() > Maximum)
        Bar->setValue(Maximum);
    const QSignalBlocker unchangedLayout(Bar);
    Bar->setRange(0, Maximum);
}

} // namespace

RichLogView::RichLogView(QWidget* Parent) : QAbstractScrollArea(Parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // The view fills its own background: a repaint for each added line then stops at the view
    // instead of reaching down through the controls it lies on.
    setAutoFillBackground(true);
    SetStyle(ConsoleLogStyleSheet());
}

void RichLogView::SetStyle(const RichLogStyleSheet& Styles)
{
    m_styles = Styles;
    if (m_styles.TextStyles.isEmpty())
        m_styles.TextStyles.append(ConsoleLogStyleSheet().TextStyles.front());
    if (m_styles.ParaStyles.isEmpty())
        m_styles.ParaStyles.append(RichParaStyle{QStringLiteral("Normal"), Qt::AlignLeft});
    if (m_styles.DefTabWidth <= 0)
        m_styles.DefTabWidth = 200;
    StylesChanged();
}

void RichLogView::StylesChanged()
{
    m_runs.clear();
    m_fonts.clear();
    m_metrics.clear();
    m_fixedPitch.clear();
    m_rowHeight = 1;
    for (const RichTextStyle& style : m_styles.TextStyles) {
        m_fonts.push_back(style.Font());
        m_metrics.emplace_back(m_fonts.back());
        m_fixedPitch.emplace_back(m_fonts.back());
        m_rowHeight = std::max(m_rowHeight, m_metrics.back().height());
    }
    Format();
}

const QFontMetrics& RichLogView::MetricsOf(qint32 StyleNo) const
{
    return m_metrics[size_t(m_styles.ValidTextStyle(StyleNo))];
}

const RichLogView::TextRun& RichLogView::RunOf(qint32 StyleNo, const QString& Segment) const
{
    const QPair<qint32, QString> key(m_styles.ValidTextStyle(StyleNo), Segment);
    if (const auto found = m_runs.constFind(key); found != m_runs.cend())
        return *found;
    if (m_runs.size() >= RunCacheSize)
        m_runs.clear();
    TextRun run;
    if (qreal width = 0; m_fixedPitch[size_t(key.first)].Place(Segment, run.Placed, width)) {
        run.Width = qRound(width);
        return *m_runs.insert(key, run);
    }
    run.Layout = std::make_shared<QTextLayout>(Segment, m_fonts[size_t(key.first)]);
    run.Layout->setCacheEnabled(true);
    const QTextLine line = LayOutOneLine(*run.Layout);
    run.Width = line.isValid() ? qRound(line.horizontalAdvance()) : 0;
    return *m_runs.insert(key, run);
}

void RichLogView::TextRun::Draw(QPainter& Painter, const QPointF& TopLeft) const
{
    if (Layout)
        Layout->draw(&Painter, TopLeft);
    else
        Painter.drawGlyphRun(TopLeft, Placed);
}

qint32 RichLogView::ItemAdvance(const RichLogItem& Item, qint32 X, qint32 Left) const
{
    const qint32 tab = m_styles.DefTabWidth;
    qsizetype from = 0;
    while (true) {
        const qsizetype tabAt = Item.Text.indexOf(u'\t', from);
        X += RunOf(Item.StyleNo, Item.Text.mid(from, tabAt < 0 ? -1 : tabAt - from)).Width;
        if (tabAt < 0)
            return X;
        X = Left + ((X - Left) / tab + 1) * tab;
        from = tabAt + 1;
    }
}

void RichLogView::AddTextNL(const QString& s, qint32 StyleNo, qint32 FirstParaNo, qint32 OtherParaNo)
{
    const qint32 style = m_styles.ValidTextStyle(StyleNo);
    if (!s.contains(u'\n') && !s.contains(u'\r')) {
        m_document.AddItem(RichLogItem{s, style, m_styles.ValidParaStyle(FirstParaNo), true});
        return;
    }
    QString text = s;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        m_document.AddItem(
            RichLogItem{lines[i], style, m_styles.ValidParaStyle(i == 0 ? FirstParaNo : OtherParaNo), true});
}

void RichLogView::SetSelectionBounds(qint32 StartItemNo, qint32 StartItemOffs, qint32 EndItemNo, qint32 EndItemOffs)
{
    m_anchor = Position{StartItemNo, StartItemOffs};
    m_caret = Position{EndItemNo, EndItemOffs};
    m_hasSelection = true;
    viewport()->update();
}

void RichLogView::SelectAll()
{
    const RichLogRange all = m_document.WholeRange();
    SetSelectionBounds(all.StartItemNo, all.StartItemOffs, all.EndItemNo, all.EndItemOffs);
}

RichLogRange RichLogView::Selection() const
{
    Position from = m_anchor;
    Position to = m_caret;
    if (std::tie(to.ItemNo, to.Offset) < std::tie(from.ItemNo, from.Offset))
        std::swap(from, to);
    return {from.ItemNo, from.Offset, to.ItemNo, to.Offset};
}

QString RichLogView::SelectedText() const
{
    QString text;
    if (!m_hasSelection)
        return text;
    bool first = true;
    m_document.ForEachPiece(Selection(), [&](const RichLogItem&, QStringView piece, bool paraStart) {
        if (paraStart && !first)
            text += u'\n';
        text += piece;
        first = false;
    });
    return text;
}

bool RichLogView::SaveRVFToStream(QIODevice& Stream, bool SelectionOnly, QString* Reason)
{
    if (SelectionOnly && !m_hasSelection)
        return WriteLogFragment(Stream, m_document, RichLogRange{}, Reason);
    return WriteLogFragment(Stream, m_document, SelectionOnly ? Selection() : m_document.WholeRange(), Reason);
}

void RichLogView::DeleteItems(qint32 FirstItemNo, qint32 Count)
{
    m_document.DeleteItems(FirstItemNo, Count);
    // Item numbers have moved: a selection would now point at other text.
    m_hasSelection = false;
}

void RichLogView::Format()
{
    // A scroll bar repaints whenever its steps are set, changed or not; the log formats after
    // every added line, so only real changes are passed on.
    const auto setSteps = [](QScrollBar* Bar, qint32 Single, qint32 Page) {
        if (Bar->singleStep() != Single)
            Bar->setSingleStep(Single);
        if (Bar->pageStep() != Page)
            Bar->setPageStep(Page);
    };
    const qint64 height = qint64(m_document.ParagraphCount()) * m_rowHeight + 2 * Margin;
    const qint32 page = viewport()->height();
    QScrollBar* vertical = verticalScrollBar();
    // A view that shows the end keeps showing it whole, also when the viewport has just lost
    // height to the horizontal scroll bar that a long line brought up.
    const bool showsEnd = vertical->value() >= vertical->maximum();
    setSteps(vertical, m_rowHeight, page);
    SetBarMaximum(vertical, qint32(std::clamp<qint64>(height - page, 0, INT_MAX)));
    if (showsEnd)
        vertical->setValue(vertical->maximum());
    setSteps(horizontalScrollBar(), horizontalScrollBar()->singleStep(), viewport()->width());
    SetBarMaximum(horizontalScrollBar(), std::max(0, m_contentWidth + 2 * Margin - viewport()->width()));
    viewport()->update();
}

void RichLogView::ScrollTo(qint32 Y, bool /*SmoothScroll*/)
{
    verticalScrollBar()->setValue(std::clamp(Y, verticalScrollBar()->minimum(), verticalScrollBar()->maximum()));
}

void RichLogView::ShowEndWhenPainted()
{
    if (m_endDue)
        return; // asked for since the last repaint: the update is on its way
    m_endDue = true;
    WatchWindow();
    viewport()->update();
}

void RichLogView::SettleLayout()
{
    if (!m_endDue)
        return;
    m_endDue = false;
    Format();
    ScrollTo(INT_MAX);
}

// The window's update request comes before it paints any of its parts, the scroll bars as well
// as the rows; a request that a repaint limit holds back does not arrive here.
void RichLogView::WatchWindow()
{
    QWidget* target = window();
    if (m_watchedWindow == target)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = target;
    target->installEventFilter(this);
}

bool RichLogView::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == m_watchedWindow && Event->type() == QEvent::UpdateRequest)
        SettleLayout();
    return QAbstractScrollArea::eventFilter(Watched, Event);
}

void RichLogView::Clear()
{
    const bool large = m_document.ItemCount() > 100000;
    m_document.Clear();
    // A document of a million lines leaves a few hundred MiB of small free blocks that the
    // allocator would otherwise keep for the rest of the run.
    if (large)
        malloc_trim(0);
    m_hasSelection = false;
    m_contentWidth = 0;
}

void RichLogView::Copy()
{
    if (m_hasSelection)
        QApplication::clipboard()->setText(SelectedText());
}

bool RichLogView::SaveRVF(const QString& FileName, bool SelectionOnly)
{
    QSaveFile file(FileName);
    return file.open(QIODevice::WriteOnly) && CommitSaveFile(file, SaveRVFToStream(file, SelectionOnly));
}

bool RichLogView::InsertRVFFromStream(QIODevice& Stream, qint32 Index)
{
    RichLogItems items;
    const bool ok = ReadLogFragments(Stream, items);
    for (RichLogItem& item : items) {
        item.StyleNo = m_styles.ValidTextStyle(item.StyleNo);
        item.ParaNo = m_styles.ValidParaStyle(item.ParaNo);
    }
    m_document.InsertItems(Index, std::move(items));
    m_hasSelection = false;
    return ok;
}

bool RichLogView::LoadRVF(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Clear();
    return InsertRVFFromStream(file, 0);
}

bool RichLogView::SaveRTF(const QString& FileName, bool SelectionOnly)
{
    if (SelectionOnly && !m_hasSelection)
        return false;
    QSaveFile file(FileName);
    m_saveError.clear();
    return OpenSaveFile(file, &m_saveError) &&
           CommitSaveFile(file,
                          WriteRtf(file, m_styles, m_document, SelectionOnly ? Selection() : m_document.WholeRange()),
                          &m_saveError);
}

bool RichLogView::SaveTextW(const QString& FileName, qint32 /*LineWidth*/)
{
    QSaveFile file(FileName);
    m_saveError.clear();
    if (!OpenSaveFile(file, &m_saveError))
        return false;
    TextItemWriter writer(file);
    return CommitSaveFile(file, WriteRange(writer, m_document, m_document.WholeRange()), &m_saveError);
}

bool RichLogView::LoadRTF(const QString& FileName, const std::function<void()>& ItemsAdded)
{
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) && LoadRTF(file, ItemsAdded);
}

bool RichLogView::LoadRTF(QIODevice& Device, const std::function<void()>& ItemsAdded)
{
    RichLogStyleSheet styles = m_styles;
    bool started = false;
    const auto takeItems = [&](RichLogItems& Items) {
        if (!started)
            Clear(); // only now: a file that is not RTF leaves the document as it was
        started = true;
        AdoptStyles(styles);
        m_document.InsertItems(m_document.ItemCount(), std::move(Items));
        if (ItemsAdded)
            ItemsAdded();
    };
    const bool complete = ReadRtf(Device, styles, takeItems);
    if (!started && !complete)
        return false;
    if (!started)
        Clear();
    AdoptStyles(styles);
    return complete;
}

void RichLogView::AdoptStyles(const RichLogStyleSheet& Styles)
{
    // Reading only ever adds styles.
    if (Styles.TextStyles.size() != m_styles.TextStyles.size() ||
        Styles.ParaStyles.size() != m_styles.ParaStyles.size())
        SetStyle(Styles);
}

qint32 RichLogView::FirstItemOfParagraph(qint32 Paragraph) const
{
    if (m_document.ParagraphCount() == m_document.ItemCount())
        return Paragraph; // the log's usual case: every item is a line of its own
    qint32 seen = -1;
    for (qint32 i = 0; i < m_document.ItemCount(); ++i) {
        if (m_document.IsParaStart(i) && ++seen == Paragraph)
            return i;
    }
    return m_document.ItemCount();
}

qint32 RichLogView::ParagraphEnd(qint32 FirstItemNo) const
{
    qint32 end = FirstItemNo + 1;
    while (end < m_document.ItemCount() && !m_document.IsParaStart(end))
        ++end;
    return end;
}

qint32 RichLogView::ParagraphWidth(qint32 FirstItemNo, qint32 EndItemNo) const
{
    qint32 x = 0;
    for (qint32 i = FirstItemNo; i < EndItemNo; ++i)
        x = ItemAdvance(m_document.Item(i), x, 0);
    return x;
}

qint32 RichLogView::ParagraphLeft(qint32 FirstItemNo, qint32 Width) const
{
    const qint32 room = std::max(m_contentWidth, viewport()->width() - 2 * Margin);
    const Qt::Alignment alignment =
        m_styles.ParaStyles[m_styles.ValidParaStyle(m_document.Item(FirstItemNo).ParaNo)].Alignment;
    if (alignment & Qt::AlignHCenter)
        return Margin + std::max(0, (room - Width) / 2);
    if (alignment & Qt::AlignRight)
        return Margin + std::max(0, room - Width);
    return Margin;
}

qint32 RichLogView::PaintItem(QPainter& Painter, qint32 ItemNo, qint32 X, qint32 Left, qint32 Top)
{
    const RichLogItem& item = m_document.Item(ItemNo);
    const qint32 styleNo = m_styles.ValidTextStyle(item.StyleNo);
    const RichTextStyle& style = m_styles.TextStyles[styleNo];
    const QFontMetrics& metrics = m_metrics[size_t(styleNo)];
    const qint32 tab = m_styles.DefTabWidth;
    const qint32 end = ItemAdvance(item, X, Left);
    if (style.BackColor.isValid())
        Painter.fillRect(QRect(X, Top, end - X, m_rowHeight), style.BackColor);
    if (m_hasSelection) {
        const RichLogRange selection = Selection();
        const qint32 length = qint32(item.Text.size());
        const qint32 from = ItemNo == selection.StartItemNo ? std::clamp(selection.StartItemOffs, 0, length) : 0;
        const qint32 to = ItemNo == selection.EndItemNo ? std::clamp(selection.EndItemOffs, 0, length) : length;
        if (ItemNo >= selection.StartItemNo && ItemNo <= selection.EndItemNo && from < to) {
            const qint32 x1 = AdvanceOf(metrics, QStringView(item.Text).left(from), X, Left, tab);
            const qint32 x2 = AdvanceOf(metrics, QStringView(item.Text).left(to), X, Left, tab);
            Painter.fillRect(QRect(x1, Top, x2 - x1, m_rowHeight), palette().highlight());
        }
    }
    Painter.setFont(m_fonts[size_t(styleNo)]);
    Painter.setPen(style.Color.isValid() ? style.Color : palette().text().color());
    const qint32 baseline = Top + (m_rowHeight + metrics.ascent() - metrics.descent()) / 2;
    const qint32 right = viewport()->width();
    qint32 x = X;
    qsizetype from = 0;
    while (x < right) {
        const qsizetype tabAt = item.Text.indexOf(u'\t', from);
        const TextRun& run = RunOf(styleNo, item.Text.mid(from, tabAt < 0 ? -1 : tabAt - from));
        if (x + run.Width > 0)
            run.Draw(Painter, QPointF(x, baseline - metrics.ascent()));
        x += run.Width;
        if (tabAt < 0)
            break;
        x = Left + ((x - Left) / tab + 1) * tab;
        from = tabAt + 1;
    }
    return end;
}

void RichLogView::paintEvent(QPaintEvent*)
{
    SettleLayout(); // painted without an update request, as when the window is first exposed
    QPainter painter(viewport());
    const qint32 top = verticalScrollBar()->value();
    const qint32 shiftX = horizontalScrollBar()->value();
    const qint32 firstRow = std::max(0, (top - Margin) / m_rowHeight);
    const qint32 rows = viewport()->height() / m_rowHeight + 2;
    qint32 item = FirstItemOfParagraph(firstRow);
    qint32 widest = m_contentWidth;
    for (qint32 row = firstRow; row < firstRow + rows && item < m_document.ItemCount(); ++row) {
        const qint32 end = ParagraphEnd(item);
        const qint32 width = ParagraphWidth(item, end);
        widest = std::max(widest, width);
        const qint32 left = ParagraphLeft(item, width) - shiftX;
        const qint32 y = Margin + row * m_rowHeight - top;
        qint32 x = left;
        for (qint32 i = item; i < end; ++i)
            x = PaintItem(painter, i, x, left, y);
        item = end;
    }
    if (widest > m_contentWidth) {
        // Widths are measured as rows come into sight; the scroll range follows.
        m_contentWidth = widest;
        SetBarMaximum(horizontalScrollBar(), std::max(0, m_contentWidth + 2 * Margin - viewport()->width()));
    }
}

void RichLogView::resizeEvent(QResizeEvent* Event)
{
    QAbstractScrollArea::resizeEvent(Event);
    if (m_endDue)
        SettleLayout();
    else
        Format();
}

void RichLogView::scrollContentsBy(qint32, qint32)
{
    // Rows are painted from the scroll position; one repaint per event loop turn is cheaper
    // than moving the pixels for every added line.
    viewport()->update();
}

RichLogView::Position RichLogView::PositionAt(const QPoint& Point) const
{
    if (m_document.ItemCount() == 0)
        return {};
    const qint32 y = Point.y() + verticalScrollBar()->value() - Margin;
    const qint32 row = std::clamp(y / m_rowHeight, 0, std::max(0, m_document.ParagraphCount() - 1));
    const qint32 first = FirstItemOfParagraph(row);
    if (y < 0)
        return {first, 0};
    const qint32 end = ParagraphEnd(first);
    const qint32 left = ParagraphLeft(first, ParagraphWidth(first, end));
    const qint32 target = Point.x() + horizontalScrollBar()->value();
    qint32 x = left;
    for (qint32 i = first; i < end; ++i) {
        const RichLogItem& item = m_document.Item(i);
        const QFontMetrics& metrics = MetricsOf(item.StyleNo);
        for (qint32 c = 0; c < item.Text.size(); ++c) {
            const qint32 next = AdvanceOf(metrics, QStringView(item.Text).mid(c, 1), x, left, m_styles.DefTabWidth);
            if (target < (x + next) / 2)
                return {i, c};
            x = next;
        }
    }
    return {end - 1, qint32(m_document.Item(end - 1).Text.size())};
}

void RichLogView::mousePressEvent(QMouseEvent* Event)
{
    SettleLayout(); // the user acts on the rows as they are now
    if (Event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(Event);
    m_anchor = m_caret = PositionAt(Event->position().toPoint());
    m_hasSelection = false;
    viewport()->update();
}

void RichLogView::mouseMoveEvent(QMouseEvent* Event)
{
    if (!(Event->buttons() & Qt::LeftButton))
        return;
    SettleLayout();
    m_caret = PositionAt(Event->position().toPoint());
    m_hasSelection = true;
    viewport()->update();
}

void RichLogView::keyPressEvent(QKeyEvent* Event)
{
    SettleLayout();
    if (Event->matches(QKeySequence::Copy))
        Copy();
    else if (Event->matches(QKeySequence::SelectAll))
        SelectAll();
    else
        QAbstractScrollArea::keyPressEvent(Event);
}
