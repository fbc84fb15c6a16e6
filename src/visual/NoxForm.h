// The Qt base classes of every form and frame. Each owns a TNoxLink with itself as controller:
// its identity in the link system (src/noxsystem/NoxSystem.h). Work screens derive from
// TNoxFrame, the main window from TNoxForm.
//
// A subclass designed in a .ui file calls, at the end of its constructor:
//     ui->setupUi(this);
//     ApplyDesignedTexts();   // "[Key]" texts -> Translations().TranslateIn("<ClassName>", "Key")
// The class name used as translation context is the Qt class name (Q_OBJECT is required), e.g.
// "TfrmMain", unless the subclass overrides ComponentClassName().
#pragma once

#include "noxsystem/NoxSystem.h"
#include "visual/NoxAlign.h"

#include <QFrame>
#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <string>

// The main window's base: a QMainWindow (menu bar, status bar, central widget) with a link.
class TNoxForm : public QMainWindow, public INoxComponent {
    Q_OBJECT
public:
    explicit TNoxForm(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~TNoxForm() override;

    INoxLink *GetLink() override;
    INoxLinkEx *GetLinkEx();
    std::string ComponentClassName() const override;
    bool IsControl() const override { return true; }
    void PlaceIn(INoxComponent *parent) override;

protected:
    // The designed-text rule over this window's widgets, actions and item collections.
    void ApplyDesignedTexts();

private:
    std::unique_ptr<TNoxLink> m_link;
};

// The work screens' and side frames' base: a QFrame with a link.
class TNoxFrame : public QFrame, public INoxComponent {
    Q_OBJECT
public:
    explicit TNoxFrame(QWidget *parent = nullptr);
    ~TNoxFrame() override;

    INoxLink *GetLink() override;
    INoxLinkEx *GetLinkEx();
    std::string ComponentClassName() const override;
    bool IsControl() const override { return true; }
    void PlaceIn(INoxComponent *parent) override;

    TNoxAlign Align() const { return m_align; }
    void SetAlign(TNoxAlign align) { m_align = align; }

protected:
    void ApplyDesignedTexts();

private:
    std::unique_ptr<TNoxLink> m_link;
    TNoxAlign m_align = TNoxAlign::None;
};

// The QWidget behind a link: EInvalidCast ("Invalid class typecast") when the link is null, has no
// component or its component is not a widget.
QWidget *NoxGetControl(INoxLink *link);
// The component (form, frame, ...) that owns a widget, or nullptr.
INoxComponent *NoxComponentOf(QObject *object);

// Places a control in parent following align: as the last widget of the parent's box layout when
// it has one (Top / Left first), else by geometry kept up to date when the parent is resized.
// Then shows it.
void NoxPlaceControl(QWidget *control, QWidget *parent, TNoxAlign align);

// CreateControl(id, owner) and, when parent is given, NoxPlaceControl into it (the frame's own
// alignment, None = fill). Throws "Unknown control ID: %d" like CreateControl.
INoxLink *NoxCreateControlIn(int id, INoxComponent *owner, QWidget *parent);

// A control class for a QWidget-based component T whose constructor takes the parent QWidget:
//     NoxSystemRef().RegisterControl(NoxControlID::Count, NoxFrameClass<TfraCount>("TfraCount"));
// The instance is created with the owner's widget as its Qt parent (so the owner deletes it).
template <class T> TNoxControlClass NoxFrameClass(std::string name)
{
    static_assert(std::is_base_of_v<INoxComponent, T>, "a control class must be a component");
    static_assert(std::is_base_of_v<QWidget, T>, "NoxFrameClass needs a widget class");
    return {std::move(name),
            [](INoxComponent *owner) -> INoxComponent * { return new T(dynamic_cast<QWidget *>(owner)); }};
}
