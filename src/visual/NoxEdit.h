// TNoxEdit: a single-line edit that paints its own frame (HotColor while the mouse is over it,
// FocusColor while it has the focus, CoolColor otherwise), with a built-in label, input validation
// with colour coding and a validation icon, and buttons inside or beside it.
// TNoxComboBox: a drop-down list built on it. TComboContainer: the pop-up that hosts the list.
//
// Assistive technology sees TNoxEdit as Qt's own line edit (editable text, read-only while
// Locked), named by its label; while the entry is invalid its description is the validation hint.
// The combo is a combo box with the "show menu" action. The label's accelerator focuses the edit.
#pragma once

#include "visual/EditRules.h"
#include "visual/NoxButtons.h"
#include "visual/NoxImageList.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <functional>
#include <optional>
#include <vector>

class QListWidget;

// The label of an edit or border: a QLabel beside its host in the host's parent, kept in place
// while the host moves, changes parent or visibility, and enabled with it.
class TNoxControlLabel : public QObject {
    Q_OBJECT
public:
    explicit TNoxControlLabel(QWidget *host);
    ~TNoxControlLabel() override;

    visual::LabelPosition Position() const { return m_position; }
    void SetPosition(visual::LabelPosition position);
    int Distance() const { return m_distance; }
    void SetDistance(int distance);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    // The label, or nullptr for lpNone / no parent.
    QLabel *Label() const { return m_label; }
    // The widget the label's accelerator focuses (the host unless set).
    void SetBuddy(QWidget *buddy);
    void Place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_host;
    QPointer<QWidget> m_buddy;
    QPointer<QLabel> m_label;
    visual::LabelPosition m_position = visual::LabelPosition::lpNone;
    int m_distance = 15;
    QString m_caption;
};

// One button of an edit: inside it (no focus of its own; the edit's Alt+Down / F4 presses the
// first one) or beside it (a Tab stop of its own).
class TNoxEditButton : public QToolButton {
    Q_OBJECT
public:
    TNoxEditButton(QWidget *parent, TNoxButtonItem *item, bool inside);
    TNoxButtonItem *Item() const { return m_item; }
    void Sync();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<TNoxButtonItem> m_item;
};

class TNoxEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QColor HotColor READ HotColor WRITE SetHotColor)
    Q_PROPERTY(QColor CoolColor READ CoolColor WRITE SetCoolColor)
    Q_PROPERTY(QColor FocusColor READ FocusColor WRITE SetFocusColor)
    Q_PROPERTY(bool ButtonsOutside READ ButtonsOutside WRITE SetButtonsOutside)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(bool Locked READ Locked WRITE SetLocked)
    Q_PROPERTY(bool EnterAsTab READ EnterAsTab WRITE SetEnterAsTab)
    Q_PROPERTY(bool ListOnly READ ListOnly WRITE SetListOnly)
    Q_PROPERTY(visual::ComboCleanup ComboCleanup READ ComboCleanup WRITE SetComboCleanup)
    Q_PROPERTY(bool Border READ Border WRITE SetBorder)
    Q_PROPERTY(QColor UnlockColor READ UnlockColor WRITE SetUnlockColor)
    Q_PROPERTY(QColor UnlockColorInvalid READ UnlockColorInvalid WRITE SetUnlockColorInvalid)
    Q_PROPERTY(QColor LockColor READ LockColor WRITE SetLockColor)
    Q_PROPERTY(QColor LockColorInvalid READ LockColorInvalid WRITE SetLockColorInvalid)
    Q_PROPERTY(QColor UnlockFontColor READ UnlockFontColor WRITE SetUnlockFontColor)
    Q_PROPERTY(QColor UnlockFontColorInvalid READ UnlockFontColorInvalid WRITE SetUnlockFontColorInvalid)
    Q_PROPERTY(QColor LockFontColor READ LockFontColor WRITE SetLockFontColor)
    Q_PROPERTY(QColor LockFontColorInvalid READ LockFontColorInvalid WRITE SetLockFontColorInvalid)
    Q_PROPERTY(visual::LabelPosition LabelPosition READ LabelPosition WRITE SetLabelPosition)
    Q_PROPERTY(int LabelDistance READ LabelDistance WRITE SetLabelDistance)
    Q_PROPERTY(QString LabelCaption READ LabelCaption WRITE SetLabelCaption)
    Q_PROPERTY(visual::ValidationType ValidationType READ ValidationType WRITE SetValidationType)
    Q_PROPERTY(bool ValidationAllowEmpty READ ValidationAllowEmpty WRITE SetValidationAllowEmpty)
    Q_PROPERTY(int ValidationImageIndex READ ValidationImageIndex WRITE SetValidationImageIndex)
    Q_PROPERTY(QString ValidationHint READ ValidationHint WRITE SetValidationHint)

