// The viewer's pages are drawn in a worker thread: the window answers, scrolls, zooms and closes
// while a page is being drawn, results of an older zoom are dropped, and a page that fails shows
// its error in its place while the others draw. The worker is held at a gate (BeforeRender) so
// that "while a page is being drawn" is a state the test waits for, not a guess about timing.
#include "app/viewer/PDFViewer.h"
#include "app/viewer/PDFViewerFrame.h"

#include "../app/AppTestFixture.h"
#include "viewer_documents.h"

#include <QComboBox>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>

using namespace viewer_docs;

namespace {

// Holds the worker before each page until opened; counts the pages that reached it.
class Gate {
public:
    std::function<void(int)> Hook()
    {
        return [state = m_state](int page) {
            std::unique_lock<std::mutex> lock(state->lock);
            state->entered.push_back(page);
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
        };
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    std::vector<int> Entered() const
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        return m_state->entered;
    }
    ~Gate() { Open(); }

private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable changed;
        std::vector<int> entered;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A page that costs real work within the renderer's budget: a form of 200 stroked segments drawn
// a thousand times; then light pages.
std::string SlowDocument(int lightPages)
{
    std::string form;
    for (int i = 0; i < 200; ++i)
        form +=
            std::to_string(i % 50 * 10) + " " + std::to_string(i * 4) + " m 590 " + std::to_string(800 - i * 4) + " l ";
    form += "S";
    std::string slow = "0 0 1 RG ";
    for (int i = 0; i < 1000; ++i)
        slow += "/X Do ";
    PdfBuilder b;
    std::string kids = "3 0 R ";
    for (int i = 0; i < lightPages; ++i)
        kids += std::to_string(10 + 2 * i) + " 0 R ";
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(lightPages + 1) + " >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                "/Resources << /XObject << /X 5 0 R >> >> >>");
    b.Object(4, "<< /Length " + std::to_string(slow.size()) + " >>\nstream\n" + slow + "\nendstream");
    b.Object(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] /Length " + std::to_string(form.size()) +
                    " >>\nstream\n" + form + "\nendstream");
    for (int i = 0; i < lightPages; ++i) {
        const std::string content = "0 0 1 rg 0 0 595 842 re f";
        b.Object(10 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                                 std::to_string(11 + 2 * i) + " 0 R >>");
        b.Object(11 + 2 * i,
                 "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    return b.Finish();
}

class WorkerTest : public AppTest {
protected:
    std::string LangText() const override { return "[enUS]\nTfraPDFViewer.RenderingPage=Rendering page %1\n"; }
    void TearDown() override
    {
        // Every page a test left in the worker ends before the next test.
        EXPECT_TRUE(TPDFViewer::WorkerPool().waitForDone(120000));
        AppTest::TearDown();
    }
    static void WaitForPages(TPDFViewer &viewer)
    {
        viewer.viewport()->grab();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer.Rendering(); }, 120000)) << "the worker never finished";
    }
    // The colour of a content point in the visible area (repainted first).
    static QColor ColourAt(TPDFViewer &viewer, QPoint content)
    {
        const QImage shot = viewer.viewport()->grab().toImage();
        return shot.pixelColor(content - viewer.ScrollPosition() + viewer.Margins());
    }
};

} // namespace

TEST_F(WorkerTest, WindowScrollsZoomsAndClosesWhileAPageIsDrawn)
{
    // Two pages are held at once below; the viewer's pool has at least two threads.
    ASSERT_GE(TPDFViewer::WorkerPool().maxThreadCount(), 2);
    Gate gate;
    QPointer<QWidget> window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto *frame = new TfraPDFViewer(window);
    (new QVBoxLayout(window))->addWidget(frame);
    window->resize(700, 600);
    frame->Viewer()->BeforeRender = gate.Hook();
    window->show();
    std::istringstream stream(SlowDocument(3));
    frame->SetDocument("Counting", &stream, "slow.pdf");
    TPDFViewer *viewer = frame->Viewer();

    // The first paint sends page 1 to the worker, where it stays; its place shows the placeholder.
    viewer->viewport()->grab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Entered().size() == 1; }, 60000));
    EXPECT_TRUE(viewer->Rendering());
    const QRect page1 = viewer->PageInfos()[0].Parts[0].Rect;
    EXPECT_EQ(ColourAt(*viewer, page1.topLeft() + QPoint(30, 30)), QColor(0xD8, 0xD8, 0xD8));

    // The event loop runs: a timer fires.
    bool fired = false;
    QTimer::singleShot(0, viewer, [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 60000));
    // Scrolling.
    QTest::keyClick(viewer, Qt::Key_PageDown);
    EXPECT_EQ(viewer->ScrollPosition().y(), viewer->PageStep());
    // Zooming (Ctrl+wheel), which lays the pages out anew while page 1 is still in the worker.
    QWheelEvent wheel(QPointF(50, 50), viewer->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer->viewport(), &wheel);
    EXPECT_EQ(viewer->Zoom(), 125);
    EXPECT_EQ(frame->ZoomBox()->currentText(), "125%");
    // The new layout's pages go to a new worker at once; it too is held at the gate.
    viewer->viewport()->grab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Entered().size() == 2; }, 60000));
    EXPECT_EQ(gate.Entered().back(), viewer->CurrentPage());

    // Qt's raster engine splits large fills on the GUI thread over the global thread pool and
    // waits for them: the held pages must not occupy that pool, or painting would stop here.
    QImage large(3000, 3000, QImage::Format_ARGB32_Premultiplied);
    QPainter(&large).fillRect(large.rect(), QColor(10, 20, 30, 128));
    EXPECT_EQ(large.pixelColor(1500, 1500).alpha(), 128);

    // Closing returns while both pages are held: nothing waits for the worker.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(gate.Entered().size(), 2u);

    // The worker then draws the slow page for no one; its result is thrown away safely.
    gate.Open();
    EXPECT_TRUE(TPDFViewer::WorkerPool().waitForDone(120000));
    QCoreApplication::processEvents();
}

