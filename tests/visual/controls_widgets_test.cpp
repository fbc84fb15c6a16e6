// The framework controls as real widgets, driven with keys and the mouse (offscreen), and what
// assistive technology sees of them.
#include "ControlsSampleForm.h"

#include "platform/LocaleFormat.h"
#include "shell/Translations.h"
#include "visual/DesignedTexts.h"
#include "visual/PanelGeometry.h"

#include <QtGui/QAccessible>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Every test gets a fresh sample form, so changes such as a combo's selection or an edit's
// validation type never carry over. SetUp waits until the window is exposed so that geometry and
// visibility checks see real sizes.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.form));
    }
    ControlsSampleForm s;
};

// Records a failure when a widget has no accessible interface, then still returns what the query
// gave.
QAccessibleInterface *Accessible(QObject *o)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(o);
    EXPECT_NE(iface, nullptr);
    return iface;
}

// Builds the locale formats with 2024 as the current year and returns them by value, so each edit
// can be given its own copy.
visual::LocaleFormats Formats(const char *code)
{
    platform::LocaleFormat locale(code);
    return visual::LocaleFormats::From(locale, 2024);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Panel

TEST_F(ControlsTest, PanelDefaultsAtCreation)
{
    TNoxPanel panel;
    // Among the defaults, the top contents margin of 24 is the 22 title plus the 2-pixel border,
    // and the other sides are just the border.
    EXPECT_EQ(panel.size(), QSize(185, 41));
    EXPECT_TRUE(panel.TitleVisible());
    EXPECT_EQ(panel.TitleHeight(), 22);
    EXPECT_EQ(panel.TitleColor(), QColor(0xA0, 0xA0, 0xA4));
    EXPECT_EQ(panel.BorderWidth(), 2);
    EXPECT_EQ(panel.BorderHeight(), 2);
    EXPECT_EQ(panel.ImageIndex(), -1);
    EXPECT_TRUE(panel.HiliteBorder());
    EXPECT_TRUE(panel.DownBorder());
    EXPECT_FALSE(panel.Splitter());
    EXPECT_EQ(panel.SplitterSize(), 7);
    EXPECT_EQ(panel.contentsMargins(), QMargins(2, 24, 2, 2));
}

TEST_F(ControlsTest, TitleButtonsLaidOutFromTheRightAndTheNarrowPanelDropsTheFirst)
{
    // Wide panel: delete (last item) at the right end, then print, separator, save.
    TNoxTitleButton *del = s.pnlMain->ButtonOf(s.pnlMain->Buttons()->Item(3));
    TNoxTitleButton *print = s.pnlMain->ButtonOf(s.pnlMain->Buttons()->Item(2));
    TNoxTitleButton *save = s.pnlMain->ButtonOf(s.pnlMain->Buttons()->Item(0));
    ASSERT_TRUE(del && print && save);
    // The main panel's 24 title gives 22x22 buttons. From the 540 right edge they sit at 518 and
    // 496, then the 4-pixel separator at 492, then save at 470.
    EXPECT_EQ(del->geometry(), QRect(540 - 22, 1, 22, 22));
    EXPECT_EQ(print->geometry(), QRect(540 - 44, 1, 22, 22));
    // The separator item has no widget of its own, so its placement is checked through the item's
    // Rect.
    EXPECT_EQ(s.pnlMain->Buttons()->Item(1)->Rect(), QRect(540 - 48, 1, 4, 22));
    EXPECT_EQ(save->geometry(), QRect(540 - 70, 1, 22, 22));
    // Narrow panel (60 wide): only the rightmost buttons that fit before the caption.
    const int textStart = s.pnlNarrow->TextStart();
    int shown = 0;
    for (int i = 0; i < 3; ++i) {
        TNoxTitleButton *b = s.pnlNarrow->ButtonOf(s.pnlNarrow->Buttons()->Item(i));
        if (b->isVisible()) {
            ++shown;
            // Every visible button must start at or after the caption start, which is the rule
            // that hides the leftmost one on a 60-wide panel.
            EXPECT_GE(b->x(), textStart);
        }
    }
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(s.pnlNarrow->ButtonOf(s.pnlNarrow->Buttons()->Item(0))->isVisible());
    // Widening shows it again.
    s.pnlNarrow->resize(110, 41);
    EXPECT_TRUE(s.pnlNarrow->ButtonOf(s.pnlNarrow->Buttons()->Item(0))->isVisible());
}

TEST_F(ControlsTest, TitleButtonClickSpaceAndEnterExecuteOnlyEnabledButtons)
{
    QSignalSpy saved(s.acSave, &QAction::triggered);
    QSignalSpy deleted(s.acDelete, &QAction::triggered);
    TNoxTitleButton *save = s.pnlMain->ButtonOf(s.pnlMain->Buttons()->Item(0));
    TNoxTitleButton *del = s.pnlMain->ButtonOf(s.pnlMain->Buttons()->Item(3));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(saved.count(), 1);
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(deleted.count(), 0) << "a disabled button does nothing";
    // Press on one button, release elsewhere: nothing.
    QTest::mousePress(save, Qt::LeftButton);
    // A press on the button followed by a release over the panel must not trigger, because a click
    // needs both press and release on the same button.
    QTest::mouseRelease(s.pnlMain, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(saved.count(), 1);
    save->setFocus();
    // Space triggers at once, whereas Return starts an animated click, so the count is checked
    // only after the wait below.
    QTest::keyClick(save, Qt::Key_Space);
    EXPECT_EQ(saved.count(), 2);
    QTest::keyClick(save, Qt::Key_Return);
    QTest::qWait(300); // the animated click
    EXPECT_EQ(saved.count(), 3);
    // OnExecute overrules the action.
    int executed = 0;
    // Once OnExecute is set, clicking runs the handler instead of the button's action.
    s.pnlMain->Buttons()->Item(2)->OnExecute = [&](TNoxButtonItem *) { ++executed; };
    QTest::mouseClick(s.pnlMain->ButtonOf(s.pnlMain->Buttons()->Item(2)), Qt::LeftButton);
    EXPECT_EQ(executed, 1);
    // Enabling the action enables the button.
    s.acDelete->setEnabled(true);
    // The button's enabled state follows its action, so enabling acDelete lets the next click
    // reach it.
    EXPECT_TRUE(del->isEnabled());
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(deleted.count(), 1);
}

TEST_F(ControlsTest, TitleDrawnWithColourIconCaptionAndHotBorder)
{
    const QImage title = s.pnlMain->RenderTitle().toImage();
    // The pixel at x = 300 lies in the title away from the icon, buttons and caption, so it shows
    // the plain title colour.
    EXPECT_EQ(title.pixelColor(300, 2), QColor(0xBF, 0xCD, 0xDB));
    // The icon (blue) at x = margin.
    const int m = visual::TitleMargin(24, QFontMetrics(s.pnlMain->TitleFont()).height());
    // The icon is drawn starting at the title margin, which is computed from the panel's title
    // font and height in the same way as the rules test.
    const QColor icon = title.pixelColor(m + 8, 7);
    EXPECT_TRUE(icon.blue() > 150 && icon.red() < 100) << icon.name().toStdString();
    // Separator: shadow (halved) then light (doubled, capped).
    const QRect sep = s.pnlMain->Buttons()->Item(1)->Rect();
    EXPECT_EQ(title.pixelColor(sep.left() + 1, 10), QColor(0xBF / 2, 0xCD / 2, 0xDB / 2));
    // The light half of the separator doubles each channel and caps it: 0xBF, 0xCD and 0xDB
    // doubled all exceed 255, so the pixel is pure white.
    EXPECT_EQ(title.pixelColor(sep.left() + 2, 10), QColor(255, 255, 255));
    // Hot button: a raised border (light top-left edge).
    TNoxTitleButton *save = s.pnlMain->ButtonOf(s.pnlMain->Buttons()->Item(0));
    const QImage cool = save->grab().toImage();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // An enter event is enough to make the button hot without moving a real pointer, which works
    // on the offscreen platform.
    QApplication::sendEvent(save, &enter);
    EXPECT_TRUE(save->IsHot());
    const QImage hot = save->grab().toImage();
    EXPECT_NE(cool.pixelColor(0, 0), hot.pixelColor(0, 0));
    EXPECT_EQ(hot.pixelColor(0, 0), QColor(0xBF, 0xCD, 0xDB).lighter(170));
    s.pnlMain->SetHiliteBorder(false);
    // With HiliteBorder off, a hot button no longer draws the lightened edge.
    EXPECT_NE(save->grab().toImage().pixelColor(0, 0), QColor(0xBF, 0xCD, 0xDB).lighter(170));
}

TEST_F(ControlsTest, SplitterDragStopsAtTheFillingSiblingsSlack)
{
    QWidget host;
    auto *layout = new QHBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *panel = new TNoxPanel(&host);
    panel->SetAlign(TNoxAlign::Left);
    panel->SetSplitter(true);
    // setFixedWidth pins both the minimum and maximum to 200. The next two lines relax them again,
    // so the panel starts at 200 under the Fixed policy but can still be dragged.
    panel->setFixedWidth(200);
    panel->setMinimumWidth(50);
    panel->setMaximumWidth(QWIDGETSIZE_MAX);
    panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *filler = new QWidget(&host);
    filler->setMinimumWidth(300);
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(panel);
    layout->addWidget(filler);
    host.resize(700, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_EQ(panel->width(), 200);
    // The 7-pixel splitter strip occupies the panel's last columns, 193 through 199, over the full
    // height.
    ASSERT_EQ(panel->SplitterRect(), QRect(193, 0, 7, 300));
    EXPECT_EQ(panel->contentsMargins().right(), 2 + 7) << "the strip lies outside the client area";
    QSignalSpy moved(panel, &TNoxPanel::SplitterMoved);
    const QPoint start(196, 150);
    QTest::mousePress(panel, Qt::LeftButton, {}, start);
    // The move event is built by hand so that it carries the held left button in its buttons
    // state, which the drag needs while the mouse moves.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(500, 0)),
                     panel->mapToGlobal(QPointF(start + QPoint(500, 0))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(panel, &move);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, start + QPoint(500, 0));
    QApplication::processEvents();
    // The drag asks for 200 + 500 = 700, but the filler's slack at drag start is 500 - 300 = 200,
    // so the width stops at 400.
    EXPECT_EQ(panel->width(), 400) << "the filler keeps its 300 of 500";
    EXPECT_EQ(moved.count(), 1);
    // Dragging far left stops at the panel's minimum.
    const QPoint start2(396, 150);
    QTest::mousePress(panel, Qt::LeftButton, {}, start2);
    QMouseEvent back(QEvent::MouseMove, QPointF(start2 - QPoint(390, 0)),
                     panel->mapToGlobal(QPointF(start2 - QPoint(390, 0))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(panel, &back);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, start2 - QPoint(390, 0));
    QApplication::processEvents();
    // The second drag asks for 400 - 390 = 10 and is stopped at the panel's minimum width of 50.
    EXPECT_EQ(panel->width(), 50);
}

// ---------------------------------------------------------------------------------------------
// Edit

TEST_F(ControlsTest, EditColoursFollowValidityAndLock)
{
    // The Window and BtnFace system colours correspond to the palette's Base and Button roles for
    // these checks.
    const QColor window = QApplication::palette().color(QPalette::Active, QPalette::Base);
    const QColor btnFace = QApplication::palette().color(QPalette::Active, QPalette::Button);
    EXPECT_TRUE(s.edValid->IsValid());
    EXPECT_EQ(s.edValid->CurrentColor(), window);
    EXPECT_FALSE(s.edInvalid->IsValid());
    EXPECT_EQ(s.edInvalid->CurrentColor(), QColor(0xFF, 0x80, 0x80));
    EXPECT_EQ(s.edLocked->CurrentColor(), btnFace);
    // Locked and invalid: the button face, not the invalid colour...
    EXPECT_FALSE(s.edLockedInvalid->IsValid());
    EXPECT_EQ(s.edLockedInvalid->CurrentColor(), btnFace);
    // ... unless LockColorInvalid is set.
    s.edLockedInvalid->SetLockColorInvalid(QColor(0xFF, 0xC0, 0x00));
    EXPECT_EQ(s.edLockedInvalid->CurrentColor(), QColor(0xFF, 0xC0, 0x00));
    s.edLockedInvalid->SetLockFontColorInvalid(QColor(0x80, 0, 0));
    EXPECT_EQ(s.edLockedInvalid->CurrentFontColor(), QColor(0x80, 0, 0));
    // An empty edit with ValidationAllowEmpty false and vtNone is invalid.
    TNoxEdit empty(&s.form);
    empty.SetUnlockColorInvalid(QColor(0xFF, 0x80, 0x80));
    EXPECT_TRUE(empty.IsValid());
    empty.SetValidationAllowEmpty(false);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.CurrentColor(), QColor(0xFF, 0x80, 0x80));
}

TEST_F(ControlsTest, TypingRevalidatesAndOnValidateMayOverrule)
{
    TNoxEdit *edit = s.edValid;
    edit->SetValidationType(visual::ValidationType::vtIntegerPositive);
    QSignalSpy changes(edit, &TNoxEdit::ValidChanged);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("-1"));
    EXPECT_FALSE(edit->IsValid());
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QStringLiteral("1"));
    EXPECT_TRUE(edit->IsValid());
    // ValidChanged fires only when the verdict flips, not on every keystroke. It fires once when
    // the leading "-" makes the text invalid and once when deleting it makes "1" valid again.
    EXPECT_EQ(changes.count(), 2);
    // OnValidate receives the verdict already computed for the type and may only narrow it, so
    // "13" passes the positive-integer check but is rejected here.
    edit->OnValidate = [](TNoxEdit *e, bool &valid) { valid = valid && e->text() != QStringLiteral("13"); };
    edit->setText(QStringLiteral("13"));
    EXPECT_FALSE(edit->IsValid());
    edit->setText(QStringLiteral("12"));
    EXPECT_TRUE(edit->IsValid());
}

TEST_F(ControlsTest, ValidationIconFourPixelsRightWithItsHint)
{
    QLabel *icon = s.edInvalid->ValidationIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    // QRect::right() is the last pixel inside the rectangle, so +1 is the first column after the
    // edit, and +4 leaves the gap before the icon.
    EXPECT_EQ(icon->geometry().left(), s.edInvalid->geometry().right() + 1 + 4);
    EXPECT_EQ(icon->geometry().center().y(), s.edInvalid->geometry().center().y());
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Enter a whole number"));
    EXPECT_EQ(s.edValid->ValidationIcon(), nullptr);
    s.edInvalid->setText(QStringLiteral("42"));
    EXPECT_EQ(s.edInvalid->ValidationIcon(), nullptr) << "removed once valid";
    s.edInvalid->setText(QStringLiteral("x"));
    ASSERT_NE(s.edInvalid->ValidationIcon(), nullptr);
    s.edInvalid->hide();
    EXPECT_EQ(s.edInvalid->ValidationIcon(), nullptr) << "not while the edit is hidden";
    s.edInvalid->show();
    s.edInvalid->SetValidationImageIndex(5);
    // The icon disappears when the text becomes valid, when the edit is hidden, and when the image
    // index falls outside the image list.
    EXPECT_EQ(s.edInvalid->ValidationIcon(), nullptr) << "not for an index outside the list";
}

TEST_F(ControlsTest, LabelsAboveAndLeftFollowTheEdit)
{
    QLabel *above = s.edValid->Label();
    ASSERT_NE(above, nullptr);
    // A label placed above sits at the edit's x and 15 pixels above its top: the edit at y = 60
    // puts the label at 45.
    EXPECT_EQ(above->geometry().topLeft(), QPoint(20, 60 - 15));
    EXPECT_EQ(above->text(), QStringLiteral("&Quantity (valid)"));
    QLabel *left = s.edLocked->Label();
    ASSERT_NE(left, nullptr);
    // A label placed on the left ends 15 pixels before the edit, which starts at x = 120, and is
    // centred vertically on it.
    EXPECT_EQ(left->geometry().right() + 1, 120 - 15);
    EXPECT_EQ(left->geometry().center().y(), s.edLocked->geometry().center().y());
    s.edValid->move(30, 80);
    // The label follows the edit when it moves: an edit at (30, 80) puts the label at (30, 65).
    EXPECT_EQ(above->geometry().topLeft(), QPoint(30, 65));
    s.edValid->setEnabled(false);
    EXPECT_FALSE(above->isEnabled());
    s.edValid->setEnabled(true);
    s.edValid->hide();
    EXPECT_FALSE(above->isVisible());
    s.edValid->show();
    EXPECT_TRUE(above->isVisible());
    s.edValid->SetLabelPosition(visual::LabelPosition::lpNone);
    EXPECT_EQ(s.edValid->Label(), nullptr);
    // The accelerator focuses the edit.
    s.edInvalid->SetLabelCaption(QStringLiteral("&Invalid"));
    s.edHot->setFocus();
    QTest::keyClick(&s.form, Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(s.edInvalid->hasFocus());
}

TEST_F(ControlsTest, EditKeys)
{
    TNoxEdit *edit = s.edHot;
    edit->setFocus();
    // Ctrl+A selects all.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("12"));
    // The keypad's decimal key types the locale's separator.
    struct Case {
        const char *locale;
        Qt::Key key;
        const char *expected;
    };
    for (const Case &c : {Case{"nl_NL", Qt::Key_Period, "1,5"}, Case{"de_DE", Qt::Key_Period, "1,5"},
                          Case{"en_US", Qt::Key_Comma, "1.5"}}) {
        edit->SetFormats(Formats(c.locale));
        edit->setText(QStringLiteral("1"));
        // Moving the cursor to the end without selecting makes the keypad key append to "1"
        // instead of replacing it.
        edit->end(false);
        // Only a key carrying KeypadModifier is turned into the locale's decimal separator: nl_NL
        // turns "." into ",", and en_US turns "," into ".".
        QTest::keyClick(edit, c.key, Qt::KeypadModifier);
        QTest::keyClick(edit, Qt::Key_5);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.expected)) << c.locale;
    }
    // A plain "." from the main keyboard stays a ".".
    edit->SetFormats(Formats("nl_NL"));
    edit->setText(QStringLiteral("1"));
    QTest::keyClick(edit, Qt::Key_Period);
    EXPECT_EQ(edit->text(), QStringLiteral("1."));
    // ListOnly ignores every typed character.
    edit->SetListOnly(true);
    QTest::keyClicks(edit, QStringLiteral("99"));
    EXPECT_EQ(edit->text(), QStringLiteral("1."));
    edit->SetListOnly(false);
    // Locked: read-only.
    edit->SetLocked(true);
    QTest::keyClicks(edit, QStringLiteral("3"));
    EXPECT_EQ(edit->text(), QStringLiteral("1."));
    edit->SetLocked(false);
    // EnterAsTab moves the focus on.
    edit->SetEnterAsTab(true);
    QTest::keyClick(edit, Qt::Key_Return);
    // With EnterAsTab set, Return moves focus to the next widget instead of being consumed by the
    // edit.
    EXPECT_FALSE(edit->hasFocus());
}

