#include "platform/forms/PaintThrottle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

TPaintThrottle::TPaintThrottle(QWidget* Window, qint32 IntervalMs)
    : QObject(Window), m_window(Window), m_interval(IntervalMs)
{
    m_deferred.setSingleShot(true);
    connect(&m_deferred, &QTimer::timeout, this, &TPaintThrottle::RepaintNow);
    // Watching the whole application: the user's input goes to the window's controls, and the
    // window's own update requests pass here too (once; a second filter on the window would
    // see each of them again).
    QCoreApplication::instance()->installEventFilter(this);
}

bool TPaintThrottle::eventFilter(QObject* Watched, QEvent* Event)
{
    if (IsUserInputInWindow(Watched, Event)) {
        // What the user does must show without waiting for the interval.
        m_sinceRepaint.invalidate();
        if (m_deferred.isActive()) {
            m_deferred.stop();
            RepaintNow();
        }
        return false;
    }
    if (Watched != m_window || Event->type() != QEvent::UpdateRequest)
        return false;
    if (!m_sinceRepaint.isValid() || m_sinceRepaint.elapsed() >= m_interval) {
        m_sinceRepaint.start();
        return false; // this request repaints every part that is due
    }
    // Qt posts no further request until this one has been handled; the dirty parts wait.
    if (!m_deferred.isActive())
        m_deferred.start(qMax<qint64>(0, m_interval - m_sinceRepaint.elapsed()));
    return true;
}

bool TPaintThrottle::IsUserInputInWindow(QObject* Watched, const QEvent* Event) const
{
    switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        break;
    default:
        return false;
    }
    const auto* widget = qobject_cast<const QWidget*>(Watched);
    return widget != nullptr && widget->window() == m_window;
}

void TPaintThrottle::RepaintNow()
{
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
