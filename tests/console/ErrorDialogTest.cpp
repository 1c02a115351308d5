// The error dialog on its own: its buttons and the answer each way of closing it gives.

#include "console/Commerr.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

class ErrorDialogTest : public ::testing::Test
{
protected:
    // Shows the dialog modally, as the error event does, and answers it with Answer once it is
    // up; returns whether the answer closed it.
    bool ShowAndAnswer(const std::function<void(TERRFORM&)>& Answer)
    {
        ErrRetry = false;
        ErrIgnore = false;
        bool closedByAnswer = false;
        QTimer::singleShot(50, [&] {
            ASSERT_EQ(QApplication::activeModalWidget(), &m_dialog);
            m_focus = m_dialog.focusWidget();
            Answer(m_dialog);
            closedByAnswer = !m_dialog.isVisible();
            if (!closedByAnswer)
                m_dialog.AbortB->click();
        });
        m_dialog.exec();
        return closedByAnswer;
    }

    TERRFORM m_dialog;
    QWidget* m_focus = nullptr;
};

TEST_F(ErrorDialogTest, ButtonsInTheirOrder)
{
    EXPECT_EQ(m_dialog.windowTitle(), QStringLiteral("Error Detected"));
    EXPECT_EQ(m_dialog.size(), QSize(477, 179));
    EXPECT_EQ(m_dialog.Label1->text(), QStringLiteral("Communication Error"));
    const struct
    {
        QPushButton* Button;
        QString Caption;
        QString Hint;
    } buttons[] = {
        {m_dialog.RetryB, "&Retry", "Send command again"},
        {m_dialog.Ignore, "&Ignore", "Ignore error and continue"},
        {m_dialog.AbortB, "&Abort", "Abort transmission"},
    };
    qint32 left = -1;
    for (const auto& button : buttons) {
        EXPECT_EQ(button.Button->text(), button.Caption);
        EXPECT_EQ(button.Button->toolTip(), button.Hint);
        EXPECT_EQ(button.Button->size(), QSize(105, 40));
        EXPECT_EQ(button.Button->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_GT(button.Button->x(), left); // left to right on the screen
        left = button.Button->x();
    }
    EXPECT_EQ(m_dialog.AbortB->geometry().right(), 477 - 1 - 5); // at the right edge
    // Tab order: Retry, Abort, Ignore.
    EXPECT_EQ(m_dialog.RetryB->nextInFocusChain(), m_dialog.AbortB);
    EXPECT_EQ(m_dialog.AbortB->nextInFocusChain(), m_dialog.Ignore);
}

TEST_F(ErrorDialogTest, EachWayOfClosingGivesItsAnswer)
{
    const struct
    {
        const char* Name;
        std::function<void(TERRFORM&)> Close;
        bool Retry;
        bool Ignore;
    } answers[] = {
        {"Retry", [](TERRFORM& D) { D.RetryB->click(); }, true, false},
        {"Retry by Enter", [](TERRFORM& D) { QTest::keyClick(D.focusWidget(), Qt::Key_Return); }, true, false},
        {"Ignore", [](TERRFORM& D) { D.Ignore->click(); }, false, true},
        {"Abort", [](TERRFORM& D) { D.AbortB->click(); }, false, false},
        {"Esc", [](TERRFORM& D) { QTest::keyClick(&D, Qt::Key_Escape); }, false, false},
        {"close box", [](TERRFORM& D) { D.close(); }, false, false},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.Name);
        m_dialog.Ignore->setEnabled(true);
        EXPECT_TRUE(ShowAndAnswer(answer.Close));
        EXPECT_EQ(m_focus, m_dialog.RetryB); // Retry holds the focus when the dialog opens
        EXPECT_EQ(ErrRetry, answer.Retry);
        EXPECT_EQ(ErrIgnore, answer.Ignore);
        EXPECT_FALSE(m_dialog.isVisible());
    }
}

TEST_F(ErrorDialogTest, DisabledIgnoreGivesNoAnswer)
{
    m_dialog.Ignore->setEnabled(false);
    EXPECT_FALSE(ShowAndAnswer([](TERRFORM& D) { D.Ignore->click(); }));
    EXPECT_FALSE(ErrIgnore);
}

} // namespace