TEST_F(ControlsTest, EnterTriggersTheDialogsDefaultButton)
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *edit = new TNoxEdit(&dialog);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    layout->addWidget(edit);
    layout->addWidget(ok);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    edit->setFocus();
    QSignalSpy clicked(ok, &QPushButton::clicked);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1);
    // Return in the edit clicks the dialog's default button. The result stays Rejected because
    // nothing connects the click to accept().
    EXPECT_EQ(dialog.result(), QDialog::Rejected); // the button has no handler; it was clicked
}

TEST_F(ControlsTest, FrameColourHotCoolFocus)
{
    TNoxEdit *edit = s.edHot;
    edit->SetHotColor(QColor(0, 0, 255));
    edit->SetCoolColor(QColor(128, 128, 128));
    edit->SetFocusColor(QColor(0, 0, 0));
    s.edValid->setFocus();
    // Focus is placed on another edit first, so without hover or focus edHot shows its cool
    // colour.
    EXPECT_EQ(edit->FrameColor(), QColor(128, 128, 128));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(edit, &enter);
    EXPECT_EQ(edit->FrameColor(), QColor(0, 0, 255));
    EXPECT_EQ(edit->grab().toImage().pixelColor(0, 10), QColor(0, 0, 255));
    edit->setFocus();
    // Focus takes precedence over hover: the edit is still hot from the enter event, yet it shows
    // the focus colour.
    EXPECT_EQ(edit->FrameColor(), QColor(0, 0, 0));
}

