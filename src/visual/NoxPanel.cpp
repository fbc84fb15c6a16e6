/*
 * Implements the titled panel and its title buttons. Setters store a value and then call Relayout
 * when margins change, UpdateButtons when button rects change, or update when only paint changes.
 * Relayout sets the contents margins from border, title and splitter strip, then calls
 * UpdateButtons. UpdateButtons gets one rect per item from visual::LayoutTitleButtons, stores it
 * on the item and syncs the matching TNoxTitleButton. RebuildButtons runs on the list's Changed
 * signal and keeps m_buttonWidgets parallel to the items. A splitter drag runs press, move,
 * release: press works out limits from the siblings, move applies a bounded extent through
 * SetSplitExtent, release emits SplitterMoved.
 */
#include "visual/NoxPanel.h"

#include "base/Assert.h"
#include "visual/NoxAccessible.h"
#include "visual/NoxForm.h"
#include "visual/PanelGeometry.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QToolTip>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TNoxTitleButton

TNoxTitleButton::TNoxTitleButton(TNoxPanel *panel, TNoxButtonItem *item)
    : QAbstractButton(panel), m_panel(panel), m_item(item)
{
    // TabFocus: a mouse click does not take the focus. Hover state is tracked by the enter and
    // leave handlers below.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Acts only while the item still exists (the QPointer is null after it is destroyed) and
        // is enabled and visible at click time.
        if (m_item && m_item->Enabled() && m_item->Visible())
            m_item->Execute();
    });
    Sync();
}

void TNoxTitleButton::Sync()
{
    if (!m_item)
        return;
    // The caption names the button for assistive technology; the button draws only the icon.
    setText(m_item->Caption());
    setToolTip(m_item->Hint());
    setEnabled(m_item->Enabled());
    setCheckable(m_item->Checkable());
    setChecked(m_item->Checked());
    update();
}

void TNoxTitleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The panel draws the button; DrawButton is private and reached through the friend
    // declaration.
    m_panel->DrawButton(painter, this);
}

