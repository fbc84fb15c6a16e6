/*
 * Draws and drives a vertical bar of category headers, each followed by its buttons unless
 * collapsed, every button standing for a QAction. Geometry comes from categoryRect and buttonRect,
 * which stack headers and button rows from the top; hit testing, painting, tool tips and the
 * accessibility objects all use those rectangles. Mouse clicks, keys and accessible actions all
 * end in setCollapsed, setFocusItem or activateButton, and items() lists headers and visible
 * buttons in visiting order, the order that keyboard navigation and the accessible child indexes
 * count. The hot, pressed and focus items and the selected action are the state shared between
 * events.
 */
#include "visual/CategoryButtonBar.h"

#include "visual/NoxButtons.h"

#include <QtGui/QAccessible>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <map>
#include <tuple>

namespace {
constexpr int kGap = 2;       // space between buttons, and around them
constexpr int kHeaderPad = 6; // vertical padding of a category header

QAccessibleInterface *CategoryBarFactory(const QString &className, QObject *object);

} // namespace

// One header or button of the bar for assistive technology. It names its item by category, index
// and action, and turns invalid once the bar no longer holds that item.
class CategoryItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // For a header (button -1) buttonAction answers null; for a button the action is captured now,
    // so a different action later found at the same place makes this item invalid.
    CategoryItemAccessible(TCategoryButtonBar *bar, int category, int button)
        : m_bar(bar), m_category(category), m_button(button), m_action(bar->buttonAction(category, button))
    {}

    // A button item stays valid only while the same action sits at the same category and index;
    // clearing the bar, reordering buttons or destroying the bar or action (the QPointers turn
    // null) invalidates it, while collapsing does not.
    bool isValid() const override
    {
        if (!m_bar || m_category >= m_bar->categoryCount())
            return false;
        return m_button < 0 || (m_action && m_bar->buttonAction(m_category, m_button) == m_action);
    }
    // An item has no QObject of its own; the bar is reached through parent().
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    // The bar's interface is the CategoryBarAccessible made by the installed factory.
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const bool header = m_button < 0;
        switch (t) {
        case QAccessible::Name:
            return header ? m_bar->categoryCaption(m_category) : StripAccelerator(m_action->text());
        case QAccessible::Description:
            // The tool tip becomes the description only when it says more than the name, so a
            // reader does not announce the same text twice.
            return header || m_action->toolTip() == StripAccelerator(m_action->text()) ? QString()
                                                                                       : m_action->toolTip();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_button < 0 ? m_bar->categoryRect(m_category) : m_bar->buttonRect(m_category, m_button);
        // Converted to screen coordinates; an empty rectangle, such as that of a button in a
        // collapsed category, becomes a null QRect.
        return r.isEmpty() ? QRect() : QRect(m_bar->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::Role role() const override { return m_button < 0 ? QAccessible::Heading : QAccessible::PushButton; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        // Focused only while the bar holds keyboard focus and its focus item is exactly this
        // header or button.
        s.focused = m_bar->hasFocus() && m_bar->focusCategory() == m_category && m_bar->focusButton() == m_button;
        if (m_button < 0) {
            s.expandable = true;
            s.expanded = !m_bar->isCollapsed(m_category);
            s.collapsed = m_bar->isCollapsed(m_category);
            return s;
        }
        // A button is disabled when its action or the whole bar is.
        s.disabled = !m_action->isEnabled() || !m_bar->isEnabled();
        s.checkable = true;
        s.checked = m_bar->selectedAction() == m_action;
        // A button of a collapsed category, or of a hidden bar, is reported invisible but keeps
        // its place.
        s.invisible = m_bar->isCollapsed(m_category) || !m_bar->isVisible();
        // Hot and pressed are read straight from the bar's members, so they match what paintEvent
        // draws.
        s.hotTracked = m_bar->m_hot == TCategoryButtonBar::Hit{m_category, m_button};
        s.pressed = m_bar->m_pressed == TCategoryButtonBar::Hit{m_category, m_button};
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // Only the action interface is offered; every other interface type is answered with null.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        // A header can be toggled, pressed or focused; a disabled button can only take focus.
        if (m_button < 0)
            return {toggleAction(), pressAction(), setFocusAction()};
        if (!m_action->isEnabled())
            return {setFocusAction()};
        return {pressAction(), setFocusAction()};
    }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        // The bar takes focus before the item is set, so setFocusItem can find the bar focused and
        // announce the item.
        if (name == setFocusAction()) {
            m_bar->setFocus(Qt::OtherFocusReason);
            m_bar->setFocusItem(m_category, m_button);
        } else if (m_button < 0 && (name == toggleAction() || name == pressAction())) {
            // On a header, press toggles just as a mouse click does.
            m_bar->setCollapsed(m_category, !m_bar->isCollapsed(m_category));
        } else if (name == pressAction()) {
            // activateButton itself ignores a disabled button or one in a collapsed category.
            m_bar->activateButton(m_category, m_button);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    int category() const { return m_category; }
    int button() const { return m_button; }
    QAction *action() const { return m_action; }

private:
    // QPointer turns null when the bar is destroyed, which isValid reports instead of touching a
    // dead widget.
    QPointer<TCategoryButtonBar> m_bar;
    int m_category;
    int m_button;
    QPointer<QAction> m_action;
};

// The bar: a tool bar whose children are its headers and buttons in visiting order. The child
// interfaces are kept (registered with Qt, so each has one id) while the item they stand for lives.
class CategoryBarAccessible : public QAccessibleWidget {
public:
    explicit CategoryBarAccessible(TCategoryButtonBar *bar) : QAccessibleWidget(bar, QAccessible::ToolBar) {}
    ~CategoryBarAccessible() override
    {
        for (const auto &entry : m_children)
            QAccessible::deleteAccessibleInterface(entry.second);
    }

    TCategoryButtonBar *bar() const { return static_cast<TCategoryButtonBar *>(widget()); }

    // Headers plus the buttons of expanded categories, the same list child() and indexOfChild()
    // count in.
    int childCount() const override { return static_cast<int>(bar()->items().size()); }

    // Interfaces are cached by category, index and current action, so an unchanged item keeps one
    // registered interface and id; an entry whose interface is gone or invalid is deleted and
    // replaced by a fresh one.
    QAccessibleInterface *child(int index) const override
    {
        const auto items = bar()->items();
        if (index < 0 || index >= static_cast<int>(items.size()))
            return nullptr;
        const auto hit = items[static_cast<size_t>(index)];
        // For a header the action part of the key is null.
        const Key key{hit.category, hit.button, bar()->buttonAction(hit.category, hit.button)};
        auto found = m_children.find(key);
        if (found != m_children.end()) {
            // Qt may already have deleted the interface behind an id, in which case the lookup
            // answers null.
            if (QAccessibleInterface *iface = QAccessible::accessibleInterface(found->second);
                iface && iface->isValid())
                return iface;
            QAccessible::deleteAccessibleInterface(found->second);
            m_children.erase(found);
        }
        auto *iface = new CategoryItemAccessible(bar(), hit.category, hit.button);
        // Registering hands the interface to Qt's registry and gives the id kept in the cache.
        m_children[key] = QAccessible::registerAccessibleInterface(iface);
        return iface;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *item = dynamic_cast<const CategoryItemAccessible *>(child);
        // An interface of another kind, or an item no longer valid, has no index.
        if (!item || !const_cast<CategoryItemAccessible *>(item)->isValid())
            return -1;
        const auto items = bar()->items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].category == item->category() && items[i].button == item->button())
                return static_cast<int>(i);
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Qt passes screen coordinates, while the rectangles are in bar coordinates.
        const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
        const auto items = bar()->items();
        for (size_t i = 0; i < items.size(); ++i) {
            const auto hit = items[i];
            // Collapsed buttons never appear in items(), so only visible rectangles are tested.
            const QRect r =
                hit.button < 0 ? bar()->categoryRect(hit.category) : bar()->buttonRect(hit.category, hit.button);
            if (r.contains(local))
                return child(static_cast<int>(i));
        }
        return nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        // No focus child unless the bar has keyboard focus and some item is focused.
        if (!bar()->hasFocus() || bar()->focusCategory() < 0)
            return nullptr;
        const auto items = bar()->items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].category == bar()->focusCategory() && items[i].button == bar()->focusButton())
                return child(static_cast<int>(i));
        return nullptr;
    }

