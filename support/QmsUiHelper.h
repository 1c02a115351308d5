#pragma once

// Routines that the main window uses on its controls: switching a control and its children
// on or off around a test run, reading and setting the checked one of a group of radio
// buttons, filtering typed characters, and rewriting number and IP-address edits into their
// normal form when the user leaves them. A missing (null) control, or a null element of a
// list of controls, is passed over without any effect.

#include "support/QmsShared.h"

#include <QList>
#include <QString>

class QAbstractButton;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QWidget;

// Enables the control and its direct child widgets (Disable false) or disables them
// (Disable true); with Recursive the whole tree below. Line edits also get a grey text
// colour while disabled and black while enabled, and their own children are not visited.
void SetControlsDisabled(QWidget* Control, bool Disable, bool Recursive);
void DisableControls(QWidget* Control, bool Disable, bool Recursive);
// The same for the current page of PageControl, and then for the page control itself.
// A page control without a current page is left alone.
void DisablePageControl(QTabWidget* PageControl, bool Disable, bool Recursive);

// The text of the first checked control, or Default.
QString GetCheckedText(const QList<QAbstractButton*>& Controls, const QString& Default);
// The position of the first checked button, or Default.
qint32 GetCheckedIndex(const QList<QRadioButton*>& Buttons, qint32 Default);
// Checks the button at Index, or at Default when Index is out of range.
void SetCheckedIndex(const QList<QRadioButton*>& Buttons, qint32 Index, qint32 Default);

// Swallows the typed character (Key becomes 0) unless it is in Allowed.
void FilterKeyPress(QChar& Key, const TQmsByteSet& Allowed);

// Rewrites the edit's number clamped to Min..Max, in the notation it was typed in.
void FormatNumberEdit(QLineEdit* Edit, qint32 Default, qint32 Min, qint32 Max, quint8 Notation);
// Rewrites the edit's address as four decimal numbers 0..255, or Default when it is blank.
void FormatIpAddressEdit(QLineEdit* Edit, const QString& Default);
