#include "console/QMMessage.h"

#include "platform/forms/Colors.h"
#include "platform/forms/Fonts.h"
#include "platform/forms/ScreenCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>

namespace {

constexpr TColor MessageFillColor = 16709099;
constexpr TColor MessageFrameColor = 12744960;
// Bounds the wait for a window manager that does not map the window at all.
constexpr qint64 OnScreenTimeoutMs = 5000;

// On a desktop the window manager maps a new window in its own time, and only a mapped window
// can be painted; the caller goes busy next, so the message must be on the screen first. The
// user's input waits meanwhile, as it would while the program is busy.
void WaitUntilOnScreen(QWidget* Window)
{
    QElapsedTimer timer;
    timer.start();
    while (!Window->windowHandle()->isExposed() && timer.elapsed() < OnScreenTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(1);
    }
    Window->repaint();
}

} // namespace

TQMMsg* QMMsg = nullptr;

TQMMsg::TQMMsg(QWidget* AOwner) : QWidget(AOwner)
{
    setupUi(this);
    ApplyDesign();
}

void TQMMsg::ApplyDesign()
{
    setObjectName(QStringLiteral("QMMsg"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Closing the main window ends the program even while the message shows.
    setAttribute(Qt::WA_QuitOnClose, false);
    SetControlColor(this, clWhite);
    Shape1->SetBrushColor(MessageFillColor);
    Shape1->SetPenColor(MessageFrameColor);
    MessageLabel->setFont(PixelFont(QStringLiteral("Arial"), 13, true));
    MoveToScreenCenter(this);
}

void TQMMsg::DisplayMessage(const QString& strMsg)
{
    MessageLabel->setText(strMsg);
    show();
    WaitUntilOnScreen(this);
    QCoreApplication::processEvents();
}

void TQMMsg::HideMessage()
{
    close();
    QCoreApplication::processEvents();
}