private:
    using Key = std::tuple<int, int, QAction *>;
    // Mutable because the const child() fills the cache.
    mutable std::map<Key, QAccessible::Id> m_children;
};

namespace {

// Qt asks every installed factory by class name; answering null for any other class leaves those
// objects to other factories.
QAccessibleInterface *CategoryBarFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TCategoryButtonBar"))
        return new CategoryBarAccessible(static_cast<TCategoryButtonBar *>(object));
    return nullptr;
}

} // namespace

TCategoryButtonBar::TCategoryButtonBar(QWidget *parent) : QWidget(parent)
{
    // A function-local static runs once, so the factory is installed with the first bar and never
    // twice.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(CategoryBarFactory);
        return true;
    }();
    (void)factoryInstalled;
    // Mouse tracking delivers moves without a button held, which keeps the hot button current;
    // strong focus allows both tabbing and clicking into the bar.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

TCategoryButtonBar::~TCategoryButtonBar() = default;

void TCategoryButtonBar::setButtonSize(QSize size)
{
    // sizeHint and every rectangle depend on the button size, hence the geometry update as well as
    // the repaint.
    m_buttonSize = size;
    updateGeometry();
    update();
}

void TCategoryButtonBar::setFullSizeButtons(bool on)
{
    // Only button widths change; sizeHint does not read this flag, so a repaint is enough.
    m_fullSize = on;
    update();
}

