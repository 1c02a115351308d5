// An edit's typing limit: the user's typing and pasting stop at it, the program's own texts pass
// whole.

#include "platform/forms/TypingLimit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TypingLimitTest : public ::testing::Test
{
protected:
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
    EXPECT_EQ(m_edit.text(), QStringLiteral("1389"));

    // A selection is replaced, so its characters are room for what is typed.
    m_edit.setSelection(1, 2);
    QTest::keyClicks(&m_edit, QStringLiteral("ABC"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("1AB9"));

    m_edit.clear();
    QTest::keyClicks(&m_edit, QStringLiteral("123456"));
    EXPECT_EQ(m_edit.text(), QStringLiteral("1234"));
}

TEST_F(TypingLimitTest, APasteIsCutToTheRoomLeft)
{
    SetClipboard(QStringLiteral("98765"));
    QTest::keySequence(&m_edit, QKeySequence::Paste);
    EXPECT_EQ(m_edit.text(), QStringLiteral("9876"));
    m_edit.setSelection(2, 2);
    QTest::keySequence(&m_edit, QKeySequence::Paste);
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
    EXPECT_EQ(m_edit.text(), QStringLiteral("1987"));

    // The middle button pastes the selection where the platform has one.
    if (QApplication::clipboard()->supportsSelection()) {
        SetClipboard(QStringLiteral("54321"), QClipboard::Selection);
        m_edit.setText(QStringLiteral("1"));
        QTest::mouseClick(&m_edit, Qt::MiddleButton, {}, QPoint(m_edit.width() - 2, m_edit.height() / 2));
        EXPECT_EQ(m_edit.text(), QStringLiteral("1543"));
    }
    EXPECT_FALSE(m_edit.acceptDrops()) << "a drop would pass the limit";
}

// The owner's paste rule makes the edit's whole text from what was pasted; that text goes in
// whole or, without room for it, not at all. A paste that the rule leaves alone is cut as before.
TEST_F(TypingLimitTest, APasteRuleReplacesTheWholeTextOrNothing)
{
    SetPasteRule(&m_edit, [](const QString& Pasted) -> std::optional<QString> {
        if (!Pasted.startsWith(QLatin1Char('#')))
            return std::nullopt;
        return Pasted.mid(1).toUpper();
    });
    const struct
    {
        const char* Pasted;
        const char* After;
    } cases[] = {
        {"#abcd", "ABCD"}, // the whole text, not an insertion at the cursor
        {"#abcde", "12"},  // one character too long: refused whole
        {"abcd", "12ab"},  // left to the typing limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pasted);
        m_edit.setText(QStringLiteral("12"));
        SetClipboard(QString::fromLatin1(c.Pasted));
        QTest::keySequence(&m_edit, QKeySequence::Paste);
        EXPECT_EQ(m_edit.text(), QString::fromLatin1(c.After));
    }
}

// The ways a user's text comes in, each as its event reaches the edit.
enum class Way
{
    Key,             // a keystroke's text
    Commit,          // an input method's commit at the cursor
    ReplacingCommit, // a commit that replaces the two characters before the cursor
    Paste,           // the paste short cut
};

TEST_F(TypingLimitTest, WhatComesInIsMeasuredAsTheEditMeasuresItsLength)
{
    const QString emoji = QStringLiteral("\U0001F600"); // two UTF-16 units
    const struct
    {
        const char* Name;
        QString Before;
        Way How;
        QString Text;
        QString After;
    } cases[] = {
        {"an emoji that fits", QStringLiteral("12"), Way::Key, emoji, QStringLiteral("12") + emoji},
        {"an emoji one unit too long", QStringLiteral("123"), Way::Key, emoji, QStringLiteral("123")},
        {"a zero-width joiner", QStringLiteral("1234"), Way::Key, QStringLiteral("\u200D"), QStringLiteral("1234")},
        {"a left-to-right mark", QStringLiteral("1234"), Way::Key, QStringLiteral("\u200E"), QStringLiteral("1234")},
        {"a private-use character", QStringLiteral("1234"), Way::Key, QStringLiteral("\uE000"), QStringLiteral("1234")},
        {"a commit cut to the room", QStringLiteral("12"), Way::Commit, QStringLiteral("abc"), QStringLiteral("12ab")},
        {"a commit cut before a pair", QStringLiteral("12"), Way::Commit, QStringLiteral("x") + emoji,
         QStringLiteral("12x")},
        {"a commit that replaces as much", QStringLiteral("1234"), Way::ReplacingCommit, QStringLiteral("AB"),
         QStringLiteral("12AB")},
        {"a paste cut before a pair", QStringLiteral("1"), Way::Paste, QStringLiteral("ab") + emoji,
         QStringLiteral("1ab")},
        {"a paste of pairs", QStringLiteral("12"), Way::Paste, emoji + emoji, QStringLiteral("12") + emoji},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        m_edit.setText(c.Before);
        switch (c.How) {
        case Way::Key:
            QTest::sendKeyEvent(QTest::Click, &m_edit, Qt::Key_unknown, c.Text, Qt::NoModifier);
            break;
        case Way::Commit:
        case Way::ReplacingCommit: {
            QInputMethodEvent commit;
            if (c.How == Way::Commit)
                commit.setCommitString(c.Text);
            else
                commit.setCommitString(c.Text, -2, 2);
            QApplication::sendEvent(&m_edit, &commit);
            break;
        }
        case Way::Paste:
            SetClipboard(c.Text);
            QTest::keySequence(&m_edit, QKeySequence::Paste);
            break;
        }
        EXPECT_EQ(m_edit.text(), c.After);
    }
}

TEST(TypingLimit, TheLayoutsMaximumLengthsBecomeTypingLimits)
{
    QWidget window;
    auto* limited = new QLineEdit(&window);
    limited->setMaxLength(3);
    auto* free = new QLineEdit(&window);
    TypingLimitsFromLayout(&window);

    EXPECT_EQ(TypingLimit(limited), 3);
    EXPECT_EQ(TypingLimit(free), 0);
    limited->setText(QStringLiteral("12345"));
    EXPECT_EQ(limited->text(), QStringLiteral("12345"));
    free->setText(QString(100, QLatin1Char('x')));
    EXPECT_EQ(free->text().size(), 100);
    EXPECT_TRUE(free->acceptDrops());
}

} // namespace
