#include "console/QMMessage.h"

#include "platform/Colors.h"
#include "platform/Fonts.h"
#include "platform/ScreenCenter.h"

#include <QCoreApplication>

namespace {

constexpr TColor MessageFillColor = 16709099;
constexpr TColor MessageFrameColor = 12744960;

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
    QCoreApplication::processEvents();
}

void TQMMsg::HideMessage()
{
    close();
    QCoreApplication::processEvents();
}
