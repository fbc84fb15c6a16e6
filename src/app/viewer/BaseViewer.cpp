/*
 * Implements a scroll area that draws its content through an off-screen pixmap and a dirty region.
 * SetContentSize and resizes go through UpdateScrollBars, which chooses the bars and works out the
 * visible size, centring margins and ranges, then clamps the position. Every position change ends
 * in MoveTo, which shifts the buffer's pixels and marks only the uncovered strips dirty.
 * paintEvent sizes the buffer to the viewport, has PaintContent fill the dirty rectangles and
 * copies the buffer to the screen. m_updatingBars stops the viewer's own changes to the bars from
 * feeding back into it.
 */
#include "app/viewer/BaseViewer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

TBaseViewer::TBaseViewer(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Both bars start off; UpdateScrollBars turns one on only where the content does not fit.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Everything is drawn from the off-screen image; Qt need not clear the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    UpdateScrollBars();
}

TBaseViewer::~TBaseViewer() = default;

void TBaseViewer::SetContentSize(int width, int height)
{
    // Negative sizes become 0; an unchanged size returns without a relayout or a repaint.
    const QSize size(std::max(0, width), std::max(0, height));
    if (size == m_contentSize)
        return;
    m_contentSize = size;
    UpdateScrollBars();
    InvalidateAll();
}

void TBaseViewer::ScrollTo(std::optional<int> x, std::optional<int> y)
{
    // A missing coordinate keeps its current value.
    MoveTo(QPoint(x.value_or(m_position.x()), y.value_or(m_position.y())));
}

void TBaseViewer::ScrollBy(int dx, int dy) { MoveTo(m_position + QPoint(dx, dy)); }

int TBaseViewer::PageStep() const
{
    const int height = m_visibleSize.height();
    // A visible height of 500 gives 500 - max(10, 50) = 450, and a height of 60 gives 60 - 10 =
    // 50. Very small heights still step at least 1 pixel.
    return std::max(1, height - std::max(kKeyStep, height / 10));
}

void TBaseViewer::UpdateScrollBars()
{
    const QSize total = contentsRect().size();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A bar along one axis takes room from the other, which may then need a bar of its own.
    bool vertical = m_contentSize.height() > total.height();
    const bool horizontal = m_contentSize.width() > total.width() - (vertical ? bar : 0);
    // With a 400x300 area and 16-pixel bars, content of 410x290 at first needs no vertical bar;
    // the horizontal bar leaves 284 pixels of height, so the vertical bar is needed as well.
    if (horizontal && !vertical)
        vertical = m_contentSize.height() > total.height() - bar;

    // Changing the policies can resize the viewport; the flag makes resizeEvent and
    // scrollContentsBy ignore what these calls cause.
    m_updatingBars = true;
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_visibleSize =
        QSize(std::max(0, total.width() - (vertical ? bar : 0)), std::max(0, total.height() - (horizontal ? bar : 0)));
    // Content 300 wide in a 400-wide view gets a margin of 50 on the left; an axis with a bar gets
    // no margin.
    m_margins = QPoint(horizontal ? 0 : std::max(0, (m_visibleSize.width() - m_contentSize.width()) / 2),
                       vertical ? 0 : std::max(0, (m_visibleSize.height() - m_contentSize.height()) / 2));
    const int maxX = std::max(0, m_contentSize.width() - m_visibleSize.width());
    const int maxY = std::max(0, m_contentSize.height() - m_visibleSize.height());
    horizontalScrollBar()->setRange(0, maxX);
    horizontalScrollBar()->setPageStep(m_visibleSize.width());
    horizontalScrollBar()->setSingleStep(kKeyStep);
    verticalScrollBar()->setRange(0, maxY);
    verticalScrollBar()->setPageStep(PageStep());
    verticalScrollBar()->setSingleStep(kKeyStep);
    m_updatingBars = false;

    // Shrinking content or a larger view can leave the old position beyond the new maximum; the
    // clamped position is then reported like any other move.
    const QPoint clamped(std::clamp(m_position.x(), 0, maxX), std::clamp(m_position.y(), 0, maxY));
    if (clamped != m_position) {
        m_position = clamped;
        Scrolled();
        if (OnScroll)
            OnScroll();
    }
    // The bar values are set under the flag so that scrollContentsBy does not call MoveTo again.
    m_updatingBars = true;
    horizontalScrollBar()->setValue(m_position.x());
    verticalScrollBar()->setValue(m_position.y());
    m_updatingBars = false;
    // The whole view is repainted because the margins or the visible size may have changed.
    InvalidateAll();
}

