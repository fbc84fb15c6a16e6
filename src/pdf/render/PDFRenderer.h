// TPDFRenderer: interprets a page's content stream onto a QPainter (a QImage for the screen, a
// QPrinter for paper). Text is drawn from glyph outlines at the positions the PDF widths give, so a
// substituted font never moves text. Operand and state stacks are bounded as in the design:
// at most 10 operands, at most 29 saved graphics states.
#pragma once

#include "pdf/PDFReader.h"
#include "pdf/render/PDFResources.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TPDFLexer;

// One decoded inline image, kept per content stream position so that redrawing a page does not
// decode it again.
struct TPDFInlineImageCacheItem {
    const void *Content = nullptr; // the content string the image sits in
    std::size_t Position = 0;
    std::shared_ptr<TPDFResImage> Image;
};

// Thrown out of Render when the page's cancel flag was set: whoever asked for it no longer wants it.
class EPDFRenderCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "drawing of the page cancelled"; }
};

class TPDFRenderer {
public:
    static constexpr int kMaxOperands = 10;
    static constexpr int kMaxSavedStates = 29;

    TPDFRenderer();
    ~TPDFRenderer();

    void SetDocument(TPDFReader *document);
    // 0-based page number.
    void SetPage(int page);
    int Page() const { return m_page; }
    // The destination and its resolution in dots per inch.
    void SetDevice(QPainter *painter, double dpiX, double dpiY);

    // The page's size in pixels on the device at a zoom in percent (width and height swapped for
    // pages turned by 90 or 270 degrees).
    QSize PageSize(double zoomPercent) const;
    // Draws the page box scaled into the destination rectangle, turned by the page's rotation
    // plus extraRotation (0, 90, 180, 270). A quality of 2 to 4 draws that many times larger into
    // a bitmap and averages blocks of quality x quality pixels; below 2 draws directly.
    void Render(const TPDFRect &pageBox, const QRect &destination, int quality, int extraRotation = 0);
    // Convenience: the page at a resolution into a new white image.
    QImage RenderPage(int page, double dpi, int quality = 2);

    // A flag another thread sets when the page is no longer wanted (a viewer closed or zoomed on):
    // drawing then stops at the next operator with EPDFRenderCancelled. Null never cancels.
    void SetCancelFlag(const std::atomic<bool> *cancel) { m_cancel = cancel; }

    // Messages about things drawn approximately (unsupported features), newest last.
    const std::vector<std::string> &Diagnostics() const { return m_diagnostics; }

private:
    struct GraphicState;
    struct PageClip;
    struct Operand;

    void DrawPage(QPainter &painter, const QTransform &pageToDevice);
    // Draws the page `quality` times larger band by band and averages each band into `size`
    // pixels of `out` from row `outTop`.
    void RenderBands(const TPDFRect &pageBox, QSize size, int quality, int rotation, QImage &out, int outTop);
    void RunContent(const std::string &content, TPDFDictionary *resources, int depth);
    void Execute(const std::string &op, TPDFLexer &lexer, const std::string &content);
    void DrawAnnotations(int depth);

    // The operator table (PDFRenderOperators.cpp): an operator's operand count and handler.
    struct OperatorCall;
    struct OperatorEntry;
    static const OperatorEntry *FindOperator(const std::string &op);
    void NeedCurrentPoint(const char *op) const;
    const std::string &NameOperand(std::size_t index, const std::string &op);
    const std::string &StringOperand(std::size_t index, const std::string &op);
    std::vector<double> NumberOperands();
    void MoveTextLine(double tx, double ty);

    void PaintPath(bool fill, bool stroke, bool evenOdd, bool close);
    void SetColorSpace(bool stroke, TPDFObject *operand, const std::string &op);
    void SetColor(bool stroke, const std::string &op);
    void SetDeviceColor(bool stroke, std::shared_ptr<TPDFColorSpace> space);
    void SetColorComponents(bool stroke, std::vector<double> components);
    std::shared_ptr<TPDFResFont> Font(TPDFDictionary *dict, const std::string &name);
    void ShowText(const std::string &bytes);
    void DrawType3Glyph(TPDFResFontType3 &font, unsigned code, const QTransform &glyphToUser);
    void DoXObject(const std::string &name);
    void DrawImage(TPDFResImage &image);
    void DrawForm(TPDFResForm &form, const QTransform &extra, int depth);
    void InlineImage(TPDFLexer &lexer, const std::string &content);
    void SetExtGState(const std::string &name);

