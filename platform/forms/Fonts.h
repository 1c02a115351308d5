#pragma once

#include <QFont>
#include <QString>

// A font as the window layouts give it: a family and a height in pixels (the layouts' negative
// font heights), so that a text keeps its size in pixels whatever the screen's dpi setting.
QFont PixelFont(const QString& Family, qint32 Pixels, bool Bold = false);
