// The image-list and panel-look services, the titled panel and the address rule of help links.
#include "AppTestFixture.h"

#include "base/Assert.h"
#include "visual/NoxPanel.h"
#include "app/services/DesktopLinks.h"

#include <QtGui/QPainter>

namespace {

// A 100 by 100 ARGB32 image filled with one colour, so anything drawn on it stands out.
QImage Canvas(QColor fill)
{
    QImage img(100, 100, QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

} // namespace

// Strips are vertical: a tile is a square as wide as the strip, and the count is height divided by
// width.
TEST(ImageListsTest, TileSizeAndCountOfTheShippedStrips)
{
    TImageLists lists(SourceImagesDir());
    EXPECT_EQ(lists.GetTileSize(QStringLiteral("IMAGES80")), QSize(80, 80));
    EXPECT_EQ(lists.TileCount(QStringLiteral("IMAGES80")), 4);
    EXPECT_EQ(lists.GetTileSize(QStringLiteral("PROGRESS")), QSize(32, 32));
    EXPECT_EQ(lists.TileCount(QStringLiteral("PROGRESS")), 6);
}

TEST(ImageListsTest, DrawBlendsTheTileByItsAlpha)
{
    TImageLists lists(SourceImagesDir());
    QImage img = Canvas(Qt::red);
    {
        QPainter g(&img);
        // Draws tile 2 at x=10, y=5, so the tile covers 10..89 by 5..84.
        lists.Draw(&g, 10, QStringLiteral("IMAGES80"), 2, 5); // the gear
    }
    // Transparent corners of the tile leave the background; the gear's body covers it.
    EXPECT_EQ(img.pixelColor(11, 6), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(95, 95), QColor(Qt::red));
    const QColor body = img.pixelColor(10 + 40, 5 + 28 - 16); // on the gear ring, above the hole
    EXPECT_GT(body.blue(), body.red()) << body.name().toStdString();
    // Partly transparent edge pixels mix both colours.
    bool mixed = false;
    // Looks for any pixel inside the tile where red and blue both exceed 40 and that is not pure
    // red.
    for (int x = 10; x < 90 && !mixed; ++x)
        for (int y = 5; y < 85 && !mixed; ++y) {
            const QColor c = img.pixelColor(x, y);
            mixed = c.red() > 40 && c.blue() > 40 && c != QColor(Qt::red);
        }
    EXPECT_TRUE(mixed) << "anti-aliased edges are alpha-blended";
}

TEST(ImageListsTest, IndexesOutsideTheStripDrawNothing)
{
    TImageLists lists(SourceImagesDir());
    // IMAGES80 has 4 tiles, so -1, 4 and 100 are all out of range and must leave the canvas
    // unchanged.
    for (int index : {-1, 4, 100}) {
        QImage img = Canvas(Qt::white);
        const QImage before = img;
        {
            QPainter g(&img);
            lists.Draw(&g, 0, QStringLiteral("IMAGES80"), index, 0);
        }
        EXPECT_EQ(img, before) << index;
    }
}

TEST(ImageListsTest, MissingCanvasIsAnInternalError)
{
    TImageLists lists(SourceImagesDir());
    // A null painter is rejected with EInternalError rather than being ignored.
    EXPECT_THROW(lists.Draw(nullptr, 0, QStringLiteral("IMAGES80"), 0, 0), EInternalError);
}

TEST(ImageListsTest, UnreadableStripsDrawNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Three failing strips: no file, a file that does not decode as an image, and a 10 by 15 image
    // whose height is not a whole number of square tiles; each gives a 0 by 0 tile size and draws
    // nothing.
    WriteTextFile(dir.filePath(QStringLiteral("BROKEN.png")), std::string("\x89PNG\r\n\x1a\n garbage", 17));
    QImage notSquare(10, 15, QImage::Format_ARGB32);
    notSquare.fill(Qt::blue);
    ASSERT_TRUE(notSquare.save(dir.filePath(QStringLiteral("ODD.png"))));
    TImageLists lists(dir.path());
    for (const char *name : {"MISSING", "BROKEN", "ODD"}) {
        EXPECT_EQ(lists.GetTileSize(QString::fromLatin1(name)), QSize(0, 0)) << name;
        QImage img = Canvas(Qt::white);
        const QImage before = img;
        {
            QPainter g(&img);
            lists.Draw(&g, 0, QString::fromLatin1(name), 0, 0);
        }
        EXPECT_EQ(img, before) << name;
    }
}

TEST(ImageListsTest, StripIsLoadedOnceAndKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A 16 by 32 strip yields 16 by 16 tiles, two of them.
    QImage strip(16, 32, QImage::Format_ARGB32);
    strip.fill(Qt::green);
    ASSERT_TRUE(strip.save(dir.filePath(QStringLiteral("S.png"))));
    TImageLists lists(dir.path());
    EXPECT_EQ(lists.GetTileSize(QStringLiteral("S")), QSize(16, 16));
    // Removing the file after the first load shows that later calls use the cached strip.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("S.png"))));
    EXPECT_EQ(lists.TileCount(QStringLiteral("S")), 2) << "the strip stays loaded by name";
}

TEST(PanelAdjustTest, GivesTheStandardLook)
{
    TNoxPanel panel;
    TNoxPanelAdjust adjust;
    adjust.Adjust(&panel);
    EXPECT_EQ(panel.BorderWidth(), 6);
    EXPECT_EQ(panel.TitleHeight(), 24);
    EXPECT_EQ(panel.TitleColor(), TNoxPanelAdjust::InactiveCaptionColor());
    EXPECT_EQ(panel.TitleFont().pixelSize(), 13);
    EXPECT_FALSE(panel.TitleFont().bold());
    EXPECT_FALSE(panel.TitleFont().italic());
    EXPECT_EQ(panel.TitleFont().family(), QStringLiteral("Tahoma"));
    // The client area starts below the title and inside the border.
    const QMargins m = panel.contentsMargins();
    // Top margin 30 is the 24-pixel title plus the 6-pixel border; the other sides get only the
    // border.
    EXPECT_EQ(m, QMargins(6, 30, 6, 6));
    EXPECT_THROW(adjust.Adjust(nullptr), EInternalError);
}

TEST(TitledPanelTest, DrawsItsTitleBar)
{
    TNoxPanel panel;
    panel.resize(200, 80);
    panel.SetCaption(QStringLiteral("Title"));
    panel.SetTitleColor(QColor(0, 0, 200));
    const QImage shot = panel.grab().toImage();
    // Near the top the title colour is drawn; at y=60 the client area must differ from it.
    EXPECT_EQ(shot.pixelColor(195, 2), QColor(0, 0, 200));
    EXPECT_NE(shot.pixelColor(195, 60), QColor(0, 0, 200));
    panel.SetTitleVisible(false);
    EXPECT_TRUE(panel.TitleRect().isEmpty());
    EXPECT_EQ(panel.contentsMargins().top(), panel.BorderWidth());
}

TEST(DesktopLinksTest, AddressRule)
{
    // Relative names resolve against this resource folder; it is reset before the assertions.
    AppPaths::SetResourceDirOverride(QStringLiteral("/opt/tw/share"));
    struct Case {
        const char *text;
        const char *url; // nullptr: not an address
    };
    // Text with a scheme is kept after trimming, a plain name becomes a file URL in the resource
    // folder, an absolute path becomes a file URL, and blank or unparsable text gives an invalid
    // URL.
    const Case cases[] = {
        {"https://www.example.org/help", "https://www.example.org/help"},
        {"mailto:fb@example.org?subject=Hi", "mailto:fb@example.org?subject=Hi"},
        {"  https://x.example/  ", "https://x.example/"},
        {"manual.pdf", "file:///opt/tw/share/manual.pdf"},
        {"WebsiteCommand", "file:///opt/tw/share/WebsiteCommand"},
        {"/usr/share/doc/tw/index.html", "file:///usr/share/doc/tw/index.html"},
        {"", nullptr},
        {"   ", nullptr},
        {"http://[broken", nullptr},
    };
    for (const Case &c : cases) {
        const QUrl url = DesktopLinks::AddressOf(QString::fromLatin1(c.text));
        if (!c.url) {
            EXPECT_FALSE(url.isValid()) << c.text;
        } else {
            EXPECT_EQ(url.toString(), QString::fromLatin1(c.url)) << c.text;
        }
    }
    // Open hands valid addresses to the opener and drops the rest.
    std::vector<QUrl> opened;
    DesktopLinks::SetOpener([&](const QUrl &u) { opened.push_back(u); });
    // Only the valid address reaches the opener; the empty string is dropped.
    DesktopLinks::Open(QStringLiteral("https://a.example/"));
    DesktopLinks::Open(QString());
    DesktopLinks::SetOpener(nullptr);
    AppPaths::SetResourceDirOverride(QString());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://a.example/")));
}

TW_GUI_TEST_MAIN()
