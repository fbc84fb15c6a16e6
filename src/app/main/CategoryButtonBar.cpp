#include "app/main/CategoryButtonBar.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QToolTip>

namespace {
constexpr int kGap = 2;         // space between buttons, and around them
constexpr int kHeaderPad = 6;   // vertical padding of a category header
} // namespace

TCategoryButtonBar::TCategoryButtonBar(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

TCategoryButtonBar::~TCategoryButtonBar() = default;

void TCategoryButtonBar::setButtonSize(QSize size)
{
    m_buttonSize = size;
    updateGeometry();
    update();
}

void TCategoryButtonBar::setFullSizeButtons(bool on)
{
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
    for (auto &c : m_categories)
        for (auto &b : c.buttons)
            if (b.action)
                disconnect(b.action, nullptr, this, nullptr);
    m_categories.clear();
    m_selected = nullptr;
    m_hot = m_pressed = Hit{};
    updateGeometry();
    update();
}

void TCategoryButtonBar::addButton(int category, QAction *action)
{
    if (category < 0 || category >= categoryCount() || !action)
        return;
    m_categories[static_cast<size_t>(category)].buttons.push_back(Button{action});
    connect(action, &QAction::changed, this, &TCategoryButtonBar::actionChanged);
    // An action that goes away takes its button with it.
    connect(action, &QObject::destroyed, this, [this] { actionChanged(); });
    updateGeometry();
    update();
}

int TCategoryButtonBar::buttonCount(int category) const
{
    if (category < 0 || category >= categoryCount())
        return 0;
    return static_cast<int>(m_categories[static_cast<size_t>(category)].buttons.size());
}

QAction *TCategoryButtonBar::buttonAction(int category, int index) const
{
    if (index < 0 || index >= buttonCount(category))
        return nullptr;
    return m_categories[static_cast<size_t>(category)].buttons[static_cast<size_t>(index)].action;
}

bool TCategoryButtonBar::isCollapsed(int category) const
{
    return category >= 0 && category < categoryCount() &&
           m_categories[static_cast<size_t>(category)].collapsed;
}

void TCategoryButtonBar::setCollapsed(int category, bool collapsed)
{
    if (category < 0 || category >= categoryCount())
        return;
    auto &c = m_categories[static_cast<size_t>(category)];
    if (c.collapsed == collapsed)
        return;
    c.collapsed = collapsed;
    updateGeometry();
    update();
    if (collapsed)
        emit categoryCollapsed(category);
}

QAction *TCategoryButtonBar::selectedAction() const
{
    return m_selected;
}

void TCategoryButtonBar::setSelectedAction(QAction *action)
{
    m_selected = action;
    update();
}

int TCategoryButtonBar::headerHeight() const
{
    QFont f = font();
    f.setBold(true);
    return QFontMetrics(f).height() + 2 * kHeaderPad;
}

QRect TCategoryButtonBar::categoryRect(int category) const
{
    if (category < 0 || category >= categoryCount())
        return {};
    int y = 0;
    for (int i = 0; i < category; ++i) {
        y += headerHeight();
        if (!isCollapsed(i))
            y += kGap + buttonCount(i) * (m_buttonSize.height() + kGap);
    }
    return QRect(0, y, width(), headerHeight());
}

QRect TCategoryButtonBar::buttonRect(int category, int index) const
{
    if (index < 0 || index >= buttonCount(category) || isCollapsed(category))
        return {};
    const QRect header = categoryRect(category);
    const int w = m_fullSize ? qMax(1, width() - 2 * kGap) : m_buttonSize.width();
    const int x = m_fullSize ? kGap : qMax(kGap, (width() - w) / 2);
    const int y = header.bottom() + 1 + kGap + index * (m_buttonSize.height() + kGap);
    return QRect(x, y, w, m_buttonSize.height());
}

QSize TCategoryButtonBar::sizeHint() const
{
    int h = 0;
    for (int i = 0; i < categoryCount(); ++i) {
        h += headerHeight();
        if (!isCollapsed(i))
            h += kGap + buttonCount(i) * (m_buttonSize.height() + kGap);
    }
    return QSize(m_buttonSize.width() + 2 * kGap, h);
}

QSize TCategoryButtonBar::minimumSizeHint() const
{
    return QSize(m_buttonSize.width() + 2 * kGap, 0);
}

TCategoryButtonBar::Hit TCategoryButtonBar::hitTest(QPoint pos) const
{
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
    if (hit == m_hot)
        return;
    m_hot = hit;
    update();
}

void TCategoryButtonBar::actionChanged()
{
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
        g.fillRect(hr, cat.color.isValid() ? cat.color : palette().button().color());
        g.setPen(palette().mid().color());
        g.drawLine(hr.bottomLeft(), hr.bottomRight());
        // Chevron: pointing down while expanded, right while collapsed.
        const int cy = hr.center().y();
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
        g.setRenderHint(QPainter::Antialiasing, false);
        g.setFont(headerFont);
        const QRect textRect = hr.adjusted(18, 0, -4, 0);
        g.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(headerFont).elidedText(cat.caption, Qt::ElideRight, textRect.width()));
        g.setFont(font());
        for (int b = 0; b < buttonCount(c); ++b) {
            QAction *action = cat.buttons[static_cast<size_t>(b)].action;
            const QRect br = buttonRect(c, b);
            if (!action || br.isEmpty())
                continue;
            ButtonStates state;
            if (m_hot == Hit{c, b} && action->isEnabled())
                state |= bsHot;
            if (m_pressed == Hit{c, b} && m_hot == m_pressed)
                state |= bsPressed;
            if (action == m_selected)
                state |= bsSelected;
            QColor back = m_regularColor;
            if (state & (bsSelected | bsPressed))
                back = m_selectedColor;
            else if (state & bsHot)
                back = m_regularColor.darker(104);
            g.fillRect(br, back);
            g.setPen((state & (bsHot | bsSelected)) ? palette().mid().color() : palette().midlight().color());
            g.drawRect(br.adjusted(0, 0, -1, -1));
            g.save();
            g.setClipRect(br);
            if (m_draw)
                m_draw(g, br, action, state);
            else
                g.drawText(br, Qt::AlignCenter, action->text());
            g.restore();
        }
    }
}

void TCategoryButtonBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const Hit hit = hitTest(event->position().toPoint());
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
    m_pressed = Hit{};
    update();
    if (pressed.button < 0 || hitTest(event->position().toPoint()) != pressed)
        return;
    QAction *a = buttonAction(pressed.category, pressed.button);
    if (a && a->isEnabled()) {
        m_selected = a;
        a->trigger();  // may replace the screen or even clear the bar; nothing is used after it
    }
}

void TCategoryButtonBar::mouseMoveEvent(QMouseEvent *event)
{
    setHot(hitTest(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void TCategoryButtonBar::leaveEvent(QEvent *event)
{
    setHot(Hit{});
    QWidget::leaveEvent(event);
}

bool TCategoryButtonBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const Hit hit = hitTest(help->pos());
        QAction *a = hit.button >= 0 ? buttonAction(hit.category, hit.button) : nullptr;
        if (a && a->isEnabled() && !a->toolTip().isEmpty())
            QToolTip::showText(help->globalPos(), a->toolTip(), this, buttonRect(hit.category, hit.button));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
