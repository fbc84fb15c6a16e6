/*
 * Exercises the visual layer under an offscreen Qt application: translation of designed texts in
 * forms built from a .ui description, the link system that tracks forms, frames and their
 * listeners, frame placement by alignment, and the update lock that stops painting and sets a busy
 * cursor. Every test starts from a fresh link system made in VisualTest::SetUp, and TearDown first
 * releases any update locks still held. The translation tests also write a one-section language
 * file to a temporary folder and build the translations from it. Each expected text therefore
 * comes either from a key in that file or, when the key is missing, from the class name, a dot and
 * the key.
 */
#include "visual/NoxForm.h"

#include "../support/TempFolder.h"

#include "platform/SettingsStore.h"
#include "visual/DesignedTexts.h"
#include "shell/Settings.h"
#include "shell/Translations.h"
#include "visual/UpdateLock.h"

#include "ui_TfrmDesignedSample.h"

#include <QApplication>
#include <QBoxLayout>
#include <QMenu>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

// ---------------------------------------------------------------------------------------------
// Sample classes, built the way the program's forms and frames are.

class TfrmDesignedSample : public TNoxForm {
    Q_OBJECT
public:
    // setupUi must run before ApplyDesignedTexts so that the bracketed texts it assigns exist to
    // be replaced; the tests read the results through ui.
    explicit TfrmDesignedSample(QWidget *parent = nullptr) : TNoxForm(parent)
    {
        ui.setupUi(this);
        ApplyDesignedTexts();
    }
    Ui::TfrmDesignedSample ui;
};

class ISampleListener : public virtual INoxUnknown {
public:
    // AllLinks filters on this IID in the broadcast test, so only classes that derive from this
    // interface answer to it.
    static constexpr TGUID IID = TGUID::Parse("{6D1C2B3A-0F9E-4D8C-B7A6-554433221100}");
    virtual int Heard() const = 0;
};
TW_NOX_INTERFACE(ISampleListener)

class TfraSample : public TNoxFrame, public ISampleListener {
    Q_OBJECT
public:
    explicit TfraSample(QWidget *parent = nullptr) : TNoxFrame(parent) { resize(120, 40); }
    // The fixed answer 7 lets the broadcast test confirm that NoxQuery reached this
    // implementation.
    int Heard() const override { return 7; }
};

class TfraBottom : public TNoxFrame {
    Q_OBJECT
public:
    explicit TfraBottom(QWidget *parent = nullptr) : TNoxFrame(parent)
    {
        // Bottom alignment drives placement: in a panel without a layout the frame docks at the
        // bottom at its 30-pixel height, and in a box layout it is appended last.
        SetAlign(TNoxAlign::Bottom);
        resize(80, 30);
    }
};

// A component that is not a widget.
class TPlainComponent : public TNoxComponent {
public:
    // Has a link but no widget, which is why NoxGetControl on it throws EInvalidCast.
    TPlainComponent() : TNoxComponent(nullptr, "TPlainComponent") {}
};

