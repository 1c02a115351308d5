// The status bar's notice: its text whole where it fits and cut with an ellipsis where it does
// not (the whole text is then the hint), the close button right after the text and inside the
// notice, and a click on the button hides the notice and tells its owner.

#include "platform/forms/StatusNotice.h"

#include "platform/forms/Fonts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString NoticeText = QStringLiteral("21071 older lines of the log could not be kept (No space left on device)");
constexpr int ButtonRoom = 4 + 17; // the gap before the button and the button

TEST(StatusNotice, ShowsItsTextWholeOrCutToItsWidthWithTheButtonRightAfterIt)
{
    QWidget bar;
    TStatusNotice notice(&bar);
    notice.setFont(PixelFont(QStringLiteral("Arial"), 13, true));
    notice.SetText(NoticeText);
    bar.show(); // a hidden notice is laid out when it shows
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QFontMetrics metrics(notice.font());
    // The width the text takes, its fractions of a pixel rounded up.
    const int textWidth = int(std::ceil(QFontMetricsF(notice.font()).horizontalAdvance(NoticeText)));
    const auto* label = notice.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const QAbstractButton* close = notice.CloseButton();
    EXPECT_EQ(close->text(), QStringLiteral("\u00D7"));
    EXPECT_EQ(close->toolTip(), QStringLiteral("Hide this notice"));

    const struct
    {
        int Width;
        bool Whole;
    } widths[] = {{textWidth + ButtonRoom + 100, true},
                  {textWidth + ButtonRoom, true},
                  {textWidth + ButtonRoom - 1, false},
                  {textWidth / 2, false},
                  {ButtonRoom + 30, false}};
    for (const auto& width : widths) {
        SCOPED_TRACE(width.Width);
        notice.resize(width.Width, 19);
        const QString shown = notice.ShownText();
        if (width.Whole) {
            EXPECT_EQ(shown, NoticeText);
            EXPECT_EQ(label->toolTip(), QString());
        } else {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(NoticeText.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_EQ(label->toolTip(), NoticeText);
        }
        EXPECT_LE(metrics.horizontalAdvance(shown), label->width());
        EXPECT_GE(close->x(), label->geometry().right() + 1) << "the button covers the text";
        EXPECT_LE(close->x(), label->geometry().right() + 1 + 4) << "the button is not right after the text";
        EXPECT_TRUE(notice.rect().contains(close->geometry())) << "the button sticks out of the notice";
    }

    // A shorter text in a wide notice: whole again, with the button after it.
    notice.resize(textWidth, 19);
    notice.SetText(QStringLiteral("3 lines"));
    EXPECT_EQ(notice.ShownText(), QStringLiteral("3 lines"));
    EXPECT_EQ(close->x(), label->geometry().right() + 1 + 4);
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("3 lines")), label->width());
}

TEST(StatusNotice, ItsButtonHidesItAndTellsTheOwner)
{
    QWidget bar;
    bar.resize(700, 26);
    TStatusNotice notice(&bar);
    notice.setGeometry(10, 4, 600, 19);
    notice.SetText(NoticeText);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ASSERT_TRUE(notice.isVisible());
    QSignalSpy clicked(notice.CloseButton(), &QAbstractButton::clicked);
    QTest::mouseClick(notice.CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(notice.isVisible());
    EXPECT_EQ(clicked.count(), 1);
}

} // namespace
