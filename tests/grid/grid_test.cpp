// TDataSetList driven like a user would: keys, mouse and header clicks on the offscreen platform.
// Rows, sorting, refresh, change events, in-place editing, layout, column chooser, accessibility,
// translations, and that scrolling fetches only the rows on screen.
#include "visual/DataSetList.h"
#include "dataset/MemDataView.h"
#include "platform/LocaleFormat.h"
#include "shell/Translations.h"

#include <QtGui/QAccessible>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dataview;

// Field numbers of the countings table, in the order MakeCountings adds its fields: fID is field 0
// and fCompany is field 5. Every record access below goes through these.
enum { fID, fUser, fWhen, fValuta, fTotal, fCompany };

// A countings-like table: ID (hash primary), USERID, WHEN, VALUTA, TOTAL, COMPANY (optional).
IMemDataSetPtr MakeCountings()
{
    // Only ID is required. Every other field is optional and may stay null, which the null-user
    // cases and the never-set COMPANY rely on. The hash index is on field fID.
    IMemDataSetPtr ds = NewMemDataSet();
    ds->AddField(mftInteger, "ID");
    ds->AddField(mftInteger, "USERID", mffOptional);
    ds->AddField(mftDouble, "WHEN", mffOptional);
    ds->AddField(mftAnsiString, "VALUTA", mffOptional);
    ds->AddField(mftCurrency, "TOTAL", mffOptional);
    ds->AddField(mftAnsiString, "COMPANY", mffOptional);
    ds->AddIndex(fID, mikHash);
    return ds;
}

// Appends one record and fills every field except COMPANY. WHEN is 45000 plus the id, so id 3 gets
// 45003 and WHEN rises with the id. The new record is returned so callers can change it further.
TMemRecord *AddCounting(const IMemDataSetPtr &ds, int id, int user, const char *valuta, std::int64_t total)
{
    TMemRecord *r = ds->Append();
    r->SetInteger(fID, id);
    // A user of 0 leaves USERID unset, so it stays null; a real user 0 cannot be stored through
    // this helper. FrozenTest relies on this: its ids 7, 14, 21 and so on get id % 7 * 10 = 0, and
    // so no user.
    if (user != 0)
        r->SetInteger(fUser, user);
    r->SetDouble(fWhen, 45000 + id);
    r->SetAnsiString(fValuta, valuta);
    // Currency is passed as a raw integer. With the en_US locale on the Total column, 30000 shows
    // as "3.00" in the first test.
    r->SetCurrency(fTotal, total);
    return r;
}

// Each test starts with the grid translations loaded, six counting records, and a view with four
// columns. The 400 by 300 list is neither shown nor given the view, so tests call SetView
// themselves, and ShowList when they need real geometry or input.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The enUS language makes the list's own texts English, such as the accessible name "List"
        // checked further down.
        TTranslations::TOptions options;
        options.fileName = TW_SOURCE_DIR "/data/lang/grid.lang";
        options.systemLanguage = "enUS";
        options.harvest = false;
        CreateTranslations(options);
        // Records are appended out of id order, 3 1 5 2 6 4, so the unsorted order differs from
        // any sort and a sort shows in Ids(). Their users are 20, null, -1, 10, -4 and 30 in that
        // order, which the sorting tests trace through.
        ds = MakeCountings();
        // ids 1..6; user 0 = null
        AddCounting(ds, 3, 20, "EUR", 30000);
        AddCounting(ds, 1, 0, "USD", 10000);
        AddCounting(ds, 5, -1, "EUR", 50000);
        AddCounting(ds, 2, 10, "GBP", 20000);
        AddCounting(ds, 6, -4, "EUR", 60000);
        AddCounting(ds, 4, 30, "CHF", 40000);
        view = NewMemDataView(ds);
        AddColumn("ID", fID, 50);
        AddColumn("User", fUser, 60);
        AddColumn("Valuta", fValuta, 40);
        // Only Total gets a locale, en_US, which fixes the decimal point in the expected cell
        // texts.
        AddColumn("Total", fTotal, 70).SetLocale("en_US");
        list = std::make_unique<TDataSetList>();
        list->resize(400, 300);
    }
    // The list is destroyed first, while the translations it was built with still exist.
    void TearDown() override
    {
        list.reset();
        DestroyTranslations();
    }
    // Adds a single-field column to the fixture's view and returns it, so the caller can go on
    // setting it, as SetLocale is chained on Total. Options are assigned, not added, and default
    // to 0.
    TMemViewColumn &AddColumn(const char *caption, int field, int width, std::uint16_t options = 0)
    {
        TMemViewColumn &c = view->AddColumn();
        c.Caption = caption;
        c.Fields = {field};
        c.Width = width;
        c.Options = options;
        return c;
    }
    // ASSERT_TRUE inside a helper returns only from the helper. The fatal failure is still
    // recorded, so gtest fails the test, and skips the body when this runs from SetUp.
    void ShowList()
    {
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    // Reads the ID of each row's record in display order, so the result reflects filtering and
    // sorting rather than the dataset's order.
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (int row = 0; row < list->RowCount(); ++row)
            ids.push_back(list->RecordOfRow(row)->GetInteger(fID));
        return ids;
    }
    // The display text of a cell as the model returns it, with locale and lookup already applied.
    QString Cell(int row, int column) const { return list->model()->index(row, column).data().toString(); }
    // The middle of a section in header viewport coordinates. sectionViewportPosition follows
    // moved and scrolled sections, so the point stays on the intended caption.
    QPoint HeaderPoint(int section) const
    {
        QHeaderView *h = list->horizontalHeader();
        return QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
    }
    // Mouse input goes to the header's viewport, where QHeaderView handles presses, rather than to
    // the header widget itself.
    void ClickHeader(int section)
    {
        QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {}, HeaderPoint(section));
    }
    // The centre of a cell in list viewport coordinates, which is the space the viewport receives
    // mouse events in.
    QPoint CellPoint(int row, int column) const { return list->visualRect(list->model()->index(row, column)).center(); }
    // -1 stands for no selected record; the counting ids start at 1.
    int FocusedId() const
    {
        TMemRecord *r = list->SelectedRecord();
        return r ? r->GetInteger(fID) : -1;
    }

    IMemDataSetPtr ds;
    IMemDataViewPtr view;
    std::unique_ptr<TDataSetList> list;
};

// ---------------------------------------------------------------- rows and columns

TEST_F(GridTest, RefreshBuildsOneRowPerAcceptedRecordAndTheShownColumns)
{
    // A Hidden column stays a grid column that is only hidden. A NotShown column is left out of
    // the model altogether. The filter drops id 4, leaving five rows.
    view->Column(2).Options = mvoHidden;
    AddColumn("Never", fCompany, 30, mvoNotShown);
    view->SetFilter([](const TMemRecord &r, bool &include) { include = r.GetInteger(fID) != 4; });
    list->SetView(view);

    EXPECT_EQ(list->RowCount(), 5);
    ASSERT_EQ(list->model()->columnCount(), 4) << "the never-shown column is no grid column";
    // Without a sort, rows keep the dataset order 3 1 5 2 6 4, minus the filtered 4.
    EXPECT_EQ(Ids(), (std::vector<int>{3, 1, 5, 2, 6})) << "list order without a sort column";
    EXPECT_TRUE(list->isColumnHidden(2));
    EXPECT_FALSE(list->isColumnHidden(1));
    EXPECT_EQ(list->horizontalHeader()->sectionSize(0), 50);
    EXPECT_EQ(list->model()->headerData(3, Qt::Horizontal).toString(), "Total");
    // Row 0 is record 3 with total 30000, shown as "3.00". Row 1 is record 1, whose user was left
    // null.
    EXPECT_EQ(Cell(0, 3), "3.00");
    EXPECT_EQ(Cell(1, 1), "") << "null user";

    // A null view empties the list, columns included.
    list->SetView(nullptr);
    EXPECT_EQ(list->RowCount(), 0);
    EXPECT_EQ(list->model()->columnCount(), 0);
}