void TCategoryButtonBar::setRegularButtonColor(const QColor &c)
{
    m_regularColor = c;
    update();
}

void TCategoryButtonBar::setSelectedButtonColor(const QColor &c)
{
    m_selectedColor = c;
    update();
}

void TCategoryButtonBar::setDrawButton(DrawButtonFn fn)
{
    m_draw = std::move(fn);
    update();
}

int TCategoryButtonBar::indexOfCategory(const QString &caption) const
{
    // The first category with that caption wins; -1 when none has it.
    for (size_t i = 0; i < m_categories.size(); ++i)
        if (m_categories[i].caption == caption)
            return static_cast<int>(i);
    return -1;
}

int TCategoryButtonBar::addCategory(const QString &caption, const QColor &color)
{
    m_categories.push_back(Category{caption, color, false, {}});
    updateGeometry();
    update();
    // ObjectReorder tells assistive technology that the list of children changed; the return value
    // is the new category's index.
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
    return categoryCount() - 1;
}

QString TCategoryButtonBar::categoryCaption(int category) const
{
    if (category < 0 || category >= categoryCount())
        return {};
    return m_categories[static_cast<size_t>(category)].caption;
}

void TCategoryButtonBar::clearCategories()
{
    // Breaks the connections from every action to the bar, so later changes or destruction of
    // those actions no longer call into it.
    for (auto &c : m_categories)
        for (auto &b : c.buttons)
            if (b.action)
                disconnect(b.action, nullptr, this, nullptr);
    m_categories.clear();
    m_selected = nullptr;
    // Hot, pressed and focus all refer to items that no longer exist, so they are reset together
    // with the selection.
    m_hot = m_pressed = m_focus = Hit{};
    updateGeometry();
    update();
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

void TCategoryButtonBar::addButton(int category, QAction *action)
{
    // A bad category or a null action is ignored without a signal or update.
    if (category < 0 || category >= categoryCount() || !action)
        return;
    m_categories[static_cast<size_t>(category)].buttons.push_back(Button{action});
    connect(action, &QAction::changed, this, &TCategoryButtonBar::actionChanged);
    // An action that goes away takes its button with it.
    connect(action, &QObject::destroyed, this, [this] { actionChanged(); });
    updateGeometry();
    update();
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

int TCategoryButtonBar::buttonCount(int category) const
{
    if (category < 0 || category >= categoryCount())
        return 0;
    return static_cast<int>(m_categories[static_cast<size_t>(category)].buttons.size());
}

// buttonCount answers 0 for a bad category, so this one check covers both indexes.
QAction *TCategoryButtonBar::buttonAction(int category, int index) const
{
    if (index < 0 || index >= buttonCount(category))
        return nullptr;
    return m_categories[static_cast<size_t>(category)].buttons[static_cast<size_t>(index)].action;
}

bool TCategoryButtonBar::isCollapsed(int category) const
{
    // An out-of-range category counts as expanded.
    return category >= 0 && category < categoryCount() && m_categories[static_cast<size_t>(category)].collapsed;
}

void TCategoryButtonBar::setCollapsed(int category, bool collapsed)
{
    if (category < 0 || category >= categoryCount())
        return;
    auto &c = m_categories[static_cast<size_t>(category)];
    // Nothing happens when the state is unchanged; categoryCollapsed is emitted only on
    // collapsing, never on expanding.
    if (c.collapsed == collapsed)
        return;
    c.collapsed = collapsed;
    updateGeometry();
    update();
    if (collapsed)
        emit categoryCollapsed(category);
}

QAction *TCategoryButtonBar::selectedAction() const { return m_selected; }

void TCategoryButtonBar::setSelectedAction(QAction *action)
{
    m_selected = action;
    update();
}

// Each header comes before its buttons, and a collapsed category contributes only its header: with
// two buttons in category 0 and category 1 collapsed the list is {0,-1},{0,0},{0,1},{1,-1}.
std::vector<TCategoryButtonBar::Hit> TCategoryButtonBar::items() const
{
    std::vector<Hit> out;
    for (int c = 0; c < categoryCount(); ++c) {
        out.push_back(Hit{c, -1});
        if (!isCollapsed(c))
            for (int b = 0; b < buttonCount(c); ++b)
                out.push_back(Hit{c, b});
    }
    return out;
}

void TCategoryButtonBar::activateButton(int category, int index)
{
    QAction *a = buttonAction(category, index);
    // A disabled action or a button hidden in a collapsed category is not triggered.
    if (!a || !a->isEnabled() || isCollapsed(category))
        return;
    // The selection and repaint come before trigger because the triggered code may clear or
    // replace the bar.
    m_selected = a;
    update();
    a->trigger(); // may replace the screen or even clear the bar; nothing is used after it
}

void TCategoryButtonBar::setFocusItem(int category, int index)
{
    const Hit hit{category, index};
    const auto all = items();
    // Only an item in items() can take focus, so a button inside a collapsed category or a stale
    // index is ignored.
    const auto at = std::find(all.begin(), all.end(), hit);
    if (at == all.end())
        return;
    m_focus = hit;
    update();
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        // The child index is the position in items(), the same index CategoryBarAccessible::child
        // uses.
        focus.setChild(static_cast<int>(at - all.begin()));
        QAccessible::updateAccessibility(&focus);
    }
}

void TCategoryButtonBar::focusInEvent(QFocusEvent *event)
{
    // Coming in, the focus lands on the selected button, else on the first button.
    const auto all = items();
    // A focus item still listed in items() is kept; otherwise the loop picks a new one.
    if (std::find(all.begin(), all.end(), m_focus) == all.end()) {
        m_focus = all.empty() ? Hit{} : all.front();
        bool first = true;
        for (const Hit &hit : all) {
            if (hit.button < 0)
                continue;
            // The first button seen is taken, then replaced by the selected one when it turns up:
            // with {0,-1},{0,0},{0,1} and {0,1} selected, m_focus becomes {0,0}, then {0,1} and
            // the loop stops; with no buttons the first header stays.
            if (first || buttonAction(hit.category, hit.button) == m_selected)
                m_focus = hit;
            if (buttonAction(hit.category, hit.button) == m_selected)
                break;
            first = false;
        }
    }
    // The base handler runs first so hasFocus() is true when setFocusItem sends the Focus event.
    QWidget::focusInEvent(event);
    setFocusItem(m_focus.category, m_focus.button);
}

void TCategoryButtonBar::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Repaints so the dotted focus rectangle disappears.
    update();
}