public:
    explicit TNoxEdit(QWidget *parent = nullptr);
    ~TNoxEdit() override;

    // Frame colours; an invalid QColor means the system colour (highlight, grey text, button text).
    QColor HotColor() const { return m_hotColor; }
    void SetHotColor(const QColor &c);
    QColor CoolColor() const { return m_coolColor; }
    void SetCoolColor(const QColor &c);
    QColor FocusColor() const { return m_focusColor; }
    void SetFocusColor(const QColor &c);
    // The frame colour now: focus, hot or cool.
    QColor FrameColor() const;
    bool IsHot() const { return m_hot; }

    TNoxButtonList *Buttons() const { return m_buttons; }
    bool ButtonsOutside() const { return m_buttonsOutside; }
    void SetButtonsOutside(bool on);
    // The widget showing an item, nullptr for a separator or a hidden item.
    TNoxEditButton *ButtonOf(const TNoxButtonItem *item) const;

    TNoxImageList *Images() const { return m_images; }
    void SetImages(TNoxImageList *images);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);

    bool Locked() const { return m_locked; }
    void SetLocked(bool on);
    bool EnterAsTab() const { return m_enterAsTab; }
    void SetEnterAsTab(bool on) { m_enterAsTab = on; }
    bool ListOnly() const { return m_listOnly; }
    void SetListOnly(bool on);
    visual::ComboCleanup ComboCleanup() const { return m_comboCleanup; }
    void SetComboCleanup(visual::ComboCleanup c) { m_comboCleanup = c; }
    bool Border() const { return m_border; }
    void SetBorder(bool on);

    // The eight colours; an invalid QColor is "default".
    QColor UnlockColor() const { return m_unlockColor; }
    void SetUnlockColor(const QColor &c);
    QColor UnlockColorInvalid() const { return m_unlockColorInvalid; }
    void SetUnlockColorInvalid(const QColor &c);
    QColor LockColor() const { return m_lockColor; }
    void SetLockColor(const QColor &c);
    QColor LockColorInvalid() const { return m_lockColorInvalid; }
    void SetLockColorInvalid(const QColor &c);
    QColor UnlockFontColor() const { return m_unlockFontColor; }
    void SetUnlockFontColor(const QColor &c);
    QColor UnlockFontColorInvalid() const { return m_unlockFontColorInvalid; }
    void SetUnlockFontColorInvalid(const QColor &c);
    QColor LockFontColor() const { return m_lockFontColor; }
    void SetLockFontColor(const QColor &c);
    QColor LockFontColorInvalid() const { return m_lockFontColorInvalid; }
    void SetLockFontColorInvalid(const QColor &c);
    // The background and text colours in use.
    QColor CurrentColor() const;
    QColor CurrentFontColor() const;

    visual::LabelPosition LabelPosition() const { return m_label->Position(); }
    void SetLabelPosition(visual::LabelPosition p) { m_label->SetPosition(p); }
    int LabelDistance() const { return m_label->Distance(); }
    void SetLabelDistance(int d) { m_label->SetDistance(d); }
    QString LabelCaption() const { return m_label->Caption(); }
    void SetLabelCaption(const QString &caption) { m_label->SetCaption(caption); }
    QLabel *Label() const { return m_label->Label(); }

    visual::ValidationType ValidationType() const { return m_validationType; }
    void SetValidationType(visual::ValidationType type);
    bool ValidationAllowEmpty() const { return m_allowEmpty; }
    void SetValidationAllowEmpty(bool on);
    TNoxImageList *ValidationImageList() const { return m_validationImages; }
    void SetValidationImageList(TNoxImageList *images);
    int ValidationImageIndex() const { return m_validationImageIndex; }
    void SetValidationImageIndex(int index);
    QString ValidationHint() const { return m_validationHint; }
    void SetValidationHint(const QString &hint);
    // The icon shown while the entry is invalid, or nullptr.
    QLabel *ValidationIcon() const { return m_validationIcon; }

    // Receives the result of the validation and may change it.
    std::function<void(TNoxEdit *, bool &valid)> OnValidate;
    // The result of the last validation (valid at creation).
    bool IsValid() const { return m_valid; }
    void Validate();

    // The number, date and time forms input is checked against; the user's locale unless set.
    const visual::LocaleFormats &Formats() const;
    void SetFormats(const visual::LocaleFormats &formats);