// In each case three records get falling keys (c b a; 3e10 2e10 1e10; or GUIDs whose first byte is
// 3 2 1) and Value 0 1 2. Unsorted rows therefore show Value in insertion order. An ascending sort
// on the key brings the last-appended record, Value 2, to the top.
TEST_F(GridTest, RowsHoldKeysOfEveryKindOrRecords)
{
    struct Case {
        const char *name;
        TMemFieldType keyType;
        TMemIndexKind kind;
    };
    const Case cases[] = {
        {"string key", mftAnsiString, mikUniqueTree},
        {"int64 key", mftInt64, mikHash},
        {"guid key", mftGUID, mikUniqueTree},
        {"no primary key", mftAnsiString, mikTree},
    };
    for (const Case &c : cases) {
        auto table = NewMemDataSet();
        table->AddField(c.keyType, "Key");
        table->AddField(mftInteger, "Value");
        table->AddIndex(0, c.kind);
        for (int i = 0; i < 3; ++i) {
            TMemRecord *r = table->Append();
            switch (c.keyType) {
            case mftAnsiString:
                r->SetAnsiString(0, std::string(1, static_cast<char>('c' - i)));
                break;
            case mftInt64:
                // These keys are 10, 20 and 30 thousand million, beyond the 32-bit range.
                r->SetInt64(0, (3 - i) * 10000000000LL);
                break;
            default: {
                TGUID g;
                // Only byte 0 is set per record, to 3, 2 and 1 in turn; the sort expectation below
                // depends on that byte ordering the keys.
                g.bytes[0] = static_cast<std::uint8_t>(3 - i);
                r->SetGUID(0, g);
            }
            }
            r->SetInteger(1, i);
        }
        auto v = NewMemDataView(table);
        v->AddAllColumns();
        list->SetView(nullptr); // the same columns would keep the last case's sort
        list->SetView(v);
        ASSERT_EQ(list->RowCount(), 3) << c.name;
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(list->RecordOfRow(row)->GetInteger(1), row) << c.name;
        // Sorting on column 0, the key, puts the smallest key at row 0, and that record was
        // appended last.
        list->SortByColumn(0, Qt::AscendingOrder);
        EXPECT_EQ(list->RecordOfRow(0)->GetInteger(1), 2) << c.name << ": sorted on the key";
    }
}

// ---------------------------------------------------------------- sorting

TEST_F(GridTest, HeaderClicksSortReverseAndRespectNotSortable)
{
    // Column 2 may not be sorted, so a click on its header must leave both the rows and the
    // indicator as they were.
    view->Column(2).Options = mvoNotSortable;
    list->SetView(view);
    ShowList();

    ClickHeader(0);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(list->SortColumn(), 0);
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), 0);
    ClickHeader(0);
    EXPECT_EQ(Ids(), (std::vector<int>{6, 5, 4, 3, 2, 1})) << "second click reverses";
    EXPECT_EQ(list->SortOrder(), Qt::DescendingOrder);
    ClickHeader(2);
    EXPECT_EQ(Ids(), (std::vector<int>{6, 5, 4, 3, 2, 1})) << "not sortable";
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), 0);
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // A new column sorts ascending even after a descending sort. Users null (1), -4 (6), -1 (5),
    // 10 (2), 20 (3) and 30 (4) give 1 6 5 2 3 4.
    ClickHeader(1);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 6, 5, 2, 3, 4})) << "nulls first, then by value";
}

TEST_F(GridTest, InitialSortAndNegativesToTheTop)
{
    // Assignments replace each column's options. InitialSort makes valuta the sort column at
    // SetView, without any click.
    view->Column(2).Options = mvoInitialSort;  // valuta
    view->Column(1).Options = mvoNegativesTop; // user: -1 and -4 go first
    list->SetView(view);
    EXPECT_EQ(list->SortColumn(), 2);
    // Sorted by valuta: CHF 4, EUR 3 5 6, GBP 2, USD 1; then the negative users 5 and 6 on top.
    EXPECT_EQ(Ids(), (std::vector<int>{5, 6, 4, 3, 2, 1}));
    // Descending by ID also gives 6 5 4 3 2 1. Here the negative-user records 6 and 5 are on top
    // anyway.
    list->SortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(Ids(), (std::vector<int>{6, 5, 4, 3, 2, 1}));
    // Ascending by ID shows the rule holds in both directions. Records 5 and 6, with users -1 and
    // -4, stay on top in ID order, followed by 1 2 3 4.
    list->SortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(Ids(), (std::vector<int>{5, 6, 1, 2, 3, 4}));
}

// ---------------------------------------------------------------- refresh

TEST_F(GridTest, RefreshKeepsFocusScrollAndColumns)
{
    // Ids 7 to 300 give 300 rows, enough to scroll a 300-pixel-high list well past row 140.
    for (int id = 7; id <= 300; ++id)
        AddCounting(ds, id, id, "EUR", id * 100);
    list->SetView(view);
    ShowList();
    list->horizontalHeader()->resizeSection(1, 123);
    list->setCurrentIndex(list->model()->index(150, 0));
    list->verticalScrollBar()->setValue(140);
    // The scroll value is read back rather than assumed. It must be above 0, or keeping it would
    // prove nothing.
    const int top = list->verticalScrollBar()->value();
    ASSERT_GT(top, 0);
    // The focused record is remembered by id, since its row may change when the rows are rebuilt.
    const int focused = FocusedId();

    // The appended record brings the count to 301. Focus, scroll position and the hand-set width
    // must all survive that rebuild.
    AddCounting(ds, 301, 1, "EUR", 1);
    list->Refresh();
    EXPECT_EQ(list->RowCount(), 301);
    EXPECT_EQ(FocusedId(), focused);
    EXPECT_EQ(list->verticalScrollBar()->value(), top);
    EXPECT_EQ(list->horizontalHeader()->sectionSize(1), 123) << "columns kept";

    // Refresh given a record moves focus to that record.
    list->Refresh(view->FindByInteger(2));
    EXPECT_EQ(FocusedId(), 2) << "the record given is focused";

    // The second argument rebuilds the columns from the view, dropping the hand-set width 123 for
    // the view's 60.
    list->Refresh(nullptr, true);
    EXPECT_EQ(list->horizontalHeader()->sectionSize(1), 60) << "columns rebuilt from the view";
}

// The filter runs inside Refresh and calls Refresh again. The inner call throws and the lambda
// catches it, so the outer refresh completes. The filter never sets include, yet all six rows
// still appear.
TEST_F(GridTest, RefreshInsideRefreshIsRefused)
{
    list->SetView(view);
    std::string message;
    view->SetFilter([&](const TMemRecord &, bool &) {
        try {
            list->Refresh();
        } catch (const std::runtime_error &e) {
            message = e.what();
        }
    });
    list->Refresh();
    EXPECT_EQ(message, "Cannot update view while updating!");
    EXPECT_EQ(list->RowCount(), 6);

    // A filter that throws leaves an empty, usable list.
    view->SetFilter([](const TMemRecord &, bool &) { throw std::runtime_error("filter broke"); });
    // The filter's exception leaves Refresh, and the list keeps no rows rather than a partial set.
    EXPECT_THROW(list->Refresh(), std::runtime_error);
    EXPECT_EQ(list->RowCount(), 0);
    // A null filter removes it, and the same list refreshes normally again.
    view->SetFilter(nullptr);
    list->Refresh();
    EXPECT_EQ(list->RowCount(), 6);
}

