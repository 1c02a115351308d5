// Control helpers on real (offscreen) widgets.

#include "platform/forms/Colors.h"
#include "support/QmsUiHelper.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// Reads the active Text role, the one SetControlsDisabled turns grey on line edits.
QColor TextColor(const QLineEdit* Edit)
{
    return Edit->palette().color(QPalette::Active, QPalette::Text);
}

// Disabled by setEnabled(false) on the widget itself, not through a disabled parent.
bool IsOwnDisabled(const QWidget* Widget)
{
    // isEnabled() is also false under a disabled parent, so only this attribute shows what the
    // helper set on the widget itself.
    return Widget->testAttribute(Qt::WA_ForceDisabled);
}

// A panel holding an edit, a memo and a group box that holds an edit.
struct Panel
{
    // Members are built in order, so panel exists before its children and deletes all four when
    // the struct ends.
    QWidget panel;
    QLineEdit* edit = new QLineEdit(&panel);
    QPlainTextEdit* memo = new QPlainTextEdit(&panel);
    QGroupBox* group = new QGroupBox(&panel);
    QLineEdit* inner = new QLineEdit(group);
};

TEST(SetControlsDisabled, WithoutRecursionOnlyTheControlAndItsDirectChildrenChange)
{
    Panel p;
    // Without recursion the panel and its direct children edit, memo and group are disabled;
    // inner, a grandchild, only appears disabled through its group.
    SetControlsDisabled(&p.panel, true, false);
    EXPECT_FALSE(p.panel.isEnabled());
    EXPECT_TRUE(IsOwnDisabled(p.group)) << "set although Qt already shows it disabled";
    EXPECT_TRUE(IsOwnDisabled(p.edit));
    EXPECT_FALSE(IsOwnDisabled(p.inner)) << "the inner edit keeps its own state";
    EXPECT_EQ(TextColor(p.edit), TColorToQColor(clGrayText));
    EXPECT_NE(TextColor(p.inner), TColorToQColor(clGrayText));

    // Re-enabling sets the edit's text to black rather than to any colour it had before.
    SetControlsDisabled(&p.panel, false, false);
    EXPECT_TRUE(p.panel.isEnabled());
    EXPECT_TRUE(p.inner->isEnabled());
    EXPECT_EQ(TextColor(p.edit), QColor(Qt::black));
}

TEST(SetControlsDisabled, WithRecursionTheWholeTreeChanges)
{
    Panel p;
    // inner is disabled by hand beforehand; the recursive enable below clears that too, so no
    // earlier state is remembered.
    p.inner->setEnabled(false);
    SetControlsDisabled(&p.panel, true, true);
    EXPECT_TRUE(IsOwnDisabled(p.inner));
    EXPECT_EQ(TextColor(p.inner), TColorToQColor(clGrayText));
    SetControlsDisabled(&p.panel, false, true);
    EXPECT_TRUE(p.inner->isEnabled());
    EXPECT_EQ(TextColor(p.inner), QColor(Qt::black));
}

TEST(SetControlsDisabled, OnlyLineEditsTakeTheGreyText)
{
    Panel p;
    const QColor memoColour = p.memo->palette().color(QPalette::Active, QPalette::Text);
    SetControlsDisabled(&p.panel, true, true);
    EXPECT_EQ(p.memo->palette().color(QPalette::Active, QPalette::Text), memoColour);
    // Were grey equal to black, the colour checks in the other tests would prove nothing.
    ASSERT_NE(TColorToQColor(clGrayText), QColor(Qt::black)) << "the test needs distinct colours";
}

// A line edit's children are never visited, also with recursion.
TEST(SetControlsDisabled, ChildrenOfALineEditAreNeverVisited)
{
    QWidget panel;
    auto* edit = new QLineEdit(&panel);
    auto* insideEdit = new QCheckBox(edit);
    // The checkbox sits inside the line edit; even with recursion it gets no own disabled state
    // and is disabled only through the edit.
    SetControlsDisabled(&panel, true, true);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(IsOwnDisabled(insideEdit));
}

TEST(SetControlsDisabled, MissingControlIsIgnored)
{
    // A null control returns without effect in each of the three helpers.
    SetControlsDisabled(nullptr, true, true);
    DisableControls(nullptr, false, false);
    DisablePageControl(nullptr, true, true);
}