TEST_F(ControlsTest, ButtonsInsideAndBeside)
{
    QAction pick(QStringLiteral("Pick"));
    QSignalSpy picked(&pick, &QAction::triggered);
    s.edHot->Buttons()->Add(&pick);
    TNoxEditButton *beside = s.edHot->ButtonOf(s.edHot->Buttons()->Item(0));
    ASSERT_NE(beside, nullptr);
    // When buttons sit outside, they are children of the edit's parent and start in the first
    // column after the edit.
    EXPECT_EQ(beside->parentWidget(), s.pnlMain) << "ButtonsOutside is the default";
    EXPECT_EQ(beside->geometry().left(), s.edHot->geometry().right() + 1);
    EXPECT_EQ(beside->focusPolicy(), Qt::TabFocus);
    QTest::mouseClick(beside, Qt::LeftButton);
    EXPECT_EQ(picked.count(), 1);
    s.edHot->SetButtonsOutside(false);
    TNoxEditButton *inside = s.edHot->ButtonOf(s.edHot->Buttons()->Item(0));
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->parentWidget(), s.edHot);
    // When buttons sit inside, they are children of the edit and end 2 pixels before its right
    // edge, leaving room for the frame.
    EXPECT_EQ(inside->geometry().right(), s.edHot->width() - 2);
    s.edHot->setFocus();
    QTest::keyClick(s.edHot, Qt::Key_F4);
    // F4 presses the first inside button, so the action fires a second time.
    EXPECT_EQ(picked.count(), 2) << "F4 presses the first inside button";
}

