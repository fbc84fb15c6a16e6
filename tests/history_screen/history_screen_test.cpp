// The history screen over a real embedded database: fixed periods on chosen dates, the span, the
// employee filter and texts, the report and CSV of a chosen counting, the refresh timer, F5, the
// stored layout and the settings password.
#include "ScreenDatabase.h"

#include "app/history/HistoryFrame.h"
#include "app/startup/ScreenClasses.h"
#include "app/viewer/PDFViewerFrame.h"
#include "history/CountingRules.h"
#include "data/CountingReport.h"
#include "history/Periods.h"
#include "platform/Beep.h"
#include "visual/NoxEdit.h"
#include "visual/NoxPanel.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>

#include <fstream>
#include <sstream>

namespace {

// A namespace-scope object: it is constructed before main starts any test and destroyed only after
// all of them have run.
dbtest::PrivateFirebirdLock g_lock;

// Day number of a calendar date. Callers add a fraction for the time of day, so D(2024, 3, 11) +
// 0.5 lies on 11 March, while D(2024, 3, 11) itself is that day's midnight, the first instant the
// day's periods include.
double D(int y, unsigned m, unsigned d) { return history::EncodeDate(y, m, d); }

// Returns the whole file as bytes. A file that could not be opened yields an empty string, since
// nothing is copied from its buffer.
std::string ReadFile(const QString &path)
{
    // Binary mode keeps the CR LF line ends that the CSV checks count on.
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Helpers over a screen. Each test adds its countings first and opens a screen afterwards, because
// the screen reads the database when it is built and again on F5, not by itself.
class HistoryScreenTest : public ScreenDatabaseTest {
protected:
    // Builds a screen whose context clock always returns now, so today, this week and the other
    // fixed periods are counted from that moment rather than from the real date.
    std::unique_ptr<TfraHistory> Open(double now)
    {
        auto screen = std::make_unique<TfraHistory>(nullptr, Context([now] { return now; }));
        screen->Grid()->SetChangeDelay(0); // the report follows the focused row at once
        screen->resize(1000, 600);
        return screen;
    }
    // Waits for the refresh timer to run out and reports whether it did.
    static bool Settle(TfraHistory &screen)
    {
        // Polls for up to 5000 ms. False means the timer was still running by then, and callers
        // turn that into a fatal assertion.
        return QTest::qWaitFor([&] { return !screen.RefreshTimer().isActive(); }, 5000);
    }
    // Entries as the cases below use them: 0 today, 1 yesterday, 2 this week, 3 last week, 4 this
    // month, 5 last month, 7 last year, 8 everything.
    static void ChooseFixed(TfraHistory &screen, int entry)
    {
        screen.FixedPeriodCombo()->SetItemIndex(entry);
        ASSERT_TRUE(Settle(screen));
    }
    static void Select(TfraHistory &screen, int id)
    {
        // RowOfID gives a negative row when the counting is not in the grid, which would make the
        // index below invalid, so the helper stops first.
        const int row = RowOfID(*screen.Grid(), id);
        ASSERT_GE(row, 0) << "counting " << id << " is not listed";
        // Focusing the row starts the report. The wait below ends only once the second CSV line
        // names this counting, so the report on screen belongs to it and not to an earlier row.
        screen.Grid()->setCurrentIndex(screen.Grid()->model()->index(row, 0));
        // The report follows the focused row (also when the grid focused it on its own).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return screen.CsvLines().size() > 1 && screen.CsvLines()[1] == "BatchID;" + std::to_string(id); },
            5000));
    }
};

