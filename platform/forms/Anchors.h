#pragma once

// Anchors keep a control's edges at fixed distances from the same edges of its parent while
// the parent is resized, as the window layouts describe it: a control anchored left and right
// grows to the right with its parent, one anchored only right keeps its distance from the
// right edge. The distances are those at the time the anchors are set.

#include <QtGlobal>

class QWidget;

enum TAnchorKind : quint8
{
    akLeft = 1,
    akTop = 2,
    akRight = 4,
    akBottom = 8,
};
using TAnchors = quint8;

// Anchors Control to its parent. A control without akLeft and akRight (or without akTop and
// akBottom) keeps its place along that axis; one without a parent is left alone.
void SetAnchors(QWidget* Control, TAnchors Anchors);