// ---------------------------------------------------------------------------------------------
// Combo box

TEST_F(ControlsTest, ComboDefaultsAndItemIndex)
{
    TNoxComboBox combo;
    EXPECT_FALSE(combo.ButtonsOutside());
    EXPECT_EQ(combo.ComboCleanup(), visual::ComboCleanup::cmFree);
    EXPECT_TRUE(combo.ListOnly());
    EXPECT_EQ(combo.DropDownCount(), 8);
    EXPECT_EQ(combo.ItemIndex(), -1);
    // With no items, even index 0 is out of range. Only -1 is accepted.
    EXPECT_THROW(combo.SetItemIndex(0), std::out_of_range);
    combo.SetItems({QStringLiteral("a"), QStringLiteral("b")});
    try {
        combo.SetItemIndex(2);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "ItemIndex out of range error.");
    }
    combo.SetItemIndex(1);
    EXPECT_EQ(combo.text(), QStringLiteral("b"));
    combo.SetItemIndex(-1);
    EXPECT_EQ(combo.text(), QString());
    // The text leads: ItemIndex follows the entry with that text.
    combo.setText(QStringLiteral("a"));
    EXPECT_EQ(combo.ItemIndex(), 0);
    combo.setText(QStringLiteral("c"));
    EXPECT_EQ(combo.ItemIndex(), -1);
}