TEST_F(HistoryScreenTest, FixedPeriodsOnChosenDates)
{
    // One counting on each day from Sunday 31 December 2023 to Monday 18 March 2024 would be many;
    // a few around the edges are enough.
    const int sunBefore = AddCounting(-1, D(2023, 12, 31) + 0.5); // Sunday
    const int jan1 = AddCounting(-1, D(2024, 1, 1) + 0.1);        // Monday
    const int mar10 = AddCounting(-1, D(2024, 3, 10) + 0.99);     // Sunday
    const int mar11 = AddCounting(-1, D(2024, 3, 11));            // Monday, midnight
    const int mar17 = AddCounting(-1, D(2024, 3, 17) + 0.7);      // Sunday
    const int mar18 = AddCounting(-1, D(2024, 3, 18));            // next Monday
    // One row per case: the clock value, the fixed-period entry to choose and the IDs the grid
    // must show, in grid order.
    const struct {
        const char *name;
        double now;
        int entry;
        std::vector<int> ids;
    } cases[] = {
        {"this week on a Monday starts that Monday", D(2024, 3, 11) + 0.3, 2, {mar11, mar17}},
        {"this week on a Sunday starts six days earlier", D(2024, 3, 17) + 0.3, 2, {mar11, mar17}},
        {"last week on a Monday", D(2024, 3, 18) + 0.3, 3, {mar11, mar17}},
        {"last month in January is December before", D(2024, 1, 20), 5, {sunBefore}},
        {"this month in January", D(2024, 1, 20), 4, {jan1}},
        {"last year", D(2024, 3, 11), 7, {sunBefore}},
        {"today", D(2024, 3, 10) + 0.2, 0, {mar10}},
        {"yesterday", D(2024, 3, 11) + 0.2, 1, {mar10}},
        {"everything", D(2024, 3, 11), 8, {sunBefore, jan1, mar10, mar11, mar17, mar18}},
    };
    // Worked cases: on Sunday 17 March at 0.3 the week runs from Monday 11 March, so mar10 and
    // mar18 fall outside. Today on 10 March at 0.2 still lists mar10, stored at 0.99 and so later
    // than the clock, because a period covers its whole day. Yesterday on 11 March ends before
    // mar11 at midnight. Everything also lists mar17 and mar18, which lie after the clock.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh screen per case, since the clock is fixed when the screen is built.
        auto screen = Open(c.now);
        ChooseFixed(*screen, c.entry);
        EXPECT_EQ(ShownIDs(*screen->Grid()), c.ids);
    }
}

TEST_F(HistoryScreenTest, OpensOnTodayWithEverybodyAndTheFixedList)
{
    const int today = AddCounting(-1, D(2024, 3, 11) + 0.4);
    AddCounting(-1, D(2024, 3, 10) + 0.4);
    auto screen = Open(D(2024, 3, 11) + 0.5);
    EXPECT_EQ(ShownIDs(*screen->Grid()), std::vector<int>{today}); // filtered before the first picture
    // Nine fixed-period entries, index 0 to 8.
    EXPECT_EQ(screen->FixedPeriodCombo()->Items().size(), 9);
    EXPECT_EQ(screen->FixedPeriodCombo()->ItemIndex(), 0);
    EXPECT_TRUE(screen->PeriodButton()->isChecked());
    EXPECT_TRUE(screen->FixedPeriodCombo()->isEnabled());
    EXPECT_FALSE(screen->FromPicker()->isEnabled());
    EXPECT_FALSE(screen->ToPicker()->isEnabled());
    // No employee entry is chosen yet, but the filter already holds -2. That is the ID EmployeeIDs
    // lists first and the one that choosing entry 0 restores, as the everybody test shows.
    EXPECT_EQ(screen->UserCombo()->ItemIndex(), -1);
    EXPECT_EQ(screen->Filter().Employee, -2);
    // Of the seven columns, the tests read 0 as the counting ID, 1 as the employee and 6 as the
    // total.
    EXPECT_EQ(screen->Grid()->model()->columnCount(), 7);
    EXPECT_TRUE(screen->Grid()->isColumnHidden(5)) << "the company column starts switched off";
    EXPECT_EQ(screen->MainPanel()->TitleHeight(), 28);
    // The grid lists a counting, but no report has been made yet, so there are no CSV lines.
    EXPECT_TRUE(screen->CsvLines().empty());
}