    // Patterns, shadings and transparency (PDFRenderPaint.cpp).
    void ShadingOperator(const std::string &name);
    // Fills a device-space area with the state's fill or stroke pattern.
    void PaintPattern(const QPainterPath &deviceArea, bool stroke);
    QBrush TilingBrush(TPDFDictionary *pattern, const QTransform &toDevice, const std::vector<double> &color,
                       const std::shared_ptr<TPDFColorSpace> &space);
    std::shared_ptr<class TPDFShading> Shading(TPDFDictionary *dict);
    // Draws through the state's blend mode and soft mask: straight onto the device where QPainter
    // can, else into a layer that is then mixed in.
    void Painting(const std::function<void()> &draw);
    // Runs `draw` with the painter on `target` (device pixels like the current painter's).
    void Isolated(QImage &target, const std::function<void()> &draw);
    QImage NewLayer();
    void CompositeLayer(QImage &layer, double alpha, QPainter::CompositionMode blend, int nonSeparable,
                        const std::shared_ptr<const QImage> &softMask);
    void DrawGroup(TPDFResForm &form, int depth);
    void SetSoftMask(TPDFObject *mask);
    void SetBlendMode(TPDFObject *mode);

    void PushState();
    void PopState();
    void ApplyClip();
    void Fail(const std::string &op);
    double Num(int index);
    void Need(const std::string &op, std::size_t count);
    TPDFDictionary *ResourceDictionary(const char *category, const std::string &name);
    void Diagnostic(const std::string &text);
    // Notes a part of the page that was skipped (once per page and kind).
    void Skipped(const std::string &what);
    // Counts work against the page's budget; past it the page stops with a note.
    void Spend(long &used, long limit, long amount, const char *what);

    TPDFReader *m_doc = nullptr;
    const std::atomic<bool> *m_cancel = nullptr;
    int m_page = 0;
    QPainter *m_device = nullptr;
    double m_dpiX = 96, m_dpiY = 96;

    // Interpreter state for one page.
    QPainter *m_painter = nullptr;
    QTransform m_pageToDevice;
    std::vector<std::unique_ptr<TPDFObject>> m_operands;
    std::vector<std::unique_ptr<GraphicState>> m_stack;
    std::unique_ptr<GraphicState> m_state;
    std::unique_ptr<PageClip> m_pageClip; // the clip every page starts with
    std::size_t m_stackBase = 0;
    QPainterPath m_path;
    bool m_hasCurrentPoint = false;
    QPointF m_currentPoint, m_subpathStart;
    int m_pendingClip = 0; // 0 none, 1 nonzero, 2 even-odd
    bool m_inText = false;
    QTransform m_textMatrix, m_lineMatrix;
    QPainterPath m_textClip;
    TPDFDictionary *m_resources = nullptr;
    // The clip set on the painter, held so that its address cannot be reused by a later clip while
    // it is compared against.
    std::shared_ptr<const void> m_appliedClip;
    bool m_clipApplied = false;
    int m_compatibility = 0; // BX/EX nesting: unknown operators are ignored inside
    int m_type3Depth = 0;
    double m_minimumLine = 1; // thinnest stroke in device pixels
    std::set<const TPDFObject *> m_formsInProgress;
    struct Work {
        long operators = 0, images = 0, forms = 0, points = 0;
    } m_work;                    // spent in the current pass over the page
    bool m_skipOperator = false; // operands overflowed: the operator that takes them is skipped

    // Caches for the document.
    std::map<const TPDFObject *, std::shared_ptr<TPDFResFont>> m_fonts;
    std::map<const TPDFObject *, std::shared_ptr<TPDFResImage>> m_images;
    std::map<const TPDFObject *, std::shared_ptr<TPDFResForm>> m_forms;
    std::map<const TPDFObject *, std::shared_ptr<class TPDFShading>> m_shadings;
    // Pattern cells drawn on this page pass, by pattern, placement and colour.
    struct TilingCell {
        const TPDFObject *pattern;
        QTransform toDevice;
        std::vector<double> color;
        std::shared_ptr<TPDFColorSpace> space; // held: its address is compared
        QBrush brush;
    };
    std::vector<TilingCell> m_tilingCells;
    std::vector<TPDFInlineImageCacheItem> m_inlineImages;
    std::vector<std::string> m_diagnostics;
    QImage m_bitmap; // supersampling band bitmap, reused
    QRectF m_cull;   // device area of the band being drawn; null when drawing whole pages
};
