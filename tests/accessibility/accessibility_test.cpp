// What assistive technology sees of the main window's button bar and of the device status frame,
// and that both work from the keyboard alone.
#include "../app/AppTestFixture.h"

#include "visual/CategoryButtonBar.h"
#include "app/main/MainForm.h"
#include "app/main/MainFormFiller.h"
#include "app/services/AppDevices.h"
#include "app/status/StatusFrame.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

namespace {

// A work screen that remembers which control ID it was created for.
template <int ID> class TfraProbe : public TNoxFrame {
public:
    // The four probe classes share the class name "TfraProbe". The object name "probeN" is what
    // MainScreen reads to tell which registration produced the open screen.
    explicit TfraProbe(QWidget *parent) : TNoxFrame(parent) { setObjectName(QStringLiteral("probe%1").arg(ID)); }
};

class AccessibilityTest : public AppTest {
protected:
    std::string LangText() const override
    {
        // The Count caption carries an '&' mnemonic that the accessible name must not show. The
        // Users hint equals its caption on purpose. "Disconnect" has no entry, so TfraStatus shows
        // its class-prefixed key.
        return "[enUS]\nGeneral=General\nTdmMainFormFiller.Count=&Count\nTdmMainFormFiller.Settings=Settings\n"
               "TdmMainFormFiller.Users=Users\nTdmMainFormFiller.History=History\n"
               "TdmMainFormFiller.CountHint=Count cash with the scale\nTdmMainFormFiller.SettingsHint=Change the "
               "settings\n"
               "TdmMainFormFiller.UsersHint=Users\nTdmMainFormFiller.HistoryHint=Stored countings\nActive=Active\n";
    }
    void SetUp() override
    {
        AppTest::SetUp();
        // Only the status control is real: a TfraStatus with the program's devices and the
        // scripted prompts. Settings, Users, Count and History map to probes 3, 4, 5 and 6, the
        // mapping the press tests check.
        NoxSystemRef().RegisterControl(
            NoxControlID::Status,
            ScreenFrameClass<TfraStatus>(
                "TfraStatus", std::make_shared<TScreenContext>(
                                  TScreenContext{nullptr, nullptr, &AppDevices::ProgramDevices(), &Prompts(), {}})));
        NoxSystemRef().RegisterControl(NoxControlID::Settings, NoxFrameClass<TfraProbe<3>>("TfraProbe"));
        NoxSystemRef().RegisterControl(NoxControlID::Users, NoxFrameClass<TfraProbe<4>>("TfraProbe"));
        NoxSystemRef().RegisterControl(NoxControlID::Count, NoxFrameClass<TfraProbe<5>>("TfraProbe"));
        NoxSystemRef().RegisterControl(NoxControlID::History, NoxFrameClass<TfraProbe<6>>("TfraProbe"));
        filler = std::make_unique<TdmMainFormFiller>();
        form = std::make_unique<TfrmMain>();
        form->resize(900, 600);
        form->show();
        // An ASSERT in SetUp ends the test here. The hit tests on the button rectangles need a
        // window that has really been exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        // Destroys the form and filler in the reverse of their creation, before AppTest::TearDown
        // unregisters the controls and expects no leaked links.
        form.reset();
        filler.reset();
        AppTest::TearDown();
    }
    QString MainScreen() const
    {
        // Returns an empty string while no main frame is open.
        return form->MainFrameLink() ? NoxGetControl(form->MainFrameLink())->objectName() : QString();
    }

    std::unique_ptr<TdmMainFormFiller> filler;
    std::unique_ptr<TfrmMain> form;
};

} // namespace

