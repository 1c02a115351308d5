#include "platform/forms/TypingLimit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

namespace {

// QLineEdit's own maximum length when nobody limits it.
constexpr qint32 UnlimitedLength = 32767;

// Whether the edit inserts the key's text: QLineEdit's own rule, so that the limit weighs exactly
// what would go in. Besides printable characters the edit takes format characters (joiners,
// direction marks; those even with Ctrl), private-use characters and surrogate pairs.
bool TypesText(const QKeyEvent& Key)
{
    const QString text = Key.text();
    if (text.isEmpty())
        return false;
    const QChar first = text.at(0);
    if (first.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = Key.modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return first.isPrint() || first.category() == QChar::Other_PrivateUse ||
           (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// The clipboard that a paste key reads: on X11 Ctrl+Shift+Insert pastes the selection.
QClipboard::Mode PastedClipboard(const QKeyEvent& Key)
{
    const bool selection = Key.key() == Qt::Key_Insert && Key.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
    return selection ? QClipboard::Selection : QClipboard::Clipboard;
}

// The head of Text that takes at most Room UTF-16 units, the measure of the edit's length. A
// surrogate pair that does not fit whole is left out whole: half of one is no character.
QString CutToRoom(const QString& Text, qint32 Room)
{
    qsizetype kept = std::clamp<qsizetype>(Room, 0, Text.size());
    if (kept > 0 && kept < Text.size() && Text.at(kept - 1).isHighSurrogate() && Text.at(kept).isLowSurrogate())
        --kept;
    return Text.left(kept);
}

// One per limited edit: refuses or cuts the user's insertions that would pass the limit.
class TypingLimitFilter : public QObject
{
public:
    explicit TypingLimitFilter(QLineEdit* Edit) : QObject(Edit), m_edit(Edit) { Edit->installEventFilter(this); }

    static TypingLimitFilter* Find(const QLineEdit* Edit)
    {
        // Without a meta-object of its own the class is found by the language's own cast.
        for (QObject* child : Edit->children()) {
            if (auto* found = dynamic_cast<TypingLimitFilter*>(child))
                return found;
        }
        return nullptr;
    }

    static TypingLimitFilter* Of(QLineEdit* Edit)
    {
        TypingLimitFilter* found = Find(Edit);
        return found != nullptr ? found : new TypingLimitFilter(Edit);
    }

    qint32 Limit = 0;
    TPasteRule PasteRule;

protected:
    bool eventFilter(QObject* /*Watched*/, QEvent* Event) override
    {
        // The type first: while the edit is being destroyed, it is no longer a line edit.
        if (!IsUserInsertion(Event->type()) || Limit <= 0 || m_edit->isReadOnly())
            return false;
        switch (Event->type()) {
        case QEvent::KeyPress:
            return KeyPress(*static_cast<QKeyEvent*>(Event));
        case QEvent::ContextMenu:
            ShowContextMenu(static_cast<QContextMenuEvent*>(Event)->globalPos());
            return true;
        case QEvent::MouseButtonRelease:
            return MiddleButtonPaste(*static_cast<QMouseEvent*>(Event));
        case QEvent::InputMethod:
            CutCommit(*static_cast<QInputMethodEvent*>(Event));
            return false;
        default:
            return false;
        }
    }

private:
    static bool IsUserInsertion(QEvent::Type Type)
    {
        return Type == QEvent::KeyPress || Type == QEvent::ContextMenu || Type == QEvent::MouseButtonRelease ||
               Type == QEvent::InputMethod;
    }

    // What stays of the text when something is typed: a selection is replaced.
    qint32 LengthBesideSelection() const
    {
        return static_cast<qint32>(m_edit->text().size() - m_edit->selectedText().size());
    }
    // What may still be typed: a selection's characters count as room.
    qint32 Room() const { return Limit - LengthBesideSelection(); }

    bool KeyPress(const QKeyEvent& Key)
    {
        if (Key.matches(QKeySequence::Paste)) {
            Paste(PastedClipboard(Key));
            return true;
        }
        return TypesText(Key) && Key.text().size() > Room();
    }

    // An input method's commit replaces the selection and then the text it names around the
    // cursor; what it brings is cut to the room that then remains, and its composition goes on.
    void CutCommit(QInputMethodEvent& Commit) const
    {
        const QString text = Commit.commitString();
        if (text.isEmpty())
            return;
        const qint32 length = LengthBesideSelection();
        const qint32 cursor = m_edit->hasSelectedText() ? m_edit->selectionStart() : m_edit->cursorPosition();
        const qint32 replacedFrom = std::max(cursor + Commit.replacementStart(), 0);
        const qint32 replaced = std::clamp(Commit.replacementLength(), 0, std::max(length - replacedFrom, 0));
        const QString kept = CutToRoom(text, Limit - (length - replaced));
        if (kept.size() < text.size())
            Commit.setCommitString(kept, Commit.replacementStart(), Commit.replacementLength());
    }

    // The edit pastes the selection at every release of the middle button that reaches it, also
    // one outside it: the press made the edit the mouse's grabber.
    bool MiddleButtonPaste(const QMouseEvent& Release)
    {
        if (Release.button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection())
            return false;
        m_edit->deselect();
        Paste(QClipboard::Selection);
        return true;
    }

    // The edit's own menu, with its Paste cut to the room left.
    void ShowContextMenu(const QPoint& Position)
    {
        QMenu* menu = m_edit->createStandardContextMenu();
        for (QAction* action : menu->actions()) {
            // The action is known by its connection to the edit's paste: its text is translated.
            // Qt has made that connection both by name and by pointer.
            const bool pastes = QObject::disconnect(action, SIGNAL(triggered()), m_edit, SLOT(paste())) ||
                                QObject::disconnect(action, &QAction::triggered, m_edit, &QLineEdit::paste);
            if (pastes)
                connect(action, &QAction::triggered, this, [this] { Paste(QClipboard::Clipboard); });
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(Position);
    }

    void Paste(QClipboard::Mode Mode)
    {
        const QString text = QGuiApplication::clipboard()->text(Mode);
        if (const std::optional<QString> whole = PasteRule ? PasteRule(text) : std::nullopt)
            ReplaceWhole(*whole);
        else if (!text.isEmpty() || m_edit->hasSelectedText())
            m_edit->insert(CutToRoom(text, Room()));
    }

    // The rule's text goes in whole or not at all: cut, it could mean something else.
    void ReplaceWhole(const QString& Text)
    {
        if (Text.size() > Limit)
            return;
        m_edit->selectAll();
        m_edit->insert(Text);
    }

    QLineEdit* m_edit;
};

} // namespace

void SetTypingLimit(QLineEdit* Edit, qint32 MaxLength)
{
    if (Edit == nullptr)
        return;
    TypingLimitFilter* filter = TypingLimitFilter::Of(Edit);
    filter->Limit = std::max(MaxLength, 0);
    Edit->setMaxLength(UnlimitedLength);
    // A drop would insert beyond the limit; the edits that carry one never took drops anyway.
    Edit->setAcceptDrops(filter->Limit == 0);
}

qint32 TypingLimit(const QLineEdit* Edit)
{
    const TypingLimitFilter* filter = Edit != nullptr ? TypingLimitFilter::Find(Edit) : nullptr;
    return filter != nullptr ? filter->Limit : 0;
}

void TypingLimitsFromLayout(QWidget* Window)
{
    if (Window == nullptr)
        return;
    for (QLineEdit* edit : Window->findChildren<QLineEdit*>()) {
        if (edit->maxLength() < UnlimitedLength)
            SetTypingLimit(edit, edit->maxLength());
    }
}

void SetPasteRule(QLineEdit* Edit, TPasteRule Rule)
{
    if (Edit == nullptr)
        return;
    // A filter without a limit yet leaves every event alone until it gets one.
    TypingLimitFilter::Of(Edit)->PasteRule = std::move(Rule);
}