// A handler run by one child's change (here the grey text of an edit) may delete a sibling.
TEST(SetControlsDisabled, AChildDeletedWhileTheChildrenAreVisitedIsSkipped)
{
    QWidget panel;
    auto* first = new QLineEdit(&panel);
    QPointer<QLineEdit> second = new QLineEdit(&panel);
    // Deletes the victim when the watched edit receives PaletteChange, which the grey text sets
    // off; returning false lets the event still reach the edit.
    struct DeleteOnPaletteChange : QObject
    {
        QPointer<QLineEdit> victim;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::PaletteChange)
                delete victim.data();
            return false;
        }
    } deleter;
    deleter.victim = second;
    first->installEventFilter(&deleter);
    // first was created before second, so its palette change fires while second is still to be
    // visited.
    SetControlsDisabled(&panel, true, false);
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(IsOwnDisabled(first));
}

TEST(DisablePageControl, ChangesTheCurrentPageThenThePageControl)
{
    QTabWidget pages;
    auto* serial = new QWidget;
    auto* port = new QLineEdit(serial);
    auto* ethernet = new QWidget;
    auto* address = new QLineEdit(ethernet);
    pages.addTab(serial, QStringLiteral("Serial"));
    pages.addTab(ethernet, QStringLiteral("Ethernet"));
    // Page 1 is current, so only address is visited before the tab widget itself.
    pages.setCurrentIndex(1);

    DisablePageControl(&pages, true, false);
    EXPECT_FALSE(pages.isEnabled());
    EXPECT_TRUE(IsOwnDisabled(address));
    EXPECT_FALSE(IsOwnDisabled(port)) << "other pages are not visited";

    DisablePageControl(&pages, false, false);
    EXPECT_TRUE(pages.isEnabled());
    EXPECT_TRUE(address->isEnabled());
}

TEST(DisablePageControl, WithoutACurrentPageNothingChanges)
{
    QTabWidget pages;
    // An empty tab widget has no current page, and the helper then leaves even the tab widget
    // enabled.
    DisablePageControl(&pages, true, true);
    EXPECT_TRUE(pages.isEnabled());
}

struct Commands
{
    QWidget group;
    // QRadioButton is auto-exclusive by default, so the three buttons sharing the group parent
    // uncheck one another.
    QRadioButton* read = new QRadioButton(QStringLiteral("Read Holding Register(s)"), &group);
    QRadioButton* single = new QRadioButton(QStringLiteral("Write Single Holding Register"), &group);
    QRadioButton* multiple = new QRadioButton(QStringLiteral("Write Holding Register(s)"), &group);
};

