// TDataSetList driven like a user would: keys, mouse and header clicks on the offscreen platform.
// Rows, sorting, refresh, change events, in-place editing, layout, column chooser, accessibility,
// translations, and that scrolling fetches only the rows on screen.
#include "app/grid/DataSetList.h"
#include "dataset/MemDataView.h"
#include "platform/LocaleFormat.h"
#include "shell/Translations.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dataview;

enum { fID, fUser, fWhen, fValuta, fTotal, fCompany };

// A countings-like table: ID (hash primary), USERID, WHEN, VALUTA, TOTAL, COMPANY (optional).
IMemDataSetPtr MakeCountings()
{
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

TMemRecord *AddCounting(const IMemDataSetPtr &ds, int id, int user, const char *valuta, std::int64_t total)
{
    TMemRecord *r = ds->Append();
    r->SetInteger(fID, id);
    if (user != 0)
        r->SetInteger(fUser, user);
    r->SetDouble(fWhen, 45000 + id);
    r->SetAnsiString(fValuta, valuta);
    r->SetCurrency(fTotal, total);
    return r;
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TTranslations::TOptions options;
        options.fileName = TW_SOURCE_DIR "/data/lang/grid.lang";
        options.systemLanguage = "enUS";
        options.harvest = false;
        CreateTranslations(options);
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
        AddColumn("Total", fTotal, 70).SetLocale("en_US");
        list = std::make_unique<TDataSetList>();
        list->resize(400, 300);
    }
    void TearDown() override
    {
        list.reset();
        DestroyTranslations();
    }
    TMemViewColumn &AddColumn(const char *caption, int field, int width, std::uint16_t options = 0)
    {
        TMemViewColumn &c = view->AddColumn();
        c.Caption = caption;
        c.Fields = {field};
        c.Width = width;
        c.Options = options;
        return c;
    }
    void ShowList()
    {
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (int row = 0; row < list->RowCount(); ++row)
            ids.push_back(list->RecordOfRow(row)->GetInteger(fID));
        return ids;
    }
    QString Cell(int row, int column) const { return list->model()->index(row, column).data().toString(); }
    QPoint HeaderPoint(int section) const
    {
        QHeaderView *h = list->horizontalHeader();
        return QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
    }
    void ClickHeader(int section)
    {
        QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {}, HeaderPoint(section));
    }
    QPoint CellPoint(int row, int column) const { return list->visualRect(list->model()->index(row, column)).center(); }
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
    view->Column(2).Options = mvoHidden;
    AddColumn("Never", fCompany, 30, mvoNotShown);
    view->SetFilter([](const TMemRecord &r, bool &include) { include = r.GetInteger(fID) != 4; });
    list->SetView(view);

    EXPECT_EQ(list->RowCount(), 5);
    ASSERT_EQ(list->model()->columnCount(), 4) << "the never-shown column is no grid column";
    EXPECT_EQ(Ids(), (std::vector<int>{3, 1, 5, 2, 6})) << "list order without a sort column";
    EXPECT_TRUE(list->isColumnHidden(2));
    EXPECT_FALSE(list->isColumnHidden(1));
    EXPECT_EQ(list->horizontalHeader()->sectionSize(0), 50);
    EXPECT_EQ(list->model()->headerData(3, Qt::Horizontal).toString(), "Total");
    EXPECT_EQ(Cell(0, 3), "3.00");
    EXPECT_EQ(Cell(1, 1), "") << "null user";

    list->SetView(nullptr);
    EXPECT_EQ(list->RowCount(), 0);
    EXPECT_EQ(list->model()->columnCount(), 0);
}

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
                r->SetInt64(0, (3 - i) * 10000000000LL);
                break;
            default: {
                TGUID g;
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
        list->SortByColumn(0, Qt::AscendingOrder);
        EXPECT_EQ(list->RecordOfRow(0)->GetInteger(1), 2) << c.name << ": sorted on the key";
    }
}

// ---------------------------------------------------------------- sorting

TEST_F(GridTest, HeaderClicksSortReverseAndRespectNotSortable)
{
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

    ClickHeader(1);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 6, 5, 2, 3, 4})) << "nulls first, then by value";
}

TEST_F(GridTest, InitialSortAndNegativesToTheTop)
{
    view->Column(2).Options = mvoInitialSort;  // valuta
    view->Column(1).Options = mvoNegativesTop; // user: -1 and -4 go first
    list->SetView(view);
    EXPECT_EQ(list->SortColumn(), 2);
    // Sorted by valuta: CHF 4, EUR 3 5 6, GBP 2, USD 1; then the negative users 5 and 6 on top.
    EXPECT_EQ(Ids(), (std::vector<int>{5, 6, 4, 3, 2, 1}));
    list->SortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(Ids(), (std::vector<int>{6, 5, 4, 3, 2, 1}));
    list->SortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(Ids(), (std::vector<int>{5, 6, 1, 2, 3, 4}));
}

