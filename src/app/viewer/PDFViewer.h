// TPDFViewer: all pages of a PDF document one below the other, rendered on demand into bitmaps
// that a memory-bounded cache keeps, with link annotations followed when Interactive.
//
// Pages are rendered off the GUI thread: the PDF object model parses lazily and is not safe to
// share, so the worker opens its own reader over the document's bytes and has its own renderer.
// Up to two visible pages without an image are in the worker at a time, each with a reader and
// renderer of its own, so that a slow page does not hold up the others; until a page arrives its
// place shows a grey "Rendering page N" placeholder. A result made for an earlier
// layout (another zoom or document) is dropped. Closing never waits: the worker finishes the
// page it has (bounded by the renderer's work budget) and its result is thrown away.
//
// Layout at a zoom (a whole percent): each page is width x height pixels at the screen's
// resolution (swapped for pages turned by 90 or 270 degrees), placed at (5, top + 5) with a 1-pixel
// black frame around it; top grows by height + 10 per page. The content is the widest page + 10
// wide and the sum of (height + 10) high.
//
// Page cache: most recently used first. Looking up a page that holds a bitmap returns it as it is;
// a compressed page is decompressed, a missing one rendered (quality factor 2, 24-bit); that entry
// moves to the front. When the three entries after it hold bitmaps, the fifth entry is compressed
// (pdf/cache/PageCompression.h), so at most four bitmaps stay uncompressed; compressed entries are
// dropped from the end while their total size exceeds CacheSize.
#pragma once

#include "app/viewer/BaseViewer.h"

#include "pdf/PDFReader.h"

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QString>

#include <cstdint>
#include <functional>
#include <istream>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TPDFRenderer;
class QPrinter;
class QThreadPool;

enum class TPDFZoomMode {
    zmPercentage,
    zmFitWholePage,
    zmFitPageWidth,
    zmFitPageHeight,
    zmFitWholedBoundingBox,
    zmFitBoundingBoxWidth,
    zmFitBoundingBoxHeight
};

enum class TPDFAnnotationKind { akMouseEnter, akMouseLeave, akMouseDown, akMouseUp, akMouseClick };

class TPDFViewer;
using TPDFAnnotationEvent =
    std::function<void(TPDFViewer &sender, TPDFDictionary *annotation, TPDFAnnotationKind kind, bool &Handled)>;
using TPDFActionEvent = std::function<void(TPDFViewer &sender, TPDFDictionary *action, bool &Handled)>;
using TPDFURIActionEvent = std::function<void(TPDFViewer &sender, const std::string &uri, bool &Handled)>;

struct TPDFPagePart {
    int CacheKey = 0;
    TPDFRect PageBox;
    QRect Rect; // content pixels of the part's image
};

struct TPDFPageInfo {
    QRect Rect; // the page with its frame, content pixels
    std::vector<TPDFPagePart> Parts;
};
using TPDFPageInfos = std::vector<TPDFPageInfo>;

// One cached page part: a 24-bit bitmap, or its size and compressed pixel rows.
struct TPDFPagePartCacheItem {
    int Key = 0;
    QImage Bitmap;
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Compressed;
    bool HoldsBitmap() const { return !Bitmap.isNull(); }
};

// The page cache on its own, so that its rules can be checked without drawing.
class TPDFPageCache {
public:
    static constexpr std::size_t kDefaultCacheSize = 4000000;
    using Renderer = std::function<QImage(int key)>;

    // render makes a missing part for Get; a cache filled only through Put may have none.
    explicit TPDFPageCache(Renderer render) : m_render(std::move(render)) {}

    // The bitmap of a part (see the header comment for the order of the entries).
    const QImage &Get(int key);
    // The same without rendering: nullptr for a part not in the cache.
    const QImage *Find(int key);
    // Whether the part is in the cache (as a bitmap or compressed), without touching the order.
    bool Holds(int key) const { return m_index.count(key) != 0; }
    // Enters a part rendered elsewhere, as Get enters one it rendered itself.
    const QImage &Put(int key, QImage bitmap);
    void Clear();