TEST(CheckedButtons, GetCheckedTextGivesTheFirstCheckedControlsText)
{
    Commands c;
    QCheckBox loop(QStringLiteral("Loop Command"));
    EXPECT_EQ(GetCheckedText({c.read, c.single, c.multiple}, QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(GetCheckedText({}, QStringLiteral("none")), QStringLiteral("none"));
    c.multiple->setChecked(true);
    loop.setChecked(true);
    // Null entries are skipped and list order decides: multiple precedes loop here, while the next
    // call puts loop first.
    EXPECT_EQ(GetCheckedText({c.read, nullptr, c.multiple, &loop}, QString()), c.multiple->text());
    EXPECT_EQ(GetCheckedText({&loop, c.multiple}, QString()), QStringLiteral("Loop Command"));
}

TEST(CheckedButtons, GetCheckedIndexKeepsThePositionOfMissingButtons)
{
    Commands c;
    EXPECT_EQ(GetCheckedIndex({nullptr, c.single, c.multiple}, 7), 7);
    EXPECT_EQ(GetCheckedIndex({}, 7), 7);
    c.multiple->setChecked(true);
    // The result is the position in the list, so the null entry still counts and multiple is 2,
    // not 1.
    EXPECT_EQ(GetCheckedIndex({nullptr, c.single, c.multiple}, 7), 2);
}

TEST(CheckedButtons, SetCheckedIndexFallsBackToTheDefaultOnlyWhenTheIndexIsOutOfRange)
{
    // Worked rows: index 5 is out of range for three buttons, so default 0 is checked; index -1
    // with default 7 leaves both out of range and nothing checked; index 3 with default 3 likewise
    // checks nothing.
    const struct
    {
        qint32 index;
        qint32 defaultIndex;
        qint32 checked; // -1: none
    } cases[] = {
        {1, 0, 1}, {2, 0, 2}, {5, 0, 0}, {-1, 2, 2}, {-1, 7, -1}, {3, 3, -1}, {0, 9, 0},
    };
    for (const auto& row : cases) {
        Commands c;
        c.read->setAutoExclusive(true);
        SetCheckedIndex({c.read, c.single, c.multiple}, row.index, row.defaultIndex);
        EXPECT_EQ(GetCheckedIndex({c.read, c.single, c.multiple}, -1), row.checked)
            << "index " << row.index << ", default " << row.defaultIndex;
    }
}

TEST(CheckedButtons, SetCheckedIndexOnAMissingButtonDoesNotTryTheDefault)
{
    Commands c;
    // Index 1 is in range but its entry is null, so nothing is checked and default 0 is not tried;
    // an empty list changes nothing.
    SetCheckedIndex({c.read, nullptr, c.multiple}, 1, 0);
    EXPECT_EQ(GetCheckedIndex({c.read, c.single, c.multiple}, -1), -1);
    SetCheckedIndex({}, 0, 0);
}

TEST(CheckedButtons, CheckingOneUnchecksTheOthersOfItsGroup)
{
    Commands c;
    c.read->setChecked(true);
    SetCheckedIndex({c.read, c.single, c.multiple}, 2, 0);
    EXPECT_FALSE(c.read->isChecked());
    EXPECT_TRUE(c.multiple->isChecked());
}

TEST(FilterKeyPress, SwallowsWhatIsNotAllowed)
{
    TQmsByteSet digits;
    for (char c = '0'; c <= '9'; ++c)
        digits.set(static_cast<unsigned char>(c));
    digits.set('A');
    TQmsByteSet everything;
    everything.set();

    // A refused key is replaced by 0; backspace is refused like any key outside the set, and
    // characters above U+00FF are refused even when every bit is set, while U+00E9 passes.
    const struct
    {
        char16_t key;
        const TQmsByteSet* allowed;
        char16_t after;
    } cases[] = {
        {u'7', &digits, u'7'},
        {u'A', &digits, u'A'},
        {u'x', &digits, 0},
        {u'\b', &digits, 0},
        {u'\u00E9', &everything, u'\u00E9'},
        {u'\u0141', &everything, 0},
        {u'\u0100', &everything, 0},
    };
    for (const auto& row : cases) {
        QChar key(row.key);
        FilterKeyPress(key, *row.allowed);
        EXPECT_EQ(key.unicode(), row.after) << "key " << int(row.key);
    }
}

TEST(FormatNumberEdit, ClampsInTheTypedNotation)
{
    // Worked rows: 300 clamps to Max 127; 1FFh is 511 and clamps to FFh, staying hex; 0x10 stays
    // hex but comes back with the h suffix of notation 0.
    const struct
    {
        const char* text;
        qint32 defaultValue, min, max;
        const char* after;
    } cases[] = {
        {"300", 3, 1, 127, "127"},  {"0", 3, 1, 127, "1"},
        {"1FFh", 1, 0, 255, "FFh"}, {"", 3, 1, 127, "1"}, // an empty text counts as 0, not as the default
        {"0x10", 3, 1, 127, "10h"},
    };
    for (const auto& row : cases) {
        QLineEdit edit(QString::fromLatin1(row.text));
        FormatNumberEdit(&edit, row.defaultValue, row.min, row.max, 0);
        EXPECT_EQ(edit.text(), QString::fromLatin1(row.after)) << row.text;
    }
    // A null edit is ignored.
    FormatNumberEdit(nullptr, 3, 1, 127, 0);
}

TEST(FormatIpAddressEdit, GivesFourNumbersOrTheDefault)
{
    // Missing parts become 0 and extras are dropped; 300 clamps to 255 and -4 to 0; 010 is decimal
    // 10; $C0 is hex 192; 4294967296 gives 0, not 255; text of only spaces or control characters
    // gives the default.
    const struct
    {
        const char* text;
        const char* after;
    } cases[] = {
        {"192.168.16.99", "192.168.16.99"},
        {"10.0.1", "10.0.1.0"},
        {"1.2.3.4.5", "1.2.3.4"},
        {"300.1.1.1", "255.1.1.1"},
        {"010.-4.7.8", "10.0.7.8"},
        {"1..2", "1.0.2.0"},
        {"1.2.", "1.2.0.0"},
        {"a.b.c.d", "0.0.0.0"},
        {"$C0.168.0.1", "192.168.0.1"},
        {"12", "12.0.0.0"},
        {"", "192.168.16.99"},
        {"   ", "192.168.16.99"},
        {"\t\x01 ", "192.168.16.99"},
        {" 10 . 1 .2. 3 ", "10.1.2.3"},
        {".", "0.0.0.0"},
        {"0x7F.x10.4294967296.1", "127.16.0.1"},
    };
    for (const auto& row : cases) {
        QLineEdit edit(QString::fromLatin1(row.text));
        FormatIpAddressEdit(&edit, QStringLiteral("192.168.16.99"));
        EXPECT_EQ(edit.text(), QString::fromLatin1(row.after)) << '"' << row.text << '"';
    }
    FormatIpAddressEdit(nullptr, QStringLiteral("192.168.16.99"));
}

} // namespace