void TNoxTitleButton::keyPressEvent(QKeyEvent *event)
{
    // Enter or Return without modifiers clicks through animateClick, which shows the pressed look
    // briefly before clicked fires. Other keys, Space among them, go to QAbstractButton.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TNoxTitleButton::enterEvent(QEnterEvent *event)
{
    // DrawButton reads m_hot as the hot state.
    m_hot = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TNoxTitleButton::leaveEvent(QEvent *event)
{
    m_hot = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool TNoxTitleButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The hint of an enabled button, for its rectangle; none over a disabled one.
        auto *help = static_cast<QHelpEvent *>(event);
        if (isEnabled() && !toolTip().isEmpty())
            QToolTip::showText(help->globalPos(), toolTip(), this, rect());
        else
            QToolTip::hideText();
        // Returns true so Qt's default tooltip handling does not also run. Passing rect() hides
        // the tip once the pointer leaves the button.
        return true;
    }
    return QAbstractButton::event(event);
}

// ---------------------------------------------------------------------------------------------
// TNoxPanel

TNoxPanel::TNoxPanel(QWidget *parent) : QWidget(parent), m_buttons(new TNoxButtonList(this))
{
    visual::InstallAccessibleFactory();
    // The title font starts from the widget font, with only family and size replaced.
    m_titleFont = font();
    m_titleFont.setFamily(QStringLiteral("Tahoma"));
    m_titleFont.setPointSize(10);
    m_titleFontColor = palette().color(QPalette::WindowText);
    setAutoFillBackground(true);
    setMouseTracking(true);
    resize(185, 41);
    // Items added or removed rebuild the button widgets.
    connect(m_buttons, &TNoxButtonList::Changed, this, &TNoxPanel::RebuildButtons);
    Relayout();
}

TNoxPanel::~TNoxPanel() = default;

void TNoxPanel::SetCaption(const QString &caption)
{
    // An unchanged caption causes no repaint and no accessibility event.
    if (caption == m_caption)
        return;
    m_caption = caption;
    // Only the title strip is repainted. NameChanged lets assistive technology read the new name.
    update(TitleRect());
    QAccessibleEvent e(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&e);
}

void TNoxPanel::SetTitleVisible(bool on)
{
    m_titleVisible = on;
    Relayout();
}

void TNoxPanel::SetTitleHeight(int h)
{
    // Negative heights are clamped to 0.
    m_titleHeight = qMax(0, h);
    Relayout();
}

void TNoxPanel::SetTitleColor(const QColor &c)
{
    m_titleColor = c;
    update();
}

void TNoxPanel::SetTitleFont(const QFont &f)
{
    m_titleFont = f;
    // The font and the indent move TextStart, which the button layout uses, so buttons are laid
    // out again.
    UpdateButtons();
}

void TNoxPanel::SetTitleFontColor(const QColor &c)
{
    m_titleFontColor = c;
    update();
}

void TNoxPanel::SetTitleIdent(int indent)
{
    m_titleIdent = indent;
    UpdateButtons();
}

void TNoxPanel::SetBorderWidth(int w)
{
    m_borderWidth = qMax(0, w);
    Relayout();
}

void TNoxPanel::SetBorderHeight(int h)
{
    m_borderHeight = qMax(0, h);
    Relayout();
}

void TNoxPanel::SetImages(TNoxImageList *images)
{
    // The old list is disconnected first so its Changed no longer reaches this panel. m_images is
    // a QPointer, so a destroyed list reads as null here.
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    m_images = images;
    if (images)
        connect(images, &TNoxImageList::Changed, this, &TNoxPanel::UpdateButtons);
    UpdateButtons();
}

void TNoxPanel::SetImageIndex(int index)
{
    m_imageIndex = index;
    UpdateButtons();
}

void TNoxPanel::SetTitleBackground(const QPixmap &picture)
{
    m_titleBackground = picture;
    update(TitleRect());
}

void TNoxPanel::SetHiliteBorder(bool on)
{
    m_hiliteBorder = on;
    update();
}

void TNoxPanel::SetDownBorder(bool on)
{
    m_downBorder = on;
    update();
}

void TNoxPanel::SetSplitter(bool on)
{
    m_splitter = on;
    Relayout();
}

void TNoxPanel::SetSplitterSize(int size)
{
    m_splitterSize = qMax(0, size);
    Relayout();
}

void TNoxPanel::SetAlign(TNoxAlign align)
{
    m_align = align;
    Relayout();
}

TNoxTitleButton *TNoxPanel::ButtonOf(const TNoxButtonItem *item) const
{
    for (TNoxTitleButton *b : m_buttonWidgets)
        if (b && b->Item() == item)
            return b;
    return nullptr;
}

// Empty when the title is hidden, so update(TitleRect()) then repaints nothing.
QRect TNoxPanel::TitleRect() const { return m_titleVisible ? QRect(0, 0, width(), m_titleHeight) : QRect(); }

int TNoxPanel::TextStart() const
{
    // The icon width counts only when ImageIndex names an existing tile.
    const int iconWidth = m_images && m_images->HasIndex(m_imageIndex) ? m_images->TileSize().width() : 0;
    return visual::TitleTextStart(m_titleHeight, QFontMetrics(m_titleFont).height(), iconWidth, m_titleIdent);
}

QRect TNoxPanel::SplitterRect() const
{
    if (!m_splitter)
        return {};
    switch (m_align) {
    case TNoxAlign::Left:
        // The strip lies on the inner edge: a Left panel has it on its right side. Example: width
        // 185 and size 7 give x from 178 to 184.
        return QRect(width() - m_splitterSize, 0, m_splitterSize, height());
    case TNoxAlign::Right:
        return QRect(0, 0, m_splitterSize, height());
    case TNoxAlign::Top:
        return QRect(0, height() - m_splitterSize, width(), m_splitterSize);
    case TNoxAlign::Bottom:
        return QRect(0, 0, width(), m_splitterSize);
    default:
        return {};
    }
}

void TNoxPanel::Relayout()
{
    // The splitter strip lies outside the client area, so children never cover it.
    QMargins margins(m_borderWidth, (m_titleVisible ? m_titleHeight : 0) + m_borderHeight, m_borderWidth,
                     m_borderHeight);
    // Example: defaults (border 2, title 22) on a Left panel with a 7-pixel splitter give margins
    // left 2, top 24, right 2 + 7 = 9, bottom 2.
    const int strip = m_splitter ? m_splitterSize : 0;
    switch (m_align) {
    case TNoxAlign::Left:
        margins.setRight(margins.right() + strip);
        break;
    case TNoxAlign::Right:
        margins.setLeft(margins.left() + strip);
        break;
    case TNoxAlign::Top:
        margins.setBottom(margins.bottom() + strip);
        break;
    case TNoxAlign::Bottom:
        margins.setTop(margins.top() + strip);
        break;
    default:
        break;
    }
    setContentsMargins(margins);
    // Title visibility and height change the button rects, so the buttons are laid out again.
    UpdateButtons();
}

void TNoxPanel::RebuildButtons()
{
    // Items come and go: keep one widget per button item, in item order.
    std::vector<TNoxTitleButton *> widgets;
    for (int i = 0; i < m_buttons->Count(); ++i) {
        TNoxButtonItem *item = m_buttons->Item(i);
        // Separators get nullptr. A widget already made for the item is reused, so focus and hover
        // survive a rebuild.
        TNoxTitleButton *widget = item->IsSeparator() ? nullptr : ButtonOf(item);
        if (!item->IsSeparator() && !widget) {
            widget = new TNoxTitleButton(this, item);
            // The name carries the index at creation; a reused widget keeps its first name.
            widget->setObjectName(QStringLiteral("btnTitle%1").arg(i));
        }
        widgets.push_back(widget);
    }
    // Runs after the new vector is complete, so only widgets no longer used are deleted.
    for (TNoxTitleButton *old : m_buttonWidgets)
        if (old && std::find(widgets.begin(), widgets.end(), old) == widgets.end())
            delete old;
    m_buttonWidgets = std::move(widgets);
    UpdateButtons();
}

void TNoxPanel::UpdateButtons()
{
    std::vector<visual::TitleButtonSlot> layoutSlots;
    for (int i = 0; i < m_buttons->Count(); ++i) {
        TNoxButtonItem *item = m_buttons->Item(i);
        // With the title hidden, every slot is passed as invisible.
        layoutSlots.push_back({m_titleVisible && item->Visible(), item->IsSeparator()});
    }
    const std::vector<QRect> rects = visual::LayoutTitleButtons(width(), m_titleHeight, TextStart(), layoutSlots);
    for (int i = 0; i < m_buttons->Count(); ++i) {
        TNoxButtonItem *item = m_buttons->Item(i);
        // Indexes rects by item, so LayoutTitleButtons must return one rect per slot.
        item->SetRect(rects[static_cast<size_t>(i)]);
        if (TNoxTitleButton *b =
                m_buttonWidgets.size() > static_cast<size_t>(i) ? m_buttonWidgets[static_cast<size_t>(i)] : nullptr) {
            b->Sync();
            b->setGeometry(item->Rect());
            // An empty rect hides the widget, so it can neither be seen nor take the focus.
            b->setVisible(!item->Rect().isEmpty());
        }
    }
    update();
}

QSize TNoxPanel::sizeHint() const
{
    // Without a layout the QWidget hint is invalid, and the current size stands in. A splitter
    // extent then overrides the panel's own axis; example: a Left panel dragged to 240 hints width
    // 240.
    QSize hint = QWidget::sizeHint();
    if (!hint.isValid())
        hint = size();
    if (m_splitExtent >= 0) {
        if (m_align == TNoxAlign::Left || m_align == TNoxAlign::Right)
            hint.setWidth(m_splitExtent);
        else
            hint.setHeight(m_splitExtent);
    }
    return hint;
}

void TNoxPanel::DrawTitle(QPainter &g)
{
    const QRect title = TitleRect();
    // The colour is filled first, so transparent parts of the picture show it. The picture is
    // stretched over the whole strip.
    g.fillRect(title, m_titleColor);
    if (!m_titleBackground.isNull()) {
        g.setRenderHint(QPainter::SmoothPixmapTransform, true);
        g.drawPixmap(title, m_titleBackground);
        g.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    const QFontMetrics fm(m_titleFont);
    const int m = visual::TitleMargin(m_titleHeight, fm.height());
    if (m_images && m_images->HasIndex(m_imageIndex)) {
        const QSize tile = m_images->TileSize();
        // The icon is centred vertically: a 22-pixel title and a 16-pixel tile give y = 3. x sits
        // at the title margin.
        m_images->Draw(g, m, (m_titleHeight - tile.height()) / 2, m_imageIndex, isEnabled());
    }
    // Separators: a 2-pixel bevel in the title colour halved and doubled, centred in 4 pixels.
    int textEnd = width() - m;
    for (int i = 0; i < m_buttons->Count(); ++i) {
        const TNoxButtonItem *item = m_buttons->Item(i);
        const QRect r = item->Rect();
        if (r.isEmpty())
            continue;
        textEnd = qMin(textEnd, r.left());
        if (item->IsSeparator()) {
            // Example: the default colour (160,160,164) gives shadow (80,80,82) and light
            // (255,255,255), since 320 and 328 are clamped to 255.
            const QColor shadow = QColor(m_titleColor.red() / 2, m_titleColor.green() / 2, m_titleColor.blue() / 2);
            const QColor light = QColor(qMin(255, m_titleColor.red() * 2), qMin(255, m_titleColor.green() * 2),
                                        qMin(255, m_titleColor.blue() * 2));
            g.fillRect(QRect(r.left() + 1, r.top(), 1, r.height()), shadow);
            g.fillRect(QRect(r.left() + 2, r.top(), 1, r.height()), light);
        }
    }
    g.setFont(m_titleFont);
    g.setPen(isEnabled() ? m_titleFontColor : palette().color(QPalette::Disabled, QPalette::WindowText));
    const int textStart = TextStart();
    // The width is clamped at 0 when the buttons reach past the caption start. The caption is
    // elided on the right to fit.
    const QRect textRect(textStart, 0, qMax(0, textEnd - textStart), m_titleHeight);
    g.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(m_caption, Qt::ElideRight, textRect.width()));
}

QPixmap TNoxPanel::RenderTitle()
{
    // m_rendering guards against drawing the title again while a render is running.
    TW_ASSERT(!m_rendering, "NoxControls");
    m_rendering = true;
    // At least 1x1, since a pixmap of size zero is null and cannot be painted on.
    QPixmap pixmap(qMax(1, width()), qMax(1, m_titleHeight));
    {
        QPainter g(&pixmap);
        DrawTitle(g);
    }
    m_rendering = false;
    return pixmap;
}

void TNoxPanel::DrawButton(QPainter &painter, TNoxTitleButton *button)
{
    TNoxButtonItem *item = button->Item();
    if (!item)
        return;
    TNoxButtonDrawState state;
    state.enabled = button->isEnabled();
    // A disabled button never shows as hot.
    state.hot = button->IsHot() && state.enabled;
    state.down = button->isDown();
    state.checked = button->isChecked();
    state.focused = button->hasFocus();
    const QRect r = button->rect();
    // An item's OnDrawButton can take over the drawing; returning true skips the default look.
    if (item->OnDrawButton && item->OnDrawButton(item, painter, r, state))
        return;
    DrawNoxButton(painter, r, item->Icon(), state, m_hiliteBorder, m_downBorder, m_titleColor);
}

void TNoxPanel::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    // The title is drawn only when visible and not empty. OnCustomPaint comes after it, over the
    // whole panel.
    if (m_titleVisible && width() > 0 && m_titleHeight > 0)
        g.drawPixmap(0, 0, RenderTitle());
    if (OnCustomPaint)
        OnCustomPaint(this, g);
}

void TNoxPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Button rects depend on the width.
    UpdateButtons();
}

void TNoxPanel::changeEvent(QEvent *event)
{
    // Enabled state changes the text pen and button states; a font change can change metrics.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        UpdateButtons();
    QWidget::changeEvent(event);
}

namespace {

// How the splitter sees a sibling: aligned panels and frames say so themselves; in a box layout
// along the same axis, a widget that grows fills the client area and the others are docked.
TNoxAlign SiblingAlign(QWidget *sibling, bool horizontal)
{
    // A panel or frame with its own alignment says so directly. Otherwise the side is read from a
    // box layout: along its axis, a widget that expands or has stretch is Client, and the rest
    // count as Left or Top whatever their place in the box.
    if (auto *panel = qobject_cast<TNoxPanel *>(sibling))
        if (panel->Align() != TNoxAlign::None)
            return panel->Align();
    if (auto *frame = qobject_cast<TNoxFrame *>(sibling))
        if (frame->Align() != TNoxAlign::None)
            return frame->Align();
    auto *box = qobject_cast<QBoxLayout *>(sibling->parentWidget() ? sibling->parentWidget()->layout() : nullptr);
    if (!box || box->indexOf(sibling) < 0)
        return TNoxAlign::None;
    const bool boxHorizontal =
        box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
    const QSizePolicy policy = sibling->sizePolicy();
    const bool grows =
        (boxHorizontal ? policy.horizontalPolicy() : policy.verticalPolicy()) & QSizePolicy::ExpandFlag ||
        box->stretch(box->indexOf(sibling)) > 0;
    if (boxHorizontal == horizontal)
        return grows ? TNoxAlign::Client : (horizontal ? TNoxAlign::Left : TNoxAlign::Top);
    // Across the panel's axis: every widget of the box spans the free space.
    return TNoxAlign::Client;
}

// An explicit minimum size wins. Otherwise minimumSizeHint is used, and an invalid (negative) hint
// counts as 0.
int MinExtent(const QWidget *w, bool horizontal)
{
    const int designed = horizontal ? w->minimumWidth() : w->minimumHeight();
    if (designed > 0)
        return designed;
    const QSize hint = w->minimumSizeHint();
    return qMax(0, horizontal ? hint.width() : hint.height());
}

} // namespace

