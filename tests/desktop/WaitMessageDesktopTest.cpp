// The wait message on a real desktop, where the window manager maps a new window in its own
// time: the message is there to be seen while the program is busy and processes nothing.

#include "tests/common/PrivateDesktop.h"
#include "tests/console/ProgramRun.h"

#include "console/QMMessage.h"
#include "console/Serial.h"
#include "platform/forms/Colors.h"

#include <QApplication>
#include <QTest>

namespace {

class WaitMessageOnDesktop : public ::testing::Test, public ProgramRun
{
protected:
    void SetUp() override { StoreUpdateCheckOff(); }
};

// What the screen shows inside Area, read from the server's frame buffer without processing any
// event.
struct ScreenArea
{
    qint32 Fill = 0;   // pixels in the message's fill colour
    qint32 Text = 0;   // dark pixels: its letters
    qint32 Pixels = 0; // all pixels of the area
};

ScreenArea ShownOnScreen(const QRect& Area)
{
    const QImage screen = TestDesktop()->Screen();
    const QColor fill = TColorToQColor(16709099);
    ScreenArea shown;
    for (qint32 y = Area.top(); y <= Area.bottom(); ++y)
        for (qint32 x = Area.left(); x <= Area.right(); ++x) {
            const QColor pixel = screen.pixelColor(x, y);
            shown.Fill += pixel == fill;
            shown.Text += pixel.lightness() < 100;
            ++shown.Pixels;
        }
    return shown;
}

TEST_F(WaitMessageOnDesktop, IsOnTheScreenWithItsTextOnceDisplayMessageReturns)
{
    EXPECT_EQ(RunProgram([] {
                  ASSERT_TRUE(QTest::qWaitForWindowActive(SerialSetup, DesktopWaitMs));
                  QMMsg->DisplayMessage(QStringLiteral("Please wait loading log file..."));
                  ASSERT_FALSE(TestDesktop()->Screen().isNull()) << "the screen cannot be read";
                  const ScreenArea shown = ShownOnScreen(QMMsg->geometry());
                  EXPECT_GT(shown.Fill, shown.Pixels / 2) << "the message's box is not on the screen";
                  EXPECT_GT(shown.Text, 100) << "its text is not on the screen";
                  QMMsg->HideMessage();
                  SerialSetup->close();
              }),
              0);
}

} // namespace