    std::size_t CacheSize() const { return m_cacheSize; }
    // Drops compressed entries from the end until the total fits, stopping at a bitmap.
    void SetCacheSize(std::size_t bytes);

    // Most recently used first.
    const std::list<TPDFPagePartCacheItem> &Items() const { return m_items; }
    std::size_t CompressedTotal() const { return m_compressedTotal; }
    int RenderCount() const { return m_renderCount; }

    // 24-bit rows, bottom row first, each padded to 4 bytes; and back.
    static std::vector<std::uint8_t> CompressBitmap(const QImage &bitmap);
    static QImage DecompressBitmap(const std::vector<std::uint8_t> &data, int width, int height);

private:
    void Compress(TPDFPagePartCacheItem &item);
    void Trim();
    // Keeps the four most recent entries as bitmaps and the compressed ones within the budget.
    void Settle();

    Renderer m_render;
    std::list<TPDFPagePartCacheItem> m_items;
    std::unordered_map<int, std::list<TPDFPagePartCacheItem>::iterator> m_index;
    std::size_t m_compressedTotal = 0;
    std::size_t m_cacheSize = kDefaultCacheSize;
    int m_renderCount = 0;
};

struct TPDFRenderChannel;

class TPDFViewer : public TBaseViewer {
    Q_OBJECT

public:
    // A translated viewer text with its one argument; a text without a place for it gets it at the end.
    static QString Text(const char *key, const QString &argument = QString());
    // The zoom steps of Ctrl+wheel and Ctrl+plus/minus, and the range a typed zoom is kept in.
    static constexpr double kZoomSteps[] = {25, 33, 50, 75, 100, 125, 150, 200, 300, 400};
    static constexpr double kMinZoom = 10;
    static constexpr double kMaxZoom = 400;
    // Pages of one viewer drawn at the same time.
    static constexpr int kPagesAtOnce = 2;

    // The threads that draw the pages of every viewer.
    static QThreadPool &WorkerPool();

    explicit TPDFViewer(QWidget *parent = nullptr);
    ~TPDFViewer() override;

    // Reads the rest of the stream as a PDF document (owned by the viewer).
    void LoadFromStream(std::istream &stream);
    void SetDocument(TPDFReader *document, bool owned);
    void Clear();
    TPDFReader *Document() const { return m_document; }

    // 0-based page; scrolls so that the page's top is at the top of the view.
    void GotoPage(int page);
    // The first page whose rectangle reaches below the top of the view.
    int CurrentPage() const;
    // The page that takes the most of the view (the first of equals), as the page field shows it;
    // unlike CurrentPage, a sliver of the page above does not count as being on it.
    int PageInView() const;
    // Prints the document (TPDFPrinting) with an empty job title.
    void Print(QPrinter &printer);

    double Zoom() const { return m_zoom; }
    // Ignored unless above 0; keeps the scroll position in proportion.
    void SetZoom(double zoom);
    // The next larger or smaller of kZoomSteps (a percentage zoom from then on).
    void ZoomIn();
    void ZoomOut();
    TPDFZoomMode ZoomMode() const { return m_zoomMode; }
    // zmFitPageWidth sizes the widest page to the view's width, again whenever the view is
    // resized; zmPercentage keeps the zoom as set. The other modes act as zmPercentage.
    void SetZoomMode(TPDFZoomMode mode);
    std::size_t CacheSize() const { return m_cache.CacheSize(); }
    void SetCacheSize(std::size_t bytes) { m_cache.SetCacheSize(bytes); }
    bool Interactive() const { return m_interactive; }
    void SetInteractive(bool on) { m_interactive = on; }