void TCategoryButtonBar::keyPressEvent(QKeyEvent *event)
{
    const auto all = items();
    // An empty bar passes every key on.
    if (all.empty())
        return QWidget::keyPressEvent(event);
    auto at = std::find(all.begin(), all.end(), m_focus);
    // -1 when the focus item is gone, such as a button of a now collapsed category; Up answers
    // max(0,-2) = 0 and Down min(last,0) = 0, so both land on the first item.
    const int index = at == all.end() ? -1 : static_cast<int>(at - all.begin());
    const int last = static_cast<int>(all.size()) - 1;
    int next = index;
    switch (event->key()) {
    case Qt::Key_Up:
        next = qMax(0, index - 1);
        break;
    case Qt::Key_Down:
        next = qMin(last, index + 1);
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = last;
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With no current item the key is swallowed and nothing happens.
        if (index < 0)
            return;
        // On a header the key toggles the category; on a button it triggers the action.
        if (m_focus.button < 0)
            setCollapsed(m_focus.category, !isCollapsed(m_focus.category));
        else
            activateButton(m_focus.category, m_focus.button);
        return;
    default:
        return QWidget::keyPressEvent(event);
    }
    const Hit target = all[static_cast<size_t>(next)];
    setFocusItem(target.category, target.button);
}

int TCategoryButtonBar::headerHeight() const
{
    QFont f = font();
    f.setBold(true);
    // Bold font height plus 6 pixels above and below, matching the bold font paintEvent draws
    // headers with.
    return QFontMetrics(f).height() + 2 * kHeaderPad;
}