TEST_F(ControlsTest, ComboKeys)
{
    TNoxComboBox *combo = s.cbTill;
    combo->setFocus();
    struct Step {
        Qt::Key key;
        int expected;
    };
    combo->SetItemIndex(-1);
    // Traced on the three-entry combo: Up with no selection picks 0, Down stops at the last index
    // 2, Delete clears to -1, and Down from -1 picks the first entry again.
    for (const Step &step : {Step{Qt::Key_Up, 0}, Step{Qt::Key_Down, 1}, Step{Qt::Key_Down, 2}, Step{Qt::Key_Down, 2},
                             Step{Qt::Key_Up, 1}, Step{Qt::Key_Delete, -1}, Step{Qt::Key_Down, 0}}) {
        QTest::keyClick(combo, step.key);
        EXPECT_EQ(combo->ItemIndex(), step.expected) << "key " << step.key;
    }
    QTest::keyClicks(combo, QStringLiteral("xyz"));
    // The text is still "Till 1" from the last step, because a list-only combo ignores typed
    // characters.
    EXPECT_EQ(combo->text(), QStringLiteral("Till 1")) << "list-only: typing is ignored";
    combo->SetLocked(true);
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Delete);
    EXPECT_EQ(combo->ItemIndex(), 0) << "nothing changes while locked";
}