TEST_F(HistoryScreenTest, SpanModeExcludesTheEndDayAndEqualDatesShowNothing)
{
    const int mar11 = AddCounting(-1, D(2024, 3, 11) + 0.9);
    const int mar12 = AddCounting(-1, D(2024, 3, 12) + 0.1);
    auto screen = Open(D(2024, 3, 20));
    // Span mode disables the fixed list and enables the pickers; switching back further down
    // reverses both.
    screen->SpanButton()->setChecked(true);
    EXPECT_FALSE(screen->FixedPeriodCombo()->isEnabled());
    EXPECT_TRUE(screen->FromPicker()->isEnabled());
    const struct {
        QDate from, to;
        std::vector<int> ids;
    } cases[] = {
        {QDate(2024, 3, 11), QDate(2024, 3, 11), {}},      {QDate(2024, 3, 12), QDate(2024, 3, 12), {}},
        {QDate(2024, 3, 11), QDate(2024, 3, 12), {mar11}}, {QDate(2024, 3, 11), QDate(2024, 3, 13), {mar11, mar12}},
        {QDate(2024, 3, 13), QDate(2024, 3, 11), {}},
    };
    // Worked: 11 to 12 March lists only mar11, because mar12 at 0.1 lies on the excluded end day,
    // and equal dates list nothing. In the last case, by the rules of the next test, a start of 13
    // leaves a span of 13 to 13 and the end 11 is then refused, so the grid stays empty.
    for (const auto &c : cases) {
        screen->FromPicker()->setDate(c.from);
        screen->ToPicker()->setDate(c.to);
        // The wait follows both changes, so the grid is checked only once both dates are in
        // effect.
        ASSERT_TRUE(Settle(*screen));
        EXPECT_EQ(ShownIDs(*screen->Grid()), c.ids)
            << c.from.toString().toStdString() << " - " << c.to.toString().toStdString();
    }
    screen->PeriodButton()->setChecked(true);
    EXPECT_TRUE(screen->FixedPeriodCombo()->isEnabled());
    EXPECT_FALSE(screen->ToPicker()->isEnabled());
}

TEST_F(HistoryScreenTest, AnEndBeforeTheStartIsRefusedAndAStartPastTheEndTakesItAlong)
{
    const int mar12 = AddCounting(-1, D(2024, 3, 12) + 0.1);
    auto screen = Open(D(2024, 3, 20));
    screen->SpanButton()->setChecked(true);
    screen->FromPicker()->setDate(QDate(2024, 3, 11));
    screen->ToPicker()->setDate(QDate(2024, 3, 13));
    ASSERT_TRUE(Settle(*screen));
    ASSERT_EQ(ShownIDs(*screen->Grid()), std::vector<int>{mar12});

    // Each case sets one picker and then expects both dates, the error and the grid. Worked,
    // starting from 11 to 13: an end of 10 is refused with SpanEndBeforeStart and nothing moves.
    // An end of 11 equals the start and is kept, giving an empty span. A start of 12 passes the
    // end of 11, which moves to 12. An end of 13 gives 12 to 13 and mar12 again. A start of 15
    // takes the end along to 15.
    const struct {
        bool changeFrom;
        QDate date;
        QDate from, to;
        bool refused;
        std::vector<int> ids;
    } cases[] = {
        {false, QDate(2024, 3, 10), QDate(2024, 3, 11), QDate(2024, 3, 13), true, {mar12}},
        {false, QDate(2024, 3, 11), QDate(2024, 3, 11), QDate(2024, 3, 11), false, {}}, // the same day: allowed
        {true, QDate(2024, 3, 12), QDate(2024, 3, 12), QDate(2024, 3, 12), false, {}},
        {false, QDate(2024, 3, 13), QDate(2024, 3, 12), QDate(2024, 3, 13), false, {mar12}},
        {true, QDate(2024, 3, 15), QDate(2024, 3, 15), QDate(2024, 3, 15), false, {}},
    };
    for (const auto &c : cases) {
        const std::string name = (c.changeFrom ? "from " : "to ") + c.date.toString(Qt::ISODate).toStdString();
        // Clearing the recorded errors makes LastError describe this step alone; it is an empty
        // string when the step raised none.
        Prompts().errors.clear();
        (c.changeFrom ? screen->FromPicker() : screen->ToPicker())->setDate(c.date);
        ASSERT_TRUE(Settle(*screen));
        EXPECT_EQ(Prompts().LastError(), c.refused ? QStringLiteral("SpanEndBeforeStart") : QString()) << name;
        EXPECT_EQ(screen->FromPicker()->date(), c.from) << name;
        EXPECT_EQ(screen->ToPicker()->date(), c.to) << name;
        EXPECT_EQ(ShownIDs(*screen->Grid()), c.ids) << name;
    }
}