QRect TCategoryButtonBar::categoryRect(int category) const
{
    if (category < 0 || category >= categoryCount())
        return {};
    int y = 0;
    // Sums everything above: each header, plus for an expanded category one gap and a
    // height-plus-gap per button. Header 26 and buttons 40 high with three buttons in category 0
    // put category 1 at 26 + 2 + 3*42 = 154.
    for (int i = 0; i < category; ++i) {
        y += headerHeight();
        if (!isCollapsed(i))
            y += kGap + buttonCount(i) * (m_buttonSize.height() + kGap);
    }
    return QRect(0, y, width(), headerHeight());
}

QRect TCategoryButtonBar::buttonRect(int category, int index) const
{
    // A button of a collapsed category has no rectangle, which keeps it out of hit tests and
    // painting.
    if (index < 0 || index >= buttonCount(category) || isCollapsed(category))
        return {};
    const QRect header = categoryRect(category);
    // Full-size buttons span the width minus a gap on each side; others keep their set width,
    // centred but never closer than one gap to the left edge.
    const int w = m_fullSize ? qMax(1, width() - 2 * kGap) : m_buttonSize.width();
    const int x = m_fullSize ? kGap : qMax(kGap, (width() - w) / 2);
    // header.bottom() + 1 is the first row below the header: with the header at 0 and 26 high,
    // button 1 starts at 25 + 1 + 2 + 42 = 70.
    const int y = header.bottom() + 1 + kGap + index * (m_buttonSize.height() + kGap);
    return QRect(x, y, w, m_buttonSize.height());
}

QSize TCategoryButtonBar::sizeHint() const
{
    int h = 0;
    // The same sum as categoryRect, taken over every category, so the hint ends right below the
    // last item.
    for (int i = 0; i < categoryCount(); ++i) {
        h += headerHeight();
        if (!isCollapsed(i))
            h += kGap + buttonCount(i) * (m_buttonSize.height() + kGap);
    }
    return QSize(m_buttonSize.width() + 2 * kGap, h);
}

// No minimum height; the width keeps room for one button and its gaps.
QSize TCategoryButtonBar::minimumSizeHint() const { return QSize(m_buttonSize.width() + 2 * kGap, 0); }

TCategoryButtonBar::Hit TCategoryButtonBar::hitTest(QPoint pos) const
{
    // Headers are tested before their buttons; a point in a gap or below the last item gives
    // Hit{}.
    for (int c = 0; c < categoryCount(); ++c) {
        if (categoryRect(c).contains(pos))
            return Hit{c, -1};
        for (int b = 0; b < buttonCount(c); ++b)
            if (buttonRect(c, b).contains(pos))
                return Hit{c, b};
    }
    return Hit{};
}

void TCategoryButtonBar::setHot(Hit hit)
{
    // Mouse moves arrive often, so the bar repaints only when the hot item really changes.
    if (hit == m_hot)
        return;
    m_hot = hit;
    update();
}

void TCategoryButtonBar::actionChanged()
{
    // An action's text or enabled state can change the drawing, and a destroyed action is skipped
    // in painting, so both geometry and paint are refreshed.
    updateGeometry();
    update();
}