namespace {

class VisualTest : public ::testing::Test {
protected:
    void SetUp() override { CreateNoxSystem(); }
    // ReleaseAll runs first so that a failed test holding a lock does not leave updates disabled
    // or an override cursor for the next test; the system is destroyed only if the test has not
    // already done that itself.
    void TearDown() override
    {
        TUpdateLock::ReleaseAll();
        if (NoxSystem())
            DestroyNoxSystem();
    }
};

// Downcasts to reach ListenerList and ReverseList, which INoxLink does not offer; it yields null
// for any other implementation.
TNoxLink *LinkOf(INoxLink *link) { return dynamic_cast<TNoxLink *>(link); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Designed texts

class DesignedTextsTest : public VisualTest {
protected:
    void SetUp() override
    {
        VisualTest::SetUp();
        lang = langFolder.File("visual.lang");
        // The Hint, Status, UserWhat and similar keys are left out so those texts fall back to
        // class, dot and key; Item is present but must not reach the combo box, whose items stay
        // unchanged.
        std::ofstream(lang) << "[enUS]\n"
                               "TfrmDesignedSample.Title=Sample window\n"
                               "TfrmDesignedSample.Caption=Count\n"
                               "TfrmDesignedSample.OK=OK!\n"
                               "TfrmDesignedSample.Group=Totals\n"
                               "TfrmDesignedSample.TabFirst=First page\n"
                               "TfrmDesignedSample.ColumnDate=Date\n"
                               "TfrmDesignedSample.MenuExit=Exit\n"
                               "TfrmDesignedSample.TopMenuFile=File\n"
                               "TfrmDesignedSample.Item=never used\n";
        CreateTranslations(TTranslations::TOptions{lang.string(), std::string("enUS"), false});
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: translations first, then the file, then the link system.
        DestroyTranslations();
        std::filesystem::remove(lang);
        VisualTest::TearDown();
    }
    testsupport::TempFolder langFolder{"tallywise-visual"};
    std::filesystem::path lang;
};

TEST_F(DesignedTextsTest, TranslatedAfterSetupUi)
{
    TfrmDesignedSample form;
    auto &ui = form.ui;
    // The component class name is the prefix for every key lookup and every fallback text.
    EXPECT_EQ(form.ComponentClassName(), "TfrmDesignedSample");
    // Caption maps to Count, while CaptionHint is absent and yields
    // TfrmDesignedSample.CaptionHint; "[]" and "[A" are not read as keys and stay as written; the
    // one-letter key X falls back like any other missing key.
    struct Case {
        QString actual;
        const char *expected;
    } cases[] = {
        {form.windowTitle(), "Sample window"},
        {ui.lblCaption->text(), "Count"},
        {ui.lblCaption->toolTip(), "TfrmDesignedSample.CaptionHint"}, // missing: class + "." + key
        {ui.lblEmpty->text(), "[]"},
        {ui.lblOpen->text(), "[A"},
        {ui.lblLetter->text(), "TfrmDesignedSample.X"},
        {ui.grpBox->title(), "Totals"},
        {ui.grpBox->statusTip(), "TfrmDesignedSample.GroupStatus"},
        {ui.edUser->placeholderText(), "TfrmDesignedSample.UserHint"},
        {ui.edUser->whatsThis(), "TfrmDesignedSample.UserWhat"},
        {ui.btnOK->text(), "OK!"},
        {ui.tabPages->tabText(0), "First page"},
        {ui.tabPages->tabToolTip(0), "TfrmDesignedSample.TabFirstHint"},
        {ui.tvGrid->headerItem()->text(0), "Date"},
        {ui.tvGrid->headerItem()->text(1), "Amount"},
        {ui.tblGrid->horizontalHeaderItem(0)->text(), "TfrmDesignedSample.ColumnName"},
        {ui.tblGrid->verticalHeaderItem(0)->text(), "TfrmDesignedSample.RowOne"},
        {ui.acExit->text(), "Exit"},
        {ui.acExit->statusTip(), "TfrmDesignedSample.MenuExitHint"},
        {ui.mnuFile->title(), "File"},
        // Item lists and memo lines are assigned unchanged.
        {ui.cbChoice->itemText(0), "[Item]"},
        {ui.lstItems->item(0)->text(), "[ListItem]"},
        {ui.mmTest->toPlainText(), "[Memo]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.actual.toStdString(), c.expected);
}

TEST_F(DesignedTextsTest, TranslatedTextsAreNotTranslatedAgain)
{
    // A translation that itself looks like a key stays what the translation says.
    std::ofstream(lang) << "[enUS]\nTSample.Key=[Other]\n";
    DestroyTranslations();
    // The translations are rebuilt after the rewrite so that the new key takes effect.
    CreateTranslations(TTranslations::TOptions{lang.string(), std::string("enUS"), false});
    QWidget root;
    QAction action(QStringLiteral("[Key]"), &root);
    root.addAction(&action);
    // If the result were looked up again as a key, "[Other]" would turn into TSample.Other instead
    // of staying as it is.
    TranslateDesignedTexts(&root, "TSample");
    EXPECT_EQ(action.text().toStdString(), "[Other]");

    EXPECT_EQ(DesignedText(QStringLiteral("[Key]"), "TSample").toStdString(), "[Other]");
    // A key with a non-ASCII letter has no entry and still falls back to class, dot and key, kept
    // as UTF-8.
    EXPECT_EQ(DesignedText(QStringLiteral("[K\u00e9y]"), "TSample").toStdString(), "TSample.K\xC3\xA9y");
}

TEST_F(DesignedTextsTest, ActionsOfMenusMadeInCodeAreCovered)
{
    QWidget root;
    auto *menu = new QMenu(QStringLiteral("[TopMenuFile]"), &root);
    QAction *exit = menu->addAction(QStringLiteral("[MenuExit]"));
    // An action with no parent can be reached only through the widget's action list, so this
    // checks that the list is walked as well as the child objects.
    auto *detached = new QAction(QStringLiteral("[OK]"), nullptr);
    root.addAction(detached); // shown by the widget, owned by nobody
    TranslateDesignedTexts(&root, "TfrmDesignedSample");
    EXPECT_EQ(menu->title().toStdString(), "File");
    EXPECT_EQ(exit->text().toStdString(), "Exit");
    EXPECT_EQ(detached->text().toStdString(), "OK!");
    // Deleted by hand because nothing owns it.
    delete detached;
}

// ---------------------------------------------------------------------------------------------
// Forms and frames in the link system

TEST_F(VisualTest, FrameLinkLivesAndDiesWithTheFrame)
{
    // Registers TfraSample under Count so that it can be built by ID.
    NoxSystemRef().RegisterControl(NoxControlID::Count, NoxFrameClass<TfraSample>("TfraSample"));
    auto *mainWindow = new TNoxForm();
    // The form alone already holds one link.
    EXPECT_EQ(NoxSystemRef().LinkCount(), 1);

    // The main window is both the owner and the place the frame is put.
    INoxLink *frameLink = NoxCreateControlIn(NoxControlID::Count, mainWindow, mainWindow);
    auto *frame = dynamic_cast<TfraSample *>(NoxGetControl(frameLink));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->ComponentClassName(), "TfraSample");
    EXPECT_EQ(frameLink, frame->GetLink());
    EXPECT_EQ(NoxSystemRef().LinkCount(), 2);

    // The main window listens to the frame, and the frame to the main window.
    frameLink->AddListener(mainWindow->GetLink());
    mainWindow->GetLink()->AddListener(frameLink);
    // Deleting the frame must remove it from both directions of the main window's link and
    // unregister its link, so the count goes from 2 back to 1.
    delete frame;
    EXPECT_TRUE(LinkOf(mainWindow->GetLink())->ListenerList().empty());
    EXPECT_TRUE(LinkOf(mainWindow->GetLink())->ReverseList().empty());
    EXPECT_EQ(NoxSystemRef().LinkCount(), 1);

    // Frames owned by the main window go with it.
    NoxCreateControlIn(NoxControlID::Count, mainWindow, mainWindow);
    // A second frame made with CreateControl, which listens to the form, plus the first frame and
    // the form, makes 3 links; deleting the form must take all three.
    INoxLink *second = NoxSystemRef().CreateControl(NoxControlID::Count, mainWindow);
    second->AddListener(mainWindow->GetLink());
    EXPECT_EQ(NoxSystemRef().LinkCount(), 3);
    delete mainWindow;
    EXPECT_EQ(NoxSystemRef().LinkCount(), 0);
    // With no links left, destroying the system must not throw; TearDown's NoxSystem() check then
    // skips it.
    EXPECT_NO_THROW(DestroyNoxSystem());
}

TEST_F(VisualTest, BroadcastReachesFramesImplementingTheInterface)
{
    TNoxForm mainWindow;
    auto *a = new TfraSample(&mainWindow);
    auto *plain = new TfraBottom(&mainWindow);
    auto *b = new TfraSample(&mainWindow);
    (void)plain;
    std::vector<QWidget *> visited;
    // Only a and b should be yielded, in creation order; the TfraBottom and the form itself do not
    // implement ISampleListener.
    for (INoxLink *link : NoxSystemRef().AllLinks(ISampleListener::IID)) {
        EXPECT_EQ(NoxQuery<ISampleListener>(link)->Heard(), 7);
        visited.push_back(NoxGetControl(link));
    }
    EXPECT_EQ(visited, (std::vector<QWidget *>{a, b}));
    // The form supports the extended link interface but not the sample one.
    EXPECT_TRUE(mainWindow.SupportsInterface(IID_INoxLinkEx));
    EXPECT_FALSE(mainWindow.SupportsInterface(ISampleListener::IID));
}

TEST_F(VisualTest, GetControlOfANonWidgetIsAnInvalidCast)
{
    TPlainComponent plain;
    // Both a non-widget link and null throw instead of returning null.
    EXPECT_THROW(NoxGetControl(plain.GetLink()), EInvalidCast);
    EXPECT_THROW(NoxGetControl(nullptr), EInvalidCast);
    TfraSample frame;
    EXPECT_EQ(NoxGetControl(frame.GetLink()), &frame);
    // GetControl gives the component interface, while NoxGetControl gives the widget, and both
    // point at the same frame.
    EXPECT_EQ(frame.GetLink()->GetControl(), static_cast<INoxComponent *>(&frame));
}

TEST_F(VisualTest, UnknownControlIDLeavesNothingBehind)
{
    TNoxForm mainWindow;
    try {
        // Nothing is registered under 42; the throw must come before any link is made, so the
        // count stays at the form's one.
        NoxCreateControlIn(42, &mainWindow, &mainWindow);
        FAIL() << "no error";
    } catch (const ENoxSystem &e) {
        EXPECT_STREQ(e.what(), "Unknown control ID: 42");
    }
    EXPECT_EQ(NoxSystemRef().LinkCount(), 1);
}

TEST_F(VisualTest, PlacementFollowsTheAlignment)
{
    NoxSystemRef().RegisterControl(NoxControlID::Status, NoxFrameClass<TfraBottom>("TfraBottom"));
    NoxSystemRef().RegisterControl(NoxControlID::Count, NoxFrameClass<TfraSample>("TfraSample"));
    TNoxForm mainWindow;

    // A panel without a layout: the frame keeps its place when the panel is resized.
    auto *panel = new QFrame(&mainWindow);
    panel->resize(92, 400);
    mainWindow.show(); // hidden widgets get their resize events only when shown
    QWidget *status = NoxGetControl(NoxCreateControlIn(NoxControlID::Status, &mainWindow, panel));
    EXPECT_EQ(status->parentWidget(), panel);
    // A 30-high bottom frame in a 92x400 panel: y = 400 - 30 = 370, with the width stretched to
    // 92.
    EXPECT_EQ(status->geometry(), QRect(0, 370, 92, 30));
    QWidget *filling = NoxGetControl(NoxCreateControlIn(NoxControlID::Count, &mainWindow, panel));
    // The unaligned TfraSample fills the panel's contents rectangle and ignores its own 120x40.
    EXPECT_EQ(filling->geometry(), panel->contentsRect());
    panel->resize(100, 500);
    QApplication::processEvents();
    // After resizing to 100x500 and processing events: y = 500 - 30 = 470 and width 100, while the
    // filling frame follows to 100x500.
    EXPECT_EQ(status->geometry(), QRect(0, 470, 100, 30));
    EXPECT_EQ(filling->geometry(), QRect(0, 0, 100, 500));

    // A panel with a box layout: the frame joins the layout.
    QWidget boxed;
    auto *box = new QVBoxLayout(&boxed);
    box->addWidget(new QWidget(&boxed));
    QWidget *inBox = NoxGetControl(NoxCreateControlIn(NoxControlID::Status, &mainWindow, &boxed));
    // The box already held one widget, so appending last gives index 1.
    EXPECT_EQ(box->indexOf(inBox), 1) << "bottom-aligned goes last";

    // The main window itself: the frame fills the client area (the central widget).
    QWidget *central = NoxGetControl(NoxCreateControlIn(NoxControlID::Count, &mainWindow, &mainWindow));
    EXPECT_EQ(mainWindow.centralWidget(), central);
    delete central; // released on the next screen switch
    // Deleting the central widget clears the slot, so the next frame can take its place.
    EXPECT_EQ(mainWindow.centralWidget(), nullptr);
    QWidget *next = NoxGetControl(NoxSystemRef().CreateControlIn(NoxControlID::Count, &mainWindow, &mainWindow));
    EXPECT_EQ(mainWindow.centralWidget(), next);
}

// ---------------------------------------------------------------------------------------------
// Update lock

TEST_F(VisualTest, UpdateLockIsReleasedAtScopeEndAndOnExceptions)
{
    QWidget window;
    ASSERT_TRUE(window.updatesEnabled());
    {
        // Construction disables updates on the window, sets the wait cursor by default and counts
        // itself active.
        TUpdateLock lock(&window);
        EXPECT_FALSE(window.updatesEnabled());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_EQ(TUpdateLock::ActiveCount(), 1);
    }
    EXPECT_TRUE(window.updatesEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    try {
        // Unwinding through the exception runs the destructor, which restores updates and the
        // cursor and drops the active count to 0.
        TUpdateLock lock(&window);
        throw std::runtime_error("switch failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_TRUE(window.updatesEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(TUpdateLock::ActiveCount(), 0);
}

TEST_F(VisualTest, NestedLocksRestoreInOrder)
{
    QWidget window;
    {
        TUpdateLock outer(&window);
        {
            // The inner lock pushes its own cursor on top of the outer one.
            TUpdateLock inner(&window, Qt::BusyCursor);
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        }
        EXPECT_FALSE(window.updatesEnabled()) << "the outer lock still holds";
        // Once the inner lock ends, the outer wait cursor is back, so override cursors stack and
        // unwind in order.
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_TRUE(window.updatesEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A window disabled by someone else stays disabled.
    window.setUpdatesEnabled(false);
    {
        // An arrow cursor pushes no override, and because updates were already off on entry, the
        // lock leaves them off on exit.
        TUpdateLock lock(&window, Qt::ArrowCursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the arrow leaves the cursor alone";
    }
    EXPECT_FALSE(window.updatesEnabled());
}

TEST_F(VisualTest, PasswordPromptReleasesTheLockOfAScreenSwitch)
{
    QWidget a, b;
    a.show();
    b.show();
    // With no window argument every top-level window is locked; a and b are shown so that both
    // count.
    TUpdateLock lock; // every top-level window
    EXPECT_FALSE(a.updatesEnabled());
    EXPECT_FALSE(b.updatesEnabled());

    TSettings settings(std::make_shared<platform::SettingsStore>(std::filesystem::temp_directory_path().string() +
                                                                 "/tallywise-visual-unused"));
    // Stores the digest of "pw" so that the prompt's answer below matches.
    settings.Password = TSettings::PasswordDigest("pw");
    bool sawLive = false;
    // Records whether both windows were live and no override cursor was set while the prompt ran.
    settings.SetPasswordPrompt([&]() -> std::optional<std::string> {
        sawLive = a.updatesEnabled() && b.updatesEnabled() && QApplication::overrideCursor() == nullptr;
        return std::string("pw");
    });
    // Checking the password releases the active lock before prompting, and afterwards the lock
    // reports itself inactive.
    EXPECT_TRUE(settings.CheckPassword());
    EXPECT_TRUE(sawLive) << "the prompt sees a live screen";
    EXPECT_FALSE(lock.IsActive());
    lock.Release(); // releasing again changes nothing
    EXPECT_TRUE(a.updatesEnabled());
}

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The platform variable is set only if not already set, so the tests run without a display; it
    // has to come before QApplication is built.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "visual_test.moc"
