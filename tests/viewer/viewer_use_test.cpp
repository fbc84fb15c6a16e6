// The viewer as people use it: a typed zoom, Ctrl+wheel and Ctrl+plus/minus, fit to width, Page
// Down with an overlap, the page field, the outline, named destinations, the status line for a
// link not followed, and link borders.
#include "app/viewer/PDFViewer.h"
#include "app/viewer/PDFViewerFrame.h"
#include "pdf/PDFOutline.h"

#include "../app/AppTestFixture.h"
#include "viewer_documents.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include <sstream>

using namespace viewer_docs;

namespace {

// Four pages; an outline of three entries (one with a child) reaching its pages by a name in the
// Names tree, a GoTo action to a name in the catalog's Dests, and explicit destinations; links on
// page 1 to a named destination, to an unknown name and to a file, and links with borders.
std::string NavigationDocument()
{
    // The seven link annotations all go on page 1 (object 3); they are the last seven of the extra
    // objects, which Pages numbers from 100, so the first one here is object 109.
    const std::string annots = "/Annots [109 0 R 110 0 R 111 0 R 112 0 R 113 0 R 114 0 R 115 0 R]";
    // Pages puts the pages at objects 3, 5, 7 and 9, so a destination to 9 0 R means page index 3
    // in the zero-based numbering CurrentPage uses. Traced: chap.one leads to 5 0 R, page 1; /Old
    // in the catalog's Dests leads to 7 0 R, page 2; chap.two leads to dictionary 108, whose /D
    // holds 9 0 R, page 3.
    return Pages(
        {{595, 842, "", annots}, {595, 842, "", ""}, {595, 842, "", ""}, {595, 842, "", ""}},
        {
            "<< /Type /Outlines /First 102 0 R /Last 104 0 R /Count 3 >>",                  // 100
            "<< /Kids [105 0 R 106 0 R] >>",                                                // 101
            "<< /Title (Chapter one) /Parent 100 0 R /Next 103 0 R /Dest (chap.one) >>",    // 102
            "<< /Title <FEFF00DC006200650072> /Parent 100 0 R /Prev 102 0 R /Next 104 0 R " // 103
            "/A << /S /GoTo /D /Old >> /First 107 0 R /Last 107 0 R /Count 1 >>",
            "<< /Title (Last page) /Parent 100 0 R /Prev 103 0 R /Dest [9 0 R /XYZ 0 842 0] >>", // 104
            "<< /Limits [(a) (chap.one)] /Names [(a) [3 0 R /Fit] (chap.one) [5 0 R /Fit]] >>",  // 105
            "<< /Limits [(chap.two) (z)] /Names [(chap.two) 108 0 R] >>",                        // 106
            "<< /Title (Section) /Parent 103 0 R /Dest (chap.two) >>",                           // 107
            "<< /D [9 0 R /Fit] >>",                                                             // 108
            "<< /Type /Annot /Subtype /Link /Rect [100 700 300 750] /Dest (chap.two) >>",        // 109
            "<< /Type /Annot /Subtype /Link /Rect [100 600 300 650] /Dest (nowhere) >>",         // 110
            "<< /Type /Annot /Subtype /Link /Rect [100 500 300 550] /A << /S /URI /URI (file:///etc/passwd) >> >>",
            "<< /Type /Annot /Subtype /Link /Rect [100 400 300 450] /Border [0 0 2] /C [1 0 0] /Dest [3 0 R /Fit] >>",
            "<< /Type /Annot /Subtype /Link /Rect [100 300 300 350] /Border [0 0 0] /C [0 1 0] /Dest [3 0 R /Fit] >>",
            "<< /Type /Annot /Subtype /Link /Rect [350 300 500 350] /BS << /W 3 /S /U >> /C [0 0 1] /Dest [3 0 R] >>",
            "<< /Type /Annot /Subtype /Link /Rect [350 400 500 450] /C [1 0 0] /Dest [3 0 R /Fit] >>", // 115
        },
        "/Outlines 100 0 R /Names << /Dests 101 0 R >> /Dests << /Old [7 0 R /Fit] >>");
}

// Each test gets a fresh viewer frame, 800 by 700 and shown on screen, with the language strings
// below.
class UseTest : public AppTest {
protected:
    // These are the texts the tests compare against: the zoom box's fit entry, the page field's
    // suffix (%1 becomes the page count, so " of 5"), accessible names, and the status messages,
    // where %1 becomes the destination name or the link's address.
    std::string LangText() const override
    {
        return "[enUS]\nTfraPDFViewer.FitWidth=Fit width\nTfraPDFViewer.PageOf=of %1\nTfraPDFViewer.Page=Page\n"
               "TfraPDFViewer.Contents=Contents\nTfraPDFViewer.Status=Status\n"
               "TfraPDFViewer.LinkRefused=Not opened: %1\nTfraPDFViewer.DestinationUnknown=No destination %1\n";
    }
    void SetUp() override
    {
        AppTest::SetUp();
        frame = std::make_unique<TfraPDFViewer>();
        frame->resize(800, 700);
        // The frame is shown so that the isVisible checks can be true; Qt reports a widget visible
        // only when it and its ancestors are shown.
        frame->show();
    }
    void TearDown() override
    {
        // The frame is destroyed before the base teardown, the reverse of the order in SetUp.
        frame.reset();
        AppTest::TearDown();
    }
    TPDFViewer &Viewer() { return *frame->Viewer(); }
    void Show(const std::string &pdf)
    {
        // The stream lives only for this call, so the helper relies on SetDocument reading the
        // document from it before returning.
        std::istringstream stream(pdf);
        frame->SetDocument("Counting", &stream, "test.pdf");
        QCoreApplication::processEvents(); // the frame's layout gives the viewer its size
    }
    void Resize(int width, int height)
    {
        // Processing events delivers the resize, so the viewer's visible size is current before a
        // test measures it.
        frame->resize(width, height);
        QCoreApplication::processEvents();
    }
    void TypeZoom(const QString &text)
    {
        QLineEdit *edit = frame->ZoomBox()->lineEdit();
        // Selecting all first makes the typed text replace the current entry instead of being
        // appended to it; Return then confirms it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void Wheel(int notches, Qt::KeyboardModifiers modifiers)
    {
        // 120 is Qt's angle delta for one wheel notch, and a positive y means up, so notches of -1
        // turn the wheel down. The event goes to the viewport, where a scroll area receives its
        // wheel events.
        QWheelEvent event(QPointF(50, 50), Viewer().viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Viewer().viewport(), &event);
    }
    // The viewport point of a point (PDF units) on page 1, scrolled to the top.
    QPoint OnFirstPage(double x, double y)
    {
        // Scrolling to the top makes the result independent of where earlier steps left the view.
        Viewer().ScrollTo(0, 0);
        // The rectangle of page 1's first image part is in content coordinates at the current
        // zoom.
        const QRect image = Viewer().PageInfos()[0].Parts[0].Rect;
        // PDF y grows upward, so 842 - y gives the distance from the page's top, scaled by the
        // image's height over 842; for y = 725 that is 117 units, about a seventh of the image
        // height.
        const QPoint content(image.left() + static_cast<int>(x * image.width() / 595.0),
                             image.top() + static_cast<int>((842 - y) * image.height() / 842.0));
        // Content coordinates become viewport coordinates by removing the scroll offset and adding
        // the viewer's margins.
        return content - Viewer().ScrollPosition() + Viewer().Margins();
    }

    std::unique_ptr<TfraPDFViewer> frame;
};

} // namespace

TEST_F(UseTest, TypedZoomIsAppliedAndShown)
{
    Show(Pages({{595, 842, NumberedContent(1), ""}, {595, 842, NumberedContent(2), ""}}));
    struct Case {
        const char *typed;
        double zoom;
        const char *shown;
    } cases[] = {
        {"80", 80, "80%"},    {"80%", 80, "80%"},    {" 150 % ", 150, "150%"}, {"12,5", 12.5, "12.5%"},
        {"abc", 100, "100%"}, {"5000", 400, "400%"}, {"1", 10, "10%"},         {"33%", 33, "33%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        TypeZoom(QString::fromLatin1(c.typed));
        // Exact equality is used because every expected zoom is exactly representable.
        EXPECT_EQ(Viewer().Zoom(), c.zoom);
        EXPECT_EQ(frame->ZoomBox()->currentText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(Viewer().ZoomMode(), TPDFZoomMode::zmPercentage);
    }
}

TEST_F(UseTest, CtrlWheelAndCtrlPlusMinusStepTheZoom)
{
    Show(Pages({{595, 842, NumberedContent(1), ""}, {595, 842, NumberedContent(2), ""}}));
    Viewer().setFocus();
    enum How { WheelUp, WheelDown, KeyPlus, KeyEqual, KeyMinus, ActionIn, ActionOut };
    struct Step {
        How how;
        double zoom;
    } steps[] = {{WheelUp, 125},  {WheelDown, 100}, {WheelDown, 75}, {KeyPlus, 100},
                 {KeyEqual, 125}, {KeyMinus, 100},  {ActionIn, 125}, {ActionOut, 100}};
    for (const Step &s : steps) {
        // The trace prints the enum's number.
        SCOPED_TRACE(s.how);
        switch (s.how) {
        case WheelUp:
            Wheel(1, Qt::ControlModifier);
            break;
        case WheelDown:
            Wheel(-1, Qt::ControlModifier);
            break;
        case KeyPlus:
            QTest::keyClick(&Viewer(), Qt::Key_Plus, Qt::ControlModifier);
            break;
        case KeyEqual:
            QTest::keyClick(&Viewer(), Qt::Key_Equal, Qt::ControlModifier);
            break;
        case KeyMinus:
            QTest::keyClick(&Viewer(), Qt::Key_Minus, Qt::ControlModifier);
            break;
        case ActionIn:
            frame->ZoomInAction()->trigger();
            break;
        case ActionOut:
            frame->ZoomOutAction()->trigger();
            break;
        }
        EXPECT_EQ(Viewer().Zoom(), s.zoom);
        EXPECT_EQ(frame->ZoomBox()->currentText(), QString::number(s.zoom) + "%");
    }
    // Without Ctrl the wheel scrolls and leaves the zoom.
    Wheel(-1, Qt::NoModifier);
    EXPECT_EQ(Viewer().Zoom(), 100);
    // Starting at the top, one notch down scrolls by exactly one wheel step.
    EXPECT_EQ(Viewer().ScrollPosition().y(), TBaseViewer::kWheelStep);
    // The steps end at the smallest and the largest.
    for (int i = 0; i < 20; ++i)
        Viewer().ZoomIn();
    // std::end(...)[-1] is the last and largest step.
    EXPECT_EQ(Viewer().Zoom(), std::end(TPDFViewer::kZoomSteps)[-1]);
    for (int i = 0; i < 20; ++i)
        Viewer().ZoomOut();
    EXPECT_EQ(Viewer().Zoom(), TPDFViewer::kZoomSteps[0]);
}

TEST_F(UseTest, FitToWidthFillsTheViewAndFollowsItsWidth)
{
    // The second page is landscape, 842 wide, so it is the widest page and the one fitting must
    // account for.
    Show(Pages({{595, 842, NumberedContent(1), ""}, {842, 595, NumberedContent(2), ""}}));
    QComboBox *zoom = frame->ZoomBox();
    zoom->setCurrentIndex(frame->FitWidthIndex());
    // setCurrentIndex alone does not emit textActivated, which Qt emits only on user interaction,
    // so the test emits it as a user's choice would.
    emit zoom->textActivated(zoom->currentText());
    EXPECT_EQ(Viewer().ZoomMode(), TPDFZoomMode::zmFitPageWidth);
    for (int width : {800, 450, 1200}) {
        SCOPED_TRACE(width);
        Resize(width, 700);
        // The widest page (the landscape one) with its margins fills the width, without a bar.
        EXPECT_EQ(Viewer().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_LE(Viewer().ContentSize().width(), Viewer().VisibleSize().width());
        // The content must fill at least 97 percent of the visible width, a tolerance for
        // rounding.
        EXPECT_GE(Viewer().ContentSize().width(), Viewer().VisibleSize().width() * 97 / 100);
        EXPECT_EQ(zoom->currentText(), "Fit width");
    }
    // A percentage ends fitting: the zoom stays when the view is resized.
    zoom->setCurrentIndex(zoom->findText("100%"));
    emit zoom->textActivated("100%");
    EXPECT_EQ(Viewer().ZoomMode(), TPDFZoomMode::zmPercentage);
    Resize(500, 700);
    EXPECT_EQ(Viewer().Zoom(), 100);
}

TEST_F(UseTest, PageDownKeepsAnOverlap)
{
    // The view is resized before each document is shown, so every case starts at the top of a new
    // document in a view of that height.
    for (int height : {200, 400, 1000}) {
        SCOPED_TRACE(height);
        Resize(800, height);
        // Eight pages give room below for Page Down at every height.
        Show(Pages(std::vector<TestPage>(8, {595, 842, NumberedContent(1), ""})));
        const int visible = Viewer().VisibleSize().height();
        ASSERT_GT(visible, 50);
        const int step = Viewer().PageStep();
        QTest::keyClick(&Viewer(), Qt::Key_PageDown);
        EXPECT_EQ(Viewer().ScrollPosition().y(), step);
        // The bottom rows before are the top rows now: a tenth of the view, at least an arrow step.
        EXPECT_GE(visible - step, std::max(TBaseViewer::kKeyStep, visible / 10));
        EXPECT_LE(visible - step, std::max(TBaseViewer::kKeyStep, visible / 10) + 1);
        // The scroll bar's page step matches, so clicking its trough moves as far as Page Down
        // does.
        EXPECT_EQ(Viewer().verticalScrollBar()->pageStep(), step);
        QTest::keyClick(&Viewer(), Qt::Key_PageUp);
        EXPECT_EQ(Viewer().ScrollPosition().y(), 0);
    }
}

TEST_F(UseTest, PageFieldShowsAndGoesToThePage)
{
    Show(Pages(std::vector<TestPage>(5, {595, 842, NumberedContent(1), ""})));
    QSpinBox *page = frame->PageBox();
    EXPECT_EQ(page->value(), 1);
    EXPECT_EQ(page->maximum(), 5);
    EXPECT_EQ(page->suffix(), " of 5");
    EXPECT_EQ(page->accessibleName(), "Page");
    EXPECT_TRUE(page->isEnabled());
    Viewer().GotoPage(3);
    // GotoPage is zero-based and the field is one-based, so page index 3 shows as 4.
    EXPECT_EQ(page->value(), 4);
    QTest::keyClick(&Viewer(), Qt::Key_End);
    EXPECT_EQ(page->value(), 5);
    // Zooming out from page 3's top leaves a sliver of page 2 above it (the margins do not
    // scale); the field shows the page that fills the view.
    Viewer().GotoPage(2);
    Viewer().SetZoom(75);
    // This confirms that the view's top is above page index 2's top, so the field has to choose
    // the page that fills the view rather than the one at the top edge.
    ASSERT_LT(Viewer().ScrollPosition().y(), Viewer().PageInfos()[2].Rect.top());
    EXPECT_EQ(page->value(), 3);
    // Back at 100 percent the page tops are where the typed-page check expects them.
    Viewer().SetZoom(100);
    // Typed and confirmed: the view goes there.
    page->selectAll();
    QTest::keyClicks(page, "2");
    QTest::keyClick(page, Qt::Key_Return);
    // Typed 2 is the second page, index 1, scrolled so that its top is at the top of the view.
    EXPECT_EQ(Viewer().CurrentPage(), 1);
    EXPECT_EQ(Viewer().ScrollPosition().y(), Viewer().PageInfos()[1].Rect.top());
    EXPECT_EQ(page->value(), 2);
    // Without a document the field is locked.
    std::istringstream empty;
    // An empty stream with no file name leaves the frame without a document.
    frame->SetDocument("Counting", &empty, "");
    EXPECT_FALSE(page->isEnabled());
}

TEST_F(UseTest, OutlineEntriesGoToTheirPages)
{
    Show(NavigationDocument());
    QTreeWidget *tree = frame->OutlineTree();
    EXPECT_TRUE(tree->isVisible());
    EXPECT_EQ(tree->accessibleName(), "Contents");
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    ASSERT_EQ(tree->topLevelItem(1)->childCount(), 1);
    // The entry opens expanded; its /Count is positive, which in PDF marks an open outline entry.
    EXPECT_TRUE(tree->topLevelItem(1)->isExpanded());
    struct Case {
        QTreeWidgetItem *item;
        const char *title;
        int page;
    } cases[] = {
        {tree->topLevelItem(0), "Chapter one", 1},       // a string in the Names tree
        {tree->topLevelItem(1), "\u00DCber", 2},         // GoTo to a name in the catalog's Dests
        {tree->topLevelItem(1)->child(0), "Section", 3}, // the Names tree's second leaf, a dictionary
        {tree->topLevelItem(2), "Last page", 3},         // an explicit destination
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.item->text(0), QString::fromUtf8(c.title));
        // Starting each case at page 0 makes every activation's move visible.
        Viewer().GotoPage(0);
        tree->setCurrentItem(c.item);
        // itemActivated is emitted directly, as a double click or Enter on the item would emit it.
        emit tree->itemActivated(c.item, 0);
        EXPECT_EQ(Viewer().CurrentPage(), c.page);
        // Each kind of destination, /Fit or /XYZ with the page's top, lands at the top of its
        // page.
        EXPECT_EQ(Viewer().ScrollPosition().y(), Viewer().PageInfos()[c.page].Rect.top());
    }
    // A document without an outline shows none.
    Show(Pages({{595, 842, NumberedContent(1), ""}}));
    EXPECT_FALSE(tree->isVisible());
    EXPECT_EQ(tree->topLevelItemCount(), 0);
}

TEST_F(UseTest, LinksToNamesAndRefusedLinksSayWhyInTheStatusLine)
{
    // The taller view keeps the links on page 1, between y 300 and 750, inside the viewport at the
    // clicked points.
    Resize(900, 1000);
    Show(NavigationDocument());
    QLabel *status = frame->StatusLabel();
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(status->accessibleName(), "Status");
    struct Case {
        const char *name;
        double x, y;
        int page;
        const char *status; // "" for none
    } cases[] = {
        {"a string in the Names tree", 200, 725, 3, ""},
        {"an unknown name", 200, 625, 0, "No destination nowhere"},
        {"a file address", 200, 525, 0, "Not opened: file:///etc/passwd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        frame->SetDocument("Counting", nullptr, ""); // clears the status line
        Show(NavigationDocument());
        QTest::mouseClick(Viewer().viewport(), Qt::LeftButton, {}, OnFirstPage(c.x, c.y));
        EXPECT_EQ(Viewer().CurrentPage(), c.page);
        EXPECT_EQ(status->text(), QString::fromLatin1(c.status));
        // A non-empty expected message means the label must be visible.
        EXPECT_EQ(status->isVisible(), *c.status != 0);
    }
}

TEST_F(UseTest, LinkBordersAreDrawnAsTheAnnotationSays)
{
    Resize(900, 1000);
    Show(NavigationDocument());
    // The first grab paints the viewport, which starts the rendering; the wait of up to 60 seconds
    // lets it finish, so the second grab holds the finished pixels.
    Viewer().viewport()->grab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Viewer().Rendering(); }, 60000));
    const QImage shot = Viewer().viewport()->grab().toImage();
    // Pixels of one colour inside a link's rectangle (PDF units on page 1), in its top or bottom half.
    auto count = [&](double left, double bottom, double right, double top, QColor colour) {
        // PDF y grows upward, so the corner at (left, top) gives the viewport's top-left point and
        // the corner at (right, bottom) its bottom-right.
        const QPoint a = OnFirstPage(left, top), b = OnFirstPage(right, bottom);
        int n = 0;
        for (int y = a.y(); y <= b.y(); ++y)
            for (int x = a.x(); x <= b.x(); ++x)
                n += shot.pixelColor(x, y) == colour;
        return n;
    };
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
    EXPECT_GT(count(100, 400, 300, 450, red), 500) << "Border [0 0 2], red";
    EXPECT_EQ(count(100, 300, 300, 350, green), 0) << "Border [0 0 0]: none";
    // The underline link's bottom half, y 300 to 325, holds its 3-point blue line.
    EXPECT_GT(count(350, 300, 500, 325, blue), 150) << "BS underline, 3 points, blue";
    EXPECT_EQ(count(350, 325, 500, 350, blue), 0) << "an underline has no top";
    // With neither /Border nor /BS the border is 1 point wide, the PDF default.
    EXPECT_GT(count(350, 400, 500, 450, red), 300) << "no Border: 1 point";
    // The three upper links have no /C, and so they have no border in any colour.
    EXPECT_EQ(count(100, 500, 300, 750, red) + count(100, 500, 300, 750, blue), 0) << "no colour: no border";
}

// Named destinations and outlines of damaged documents end instead of looping.
TEST(Outline, CyclesAndMissingNamesEnd)
{
    // In this damaged document entry 102's /Next leads back to 101 and its /First is itself, the
    // Dests tree lists itself among its kids, and its leaf's Names array has an odd count, leaving
    // (a) without a value.
    TPDFReader reader(Pages({{595, 842, "", ""}, {595, 842, "", ""}},
                            {
                                "<< /First 101 0 R >>",                                       // 100
                                "<< /Title (One) /Next 102 0 R /Dest [5 0 R] >>",             // 101
                                "<< /Title (Two) /Next 101 0 R /First 102 0 R /Dest [99] >>", // 102: loops
                                "<< /Kids [103 0 R 104 0 R] >>",                              // 103: its own kid
                                "<< /Names [(b) [3 0 R] (a)] >>",                             // 104: odd count
                            },
                            "/Outlines 100 0 R /Names << /Dests 103 0 R >>"));
    const auto outline = pdfoutline::ReadOutline(reader);
    // Reading stops when 102's /Next returns to 101, so the outline has two entries.
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0].Title, "One");
    // 5 0 R is the second page object, so its page index is 1.
    EXPECT_EQ(outline[0].Page, 1);
    EXPECT_EQ(outline[1].Page, -1) << "page 99 does not exist";
    // 102's /First is 102 itself, so it gets no children.
    EXPECT_TRUE(outline[1].Children.empty());
    EXPECT_NE(pdfoutline::NamedDestination(reader, "b"), nullptr);
    // The name a has no value after it in the array.
    EXPECT_EQ(pdfoutline::NamedDestination(reader, "a"), nullptr);
    std::string unknown;
    // The destination found for b holds 3 0 R, the first page, index 0.
    EXPECT_EQ(pdfoutline::DestinationPage(reader, pdfoutline::NamedDestination(reader, "b"), &unknown), 0);
    TPDFString name("zz");
    EXPECT_EQ(pdfoutline::DestinationPage(reader, &name, &unknown), -1);
    // An unknown name gives -1 and is written to the string passed in.
    EXPECT_EQ(unknown, "zz");
    // Text that starts with the FE FF byte order mark is read as UTF-16 big-endian and returned as
    // UTF-8.
    EXPECT_EQ(pdfoutline::TextToUtf8(std::string("\xFE\xFF\x00\xDC", 4)), "\u00DC");
    // Without that mark a byte such as 0xE9 becomes a single character, here é.
    EXPECT_EQ(pdfoutline::TextToUtf8("caf\xE9"), "caf\u00E9");
}

TW_GUI_TEST_MAIN()
