#pragma once

#include <QColor>

// Colours as the window layouts give them: 0x00BBGGRR (red in the low byte), or a system
// colour (high byte 0xFF) that follows the application's palette.
using TColor = quint32;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGray = 0x808080;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clGrayText = 0xFF000011;

// The colour for a widget's palette.
QColor TColorToQColor(TColor Color);
// The plain colour number of a palette colour (never a system colour).
TColor QColorToTColor(const QColor& Color);

class QWidget;

// A control's background colour (it then fills its background) and its text colour.
void SetControlColor(QWidget* Control, TColor Color);
void SetControlFontColor(QWidget* Control, TColor Color);
