// The main window and its action module: buttons and menus after start-up, the feedback entry
// rule, frame switching with the leave check and the settings password, unknown screens, status
// panels, the button bar, and where the window opens.
#include "AppTestFixture.h"
#include "../support/TempFolder.h"

#include "platform/Beep.h"
#include "visual/CategoryButtonBar.h"
#include "app/main/MainForm.h"
#include "app/main/MainFormFiller.h"
#include "app/services/DesktopLinks.h"
#include "app/services/Messages.h"
#include "platform/SettingsStore.h"
#include "shell/Settings.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// A work screen for the tests; its leave check answers what the test sets.
class TfraTestScreen : public TNoxFrame, public ILeaveCheck {
    Q_OBJECT
public:
    // Each construction bumps s_created, so a test can tell whether a switch built a new frame or
    // kept the one already shown.
    explicit TfraTestScreen(QWidget *parent) : TNoxFrame(parent) { ++s_created; }
    // Counts every question in s_asked and answers with s_allowLeave, so a test both sees whether
    // a leave check ran and decides whether the switch away is refused.
    void CheckLeave(bool &canLeave) override
    {
        ++s_asked;
        canLeave = s_allowLeave;
    }
    // These statics are shared by every instance and outlive a single test, so SetUp resets them;
    // s_allowLeave starts true, so a switch is allowed unless a test refuses it.
    static inline int s_created = 0;
    static inline int s_asked = 0;
    static inline bool s_allowLeave = true;
};

// A screen without a leave check, for the side panel and plain screens.
class TfraPlainScreen : public TNoxFrame {
    Q_OBJECT
public:
    // Aligns itself to the bottom on construction; the fixture registers it both as the Status
    // control and as the plain work screen.
    explicit TfraPlainScreen(QWidget *parent) : TNoxFrame(parent) { SetAlign(TNoxAlign::Bottom); }
};

constexpr int kTestScreen = 5; // the counting screen's ID: acCount shows it
// ID of the plain screen; after the settings action succeeds the tests expect MainFrameID to be
// this value.
constexpr int kPlainScreen = 3;

class MainWindowTest : public AppTest {
protected:
    // Controls are registered before the form is built, because the new form already shows a side
    // frame at start-up and the Status control has to be known by then.
    void SetUp() override
    {
        AppTest::SetUp();
        TfraTestScreen::s_created = TfraTestScreen::s_asked = 0;
        TfraTestScreen::s_allowLeave = true;
        NoxSystemRef().RegisterControl(NoxControlID::Status, NoxFrameClass<TfraPlainScreen>("TfraPlainScreen"));
        NoxSystemRef().RegisterControl(kPlainScreen, NoxFrameClass<TfraPlainScreen>("TfraPlainScreen"));
        NoxSystemRef().RegisterControl(kTestScreen, NoxFrameClass<TfraTestScreen>("TfraTestScreen"));
        filler = std::make_unique<TdmMainFormFiller>();
        form = std::make_unique<TfrmMain>();
        // A fixed size gives the button bar and the main area room for the click and pixel checks
        // below.
        form->resize(900, 600);
    }
    // The form is released before the filler, the reverse of creation, so the filler still exists
    // when the form tells it that it is gone.
    void TearDown() override
    {
        form.reset();
        filler.reset();
        AppTest::TearDown();
    }

    // Walks the menu bar's actions in order and keeps only those that carry a submenu, so index 0
    // is File and index 1 is Help.
    QList<QMenu *> TopMenus() const
    {
        QList<QMenu *> menus;
        for (QAction *a : form->MenuBar()->actions())
            if (a->menu())
                menus << a->menu();
        return menus;
    }

    // Both are owned by the fixture and rebuilt for each test; a test may reset them early to
    // check what happens without them.
    std::unique_ptr<TdmMainFormFiller> filler;
    std::unique_ptr<TfrmMain> form;
};

} // namespace