TEST_F(HistoryScreenTest, AFilterWithoutCountingsClearsTheReportAndItsSaveAndPrint)
{
    const int today = AddCounting(-1, D(2024, 3, 11) + 0.4);
    auto screen = Open(D(2024, 3, 11) + 0.5);
    screen->show();
    Select(*screen, today);
    ASSERT_TRUE(screen->Viewer()->SaveAction()->isEnabled());
    ASSERT_TRUE(screen->Viewer()->PrintAction()->isEnabled());
    ASSERT_TRUE(screen->SaveCsvAction()->isEnabled());

    // With the clock on 11 March, yesterday is 10 March, which holds no counting.
    ChooseFixed(*screen, 1); // yesterday: nothing
    ASSERT_EQ(screen->Grid()->RowCount(), 0);
    EXPECT_TRUE(screen->CsvLines().empty());
    // Emptying the grid clears the report file name and disables save, print and CSV export
    // together.
    EXPECT_TRUE(screen->ReportFileName().isEmpty());
    EXPECT_FALSE(screen->Viewer()->SaveAction()->isEnabled());
    EXPECT_FALSE(screen->Viewer()->PrintAction()->isEnabled());
    EXPECT_FALSE(screen->SaveCsvAction()->isEnabled());

    ChooseFixed(*screen, 0); // today again: the counting comes back with its report
    Select(*screen, today);
    EXPECT_TRUE(screen->Viewer()->SaveAction()->isEnabled());
    // The report file name starts with the counting ID padded to four digits and a space; for ID 7
    // that is "0007 ".
    EXPECT_EQ(screen->ReportFileName().left(5), QStringLiteral("%1 ").arg(today, 4, 10, QLatin1Char('0')));
}

TEST_F(HistoryScreenTest, AnonymousAndDeletedEmployeesInGridFileNameAndCsv)
{
    const std::int32_t anna = Db().AddUser("Anna");
    const std::int32_t gone = Db().AddUser("Gone");
    const double when = D(2024, 3, 11) + 0.5;
    // All three countings share one moment, so one screen on that day lists them all.
    const int anonymous = AddCounting(-1, when);
    const int byAnna = AddCounting(anna, when);
    const int byGone = AddCounting(gone, when);
    // Older database files lack the foreign key; without it an employee with countings can go.
    ExecuteSql("ALTER TABLE COUNTINGS DROP CONSTRAINT FK_COUNTINGS_1");
    ExecuteSql("DELETE FROM USERS WHERE ID = " + std::to_string(gone));

    auto screen = Open(when);
    TDataSetList &grid = *screen->Grid();
    char annaText[32];
    // %4.4d pads the user ID to at least four digits: ID 3 gives "0003 Anna" in the grid and the
    // file name, while the CSV writes "3 Anna".
    std::snprintf(annaText, sizeof annaText, "%4.4d Anna", anna);
    const struct {
        int id;
        std::string employee; // grid and file name
        std::string csvEmployee;
    } cases[] = {
        {anonymous, "Anonymous", "Anonymous"},
        {byAnna, annaText, std::to_string(anna) + " Anna"},
        // The report names an employee without a user row by the bare number.
        {byGone, "UnknownUser", std::to_string(gone)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.employee);
        const int row = RowOfID(grid, c.id);
        ASSERT_GE(row, 0);
        // Column 1 holds the employee text: Anonymous for -1, the padded ID and name for a user,
        // and UnknownUser once the user row is gone.
        EXPECT_EQ(Cell(grid, row, 1).toStdString(), c.employee);
        Select(*screen, c.id);
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%4.4d ", c.id);
        // The PDF name is the padded counting ID, a space, the grid's employee text and ".pdf", so
        // counting 12 by nobody gives "0012 Anonymous.pdf". The viewer shows the same name.
        const std::string fileName = prefix + c.employee + ".pdf";
        EXPECT_EQ(screen->ReportFileName().toStdString(), fileName);
        EXPECT_EQ(screen->Viewer()->FileName().toStdString(), fileName);
        // The size check guards the reads of CSV indexes 1 (batch ID) and 5 (employee) below.
        ASSERT_GE(screen->CsvLines().size(), 7u);
        EXPECT_EQ(screen->CsvLines()[1], "BatchID;" + std::to_string(c.id));
        EXPECT_EQ(screen->CsvLines()[5], "Employee;" + c.csvEmployee);
    }
    // Total column: hundredths with two decimals.
    EXPECT_EQ(Cell(grid, RowOfID(grid, anonymous), 6).toStdString().substr(1), "2.34");
}