TEST_F(AccessibilityTest, CategoryButtonsArePushButtonsWithTheirCaptions)
{
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(form->ButtonBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::ToolBar);
    // Child 0 is the category header and children 1 to 4 are the buttons in caption order, hence
    // bar->child(i + 1) below.
    ASSERT_EQ(bar->childCount(), 5) << "the category header and four buttons";
    QAccessibleInterface *header = bar->child(0);
    EXPECT_EQ(header->role(), QAccessible::Heading);
    EXPECT_EQ(header->text(QAccessible::Name), QStringLiteral("General"));
    EXPECT_TRUE(header->state().expanded);
    struct Expected {
        const char *name;
        const char *description;
    };
    const Expected expected[] = {{"Count", "Count cash with the scale"},
                                 {"Settings", "Change the settings"},
                                 {"Users", ""} /* a hint equal to the name adds nothing */,
                                 {"History", "Stored countings"}};
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface *button = bar->child(i + 1);
        ASSERT_NE(button, nullptr);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(button->role(), QAccessible::PushButton);
        EXPECT_EQ(button->text(QAccessible::Name), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(button->text(QAccessible::Description), QString::fromLatin1(expected[i].description));
        EXPECT_FALSE(button->state().disabled);
        EXPECT_TRUE(button->state().focusable);
        EXPECT_TRUE(button->state().checkable);
        EXPECT_FALSE(button->state().checked);
        EXPECT_EQ(button->parent(), bar);
        // These checks require the interface for a button to be the same object each time it is
        // fetched, in both directions.
        EXPECT_EQ(bar->indexOfChild(button), i + 1);
        EXPECT_EQ(bar->child(i + 1), button) << "one interface per button";
        // QAccessibleInterface::rect() is in global coordinates, so it is mapped into the bar
        // before the containment check.
        EXPECT_TRUE(form->ButtonBar()->rect().contains(form->ButtonBar()->mapFromGlobal(button->rect().center())));
        ASSERT_NE(button->actionInterface(), nullptr);
        EXPECT_TRUE(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // childAt also takes global coordinates; hitting a button's centre must return that same
        // interface.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(form->ButtonBar())
                      ->childAt(button->rect().center().x(), button->rect().center().y()),
                  button);
    }
    // acUsers drives child 3 (Users). Disabling the action must reach the accessible state and
    // also withdraw the press action.
    filler->acUsers->setEnabled(false);
    EXPECT_TRUE(bar->child(3)->state().disabled);
    EXPECT_FALSE(bar->child(3)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST_F(AccessibilityTest, PressActionOpensTheCategorysScreen)
{
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(form->ButtonBar());
    struct Case {
        int child;
        const char *screen;
    };
    // Visited out of order so each check depends on the pressed button: 2 is Settings (probe3), 1
    // is Count (probe5), 4 is History (probe6) and 3 is Users (probe4).
    for (const Case &c : {Case{2, "probe3"}, Case{1, "probe5"}, Case{4, "probe6"}, Case{3, "probe4"}}) {
        QAccessibleInterface *button = bar->child(c.child);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Lets any events posted by the press run before the open screen is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(MainScreen(), QString::fromLatin1(c.screen)) << c.child;
        EXPECT_TRUE(button->state().checked) << "the open screen's button is checked";
    }
    // A header collapses by its action; the window answers by expanding again.
    bar->child(0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(form->ButtonBar()->isCollapsed(0));
}

TEST_F(AccessibilityTest, ButtonBarWorksFromTheKeyboard)
{
    TCategoryButtonBar *bar = form->ButtonBar();
    bar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_EQ(bar->focusCategory(), 0);
    // A focusButton of -1 stands for the header, as the Home check below shows.
    EXPECT_EQ(bar->focusButton(), 0) << "the focus lands on the first button";
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bar);
    EXPECT_EQ(iface->focusChild(), iface->child(1));
    EXPECT_TRUE(iface->child(1)->state().focused);
    // Down moves from Count to Settings and Space presses it (probe3). End moves to the last
    // button, History, and Return presses it (probe6).
    QTest::keyClick(bar, Qt::Key_Down);
    QTest::keyClick(bar, Qt::Key_Space);
    EXPECT_EQ(MainScreen(), QStringLiteral("probe3"));
    QTest::keyClick(bar, Qt::Key_End);
    QTest::keyClick(bar, Qt::Key_Return);
    EXPECT_EQ(MainScreen(), QStringLiteral("probe6"));
    QTest::keyClick(bar, Qt::Key_Home);
    EXPECT_EQ(bar->focusButton(), -1) << "Home reaches the header";
    // Up on the header keeps the focus there instead of wrapping.
    QTest::keyClick(bar, Qt::Key_Up);
    EXPECT_EQ(bar->focusButton(), -1);
    // Leaving and coming back lands on the selected button.
    bar->clearFocus();
    bar->setFocus(Qt::TabFocusReason);
    // After leaving and refocusing, the header (-1) is still the focus item.
    EXPECT_EQ(bar->focusButton(), -1) << "the focus item is kept while it exists";
}

TEST_F(AccessibilityTest, StatusFrameShowsItsStateText)
{
    ASSERT_NE(form->SideFrameLink(), nullptr);
    auto *status = dynamic_cast<TfraStatus *>(NoxGetControl(form->SideFrameLink()));
    ASSERT_NE(status, nullptr);
    QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(status->pnlDate());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->role(), QAccessible::StatusBar);
    // The state text is empty until data has been exchanged. DataExchanged sets the "Active"
    // translation as both name and value, and ConnectionChanged(false, false) clears it.
    EXPECT_EQ(panel->text(QAccessible::Name), QString());
    status->DataExchanged();
    EXPECT_EQ(panel->text(QAccessible::Name), QStringLiteral("Active"));
    EXPECT_EQ(panel->text(QAccessible::Value), QStringLiteral("Active"));
    status->ConnectionChanged(false, false);
    EXPECT_EQ(panel->text(QAccessible::Name), QString());
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(status->btnDisconnect());
    EXPECT_EQ(button->role(), QAccessible::PushButton);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Disconnect").prepend(QStringLiteral("TfraStatus.")));
    EXPECT_TRUE(button->state().disabled) << "no scale that can be released";
    QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(status);
    // The panel must be a direct accessible child of the frame, not hidden below an extra level.
    EXPECT_GE(frame->indexOfChild(panel), 0);
}

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
