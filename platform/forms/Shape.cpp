#include "platform/forms/Shape.h"

#include <QPainter>

TShape::TShape(QWidget* AOwner) : QWidget(AOwner)
{
    // A frame must not take the clicks of the controls drawn over it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::SetBrushColor(TColor Value)
{
    m_brushColor = Value;
    update();
}

void TShape::SetPenColor(TColor Value)
{
    m_penColor = Value;
    update();
}

void TShape::paintEvent(QPaintEvent* /*Event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), TColorToQColor(m_brushColor));
    painter.setPen(TColorToQColor(m_penColor));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
