// TPDFViewer: all pages of a PDF document one below the other, rendered on demand into bitmaps
// that a memory-bounded cache keeps, with link annotations followed when Interactive.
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

#include <QImage>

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

    explicit TPDFPageCache(Renderer render) : m_render(std::move(render)) {}

    // The bitmap of a part (see the header comment for the order of the entries).
    const QImage &Get(int key);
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

    Renderer m_render;
    std::list<TPDFPagePartCacheItem> m_items;
    std::unordered_map<int, std::list<TPDFPagePartCacheItem>::iterator> m_index;
    std::size_t m_compressedTotal = 0;
    std::size_t m_cacheSize = kDefaultCacheSize;
    int m_renderCount = 0;
};

class TPDFViewer : public TBaseViewer {
    Q_OBJECT

public:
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
    // Prints the document (TPDFPrinting) with an empty job title.
    void Print(QPrinter &printer);

    double Zoom() const { return m_zoom; }
    // Ignored unless above 0; keeps the scroll position in proportion.
    void SetZoom(double zoom);
    TPDFZoomMode ZoomMode() const { return m_zoomMode; }
    void SetZoomMode(TPDFZoomMode mode) { m_zoomMode = mode; } // only percentages have an effect
    std::size_t CacheSize() const { return m_cache.CacheSize(); }
    void SetCacheSize(std::size_t bytes) { m_cache.SetCacheSize(bytes); }
    bool Interactive() const { return m_interactive; }
    void SetInteractive(bool on) { m_interactive = on; }

    TPDFAnnotationEvent OnAnnotation;
    TPDFActionEvent OnAction;
    TPDFURIActionEvent OnURIAction;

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
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void Layout();
    QImage RenderPart(int key);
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
};
