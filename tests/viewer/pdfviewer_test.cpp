// The PDF viewer on the offscreen platform: layout, scrolling, the page cache, links, and the
// viewer frame with its buttons, zoom box, saving and printing.
#include "app/services/DesktopLinks.h"
#include "app/viewer/PDFViewer.h"
#include "pdf/PDFLimits.h"
#include "app/viewer/PDFViewerFrame.h"
#include "base/Assert.h"
#include "pdf/cache/PageCompression.h"
#include "pdf/render/PDFRenderer.h"

#include "../app/AppTestFixture.h"
#include "viewer_documents.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPrinter>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace viewer_docs;

namespace {

// Converts a length in points to device pixels at the given resolution and zoom percent, rounded
// to the nearest pixel; at 96 dpi, 595 points give 96*595/72 = 793.3, so 793 at 100 %, and
// 96*595*33/100/72 = 261.8, so 262 at 33 %. The layout checks below rebuild the viewer's sizes
// with it.
int Pixels(double dpi, double points, int zoom)
{
    return static_cast<int>(std::lround(dpi * points * zoom / 100.0 / 72.0));
}

// Reads the file in binary mode so the comparison with the saved document is exact, byte for byte.
std::string ReadFile(const QString &path)
{
    std::ifstream f(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Viewer tests build on the application fixture; the helpers here create shown viewers and wait
// for the background renderer, so any test that looks at pixels or at the cache goes through Paint
// or WaitForPages.
class ViewerTest : public AppTest {
protected:
    // A viewer of a given size showing a document read from bytes.
    std::unique_ptr<TPDFViewer> MakeViewer(const std::string &pdf, QSize size = QSize(600, 500))
    {
        // The size is set and the widget shown before the document is loaded, so the layout,
        // margins and scroll bar choices that the tests check are computed for this size.
        auto viewer = std::make_unique<TPDFViewer>();
        viewer->resize(size);
        viewer->show();
        std::istringstream stream(pdf);
        viewer->LoadFromStream(stream);
        return viewer;
    }

    // Paints the visible area, as a screen update would, once the worker has drawn the pages in
    // view (the first paint shows placeholders and sends them to it).
    static QImage Paint(TPDFViewer &viewer)
    {
        // The image of this first grab is thrown away; only the paint it causes matters, because
        // that paint hands the visible pages to the worker.
        viewer.viewport()->grab();
        WaitForPages(viewer);
        return viewer.viewport()->grab().toImage();
    }
    static void WaitForPages(TPDFViewer &viewer)
    {
        // qWaitFor keeps processing events while it polls, so the worker's results are delivered;
        // EXPECT rather than ASSERT lets the caller still grab and report what is on screen after
        // a 60 s timeout.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer.Rendering(); }, 60000)) << "the worker never finished";
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Layout and scrolling

TEST_F(ViewerTest, LayoutAtFullAndAThirdZoom)
{
    // The third page carries /Rotate 90, so its 300x200 box is laid out 200 wide and 300 high.
    auto viewer = MakeViewer(Pages({{595, 842, NumberedContent(1), ""},
                                    {842, 595, NumberedContent(2), ""},
                                    {300, 200, NumberedContent(3), "/Rotate 90"}}));
    // Horizontal and vertical resolution are taken separately, because the widths below scale with
    // DpiX and the heights with DpiY.
    const double dx = viewer->DpiX(), dy = viewer->DpiY();
    for (int zoom : {100, 33}) {
        SCOPED_TRACE(zoom);
        viewer->SetZoom(zoom);
        const int sizes[3][2] = {{Pixels(dx, 595, zoom), Pixels(dy, 842, zoom)},
                                 {Pixels(dx, 842, zoom), Pixels(dy, 595, zoom)},
                                 {Pixels(dx, 200, zoom), Pixels(dy, 300, zoom)}}; // turned: swapped
        const TPDFPageInfos &pages = viewer->PageInfos();
        ASSERT_EQ(pages.size(), 3u);
        int top = 0, widest = 0;
        for (int i = 0; i < 3; ++i) {
            const int w = sizes[i][0], h = sizes[i][1];
            // Each page rectangle is the image plus a one-pixel frame, placed 4 pixels in, with 10
            // pixels from one page to the next; at 96 dpi and 100 % the first page is 793x1123, so
            // Rect is (4,4,795,1125), its image (5,5,793,1123), and the next page starts at top
            // 1133.
            EXPECT_EQ(pages[i].Rect, QRect(4, top + 4, w + 2, h + 2)) << "page " << i;
            ASSERT_EQ(pages[i].Parts.size(), 1u);
            EXPECT_EQ(pages[i].Parts[0].Rect, QRect(5, top + 5, w, h));
            // With one part per page, the cache key of that part equals the page index.
            EXPECT_EQ(pages[i].Parts[0].CacheKey, i);
            top += h + 10;
            widest = std::max(widest, w);
        }
        // The content is the widest image plus 5 pixels on each side, and as tall as the running
        // top after the last page, which includes the trailing 10 pixels.
        EXPECT_EQ(viewer->ContentSize(), QSize(widest + 10, top));
    }
    EXPECT_EQ(viewer->Zoom(), 33);
    // A zoom of 0 or below leaves the current zoom unchanged, as the check after these two calls
    // shows.
    viewer->SetZoom(0); // not above 0: ignored
    viewer->SetZoom(-5);
    EXPECT_EQ(viewer->Zoom(), 33);
}

TEST_F(ViewerTest, OnePageDocumentIsCentredWithoutScrollBars)
{
    // A single blue 200x100 point page in a control large enough to hold it whole.
    auto viewer = MakeViewer(Pages({{200, 100, "0 0 1 rg 0 0 200 100 re f", ""}}), QSize(800, 600));
    const QSize content = viewer->ContentSize();
    EXPECT_EQ(viewer->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(viewer->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(viewer->VisibleSize(), QSize(800, 600));
    // The margins centre the content with integer halves; at 96 dpi the content is 267+10 by
    // 133+10, giving (261, 228).
    const QPoint margins((800 - content.width()) / 2, (600 - content.height()) / 2);
    EXPECT_EQ(viewer->Margins(), margins);
    const QImage shot = Paint(*viewer);
    // The image rectangle is in content coordinates; adding the margins moves it to viewport
    // coordinates for reading pixels from the grab.
    const QRect image = viewer->PageInfos()[0].Parts[0].Rect.translated(margins);
    EXPECT_EQ(QColor(shot.pixel(image.center())), QColor(Qt::blue)); // the page, drawn in its place
    // The pixel just left of the image is the one-pixel page frame, drawn black.
    EXPECT_EQ(QColor(shot.pixel(image.left() - 1, image.center().y())), QColor(Qt::black)); // its frame
    EXPECT_EQ(QColor(shot.pixel(2, 2)), viewer->palette().window().color());                // the margin
}

TEST_F(ViewerTest, ScrollBarsOnlyWhereTheContentDoesNotFit)
{
    // The room one scroll bar takes from the visible area, as the viewer counts it; each case
    // below subtracts it once for each bar that is shown.
    const int bar = viewer_docs::Dev(0) + QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Taller than the control: a vertical bar, which leaves a wide page without room.
    auto viewer = MakeViewer(Pages({{595, 842, "", ""}}), QSize(0, 400));
    const int contentWidth = viewer->ContentSize().width();
    struct Case {
        int width, height;
        bool vertical, horizontal;
    } cases[] = {
        {contentWidth + bar + 5, 400, true, false},
        {contentWidth + bar - 5, 400, true, true}, // the vertical bar takes the room
        {contentWidth - 5, 2000, true, true},      // the horizontal bar makes the height too small
        {contentWidth + 5, 2000, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // A content just shorter than the control only needs a bar once the other bar takes room.
        const int height = c.height == 2000 ? viewer->ContentSize().height() + bar / 2 : c.height;
        viewer->resize(c.width, height);
        EXPECT_EQ(viewer->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.vertical);
        EXPECT_EQ(viewer->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.horizontal);
        // The visible size is the control size less one bar width for each bar that is switched
        // on.
        EXPECT_EQ(viewer->VisibleSize(), QSize(c.width - (c.vertical ? bar : 0), height - (c.horizontal ? bar : 0)));
    }
}

TEST_F(ViewerTest, KeysWheelAndDragMoveBySpecifiedAmounts)
{
    // Six A4 pages give a scroll range in both directions at a 500x400 size.
    std::vector<TestPage> pages(6, {595, 842, "", ""});
    auto viewer = MakeViewer(Pages(pages), QSize(500, 400));
    // PageStep is what PageDown and Space move; End and the clamping cases below need the maximum
    // positions.
    const int page = viewer->PageStep(); // a visible height less the overlap
    const int maxY = viewer->ContentSize().height() - viewer->VisibleSize().height();
    const int maxX = viewer->ContentSize().width() - viewer->VisibleSize().width();
    ASSERT_GT(maxX, 20);
    struct Step {
        int key;
        QPoint expected;
    } steps[] = {
        {Qt::Key_Down, {0, 10}},   {Qt::Key_Down, {0, 20}},
        {Qt::Key_Up, {0, 10}},     {Qt::Key_PageDown, {0, 10 + page}},
        {Qt::Key_PageUp, {0, 10}}, {Qt::Key_Up, {0, 0}},
        {Qt::Key_Up, {0, 0}},      {Qt::Key_Right, {10, 0}},
        {Qt::Key_Left, {0, 0}},    {Qt::Key_Left, {0, 0}},
        {Qt::Key_End, {0, maxY}},  {Qt::Key_Down, {0, maxY}},
        {Qt::Key_Home, {0, 0}},    {Qt::Key_Space, {0, page}}, // hand-drag mode
    };
    // Arrow keys move 10 pixels and stop at 0 and at the maximum; Home and End jump to the ends;
    // Space acts as PageDown only in hand-drag mode.
    for (const Step &s : steps) {
        QTest::keyClick(viewer.get(), static_cast<Qt::Key>(s.key));
        EXPECT_EQ(viewer->ScrollPosition(), s.expected) << "key " << s.key;
    }
    // In user-defined mode Space does not scroll, so the position stays where the previous Space
    // left it.
    viewer->SetMode(TViewerMode::vmUserDefined);
    QTest::keyClick(viewer.get(), Qt::Key_Space);
    EXPECT_EQ(viewer->ScrollPosition(), QPoint(0, page));
    viewer->SetMode(TViewerMode::vmHandDrag);

    // A wheel event with a delta of 120 per notch, sent straight to the viewport; each notch moves
    // 30 pixels and a negative delta scrolls down, so from 100 one notch gives 130, two more 190,
    // and three up 100.
    auto wheel = [&](int notches) {
        QWheelEvent event(QPointF(50, 50), viewer->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer->viewport(), &event);
    };
    viewer->ScrollTo(0, 100);
    wheel(-1);
    EXPECT_EQ(viewer->ScrollPosition().y(), 130);
    wheel(-2);
    EXPECT_EQ(viewer->ScrollPosition().y(), 190);
    wheel(3);
    EXPECT_EQ(viewer->ScrollPosition().y(), 100);

    // Hand dragging: the content follows the mouse from the press point.
    QTest::mousePress(viewer->viewport(), Qt::LeftButton, {}, QPoint(200, 200));
    // The drag starts at (200,200) from scroll position (0,100); moving the mouse 20 left and 50
    // up moves the view by (20,50), giving (20,150).
    QTest::mouseMove(viewer->viewport(), QPoint(180, 150));
    EXPECT_EQ(viewer->ScrollPosition(), QPoint(20, 150));
    QTest::mouseRelease(viewer->viewport(), Qt::LeftButton, {}, QPoint(180, 150));
    // After the release, mouse movement no longer changes the position.
    QTest::mouseMove(viewer->viewport(), QPoint(100, 100));
    EXPECT_EQ(viewer->ScrollPosition(), QPoint(20, 150)); // released: no more following

    // Scrolling by 10 pixels repaints only the uncovered strip of 10 rows (the page there is drawn).
    Paint(*viewer);
    // Only valid after the full Paint above, so that the rest of the viewport can be shifted
    // rather than redrawn.
    viewer->ScrollBy(0, 10);
    // Grabbing forces the pending repaint, whose region LastRepainted records.
    viewer->viewport()->grab();
    EXPECT_EQ(viewer->LastRepainted().boundingRect(),
              QRect(0, viewer->VisibleSize().height() - 10, viewer->VisibleSize().width(), 10));
}

TEST_F(ViewerTest, ZoomKeepsTheScaledScrollPosition)
{
    // Four A4 pages in a narrow 200x400 control, so there is horizontal as well as vertical scroll
    // room.
    std::vector<TestPage> pages(4, {595, 842, "", ""});
    auto viewer = MakeViewer(Pages(pages), QSize(200, 400));
    viewer->ScrollTo(40, 1000);
    // The position scales with the zoom: (40,1000) at 100 % becomes (20,500) at 50 %, and from
    // there (60,1500) at 150 %.
    viewer->SetZoom(50);
    EXPECT_EQ(viewer->ScrollPosition(), QPoint(20, 500));
    viewer->SetZoom(150);
    EXPECT_EQ(viewer->ScrollPosition(), QPoint(60, 1500));
    // GotoPage puts the top of the page rectangle, frame included, at the top of the view and
    // makes that page current.
    viewer->GotoPage(2);
    EXPECT_EQ(viewer->ScrollPosition().y(), viewer->PageInfos()[2].Rect.top());
    EXPECT_EQ(viewer->CurrentPage(), 2);
}

// ---------------------------------------------------------------------------------------------
// Page images and the cache

TEST_F(ViewerTest, RenderingErrorIsDrawnIntoThePageInRed)
{
    // A bad operator only leaves itself out now; an annotation list that cannot be read at all
    // still fails the page.
    auto viewer = MakeViewer(Pages({{300, 200, "0 0 10 10 re f", "/Annots 100 0 R"}}, {"<< /A [ >>"}), QSize(800, 600));
    // The page fails to render, yet painting goes on and draws the error into the page instead of
    // throwing.
    const QImage shot = Paint(*viewer); // does not throw
    // Counts clearly red pixels; more than 30 of them means the error text or mark was drawn.
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 100 && c.blue() < 100;
        }
    EXPECT_GT(red, 30);
}

TEST_F(ViewerTest, PagesTooLargeForOneBitmapAreShownSmaller)
{
    // 25 million points wide: at 100 % over 33 million pixels, more than a bitmap may hold.
    auto viewer = MakeViewer(Pages({{25000000, 10, "0 0 1 rg 0 0 25000000 10 re f", ""},
                                    {1000000, 1000000, "0 0 1 rg 0 0 1000000 1000000 re f", ""}}),
                             QSize(800, 600));
    // Each page image is scaled down to stay within both the side limit and the pixel-count limit;
    // the product is taken in double so that huge sizes cannot overflow an int.
    for (const TPDFPageInfo &page : viewer->PageInfos()) {
        const QRect image = page.Parts.front().Rect;
        EXPECT_LE(image.width(), pdflimits::kBitmapSide);
        EXPECT_LE(image.height(), pdflimits::kBitmapSide);
        EXPECT_LE(double(image.width()) * image.height(), pdflimits::kPagePixels);
    }
    // The second page keeps its shape (square) and draws: blue where it is shown.
    const QRect square = viewer->PageInfos()[1].Parts.front().Rect;
    // A tolerance of one pixel allows for rounding when the square page is scaled down.
    EXPECT_NEAR(square.width(), square.height(), 1);
    viewer->GotoPage(1);
    const QImage shot = Paint(*viewer);
    // A point 20 pixels inside the page image's top-left corner, moved from content to viewport
    // coordinates by the scroll position.
    const QPoint inside = square.topLeft() - viewer->ScrollPosition() + QPoint(20, 20);
    EXPECT_EQ(shot.pixelColor(inside), QColor(0, 0, 255));
}

// The renderer is replaced by a function of the key, so every entry has known pixels: a fill
// depending on the key plus a striped row every 7 rows whose colour depends on x, y and the key.
TEST_F(ViewerTest, CacheKeepsFourBitmapsAndCompressesTheRest)
{
    // A fake renderer: a distinct image per key, counted.
    TPDFPageCache cache([](int key) {
        QImage image(120, 80, QImage::Format_RGB888);
        image.fill(QColor(key * 20 % 256, 255, 255));
        for (int y = 0; y < 80; y += 7)
            for (int x = 0; x < 120; ++x)
                image.setPixelColor(x, y, QColor((x * key) % 256, y, key));
        return image;
    });
    // Lists the entries from front (most recent) to back, each with B when it still holds a bitmap
    // and c when it only holds compressed data.
    auto states = [&] {
        std::string s;
        for (const TPDFPagePartCacheItem &item : cache.Items())
            s += std::to_string(item.Key) + (item.HoldsBitmap() ? "B " : "c ");
        return s;
    };
    auto total = [&] {
        std::size_t sum = 0;
        for (const TPDFPagePartCacheItem &item : cache.Items())
            sum += item.HoldsBitmap() ? 0 : item.Compressed.size();
        return sum;
    };
    // Six renders: the four most recent keep bitmaps and the two oldest are compressed.
    for (int key = 0; key < 6; ++key)
        cache.Get(key);
    EXPECT_EQ(states(), "5B 4B 3B 2B 1c 0c ");
    EXPECT_EQ(cache.CompressedTotal(), total());
    // A bitmap entry is returned as it is, without moving.
    const QImage &three = cache.Get(3);
    // Row 7 is a striped row, so pixel (5,7) of key 3 is (5*3, 7, 3) = (15,7,3).
    EXPECT_EQ(three.pixelColor(5, 7), QColor(15, 7, 3));
    EXPECT_EQ(states(), "5B 4B 3B 2B 1c 0c ");
    // A compressed entry comes back decompressed, unchanged, at the front.
    const int renders = cache.RenderCount();
    // Getting a compressed entry decompresses it without a render and moves it to the front, which
    // pushes key 2 out of the four bitmap places into compressed form.
    const QImage zero = cache.Get(0);
    EXPECT_EQ(cache.RenderCount(), renders);
    // Key 0 gives (3*0, 7, 0) on the striped row, showing that the pixels came back unchanged.
    EXPECT_EQ(zero.pixelColor(3, 7), QColor(0, 7, 0));
    EXPECT_EQ(states(), "0B 5B 4B 3B 2c 1c ");
    EXPECT_EQ(cache.CompressedTotal(), total());
    // A budget for one compressed entry drops the oldest; rendered again when needed.
    const std::size_t one = cache.Items().back().Compressed.size();
    cache.SetCacheSize(one + one / 2);
    EXPECT_EQ(states(), "0B 5B 4B 3B 2c ");
    // Key 1 must be rendered again; making room for it compresses key 3 and drops key 2 to keep
    // within the budget.
    cache.Get(1);
    EXPECT_EQ(cache.RenderCount(), renders + 1);
    EXPECT_EQ(states(), "1B 0B 5B 4B 3c "); // 3 squeezed in, 2 dropped for it
    EXPECT_LE(cache.CompressedTotal(), cache.CacheSize());
    // No budget at all: only the bitmaps remain.
    cache.SetCacheSize(0);
    cache.Get(7);
    EXPECT_EQ(states(), "7B 1B 0B 5B ");
    EXPECT_EQ(cache.CompressedTotal(), 0u);
}

TEST_F(ViewerTest, PagingThroughFortyPagesStaysWithinTheBudget)
{
    // A 40-page report; the viewer's default budget for compressed data is 4,000,000 bytes.
    auto viewer = MakeViewer(Report(40), QSize(900, 600));
    EXPECT_EQ(viewer->CacheSize(), 4000000u);
    std::size_t measuredMax = 0;
    // Paging forward one page at a time: after each paint the current page is at the front,
    // bitmaps only in the first four places, and the compressed bytes counted here match the
    // cache's own total and stay within the budget.
    for (int page = 0; page < 40; ++page) {
        viewer->GotoPage(page);
        Paint(*viewer);
        const auto &items = viewer->Cache().Items();
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.front().Key, page);
        int bitmaps = 0, position = 0;
        std::size_t compressed = 0;
        for (const TPDFPagePartCacheItem &item : items) {
            if (item.HoldsBitmap()) {
                ++bitmaps;
                EXPECT_LT(position, 4) << "a bitmap behind the four most recent entries";
            } else {
                compressed += item.Compressed.size();
            }
            ++position;
        }
        EXPECT_EQ(bitmaps, std::min(page + 1, 4)) << "page " << page;
        EXPECT_EQ(compressed, viewer->Cache().CompressedTotal());
        EXPECT_LE(compressed, viewer->CacheSize());
        measuredMax = std::max(measuredMax, compressed);
    }
    // Each page was rendered exactly once while paging forward.
    EXPECT_EQ(viewer->Cache().RenderCount(), 40);
    // Early pages were dropped; a dropped one is rendered again, a compressed one only unpacked.
    const auto &items = viewer->Cache().Items();
    EXPECT_LT(items.size(), 40u);
    auto holds = [&](int key) {
        return std::any_of(items.begin(), items.end(), [key](const TPDFPagePartCacheItem &i) { return i.Key == key; });
    };
    // Page 0 was dropped to keep the budget, so going back to it costs a render (41).
    ASSERT_FALSE(holds(0));
    viewer->GotoPage(0);
    Paint(*viewer);
    EXPECT_EQ(viewer->Cache().RenderCount(), 41);
    // Searches downward from 35 for a page still held in compressed form; going there only
    // decompresses it, so the render count stays at 41.
    int kept = 35;
    while (kept > 0 && !holds(kept))
        --kept;
    ASSERT_TRUE(holds(kept) && kept < 36);
    viewer->GotoPage(kept);
    Paint(*viewer);
    EXPECT_EQ(viewer->Cache().RenderCount(), 41);
    EXPECT_GT(measuredMax, 0u);
}

TEST_F(ViewerTest, RenderedPageSurvivesCompression)
{
    TPDFReader reader(Report(1));
    TPDFRenderer renderer;
    renderer.SetDocument(&reader);
    // Rendered at 96 dpi and converted to RGB888 so that it can equal the image DecompressBitmap
    // returns.
    const QImage page = renderer.RenderPage(0, 96, 2).convertToFormat(QImage::Format_RGB888);
    const auto packed = TPDFPageCache::CompressBitmap(page);
    // A report page is mostly white, so it must shrink to under a quarter of its raw bytes.
    EXPECT_LT(packed.size(), static_cast<std::size_t>(page.sizeInBytes()) / 4);
    EXPECT_EQ(TPDFPageCache::DecompressBitmap(packed, page.width(), page.height()), page);
    // Data that decompresses to another size is an internal error of the viewer.
    try {
        // One row more than was compressed: the decompressed byte count cannot match, which is
        // reported as an internal error of the viewer unit.
        TPDFPageCache::DecompressBitmap(packed, page.width(), page.height() + 1);
        FAIL() << "no error for a wrong size";
    } catch (const EInternalError &e) {
        EXPECT_EQ(e.unit(), "UnitPDFViewer");
    }
}

// ---------------------------------------------------------------------------------------------
// Links

namespace {

// The first page carries eight annotations, objects 100 to 107 in the order listed; the cases
// below expect object 5 to be the second page and object 7 the third, the /Dests entry to map
// /Third there, and [1 /Fit] to name page index 1.
std::string LinkDocument()
{
    const std::string annots = "/Annots [100 0 R 101 0 R 102 0 R 103 0 R 104 0 R 105 0 R 106 0 R 107 0 R]";
    return Pages(
        {{595, 842, NumberedContent(1), annots},
         {595, 842, NumberedContent(2), ""},
         {595, 842, NumberedContent(3), ""}},
        {
            "<< /Type /Annot /Subtype /Link /Rect [100 700 300 750] /A << /S /GoTo /D [5 0 R /XYZ 0 842 0] >> >>",
            "<< /Type /Annot /Subtype /Link /Rect [300 650 100 600] /Dest /Third >>",
            "<< /Type /Annot /Subtype /Link /Rect [100 500 300 550] /A << /S /URI /URI (https://example.com/a) >> >>",
            "<< /Type /Annot /Subtype /Link /Rect [100 400 300 450] /A << /S /URI /URI (file:///etc/passwd) >> >>",
            "<< /Type /Annot /Subtype /Link /Rect [100 300 300 350] /Dest [1 /Fit] >>",
            "<< /Type /Annot /Subtype /Text /Rect [100 200 300 250] >>",
            "<< /Type /Annot /Subtype /Link /Rect [100 100 300 150] /A << /S /Launch /F (calc) >> >>",
            "<< /Type /Annot /Subtype /Link /Rect [400 100 500 150] /A << /S /GoTo /D (Third) >> >>",
        },
        "/Dests << /Third [7 0 R /Fit] >>");
}

} // namespace

// Link tests run against one 900x700 viewer of the link document, with the desktop opener and the
// annotation event replaced by recorders: opened collects addresses, events collects event kinds,
// and handleKind picks the one kind reported as handled.
class LinkTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        viewer = MakeViewer(LinkDocument(), QSize(900, 700));
        DesktopLinks::SetOpener([this](const QUrl &url) { opened.push_back(url.toString().toStdString()); });
        viewer->OnAnnotation = [this](TPDFViewer &, TPDFDictionary *, TPDFAnnotationKind kind, bool &handled) {
            events.push_back(kind);
            handled = handleKind.has_value() && *handleKind == kind;
        };
    }
    void TearDown() override
    {
        // The opener lambda captures this fixture, so it is removed before the fixture goes away
        // and no later test can call into it.
        DesktopLinks::SetOpener(nullptr);
        viewer.reset();
        ViewerTest::TearDown();
    }
    // The content point of a point (PDF units) on the first page.
    QPoint ContentAt(double x, double y) const
    {
        // Scales a PDF point onto the first page's image and flips y, because PDF y grows upward;
        // (0,842) maps to the image's top-left, and the casts truncate.
        const QRect image = viewer->PageInfos()[0].Parts[0].Rect;
        return {image.left() + static_cast<int>(x * image.width() / 595.0),
                image.top() + static_cast<int>((842 - y) * image.height() / 842.0)};
    }
    // Its viewport point, after scrolling it into view when needed.
    QPoint At(double x, double y)
    {
        // When the point would sit in the bottom 20 pixels or above the view, scrolls so that it
        // lands 300 pixels below the top (or at the very top); the result is then shifted by
        // scroll position and margins into viewport coordinates.
        const QPoint content = ContentAt(x, y);
        if (content.y() - viewer->ScrollPosition().y() > viewer->VisibleSize().height() - 20 ||
            content.y() < viewer->ScrollPosition().y())
            viewer->ScrollTo(0, std::max(0, content.y() - 300));
        return content - viewer->ScrollPosition() + viewer->Margins();
    }
    void Click(double x, double y)
    {
        // Scrolling back to the top first makes every click independent of where an earlier click
        // or link left the view.
        viewer->ScrollTo(0, 0);
        QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, At(x, y));
    }

    std::unique_ptr<TPDFViewer> viewer;
    std::vector<std::string> opened;
    std::vector<TPDFAnnotationKind> events;
    std::optional<TPDFAnnotationKind> handleKind;
};

TEST_F(LinkTest, PagePointsMapToPageCoordinates)
{
    const QRect image = viewer->PageInfos()[0].Parts[0].Rect;
    // ContentToPage inverts ContentAt: the image's top-left is page point (0,842) and its centre
    // is near (297.5,421).
    const QPointF topLeft = viewer->ContentToPage(0, image.topLeft());
    EXPECT_NEAR(topLeft.x(), 0, 1e-9);
    EXPECT_NEAR(topLeft.y(), 842, 1e-9);
    const QPointF middle = viewer->ContentToPage(0, image.topLeft() + QPoint(image.width() / 2, image.height() / 2));
    EXPECT_NEAR(middle.x(), 297.5, 1.0);
    EXPECT_NEAR(middle.y(), 421, 1.0);
    // Hit testing against Rect [100 700 300 750]: (200,725) and the near corner (101,701) are
    // inside, (50,725) is left of it and (200,760) above it.
    EXPECT_NE(viewer->AnnotationAt(ContentAt(200, 725)), nullptr);
    EXPECT_NE(viewer->AnnotationAt(ContentAt(101, 701)), nullptr);
    EXPECT_EQ(viewer->AnnotationAt(ContentAt(50, 725)), nullptr);
    EXPECT_EQ(viewer->AnnotationAt(ContentAt(200, 760)), nullptr);
}

TEST_F(LinkTest, DestinationsLeadToTheirPages)
{
    struct Case {
        const char *name;
        double x, y;
        int page;
    } cases[] = {
        {"GoTo with a page object", 200, 725, 1},
        {"named destination through Dests (Rect given upside down)", 200, 625, 2},
        {"page number", 200, 325, 1},
        {"GoTo with a string name", 450, 125, 2},
    };
    // Each destination form must make its page current and put that page's top at the top of the
    // view.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Click(c.x, c.y);
        EXPECT_EQ(viewer->CurrentPage(), c.page);
        EXPECT_EQ(viewer->ScrollPosition().y(), viewer->PageInfos()[c.page].Rect.top());
    }
}

TEST_F(LinkTest, EventsCursorAndHandledFlags)
{
    // Entering a link sets the pointing-hand cursor; moving straight to another link gives a leave
    // and an enter, and moving to empty page area a leave and the arrow cursor.
    QTest::mouseMove(viewer->viewport(), At(200, 725));
    EXPECT_EQ(viewer->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(viewer->viewport(), At(200, 525));
    QTest::mouseMove(viewer->viewport(), At(50, 50));
    EXPECT_EQ(viewer->viewport()->cursor().shape(), Qt::ArrowCursor);
    using K = TPDFAnnotationKind;
    EXPECT_EQ(events, (std::vector<K>{K::akMouseEnter, K::akMouseLeave, K::akMouseEnter, K::akMouseLeave}));

    events.clear();
    // A full click gives enter, down, up and click in that order, follows the GoTo to page 1, and
    // leaves the mode in hand-drag.
    Click(200, 725);
    EXPECT_EQ(events, (std::vector<K>{K::akMouseEnter, K::akMouseDown, K::akMouseUp, K::akMouseClick}));
    EXPECT_EQ(viewer->CurrentPage(), 1);
    EXPECT_EQ(viewer->Mode(), TViewerMode::vmHandDrag);

    // A handled click is not followed; neither is an action the OnAction handler takes.
    handleKind = K::akMouseClick;
    // Click scrolls back to page 0 first, so staying on page 0 means the handled click was not
    // followed.
    Click(200, 725);
    EXPECT_EQ(viewer->CurrentPage(), 0);
    handleKind.reset();
    int actions = 0;
    // The action handler claims GoTo actions: it is called once, and the viewer does not move.
    viewer->OnAction = [&](TPDFViewer &, TPDFDictionary *action, bool &handled) {
        ++actions;
        handled = action->NameOf("S") == "GoTo";
    };
    Click(200, 725);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(viewer->CurrentPage(), 0);

    // Press on one link, release on another: no click.
    events.clear();
    viewer->ScrollTo(0, 0);
    // The press is on the web link and the release on the page-number link, so no click event is
    // raised.
    QTest::mousePress(viewer->viewport(), Qt::LeftButton, {}, At(200, 525));
    QTest::mouseRelease(viewer->viewport(), Qt::LeftButton, {}, At(200, 325));
    EXPECT_EQ(std::count(events.begin(), events.end(), K::akMouseClick), 0);
    EXPECT_EQ(viewer->Mode(), TViewerMode::vmHandDrag);
}

TEST_F(LinkTest, WebAddressesGoToTheDesktopOtherSchemesAreRefused)
{
    // The https link reaches the opener; the file: link is refused and noted in the diagnostics
    // with its address.
    Click(200, 525);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/a"});
    Click(200, 425);
    EXPECT_EQ(opened.size(), 1u) << "a file: address was handed to the desktop";
    ASSERT_FALSE(viewer->Diagnostics().empty());
    EXPECT_NE(viewer->Diagnostics().back().find("file:///etc/passwd"), std::string::npos);

    struct Case {
        std::string uri;
        bool opens;
    } cases[] = {
        {"http://x.org/", true},     {"HTTPS://x.org/", true}, {"mailto:a@b.c", true},  {"javascript:alert(1)", false},
        {"smb://host/share", false}, {"/etc/passwd", false},   {"relative.pdf", false}, {"", false}};
    // Only http and https, in any letter case, and mailto reach the opener; other schemes, bare
    // paths, relative names and an empty address are refused.
    for (const Case &c : cases) {
        opened.clear();
        viewer->OpenURI(c.uri);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.uri;
    }
    // OnURIAction may take the address itself.
    opened.clear();
    std::string seen;
    // A handler that sets handled takes the address itself, and the opener is then not called.
    viewer->OnURIAction = [&](TPDFViewer &, const std::string &uri, bool &handled) {
        seen = uri;
        handled = true;
    };
    Click(200, 525);
    EXPECT_EQ(seen, "https://example.com/a");
    EXPECT_TRUE(opened.empty());
}

TEST_F(LinkTest, UnknownAnnotationsAndActionsOnlyProduceDiagnostics)
{
    // (200,225) is the Text annotation and (200,125) the Launch link; neither kind is acted on,
    // and each only adds a diagnostic.
    Click(200, 225);
    EXPECT_EQ(viewer->Diagnostics().back(), "Unknown Annotation: Text");
    Click(200, 125);
    EXPECT_EQ(viewer->Diagnostics().back(), "Unknown action: Launch");
    EXPECT_EQ(viewer->CurrentPage(), 0);
    // With interaction off, a click on the GoTo link does not move the view.
    viewer->SetInteractive(false);
    Click(200, 725);
    EXPECT_EQ(viewer->ScrollPosition().y(), 0);
}

// ---------------------------------------------------------------------------------------------
// The frame

class FrameTest : public ViewerTest {
protected:
    // Language texts for the frame tests; the expected captions below ("Save it", "Zoom level",
    // "Fit width") come from here.
    std::string LangText() const override
    {
        return "[enUS]\nTfraPDFViewer.Save=Save it\nTfraPDFViewer.Zoom=Zoom level\nTfraPDFViewer.FitWidth=Fit width\n"
               "TfraPDFViewer.PageOf=of %1\nTfraPDFViewer.LinkRefused=Not opened: %1\n";
    }
};

TEST_F(FrameTest, ZoomTexts)
{
    // A trailing percent sign is optional and decimals are kept; text that gives no number,
    // including "" and "%", falls back to 100.
    struct Case {
        const char *text;
        double zoom;
    } cases[] = {{"33%", 33},  {"100%", 100}, {"200%", 200}, {"12.5%", 12.5},
                 {"abc", 100}, {"", 100},     {"%", 100},    {"50", 50}};
    for (const Case &c : cases)
        EXPECT_EQ(TfraPDFViewer::ZoomFromText(QString::fromLatin1(c.text)), c.zoom) << c.text;
}

TEST_F(FrameTest, EmptyOrConsumedStreamHidesTheViewer)
{
    // The zoom box lists the fixed percentages with Fit width last, at index 8, and starts at 100
    // %.
    TfraPDFViewer frame;
    frame.resize(800, 600);
    frame.show();
    QStringList items;
    for (int i = 0; i < frame.ZoomBox()->count(); ++i)
        items << frame.ZoomBox()->itemText(i);
    EXPECT_EQ(items, QStringList({"25%", "33%", "50%", "75%", "100%", "125%", "150%", "200%", "Fit width"}));
    EXPECT_EQ(frame.FitWidthIndex(), 8);
    EXPECT_EQ(frame.ZoomBox()->currentText(), "100%");
    EXPECT_EQ(frame.SaveAction()->text(), "Save it");
    EXPECT_EQ(frame.ZoomBox()->accessibleName(), "Zoom level");
    EXPECT_FALSE(frame.Viewer()->accessibleName().isEmpty());

    // A document is shown exactly when the viewer is visible and the caption hidden, with save,
    // print and zoom enabled only then.
    auto expectShown = [&](bool shown) {
        EXPECT_EQ(frame.Viewer()->isVisible(), shown);
        EXPECT_EQ(frame.CaptionLabel()->isVisible(), !shown);
        EXPECT_EQ(frame.SaveButton()->isEnabled(), shown);
        EXPECT_EQ(frame.PrintButton()->isEnabled(), shown);
        EXPECT_EQ(frame.ZoomBox()->isEnabled(), shown);
    };
    const std::string pdf = Pages({{595, 842, NumberedContent(1), ""}});
    // An empty stream hides the viewer and shows the title in the caption label instead.
    std::istringstream empty("");
    frame.SetDocument("Counting", &empty, "empty.pdf");
    expectShown(false);
    EXPECT_EQ(frame.CaptionLabel()->text(), "Counting");

    std::istringstream good(pdf);
    frame.SetDocument("Counting", &good, "one.pdf");
    expectShown(true);
    EXPECT_EQ(frame.Viewer()->Document()->PageCount(), 1);

    // A stream already at its end counts as empty and also clears the viewer's document.
    std::istringstream consumed(pdf);
    consumed.seekg(0, std::ios::end);
    frame.SetDocument("Nothing", &consumed, "");
    expectShown(false);
    EXPECT_EQ(frame.Viewer()->Document(), nullptr);

    // The document starts at the stream's position.
    std::istringstream offset("junk" + pdf);
    // Reading starts at the stream's current position, so the four junk bytes before the PDF are
    // skipped.
    offset.seekg(4);
    frame.SetDocument("Counting", &offset, "one.pdf");
    expectShown(true);

    // A null stream is treated like an empty one.
    frame.SetDocument("Counting", nullptr, "");
    expectShown(false);

    // Bytes that are no PDF: reported, and the viewer is cleared.
    std::istringstream bad("not a PDF at all, certainly not");
    // Bytes that are no PDF throw to the caller and still leave the frame in its empty state.
    EXPECT_THROW(frame.SetDocument("Counting", &bad, ""), std::exception);
    expectShown(false);
}

// Each report handed to the frame is drawn by the first paint after it, page 1 rendered once and
// nothing before that paint; the page shows the new document's own pixels even where the bitmap
// of the previous one is reused (a white page after a blue one, a smaller page, another zoom).
TEST_F(FrameTest, FirstPaintRendersPageOneOnceWithTheNewDocumentsPixels)
{
    TfraPDFViewer frame;
    frame.resize(800, 600);
    frame.show();
    // Lets the show events and first paint finish, so that only the paints caused by each
    // SetDocument are counted.
    QCoreApplication::processEvents();
    TPDFViewer &viewer = *frame.Viewer();

    struct Case {
        const char *name;
        std::string pdf;
        const char *zoom;
    } cases[] = {
        {"blue A4", Pages({{595, 842, "0 0 1 rg 0 0 595 842 re f", ""}}), "100%"},
        {"A4 red at the bottom", Pages({{595, 842, "1 0 0 rg 0 0 595 200 re f", ""}}), "100%"},
        {"three-page report", Report(3), "100%"},
        {"small green page", Pages({{300, 200, "0 1 0 rg 50 50 100 100 re f", ""}}), "100%"},
        {"three-page report at half size", Report(3), "50%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        frame.ZoomBox()->setCurrentText(QString::fromLatin1(c.zoom));
        // Counting renders around SetDocument proves that loading alone renders nothing; the
        // processEvents paint then sends page 1 to the worker, and after the wait exactly one
        // render has been added.
        const int before = viewer.Cache().RenderCount();
        std::istringstream stream(c.pdf);
        frame.SetDocument("Counting", &stream, "report.pdf");
        EXPECT_EQ(viewer.Cache().RenderCount(), before) << "rendered before the paint";
        QCoreApplication::processEvents();
        EXPECT_FALSE(viewer.LastRepainted().isEmpty());
        WaitForPages(viewer);
        EXPECT_EQ(viewer.Cache().RenderCount(), before + 1);
        ASSERT_FALSE(viewer.Cache().Items().empty());
        // The front entry must be key 0, the single part of page 1.
        const TPDFPagePartCacheItem &page = viewer.Cache().Items().front();
        EXPECT_EQ(page.Key, 0);

        TPDFReader reader(c.pdf);
        TPDFRenderer renderer;
        renderer.SetDocument(&reader);
        // The expected image is rendered independently at the viewer's resolution times the zoom
        // from the box; exact equality shows that no pixels of the previous document remain in a
        // reused bitmap.
        const double dpi = viewer.DpiX() * TfraPDFViewer::ZoomFromText(QString::fromLatin1(c.zoom)) / 100.0;
        const QImage expected = renderer.RenderPage(0, dpi, 2).convertToFormat(QImage::Format_RGB888);
        EXPECT_TRUE(page.Bitmap == expected);
    }
}

TEST_F(FrameTest, ZoomBoxAddActionAndCaptions)
{
    TfraPDFViewer frame;
    frame.resize(800, 600);
    frame.show();
    std::istringstream stream(Pages({{595, 842, NumberedContent(1), ""}, {595, 842, NumberedContent(2), ""}}));
    frame.SetDocument("Counting", &stream, "two.pdf");
    QComboBox *zoom = frame.ZoomBox();
    // Typing a zoom text and pressing Return applies it to the viewer.
    zoom->lineEdit()->selectAll();
    QTest::keyClicks(zoom->lineEdit(), "33%");
    QTest::keyClick(zoom->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(frame.Viewer()->Zoom(), 33);
    zoom->setCurrentIndex(zoom->findText("200%"));
    // setCurrentIndex does not emit textActivated, which Qt emits only for user choices, so the
    // signal is emitted here by hand as a user pick would.
    emit zoom->textActivated("200%");
    EXPECT_EQ(frame.Viewer()->Zoom(), 200);

    // AddAction puts a tool button for the action just before the zoom box in the same layout,
    // moving the zoom box one place on.
    QLayout *bar = zoom->parentWidget()->layout();
    const int before = bar->indexOf(zoom);
    QAction csv("CSV");
    frame.AddAction(&csv);
    EXPECT_EQ(bar->indexOf(zoom), before + 1);
    auto *button = qobject_cast<QToolButton *>(bar->itemAt(before)->widget());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->defaultAction(), &csv);
    // An added action is enabled while a document is shown and disabled once an empty stream
    // clears it.
    EXPECT_TRUE(csv.isEnabled());

    // The argument order is save text, save tooltip, print tooltip, print text, as the checks
    // below show.
    frame.SetCaptions("Bewaar", "Bewaar het rapport", "Druk het rapport af", "Druk af");
    EXPECT_EQ(frame.SaveAction()->text(), "Bewaar");
    EXPECT_EQ(frame.SaveAction()->toolTip(), "Bewaar het rapport");
    EXPECT_EQ(frame.PrintAction()->text(), "Druk af");
    EXPECT_EQ(frame.PrintAction()->toolTip(), "Druk het rapport af");

    std::istringstream empty;
    frame.SetDocument("Counting", &empty, "");
    EXPECT_FALSE(csv.isEnabled());
}

TEST_F(FrameTest, SaveWritesTheOriginalBytesAndPrintUsesThePrinter)
{
    TfraPDFViewer frame;
    frame.resize(800, 600);
    frame.show();
    const std::string pdf = Report(2);
    std::istringstream stream(pdf);
    frame.SetDocument("Counting", &stream, "Counting 7.pdf");
    // The target already exists with other content, so the save must replace it with the original
    // document bytes.
    const QString target = TempPath("saved.pdf");
    WriteTextFile(target, "an older file in the way");
    QString proposal;
    // Stands in for the file dialog: it receives the proposed name, the file name given to
    // SetDocument, and returns the path to write.
    frame.SaveDialog = [&](const QString &p) {
        proposal = p;
        return target;
    };
    frame.SaveAction()->trigger();
    EXPECT_EQ(proposal, "Counting 7.pdf");
    EXPECT_EQ(ReadFile(target), pdf);
    // Besides the language file, only the saved file is in the directory, so saving leaves no
    // temporary file behind.
    EXPECT_EQ(QDir(TempPath("")).entryList(QDir::Files), QStringList({"saved.pdf", "test.lang"})); // no temporary left

    // An empty path means the dialog was cancelled; the existing file must stay as it is.
    frame.SaveDialog = [](const QString &) { return QString(); }; // cancelled: nothing written
    WriteTextFile(target, "kept");
    frame.SaveAction()->trigger();
    EXPECT_EQ(ReadFile(target), "kept");

    const QString printed = TempPath("printed.pdf");
    // Stands in for the print dialog: it points the printer at a PDF file and returns true so the
    // job goes ahead.
    frame.PrintDialog = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        return true;
    };
    frame.PrintAction()->trigger();
    EXPECT_EQ(TPDFReader::FromFile(printed.toStdString())->PageCount(), 2);
    frame.MailAction()->trigger(); // does nothing
    // No action above reported an error through the message service.
    EXPECT_TRUE(Messages::LastError().isEmpty()) << Messages::LastError().toStdString();
}

TEST(ViewerTexts, EveryKeyInEveryLanguage)
{
    // Each non-empty line not starting with ';' is either a section header or a key=value line; a
    // line without '=' counts in full as a key, because find returns npos and substr then takes
    // the whole line.
    std::ifstream f(TW_SOURCE_DIR "/data/lang/viewer.lang");
    std::map<std::string, std::set<std::string>> keys;
    std::string line, section;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[')
            section = line;
        else
            keys[section].insert(line.substr(0, line.find('=')));
    }
    // Exactly three language sections, and all three must define the same set of keys.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_FALSE(keys["[enUS]"].empty());
    EXPECT_EQ(keys["[enUS]"], keys["[nlNL]"]);
    EXPECT_EQ(keys["[enUS]"], keys["[deDE]"]);
}

TW_GUI_TEST_MAIN()