signals:
    void ValidChanged(bool valid);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    // Alt+Down / F4: the first inside button (the combo's drop-down).
    virtual void PressFirstButton();

private:
    void RebuildButtons();
    void PlaceButtons();
    void UpdateColors();
    void UpdateValidationIcon();
    void UpdateAccessibleDescription();

    TNoxControlLabel *m_label;
    TNoxButtonList *m_buttons;
    std::vector<TNoxEditButton *> m_buttonWidgets;
    QPointer<TNoxImageList> m_images;
    QPointer<TNoxImageList> m_validationImages;
    QPointer<QLabel> m_validationIcon;
    QColor m_hotColor, m_coolColor, m_focusColor;
    QColor m_unlockColor, m_unlockColorInvalid, m_lockColor, m_lockColorInvalid;
    QColor m_unlockFontColor, m_unlockFontColorInvalid, m_lockFontColor, m_lockFontColorInvalid;
    bool m_buttonsOutside = true;
    int m_imageIndex = -1;
    bool m_locked = false;
    bool m_enterAsTab = false;
    bool m_listOnly = false;
    visual::ComboCleanup m_comboCleanup = visual::ComboCleanup::cmNone;
    bool m_border = true;
    bool m_hot = false;
    visual::ValidationType m_validationType = visual::ValidationType::vtNone;
    bool m_allowEmpty = true;
    int m_validationImageIndex = -1;
    QString m_validationHint;
    bool m_valid = true;
    std::optional<visual::LocaleFormats> m_formats;
    QString m_designedDescription;
};

// The pop-up window under an edit that hosts its drop-down list.
class TComboContainer : public QFrame {
    Q_OBJECT
public:
    explicit TComboContainer(QWidget *owner);
    QListWidget *List() const { return m_list; }

signals:
    void Closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QListWidget *m_list;
};

class TNoxComboBox : public TNoxEdit {
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(int DropDownCount READ DropDownCount WRITE SetDropDownCount)
    Q_PROPERTY(bool HideComboButtonOnNoItems READ HideComboButtonOnNoItems WRITE SetHideComboButtonOnNoItems)

public:
    explicit TNoxComboBox(QWidget *parent = nullptr);
    ~TNoxComboBox() override;

    QStringList Items() const { return m_items; }
    void SetItems(const QStringList &items);
    int ItemIndex() const { return m_itemIndex; }
    // -1 clears the text; another index shows that entry. Throws std::out_of_range
    // ("ItemIndex out of range error.") outside -1 .. count-1.
    void SetItemIndex(int index);
    int DropDownCount() const { return m_dropDownCount; }
    void SetDropDownCount(int count) { m_dropDownCount = count; }
    bool HideComboButtonOnNoItems() const { return m_hideButtonOnNoItems; }
    void SetHideComboButtonOnNoItems(bool on);

    // The button that opens the list.
    TNoxButtonItem *ComboButton() const { return m_comboButton; }
    void DropDown();
    void CloseUp();
    bool IsDroppedDown() const;
    // The open (or kept) container, nullptr when there is none.
    TComboContainer *Container() const { return m_container; }

signals:
    void ItemIndexChanged(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void PressFirstButton() override;

private:
    void UpdateComboButton();
    void ContainerClosed();

    QStringList m_items;
    int m_itemIndex = -1;
    int m_dropDownCount = 8;
    bool m_hideButtonOnNoItems = false;
    QAction *m_dropDownAction;
    TNoxButtonItem *m_comboButton;
    QPointer<TComboContainer> m_container;
};
