// An edit's typing limit: the user's typing and pasting stop at it, the program's own texts pass
// whole.

#include "platform/TypingLimit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TypingLimitTest : public ::testing::Test
{
protected:
    // The edit must be the active window for QTest's key clicks to reach it as typing; the ASSERT
    // stops the test otherwise.
    void SetUp() override
    {
        SetTypingLimit(&m_edit, 4);
        m_edit.show();
        m_edit.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_edit));
    }

    void SetClipboard(const QString& Text, QClipboard::Mode Mode = QClipboard::Clipboard)
    {
        QApplication::clipboard()->setText(Text, Mode);
    }

    QLineEdit m_edit;
};

TEST_F(TypingLimitTest, TheProgramsTextStaysWholeAndTypingStopsAtTheLimit)
{
    EXPECT_EQ(TypingLimit(&m_edit), 4);
    // Five characters go in whole against a limit of 4, because setText is the program's text and
    // not the user's.
    m_edit.setText(QStringLiteral("1388h"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("1388h"));

    // Over the limit already: nothing more can be typed, but the text can be shortened.
    QTest::keyClicks(&m_edit, QStringLiteral("1"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("1388h"));
    QTest::keyClick(&m_edit, Qt::Key_Backspace);
    QTest::keyClicks(&m_edit, QStringLiteral("9"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("1388")) << "at the limit";
    QTest::keyClick(&m_edit, Qt::Key_Backspace);
    QTest::keyClicks(&m_edit, QStringLiteral("9h"));
    // With three characters left, 9 takes the last place and h finds no room.
    EXPECT_EQ(m_edit.text(), QStringLiteral("1389"));

    // A selection is replaced, so its characters are room for what is typed.
    m_edit.setSelection(1, 2);
    QTest::keyClicks(&m_edit, QStringLiteral("ABC"));
    // The selection covers 38 of 1389, so the room is 4 - 4 + 2 = 2: A and B replace it and C is
    // dropped.
    EXPECT_EQ(m_edit.text(), QStringLiteral("1AB9"));

    m_edit.clear();
    QTest::keyClicks(&m_edit, QStringLiteral("123456"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("1234"));
}

TEST_F(TypingLimitTest, APasteIsCutToTheRoomLeft)
{
    SetClipboard(QStringLiteral("98765"));
    QTest::keySequence(&m_edit, QKeySequence::Paste);
    // The empty edit has room for 4 of the 5 pasted characters.
    EXPECT_EQ(m_edit.text(), QStringLiteral("9876"));
    m_edit.setSelection(2, 2);
    QTest::keySequence(&m_edit, QKeySequence::Paste);
    // The selection covers 76, which gives room for 2, so 98 replaces it.
    EXPECT_EQ(m_edit.text(), QStringLiteral("9898"));

    // The same through the edit's own context menu.
    m_edit.setText(QStringLiteral("1"));
    QContextMenuEvent menuRequest(QContextMenuEvent::Mouse, QPoint(2, 2), m_edit.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&m_edit, &menuRequest);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().startsWith(QLatin1String("&Paste")))
            paste = action;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    menu->close();
    // The clipboard still holds 98765; after 1 there is room for 3, so 987 goes in.
    EXPECT_EQ(m_edit.text(), QStringLiteral("1987"));

    // The middle button pastes the selection where the platform has one.
    if (QApplication::clipboard()->supportsSelection()) {
        SetClipboard(QStringLiteral("54321"), QClipboard::Selection);
        m_edit.setText(QStringLiteral("1"));
        // The click near the right end puts the cursor after the 1, leaving room for 543.
        QTest::mouseClick(&m_edit, Qt::MiddleButton, {}, QPoint(m_edit.width() - 2, m_edit.height() / 2));
        EXPECT_EQ(m_edit.text(), QStringLiteral("1543"));
    }
    EXPECT_FALSE(m_edit.acceptDrops()) << "a drop would pass the limit";
}

TEST(TypingLimit, TheLayoutsMaximumLengthsBecomeTypingLimits)
{
    QWidget window;
    auto* limited = new QLineEdit(&window);
    limited->setMaxLength(3);
    auto* free = new QLineEdit(&window);
    // Each maxLength becomes a typing limit, and setText is no longer cut by it: 12345 goes whole
    // into the three-character edit.
    TypingLimitsFromLayout(&window);

    EXPECT_EQ(TypingLimit(limited), 3);
    // With no maxLength set, the edit reports 0, takes 100 characters and still accepts drops.
    EXPECT_EQ(TypingLimit(free), 0);
    limited->setText(QStringLiteral("12345"));
    EXPECT_EQ(limited->text(), QStringLiteral("12345"));
    free->setText(QString(100, QLatin1Char('x')));
    EXPECT_EQ(free->text().size(), 100);
    EXPECT_TRUE(free->acceptDrops());
}

} // namespace