TEST_F(MainWindowTest, StartsWithFourButtonsTwoMenusAndTheStatusFrame)
{
    TCategoryButtonBar *bar = form->ButtonBar();
    ASSERT_EQ(bar->categoryCount(), 1);
    EXPECT_EQ(bar->categoryCaption(0), QStringLiteral("General")); // untranslated key
    ASSERT_EQ(bar->buttonCount(0), 4);
    // The bar holds acCount, acSettings, acUsers and acHistory in that order; acInformation has an
    // image index but no button.
    const std::vector<QAction *> expected = {filler->acCount, filler->acSettings, filler->acUsers, filler->acHistory};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bar->buttonAction(0, i), expected[static_cast<size_t>(i)]) << i;

    const QList<QMenu *> menus = TopMenus();
    ASSERT_EQ(menus.size(), 2);
    // Titles are the raw keys because the test language gives no text for them.
    EXPECT_EQ(menus[0]->title(), QStringLiteral("TopMenuFile"));
    EXPECT_EQ(menus[1]->title(), QStringLiteral("TopMenuHelp"));
    ASSERT_EQ(menus[0]->actions().size(), 1);
    EXPECT_EQ(menus[0]->actions()[0], filler->acExit);

    // The side frame sits in the left panel, below the button bar; the caption is set.
    ASSERT_NE(form->SideFrameLink(), nullptr);
    // NoxGetControl resolves the link to its widget, whose parent must be the menu panel.
    QWidget *side = NoxGetControl(form->SideFrameLink());
    EXPECT_EQ(side->parentWidget(), form->MenuPanel());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("MainformTitle"));
    EXPECT_EQ(form->ImageListName(), QStringLiteral("IMAGES80"));
    EXPECT_EQ(form->MainFrameLink(), nullptr) << "no work screen is opened at start";
    // The filler reaches the window through its IMainForm interface, so the pointers are compared
    // after the cast.
    EXPECT_EQ(filler->MainForm(), static_cast<IMainForm *>(form.get()));
}

// Each action's caption and tooltip are untranslated keys, and its ImageIndex property selects a
// tile; the three menu-only actions carry -1.
TEST_F(MainWindowTest, ActionsCarryTheirImageIndexAndUntranslatedKeys)
{
    struct Case {
        QAction *action;
        const char *caption;
        int image;
    };
    const Case cases[] = {
        {filler->acCount, "TdmMainFormFiller.Count", 1},
        {filler->acSettings, "TdmMainFormFiller.Settings", 2},
        {filler->acInformation, "TdmMainFormFiller.Information", 4},
        {filler->acUsers, "TdmMainFormFiller.Users", 0},
        {filler->acHistory, "TdmMainFormFiller.History", 3},
        {filler->acExit, "TdmMainFormFiller.MenuExit", -1},
        {filler->acHelp, "TdmMainFormFiller.MenuHelp", -1},
        {filler->acAbout, "TdmMainFormFiller.MenuAbout", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.action->text(), QString::fromLatin1(c.caption));
        // ImageIndex is read as a dynamic Qt property, not a field of QAction.
        EXPECT_EQ(c.action->property("ImageIndex").toInt(), c.image) << c.caption;
    }
    EXPECT_EQ(filler->acCount->toolTip(), QStringLiteral("TdmMainFormFiller.CountHint"));
}