    TPDFAnnotationEvent OnAnnotation;
    TPDFActionEvent OnAction;
    TPDFURIActionEvent OnURIAction;
    // After the zoom changed by itself (fit to width, Ctrl+wheel, Ctrl+plus/minus).
    std::function<void()> OnZoomChanged;
    // After the view moved to other pages or the document or layout changed.
    std::function<void()> OnViewChanged;
    // A message for the user's status line (a refused link, a destination not found).
    std::function<void(const QString &)> OnStatus;
    // Called in the worker thread before it renders a page (0-based): tests hold the worker here.
    std::function<void(int page)> BeforeRender;

    // Whether pages in view still wait for their images (in the worker, or to be sent to it by
    // the next paint); once false, every visible page shows its image.
    bool Rendering() const;
    // Pages whose image arrived from the worker since the document was set.
    int RenderedPages() const { return m_rendered; }

    const TPDFPageInfos &PageInfos() const { return m_pages; }
    const TPDFPageCache &Cache() const { return m_cache; }
    // The screen resolution the layout uses.
    double DpiX() const;
    double DpiY() const;
    // Messages about links that were not followed, newest last.
    const std::vector<std::string> &Diagnostics() const { return m_diagnostics; }

    // Page coordinates (points, y up) of a content point on a page.
    QPointF ContentToPage(int page, const QPoint &content) const;
    // The annotation under a content point, or nullptr.
    TPDFDictionary *AnnotationAt(const QPoint &content) const;

    // Follows a link annotation's action or destination.
    void FollowLink(TPDFDictionary *annotation);
    void DoAction(TPDFDictionary *action);
    void GotoDestination(TPDFObject *destination);
    // Opens a URI with the desktop's handler, for http, https and mailto only.
    void OpenURI(const std::string &uri);

protected:
    void PaintContent(QPainter &painter, const QRect &rect) override;
    void Scrolled() override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct LinkBorder {
        QPolygonF Outline; // content pixels
        QColor Color;
        double Width = 1;    // points
        bool Dashed = false; // "D" style
        bool Underline = false;
    };

    void Layout();
    // Sends the first visible page without an image to the worker, unless one is there.
    void RenderNext();
    void PageRendered(const std::shared_ptr<TPDFRenderChannel> &channel, int key, unsigned generation, QImage bitmap);
    void AbandonWorker();
    void ApplyFit();
    void Status(const QString &text);
    QPointF PageToContent(int page, const QPointF &point) const;
    const std::vector<LinkBorder> &LinkBorders(int page);
    void DrawPlaceholder(QPainter &painter, const QRect &rect, int page) const;
    // The first page in view without an image, or -1.
    int MissingPage() const;
    bool RaiseAnnotation(TPDFDictionary *annotation, TPDFAnnotationKind kind);
    void SetHover(TPDFDictionary *annotation);
    void Diagnostic(const std::string &text);
    int PageAt(const QPoint &content) const;

    TPDFReader *m_document = nullptr;
    std::unique_ptr<TPDFReader> m_owned;
    std::unique_ptr<TPDFRenderer> m_renderer;
    TPDFPageInfos m_pages;
    TPDFPageCache m_cache;
    QImage m_spare; // a page bitmap of the previous layout, reused by the next render
    double m_zoom = 100;
    TPDFZoomMode m_zoomMode = TPDFZoomMode::zmPercentage;
    bool m_interactive = true;
    TPDFDictionary *m_hover = nullptr;
    TPDFDictionary *m_pressed = nullptr;
    std::vector<std::string> m_diagnostics;
    std::shared_ptr<const std::string> m_bytes; // the document's bytes, for the worker's own reader
    // The worker's side of this document: channels with a page in the worker, and idle ones.
    std::vector<std::shared_ptr<TPDFRenderChannel>> m_busy, m_idle;
    unsigned m_generation = 0;   // counts layouts; a result of an older one is stale
    std::vector<int> m_inFlight; // the pages in the worker
    int m_rendered = 0;
    int m_lastPage = -1; // the current page last reported through OnViewChanged
    std::unordered_map<int, std::vector<LinkBorder>> m_borders;
};
