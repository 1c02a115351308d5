/*
 * Converts the layouts' colour numbers to Qt colours and back, and puts them into a control's
 * palette. A number whose high byte is 0xFF is looked up in the application palette; any other
 * number is split into red, green and blue bytes.
 */
#include "platform/forms/Colors.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

namespace {

// The whole high byte must be set. So 0xFF00000F is a system colour, while 0x0100000F is taken as
// plain and its high byte is dropped.
constexpr TColor SystemColorFlag = 0xFF000000;

QColor SystemColor(TColor Color)
{
    const QPalette palette = QGuiApplication::palette();
    switch (Color) {
    case clGrayText:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case clBtnFace:
        return palette.color(QPalette::Active, QPalette::Button);
    default: // a system colour not listed above: the ordinary text colour
        return palette.color(QPalette::Active, QPalette::WindowText);
    }
}

} // namespace

QColor TColorToQColor(TColor Color)
{
    if ((Color & SystemColorFlag) == SystemColorFlag)
        return SystemColor(Color);
    // For example, clRed 0x0000FF gives red 255, green 0 and blue 0.
    return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

TColor QColorToTColor(const QColor& Color)
{
    return static_cast<TColor>(Color.red()) | (static_cast<TColor>(Color.green()) << 8) |
           (static_cast<TColor>(Color.blue()) << 16);
}

void SetControlColor(QWidget* Control, TColor Color)
{
    QPalette colours = Control->palette();
    colours.setColor(Control->backgroundRole(), TColorToQColor(Color));
    Control->setPalette(colours);
    // Without this the widget does not fill its background, so the colour set above would not
    // show.
    Control->setAutoFillBackground(true);
}

void SetControlFontColor(QWidget* Control, TColor Color)
{
    QPalette colours = Control->palette();
    colours.setColor(Control->foregroundRole(), TColorToQColor(Color));
    Control->setPalette(colours);
}
