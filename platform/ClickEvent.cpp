/*
 * Gives any control a click event. SetOnClick finds the control's one filter, a child object of
 * the control, or creates it, and stores the handler there. The filter takes a left-button press
 * so that the matching release comes to it too. When that release is over the control, it runs the
 * handler with the control as sender.
 */
#include "platform/ClickEvent.h"

#include <QMouseEvent>
#include <QWidget>

namespace {

// One per control: turns a press and a release of the left button over it into a click.
class ClickEventFilter : public QObject
{
public:
    explicit ClickEventFilter(QWidget* Control) : QObject(Control) { Control->installEventFilter(this); }

    static ClickEventFilter* Of(QWidget* Control)
    {
        for (QObject* child : Control->children()) {
            if (auto* found = dynamic_cast<ClickEventFilter*>(child))
                return found;
        }
        return new ClickEventFilter(Control);
    }

    TNotifyEvent OnClick;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Without a handler every event passes on untouched, so an unbound control behaves as
        // before.
        if (!OnClick)
            return false;
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
            m_pressed = static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton;
            return m_pressed; // taken, so that the release comes here too
        case QEvent::MouseButtonRelease: {
            const auto* release = static_cast<QMouseEvent*>(Event);
            // A release outside the control's rectangle, as after dragging the pointer off, is no
            // click. The pressed state is cleared either way, so a later release without a press
            // does nothing.
            const bool clicked = m_pressed && release->button() == Qt::LeftButton &&
                                 static_cast<QWidget*>(Watched)->rect().contains(release->position().toPoint());
            m_pressed = false;
            if (clicked)
                OnClick(Watched);
            return clicked;
        }
        default:
            return false;
        }
    }

private:
    bool m_pressed = false;
};

} // namespace

void SetOnClick(QWidget* Control, TNotifyEvent Handler)
{
    if (Control != nullptr)
        ClickEventFilter::Of(Control)->OnClick = std::move(Handler);
}