// Three panels are filled, then writes at -1, 3 and 100 must leave them untouched without
// throwing.
TEST_F(MainWindowTest, StatusPanelTextIgnoresIndexesOutsideThePanels)
{
    filler->SetStatusPanelCount(3);
    ASSERT_EQ(form->StatusPanelCount(), 3);
    for (int i = 0; i < 3; ++i)
        filler->SetStatusText(i, QStringLiteral("p%1").arg(i));
    for (int bad : {-1, 3, 100})
        filler->SetStatusText(bad, QStringLiteral("bad"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(form->StatusPanelText(i), QStringLiteral("p%1").arg(i));
    // Panels are found by their objectName prefix sbPanel, and each one must have the fixed width
    // kStatusPanelWidth.
    const QList<QLabel *> panels = form->StatusBar()->findChildren<QLabel *>();
    for (QLabel *p : panels) {
        if (p->objectName().startsWith(QLatin1String("sbPanel"))) {
            EXPECT_EQ(p->width(), TfrmMain::kStatusPanelWidth);
        }
    }

    // A new count replaces all panels.
    filler->SetStatusPanelCount(1);
    // Replacing the panels drops their old text, so the single new panel starts empty.
    EXPECT_EQ(form->StatusPanelCount(), 1);
    EXPECT_EQ(form->StatusPanelText(0), QString());
    filler->SetStatusPanelCount(0);
    // With zero panels, index 0 is out of range, so this write is ignored like the ones above.
    filler->SetStatusText(0, QStringLiteral("none"));
    EXPECT_EQ(form->StatusPanelCount(), 0);
}

TEST_F(MainWindowTest, PressingTheShownScreensButtonKeepsItAndARefusalKeepsItsButton)
{
    // Button rectangles and mouse clicks need a laid-out, exposed window, so the form is shown and
    // awaited first.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TCategoryButtonBar *bar = form->ButtonBar();
    // Button (0,0) is the counting action and (0,1) the settings action, following the order
    // checked in the first test.
    const QRect countButton = bar->buttonRect(0, 0);
    const QRect settingsButton = bar->buttonRect(0, 1);
    ASSERT_FALSE(countButton.isEmpty());

    QTest::mouseClick(bar, Qt::LeftButton, {}, countButton.center());
    ASSERT_NE(form->MainFrameLink(), nullptr);
    INoxLink *first = form->MainFrameLink();
    // A QPointer turns null once the widget is destroyed, which the check after the switch relies
    // on.
    QPointer<QWidget> firstWidget = NoxGetControl(first);
    EXPECT_EQ(TfraTestScreen::s_created, 1);
    EXPECT_EQ(form->MainFrameID(), kTestScreen);
    EXPECT_EQ(bar->selectedAction(), filler->acCount);

    // The shown screen again: nothing is asked, nothing made anew, its edits stay.
    TfraTestScreen::s_allowLeave = false;
    // The leave check would refuse, but pressing the shown screen's button must not even ask it,
    // so s_asked stays 0 and no frame is rebuilt.
    QTest::mouseClick(bar, Qt::LeftButton, {}, countButton.center());
    EXPECT_EQ(TfraTestScreen::s_created, 1);
    EXPECT_EQ(TfraTestScreen::s_asked, 0) << "an open counting is not asked to be left";
    EXPECT_EQ(form->MainFrameLink(), first);
    EXPECT_EQ(bar->selectedAction(), filler->acCount);

    // Another screen, refused: the shown screen's button stays the selected one.
    QTest::mouseClick(bar, Qt::LeftButton, {}, settingsButton.center());
    // Switching to another screen asks the leave check exactly once, and the refusal keeps the
    // counting frame.
    EXPECT_EQ(TfraTestScreen::s_asked, 1);
    EXPECT_EQ(form->MainFrameLink(), first);
    EXPECT_EQ(bar->selectedAction(), filler->acCount) << "the pressed button is not left highlighted";

    TfraTestScreen::s_allowLeave = true;
    // Now the leave is allowed, so the same click replaces the counting screen with the plain one.
    QTest::mouseClick(bar, Qt::LeftButton, {}, settingsButton.center());
    EXPECT_EQ(form->MainFrameID(), kPlainScreen);
    EXPECT_EQ(bar->selectedAction(), filler->acSettings);
    // The old frame is deleted through deferred deletion, so pending DeferredDelete events are
    // flushed before the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstWidget.isNull()) << "the old frame is destroyed";
    // The window listens to its screen.
    auto *link = dynamic_cast<TNoxLink *>(form->MainFrameLink());
    ASSERT_NE(link, nullptr);
    // Exactly one listener is expected, and it is the form's own link.
    EXPECT_EQ(link->ListenerList().size(), 1u);
    EXPECT_EQ(link->ListenerList()[0], form->GetLink());
}

TEST_F(MainWindowTest, WrongPasswordIsToldAndAskedAgainAndACancelKeepsTheScreen)
{
    // The store folder is never created here; only the in-memory password digest matters for this
    // test.
    CreateSettings(std::make_shared<platform::SettingsStore>(std::filesystem::temp_directory_path() /
                                                             "tallywise-mainwindow-no-store"));
    Settings()->Password = TSettings::PasswordDigest("secret");
    // The counting screen is shown first; the cases run in order on one form, and the case that
    // opens the settings screen comes last, so the earlier cases start from the counting screen.
    ASSERT_NE(filler->ShowFrame(kTestScreen), nullptr);
    INoxLink *counting = form->MainFrameLink();
    struct Case {
        const char *name;
        std::vector<std::optional<std::string>> answers;
        int expectedScreen;
        int expectedWrongMessages; // the prompt comes once more after each
    };
    const Case cases[] = {
        {"wrong, then cancelled: the screen before stays", {"guess", std::nullopt}, kTestScreen, 1},
        {"cancelled at once", {std::nullopt}, kTestScreen, 0},
        {"wrong twice, then right", {"guess", "Secret", "secret"}, kPlainScreen, 2},
    };
    for (const Case &c : cases) {
        std::size_t asked = 0;
        // The prompt hands out the case's answers in order and then nullopt, which acts as cancel;
        // asked counts how often it was called.
        Settings()->SetPasswordPrompt([&]() -> std::optional<std::string> {
            return asked < c.answers.size() ? c.answers[asked++] : std::nullopt;
        });
        // Recording an empty error also clears LastError, so each case sees only its own message,
        // and the cancel-at-once case expects an empty one.
        Messages::ShowError(nullptr, QString()); // quiet: only recorded
        filler->acSettings->trigger();
        // The prompt is repeated after each wrong entry and stops at a cancel or a right answer;
        // "Secret" counts as wrong, so the comparison is case-sensitive.
        EXPECT_EQ(asked, c.answers.size()) << c.name << ": asked again after each wrong entry";
        EXPECT_EQ(Messages::LastError(), c.expectedWrongMessages > 0 ? QStringLiteral("WrongPassword") : QString())
            << c.name;
        EXPECT_EQ(form->MainFrameID(), c.expectedScreen) << c.name;
        if (c.expectedScreen == kTestScreen) {
            EXPECT_EQ(form->MainFrameLink(), counting) << c.name;
        }
        // The selected button follows the screen actually shown, not the action that was
        // triggered.
        EXPECT_EQ(form->ButtonBar()->selectedAction(),
                  c.expectedScreen == kTestScreen ? filler->acCount : filler->acSettings)
            << c.name;
    }
    // The right answer in the last case leaves the settings unlocked.
    EXPECT_TRUE(Settings()->Unlocked);
    DestroySettings();
}

TEST_F(MainWindowTest, OpensWhereItWasClosedFittedIntoTheScreen)
{
    // A real folder is needed because window places are kept only in an existing store.
    testsupport::TempFolder folder("tallywise-mainwindow-place");
    CreateSettings(std::make_shared<platform::SettingsStore>(folder.Path()));
    ASSERT_TRUE(Settings()->Save()) << "places are kept only in an existing store";
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The cases place a 300 by 200 window, so the screen must be larger than that.
    ASSERT_GT(available.width(), 300);
    ASSERT_GT(available.height(), 300);
    // Stored places are "x,y,w,h". Off the screen, for example on an available area of
    // 0,0,1920,1080, the right edge is 1919, so x becomes 1920-300=1620 and y becomes
    // 1080-200=880; a place larger than the screen shrinks to the available area.
    const struct {
        const char *name;
        QString stored;
        QRect expected;
    } cases[] = {
        {"inside", QStringLiteral("%1,%2,300,200").arg(available.x() + 10).arg(available.y() + 20),
         QRect(available.x() + 10, available.y() + 20, 300, 200)},
        {"larger than the screen",
         QStringLiteral("%1,%2,%3,%4")
             .arg(available.x())
             .arg(available.y())
             .arg(available.width() + 500)
             .arg(available.height() + 500),
         available},
        {"off the screen", QStringLiteral("%1,%2,300,200").arg(available.right() + 100).arg(available.bottom() + 100),
         QRect(available.right() + 1 - 300, available.bottom() + 1 - 200, 300, 200)},
    };
    for (const auto &c : cases) {
        Settings()->WriteWindow("Main", c.stored.toStdString());
        auto placed = std::make_unique<TfrmMain>();
        // Without this, close() would delete the window and the unique_ptr would delete it a
        // second time.
        placed->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_EQ(placed->geometry(), c.expected) << c.name;
        // A new geometry is set before showing, and closing must write that geometry back under
        // "Main".
        placed->setGeometry(available.x() + 5, available.y() + 6, 250, 150);
        placed->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(placed.get()));
        placed->close();
        EXPECT_EQ(Settings()->ReadWindow("Main"),
                  QStringLiteral("%1,%2,250,150").arg(available.x() + 5).arg(available.y() + 6).toStdString())
            << c.name << ": kept on close";
    }
    DestroySettings();
}

TEST_F(MainWindowTest, RefusedLeaveKeepsTheScreenAndBeeps)
{
    // The recorder collects beep requests, so a refusal is counted without a sound.
    platform::BeepRecorder beeps;
    INoxLink *first = filler->ShowFrame(kTestScreen);
    ASSERT_NE(first, nullptr);
    QWidget *firstWidget = NoxGetControl(first);

    TfraTestScreen::s_allowLeave = false;
    // Unlike a button press, ShowFrame on the counting screen's own ID still asks the leave check,
    // so both targets are refused, each with a beep.
    for (int target : {kPlainScreen, kTestScreen}) {
        EXPECT_EQ(filler->ShowFrame(target), nullptr) << target;
        EXPECT_EQ(form->MainFrameLink(), first);
        EXPECT_EQ(NoxGetControl(form->MainFrameLink()), firstWidget);
    }
    // One beep for each refused switch.
    EXPECT_EQ(beeps.Requests().size(), 2u);
    EXPECT_EQ(TfraTestScreen::s_created, 1);
    // A refused switch must restore the cursor and turn window updates back on.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no wait cursor left behind";
    EXPECT_TRUE(form->updatesEnabled());

    TfraTestScreen::s_allowLeave = true;
    INoxLink *plain = filler->ShowFrame(kPlainScreen);
    ASSERT_NE(plain, nullptr);
    // An allowed switch creates a new link rather than reusing the old one.
    EXPECT_NE(plain, first);
    EXPECT_EQ(beeps.Requests().size(), 2u) << "an allowed switch does not beep";
}

TEST_F(MainWindowTest, UnknownControlIDRaisesAndLeavesNoHalfMadeFrame)
{
    ASSERT_NE(filler->ShowFrame(kPlainScreen), nullptr);
    // The plain screen is the only frame in the main area before the failing call.
    const int framesBefore = static_cast<int>(form->MainArea()->findChildren<TNoxFrame *>().size());
    ASSERT_EQ(framesBefore, 1);
    try {
        // ID 77 was never registered, so creating the frame throws ENoxSystem.
        form->ShowMainFrame(77);
        FAIL() << "no exception";
    } catch (const ENoxSystem &e) {
        EXPECT_STREQ(e.what(), "Unknown control ID: 77");
    }
    // The failed switch leaves no main frame at all: the plain screen shown before is gone too.
    EXPECT_EQ(form->MainFrameLink(), nullptr);
    // Deferred deletions are flushed so that a half-built frame would still show up as a child if
    // one were left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form->MainArea()->findChildren<TNoxFrame *>().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form->updatesEnabled());
    // Through the action the error reaches the user as a message.
    NoxSystemRef().UnregisterControl(kTestScreen);
    filler->acCount->trigger();
    EXPECT_EQ(Messages::LastError(), QStringLiteral("Unknown control ID: 5"));
    EXPECT_EQ(form->MainFrameLink(), nullptr);
}

// Clicking the category header and calling setCollapsed(0, true) must both leave the category
// open, and the fourth button keeps its rectangle.
TEST_F(MainWindowTest, ButtonBarCategoryNeverCollapses)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TCategoryButtonBar *bar = form->ButtonBar();
    const QRect header = bar->categoryRect(0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, header.center());
    EXPECT_FALSE(bar->isCollapsed(0));
    bar->setCollapsed(0, true);
    EXPECT_FALSE(bar->isCollapsed(0));
    EXPECT_FALSE(bar->buttonRect(0, 3).isEmpty());
}

