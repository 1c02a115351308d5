// The About box: its texts and places, its artwork, and the ways it closes.

#include "console/Help.h"

#include "console/ProgramInfo.h"
#include "console/QMMessage.h"
#include "platform/forms/Colors.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace {

class AboutBoxTest : public ::testing::Test
{
protected:
    // Shows the box as the About command does and waits until it is the active window.
    void ShowActive()
    {
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    }

    TAboutBox box;
};

TEST_F(AboutBoxTest, CreationFillsTheTextsAndLeavesTheBoxHidden)
{
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Tellvane Pro for Modbus Devices"));
    EXPECT_EQ(box.size(), QSize(513, 340));
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "the box cannot be resized";

    EXPECT_EQ(box.Version->text(), QStringLiteral("Version 2.0.6.2"));
    EXPECT_EQ(box.Version->geometry().right() + 1, 505) << "its right edge";
    EXPECT_EQ(box.Version->y(), 8);
    EXPECT_TRUE(box.Version->alignment() & Qt::AlignRight);

    EXPECT_EQ(box.lblVersionEdition->text(), QStringLiteral("2.0.6.2"));
    EXPECT_TRUE(box.lblVersionEdition->isHidden());

    EXPECT_EQ(box.URL->text(), WebSiteName);
    EXPECT_EQ(box.URL->URL(), WebSiteUrl);
    EXPECT_EQ(box.URL->pos(), QPoint(8, 241));
    EXPECT_EQ(box.CloseButton->geometry(), QRect(459, 230, 49, 35));
    EXPECT_TRUE(box.CloseButton->text().isEmpty());
    EXPECT_FALSE(box.CloseButton->icon().isNull());
}

TEST_F(AboutBoxTest, TheArtworkFillsTheBoxUnderTheTexts)
{
    ShowActive();
    const QImage shown = box.grab().toImage();
    // The artwork is drawn: the box is not just its white background...
    qint32 coloured = 0;
    for (qint32 y = 0; y < shown.height(); y += 10)
        for (qint32 x = 0; x < shown.width(); x += 10)
            coloured += shown.pixelColor(x, y) != Qt::white;
    EXPECT_GT(coloured, 100);
    // ...and the texts are on top of it.
    EXPECT_EQ(box.Image1->geometry(), box.rect());
    EXPECT_EQ(box.children().value(0), box.Image1) << "the picture is the lowest of the box's controls";
}

struct CloseCase
{
    const char* Name;
    std::function<void(TAboutBox&)> Act;
};

void PrintTo(const CloseCase& Case, std::ostream* os)
{
    *os << Case.Name;
}

class AboutBoxCloseTest : public AboutBoxTest, public ::testing::WithParamInterface<CloseCase>
{};

TEST_P(AboutBoxCloseTest, Closes)
{
    QWidget mainWindow;
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    ShowActive();
    GetParam().Act(box);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !box.isVisible(); }));

    // The same box comes back with the same texts.
    ShowActive();
    EXPECT_EQ(box.Version->text(), QStringLiteral("Version 2.0.6.2"));
}

// The main window is simply the window that was active before the box was shown.
QWidget* OtherWindow(const TAboutBox& Box)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != &Box && window->isVisible())
            return window;
    return nullptr;
}

const CloseCase CloseCases[] = {
    {"EscKey", [](TAboutBox& Box) { QTest::keyClick(Box.focusWidget() ? Box.focusWidget() : &Box, Qt::Key_Escape); }},
    {"CloseButton", [](TAboutBox& Box) { QTest::mouseClick(Box.CloseButton, Qt::LeftButton); }},
    {"AnotherWindowActivated",
     [](TAboutBox& Box) {
         QWidget* mainWindow = OtherWindow(Box);
         ASSERT_NE(mainWindow, nullptr);
         mainWindow->activateWindow();
     }},
};

INSTANTIATE_TEST_SUITE_P(AboutBox, AboutBoxCloseTest, ::testing::ValuesIn(CloseCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(AboutBoxTest, NeitherItNorTheWaitMessageKeepsTheProgramRunningWhenTheMainWindowCloses)
{
    QWidget mainWindow;
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    TQMMsg message;
    message.DisplayMessage(QStringLiteral("Please wait loading log file..."));
    ShowActive();
    ASSERT_TRUE(message.isVisible());

    // The event loop runs as in the program and ends on its own once the main window is closed.
    bool keptRunning = false;
    // The watchdog must die with this test: left on the application, it would end the event
    // loop of whichever test runs three seconds later and write into this finished frame.
    QObject watchdogScope;
    QTimer::singleShot(0, &mainWindow, &QWidget::close);
    QTimer::singleShot(3000, &watchdogScope, [&keptRunning] {
        keptRunning = true;
        QCoreApplication::exit();
    });
    QApplication::exec();
    EXPECT_FALSE(keptRunning);
}

} // namespace
