#pragma once

#include "platform/forms/Colors.h"

#include <QLabel>
#include <functional>

// A label that looks and acts like a web link: underlined and blue, in its hover colour with
// the hand cursor while the mouse is over it; a click opens URL with the desktop's default
// program for it.
class TLink : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE SetURL)
    Q_PROPERTY(quint32 HoverColor READ HoverColor WRITE SetHoverColor)
public:
    explicit TLink(QWidget* AOwner = nullptr);

    // Opens URL; with an empty URL it is a plain label's click, which runs OnClick.
    virtual void Click();

    QString URL() const { return FLink; }
    void SetURL(const QString& Value) { FLink = Value; }
    TColor HoverColor() const { return FHoverColor; }
    void SetHoverColor(TColor Value) { FHoverColor = Value; }

    // The label's text colour.
    TColor FontColor() const;
    void SetFontColor(TColor Value);

    // The label's events. Assigning OnMouseEnter or OnMouseLeave replaces the hover look.
    std::function<void()> OnClick;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;

protected:
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    void LinkMouseEnter();
    void LinkMouseLeave();

    QString FLink;
    TColor FHoverColor = clBlack;
    TColor PrevColor = clBlack;
    Qt::CursorShape PrevCursor = Qt::ArrowCursor;
    bool m_pressed = false;
};
