/*
 * Switches controls on and off, reads and sets radio-button groups, and rewrites edits into their
 * normal form. SetControlsDisabled changes a control's own Enabled state only where it differs,
 * then does the same for each direct child. It colours line edits, and with Recursive it descends
 * into children that have widgets of their own. DisablePageControl runs it on the current page
 * before the tab widget itself. The number edit goes through FormatNumberText, and the address
 * edit through SplitString and a clamp of each of four parts to 0..255.
 */
#include "support/QmsUiHelper.h"

#include "platform/forms/Colors.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>

namespace {

// A control's own Enabled state. Qt's isEnabled() also turns false while a parent is
// disabled; the own state is what setEnabled() last set, which the attribute keeps.
bool IsOwnEnabled(const QWidget* Control)
{
    // setEnabled(false) sets WA_ForceDisabled and setEnabled(true) clears it, while a disabled
    // parent does not touch it. Testing it lets SetEnabledIfDifferent skip calls that would change
    // nothing.
    return !Control->testAttribute(Qt::WA_ForceDisabled);
}

void SetEnabledIfDifferent(QWidget* Control, bool Enabled)
{
    if (IsOwnEnabled(Control) != Enabled)
        Control->setEnabled(Enabled);
}

// A line edit shows its text grey while disabled, black while enabled; the colour is set in
// every colour group, so that the edit's state does not pick another one.
void SetEditTextColor(QLineEdit* Edit, bool Disable)
{
    const QColor wanted = TColorToQColor(Disable ? clGrayText : clBlack);
    // Only the Active group is compared. When it already shows the wanted colour, setPalette is
    // skipped.
    if (Edit->palette().color(QPalette::Active, QPalette::Text) == wanted)
        return;
    QPalette colours = Edit->palette();
    colours.setColor(QPalette::Text, wanted);
    Edit->setPalette(colours);
}

// QPointer entries turn null when their widget is deleted while the list is walked, which
// SetControlsDisabled checks before each use.
QList<QPointer<QWidget>> DirectChildren(QWidget* Control)
{
    QList<QPointer<QWidget>> children;
    for (QWidget* child : Control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        children.append(child);
    return children;
}

bool HasChildWidgets(QWidget* Control)
{
    return Control->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

bool IsIndexInRange(qint32 Index, qint32 HighIndex)
{
    return Index >= 0 && Index <= HighIndex;
}

// Trims the characters with codes up to 32 at both ends.
QString TrimBlanks(const QString& Text)
{
    qsizetype first = 0;
    qsizetype last = Text.size();
    while (first < last && Text.at(first).unicode() <= 32)
        ++first;
    while (last > first && Text.at(last - 1).unicode() <= 32)
        --last;
    return Text.mid(first, last - first);
}

QString NormalIpAddress(const TQmsStringArray& Items)
{
    QString address;
    for (qsizetype position = 0; position < 4; ++position) {
        const qint32 number =
            position < Items.size() ? StrToIntRange(Items.at(position), 0, 0, 255, NumberFlagPlain) : 0;
        AppendWithSeparator(address, QString::number(number), QStringLiteral("."));
    }
    return address;
}

} // namespace

void SetControlsDisabled(QWidget* Control, bool Disable, bool Recursive)
{
    if (Control == nullptr)
        return;
    const bool enabled = !Disable;
    // The control itself is switched first, then its children from the list taken below.
    SetEnabledIfDifferent(Control, enabled);
    // The children are taken once; handlers run by a change may add or delete widgets.
    for (const QPointer<QWidget>& child : DirectChildren(Control)) {
        if (child.isNull())
            continue;
        SetEnabledIfDifferent(child, enabled);
        // A line edit gets the text colour and is never descended into, even with Recursive.
        if (auto* edit = qobject_cast<QLineEdit*>(child.data()))
            SetEditTextColor(edit, Disable);
        else if (Recursive && HasChildWidgets(child))
            SetControlsDisabled(child, Disable, Recursive);
    }
}

void DisableControls(QWidget* Control, bool Disable, bool Recursive)
{
    SetControlsDisabled(Control, Disable, Recursive);
}

void DisablePageControl(QTabWidget* PageControl, bool Disable, bool Recursive)
{
    if (PageControl == nullptr || PageControl->currentWidget() == nullptr)
        return;
    SetControlsDisabled(PageControl->currentWidget(), Disable, Recursive);
    // The tab widget is switched last, after the controls of its current page; other pages are not
    // visited.
    SetEnabledIfDifferent(PageControl, !Disable);
}

QString GetCheckedText(const QList<QAbstractButton*>& Controls, const QString& Default)
{
    // The first checked control in list order wins; null entries are skipped.
    for (QAbstractButton* control : Controls) {
        if (control != nullptr && control->isChecked())
            return control->text();
    }
    return Default;
}

qint32 GetCheckedIndex(const QList<QRadioButton*>& Buttons, qint32 Default)
{
    for (qsizetype index = 0; index < Buttons.size(); ++index) {
        if (Buttons.at(index) != nullptr && Buttons.at(index)->isChecked())
            return static_cast<qint32>(index);
    }
    return Default;
}

void SetCheckedIndex(const QList<QRadioButton*>& Buttons, qint32 Index, qint32 Default)
{
    if (Buttons.isEmpty())
        return;
    const qint32 highIndex = static_cast<qint32>(Buttons.size() - 1);
    qint32 chosen = Index;
    // An Index outside 0..size-1 falls back to Default; when Default is outside too, nothing is
    // checked or changed.
    if (!IsIndexInRange(chosen, highIndex)) {
        if (!IsIndexInRange(Default, highIndex))
            return;
        chosen = Default;
    }
    // A null button at the chosen position leaves the group unchanged.
    if (QRadioButton* button = Buttons.at(chosen))
        button->setChecked(true);
}

void FilterKeyPress(QChar& Key, const TQmsByteSet& Allowed)
{
    if (!CharInByteSet(Key, Allowed))
        Key = QChar(0);
}

void FormatNumberEdit(QLineEdit* Edit, qint32 Default, qint32 Min, qint32 Max, quint8 Notation)
{
    if (Edit == nullptr)
        return;
    // The edit's own text is normalized and clamped; Notation matters only when that text was
    // hexadecimal.
    Edit->setText(FormatNumberText(Edit->text(), Min, Max, Default, Notation));
}

void FormatIpAddressEdit(QLineEdit* Edit, const QString& Default)
{
    if (Edit == nullptr)
        return;
    QString result = Default;
    // An edit holding only blanks gets Default; otherwise the text is split on ".", with trimmed
    // items and the part after the last dot kept.
    QString text = TrimBlanks(Edit->text());
    if (!text.isEmpty()) {
        TQmsStringArray items;
        if (SplitString(QStringLiteral("."), text, items, SplitAddRest | SplitTrim))
            result = NormalIpAddress(items);
    }
    Edit->setText(result);
}