void TBaseViewer::MoveTo(QPoint position)
{
    const int maxX = std::max(0, m_contentSize.width() - m_visibleSize.width());
    const int maxY = std::max(0, m_contentSize.height() - m_visibleSize.height());
    position = QPoint(std::clamp(position.x(), 0, maxX), std::clamp(position.y(), 0, maxY));
    if (position == m_position)
        return;
    // Scrolling down by 20 gives delta.y = -20, which moves the buffer's pixels up by 20.
    const QPoint delta = m_position - position;
    m_position = position;
    // Pixels survive only when the move is smaller than the buffer along both axes; otherwise
    // everything is painted again.
    if (!m_buffer.isNull() && std::abs(delta.x()) < m_buffer.width() && std::abs(delta.y()) < m_buffer.height()) {
        // Keep what is still visible; only the uncovered strips need the paint hook.
        QRegion exposed;
        m_buffer.scroll(delta.x(), delta.y(), m_buffer.rect(), &exposed);
        // Areas that were already dirty move with the content, are clipped to the buffer and are
        // joined with the newly exposed strips.
        m_dirty = (m_dirty.translated(delta) & QRegion(m_buffer.rect())) | exposed;
    } else {
        InvalidateAll();
    }
    m_updatingBars = true;
    horizontalScrollBar()->setValue(m_position.x());
    verticalScrollBar()->setValue(m_position.y());
    m_updatingBars = false;
    viewport()->update();
    Scrolled();
    if (OnScroll)
        OnScroll();
}

void TBaseViewer::InvalidateContent(const QRect &rect)
{
    // Content coordinates map to the viewport by adding the margins and subtracting the position,
    // and the result is clipped to the viewport.
    m_dirty |= rect.translated(m_margins - m_position) & viewport()->rect();
    viewport()->update();
}

void TBaseViewer::InvalidateAll()
{
    m_dirty = QRegion(viewport()->rect());
    viewport()->update();
}

void TBaseViewer::RepaintBuffer()
{
    // The region is kept even when it is empty, so LastRepainted then reports that nothing was
    // painted.
    m_lastRepainted = m_dirty;
    if (m_dirty.isEmpty())
        return;
    const QRect content(QPoint(0, 0), m_contentSize);
    QPainter painter(&m_buffer);
    for (const QRect &r : m_dirty) {
        painter.save();
        painter.setClipRect(r);
        // Each dirty rectangle is filled first, so the margins and any area past the content get
        // the window colour.
        painter.fillRect(r, palette().window());
        // The rectangle is mapped back to content coordinates and clipped to the content; a
        // rectangle lying wholly in a margin is not passed to PaintContent.
        const QRect area = r.translated(m_position - m_margins) & content;
        if (!area.isEmpty()) {
            painter.translate(m_margins - m_position);
            PaintContent(painter, area);
        }
        painter.restore();
    }
    m_dirty = QRegion();
}

void TBaseViewer::paintEvent(QPaintEvent *event)
{
    // A new buffer size discards the old pixels, so the whole buffer becomes dirty.
    if (m_buffer.size() != viewport()->size()) {
        m_buffer = QPixmap(viewport()->size());
        m_dirty = QRegion(m_buffer.rect());
    }
    // The pixmap is null when the viewport has no area, and there is then nothing to draw.
    if (m_buffer.isNull())
        return;
    RepaintBuffer();
    QPainter painter(viewport());
    painter.drawPixmap(event->rect(), m_buffer, event->rect());
}

void TBaseViewer::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A resize caused by UpdateScrollBars itself is ignored.
    if (!m_updatingBars)
        UpdateScrollBars();
}

void TBaseViewer::scrollContentsBy(int, int)
{
    // The scroll bars moved (dragged or clicked by the user): follow them.
    if (!m_updatingBars)
        MoveTo(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

void TBaseViewer::wheelEvent(QWheelEvent *event)
{
    const QPoint notches = event->angleDelta();
    // One notch is 120 units of angle delta: a notch forward (+120) scrolls 30 pixels towards the
    // start.
    ScrollBy(-notches.x() * kWheelStep / 120, -notches.y() * kWheelStep / 120);
    event->accept();
}

void TBaseViewer::keyPressEvent(QKeyEvent *event)
{
    const int page = PageStep();
    switch (event->key()) {
    case Qt::Key_Up:
        ScrollBy(0, -kKeyStep);
        break;
    case Qt::Key_Down:
        ScrollBy(0, kKeyStep);
        break;
    case Qt::Key_Left:
        ScrollBy(-kKeyStep, 0);
        break;
    case Qt::Key_Right:
        ScrollBy(kKeyStep, 0);
        break;
    case Qt::Key_PageUp:
        ScrollBy(0, -page);
        break;
    case Qt::Key_PageDown:
        ScrollBy(0, page);
        break;
    case Qt::Key_Home:
        // Scrolling by the full content height always reaches the start or the end once MoveTo
        // clamps it.
        ScrollBy(0, -m_contentSize.height());
        break;
    case Qt::Key_End:
        ScrollBy(0, m_contentSize.height());
        break;
    case Qt::Key_Space:
        // Outside hand-drag mode, Space goes to the default handling and does not scroll.
        if (m_mode != TViewerMode::vmHandDrag) {
            QWidget::keyPressEvent(event);
            return;
        }
        ScrollBy(0, page);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TBaseViewer::mousePressEvent(QMouseEvent *event)
{
    if (OnMouseDown)
        OnMouseDown(event);
    if (m_mode == TViewerMode::vmHandDrag && event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragStart = event->position().toPoint();
        m_dragOrigin = m_position;
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
}

void TBaseViewer::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        MoveTo(m_dragOrigin - (event->position().toPoint() - m_dragStart));
    if (OnMouseMove)
        OnMouseMove(event);
}

void TBaseViewer::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release of the left button ends a drag; OnMouseUp runs after the cursor is restored.
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        viewport()->unsetCursor();
    }
    if (OnMouseUp)
        OnMouseUp(event);
}