void TNoxPanel::mousePressEvent(QMouseEvent *event)
{
    const QRect strip = SplitterRect();
    // Other buttons, clicks outside the strip and panels without a parent get the default
    // handling.
    if (event->button() != Qt::LeftButton || strip.isEmpty() || !strip.contains(event->position().toPoint()) ||
        !parentWidget())
        return QWidget::mousePressEvent(event);
    const bool horizontal = m_align == TNoxAlign::Left || m_align == TNoxAlign::Right;
    QWidget *parent = parentWidget();
    std::vector<visual::SplitSibling> siblings;
    // Only visible child widgets count; top-level windows are skipped.
    for (QObject *child : parent->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w == this || w->isWindow() || !w->isVisible())
            continue;
        siblings.push_back(
            {SiblingAlign(w, horizontal), horizontal ? w->width() : w->height(), MinExtent(w, horizontal)});
    }
    // The free space is the parent's contents less its layout's own margins.
    QRect client = parent->contentsRect();
    if (QLayout *layout = parent->layout())
        client = client.marginsRemoved(layout->contentsMargins());
    const int extent = horizontal ? width() : height();
    // The limits are taken once at press and hold for the whole drag.
    const visual::SplitLimits limits =
        visual::SplitterLimits(m_align, extent, horizontal ? minimumWidth() : minimumHeight(), m_splitterSize,
                               horizontal ? client.width() : client.height(), siblings);
    m_dragging = true;
    // Global coordinates keep the delta stable while the panel itself moves or resizes under the
    // pointer.
    m_dragStart = event->globalPosition().toPoint();
    m_dragStartExtent = extent;
    m_dragMin = limits.minSize;
    m_dragMax = limits.maxSize;
}

void TNoxPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        const QPoint delta = event->globalPosition().toPoint() - m_dragStart;
        int change = 0;
        // Right and Bottom panels grow when dragged left or up. Example: a Right panel of 200
        // dragged 30 pixels left gets change 30, giving 230 within the limits.
        switch (m_align) {
        case TNoxAlign::Left:
            change = delta.x();
            break;
        case TNoxAlign::Right:
            change = -delta.x();
            break;
        case TNoxAlign::Top:
            change = delta.y();
            break;
        case TNoxAlign::Bottom:
            change = -delta.y();
            break;
        default:
            break;
        }
        SetSplitExtent(qBound(m_dragMin, m_dragStartExtent + change, m_dragMax));
        return;
    }
    // Outside a drag, the cursor shows a split shape only over the strip.
    const QRect strip = SplitterRect();
    if (!strip.isEmpty() && strip.contains(event->position().toPoint()))
        setCursor((m_align == TNoxAlign::Left || m_align == TNoxAlign::Right) ? Qt::SplitHCursor : Qt::SplitVCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void TNoxPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Ends the drag on the left button only; other releases go to the base class.
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        emit SplitterMoved();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TNoxPanel::leaveEvent(QEvent *event)
{
    // During a drag the split cursor stays even when the pointer leaves the panel.
    if (!m_dragging)
        unsetCursor();
    QWidget::leaveEvent(event);
}

void TNoxPanel::SetSplitExtent(int extent)
{
    const bool horizontal = m_align == TNoxAlign::Left || m_align == TNoxAlign::Right;
    m_splitExtent = extent;
    QWidget *parent = parentWidget();
    // In a layout, a Fixed policy on the panel's axis together with sizeHint's m_splitExtent makes
    // the layout keep the dragged size.
    if (parent && parent->layout() && parent->layout()->indexOf(this) >= 0) {
        // In a layout the panel asks for the dragged size and keeps it.
        QSizePolicy policy = sizePolicy();
        if (horizontal)
            policy.setHorizontalPolicy(QSizePolicy::Fixed);
        else
            policy.setVerticalPolicy(QSizePolicy::Fixed);
        setSizePolicy(policy);
        updateGeometry();
        parent->layout()->activate();
        return;
    }
    // Without a layout the edge at the splitter moves. Example: a Right panel spanning x 300 to
    // 499 with extent 230 gets left = 499 + 1 - 230 = 270.
    QRect g = geometry();
    switch (m_align) {
    case TNoxAlign::Left:
        g.setWidth(extent);
        break;
    case TNoxAlign::Right:
        g.setLeft(g.right() + 1 - extent);
        break;
    case TNoxAlign::Top:
        g.setHeight(extent);
        break;
    case TNoxAlign::Bottom:
        g.setTop(g.bottom() + 1 - extent);
        break;
    default:
        break;
    }
    setGeometry(g);
}
