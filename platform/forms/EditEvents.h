#pragma once

// The exit and key-press events of an edit, as the window layouts bind them. An edit's exit is
// its loss of focus to another control of the same window (not to another window or to a
// menu). A key-press handler sees each typed character before the edit does and may swallow it
// by setting Key to 0; a key that types more than one UTF-16 unit (an emoji) shows each in turn
// and is swallowed whole when one is. Keys that type no character (backspace, Delete, arrows,
// Tab, Enter) and short cuts with Ctrl, Alt or Meta are not shown to it. Pasted text is not
// filtered.
//
// Beside them the click of a control that has none of its own, such as a label used as a
// status-bar panel: a press and a release of the left mouse button over the control, as for a
// button.

#include <QChar>
#include <QObject>

#include <functional>

class QWidget;

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TKeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;

// Binds Handler to the control, replacing an earlier one; an empty handler unbinds it.
void SetOnExit(QWidget* Control, TNotifyEvent Handler);
void SetOnKeyPress(QWidget* Control, TKeyPressEvent Handler);
void SetOnClick(QWidget* Control, TNotifyEvent Handler);