// `same` copies the caption, fields, width and locale of every column. The list treats it as the
// same columns and keeps the hand-set width 99.
TEST_F(GridTest, SetViewKeepsColumnsOnlyForTheSameColumns)
{
    list->SetView(view);
    list->horizontalHeader()->resizeSection(0, 99);
    auto same = NewMemDataView(ds);
    for (int c = 0; c < view->ColumnCount(); ++c) {
        TMemViewColumn &n = same->AddColumn();
        n.Caption = view->Column(c).Caption;
        n.Fields = view->Column(c).Fields;
        n.Width = view->Column(c).Width;
        n.SetLocale(view->Column(c).Locale());
    }
    list->SetView(same);
    EXPECT_EQ(list->horizontalHeader()->sectionSize(0), 99);
    // A changed width on `same` is not used once `other` is set. `other` has one column per field,
    // six here, so its columns differ and the list takes widths from it. Neither 99 nor 51 carries
    // over to the expected 75.
    same->Column(0).Width = 51;
    auto other = NewMemDataView(ds);
    other->AddAllColumns();
    list->SetView(other);
    EXPECT_EQ(list->model()->columnCount(), ds->FieldCount());
    EXPECT_EQ(list->horizontalHeader()->sectionSize(0), 75);
}

// ---------------------------------------------------------------- events

TEST_F(GridTest, ChangeClickAndDoubleClickEvents)
{
    // Each event appends the record's id, or -1 for none, so the vectors keep the exact order of
    // callbacks.
    std::vector<int> changes, clicks, dblClicks;
    auto idOf = [](TMemRecord *r) { return r ? r->GetInteger(fID) : -1; };
    list->OnChange = [&](TDataSetList &, TMemRecord *r) { changes.push_back(idOf(r)); };
    list->OnClick = [&](TDataSetList &, TMemRecord *r) { clicks.push_back(idOf(r)); };
    list->OnDblClick = [&](TDataSetList &, TMemRecord *r) { dblClicks.push_back(idOf(r)); };
    // A delay of 0 makes change events fire at once instead of after a timer.
    list->SetChangeDelay(0);
    list->SetView(view);
    ShowList();
    // The first change comes from SetView's refresh, before any row is focused.
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front(), -1) << "after each refresh, even without a focused row";

    list->setFocus();
    // Home focuses row 0, which is record 3; Down then moves to row 1, record 1.
    QTest::keyClick(list.get(), Qt::Key_Home);
    EXPECT_EQ(changes.back(), 3) << "delay 0 fires at once";
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(changes.back(), 1);

    // With a 30 ms delay, two quick moves produce one change event, for where focus ends: row 3,
    // record 2.
    list->SetChangeDelay(30);
    const std::size_t before = changes.size();
    QTest::keyClick(list.get(), Qt::Key_Down);
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(changes.size(), before) << "waits for the delay";
    // qWaitFor runs the event loop so the delay timer can fire; 2000 ms only bounds the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes.size() > before; }, 2000));
    EXPECT_EQ(changes.size(), before + 1) << "one event for both moves";
    EXPECT_EQ(changes.back(), 2);

    // In unsorted order, row 4 holds record 6 and row 5 holds record 4.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellPoint(4, 0));
    EXPECT_EQ(clicks, std::vector<int>{6});
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, CellPoint(5, 0));
    EXPECT_EQ(dblClicks, std::vector<int>{4});
}

// ---------------------------------------------------------------- editing

class EditTest : public GridTest {
protected:
    // Users and Total are editable, the list allows editing, and changes fire at once. The list is
    // shown and focused, with the user cell of row 0 (record 3, user 20) current.
    void SetUp() override
    {
        GridTest::SetUp();
        view->Column(1).Options = mvoEditable;
        view->Column(3).Options = mvoEditable;
        list->SetEditable(true);
        list->SetChangeDelay(0);
        list->SetView(view);
        ShowList();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 1)); // record 3, user 20
    }
    // Null while no editor is open, and also when the editor is not a line edit, as with a lookup
    // column's combo box.
    QLineEdit *Edit() const { return qobject_cast<QLineEdit *>(list->CurrentEditor()); }
};

// Editing needs both the list-wide switch and the column's editable option. With either missing,
// EditCell returns false.
TEST_F(EditTest, EditingNeedsAnEditableListAndColumn)
{
    EXPECT_FALSE(list->EditCell(list->model()->index(0, 0))) << "column without the editable option";
    list->SetEditable(false);
    EXPECT_FALSE(list->EditCell(list->model()->index(0, 1)));
    list->SetEditable(true);
    EXPECT_TRUE(list->EditCell(list->model()->index(0, 1)));
}

TEST_F(EditTest, F2EnterStoresAndEscapeCancels)
{
    TMemRecord *r = view->FindByInteger(3);
    QTest::keyClick(list.get(), Qt::Key_F2);
    ASSERT_NE(Edit(), nullptr);
    // The editor starts with the cell's text and takes the column caption as its accessible name.
    EXPECT_EQ(Edit()->text(), "20");
    EXPECT_EQ(Edit()->accessibleName(), "User");
    Edit()->setText("77");
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(r->GetInteger(fUser), 77);
    // A stored edit marks the record edited, and the whole row takes that state's yellow, the same
    // as state 2 below. Column 0 shows it, though column 1 was edited.
    EXPECT_EQ(view->GetState(r), mvsEdited);
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0xFF, 0xFF, 0xB0));

    // Enter on the list opens the editor too. Escape then discards the typed 5, keeping 77.
    QTest::keyClick(list.get(), Qt::Key_Return); // Enter edits too
    ASSERT_NE(Edit(), nullptr);
    Edit()->setText("5");
    QTest::keyClick(Edit(), Qt::Key_Escape);
    EXPECT_EQ(r->GetInteger(fUser), 77);
}

TEST_F(EditTest, AbcIntoAnIntegerCellChangesNothing)
{
    TMemRecord *r = view->FindByInteger(3);
    QTest::keyClick(list.get(), Qt::Key_F2);
    ASSERT_NE(Edit(), nullptr);
    // Text that is not a number stores nothing, and leaves the state and fill untouched.
    Edit()->setText("abc");
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_EQ(r->GetInteger(fUser), 20);
    EXPECT_EQ(view->GetState(r), mvsNormal);
    EXPECT_FALSE(list->model()->index(0, 1).data(Qt::BackgroundRole).isValid());
}

TEST_F(EditTest, TypingStartsTheEditorWithTheCharacter)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "A", "a"}, // letters lower case without Shift
        {Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {Qt::Key_7, Qt::KeypadModifier, "7", "7"}, // keypad digits arrive as digits
        {Qt::Key_4, Qt::NoModifier, "4", "4"},
    };
    for (const Case &c : cases) {
        // The event is built by hand so key, modifiers and text are exactly as given. Key_A with
        // text "A" but no Shift must start the editor with "a".
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, QString::fromLatin1(c.text));
        QApplication::sendEvent(list.get(), &press);
        ASSERT_NE(Edit(), nullptr) << c.expected;
        EXPECT_EQ(Edit()->text(), QString::fromLatin1(c.expected));
        // Escape closes each editor, so the next case starts a fresh one on the same cell.
        QTest::keyClick(Edit(), Qt::Key_Escape);
    }
    // With Control held, a letter is a shortcut rather than typed text.
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QApplication::sendEvent(list.get(), &ctrl);
    EXPECT_FALSE(list->IsEditing()) << "Ctrl+A starts no edit";

    // Typed digits replace the value once Enter is pressed.
    QTest::keyClick(list.get(), Qt::Key_9);
    // The first digit opened the editor with "9". Typing 1 and pressing Enter stores 91.
    QTest::keyClick(Edit(), Qt::Key_1);
    QTest::keyClick(Edit(), Qt::Key_Enter);
    EXPECT_EQ(view->FindByInteger(3)->GetInteger(fUser), 91);
}

