#pragma once

// Caps how often a window repaints while its content changes faster than anyone can read: the
// log and the counters fed by a test run in a fast loop would otherwise take more of the loop's
// time for painting than its requests take. Update requests that come sooner than the interval
// after the last repaint are held back and one repaint follows once it has passed; nothing is
// lost, only gathered. What the user does in the window (keys, mouse buttons, the wheel) is
// answered at once, and showing, resizing and exposing a window are not affected.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class TPaintThrottle : public QObject
{
    Q_OBJECT

public:
    // Watches Window (a top-level widget) and belongs to it.
    TPaintThrottle(QWidget* Window, qint32 IntervalMs);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool IsUserInputInWindow(QObject* Watched, const QEvent* Event) const;
    void RepaintNow();

    QWidget* m_window;
    qint32 m_interval;
    QElapsedTimer m_sinceRepaint;
    QTimer m_deferred;
};
