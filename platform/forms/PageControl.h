#pragma once

#include <QTabWidget>

// A page control: a tab widget whose tabs all have one fixed size, as the window layouts give
// it (for example 150 by 25 pixels).
class TPageControl : public QTabWidget
{
    Q_OBJECT
    Q_PROPERTY(QSize TabSize READ TabSize WRITE SetTabSize)

public:
    explicit TPageControl(QWidget* AOwner = nullptr);

    QSize TabSize() const;
    void SetTabSize(QSize Value);

    // The size the pages get at the control's present size. The pages take it only once the
    // control is laid out for showing; SizePages gives it to them at once, so that their
    // contents can be anchored to it before the window is first shown.
    QSize PageSize() const;
    void SizePages();
};