// The cases start from the user cell (0,1). Right at the end of the text goes to (0,2), and Left
// at the start goes to (0,0), each ending the edit. Right at the start and Left at the end stay in
// the text. Down with the caret inside the text still leaves, to (1,1).
TEST_F(EditTest, KeysAtTheCaretEndsMoveToTheNeighbouringCell)
{
    struct Case {
        Qt::Key key;
        int caret; // -1 = end of text
        int row, column;
        bool ends;
    };
    const Case cases[] = {
        {Qt::Key_Right, -1, 0, 2, true}, {Qt::Key_Right, 0, 0, 1, false}, {Qt::Key_Left, 0, 0, 0, true},
        {Qt::Key_Left, -1, 0, 1, false}, {Qt::Key_Down, 1, 1, 1, true},
    };
    for (const Case &c : cases) {
        list->setCurrentIndex(list->model()->index(0, 1));
        QTest::keyClick(list.get(), Qt::Key_F2);
        ASSERT_NE(Edit(), nullptr);
        // Deselecting means the caret position alone decides what an arrow key does.
        Edit()->deselect();
        Edit()->setCursorPosition(c.caret < 0 ? Edit()->text().size() : c.caret);
        QTest::keyClick(Edit(), c.key);
        // IsEditing is negated so it compares directly with ends.
        EXPECT_EQ(!list->IsEditing(), c.ends) << c.key << " caret " << c.caret;
        if (c.ends) {
            EXPECT_EQ(list->currentIndex().row(), c.row) << c.key;
            EXPECT_EQ(list->currentIndex().column(), c.column) << c.key;
        } else {
            QTest::keyClick(Edit(), Qt::Key_Escape);
        }
    }
    EXPECT_EQ(view->FindByInteger(3)->GetInteger(fUser), 20) << "unchanged text stored back as it was";
}

// A lookup dataset maps user ids 10, 20 and 30 to names. Field 0 is the id stored back; field 1 is
// the name shown.
TEST_F(EditTest, LookupColumnsEditWithAComboBox)
{
    auto users = NewMemDataSet();
    users->AddField(mftInteger, "ID");
    users->AddField(mftAnsiString, "NAME");
    users->AddIndex(0, mikHash);
    const std::pair<int, const char *> people[] = {{10, "Anna"}, {20, "Bert"}, {30, "Carla"}};
    for (auto [id, name] : people) {
        TMemRecord *u = users->Append();
        u->SetInteger(0, id);
        u->SetAnsiString(1, name);
    }
    view->Column(1).LookupDataSet = users;
    // LookupField picks NAME, so after the refresh record 3's user 20 is shown as Bert.
    view->Column(1).LookupField = 1;
    list->Refresh();
    EXPECT_EQ(Cell(0, 1), "Bert");

    list->setCurrentIndex(list->model()->index(0, 1));
    QTest::keyClick(list.get(), Qt::Key_F2);
    // A lookup column edits with a combo box holding all three names, starting on the cell's
    // current text.
    auto *combo = qobject_cast<QComboBox *>(list->CurrentEditor());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), "Carla");
    EXPECT_EQ(combo->currentText(), "Bert") << "the cell's text is selected";
    // Choosing Carla stores her id, 30, into the user field.
    combo->setCurrentIndex(2);
    QTest::keyClick(combo, Qt::Key_Return);
    TMemRecord *r = view->FindByInteger(3);
    EXPECT_EQ(r->GetInteger(fUser), 30) << "field 0 of the chosen record is stored";
    EXPECT_EQ(Cell(0, 1), "Carla");

    // Without a chosen item nothing changes.
    QTest::keyClick(list.get(), Qt::Key_F2);
    combo = qobject_cast<QComboBox *>(list->CurrentEditor());
    ASSERT_NE(combo, nullptr);
    // Index -1 means no item is chosen. Return then stores nothing, and the state stays edited
    // from the first store.
    combo->setCurrentIndex(-1);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(r->GetInteger(fUser), 30);
    EXPECT_EQ(view->GetState(r), mvsEdited);
}

// ---------------------------------------------------------------- colours

TEST_F(GridTest, StateColoursAndColourEvents)
{
    // States 2 to 6 each have a fixed row fill; state 7 has none.
    list->SetView(view);
    const std::pair<int, QColor> states[] = {{2, QColor(0xFF, 0xFF, 0xB0)},
                                             {3, QColor(0xB0, 0xFF, 0xB0)},
                                             {4, QColor(0xFF, 0x80, 0x80)},
                                             {5, QColor(0xB0, 0xB0, 0xFF)},
                                             {6, QColor(0xFF, 0xB0, 0xB0)}};
    TMemRecord *first = list->RecordOfRow(0);
    for (auto [state, colour] : states) {
        view->SetState(first, state);
        EXPECT_EQ(list->model()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), colour) << state;
    }
    view->SetState(first, 7);
    EXPECT_FALSE(list->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
    view->SetState(first, 2);
    // A column colour callback overrides the state fill for its cells. ColorNone leaves the cell
    // unfilled, and 0x102030 comes out as red 0x10, green 0x20, blue 0x30.
    view->Column(1).OnColor = [](const TMemRecord &, TViewColor) { return ColorNone; };
    view->Column(2).OnColor = [](const TMemRecord &, TViewColor) { return TViewColor(0x102030); };
    EXPECT_FALSE(list->model()->index(0, 1).data(Qt::BackgroundRole).isValid()) << "none leaves the cell unfilled";
    EXPECT_EQ(list->model()->index(0, 2).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0x10, 0x20, 0x30));

    // The image index is the row's User value plus ImageOffset. Row 0 is record 3 with user 20, so
    // the callback is asked for 120.
    view->Column(0).ImageField = fUser;
    view->Column(0).ImageOffset = 100;
    std::vector<int> asked;
    // The callback maps an index to an icon; a small red pixmap is enough to make the decoration
    // valid.
    list->SetImages([&](int index) {
        asked.push_back(index);
        QPixmap pm(4, 4);
        pm.fill(Qt::red);
        return QIcon(pm);
    });
    EXPECT_TRUE(list->model()->index(0, 0).data(Qt::DecorationRole).isValid());
    EXPECT_EQ(asked, std::vector<int>{120});
}

// ---------------------------------------------------------------- layout and chooser

TEST_F(GridTest, LayoutTextRoundTripsAndRefusesTheWrongLength)
{
    view->Column(2).Options = mvoHidden;
    list->SetView(view);
    // Starts with "A", then nine characters per column in model order: a five-digit width, a
    // three-digit position and a visible flag. Column 0 is 00050 000 1, meaning width 50, position
    // 0, shown. Hidden column 2 has flag 0. Four columns give 37 characters.
    EXPECT_EQ(list->SaveLayout(), "A"
                                  "00050000"
                                  "1"
                                  "00060001"
                                  "1"
                                  "00040002"
                                  "0"
                                  "00070003"
                                  "1");

    // One column's nine characters: width, position, visible flag.
    auto entry = [](const char *width, const char *position, char visible) {
        return std::string(width) + position + visible;
    };
    // Positions 3 2 0 1 reorder every column with new widths. Column 1 is hidden, and column 2,
    // hidden in the view, is shown.
    const std::string moved = "A" + entry("00080", "003", '1') + entry("00090", "002", '0') +
                              entry("00045", "000", '1') + entry("00110", "001", '1');
    struct Case {
        const char *name;
        std::string layout;
        std::string expected; // after loading
    };
    // `initial` is what every refused layout must leave in place.
    const std::string initial = list->SaveLayout();
    // A layout of the wrong length, one without the leading A, and an empty one are each ignored
    // whole. Within a layout of the right size, an unreadable width or position keeps that
    // column's own value: 00x80 leaves width 50, and 0?3 leaves position 3.
    const Case cases[] = {
        {"moved, resized, shown and hidden", moved, moved},
        {"one character short", moved.substr(0, moved.size() - 1), initial},
        {"one character long", moved + "1", initial},
        {"no leading A", "B" + moved.substr(1), initial},
        {"empty", "", initial},
        {"unreadable width and position keep theirs",
         "A" + entry("00x80", "000", '1') + entry("00090", "001", '1') + entry("00045", "002", '1') +
             entry("00110", "0?3", '1'),
         "A" + entry("00050", "000", '1') + entry("00090", "001", '1') + entry("00045", "002", '1') +
             entry("00110", "003", '1')},
    };
    for (const Case &c : cases) {
        // Restores the view's layout before each case, so one case's result cannot leak into the
        // next.
        list->Refresh(nullptr, true); // back to the view's layout
        ASSERT_EQ(list->SaveLayout(), initial);
        list->LoadLayout(c.layout);
        EXPECT_EQ(list->SaveLayout(), c.expected) << c.name;
    }
    // The chooser follows a loaded layout.
    list->LoadLayout(moved);
    // Menu actions follow model column order. The loaded layout hides column 1 and shows column 2,
    // though the view hides column 2.
    EXPECT_FALSE(list->ColumnMenu()->actions()[1]->isChecked());
    EXPECT_TRUE(list->ColumnMenu()->actions()[2]->isChecked());
}

