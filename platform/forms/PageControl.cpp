/*
 * Gives the tab widget a tab bar whose tabs all report one stored size. SetTabSize changes that
 * size and makes the bar measure its tabs again. PageSize asks the style for the contents
 * rectangle at the present size, and SizePages resizes each page to it.
 */
#include "platform/forms/PageControl.h"

#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace {

class FixedSizeTabBar : public QTabBar
{
public:
    explicit FixedSizeTabBar(QWidget* Parent) : QTabBar(Parent) {}

    QSize Size{150, 25};

protected:
    QSize tabSizeHint(int /*Index*/) const override { return Size; }
    // The minimum returns the same size, so that a crowded bar does not shrink its tabs below it.
    QSize minimumTabSizeHint(int /*Index*/) const override { return Size; }
};

} // namespace

TPageControl::TPageControl(QWidget* AOwner) : QTabWidget(AOwner)
{
    setTabBar(new FixedSizeTabBar(this));
}

QSize TPageControl::TabSize() const
{
    // The cast holds because the constructor installed a FixedSizeTabBar.
    return static_cast<FixedSizeTabBar*>(tabBar())->Size;
}

void TPageControl::SetTabSize(QSize Value)
{
    static_cast<FixedSizeTabBar*>(tabBar())->Size = Value;
    // The bar caches the sizes of its tabs; a change of text makes it ask again.
    for (int i = 0; i < count(); ++i)
        tabBar()->setTabText(i, tabBar()->tabText(i));
    tabBar()->adjustSize();
}

QSize TPageControl::PageSize() const
{
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).size();
}

void TPageControl::SizePages()
{
    const QSize size = PageSize();
    for (int i = 0; i < count(); ++i)
        widget(i)->resize(size);
}
