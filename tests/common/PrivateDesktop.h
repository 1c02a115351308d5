#pragma once

// A desktop of the test program's own: an X server on a free display (Xvfb) with a window
// manager (openbox), so that tests see what a user sees on a real desktop: focus moved by the
// window manager, activation, stacking, the grabs of menus. Input reaches it as a user's would,
// through the X server (xdotool), never as events made up inside the program.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;
class QWidget;

// How long a desktop test waits for what a user would see or do: a loaded machine can take many
// seconds to map and paint a window or to pass on input. Every wait ends as soon as what it waits
// for is there.
constexpr int DesktopWaitMs = 30000;

class PrivateDesktop
{
public:
    // Starts the server and the window manager and returns once the window manager manages
    // the screen and frames new windows, or once either failed (Ok() false, Error() says why).
    PrivateDesktop();
    ~PrivateDesktop(); // ends both
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    bool Ok() const { return m_error.isEmpty(); }
    QString Error() const { return m_error; }
    QByteArray Display() const { return m_display; } // ":N"

    // A bare X display for a while: the windows stay where they are, with no one to move the
    // focus or to map new windows but the program itself.
    void StopWindowManager();
    // Starts the window manager again; false when it did not take over the screen or frames no
    // new window (Error() says why, with what the window manager said).
    bool StartWindowManager();

    // The picture the screen shows, taken from the server's frame buffer; null when it cannot
    // be read. Reading the root window through the X protocol is not the same on this server: it
    // can give black where a window mapped later than the first is, although that window is
    // painted and the frame buffer shows it.
    QImage Screen() const;

private:
    bool StartServer();
    bool WaitForWindowManagerCheck();
    bool WaitForFramedWindow();
    QString WindowManagerLog() const; // what the window manager says

    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    QTemporaryDir m_windowManagerHome; // its log and settings, away from the user's
    QTemporaryDir m_frameBufferFolder; // the server keeps its screen there as an XWD file, and its log
    QByteArray m_display;
    QString m_error;
};

// The desktop that the test program runs on; none on the offscreen platform.
PrivateDesktop* TestDesktop();

// A user's input on the display named by DISPLAY. Each returns once the X server has it,
// processing the program's events meanwhile; false when it could not be sent.
// A click of the mouse button Button (1 left, 2 middle, 3 right).
bool ClickOnDesktop(QPoint Global, qint32 Button = 1);
bool PressKeysOnDesktop(const QStringList& Keys); // xdotool's key names, such as "alt+h", "Return"
// A double click of the left button, as a user selects a word.
bool DoubleClickOnDesktop(QPoint Global);
// A press of the mouse button Button (1 left, 2 middle, 3 right) at Press, a move with it held
// down, and its release at Release.
bool DragOnDesktop(QPoint Press, QPoint Release, qint32 Button);

// The share of Widget's pixels that the screen shows as the widget paints them; the pointer and
// a window above it make up the rest.
double ShareOnScreen(QWidget* Widget);

// A window manager that has just started can leave a window mapped while it starts unframed and
// unshown until another event reaches it. Waits until it frames a new window of the program,
// trying a few fresh ones.
bool WindowManagerFramesNewWindows();