TEST_F(GridTest, ColumnChooserTogglesColumns)
{
    // The chooser has one action per grid column, captioned like the column and checked while it
    // is shown.
    view->Column(2).Options = mvoHidden;
    list->SetView(view);
    QMenu *menu = list->ColumnMenu();
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[2]->text(), "Valuta");
    EXPECT_FALSE(menu->actions()[2]->isChecked());
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    // Triggering an action flips its column: Valuta comes into view, and ID goes out.
    menu->actions()[2]->trigger();
    EXPECT_FALSE(list->isColumnHidden(2));
    menu->actions()[0]->trigger();
    EXPECT_TRUE(list->isColumnHidden(0));
    // Column 0's entry after hiding: width 50, position 0, visible flag 0.
    EXPECT_EQ(list->SaveLayout().substr(1, 9), "000500000");

    // The header's context menu pops it up.
    ShowList();
    // Emitting the signal stands in for a right click on column 1's caption. qWaitFor lets the
    // menu pop up through the event loop, and closing it afterwards keeps it from staying open.
    emit list->horizontalHeader()->customContextMenuRequested(HeaderPoint(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 1000));
    menu->close();
}

TEST_F(GridTest, FixedAndStretchColumns)
{
    // Total becomes fixed and User stretches.
    view->Column(3).Options = mvoFixed;
    view->Column(1).Options = mvoAutoSize;
    list->SetView(view);
    QHeaderView *h = list->horizontalHeader();
    EXPECT_EQ(h->visualIndex(3), 0) << "fixed columns come first";
    // Moves the section at visual index 0, Total, to visual index 2. The fixed column still ends
    // up first.
    h->moveSection(0, 2);
    EXPECT_EQ(h->visualIndex(3), 0) << "and stay there";
    EXPECT_EQ(h->sectionResizeMode(1), QHeaderView::Stretch);
    ShowList();
    // The stretched User column receives the viewport width left over by the other three columns.
    const int used = h->sectionSize(0) + h->sectionSize(2) + h->sectionSize(3);
    EXPECT_EQ(h->sectionSize(1), list->viewport()->width() - used) << "takes the spare width";
}

// ---------------------------------------------------------------- fixed columns

// Two fixed columns (ID, and User which is editable) before three wide ones, in a list narrower
// than its columns and shorter than its rows, so it scrolls both ways.
class FrozenTest : public GridTest {
protected:
    // 40 more records make 46 rows, more than fit the height. With When added, the three 200-wide
    // scrolling columns and the two fixed ones total 710 pixels, more than the list's 400 width.
    void SetUp() override
    {
        GridTest::SetUp();
        for (int id = 7; id <= 46; ++id)
            AddCounting(ds, id, id % 7 * 10, "EUR", id * 1000);
        view->Column(0).Options = mvoFixed;
        // Assignments replace options: column 1 becomes fixed and editable, column 0 only fixed.
        view->Column(1).Options = mvoFixed | mvoEditable;
        view->Column(2).Width = 200;
        view->Column(3).Width = 200;
        AddColumn("When", fWhen, 200);
        list->SetChangeDelay(0);
        list->SetView(view);
        ShowList();
    }
    QTableView *Frozen() const { return list->FrozenView(); }
    QModelIndex Index(int row, int column) const { return list->model()->index(row, column); }
    QScrollBar *Across() const { return list->horizontalScrollBar(); }
    int IdOfRow(int row) const { return list->RecordOfRow(row)->GetInteger(fID); }
    // The colour on screen at x (list coordinates) in the middle of a row.
    QColor PixelInRow(int x, int row) const
    {
        // grab renders the list together with its children, fixed part included, so a pixel shows
        // what appears on screen at that point.
        const QImage image = list->grab().toImage();
        // In list coordinates: the viewport's offset below the header, plus the row's position in
        // the viewport, plus half a row.
        const int y = list->viewport()->y() + list->rowViewportPosition(row) + list->rowHeight(row) / 2;
        return image.pixelColor(x, y);
    }
    // The widths of the two fixed columns: ID 50 and User 60.
    static constexpr int kFixedWidth = 50 + 60;
};

TEST_F(FrozenTest, FixedColumnsStayAtTheLeftWhileTheRestScrolls)
{
    // The fixed part sits at the viewport's left edge, runs from the header's top to the
    // viewport's bottom, and is as wide as the fixed columns.
    ASSERT_FALSE(Frozen()->isHidden());
    EXPECT_EQ(list->FrozenWidth(), kFixedWidth);
    const QRect viewport = list->viewport()->geometry();
    const int top = list->horizontalHeader()->y();
    EXPECT_EQ(Frozen()->geometry(), QRect(viewport.x(), top, kFixedWidth, viewport.bottom() + 1 - top))
        << "over the list's header and viewport, from its left edge";

    // The fixed ID column blue, the first scrolling column green; row 3 is neither focused nor
    // selected, so the cells show their fill.
    const QColor blue(0x20, 0x40, 0xC0), green(0x20, 0xC0, 0x40);
    // Fills come from column callbacks, 0x2040C0 for ID and 0x20C040 for Valuta, matching the
    // QColors above.
    view->Column(0).OnColor = [](const TMemRecord &, TViewColor) { return TViewColor(0x2040C0); };
    view->Column(2).OnColor = [](const TMemRecord &, TViewColor) { return TViewColor(0x20C040); };
    // Both viewports are marked for repaint after the callbacks change.
    list->viewport()->update();
    Frozen()->viewport()->update();
    // Sampled right of the short texts, where only the fill shows.
    const int left = viewport.x();
    // x 40 lies in ID (0 to 50) in the fixed part. x 260 lies 150 pixels into Valuta, which runs
    // from 110 to 310 while unscrolled.
    EXPECT_EQ(PixelInRow(left + 40, 3), blue);
    EXPECT_EQ(PixelInRow(left + kFixedWidth + 150, 3), green);

    ASSERT_GT(Across()->maximum(), 2 * kFixedWidth) << "the list must be able to scroll sideways";
    // Checked at half a fixed width (55) and at the far end. Valuta's left edge in the list moves
    // to 110 minus the scroll, while the fixed cells stay at 0 and 50 inside the fixed part.
    for (int across : {kFixedWidth / 2, Across()->maximum()}) {
        Across()->setValue(across);
        QApplication::processEvents();
        EXPECT_EQ(list->visualRect(Index(3, 2)).left(), kFixedWidth - across) << "the rest scrolled";
        EXPECT_EQ(PixelInRow(left + 40, 3), blue) << "the fixed column is still at the left edge, " << across;
        EXPECT_EQ(Frozen()->visualRect(Index(3, 0)).left(), 0) << across;
        EXPECT_EQ(Frozen()->visualRect(Index(3, 1)).left(), 50) << across;
        EXPECT_EQ(Frozen()->horizontalHeader()->sectionViewportPosition(0), 0) << "and so is its caption";
    }
    // At the far end, Valuta spans 110 - max to 310 - max. Since max exceeds 220, x 260 falls in a
    // later column.
    EXPECT_NE(PixelInRow(left + kFixedWidth + 150, 3), green) << "the green column scrolled on";
    EXPECT_EQ(Frozen()->mapTo(list.get(), QPoint(0, 0)), QPoint(left, top));
    // The list and the fixed part read the same model.
    EXPECT_EQ(Index(3, 0).data().toString(), Frozen()->model()->index(3, 0).data().toString()) << "one model";
}

