#pragma once

// The click event of a control that has none of its own, such as a label used as a status-bar
// panel: a press and a release of the left mouse button over the control, as for a button.

#include "platform/EditEvents.h"

class QWidget;

// Binds Handler to the control's click, replacing an earlier one; an empty handler unbinds it.
void SetOnClick(QWidget* Control, TNotifyEvent Handler);