TEST_F(HistoryScreenTest, EverybodyAfterOneEmployeeShowsAllAgain)
{
    const std::int32_t anna = Db().AddUser("Anna");
    const std::int32_t bram = Db().AddUser("Bram");
    const double when = D(2024, 3, 11) + 0.5;
    const int a = AddCounting(anna, when);
    const int b = AddCounting(bram, when);
    const int n = AddCounting(-1, when);
    auto screen = Open(when);
    // The list starts with -2 for everybody, then each user in the order added; the anonymous ID
    // -1 gets no entry.
    ASSERT_EQ(screen->EmployeeIDs(), (std::vector<std::int32_t>{-2, anna, bram}));
    char annaEntry[32];
    // The combo pads the user ID with %.4d and puts two spaces before the name, where the grid
    // uses one.
    std::snprintf(annaEntry, sizeof annaEntry, "%.4d  Anna", anna);
    EXPECT_EQ(screen->UserCombo()->Items().at(1).toStdString(), annaEntry);

    // Entry 2 is Bram, so only his counting remains.
    screen->UserCombo()->SetItemIndex(2);
    ASSERT_TRUE(Settle(*screen));
    EXPECT_EQ(ShownIDs(*screen->Grid()), std::vector<int>{b});
    // Back on entry 0, every counting shows again, the anonymous one included, and the filter
    // returns to -2.
    screen->UserCombo()->SetItemIndex(0);
    ASSERT_TRUE(Settle(*screen));
    EXPECT_EQ(ShownIDs(*screen->Grid()), (std::vector<int>{a, b, n}));
    EXPECT_EQ(screen->Filter().Employee, -2);
}

TEST_F(HistoryScreenTest, CsvExportTwiceWritesTheSameAndEmptyBeforeASelection)
{
    const double when = D(2024, 3, 11) + 0.5;
    const int id = AddCounting(-1, when);
    auto screen = Open(when);
    // Each save dialog takes the next path: before.csv for the direct call, then one.csv, two.csv
    // and one.csv again for the three triggers, so the third export overwrites the first file.
    QStringList targets = {TempPath("before.csv"), TempPath("one.csv"), TempPath("two.csv"), TempPath("one.csv")};
    Prompts().savePath = [&](const QString &) { return targets.takeFirst(); };

    // Without a report the viewer offers no CSV button; the export itself writes an empty file.
    EXPECT_FALSE(screen->SaveCsvAction()->isEnabled());
    // Called directly, because a disabled QAction ignores trigger().
    screen->acSaveCSVExecute();
    EXPECT_TRUE(QFile::exists(TempPath("before.csv")));
    EXPECT_EQ(ReadFile(TempPath("before.csv")), "");

    Select(*screen, id);
    EXPECT_TRUE(screen->SaveCsvAction()->isEnabled());
    screen->SaveCsvAction()->trigger();
    const std::string first = ReadFile(TempPath("one.csv"));
    screen->SaveCsvAction()->trigger();
    screen->SaveCsvAction()->trigger();
    EXPECT_EQ(ReadFile(TempPath("two.csv")), first);
    EXPECT_EQ(ReadFile(TempPath("one.csv")), first);
    // The file equals the screen's CSV lines joined by ReportCsvText, and its first line is
    // Drawer;K1.
    EXPECT_EQ(first, ReportCsvText(screen->CsvLines()));
    EXPECT_EQ(first.substr(0, first.find("\r\n")), "Drawer;K1");
    EXPECT_EQ(first.substr(first.size() - 2), "\r\n");
    // The first LF comes directly after the first CR, and the check above makes the file end with
    // CR LF.
    EXPECT_EQ(first.find("\n"), first.find("\r\n") + 1) << "every line ends with CR LF";

    // A cancelled dialog writes nothing; a file that cannot be written is reported.
    Prompts().savePath = [](const QString &) { return QString(); };
    screen->SaveCsvAction()->trigger();
    // The folder does not exist, so the file cannot be opened and the error must name the path.
    Prompts().savePath = [&](const QString &) { return TempPath("no-such-folder/x.csv"); };
    screen->SaveCsvAction()->trigger();
    EXPECT_TRUE(Prompts().LastError().contains(QStringLiteral("no-such-folder")))
        << Prompts().LastError().toStdString();
}

