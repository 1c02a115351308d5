/*
 * Gives a control exit and key-press events. SetOnExit and SetOnKeyPress find the control's one
 * filter, a child of the control, or create it, and store the handler there. A key press that
 * types one printable character goes to OnKeyPress, and the key is swallowed only when the
 * character is null after the handler runs. Losing focus to another control runs OnExit, and the
 * focus event still reaches the control.
 */
#include "platform/EditEvents.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

// One per control: runs its handlers from the events that reach the control.
class EditEventFilter : public QObject
{
public:
    explicit EditEventFilter(QWidget* Control) : QObject(Control) { Control->installEventFilter(this); }

    static EditEventFilter* Of(QWidget* Control)
    {
        // Without a meta-object of its own the class is found by the language's own cast.
        for (QObject* child : Control->children()) {
            if (auto* found = dynamic_cast<EditEventFilter*>(child))
                return found;
        }
        return new EditEventFilter(Control);
    }

    TNotifyEvent OnExit;
    TKeyPressEvent OnKeyPress;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        switch (Event->type()) {
        case QEvent::KeyPress:
            // Without a key handler, or for a key that types no character, the event reaches the
            // control unchanged.
            return OnKeyPress && SwallowsKey(Watched, *static_cast<QKeyEvent*>(Event));
        case QEvent::FocusOut:
            if (OnExit && LeavesForAnotherControl(*static_cast<QFocusEvent*>(Event)))
                OnExit(Watched);
            return false;
        default:
            return false;
        }
    }

private:
    static bool TypesCharacter(const QKeyEvent& Event)
    {
        constexpr Qt::KeyboardModifiers shortcutModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        if (Event.modifiers() & shortcutModifiers)
            return false;
        const QString text = Event.text();
        // Exactly one character, neither a control character below 0x20 nor DEL (0x7F). Enter,
        // whose text is "\r" (0x0D), and combinations with Ctrl, Alt or Meta are left as they are.
        return text.size() == 1 && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F;
    }

    bool SwallowsKey(QObject* Watched, const QKeyEvent& Event)
    {
        if (!TypesCharacter(Event))
            return false;
        // The character starts non-null, so a null one afterwards can only come from the handler.
        QChar key = Event.text().at(0);
        OnKeyPress(Watched, key);
        return key.isNull();
    }

    static bool LeavesForAnotherControl(const QFocusEvent& Event)
    {
        // Focus lost because the window was deactivated or a popup opened is not leaving the
        // control, so OnExit does not run then.
        return Event.reason() != Qt::ActiveWindowFocusReason && Event.reason() != Qt::PopupFocusReason;
    }
};

} // namespace

void SetOnExit(QWidget* Control, TNotifyEvent Handler)
{
    if (Control != nullptr)
        EditEventFilter::Of(Control)->OnExit = std::move(Handler);
}

void SetOnKeyPress(QWidget* Control, TKeyPressEvent Handler)
{
    if (Control != nullptr)
        EditEventFilter::Of(Control)->OnKeyPress = std::move(Handler);
}
