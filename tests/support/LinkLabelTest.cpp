// The link label: its look, the hover colour and cursor, and what a click opens.

#include "support/uLink.h"
#include "tests/common/UrlRecorder.h"

#include <QEnterEvent>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class LinkLabelTest : public ::testing::Test
{
protected:
    void Enter()
    {
        // Sending the events directly drives hover without a real pointer, so the tests work
        // offscreen.
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(link, &event);
    }
    void Leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(link, &event);
    }

    // owner is declared before link so it exists when link is made, and as link's parent it
    // deletes the label when the fixture ends.
    QWidget owner;
    TLink* link = new TLink(&owner);
    UrlRecorder desktop;
    int plainClicks = 0;
};

TEST_F(LinkLabelTest, ANewLabelLooksLikeALink)
{
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->FontColor(), clBlue);
    EXPECT_EQ(link->width(), 50);
    EXPECT_EQ(link->HoverColor(), clBlack);
    EXPECT_TRUE(link->URL().isEmpty());
}

TEST_F(LinkLabelTest, HoverShowsTheHoverColourAndHandAndLeavingRestoresThem)
{
    // An I-beam set beforehand shows that leaving restores the cursor held at entry, not a fixed
    // shape.
    link->setCursor(Qt::IBeamCursor);
    Enter();
    EXPECT_EQ(link->FontColor(), clBlack) << "an unset hover colour is black";
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    Leave();
    EXPECT_EQ(link->FontColor(), clBlue);
    EXPECT_EQ(link->cursor().shape(), Qt::IBeamCursor);

    link->SetHoverColor(clRed);
    Enter();
    EXPECT_EQ(link->FontColor(), clRed);
    Leave();
    EXPECT_EQ(link->FontColor(), clBlue);
}

TEST_F(LinkLabelTest, ChangesMadeWhileHoveredAreLostOnLeaving)
{
    Enter();
    // Leaving puts back the colour and cursor saved at entry, so both changes made in between are
    // dropped; the cursor returns to the arrow because none was set before entering.
    link->SetFontColor(0x00FF00);
    link->setCursor(Qt::WaitCursor);
    Leave();
    EXPECT_EQ(link->FontColor(), clBlue);
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(LinkLabelTest, OwnerMouseHandlersReplaceTheHoverLook)
{
    int entered = 0;
    int left = 0;
    link->OnMouseEnter = [&] { ++entered; };
    link->OnMouseLeave = [&] { ++left; };
    link->SetHoverColor(clRed);
    // With owner handlers set, entering takes neither the hover colour nor the hand cursor; only
    // the handlers run, once each.
    Enter();
    EXPECT_EQ(link->FontColor(), clBlue);
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
    Leave();
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(left, 1);
}

TEST_F(LinkLabelTest, ClickWithoutAddressIsAPlainClick)
{
    link->OnClick = [this] { ++plainClicks; };
    // A real mouse click and Click() both reach OnClick, giving the count of 2.
    QTest::mouseClick(link, Qt::LeftButton);
    link->Click();
    EXPECT_EQ(plainClicks, 2);
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST_F(LinkLabelTest, ClickWithAddressOpensItAndSkipsOnClick)
{
    link->OnClick = [this] { ++plainClicks; };
    link->SetURL(QStringLiteral("https://www.example.com/"));
    QTest::mouseClick(link, Qt::LeftButton);
    link->Click();
    // The right-button click opens nothing and skips OnClick as well, so only two addresses are
    // recorded.
    QTest::mouseClick(link, Qt::RightButton);
    EXPECT_EQ(plainClicks, 0);
    ASSERT_EQ(desktop.opened.size(), 2);
    EXPECT_EQ(desktop.opened.at(0), QUrl(QStringLiteral("https://www.example.com/")));
}

TEST_F(LinkLabelTest, AnAddressWithoutSchemeOpensAsAWebAddress)
{
    link->SetURL(QStringLiteral("www.example.com"));
    // The text is taken as a host, not as a relative path.
    link->Click();
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened.first().host(), QStringLiteral("www.example.com"));
}

TEST_F(LinkLabelTest, URLAndHoverColorArePublishedProperties)
{
    EXPECT_TRUE(link->setProperty("URL", QStringLiteral("https://www.example.com/")));
    // The colour goes in as a quint32 variant; setProperty returning true shows both are declared
    // properties.
    EXPECT_TRUE(link->setProperty("HoverColor", QVariant::fromValue<quint32>(clRed)));
    EXPECT_EQ(link->URL(), QStringLiteral("https://www.example.com/"));
    EXPECT_EQ(link->HoverColor(), clRed);
}

} // namespace
