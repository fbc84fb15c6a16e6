/*
 * Creates the link object of each form and frame and places controls into parent widgets. TNoxForm
 * and TNoxFrame each build a TNoxLink on themselves in the constructor and release it first in the
 * destructor. Their PlaceIn hands over to NoxPlaceControl. NoxPlaceControl puts a control into a
 * main window's central widget or into the parent's layout. A parent without a layout gets a
 * TNoxAlignKeeper, which applies AlignedRect again on every resize of that parent.
 * NoxCreateControlIn chains creation, the widget lookup of NoxGetControl and placement.
 */
#include "visual/NoxForm.h"

#include "visual/DesignedTexts.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLayout>

namespace {

// The part of client a control takes: full width at its own height for Top and Bottom, full height
// at its own width for Left and Right, and the whole of client otherwise. Example: client
// (0,0,200x100), control height 30, Bottom gives top 99 - 30 + 1 = 70, so the rect is
// (0,70,200,30). The +1 is needed because QRect::bottom() is top + height - 1.
QRect AlignedRect(const QRect &client, const QWidget *control, TNoxAlign align)
{
    switch (align) {
    case TNoxAlign::Top:
        return QRect(client.left(), client.top(), client.width(), control->height());
    case TNoxAlign::Bottom:
        return QRect(client.left(), client.bottom() - control->height() + 1, client.width(), control->height());
    case TNoxAlign::Left:
        return QRect(client.left(), client.top(), control->width(), client.height());
    case TNoxAlign::Right:
        return QRect(client.right() - control->width() + 1, client.top(), control->width(), client.height());
    case TNoxAlign::None:
    case TNoxAlign::Client:
        break;
    }
    return client;
}

// Keeps a control placed in a parent without a layout where its alignment puts it, also after the
// parent is resized. Lives as a child of the control, so it goes with it.
class TNoxAlignKeeper : public QObject {
public:
    // The control is the QObject parent, so deleting the control deletes the keeper. Apply runs
    // once at once, so the control is placed before any resize of the parent.
    TNoxAlignKeeper(QWidget *control, QWidget *parent, TNoxAlign align)
        : QObject(control), m_control(control), m_parent(parent), m_align(align)
    {
        parent->installEventFilter(this);
        Apply();
    }
    ~TNoxAlignKeeper() override
    {
        // m_parent is a QPointer and is null once the parent is destroyed, so no filter is removed
        // from a dead object.
        if (m_parent)
            m_parent->removeEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_parent && event->type() == QEvent::Resize)
            Apply();
        // Returns false so the resize still reaches the parent itself.
        return false;
    }

private:
    void Apply()
    {
        // Does nothing once the control has another parent or either widget is gone. contentsRect
        // keeps the parent's margins free.
        if (m_control && m_parent && m_control->parentWidget() == m_parent)
            m_control->setGeometry(AlignedRect(m_parent->contentsRect(), m_control, m_align));
    }

    QPointer<QWidget> m_control;
    QPointer<QWidget> m_parent;
    TNoxAlign m_align;
};

} // namespace

// ---------------------------------------------------------------------------------------------

TNoxForm::TNoxForm(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    m_link = std::make_unique<TNoxLink>(this);
}

TNoxForm::~TNoxForm()
{
    // The link leaves every list before the children (the frames) go.
    m_link.reset();
}

INoxLink *TNoxForm::GetLink() { return m_link.get(); }

INoxLinkEx *TNoxForm::GetLinkEx() { return m_link.get(); }

// The meta-object name is that of the most derived class with Q_OBJECT; a subclass without it
// reports its ancestor's name.
std::string TNoxForm::ComponentClassName() const { return metaObject()->className(); }

void TNoxForm::PlaceIn(INoxComponent *parent)
{
    // A parent that is not a widget leaves the form unplaced. None fills the parent's contents, or
    // takes stretch 1 in a box layout.
    if (auto *widget = dynamic_cast<QWidget *>(parent))
        NoxPlaceControl(this, widget, TNoxAlign::None);
}

