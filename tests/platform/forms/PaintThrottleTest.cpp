// A window under a paint throttle: a burst of changes is painted a few times, and the last
// change always reaches the screen.

#include "platform/forms/PaintThrottle.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class PaintCounter : public QLabel
{
public:
    using QLabel::QLabel;
    int Paints = 0;
    QString PaintedText;

protected:
    void paintEvent(QPaintEvent* Event) override
    {
        ++Paints;
        PaintedText = text();
        QLabel::paintEvent(Event);
    }
};

TEST(PaintThrottle, ABurstOfChangesIsGatheredAndTheLastIsPainted)
{
    constexpr int IntervalMs = 50;
    QWidget window;
    auto* label = new PaintCounter(QStringLiteral("0"), &window);
    label->setFixedSize(100, 20); // only its content changes, never its place
    (new QVBoxLayout(&window))->addWidget(label);
    new TPaintThrottle(&window, IntervalMs);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(2 * IntervalMs);

    // 200 changes, each followed by the events a running loop lets through, within ~200 ms.
    label->Paints = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 200; ++i) {
        label->setText(QString::number(i));
        QTest::qWait(1);
    }
    const qint64 elapsed = clock.elapsed();
    QTest::qWait(2 * IntervalMs);

    EXPECT_EQ(label->PaintedText, QStringLiteral("200"));
    EXPECT_GE(label->Paints, 1);
    EXPECT_LE(label->Paints, elapsed / IntervalMs + 2) << elapsed << " ms";
}

TEST(PaintThrottle, AChangeAfterAQuietSpellIsPaintedAtOnce)
{
    constexpr int IntervalMs = 100;
    QWidget window;
    auto* label = new PaintCounter(QStringLiteral("before"), &window);
    label->setFixedSize(100, 20);
    (new QVBoxLayout(&window))->addWidget(label);
    new TPaintThrottle(&window, IntervalMs);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(2 * IntervalMs);

    label->setText(QStringLiteral("after"));
    QCoreApplication::processEvents();
    EXPECT_EQ(label->PaintedText, QStringLiteral("after"));
}

TEST(PaintThrottle, WhatTheUserTypesShowsAtOnce)
{
    class PaintedEdit : public QLineEdit
    {
    public:
        using QLineEdit::QLineEdit;
        QString PaintedText;

    protected:
        void paintEvent(QPaintEvent* Event) override
        {
            PaintedText = text();
            QLineEdit::paintEvent(Event);
        }
    };
    QWidget window;
    auto* label = new PaintCounter(QStringLiteral("0"), &window);
    label->setFixedSize(100, 20);
    auto* edit = new PaintedEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(label);
    layout->addWidget(edit);
    new TPaintThrottle(&window, 10000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    QTest::qWait(50);
    // Changes of the program's own wait for the interval (showing the window used it up)...
    label->setText(QStringLiteral("1"));
    QTest::qWait(20);
    label->setText(QStringLiteral("2"));
    QTest::qWait(20);
    EXPECT_NE(label->PaintedText, QStringLiteral("2"));
    // ...but a key typed meanwhile shows at once, with whatever else was waiting.
    QTest::keyClick(edit, Qt::Key_A);
    QTest::qWait(20);
    EXPECT_EQ(edit->PaintedText, QStringLiteral("a"));
    EXPECT_EQ(label->PaintedText, QStringLiteral("2"));
}

} // namespace