TEST_F(FrozenTest, RowsScrollTogetherWithTheSameHeights)
{
    // Setting either part's vertical scroll bar moves the other's, and their first visible rows
    // and row tops match.
    ASSERT_GT(list->verticalScrollBar()->maximum(), 20);
    list->verticalScrollBar()->setValue(20);
    EXPECT_EQ(Frozen()->verticalScrollBar()->value(), 20);
    EXPECT_EQ(Frozen()->rowAt(0), list->rowAt(0));
    EXPECT_EQ(Frozen()->visualRect(Index(25, 0)).top(), list->visualRect(Index(25, 2)).top());
    Frozen()->verticalScrollBar()->setValue(5);
    EXPECT_EQ(list->verticalScrollBar()->value(), 5);

    // The wheel over the fixed part scrolls the list, down and sideways.
    auto wheel = [&](QPoint delta) {
        const QPointF at = Frozen()->visualRect(Index(8, 0)).center();
        QWheelEvent event(at, Frozen()->viewport()->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Frozen()->viewport(), &event);
    };
    wheel(QPoint(0, -120));
    EXPECT_GT(list->verticalScrollBar()->value(), 5);
    EXPECT_EQ(Frozen()->verticalScrollBar()->value(), list->verticalScrollBar()->value());
    wheel(QPoint(-120, 0));
    EXPECT_GT(Across()->value(), 0);

    // A new default row height reaches the fixed part, so its rows still line up with the list's.
    // Both parts share one header height and one selection model.
    list->SetDefaultNodeHeight(24);
    QApplication::processEvents();
    EXPECT_EQ(Frozen()->rowHeight(0), 24);
    EXPECT_EQ(Frozen()->visualRect(Index(8, 0)).top(), list->visualRect(Index(8, 2)).top());
    EXPECT_EQ(Frozen()->horizontalHeader()->height(), list->horizontalHeader()->height());
    EXPECT_EQ(Frozen()->selectionModel(), list->selectionModel()) << "one selection";
}

TEST_F(FrozenTest, ClicksAndKeysInTheFixedPartMoveTheCurrentRecord)
{
    std::vector<int> clicks, dblClicks, changes;
    list->OnClick = [&](TDataSetList &, TMemRecord *r) { clicks.push_back(r ? r->GetInteger(fID) : -1); };
    list->OnDblClick = [&](TDataSetList &, TMemRecord *r) { dblClicks.push_back(r ? r->GetInteger(fID) : -1); };
    list->OnChange = [&](TDataSetList &, TMemRecord *r) { changes.push_back(r ? r->GetInteger(fID) : -1); };
    // Scrolled fully sideways first, so any sideways scroll caused by clicking a fixed cell would
    // show in the scroll value.
    Across()->setValue(Across()->maximum());
    const int across = Across()->value();

    // A click in the fixed part makes row 4 current in the list, fires click and change for its
    // record, and selects the row, while keyboard focus stays with the list.
    QTest::mouseClick(Frozen()->viewport(), Qt::LeftButton, {}, Frozen()->visualRect(Index(4, 0)).center());
    EXPECT_EQ(list->currentIndex().row(), 4);
    EXPECT_EQ(FocusedId(), IdOfRow(4));
    EXPECT_EQ(clicks, std::vector<int>{IdOfRow(4)});
    EXPECT_EQ(changes.back(), IdOfRow(4));
    EXPECT_TRUE(list->selectionModel()->isRowSelected(4, {}));
    EXPECT_EQ(QApplication::focusWidget(), list.get()) << "the list keeps the keyboard";
    EXPECT_EQ(list->focusPolicy(), Qt::StrongFocus) << "and Tab still reaches it";
    EXPECT_EQ(Frozen()->focusPolicy() & Qt::TabFocus, 0) << "the fixed part is no stop of its own";
    EXPECT_EQ(Across()->value(), across) << "a click on a fixed cell scrolls nothing sideways";

    // Keys go to the list, and the fixed part follows its current row.
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(Frozen()->currentIndex().row(), 5);
    EXPECT_EQ(changes.back(), IdOfRow(5));

    // Right from the last fixed column brings the next column into sight beside the fixed ones.
    list->setCurrentIndex(Index(5, 1));
    QTest::keyClick(list.get(), Qt::Key_Right);
    EXPECT_EQ(list->currentIndex().column(), 2);
    EXPECT_EQ(list->visualRect(Index(5, 2)).left(), kFixedWidth);
    // Left back into the fixed part keeps the sideways position.
    Across()->setValue(40);
    QTest::keyClick(list.get(), Qt::Key_Left);
    EXPECT_EQ(list->currentIndex().column(), 1);
    EXPECT_EQ(Across()->value(), 40);
    // End goes to the last row; both parts show it.
    QTest::keyClick(list.get(), Qt::Key_End);
    EXPECT_EQ(list->currentIndex().row(), 45);
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(Frozen()->verticalScrollBar()->value(), list->verticalScrollBar()->value());
    EXPECT_TRUE(Frozen()->viewport()->rect().contains(Frozen()->visualRect(Index(45, 0))));

    // A double click on a fixed cell fires the event for row 44's record.
    QTest::mouseDClick(Frozen()->viewport(), Qt::LeftButton, {}, Frozen()->visualRect(Index(44, 1)).center());
    EXPECT_EQ(dblClicks, std::vector<int>{IdOfRow(44)});
    EXPECT_FALSE(list->IsEditing()) << "double click edits only with EditonDblClick";
}

TEST_F(FrozenTest, HeaderOfTheFixedPartSortsAndOffersTheColumns)
{
    QHeaderView *fixedHeader = Frozen()->horizontalHeader();
    // Ten pixels into section 0 lies inside ID's 50-pixel caption.
    const QPoint idCaption(fixedHeader->sectionViewportPosition(0) + 10, fixedHeader->height() / 2);
    QTest::mouseClick(fixedHeader->viewport(), Qt::LeftButton, {}, idCaption);
    // Ascending by ID puts 1 first and 46 last, and both headers show the indicator.
    EXPECT_EQ(list->SortColumn(), 0);
    EXPECT_EQ(list->SortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(IdOfRow(0), 1);
    EXPECT_EQ(IdOfRow(45), 46);
    for (QHeaderView *h : {fixedHeader, list->horizontalHeader()}) {
        EXPECT_EQ(h->sortIndicatorSection(), 0);
        EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
    }
    QTest::mouseClick(fixedHeader->viewport(), Qt::LeftButton, {}, idCaption);
    EXPECT_EQ(list->SortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(IdOfRow(0), 46);
    EXPECT_EQ(fixedHeader->sortIndicatorOrder(), Qt::DescendingOrder);

    // A fixed column that may not be sorted keeps the indicator where it was.
    view->Column(1).Options |= mvoNotSortable;
    QTest::mouseClick(fixedHeader->viewport(), Qt::LeftButton, {},
                      QPoint(fixedHeader->sectionViewportPosition(1) + 10, fixedHeader->height() / 2));
    EXPECT_EQ(list->SortColumn(), 0);
    EXPECT_EQ(fixedHeader->sortIndicatorSection(), 0);
    EXPECT_EQ(fixedHeader->sortIndicatorOrder(), Qt::DescendingOrder);

    // Sorting from the list's own header shows there too.
    ClickHeader(3);
    EXPECT_EQ(list->SortColumn(), 3);
    EXPECT_EQ(fixedHeader->sortIndicatorSection(), 3);

    // The fixed header's context menu opens the same chooser.
    emit fixedHeader->customContextMenuRequested(idCaption);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->ColumnMenu()->isVisible(); }, 1000));
    list->ColumnMenu()->close();
}