// ---------------------------------------------------------------- refresh

TEST_F(GridTest, RefreshKeepsFocusScrollAndColumns)
{
    for (int id = 7; id <= 300; ++id)
        AddCounting(ds, id, id, "EUR", id * 100);
    list->SetView(view);
    ShowList();
    list->horizontalHeader()->resizeSection(1, 123);
    list->setCurrentIndex(list->model()->index(150, 0));
    list->verticalScrollBar()->setValue(140);
    const int top = list->verticalScrollBar()->value();
    ASSERT_GT(top, 0);
    const int focused = FocusedId();

    AddCounting(ds, 301, 1, "EUR", 1);
    list->Refresh();
    EXPECT_EQ(list->RowCount(), 301);
    EXPECT_EQ(FocusedId(), focused);
    EXPECT_EQ(list->verticalScrollBar()->value(), top);
    EXPECT_EQ(list->horizontalHeader()->sectionSize(1), 123) << "columns kept";

    list->Refresh(view->FindByInteger(2));
    EXPECT_EQ(FocusedId(), 2) << "the record given is focused";

    list->Refresh(nullptr, true);
    EXPECT_EQ(list->horizontalHeader()->sectionSize(1), 60) << "columns rebuilt from the view";
}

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
    EXPECT_THROW(list->Refresh(), std::runtime_error);
    EXPECT_EQ(list->RowCount(), 0);
    view->SetFilter(nullptr);
    list->Refresh();
    EXPECT_EQ(list->RowCount(), 6);
}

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
    std::vector<int> changes, clicks, dblClicks;
    auto idOf = [](TMemRecord *r) { return r ? r->GetInteger(fID) : -1; };
    list->OnChange = [&](TDataSetList &, TMemRecord *r) { changes.push_back(idOf(r)); };
    list->OnClick = [&](TDataSetList &, TMemRecord *r) { clicks.push_back(idOf(r)); };
    list->OnDblClick = [&](TDataSetList &, TMemRecord *r) { dblClicks.push_back(idOf(r)); };
    list->SetChangeDelay(0);
    list->SetView(view);
    ShowList();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front(), -1) << "after each refresh, even without a focused row";

    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_Home);
    EXPECT_EQ(changes.back(), 3) << "delay 0 fires at once";
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(changes.back(), 1);

    list->SetChangeDelay(30);
    const std::size_t before = changes.size();
    QTest::keyClick(list.get(), Qt::Key_Down);
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(changes.size(), before) << "waits for the delay";
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes.size() > before; }, 2000));
    EXPECT_EQ(changes.size(), before + 1) << "one event for both moves";
    EXPECT_EQ(changes.back(), 2);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellPoint(4, 0));
    EXPECT_EQ(clicks, std::vector<int>{6});
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, CellPoint(5, 0));
    EXPECT_EQ(dblClicks, std::vector<int>{4});
}

// ---------------------------------------------------------------- editing

class EditTest : public GridTest {
protected:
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
    QLineEdit *Edit() const { return qobject_cast<QLineEdit *>(list->CurrentEditor()); }
};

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
    EXPECT_EQ(Edit()->text(), "20");
    EXPECT_EQ(Edit()->accessibleName(), "User");
    Edit()->setText("77");
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(r->GetInteger(fUser), 77);
    EXPECT_EQ(view->GetState(r), mvsEdited);
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0xFF, 0xFF, 0xB0));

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
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, QString::fromLatin1(c.text));
        QApplication::sendEvent(list.get(), &press);
        ASSERT_NE(Edit(), nullptr) << c.expected;
        EXPECT_EQ(Edit()->text(), QString::fromLatin1(c.expected));
        QTest::keyClick(Edit(), Qt::Key_Escape);
    }
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QApplication::sendEvent(list.get(), &ctrl);
    EXPECT_FALSE(list->IsEditing()) << "Ctrl+A starts no edit";

    // Typed digits replace the value once Enter is pressed.
    QTest::keyClick(list.get(), Qt::Key_9);
    QTest::keyClick(Edit(), Qt::Key_1);
    QTest::keyClick(Edit(), Qt::Key_Enter);
    EXPECT_EQ(view->FindByInteger(3)->GetInteger(fUser), 91);
}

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
        Edit()->deselect();
        Edit()->setCursorPosition(c.caret < 0 ? Edit()->text().size() : c.caret);
        QTest::keyClick(Edit(), c.key);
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
    view->Column(1).LookupField = 1;
    list->Refresh();
    EXPECT_EQ(Cell(0, 1), "Bert");

    list->setCurrentIndex(list->model()->index(0, 1));
    QTest::keyClick(list.get(), Qt::Key_F2);
    auto *combo = qobject_cast<QComboBox *>(list->CurrentEditor());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), "Carla");
    EXPECT_EQ(combo->currentText(), "Bert") << "the cell's text is selected";
    combo->setCurrentIndex(2);
    QTest::keyClick(combo, Qt::Key_Return);
    TMemRecord *r = view->FindByInteger(3);
    EXPECT_EQ(r->GetInteger(fUser), 30) << "field 0 of the chosen record is stored";
    EXPECT_EQ(Cell(0, 1), "Carla");

    // Without a chosen item nothing changes.
    QTest::keyClick(list.get(), Qt::Key_F2);
    combo = qobject_cast<QComboBox *>(list->CurrentEditor());
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(-1);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(r->GetInteger(fUser), 30);
    EXPECT_EQ(view->GetState(r), mvsEdited);
}

