/*
 * Lays out a label and a close button by hand inside the notice. PlaceText cuts the stored text to
 * the width beside the button, sizes the label to what is shown and moves the button right after
 * it. It runs at construction and again on each new text, resize and font change, so the button
 * stays at the text's end.
 */
#include "platform/forms/StatusNotice.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int ButtonSize = 17;
constexpr int GapBeforeButton = 4;

} // namespace

TStatusNotice::TStatusNotice(QWidget* AOwner)
    : QWidget(AOwner), m_label(new QLabel(this)), m_close(new QToolButton(this))
{
    // What the notice says comes from the system (an error's words): never read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_close->setObjectName(QStringLiteral("CloseButton"));
    m_close->setText(QStringLiteral("\u00D7"));
    m_close->setToolTip(QStringLiteral("Hide this notice"));
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setCursor(Qt::ArrowCursor);
    m_close->setFixedSize(ButtonSize, ButtonSize);
    connect(m_close, &QToolButton::clicked, this, &QWidget::hide);
    PlaceText();
}

void TStatusNotice::SetText(const QString& Value)
{
    if (Value == m_text)
        return;
    m_text = Value;
    PlaceText();
}

QString TStatusNotice::ShownText() const
{
    return m_label->text();
}

QAbstractButton* TStatusNotice::CloseButton() const
{
    return m_close;
}

void TStatusNotice::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    PlaceText();
}

void TStatusNotice::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::FontChange)
        PlaceText();
}

void TStatusNotice::PlaceText()
{
    // The button and its gap are reserved first: a width of 200 leaves 179 pixels for the text,
    // and any width below 21 leaves 0.
    const int room = std::max(0, width() - GapBeforeButton - ButtonSize);
    const QFontMetricsF metrics(font());
    const QString shown = metrics.elidedText(m_text, Qt::ElideRight, room);
    m_label->setText(shown);
    // The whole text becomes the hint only when it was cut; an uncut text clears any earlier hint.
    m_label->setToolTip(shown == m_text ? QString() : m_text);
    // Whole pixels, so that the last letter is not cut by a fraction.
    const int textWidth = std::min(room, int(std::ceil(metrics.horizontalAdvance(shown))));
    m_label->setGeometry(0, 0, textWidth, height());
    // Centred vertically: a height of 21 puts the button's top at 2.
    m_close->move(textWidth + GapBeforeButton, (height() - ButtonSize) / 2);
}