TEST_F(HistoryScreenTest, ABurstOfFilterChangesRefreshesOnce)
{
    AddCounting(-1, D(2024, 3, 11) + 0.5);
    auto screen = Open(D(2024, 3, 11) + 0.5);
    const int before = screen->FilterRefreshCount();
    // Five changes 20 ms apart, about 100 ms in all. The count must not move while they come in,
    // and exactly one refresh must follow once they stop.
    for (int entry : {3, 4, 5, 1, 2}) {
        screen->FixedPeriodCombo()->SetItemIndex(entry);
        QTest::qWait(20);
    }
    EXPECT_EQ(screen->FilterRefreshCount(), before) << "no refresh within the burst";
    ASSERT_TRUE(Settle(*screen));
    // A further 400 ms shows that no second refresh follows the first.
    QTest::qWait(400);
    EXPECT_EQ(screen->FilterRefreshCount(), before + 1);
    // The last entry chosen was 2, this week, which on Monday 11 March includes that day's
    // counting.
    EXPECT_EQ(screen->Grid()->RowCount(), 1); // "This week"
}

TEST_F(HistoryScreenTest, F5ReadsNewCountingsKeepingSelectionAndScrollPosition)
{
    const double when = D(2024, 3, 11) + 0.5;
    std::vector<int> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back(AddCounting(-1, when + i / 1000.0));
    auto screen = Open(when);
    screen->show();
    // Sorted by ID, so rows follow ascending IDs.
    screen->Grid()->SortByColumn(0, Qt::AscendingOrder);
    Select(*screen, ids[40]);
    // Centring the focused row scrolls the grid down, so keeping the scroll value is a real check.
    screen->Grid()->scrollTo(screen->Grid()->currentIndex(), QAbstractItemView::PositionAtCenter);
    const int scroll = screen->Grid()->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);
    const std::string fileName = screen->ReportFileName().toStdString();

    // Another till adds a counting to the same database.
    {
        // A second connection to the same file; the block ends it before the screen is refreshed.
        TdmDatabase other(TDatabaseOptions{DatabaseFile()});
        // An empty values set, stored at 0.7 of 11 March, inside the screen's today filter.
        other.AddCounting(-1, TdmDatabase::EncodeValues(TdmDatabase::NewValuesDataSet()), when + 0.2, "EUR", "K2", "X",
                          0);
    }
    EXPECT_EQ(screen->Grid()->RowCount(), 60) << "read once until asked";
    EXPECT_EQ(screen->RefreshAction()->shortcut(), QKeySequence(Qt::Key_F5));
    // After F5 there are 61 rows, yet the same counting stays focused, with the same scroll value
    // and the same report name.
    screen->RefreshAction()->trigger();
    EXPECT_EQ(screen->Grid()->RowCount(), 61);
    EXPECT_EQ(Cell(*screen->Grid(), screen->Grid()->currentIndex().row(), 0).toInt(), ids[40]);
    EXPECT_EQ(screen->Grid()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(screen->ReportFileName().toStdString(), fileName);
    // The title bar carries the same action.
    ASSERT_EQ(screen->MainPanel()->Buttons()->Count(), 1);
    EXPECT_EQ(screen->MainPanel()->Buttons()->Item(0)->Action(), screen->RefreshAction());
}

