#pragma once

// An edit's maximum length as the layouts mean it: it limits what the user types or pastes,
// never the text that the program sets. QLineEdit's own maximum length cuts both, so the limit
// is kept here instead and the edit's own is lifted. What goes in is measured as the edit
// measures its length, in UTF-16 units: an emoji counts two. A keystroke that does not fit is
// refused; a paste (short cut, context menu, or the middle button wherever it is released) and an
// input method's commit are cut to the room that is left, never inside a surrogate pair; the edit
// takes no drops. An edit that holds more than its limit keeps it; the user may shorten it.
//
// Where a cut paste would mean something else than what was pasted, the edit's owner gives it a
// paste rule: from the pasted text the rule makes the edit's whole new text, which goes in whole
// when the limit has room for it and not at all when it has not.

#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

// The edit's whole new text made from the pasted text; nothing when the paste is to go in as any
// other, cut to the room that is left.
using TPasteRule = std::function<std::optional<QString>(const QString& Pasted)>;

// Sets Edit's typing limit; 0 lifts it.
void SetTypingLimit(QLineEdit* Edit, qint32 MaxLength);
// Edit's typing limit, 0 when it has none.
qint32 TypingLimit(const QLineEdit* Edit);
// Turns the maximum length that the layout gave each line edit below Window into its typing limit.
void TypingLimitsFromLayout(QWidget* Window);
// Sets the rule for the pastes into Edit, replacing an earlier one; an empty rule lifts it. The
// rule serves while the edit has a typing limit.
void SetPasteRule(QLineEdit* Edit, TPasteRule Rule);
