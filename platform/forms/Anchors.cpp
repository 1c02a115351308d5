#include "platform/forms/Anchors.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace {

struct AnchoredControl
{
    QPointer<QWidget> Control;
    TAnchors Anchors = 0;
    QRect Design;     // the control's geometry when it was anchored
    QSize ParentSize; // the parent's size then
};

// One per parent: moves and stretches the anchored children whenever the parent is resized.
class AnchorKeeper : public QObject
{
public:
    explicit AnchorKeeper(QWidget* Parent) : QObject(Parent) { Parent->installEventFilter(this); }

    static AnchorKeeper* Of(QWidget* Parent)
    {
        // Without a meta-object of its own the class is found by the language's own cast.
        for (QObject* child : Parent->children()) {
            if (auto* found = dynamic_cast<AnchorKeeper*>(child))
                return found;
        }
        return new AnchorKeeper(Parent);
    }

    void Add(QWidget* Control, TAnchors Anchors, QSize ParentSize)
    {
        m_controls.push_back(AnchoredControl{Control, Anchors, Control->geometry(), ParentSize});
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Resize)
            Arrange(static_cast<QWidget*>(Watched)->size());
        return false;
    }

private:
    // One axis: the new start and length of a control from its design place and its anchors.
    static void Fit(qint32 Start, qint32 Length, qint32 ParentLength, qint32 NewParentLength, bool Near, bool Far,
                    qint32& NewStart, qint32& NewLength)
    {
        const qint32 growth = NewParentLength - ParentLength;
        NewStart = Start;
        NewLength = Length;
        if (Near && Far)
            NewLength = std::max(0, Length + growth);
        else if (Far)
            NewStart = Start + growth;
    }

    void Arrange(QSize NewSize)
    {
        for (const AnchoredControl& item : m_controls) {
            if (item.Control.isNull())
                continue;
            qint32 left = 0, width = 0, top = 0, height = 0;
            Fit(item.Design.left(), item.Design.width(), item.ParentSize.width(), NewSize.width(),
                item.Anchors & akLeft, item.Anchors & akRight, left, width);
            Fit(item.Design.top(), item.Design.height(), item.ParentSize.height(), NewSize.height(),
                item.Anchors & akTop, item.Anchors & akBottom, top, height);
            item.Control->setGeometry(left, top, width, height);
        }
    }

    std::vector<AnchoredControl> m_controls;
};

} // namespace

void SetAnchors(QWidget* Control, TAnchors Anchors)
{
    if (Control == nullptr || Control->parentWidget() == nullptr)
        return;
    QWidget* parent = Control->parentWidget();
    AnchorKeeper::Of(parent)->Add(Control, Anchors, parent->size());
}