TEST_F(WorkerTest, ResultOfAnOlderZoomIsDropped)
{
    Gate gate;
    TPDFViewer viewer;
    viewer.resize(600, 500);
    viewer.BeforeRender = gate.Hook();
    viewer.show();
    std::istringstream stream(Pages({{595, 842, "0 0 1 rg 0 0 595 842 re f", ""}}));
    viewer.LoadFromStream(stream);
    viewer.viewport()->grab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Entered().size() == 1; }, 60000));
    viewer.SetZoom(50); // page 1 at 100 % is still in the worker
    viewer.viewport()->grab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Entered().size() == 2; }, 60000));
    gate.Open();
    EXPECT_TRUE(TPDFViewer::WorkerPool().waitForDone(60000));
    WaitForPages(viewer);
    QCoreApplication::processEvents();
    // Only the 50 % image was taken: one page entered the cache, of the new layout's size.
    EXPECT_EQ(viewer.RenderedPages(), 1);
    ASSERT_EQ(viewer.Cache().Items().size(), 1u);
    EXPECT_EQ(viewer.Cache().Items().front().Bitmap.size(), viewer.PageInfos()[0].Parts[0].Rect.size());
    EXPECT_EQ(ColourAt(viewer, viewer.PageInfos()[0].Parts[0].Rect.center()), QColor(0, 0, 255));
}

TEST_F(WorkerTest, FailingPageShowsItsErrorWhileTheOthersDraw)
{
    // Page 2's annotation list cannot be read at all, which fails that page.
    auto viewer = std::make_unique<TPDFViewer>();
    viewer->resize(900, 800);
    viewer->show();
    std::istringstream stream(Pages({{595, 842, "0 0 1 rg 0 0 595 842 re f", ""},
                                     {595, 842, "0 0 1 rg 0 0 595 842 re f", "/Annots 100 0 R"},
                                     {595, 842, "0 0 1 rg 0 0 595 842 re f", ""}},
                                    {"<< /A [ >>"}));
    viewer->LoadFromStream(stream);
    viewer->SetZoom(20); // all three pages in view
    WaitForPages(*viewer);
    ASSERT_EQ(viewer->RenderedPages(), 3);
    const QImage shot = viewer->viewport()->grab().toImage();
    auto count = [&](int page, auto predicate) {
        const QRect rect =
            viewer->PageInfos()[page].Parts[0].Rect.translated(viewer->Margins() - viewer->ScrollPosition());
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                n += predicate(shot.pixelColor(x, y));
        return n;
    };
    const auto red = [](QColor c) { return c.red() > 180 && c.green() < 100 && c.blue() < 100; };
    const auto blue = [](QColor c) { return c == QColor(0, 0, 255); };
    struct Case {
        int page;
        bool fails;
    } cases[] = {{0, false}, {1, true}, {2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        const int area =
            viewer->PageInfos()[c.page].Parts[0].Rect.width() * viewer->PageInfos()[c.page].Parts[0].Rect.height();
        if (c.fails) {
            EXPECT_GT(count(c.page, red), 30) << "the error is written in the page's place";
            EXPECT_EQ(count(c.page, blue), 0);
        } else {
            EXPECT_EQ(count(c.page, blue), area) << "the page is drawn whole";
        }
    }
}

TW_GUI_TEST_MAIN()