TEST_F(FrozenTest, FixedCellsAreEditedWhereTheyAreSeen)
{
    // The fixture made column 1 editable, but only this test switches editing on for the list.
    // Scrolled fully sideways, the list's own column 1 is off screen, while the fixed part still
    // shows it.
    list->SetEditable(true);
    list->setFocus();
    Across()->setValue(Across()->maximum());
    TMemRecord *r = view->FindByInteger(3);
    list->setCurrentIndex(Index(0, 1)); // record 3, user 20
    QTest::keyClick(list.get(), Qt::Key_F2);
    auto *edit = qobject_cast<QLineEdit *>(list->CurrentEditor());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(list->IsEditing());
    EXPECT_TRUE(Frozen()->viewport()->isAncestorOf(edit));
    EXPECT_TRUE(edit->isVisible());
    // Column 1 starts 50 pixels into the fixed part, and the fixed part sits at the viewport's
    // left edge.
    EXPECT_EQ(edit->mapTo(list.get(), QPoint(0, 0)).x(), list->viewport()->x() + 50) << "over the cell on screen";
    EXPECT_EQ(edit->text(), "20");
    edit->setText("77");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(r->GetInteger(fUser), 77);
    EXPECT_EQ(view->GetState(r), mvsEdited);
    // After storing, keyboard focus returns to the list rather than to the fixed part.
    EXPECT_EQ(QApplication::focusWidget(), list.get()) << "the keyboard goes back to the list";

    // Right at the end of the text moves on to the first scrolling column.
    QTest::keyClick(list.get(), Qt::Key_F2);
    edit = qobject_cast<QLineEdit *>(list->CurrentEditor());
    ASSERT_NE(edit, nullptr);
    edit->deselect();
    edit->setCursorPosition(edit->text().size());
    QTest::keyClick(edit, Qt::Key_Right);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(list->currentIndex().column(), 2);
    EXPECT_GE(list->visualRect(Index(0, 2)).left(), kFixedWidth);

    // Typing on a fixed cell starts its editor with the character; Escape keeps the value.
    list->setCurrentIndex(Index(1, 1));
    QTest::keyClick(list.get(), Qt::Key_5);
    edit = qobject_cast<QLineEdit *>(list->CurrentEditor());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(Frozen()->viewport()->isAncestorOf(edit));
    EXPECT_EQ(edit->text(), "5");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_TRUE(list->RecordOfRow(1)->IsNull(fUser)) << "record 1 has no user and still has none";

    // Double click edits a fixed cell with EditonDblClick.
    list->SetEditonDblClick(true);
    // With EditonDblClick on, a double click on row 2's user cell opens the editor inside the
    // fixed part.
    QTest::mouseDClick(Frozen()->viewport(), Qt::LeftButton, {}, Frozen()->visualRect(Index(2, 1)).center());
    ASSERT_TRUE(list->IsEditing());
    EXPECT_TRUE(Frozen()->viewport()->isAncestorOf(list->CurrentEditor()));
    QTest::keyClick(list->CurrentEditor(), Qt::Key_Escape);
}

TEST_F(FrozenTest, WidthsChooserAndLayoutReachTheFixedPart)
{
    const std::string initial = list->SaveLayout();
    // Five columns: 50 and 60 for the fixed ones, 200 for each scrolling one, at positions 0 to 4,
    // all shown.
    EXPECT_EQ(initial, "A"
                       "00050000"
                       "1"
                       "00060001"
                       "1"
                       "00200002"
                       "1"
                       "00200003"
                       "1"
                       "00200004"
                       "1");

    // Widening a fixed column in the fixed part's header widens the list's column.
    Frozen()->horizontalHeader()->resizeSection(1, 90);
    EXPECT_EQ(list->columnWidth(1), 90);
    // The fixed part grows to 50 + 90 = 140.
    EXPECT_EQ(list->FrozenWidth(), 140);
    EXPECT_EQ(Frozen()->width(), 140);
    // Column 1's entry is characters 10 to 18, after the A and column 0's nine: width 90, position
    // 1, shown.
    EXPECT_EQ(list->SaveLayout().substr(10, 9), "000900011");
    // And the other way round.
    list->horizontalHeader()->resizeSection(0, 70);
    // Widening ID to 70 in the list gives a fixed part of 70 + 90 = 160.
    EXPECT_EQ(Frozen()->columnWidth(0), 70);
    EXPECT_EQ(Frozen()->width(), 160);

    // The chooser hides fixed columns in both parts; with none left the fixed part goes.
    QMenu *menu = list->ColumnMenu();
    // Hiding ID leaves only User's 90 in the fixed part, starting at 0. Hiding User as well leaves
    // no fixed column, so the part is hidden with width 0.
    menu->actions()[0]->trigger();
    EXPECT_TRUE(list->isColumnHidden(0));
    EXPECT_TRUE(Frozen()->isColumnHidden(0));
    EXPECT_EQ(Frozen()->width(), 90);
    EXPECT_EQ(Frozen()->visualRect(Index(3, 1)).left(), 0);
    menu->actions()[1]->trigger();
    EXPECT_TRUE(Frozen()->isHidden());
    EXPECT_EQ(list->FrozenWidth(), 0);

    // A loaded layout brings them back with its widths and order.
    list->LoadLayout(initial);
    EXPECT_FALSE(Frozen()->isHidden());
    // `initial` carries widths 50 and 60 and both visible flags, so the fixed part comes back at
    // 110.
    EXPECT_EQ(Frozen()->width(), kFixedWidth);
    EXPECT_EQ(list->SaveLayout(), initial);
    // A layout hiding a fixed column hides it in the fixed part; one moving a scrolling column
    // leaves the fixed part alone.
    const std::string changed = "A"
                                "00050000"
                                "0"
                                "00060001"
                                "1"
                                "00200004"
                                "1"
                                "00200002"
                                "1"
                                "00200003"
                                "1";
    // `changed` hides ID and places Valuta, Total and When at positions 4, 2 and 3. The fixed part
    // shrinks to User's 60, and its order is untouched.
    list->LoadLayout(changed);
    EXPECT_EQ(list->SaveLayout(), changed);
    EXPECT_TRUE(Frozen()->isColumnHidden(0));
    EXPECT_EQ(Frozen()->width(), 60);
    EXPECT_EQ(Frozen()->visualRect(Index(3, 1)).left(), 0);

    // A refresh that keeps the columns keeps all of it.
    list->Refresh();
    // A plain refresh keeps the same columns, so the loaded layout and the fixed part's shape
    // stay.
    EXPECT_EQ(list->SaveLayout(), changed);
    EXPECT_TRUE(Frozen()->isColumnHidden(0));
    EXPECT_EQ(Frozen()->width(), 60);
    EXPECT_EQ(Frozen()->visualRect(Index(3, 1)).left(), 0);

    // A view without fixed columns has no fixed part.
    view->Column(0).Options = 0;
    view->Column(1).Options = 0;
    // The option change takes effect with the column rebuild, after which no fixed part is shown.
    list->Refresh(nullptr, true);
    EXPECT_TRUE(Frozen()->isHidden());
}

