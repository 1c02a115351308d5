#pragma once

// A one-line notice for a status bar, with a small button right after its text that hides it.
// A text too long for the notice's width is cut with an ellipsis, and the whole text is then the
// hint of what is shown, so that nothing spills over the status bar's other pieces. The text
// takes the notice's font and text colour, as a label does. Its owner hears of the button's
// click through CloseButton() and decides when the notice shows again.

#include <QWidget>

class QAbstractButton;
class QLabel;
class QToolButton;

class TStatusNotice : public QWidget
{
    Q_OBJECT

public:
    explicit TStatusNotice(QWidget* AOwner = nullptr);

    QString Text() const { return m_text; }
    void SetText(const QString& Value);
    // The text as the notice shows it: whole, or cut to its width.
    QString ShownText() const;
    QAbstractButton* CloseButton() const;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    // Cuts the text to the room beside the button and puts the button right after it.
    void PlaceText();

    QString m_text;
    QLabel* m_label;
    QToolButton* m_close;
};
