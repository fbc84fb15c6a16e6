// TNoxButtonList: the ordered buttons of a titled panel or an edit ("Buttons"). An item shows a
// QAction (caption, hint, icon, enabled, checked and visible state) or is a separator; its events
// may overrule each of these. Any change of an item tells the owner to redraw (Changed).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QAction>

#include <functional>
#include <vector>

class QPainter;
class TNoxButtonItem;

// State a button is drawn in.
struct TNoxButtonDrawState {
    bool hot = false;
    bool down = false;
    bool enabled = true;
    bool checked = false;
    bool focused = false;
};

class TNoxButtonItem : public QObject {
    Q_OBJECT
public:
    explicit TNoxButtonItem(QObject *parent = nullptr);

    QAction *Action() const { return m_action; }
    void SetAction(QAction *action);
    bool IsSeparator() const { return m_separator; }
    void SetIsSeparator(bool on);

    // Overrule the action's behaviour and state when set.
    std::function<void(TNoxButtonItem *)> OnExecute;
    std::function<bool(TNoxButtonItem *)> OnGetEnabled;
    std::function<bool(TNoxButtonItem *)> OnGetChecked;
    std::function<bool(TNoxButtonItem *)> OnGetVisible;
    // Draws the button itself; returns true when it is done (no standard drawing follows).
    std::function<bool(TNoxButtonItem *, QPainter &, const QRect &, const TNoxButtonDrawState &)> OnDrawButton;

    bool Enabled() const;
    bool Checked() const;
    bool Checkable() const;
    bool Visible() const;
    // The action's caption without "&" markers, and its hint.
    QString Caption() const;
    QString Hint() const;
    QIcon Icon() const;
    // OnExecute when set, else the action's trigger.
    void Execute();

    // Where the item was last laid out (empty: not shown).
    QRect Rect() const { return m_rect; }
    void SetRect(const QRect &rect) { m_rect = rect; }

signals:
    void Changed();

private:
    QPointer<QAction> m_action;
    QMetaObject::Connection m_actionChanged;
    bool m_separator = false;
    QRect m_rect;
};

class TNoxButtonList : public QObject {
    Q_OBJECT
public:
    explicit TNoxButtonList(QObject *parent = nullptr);

    int Count() const { return static_cast<int>(m_items.size()); }
    TNoxButtonItem *Item(int index) const;
    TNoxButtonItem *Add(QAction *action = nullptr);
    TNoxButtonItem *AddSeparator();
    void Clear();

signals:
    // An item was added, removed or changed.
    void Changed();

private:
    std::vector<TNoxButtonItem *> m_items;
};

// Draws a button the framework's way: the icon centred (active mode when hot, disabled mode when
// disabled), a raised border when hot and a sunken one when down (each when asked for), a dotted
// focus frame.
void DrawNoxButton(QPainter &painter, const QRect &rect, const QIcon &icon, const TNoxButtonDrawState &state,
                   bool hiliteBorder, bool downBorder, const QColor &base);

// "&Save && close" -> "Save & close".
QString StripAccelerator(const QString &text);