TEST_F(FrozenTest, AssistiveTechnologySeesOneTable)
{
    // The list alone presents the table: 46 rows and 5 columns, with row 0 being record 3 in
    // unsorted order.
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list.get());
    ASSERT_NE(table, nullptr);
    QAccessibleTableInterface *cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->rowCount(), 46);
    EXPECT_EQ(cells->columnCount(), 5);
    EXPECT_EQ(cells->columnDescription(0), "ID");
    EXPECT_EQ(cells->cellAt(0, 0)->text(QAccessible::Name), "3");
    // No direct child is a second table or the fixed part.
    for (int i = 0; i < table->childCount(); ++i) {
        QAccessibleInterface *child = table->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_NE(child->role(), QAccessible::Table) << i;
        EXPECT_NE(child->object(), Frozen());
    }

    // Nothing under the list's window leads to the fixed part's table.
    std::vector<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(list->window())};
    int seen = 0;
    while (!pending.empty()) {
        QAccessibleInterface *node = pending.back();
        pending.pop_back();
        ++seen;
        auto *widget = qobject_cast<QWidget *>(node->object());
        EXPECT_FALSE(widget && (widget == Frozen() || Frozen()->isAncestorOf(widget)))
            << node->text(QAccessible::Name).toStdString();
        for (int i = 0; i < node->childCount(); ++i)
            if (QAccessibleInterface *child = node->child(i))
                pending.push_back(child);
    }
    EXPECT_GT(seen, 46 * 5) << "every cell was visited";

    // The list keeps the keyboard, so its table is the one whose cell has the focus.
    QTest::mouseClick(Frozen()->viewport(), Qt::LeftButton, {}, Frozen()->visualRect(Index(2, 0)).center());
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), list.get());
    EXPECT_TRUE(cells->cellAt(3, 0)->state().focused);
    EXPECT_TRUE(cells->cellAt(3, 0)->state().selected);

    // Scrolled sideways, a fixed cell is reported where it shows, not scrolled out of sight.
    Across()->setValue(Across()->maximum());
    QAccessibleInterface *fixedCell = cells->cellAt(3, 0);
    EXPECT_EQ(fixedCell->rect(), QRect(Frozen()->viewport()->mapToGlobal(Frozen()->visualRect(Index(3, 0)).topLeft()),
                                       Frozen()->visualRect(Index(3, 0)).size()));
    EXPECT_FALSE(fixedCell->state().invisible);
    // x 5 in the list viewport lies under the fixed part. indexAt and childAt both resolve it to
    // the fixed cell (3,0), and the hit test does not move the current row.
    const QPoint overFixed(5, list->visualRect(Index(3, 0)).center().y());
    EXPECT_EQ(list->indexAt(overFixed), Index(3, 0));
    QAccessibleInterface *hit =
        table->childAt(list->viewport()->mapToGlobal(overFixed).x(), list->viewport()->mapToGlobal(overFixed).y());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->text(QAccessible::Name), fixedCell->text(QAccessible::Name));
    EXPECT_EQ(list->currentIndex().row(), 3);
}

// ---------------------------------------------------------------- keyboard and accessibility

TEST_F(GridTest, KeyboardAloneMovesThroughTheList)
{
    // Home, End, Up, Down and Right move the current index. PageDown from row 0 reaches row 5, the
    // last. The whole row is selected, since isRowSelected requires every column of the row to be
    // selected.
    list->SetView(view);
    ShowList();
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_Home);
    EXPECT_EQ(list->currentIndex().row(), 0);
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list.get(), Qt::Key_End);
    EXPECT_EQ(list->currentIndex().row(), 5);
    QTest::keyClick(list.get(), Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), 4);
    QTest::keyClick(list.get(), Qt::Key_Home);
    EXPECT_EQ(list->currentIndex().row(), 0);
    QTest::keyClick(list.get(), Qt::Key_Right);
    EXPECT_EQ(list->currentIndex().column(), 1);
    QTest::keyClick(list.get(), Qt::Key_PageDown);
    EXPECT_EQ(list->currentIndex().row(), 5);
    EXPECT_TRUE(list->selectionModel()->isRowSelected(5, {}));
}

TEST_F(GridTest, ExposesATableToAccessibility)
{
    list->SetView(view);
    ShowList();
    // The table's name "List" is the enUS translation. Cell (0,3) shows record 3's total,
    // formatted with the Total column's locale.
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->text(QAccessible::Name), "List");
    QAccessibleTableInterface *cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->rowCount(), 6);
    EXPECT_EQ(cells->columnCount(), 4);
    const char *captions[] = {"ID", "User", "Valuta", "Total"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(cells->columnDescription(c), captions[c]);
    QAccessibleInterface *cell = cells->cellAt(0, 3);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), "3.00");
    EXPECT_TRUE(cell->state().selectable);
}

// Runs without the fixture. Each language gets fresh translations and a new list built after them,
// whose accessible name and chooser title must come out in that language.
TEST(GridTranslations, TextsComeFromTheGridFragment)
{
    TTranslations::TOptions options;
    options.fileName = TW_SOURCE_DIR "/data/lang/grid.lang";
    options.harvest = false;
    const std::pair<const char *, std::pair<const char *, const char *>> languages[] = {
        {"enUS", {"List", "Columns"}}, {"nlNL", {"Lijst", "Kolommen"}}, {"deDE", {"Liste", "Spalten"}}};
    for (auto [code, texts] : languages) {
        options.systemLanguage = code;
        CreateTranslations(options);
        TDataSetList list;
        EXPECT_EQ(list.accessibleName(), texts.first) << code;
        EXPECT_EQ(list.ColumnMenu()->title(), texts.second) << code;
        DestroyTranslations();
    }
}

// ---------------------------------------------------------------- virtual rows

TEST(GridScrolling, OnlyVisibleRowsAreFetched)
{
    // 100000 records, every 50th with a null user, behind a view of five columns with no widths
    // set.
    IMemDataSetPtr ds = MakeCountings();
    constexpr int kRows = 100000;
    for (int id = 1; id <= kRows; ++id)
        AddCounting(ds, id, id % 50, "EUR", id * 100);
    auto view = NewMemDataView(ds);
    // COMPANY is left out, and captions are the field names.
    for (int f : {fID, fUser, fWhen, fValuta, fTotal}) {
        TMemViewColumn &c = view->AddColumn();
        c.Fields = {f};
        c.Caption = ds->FieldName(f);
    }
    TDataSetList list;
    list.resize(500, 400);
    list.SetView(view);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_EQ(list.RowCount(), kRows);

    // The rows that fit the viewport, plus two partly shown at top and bottom. For example, a
    // 380-pixel viewport with 20-pixel rows gives 21 rows and a bound of 21 * 5 * 16 = 1680 calls,
    // far below the 100000 rows.
    const int visibleRows = list.viewport()->height() / list.DefaultNodeHeight() + 2;
    // Jumps to the middle, the far end and near the start; the scroll bar clamps any value beyond
    // its maximum.
    for (int value : {kRows / 2, kRows - 1, 1000}) {
        // The counter is cleared before each jump, so only the calls caused by that scroll and
        // repaint are counted.
        list.ListModel()->ResetDataCalls();
        list.verticalScrollBar()->setValue(value);
        // repaint paints at once, and processEvents handles whatever the scroll queued, so every
        // data call for the new position happens before the count is read.
        list.viewport()->repaint();
        QApplication::processEvents();
        const std::uint64_t calls = list.ListModel()->DataCalls();
        // At least one call shows the rows on screen were fetched at all.
        EXPECT_GT(calls, 0u) << value;
        // Each visible cell is asked for a handful of roles; nothing near the row count.
        EXPECT_LE(calls, static_cast<std::uint64_t>(visibleRows * 5 * 16)) << value;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, because Qt reads QT_QPA_PLATFORM at that point. The
    // offscreen platform needs no display yet still renders, which grab and the pixel checks use.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application must exist before any test creates widgets. It also removes Qt's own options
    // from argv before gtest parses the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
