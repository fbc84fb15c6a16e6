/*
 * Implements button items, button lists and the shared button drawing. A TNoxButtonItem reads its
 * caption, hint, icon and state from an optional QAction, and any hook that is set takes
 * precedence over the action. The item re-emits the action's changed signal as its own Changed. A
 * TNoxButtonList creates its items as its children and forwards each item's Changed, so an owner
 * connected to the list hears about every addition, clearing and item change. DrawNoxButton paints
 * an icon and bevels from a TNoxButtonDrawState. StripAccelerator removes mnemonic markers.
 */
#include "visual/NoxButtons.h"

#include <QtGui/QIcon>
#include <QtGui/QPainter>

// A lone "&" is dropped and "&&" becomes one "&". For "a&&&b": at index 1 a literal "&" is kept
// and index 2 is skipped; at index 3 the "&" is dropped; the result is "a&b". A trailing "&" is
// dropped.
QString StripAccelerator(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                out += QLatin1Char('&'), ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

TNoxButtonItem::TNoxButtonItem(QObject *parent) : QObject(parent) {}

void TNoxButtonItem::SetAction(QAction *action)
{
    // Setting the same action again neither reconnects nor emits Changed.
    if (m_action == action)
        return;
    // The old action's connection is cut first, so its later changes no longer reach this item.
    disconnect(m_actionChanged);
    m_action = action;
    if (action)
        m_actionChanged = connect(action, &QAction::changed, this, &TNoxButtonItem::Changed);
    // Changed is emitted even when the action is cleared to null.
    emit Changed();
}

void TNoxButtonItem::SetIsSeparator(bool on)
{
    m_separator = on;
    emit Changed();
}

bool TNoxButtonItem::Enabled() const
{
    // A hook overrules the action. Without a hook or an action the item counts as enabled and
    // visible (see Visible) but not checked (see Checked).
    if (OnGetEnabled)
        return OnGetEnabled(const_cast<TNoxButtonItem *>(this));
    return !m_action || m_action->isEnabled();
}

bool TNoxButtonItem::Checked() const
{
    if (OnGetChecked)
        return OnGetChecked(const_cast<TNoxButtonItem *>(this));
    return m_action && m_action->isChecked();
}

// An OnGetChecked hook makes the item checkable even when its action is not.
bool TNoxButtonItem::Checkable() const { return OnGetChecked || (m_action && m_action->isCheckable()); }

bool TNoxButtonItem::Visible() const
{
    if (OnGetVisible)
        return OnGetVisible(const_cast<TNoxButtonItem *>(this));
    return !m_action || m_action->isVisible();
}

QString TNoxButtonItem::Caption() const { return m_action ? StripAccelerator(m_action->text()) : QString(); }

QString TNoxButtonItem::Hint() const { return m_action ? m_action->toolTip() : QString(); }

QIcon TNoxButtonItem::Icon() const { return m_action ? m_action->icon() : QIcon(); }

void TNoxButtonItem::Execute()
{
    if (OnExecute)
        OnExecute(this);
    else if (m_action)
        m_action->trigger();
}

TNoxButtonList::TNoxButtonList(QObject *parent) : QObject(parent) {}

TNoxButtonItem *TNoxButtonList::Item(int index) const
{
    // An index out of range gives null rather than failing.
    return index >= 0 && index < Count() ? m_items[static_cast<size_t>(index)] : nullptr;
}

TNoxButtonItem *TNoxButtonList::Add(QAction *action)
{
    auto *item = new TNoxButtonItem(this);
    item->SetAction(action);
    // Forwards each item change, so the list's Changed covers its items too.
    connect(item, &TNoxButtonItem::Changed, this, &TNoxButtonList::Changed);
    m_items.push_back(item);
    emit Changed();
    return item;
}

TNoxButtonItem *TNoxButtonList::AddSeparator()
{
    // Add already emits Changed. The separator flag then emits a second Changed through the
    // forwarding connection, so listeners see two signals.
    TNoxButtonItem *item = Add();
    item->SetIsSeparator(true);
    return item;
}

void TNoxButtonList::Clear()
{
    // The items are children of the list; deleting them here frees them now rather than when the
    // list is destroyed.
    for (TNoxButtonItem *item : m_items)
        delete item;
    m_items.clear();
    emit Changed();
}

void DrawNoxButton(QPainter &painter, const QRect &rect, const QIcon &icon, const TNoxButtonDrawState &state,
                   bool hiliteBorder, bool downBorder, const QColor &base)
{
    // Leaves a 2-pixel margin on each side of the smaller dimension. A 20×16 rect gives a 12-pixel
    // icon, and the result is never negative.
    const int side = qMax(0, qMin(rect.width(), rect.height()) - 4);
    const QIcon::Mode mode = !state.enabled ? QIcon::Disabled : (state.hot ? QIcon::Active : QIcon::Normal);
    const QPixmap pixmap = icon.pixmap(QSize(side, side), mode, state.checked ? QIcon::On : QIcon::Off);
    // While the button is pressed and a sunken border is wanted, the icon moves 1 pixel right and
    // down so it looks pushed in.
    const int shift = state.down && downBorder ? 1 : 0;
    if (!pixmap.isNull()) {
        const QSize size = pixmap.deviceIndependentSize().toSize();
        painter.drawPixmap(rect.x() + (rect.width() - size.width()) / 2 + shift,
                           rect.y() + (rect.height() - size.height()) / 2 + shift, pixmap);
    }
    // The rect shrinks by one pixel at the right and bottom so the bevel lines fall on the
    // widget's last pixel column and row, not outside it.
    const QRect r = rect.adjusted(0, 0, -1, -1);
    auto bevel = [&](const QColor &topLeft, const QColor &bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    // A sunken border (dark top-left, light bottom-right) takes precedence over the raised hot
    // border.
    if (state.enabled && (state.down || state.checked) && downBorder)
        bevel(base.darker(200), base.lighter(170));
    else if (state.enabled && state.hot && hiliteBorder)
        bevel(base.lighter(170), base.darker(200));
    if (state.focused) {
        QPen pen(base.darker(250));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        // The dotted focus frame sits 2 pixels inside the bevel.
        painter.drawRect(r.adjusted(2, 2, -2, -2));
    }
}
