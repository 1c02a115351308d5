// Pasting the X selection on a real desktop: the user selects text in another window, which
// makes it the X selection, and pastes it into the Device edit, with the middle button pressed in
// the edit and let go outside it, or with Ctrl+Shift+Insert. The edit takes the selection, not
// the clipboard, and a text that is no number only as far as its limit leaves room for.

#include "tests/common/PrivateDesktop.h"
#include "tests/console/ProgramRun.h"

#include "console/Serial.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <functional>

namespace {

struct PasteCase
{
    const char* Name;
    // Pastes the X selection into Edit as a user does.
    std::function<void(QLineEdit* Edit)> Paste;
};

void PrintTo(const PasteCase& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

QPoint Inside(QLineEdit* Edit)
{
    return Edit->mapToGlobal(QPoint(Edit->width() - 4, Edit->height() / 2));
}

void MiddleButtonReleasedOutside(QLineEdit* Edit)
{
    QWidget* beside = SerialSetup->Panel41; // the "Step 1" label
    const QPoint outside = beside->mapToGlobal(beside->rect().center());
    ASSERT_FALSE(Edit->rect().contains(Edit->mapFromGlobal(outside)));
    ASSERT_TRUE(DragOnDesktop(Inside(Edit), outside, 2));
}

void CtrlShiftInsert(QLineEdit* Edit)
{
    ASSERT_TRUE(ClickOnDesktop(Inside(Edit)));
    ASSERT_TRUE(QTest::qWaitFor([Edit] { return Edit->hasFocus(); }, DesktopWaitMs));
    ASSERT_TRUE(PressKeysOnDesktop({QStringLiteral("ctrl+shift+Insert")}));
}

void SelectTextInAnotherWindow(QLineEdit& Other, const QString& Text)
{
    Other.setText(Text);
    Other.setWindowTitle(QStringLiteral("another window"));
    // Below the main window, clear of the edit and of the place where the button is let go.
    const QRect main = SerialSetup->frameGeometry();
    Other.move(main.left(), main.bottom() + 40);
    Other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Other, DesktopWaitMs));
    ASSERT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(Other.frameGeometry()));
    ASSERT_FALSE(main.intersects(Other.frameGeometry()));
    // A double click selects the word, and its release hands the selection to the X server.
    ASSERT_TRUE(DoubleClickOnDesktop(Other.mapToGlobal(Other.rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&Text] { return QApplication::clipboard()->text(QClipboard::Selection) == Text; },
                                DesktopWaitMs))
        << "the X selection is \"" << QApplication::clipboard()->text(QClipboard::Selection).toStdString() << '"';
}

class TypingLimitOnDesktop : public ::testing::TestWithParam<PasteCase>, public ProgramRun
{
protected:
    void SetUp() override { StoreUpdateCheckOff(); }
};

TEST_P(TypingLimitOnDesktop, ThePastedSelectionStopsAtTheLimit)
{
    ASSERT_TRUE(QApplication::clipboard()->supportsSelection()) << "this desktop has no X selection";
    EXPECT_EQ(RunProgram([] {
                  ASSERT_TRUE(QTest::qWaitForWindowActive(SerialSetup, DesktopWaitMs));
                  QApplication::clipboard()->setText(QStringLiteral("XYZ"));
                  QLineEdit other;
                  SelectTextInAnotherWindow(other, QStringLiteral("GHIJKL")); // without a digit

                  QLineEdit* device = SerialSetup->Address; // takes three characters
                  device->setText(QStringLiteral("1"));
                  GetParam().Paste(device);
                  (void)QTest::qWaitFor([device] { return device->text() != QStringLiteral("1"); }, DesktopWaitMs);
                  EXPECT_EQ(device->text(), QStringLiteral("1GH"));
                  SerialSetup->close();
              }),
              0);
}

const PasteCase PasteCases[] = {{"MiddleButtonReleasedOutside", MiddleButtonReleasedOutside},
                                {"CtrlShiftInsert", CtrlShiftInsert}};

INSTANTIATE_TEST_SUITE_P(XSelection, TypingLimitOnDesktop, ::testing::ValuesIn(PasteCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
