// The wait-message window: its look, and showing and hiding it.

#include "console/QMMessage.h"

#include "platform/forms/Colors.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Collects every shown top-level TQMMsg, so a test can tell whether DisplayMessage reused the
// window or opened another one.
QList<TQMMsg*> VisibleMessageWindows()
{
    QList<TQMMsg*> visible;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* message = qobject_cast<TQMMsg*>(window); message != nullptr && message->isVisible())
            visible << message;
    return visible;
}

TEST(WaitMessageTest, IsABorderlessBoxOnTopInItsColours)
{
    TQMMsg message;
    EXPECT_FALSE(message.isVisible());
    EXPECT_EQ(message.size(), QSize(374, 52));
    EXPECT_TRUE(message.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(message.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(message.MessageLabel->text(), QStringLiteral("Please wait loading log file..."));
    EXPECT_TRUE(message.MessageLabel->font().bold());
    EXPECT_EQ(message.MessageLabel->font().pixelSize(), 13);
    EXPECT_EQ(message.MessageLabel->alignment(), Qt::AlignCenter);

    // The frame and the fill show through around the centred text.
    const QImage shown = message.grab().toImage();
    // Two opposite corners sample the frame colour, and a point just inside the left edge at mid
    // height samples the fill, away from the centred text.
    EXPECT_EQ(shown.pixelColor(0, 0), TColorToQColor(12744960));
    EXPECT_EQ(shown.pixelColor(373, 51), TColorToQColor(12744960));
    EXPECT_EQ(shown.pixelColor(4, 26), TColorToQColor(16709099));
}

TEST(WaitMessageTest, DisplayTwiceShowsOneWindowWithTheSecondTextAndHideHidesIt)
{
    TQMMsg message;
    // A second call while the first is still shown must reuse the one window and only replace its
    // text.
    message.DisplayMessage(QStringLiteral("Please wait loading log file..."));
    message.DisplayMessage(QStringLiteral("Please wait saving log file..."));
    EXPECT_EQ(VisibleMessageWindows(), QList<TQMMsg*>{&message});
    EXPECT_EQ(message.MessageLabel->text(), QStringLiteral("Please wait saving log file..."));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the rest of the program goes on working";
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&message));

    message.HideMessage();
    EXPECT_FALSE(message.isVisible());
    EXPECT_TRUE(VisibleMessageWindows().isEmpty());

    // Once hidden, the same window can be shown again.
    message.DisplayMessage(QStringLiteral("again"));
    EXPECT_TRUE(message.isVisible());
}

} // namespace