// An existing caption ("General", "TopMenuFile") appends to that category or menu, while a new
// caption ("Tools") creates one after the existing ones, giving 5 buttons, 2 categories and 3
// menus.
TEST_F(MainWindowTest, AddButtonAndMenuItemReuseOrCreateByCaption)
{
    QAction extra(QStringLiteral("Extra"));
    QAction other(QStringLiteral("Other"));
    form->AddButton(QStringLiteral("General"), &extra);
    form->AddButton(QStringLiteral("Tools"), &other);
    TCategoryButtonBar *bar = form->ButtonBar();
    ASSERT_EQ(bar->categoryCount(), 2);
    EXPECT_EQ(bar->buttonCount(0), 5);
    EXPECT_EQ(bar->buttonAction(0, 4), &extra);
    EXPECT_EQ(bar->categoryCaption(1), QStringLiteral("Tools"));

    form->AddMenuItem(QStringLiteral("TopMenuFile"), &extra);
    form->AddMenuItem(QStringLiteral("Tools"), &other);
    const QList<QMenu *> menus = TopMenus();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->actions().size(), 2);
    EXPECT_EQ(menus[2]->title(), QStringLiteral("Tools"));
    form->ButtonBar()->clearCategories(); // the stack actions go before the bar
}

TEST_F(MainWindowTest, FillerWithoutMainFormDoesNothing)
{
    // Destroying the form first makes every later filler call a no-op that returns nullptr or
    // changes nothing.
    form.reset();
    EXPECT_EQ(filler->MainForm(), nullptr) << "the window tells the filler it is gone";
    EXPECT_EQ(filler->ShowFrame(kPlainScreen), nullptr);
    filler->SetStatusPanelCount(2);
    filler->SetStatusText(0, QStringLiteral("x"));
    // No link is left behind by the calls made without a window.
    EXPECT_EQ(NoxSystemRef().LinkCount(), 0);
}

