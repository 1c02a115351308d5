#include "platform/forms/EditEvents.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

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
    TNotifyEvent OnClick;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        switch (Event->type()) {
        case QEvent::KeyPress:
            return OnKeyPress && SwallowsKey(Watched, *static_cast<QKeyEvent*>(Event));
        case QEvent::FocusOut:
            if (OnExit && LeavesForAnotherControl(*static_cast<QFocusEvent*>(Event)))
                OnExit(Watched);
            return false;
        case QEvent::MouseButtonPress:
            m_pressed = OnClick && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton;
            return m_pressed; // taken, so that the release comes here too
        case QEvent::MouseButtonRelease:
            return OnClick && ReleaseClicks(static_cast<QWidget*>(Watched), *static_cast<QMouseEvent*>(Event));
        default:
            return false;
        }
    }

private:
    static bool TypesCharacters(const QKeyEvent& Event)
    {
        constexpr Qt::KeyboardModifiers shortcutModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        if (Event.modifiers() & shortcutModifiers)
            return false;
        const QString text = Event.text();
        return !text.isEmpty() && std::none_of(text.begin(), text.end(),
                                               [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    }

    // The handler sees each UTF-16 unit that the key types, both halves of an emoji's surrogate
    // pair too; a keystroke goes in whole or not at all, so one swallowed unit swallows it.
    bool SwallowsKey(QObject* Watched, const QKeyEvent& Event)
    {
        if (!TypesCharacters(Event))
            return false;
        for (const QChar typed : Event.text()) {
            QChar key = typed;
            OnKeyPress(Watched, key);
            if (key.isNull())
                return true;
        }
        return false;
    }

    static bool LeavesForAnotherControl(const QFocusEvent& Event)
    {
        return Event.reason() != Qt::ActiveWindowFocusReason && Event.reason() != Qt::PopupFocusReason;
    }

    bool ReleaseClicks(QWidget* Control, const QMouseEvent& Release)
    {
        const bool clicked =
            m_pressed && Release.button() == Qt::LeftButton && Control->rect().contains(Release.position().toPoint());
        m_pressed = false;
        if (clicked)
            OnClick(Control);
        return clicked;
    }

    bool m_pressed = false;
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

void SetOnClick(QWidget* Control, TNotifyEvent Handler)
{
    if (Control != nullptr)
        EditEventFilter::Of(Control)->OnClick = std::move(Handler);
}
