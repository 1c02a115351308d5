#pragma once

#include "platform/forms/Colors.h"

#include <QWidget>

// A filled rectangle with a one-pixel border, drawn under its siblings: the frames and
// backgrounds of the window layouts.
class TShape : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(quint32 BrushColor READ BrushColor WRITE SetBrushColor)
    Q_PROPERTY(quint32 PenColor READ PenColor WRITE SetPenColor)

public:
    explicit TShape(QWidget* AOwner = nullptr);

    TColor BrushColor() const { return m_brushColor; }
    void SetBrushColor(TColor Value);
    TColor PenColor() const { return m_penColor; }
    void SetPenColor(TColor Value);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TColor m_brushColor = clWhite;
    TColor m_penColor = clBlack;
};
