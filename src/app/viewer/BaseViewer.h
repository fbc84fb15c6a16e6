// TBaseViewer: a scrolling surface for a large drawn content (the PDF pages).
//
// The content has a size in pixels; the view shows the part at the scroll position, which is kept
// within 0..(content size - visible size). A scroll bar appears only along an axis where the
// content does not fit (the space the other bar takes is counted); along an axis without a bar the
// content is centred and the margins are filled with the control colour. The visible area is drawn
// through an off-screen image: scrolling moves the part still valid and repaints only the strips
// that were uncovered, so a subclass's paint hook runs for small rectangles only.
//
// Keys: Up/Down and Left/Right 10 pixels, Page Up/Page Down one visible height less an overlap
// (a tenth of it, at least an arrow step) so that the line at the edge is seen again, Home/End to
// the start/end, Space a page down in hand-drag mode. Wheel: 30 pixels a notch. In
// hand-drag mode the content follows the mouse while the left button is held.
#pragma once

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QSize>

#include <functional>
#include <optional>

enum class TViewerMode { vmUserDefined, vmHandDrag };

class TBaseViewer : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int kWheelStep = 30; // pixels per wheel notch
    static constexpr int kKeyStep = 10;   // pixels per arrow key

    explicit TBaseViewer(QWidget *parent = nullptr);
    ~TBaseViewer() override;

    TViewerMode Mode() const { return m_mode; }
    void SetMode(TViewerMode mode) { m_mode = mode; }

    // Either coordinate may be left as it is.
    void ScrollTo(std::optional<int> x, std::optional<int> y);
    void ScrollBy(int dx, int dy);
    void SetContentSize(int width, int height);

    QPoint ScrollPosition() const { return m_position; }
    // How far Page Up/Page Down and Space move: the visible height less the overlap.
    int PageStep() const;
    QSize ContentSize() const { return m_contentSize; }
    // The viewport's size (the control without its scroll bars).
    QSize VisibleSize() const { return m_visibleSize; }
    // The offset that centres a content smaller than the visible area (0 along an axis with a bar).
    QPoint Margins() const { return m_margins; }
    // Content coordinates of a viewport point.
    QPoint ViewportToContent(const QPoint &point) const { return point - m_margins + m_position; }

    // Pixels of the off-screen image repainted by the last paint (tests check that a scroll
    // repaints only the uncovered strips).
    const QRegion &LastRepainted() const { return m_lastRepainted; }

    std::function<void()> OnScroll;
    std::function<void(QMouseEvent *)> OnMouseDown;
    std::function<void(QMouseEvent *)> OnMouseUp;
    std::function<void(QMouseEvent *)> OnMouseMove;

protected:
    // The paint hook: draws the content within rect (content coordinates); the painter's origin is
    // the content's origin.
    virtual void PaintContent(QPainter &painter, const QRect &rect) = 0;
    // Marks a content rectangle (or everything) for repainting.
    void InvalidateContent(const QRect &rect);
    void InvalidateAll();
    // After every change of the scroll position (before OnScroll).
    virtual void Scrolled() {}

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void UpdateScrollBars();
    void MoveTo(QPoint position);
    void RepaintBuffer();

    TViewerMode m_mode = TViewerMode::vmUserDefined;
    QPoint m_position;
    QSize m_contentSize;
    QSize m_visibleSize;
    QPoint m_margins;
    QPixmap m_buffer; // the visible area in viewport coordinates
    QRegion m_dirty;  // viewport pixels of the buffer that need painting
    QRegion m_lastRepainted;
    bool m_updatingBars = false;
    bool m_dragging = false;
    QPoint m_dragStart;  // mouse position at the press
    QPoint m_dragOrigin; // scroll position at the press
};