TEST_F(HistoryScreenTest, DeactivatedUsersAreStillOffered)
{
    const std::int32_t anna = Db().AddUser("Anna");
    const std::int32_t bram = Db().AddUser("Bram");
    Db().UpdateUser("Bram", 0, bram);
    auto screen = Open(D(2024, 3, 11));
    // Bram was updated with 0 and is still listed after Anna.
    EXPECT_EQ(screen->EmployeeIDs(), (std::vector<std::int32_t>{-2, anna, bram}));
}

TEST_F(HistoryScreenTest, GridLayoutIsKeptUnder61)
{
    {
        auto screen = Open(D(2024, 3, 11));
        screen->Grid()->setColumnWidth(0, 77);
    }
    const std::string layout = Settings()->ReadList(61);
    // One leading character plus nine per column for seven columns, 64 in all; the first entry
    // reflects width 77 of column 0.
    ASSERT_EQ(layout.size(), 1u + 9u * 7u) << layout;
    EXPECT_EQ(layout.substr(0, 9), "A00077000");
    // A new screen reads the stored layout back and restores that width.
    auto again = Open(D(2024, 3, 11));
    EXPECT_EQ(again->Grid()->columnWidth(0), 77);
}

TEST_F(HistoryScreenTest, AWrongPasswordBeepsAndHidesTheScreen)
{
    // The stored digest is that of "secret", while the prompt answers "wrong".
    Settings()->Password = TSettings::PasswordDigest("secret");
    Settings()->SetPasswordPrompt([] { return std::optional<std::string>("wrong"); });
    platform::BeepRecorder beeps;
    auto screen = Open(D(2024, 3, 11));
    screen->show();
    EXPECT_TRUE(screen->PasswordFailed());
    EXPECT_FALSE(screen->isVisible());
    // Exactly one beep request is recorded for the failed password.
    EXPECT_EQ(beeps.Requests(), (std::vector<platform::BeepRequest>{{1000, 100}}));

    Settings()->SetPasswordPrompt([] { return std::optional<std::string>("secret"); });
    // Cleared so that the check below sees only the second screen's beeps.
    beeps.Clear();
    auto unlocked = Open(D(2024, 3, 11));
    unlocked->show();
    EXPECT_TRUE(unlocked->isVisible());
    EXPECT_TRUE(beeps.Requests().empty());
}

TEST_F(HistoryScreenTest, RegisteredUnderControlID6AndKeyboardReachable)
{
    // The History control ID yields a class record named TfraHistory whose Create makes that
    // screen.
    TNoxControlClass cls = ScreenClass(NoxControlID::History, std::make_shared<TScreenContext>(Context()));
    EXPECT_EQ(cls.Name, "TfraHistory");
    {
        // Create returns the new component, and the unique_ptr deletes it when the block ends.
        std::unique_ptr<QWidget> created(dynamic_cast<QWidget *>(cls.Create(nullptr)));
        EXPECT_NE(qobject_cast<TfraHistory *>(created.get()), nullptr);
    }

    auto screen = Open(D(2024, 3, 11));
    // Every filter control and the grid must carry a non-empty accessible name and accept Tab
    // focus.
    for (QWidget *w : std::initializer_list<QWidget *>{screen->UserCombo(), screen->PeriodButton(),
                                                       screen->FixedPeriodCombo(), screen->SpanButton(),
                                                       screen->FromPicker(), screen->ToPicker(), screen->Grid()}) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
        EXPECT_NE(w->focusPolicy() & Qt::TabFocus, 0) << w->objectName().toStdString();
    }
    EXPECT_EQ(screen->UserCombo()->Label()->text().toStdString(), "TfraHistory.Employee");
}

} // namespace

TW_GUI_TEST_MAIN()
