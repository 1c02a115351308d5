// The look of the update dialog: colours of the window, its pages and texts, and the pictures.

#include "platform/forms/Colors.h"
#include "update/QmsAutoUpdate.h"

#include "ui_QmsAutoUpdate.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

constexpr TColor PageColor = 16644082; // a very light blue
constexpr TColor PictureColor = 0xC07830;
constexpr TColor GoodColor = 0x40A040;
constexpr TColor NoColor = 0x808080;
constexpr TColor NoteColor = 0x0090F0;

// autoFillBackground makes the widget paint its palette's Window colour itself; without it a plain
// child widget shows whatever its parent paints behind it.
void SetBackground(QWidget* Widget, TColor Color)
{
    QPalette palette = Widget->palette();
    palette.setColor(QPalette::Window, TColorToQColor(Color));
    Widget->setPalette(palette);
    Widget->setAutoFillBackground(true);
}

// Only the label's text colour changes; its background is left as it was.
void SetTextColor(QLabel* Label, TColor Color)
{
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText, TColorToQColor(Color));
    Label->setPalette(palette);
}

using TGlyph = std::function<void(QPainter&)>;

// A round badge of Color with a white glyph drawn on a 100 x 100 grid.
QPixmap Badge(int Size, TColor Color, const TGlyph& Glyph)
{
    // The pixmap starts transparent, so the corners outside the circle show the page behind it.
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // One grid unit in pixels: for a Size of 128 it is 1.28, for 48 it is 0.48.
    const qreal unit = Size / 100.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(TColorToQColor(Color));
    // The circle is inset by 2 units on each side, so its antialiased edge is not cut off at the
    // pixmap's border.
    painter.drawEllipse(QRectF(2 * unit, 2 * unit, 96 * unit, 96 * unit));
    // The scale comes after the circle, so every glyph works in 0..100 grid coordinates at any
    // size. The pen width of 7 is in grid units too: about 9 pixels at 128 and about 3.4 at 48.
    painter.scale(unit, unit);
    painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    Glyph(painter);
    return pixmap;
}

void DrawGlobe(QPainter& Painter)
{
    Painter.drawEllipse(QRectF(25, 25, 50, 50));
    Painter.drawEllipse(QRectF(40, 25, 20, 50));
    Painter.drawLine(QLineF(25, 50, 75, 50));
}

void DrawDownArrow(QPainter& Painter)
{
    Painter.drawLine(QLineF(50, 24, 50, 62));
    Painter.drawPolyline(QPolygonF{{34, 48}, {50, 64}, {66, 48}});
    Painter.drawLine(QLineF(30, 76, 70, 76));
}

void DrawSheet(QPainter& Painter)
{
    Painter.drawRoundedRect(QRectF(32, 24, 36, 52), 3, 3);
    for (int y : {38, 50, 62})
        Painter.drawLine(QLineF(40, y, 60, y));
}

void DrawCheckedList(QPainter& Painter)
{
    for (int y : {34, 52, 70}) {
        Painter.drawPolyline(QPolygonF{{28, qreal(y)}, {33, qreal(y) + 5}, {40, qreal(y) - 4}});
        Painter.drawLine(QLineF(48, y, 72, y));
    }
}

void DrawRestart(QPainter& Painter)
{
    // Qt gives angles in sixteenths of a degree: the arc starts at 60 degrees and runs for 300,
    // leaving a 60-degree gap at the top right where the arrowhead is drawn.
    Painter.drawArc(QRectF(28, 28, 44, 44), 60 * 16, 300 * 16);
    Painter.drawPolyline(QPolygonF{{58, 22}, {62, 32}, {52, 36}});
}

void DrawTick(QPainter& Painter)
{
    Painter.drawPolyline(QPolygonF{{28, 52}, {43, 67}, {72, 36}});
}

void DrawCross(QPainter& Painter)
{
    Painter.drawLine(QLineF(34, 34, 66, 66));
    Painter.drawLine(QLineF(66, 34, 34, 66));
}

void DrawExclamation(QPainter& Painter)
{
    Painter.drawLine(QLineF(50, 24, 50, 58));
    Painter.drawPoint(QPointF(50, 74));
}

} // namespace

void TUpdateAvailableDialog::PaintPages()
{
    // The window is white, each page of the page control gets PageColor, and the bars on the pages
    // are white again, so they stand out from the page.
    SetBackground(this, clWhite);
    for (int page = 0; page < ui->cxUpdatePageControl->count(); ++page)
        SetBackground(ui->cxUpdatePageControl->widget(page), PageColor);
    for (QFrame* bar : {ui->NotificationBar, ui->CheckBar, ui->UpdateBar, ui->WhatsNewBar, ui->FilesBar, ui->RestartBar,
                        ui->ProxyBar})
        SetBackground(bar, clWhite);
    for (QLabel* label : {ui->lblManualTitle, ui->lblManualText, ui->lblNoteText})
        SetTextColor(label, clBlue);
    SetTextColor(ui->lblNoteTitle, clRed);
    SetTextColor(ui->lblAbortNote, clGray);
}

// The pictures are drawn when the dialog is first shown: most runs of the program never show it,
// and it is created at every start.
void TUpdateAvailableDialog::DrawPictures()
{
    // A pixmap already on imgCheck means the pictures were drawn at an earlier showing; showEvent
    // calls this method at every showing.
    if (!ui->imgCheck->pixmap().isNull())
        return;
    const struct
    {
        QLabel* Label;
        TGlyph Glyph;
    } pictures[] = {
        {ui->imgCheck, DrawGlobe},       {ui->imgUpdate, DrawDownArrow},   {ui->imgWhatsNew, DrawSheet},
        {ui->imgFiles, DrawCheckedList}, {ui->imgDownload, DrawDownArrow}, {ui->imgRestart, DrawRestart},
    };
    // The download page reuses the update page's down arrow.
    for (const auto& picture : pictures)
        picture.Label->setPixmap(Badge(128, PictureColor, picture.Glyph));
    // The notification page uses smaller badges in their own colours.
    ui->imgNotificationYes->setPixmap(Badge(48, GoodColor, DrawTick));
    ui->imgNotificationNo->setPixmap(Badge(48, NoColor, DrawCross));
    ui->imgNotificationNote->setPixmap(Badge(48, NoteColor, DrawExclamation));
}