TEST_F(MainWindowTest, FillerIsAServiceWhileItExists)
{
    // The filler is registered as the IMainFormFiller service while it lives and removed when it
    // is destroyed; the form goes first, as in TearDown.
    EXPECT_EQ(NoxSystemRef().GetService<IMainFormFiller>().get(), static_cast<IMainFormFiller *>(filler.get()));
    form.reset();
    filler.reset();
    EXPECT_EQ(NoxSystemRef().GetService<IMainFormFiller>(), nullptr);
}

TEST_F(MainWindowTest, WindowStateNormalSetsBounds)
{
    // In the normal state the given rectangle sets the window's size; in the maximized state the
    // rectangle is ignored and the state is kept.
    form->SetWindowState(Qt::WindowNoState, QRect(10, 20, 640, 480));
    EXPECT_EQ(form->windowState(), Qt::WindowNoState);
    EXPECT_EQ(form->geometry().size(), QSize(640, 480));
    form->SetWindowState(Qt::WindowMaximized, QRect(0, 0, 1, 1));
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
}

TEST_F(MainWindowTest, ButtonsShowTheirIconAndElidedCaption)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TCategoryButtonBar *bar = form->ButtonBar();
    // A caption far wider than the tile must be elided to the button's width.
    filler->acSettings->setText(QStringLiteral("An extremely long caption that cannot fit"));
    // grab() renders the bar into an image, so the checks read real pixels.
    const QImage shot = bar->grab().toImage();
    const QRect settings = bar->buttonRect(0, 1);
    // The gear's centre ring lies in the upper middle of the tile: its pixels are blue, not white.
    int coloured = 0;
    // Scans 40 rows from 10 pixels below the tile's top, with 20 pixels kept free on each side.
    for (int y = settings.top() + 10; y < settings.top() + 50; ++y)
        for (int x = settings.left() + 20; x < settings.right() - 20; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // A pixel counts as blue when its blue channel exceeds its red channel by more than
            // 40.
            if (c.blue() > c.red() + 40)
                ++coloured;
        }
    EXPECT_GT(coloured, 200);
    // The caption stays inside the button: nothing dark right of the button's inner edge.
    for (int y = settings.bottom() - 20; y <= settings.bottom(); ++y)
        for (int x = settings.right() + 1; x < shot.width(); ++x)
            EXPECT_GT(qGray(shot.pixel(x, y)), 100) << x << "," << y;
}