// ---------------------------------------------------------------- colours

TEST_F(GridTest, StateColoursAndColourEvents)
{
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
    view->Column(1).OnColor = [](const TMemRecord &, TViewColor) { return ColorNone; };
    view->Column(2).OnColor = [](const TMemRecord &, TViewColor) { return TViewColor(0x102030); };
    EXPECT_FALSE(list->model()->index(0, 1).data(Qt::BackgroundRole).isValid()) << "none leaves the cell unfilled";
    EXPECT_EQ(list->model()->index(0, 2).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0x10, 0x20, 0x30));

    view->Column(0).ImageField = fUser;
    view->Column(0).ImageOffset = 100;
    std::vector<int> asked;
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
    const std::string moved = "A" + entry("00080", "003", '1') + entry("00090", "002", '0') +
                              entry("00045", "000", '1') + entry("00110", "001", '1');
    struct Case {
        const char *name;
        std::string layout;
        std::string expected; // after loading
    };
    const std::string initial = list->SaveLayout();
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
        list->Refresh(nullptr, true); // back to the view's layout
        ASSERT_EQ(list->SaveLayout(), initial);
        list->LoadLayout(c.layout);
        EXPECT_EQ(list->SaveLayout(), c.expected) << c.name;
    }
    // The chooser follows a loaded layout.
    list->LoadLayout(moved);
    EXPECT_FALSE(list->ColumnMenu()->actions()[1]->isChecked());
    EXPECT_TRUE(list->ColumnMenu()->actions()[2]->isChecked());
}

TEST_F(GridTest, ColumnChooserTogglesColumns)
{
    view->Column(2).Options = mvoHidden;
    list->SetView(view);
    QMenu *menu = list->ColumnMenu();
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[2]->text(), "Valuta");
    EXPECT_FALSE(menu->actions()[2]->isChecked());
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    menu->actions()[2]->trigger();
    EXPECT_FALSE(list->isColumnHidden(2));
    menu->actions()[0]->trigger();
    EXPECT_TRUE(list->isColumnHidden(0));
    EXPECT_EQ(list->SaveLayout().substr(1, 9), "000500000");

    // The header's context menu pops it up.
    ShowList();
    emit list->horizontalHeader()->customContextMenuRequested(HeaderPoint(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 1000));
    menu->close();
}

TEST_F(GridTest, FixedAndStretchColumns)
{
    view->Column(3).Options = mvoFixed;
    view->Column(1).Options = mvoAutoSize;
    list->SetView(view);
    QHeaderView *h = list->horizontalHeader();
    EXPECT_EQ(h->visualIndex(3), 0) << "fixed columns come first";
    h->moveSection(0, 2);
    EXPECT_EQ(h->visualIndex(3), 0) << "and stay there";
    EXPECT_EQ(h->sectionResizeMode(1), QHeaderView::Stretch);
    ShowList();
    const int used = h->sectionSize(0) + h->sectionSize(2) + h->sectionSize(3);
    EXPECT_EQ(h->sectionSize(1), list->viewport()->width() - used) << "takes the spare width";
}

// ---------------------------------------------------------------- keyboard and accessibility

TEST_F(GridTest, KeyboardAloneMovesThroughTheList)
{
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
    IMemDataSetPtr ds = MakeCountings();
    constexpr int kRows = 100000;
    for (int id = 1; id <= kRows; ++id)
        AddCounting(ds, id, id % 50, "EUR", id * 100);
    auto view = NewMemDataView(ds);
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

    const int visibleRows = list.viewport()->height() / list.DefaultNodeHeight() + 2;
    for (int value : {kRows / 2, kRows - 1, 1000}) {
        list.ListModel()->ResetDataCalls();
        list.verticalScrollBar()->setValue(value);
        list.viewport()->repaint();
        QApplication::processEvents();
        const std::uint64_t calls = list.ListModel()->DataCalls();
        EXPECT_GT(calls, 0u) << value;
        // Each visible cell is asked for a handful of roles; nothing near the row count.
        EXPECT_LE(calls, static_cast<std::uint64_t>(visibleRows * 5 * 16)) << value;
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
