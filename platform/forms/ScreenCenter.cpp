/*
 * Aligns the window's centre with its screen's available area; without a screen it stays where it
 * is.
 */
#include "platform/forms/ScreenCenter.h"

#include <QScreen>
#include <QWidget>

void MoveToScreenCenter(QWidget* Form)
{
    if (QScreen* display = Form->screen())
        Form->move(display->availableGeometry().center() - Form->rect().center());
}