// The Help menu: the feedback entry appears only with a real translation of its caption.
struct HelpMenuCase {
    // name labels the case, feedbackLine is appended to the language text, and items is the
    // expected size of the Help menu.
    const char *name;
    const char *feedbackLine;
    int items;
    // gtest prints a case by its name instead of its raw bytes.
    friend void PrintTo(const HelpMenuCase &c, std::ostream *os) { *os << c.name; }
};

class HelpMenuTest : public AppTest, public ::testing::WithParamInterface<HelpMenuCase> {
protected:
    // The language always translates Help and About; the case's feedback line, possibly empty, is
    // appended after them.
    std::string LangText() const override
    {
        return std::string("[enUS]\nTdmMainFormFiller.MenuHelp=Help\nTdmMainFormFiller.MenuAbout=About\n") +
               GetParam().feedbackLine + "\n";
    }
};

TEST_P(HelpMenuTest, FeedbackEntryFollowsItsTranslation)
{
    // Status is registered before the form, and the filler is declared first, so the form in the
    // inner scope is destroyed before it.
    NoxSystemRef().RegisterControl(NoxControlID::Status, NoxFrameClass<TfraPlainScreen>("TfraPlainScreen"));
    TdmMainFormFiller filler;
    {
        TfrmMain form;
        QMenu *help = nullptr;
        for (QAction *a : form.MenuBar()->actions())
            if (a->menu() && a->text() == QStringLiteral("TopMenuHelp"))
                help = a->menu();
        ASSERT_NE(help, nullptr);
        const QList<QAction *> items = help->actions();
        // Help and About always frame the menu; the feedback entry, when present, sits between
        // them.
        ASSERT_EQ(items.size(), GetParam().items);
        EXPECT_EQ(items.front(), filler.acHelp);
        EXPECT_EQ(items.back(), filler.acAbout);
        if (GetParam().items == 3) {
            EXPECT_EQ(items[1], filler.acFeedback);
        }
    }
}