TEST_F(ControlsTest, ComboDropDownSizedSelectedAndClosedByEnter)
{
    TNoxComboBox *combo = s.cbTill;
    combo->setFocus();
    // Alt+Down opens the list. Its current row is the combo's ItemIndex, which is 1 on a fresh
    // form.
    QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(combo->IsDroppedDown());
    TComboContainer *container = combo->Container();
    QListWidget *list = container->List();
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(container->width(), combo->width() - 2);
    const int lines = 3;
    // The list has 3 entries, fewer than the default DropDownCount of 8, so the container is three
    // rows tall plus the list frame on both sides.
    EXPECT_EQ(container->height(), list->sizeHintForRow(0) * lines + 2 * list->frameWidth());
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->ItemIndex(), 2);
    EXPECT_EQ(combo->text(), QStringLiteral("Till 3"));
    // Deferred deletes are flushed here so the closed container is destroyed before the null
    // check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(combo->Container(), nullptr) << "cmFree: the container goes when it closes";
    // DropDownCount limits the lines.
    combo->SetDropDownCount(2);
    combo->DropDown();
    // After SetDropDownCount(2), the same three items are shown in two lines.
    EXPECT_EQ(combo->Container()->height(),
              combo->Container()->List()->sizeHintForRow(0) * 2 + 2 * combo->Container()->List()->frameWidth());
    combo->CloseUp();
}

TEST_F(ControlsTest, ComboButtonHiddenWithoutItemsWhenAsked)
{
    TNoxComboBox *combo = s.cbTill;
    TNoxEditButton *button = combo->ButtonOf(combo->ComboButton());
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    combo->SetHideComboButtonOnNoItems(true);
    // Setting the option while items exist leaves the button visible; it hides only once the list
    // is empty, and reappears when an item is added back.
    EXPECT_TRUE(button->isVisible());
    combo->SetItems({});
    EXPECT_FALSE(button->isVisible());
    combo->SetItems({QStringLiteral("x")});
    EXPECT_TRUE(button->isVisible());
}

// ---------------------------------------------------------------------------------------------
// Border, action button, background image

TEST_F(ControlsTest, BorderFramesItsChildAndFollowsItsFocus)
{
    EXPECT_EQ(s.bdNote->Child(), s.edNote);
    // The border places its child 1 pixel in from each edge, leaving room for the frame line.
    EXPECT_EQ(s.edNote->geometry(), QRect(1, 1, 198, 22));
    s.bdNote->SetHotColor(QColor(0, 0, 255));
    s.bdNote->SetCoolColor(QColor(128, 128, 128));
    s.bdNote->SetFocusColor(QColor(0, 0, 0));
    s.edValid->setFocus();
    // The frame is sampled at x = 0 while focus is on another edit, so it shows the cool colour.
    EXPECT_EQ(s.bdNote->grab().toImage().pixelColor(0, 5), QColor(128, 128, 128));
    s.edNote->setFocus();
    EXPECT_EQ(s.bdNote->FrameColor(), QColor(0, 0, 0));
    EXPECT_EQ(s.bdNote->Label()->geometry().topLeft(), QPoint(320, 130 - 15));
    QTest::keyClick(&s.form, Qt::Key_Q, Qt::AltModifier); // away...
    // Focus moves away with Alt+Q first, so that arriving back through the border's label
    // accelerator is what gets tested.
    QTest::keyClick(&s.form, Qt::Key_N, Qt::AltModifier); // ...and back through the label
    EXPECT_TRUE(s.edNote->hasFocus());
}