void TCategoryButtonBar::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    g.fillRect(rect(), palette().window());
    QFont headerFont = font();
    headerFont.setBold(true);
    for (int c = 0; c < categoryCount(); ++c) {
        const auto &cat = m_categories[static_cast<size_t>(c)];
        const QRect hr = categoryRect(c);
        // A category without a valid colour uses the palette's button colour.
        g.fillRect(hr, cat.color.isValid() ? cat.color : palette().button().color());
        g.setPen(palette().mid().color());
        g.drawLine(hr.bottomLeft(), hr.bottomRight());
        // Chevron: pointing down while expanded, right while collapsed.
        const int cy = hr.center().y();
        // The chevron is centred 9 pixels in, and the caption starts 18 pixels in to clear it.
        const int cx = hr.left() + 9;
        QPainterPath chevron;
        if (cat.collapsed) {
            chevron.moveTo(cx - 2, cy - 4);
            chevron.lineTo(cx + 2, cy);
            chevron.lineTo(cx - 2, cy + 4);
        } else {
            chevron.moveTo(cx - 4, cy - 2);
            chevron.lineTo(cx, cy + 2);
            chevron.lineTo(cx + 4, cy - 2);
        }
        g.setRenderHint(QPainter::Antialiasing, true);
        g.setPen(QPen(palette().buttonText().color(), 1.6));
        g.drawPath(chevron);
        // Antialiasing is only for the chevron, so the lines and rectangles drawn later stay
        // crisp.
        g.setRenderHint(QPainter::Antialiasing, false);
        g.setFont(headerFont);
        const QRect textRect = hr.adjusted(18, 0, -4, 0);
        g.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(headerFont).elidedText(cat.caption, Qt::ElideRight, textRect.width()));
        if (hasFocus() && m_focus == Hit{c, -1}) {
            QPen focusPen(palette().color(QPalette::Highlight));
            focusPen.setStyle(Qt::DotLine);
            g.setPen(focusPen);
            g.drawRect(hr.adjusted(1, 1, -2, -2));
        }
        g.setFont(font());
        for (int b = 0; b < buttonCount(c); ++b) {
            QAction *action = cat.buttons[static_cast<size_t>(b)].action;
            const QRect br = buttonRect(c, b);
            // A null action or an empty rectangle, as in a collapsed category, draws nothing.
            if (!action || br.isEmpty())
                continue;
            ButtonStates state;
            // A disabled button never looks hot.
            if (m_hot == Hit{c, b} && action->isEnabled())
                state |= bsHot;
            // The pressed look lasts only while the pointer is still over the pressed button, so
            // dragging off shows it released.
            if (m_pressed == Hit{c, b} && m_hot == m_pressed)
                state |= bsPressed;
            if (action == m_selected)
                state |= bsSelected;
            QColor back = m_regularColor;
            // Selected and pressed share the selected colour; hot alone is the regular colour made
            // 4% darker.
            if (state & (bsSelected | bsPressed))
                back = m_selectedColor;
            else if (state & bsHot)
                back = m_regularColor.darker(104);
            g.fillRect(br, back);
            g.setPen((state & (bsHot | bsSelected)) ? palette().mid().color() : palette().midlight().color());
            g.drawRect(br.adjusted(0, 0, -1, -1));
            // Saved and clipped so a custom draw function cannot paint outside its button or leave
            // its pen, font or clip behind.
            g.save();
            g.setClipRect(br);
            if (m_draw)
                m_draw(g, br, action, state);
            else
                g.drawText(br, Qt::AlignCenter, action->text());
            g.restore();
            if (hasFocus() && m_focus == Hit{c, b}) {
                QPen focusPen(palette().color(QPalette::Highlight));
                focusPen.setStyle(Qt::DotLine);
                g.setPen(focusPen);
                // The focus rectangle sits inside the button's border.
                g.drawRect(br.adjusted(2, 2, -3, -3));
            }
        }
    }
}

void TCategoryButtonBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const Hit hit = hitTest(event->position().toPoint());
    // A header toggles at once on press; a button only becomes pressed, and only when its action
    // is enabled.
    if (hit.category >= 0 && hit.button < 0) {
        setCollapsed(hit.category, !isCollapsed(hit.category));
        return;
    }
    if (hit.button >= 0) {
        QAction *a = buttonAction(hit.category, hit.button);
        if (a && a->isEnabled()) {
            m_pressed = hit;
            update();
        }
    }
}

void TCategoryButtonBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const Hit pressed = m_pressed;
    // The pressed item is cleared before activation because the triggered code may clear the bar.
    m_pressed = Hit{};
    update();
    // Activation needs the release over the same button as the press; releasing anywhere else
    // cancels it.
    if (pressed.button < 0 || hitTest(event->position().toPoint()) != pressed)
        return;
    activateButton(pressed.category, pressed.button);
}

void TCategoryButtonBar::mouseMoveEvent(QMouseEvent *event)
{
    // The hot item follows the pointer over headers as well, though only buttons are drawn hot.
    setHot(hitTest(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void TCategoryButtonBar::leaveEvent(QEvent *event)
{
    // Leaving the bar clears the hot look.
    setHot(Hit{});
    QWidget::leaveEvent(event);
}

bool TCategoryButtonBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const Hit hit = hitTest(help->pos());
        QAction *a = hit.button >= 0 ? buttonAction(hit.category, hit.button) : nullptr;
        // The button's rectangle is passed so Qt hides the tip once the pointer leaves it; the
        // event counts as handled either way, so the bar's own tool tip never shows.
        if (a && a->isEnabled() && !a->toolTip().isEmpty())
            QToolTip::showText(help->globalPos(), a->toolTip(), this, buttonRect(hit.category, hit.button));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