// The cases show the rule: a missing, empty or one-character translation hides the feedback entry,
// while two or more characters show it.
INSTANTIATE_TEST_SUITE_P(Cases, HelpMenuTest,
                         ::testing::Values(HelpMenuCase{"missing", "", 2},
                                           HelpMenuCase{"oneCharacter", "TdmMainFormFiller.MenuFeedback=F", 2},
                                           HelpMenuCase{"empty", "TdmMainFormFiller.MenuFeedback=", 2},
                                           HelpMenuCase{"twoCharacters", "TdmMainFormFiller.MenuFeedback=Fb", 3},
                                           HelpMenuCase{"real", "TdmMainFormFiller.MenuFeedback=Send feedback", 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// Help and feedback open the translated addresses.
class HelpLinksTest : public AppTest {
protected:
    // The translation provides a help address and a feedback address for the links test.
    std::string LangText() const override
    {
        return "[enUS]\nHelpFilename=https://help.example/manual\nHelpFeedbackURL=mailto:fb@example.org\n";
    }
};

TEST_F(HelpLinksTest, HelpAndFeedbackOpenTheirTranslations)
{
    std::vector<QUrl> opened;
    // The opener is replaced to record each URL instead of opening it, and it is reset after the
    // filler is gone.
    DesktopLinks::SetOpener([&](const QUrl &u) { opened.push_back(u); });
    {
        TdmMainFormFiller filler;
        filler.acHelp->trigger();
        filler.acFeedback->trigger();
    }
    DesktopLinks::SetOpener(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://help.example/manual")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("mailto:fb@example.org")));
}

#include "mainwindow_test.moc"

TW_GUI_TEST_MAIN()