TEST_F(ControlsTest, ActionButtonFollowsItsAction)
{
    QSignalSpy triggered(s.acRun, &QAction::triggered);
    EXPECT_EQ(s.btnRun->text(), QStringLiteral("Run &counting"));
    QTest::mouseClick(s.btnRun, Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 1);
    // The action is checkable, so clicking the button both triggers it and checks it.
    EXPECT_TRUE(s.btnRun->isChecked());
    s.btnRun->setFocus();
    QTest::keyClick(s.btnRun, Qt::Key_Space);
    EXPECT_EQ(triggered.count(), 2);
    s.acRun->setEnabled(false);
    EXPECT_FALSE(s.btnRun->isEnabled());
    s.acRun->setVisible(false);
    // The button follows the action's enabled and visible states.
    EXPECT_FALSE(s.btnRun->isVisible());
}

TEST_F(ControlsTest, BackgroundImageDrawsItsTileAndForgetsADestroyedList)
{
    const QImage drawn = s.imgLogo->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(8, 3), s.titleIcons->Tile(0).toImage().pixelColor(8, 3));
    auto *list = new TNoxImageList;
    list->Add(SampleGlyph(Qt::green, 16));
    s.imgLogo->SetImageList(list);
    delete list;
    // Deleting an assigned image list clears the control's pointer to it. The grab that follows
    // must draw without it.
    EXPECT_EQ(s.imgLogo->ImageList(), nullptr);
    s.imgLogo->grab(); // draws nothing, does not crash
    s.imgLogo->SetImageList(s.titleIcons);
    s.imgLogo->SetImageIndex(3);
    const QImage none = s.imgLogo->grab().toImage();
    // With index 3 selected, the pixel no longer matches tile 0.
    EXPECT_NE(none.pixelColor(8, 3), s.titleIcons->Tile(0).toImage().pixelColor(8, 3));
}

// ---------------------------------------------------------------------------------------------
// Designed texts

TEST_F(ControlsTest, LabelCaptionAndValidationHintAreDesignedTexts)
{
    TTranslations::TOptions options;
    // The file path does not exist and harvesting is off. The test expects the bracketed keys to
    // come out qualified with the scope name instead of translated.
    options.fileName = "/nonexistent/controls.lang";
    options.systemLanguage = "enUS";
    options.harvest = false;
    CreateTranslations(options);
    QWidget host;
    host.setObjectName(QStringLiteral("TfraSample"));
    auto *edit = new TNoxEdit(&host);
    edit->SetLabelPosition(visual::LabelPosition::lpAbove);
    edit->SetLabelCaption(QStringLiteral("[Quantity]"));
    edit->SetValidationHint(QStringLiteral("[WholeNumber]"));
    // Both the label caption and the validation hint are designed texts, so translating the host's
    // scope rewrites both.
    TranslateDesignedTexts(&host, "TfraSample");
    EXPECT_EQ(edit->LabelCaption(), QStringLiteral("TfraSample.Quantity"));
    EXPECT_EQ(edit->ValidationHint(), QStringLiteral("TfraSample.WholeNumber"));
    // The translations are destroyed before the test ends so later tests do not see them.
    DestroyTranslations();
}

// ---------------------------------------------------------------------------------------------
// Accessibility