void TNoxForm::ApplyDesignedTexts() { TranslateDesignedTexts(this, ComponentClassName()); }

TNoxFrame::TNoxFrame(QWidget *parent) : QFrame(parent) { m_link = std::make_unique<TNoxLink>(this); }

TNoxFrame::~TNoxFrame() { m_link.reset(); }

INoxLink *TNoxFrame::GetLink() { return m_link.get(); }

INoxLinkEx *TNoxFrame::GetLinkEx() { return m_link.get(); }

std::string TNoxFrame::ComponentClassName() const { return metaObject()->className(); }

void TNoxFrame::PlaceIn(INoxComponent *parent)
{
    // A frame is placed by its own alignment, set through SetAlign.
    if (auto *widget = dynamic_cast<QWidget *>(parent))
        NoxPlaceControl(this, widget, m_align);
}

void TNoxFrame::ApplyDesignedTexts() { TranslateDesignedTexts(this, ComponentClassName()); }

// ---------------------------------------------------------------------------------------------

QWidget *NoxGetControl(INoxLink *link)
{
    // A null link, a link without a component and a component that is not a widget all end in
    // EInvalidCast.
    INoxComponent *component = link ? link->GetComponent() : nullptr;
    auto *widget = dynamic_cast<QWidget *>(component);
    if (!widget)
        throw EInvalidCast();
    return widget;
}

// nullptr for a null object or one that is not a component.
INoxComponent *NoxComponentOf(QObject *object) { return dynamic_cast<INoxComponent *>(object); }

void NoxPlaceControl(QWidget *control, QWidget *parent, TNoxAlign align)
{
    if (!control || !parent)
        return;
    // A main window's client area is its central widget: a frame fills it, or goes into the
    // container the window put there.
    if (auto *window = qobject_cast<QMainWindow *>(parent)) {
        // If the window already holds another central widget, the control goes into that widget.
        // Otherwise the control becomes the central widget and is shown; no layout or keeper is
        // used.
        if (QWidget *central = window->centralWidget(); central && central != control) {
            parent = central;
        } else {
            window->setCentralWidget(control);
            control->show();
            return;
        }
    }
    // Reparents only when needed, so a control already in parent is not hidden by setParent.
    if (control->parentWidget() != parent)
        control->setParent(parent);
    if (QLayout *layout = parent->layout()) {
        auto *box = qobject_cast<QBoxLayout *>(layout);
        // Top and Left go in front at index 0 and the rest are appended. None and Client get
        // stretch 1 to take the free space; sides get 0. Example: a Top frame into a vertical box
        // with two widgets lands at index 0 with stretch 0.
        const bool first = align == TNoxAlign::Top || align == TNoxAlign::Left;
        const int stretch = (align == TNoxAlign::None || align == TNoxAlign::Client) ? 1 : 0;
        if (box && first)
            box->insertWidget(0, control, stretch);
        else if (box)
            box->addWidget(control, stretch);
        else
            layout->addWidget(control);
        // Activating applies the new geometry at once instead of on the next event loop pass.
        layout->activate();
    } else {
        // The keeper is owned by control as its QObject child.
        new TNoxAlignKeeper(control, parent, align);
    }
    control->show();
}

INoxLink *NoxCreateControlIn(int id, INoxComponent *owner, QWidget *parent)
{
    // CreateControl's exceptions pass through. The link is checked for a widget only when a parent
    // is given.
    INoxLink *link = NoxSystemRef().CreateControl(id, owner);
    if (parent) {
        QWidget *control = NoxGetControl(link);
        auto *frame = dynamic_cast<TNoxFrame *>(control);
        // Controls that are not frames use None, so they fill the parent.
        NoxPlaceControl(control, parent, frame ? frame->Align() : TNoxAlign::None);
    }
    return link;
}
