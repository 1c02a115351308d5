#include "support/uLink.h"

#include "platform/user/ShellOpen.h"

#include <QMouseEvent>

TLink::TLink(QWidget* AOwner) : QLabel(AOwner)
{
    QFont linkFont = font();
    linkFont.setUnderline(true);
    setFont(linkFont);
    SetFontColor(clBlue);
    resize(50, sizeHint().height());
    OnMouseEnter = [this] { LinkMouseEnter(); };
    OnMouseLeave = [this] { LinkMouseLeave(); };
}

void TLink::Click()
{
    if (!FLink.isEmpty()) {
        // A failure to open is silent: there is nothing the user could do about it here.
        ShellOpen(FLink);
        return;
    }
    if (OnClick)
        OnClick();
}

TColor TLink::FontColor() const
{
    return QColorToTColor(palette().color(foregroundRole()));
}

void TLink::SetFontColor(TColor Value)
{
    QPalette colours = palette();
    colours.setColor(foregroundRole(), TColorToQColor(Value));
    setPalette(colours);
}

void TLink::enterEvent(QEnterEvent* Event)
{
    QLabel::enterEvent(Event);
    if (OnMouseEnter)
        OnMouseEnter();
}

void TLink::leaveEvent(QEvent* Event)
{
    QLabel::leaveEvent(Event);
    if (OnMouseLeave)
        OnMouseLeave();
}

// A click is a press and a release of the left button over the label, as for a button.
void TLink::mousePressEvent(QMouseEvent* Event)
{
    m_pressed = Event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(Event);
    if (m_pressed)
        Event->accept(); // so that the release comes here too
}

void TLink::mouseReleaseEvent(QMouseEvent* Event)
{
    const bool clicked = m_pressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(Event);
    if (clicked)
        Click();
}

void TLink::LinkMouseEnter()
{
    PrevColor = FontColor();
    PrevCursor = cursor().shape();
    SetFontColor(FHoverColor);
    setCursor(Qt::PointingHandCursor);
}

void TLink::LinkMouseLeave()
{
    SetFontColor(PrevColor);
    setCursor(PrevCursor);
}