TEST_F(ControlsTest, AccessiblePanelAndTitleButtons)
{
    QAccessibleInterface *panel = Accessible(s.pnlMain);
    EXPECT_EQ(panel->role(), QAccessible::Pane);
    EXPECT_EQ(panel->text(QAccessible::Name), QStringLiteral("Counting"));
    QAccessibleInterface *save = Accessible(s.pnlMain->ButtonOf(s.pnlMain->Buttons()->Item(0)));
    EXPECT_EQ(save->role(), QAccessible::PushButton);
    EXPECT_EQ(save->text(QAccessible::Name), QStringLiteral("Save"));
    EXPECT_TRUE(save->state().focusable);
    EXPECT_FALSE(save->state().disabled);
    // The title buttons must be reachable as children of the panel's accessible node, not only as
    // separate widgets.
    EXPECT_GE(panel->indexOfChild(save), 0) << "the title buttons are the panel's children";
    ASSERT_NE(save->actionInterface(), nullptr);
    EXPECT_TRUE(save->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QSignalSpy saved(s.acSave, &QAction::triggered);
    save->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press action triggers asynchronously, so the test waits for the signal instead of
    // checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1; }, 2000));
    QAccessibleInterface *del = Accessible(s.pnlMain->ButtonOf(s.pnlMain->Buttons()->Item(3)));
    EXPECT_TRUE(del->state().disabled);
}

TEST_F(ControlsTest, AccessibleEditNamedByItsLabel)
{
    QAccessibleInterface *valid = Accessible(s.edValid);
    EXPECT_EQ(valid->role(), QAccessible::EditableText);
    // The accessible name is the label caption with the "&" accelerator marker removed.
    EXPECT_EQ(valid->text(QAccessible::Name), QStringLiteral("Quantity (valid)"));
    EXPECT_EQ(valid->text(QAccessible::Value), QStringLiteral("42"));
    EXPECT_TRUE(valid->state().editable);
    EXPECT_FALSE(valid->state().readOnly);
    s.edValid->setFocus();
    EXPECT_TRUE(valid->state().focused);
    QAccessibleInterface *locked = Accessible(s.edLocked);
    EXPECT_TRUE(locked->state().readOnly);
    EXPECT_EQ(locked->text(QAccessible::Name), QStringLiteral("Locked"));
    QAccessibleInterface *invalid = Accessible(s.edInvalid);
    EXPECT_EQ(invalid->text(QAccessible::Description), QStringLiteral("Enter a whole number"));
    s.edInvalid->setText(QStringLiteral("5"));
    // While the edit is invalid, the description carries the validation hint; once the text
    // becomes valid, the description is empty.
    EXPECT_EQ(invalid->text(QAccessible::Description), QString());
    s.edValid->setEnabled(false);
    EXPECT_TRUE(valid->state().disabled);
}

TEST_F(ControlsTest, AccessibleComboOpensThroughItsAction)
{
    QAccessibleInterface *combo = Accessible(s.cbTill);
    EXPECT_EQ(combo->role(), QAccessible::ComboBox);
    EXPECT_EQ(combo->text(QAccessible::Name), QStringLiteral("Till"));
    EXPECT_EQ(combo->text(QAccessible::Value), QStringLiteral("Till 2"));
    EXPECT_FALSE(combo->state().editable) << "list-only";
    EXPECT_TRUE(combo->state().collapsed);
    ASSERT_NE(combo->actionInterface(), nullptr);
    const QStringList actions = combo->actionInterface()->actionNames();
    EXPECT_TRUE(actions.contains(QAccessibleActionInterface::showMenuAction()));
    // The show-menu action toggles the list: the first call opens it and the second closes it.
    combo->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(s.cbTill->IsDroppedDown());
    EXPECT_TRUE(combo->state().expanded);
    combo->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(s.cbTill->IsDroppedDown());
    s.cbTill->SetLocked(true);
    EXPECT_TRUE(combo->state().readOnly);
    // Once the combo is locked, it reports read-only and no longer offers the show-menu action.
    EXPECT_FALSE(combo->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    // The drop-down button inside is a push button named by its hint key.
    QAccessibleInterface *button = Accessible(s.cbTill->ButtonOf(s.cbTill->ComboButton()));
    EXPECT_EQ(button->role(), QAccessible::PushButton);
    EXPECT_FALSE(button->text(QAccessible::Name).isEmpty());
}

TEST_F(ControlsTest, AccessibleBorderActionButtonAndImage)
{
    QAccessibleInterface *border = Accessible(s.bdNote);
    EXPECT_EQ(border->role(), QAccessible::Grouping);
    EXPECT_EQ(border->text(QAccessible::Name), QStringLiteral("Note"));
    // An edit inside a border is named by the border's label, so both report "Note".
    EXPECT_EQ(Accessible(s.edNote)->text(QAccessible::Name), QStringLiteral("Note"));
    QAccessibleInterface *run = Accessible(s.btnRun);
    EXPECT_EQ(run->role(), QAccessible::CheckBox) << "a checkable action: Qt's role for a toggle";
    EXPECT_EQ(run->text(QAccessible::Name), QStringLiteral("Run counting"));
    EXPECT_TRUE(run->state().checkable);
    EXPECT_FALSE(run->state().checked);
    run->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The toggle action also completes asynchronously, hence the wait for the checked state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return run->state().checked; }, 2000));
    EXPECT_EQ(Accessible(s.imgLogo)->role(), QAccessible::Graphic);
}

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform must be chosen before QApplication is constructed. The earlier setenv
    // call does not overwrite a platform already set in the environment.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
