#include "platform/TypingLimit.h"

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

    qint32 Limit = 0;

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
            return static_cast<QInputMethodEvent*>(Event)->commitString().size() > Room();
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

    // What may still be typed: a selection is replaced, so its characters count as room.
    qint32 Room() const { return Limit - static_cast<qint32>(m_edit->text().size() - m_edit->selectedText().size()); }

    bool KeyPress(const QKeyEvent& Key)
    {
        if (Key.matches(QKeySequence::Paste)) {
            Paste(QClipboard::Clipboard);
            return true;
        }
        const QString text = Key.text();
        return !text.isEmpty() && text.at(0).isPrint() && text.size() > Room();
    }

    bool MiddleButtonPaste(const QMouseEvent& Release)
    {
        if (Release.button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection() ||
            !m_edit->rect().contains(Release.position().toPoint()))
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
        if (!text.isEmpty() || m_edit->hasSelectedText())
            m_edit->insert(text.left(std::max(Room(), 0)));
    }

    QLineEdit* m_edit;
};

} // namespace

void SetTypingLimit(QLineEdit* Edit, qint32 MaxLength)
{
    if (Edit == nullptr)
        return;
    TypingLimitFilter* filter = TypingLimitFilter::Find(Edit);
    if (filter == nullptr)
        filter = new TypingLimitFilter(Edit);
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
