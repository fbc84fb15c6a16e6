// The counting screen on the offscreen platform: a counting from the simulated Kestrel scale or the
// Osprey capture becomes a cash sheet, is edited, finalised into a real embedded database and shown
// as its report; the screen refuses to be left or closed while a counting is open, and an open
// counting survives the program in its recovery file.
#include "../history_screen/ScreenDatabase.h"

#include "CountingTestData.h"
#include "FakeDataSets.h"
#include "SimulatedKestrel.h"
#include "app/counting/CountFrame.h"
#include "app/main/MainForm.h"
#include "app/services/AppDevices.h"
#include "app/viewer/PDFViewer.h"
#include "app/viewer/PDFViewerFrame.h"
#include "counting/CountingTexts.h"
#include "counting/SheetLayout.h"
#include "data/CountingReport.h"
#include "data/ReferenceDataSets.h"
#include "devices/KestrelSimulator.h"
#include "devices/OspreyCapture.h"
#include "devices/OspreySimulator.h"
#include "platform/UiDispatcher.h"
#include "visual/NoxEdit.h"

#include <QtGui/QAccessible>
#include <QtGui/QCloseEvent>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// A namespace-scope object, so it is built before the first test runs and lives until the program
// ends, across every test below.
dbtest::PrivateFirebirdLock g_lock;

using countingtest::DenominationRow;

// Reads the whole file into a string. Binary mode keeps every byte as written, so the CSV
// comparisons below see exactly what was saved, line endings included.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using countingtest::FakeDataSets;

// Beside the scale's items: a voucher line in the others section whose quantity is typed, rolls of
// 2 Euro, and a typed credit.
const std::vector<DenominationRow> kDenominations = {
    {"EUR", 2, 1000, 0, "Voucher", 0, 0},
    {"EUR", 0, 200, 1, "", 1, 25},
    {"EUR", 4, 0, 0, "Credit", 0, 0},
    {"EUR", 1, 100000, 2, "Not offered", 0, 0}, // status 2, not on the scale: no line
};

using countingtest::Row;
using countingtest::RowsOf;

// Each test gets a fresh database from the base fixture, a simulated scale with its own event
// loop, and a data-sets service built from kDenominations. Prompt questions are answered from the
// answer field and recorded in questions.
class CountScreenTest : public ScreenDatabaseTest {
protected:
    std::string LangText() const override { return "[enUS]\nGroupRoll=Roll\nInitialCash=Initial cash\n"; }
    // The base SetUp runs first, so the database and settings exist before the screen's services
    // are registered on top of them. The "sys" folder is created because MakeOptions points the
    // serial lookup at it. The prompt hook records every question and returns whatever answer
    // holds at that moment, so a test can flip answer between screens.
    void SetUp() override
    {
        ScreenDatabaseTest::SetUp();
        sim = std::make_unique<testsupport::SimulatedKestrel>();
        NoxSystemRef().RegisterService(IDataSets::IID,
                                       std::make_shared<FakeDataSets>(countingtest::Denominations(kDenominations)));
        std::filesystem::create_directories(folder.File("sys"));
        sim->ScaleDevices().dispatcher = &Loop();
        Prompts().answer = [this](const QString &question) {
            questions.push_back(question);
            return answer;
        };
    }
    // Runs in the reverse order of SetUp. The screen goes first, while the data-sets service and
    // the simulator it was built with still exist. Only then are those removed, and the base
    // fixture last.
    void TearDown() override
    {
        screen.reset();
        NoxSystemRef().UnregisterService(IDataSets::IID);
        sim.reset();
        ScreenDatabaseTest::TearDown();
    }

    // The test's database (or db), settings, simulated scale and prompts; 12 December 2026, noon.
    TScreenContext MakeContext(TdmDatabase *db = nullptr)
    {
        // The lambda always returns the same value, so every call within a test sees the same
        // moment.
        TScreenContext context = Context([] { return 46368.5; });
        context.Database = db ? db : &Db();
        context.Devices = &sim->ScaleDevices();
        return context;
    }
    // Every path lies under the test's temporary folder, so serial device lookup and the recovery
    // file never touch the real system.
    countscreen::Options MakeOptions()
    {
        countscreen::Options o;
        o.SerialSysfsRoot = folder.File("sys");
        o.SerialDevRoot = folder.File("dev");
        o.RecoveryPath = RecoveryPath();
        return o;
    }
    std::string RecoveryPath() { return folder.File("state/OpenCounting.recovery"); }

    // Destroys any previous screen before building the next one, so two screens never share the
    // recovery file at once. ProcessPending runs the work the new screen queued on the loop, such
    // as taking a counting from a plugged scale, before the caller looks. The returned reference
    // is owned by screen and stays valid only until the next Make or reset.
    TfraCount &Make(TdmDatabase *db = nullptr)
    {
        screen.reset();
        screen = std::make_unique<TfraCount>(nullptr, MakeContext(db), MakeOptions());
        screen->resize(1100, 760);
        screen->show();
        Loop().ProcessPending();
        return *screen;
    }
    // Keeps the simulator pointer so a test can inject faults into the scale it just plugged.
    void Plug() { scale = &sim->Plug({2, 2, 4}); }
    void Unplug() { sim->Unplug(); }
    // Static because it only writes the shared settings. It must run before Make, since the screen
    // reads these settings when it is built.
    static void SetRules(bool mustDrawer, bool mustEmployee, std::int32_t initialDrawer = 0)
    {
        Settings()->MustDrawer = mustDrawer;
        Settings()->MustEmployee = mustEmployee;
        Settings()->InitialDrawer = initialDrawer;
        Settings()->Company = "Bakery Jansen";
    }
    // The line whose caption is given, and its index.
    static std::size_t LineOf(const TfraCount &s, const std::string &caption)
    {
        // Searches the open counting's lines by exact caption. On a miss it records a failure but
        // returns 0, so the test goes on working with the first line instead of stopping.
        for (std::size_t i = 0; i < s.Open().Lines.size(); ++i)
            if (s.Open().Lines[i].Caption == caption)
                return i;
        ADD_FAILURE() << "no line " << caption;
        return 0;
    }
    // Types into a field as the cashier would: focus, select all, keys.
    static void Type(QLineEdit *edit, const QString &text)
    {
        // Selecting everything first makes the keys replace the old text rather than append to it.
        // An empty text is entered as a Delete on the selection, because typing no keys would
        // leave the field unchanged.
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }
    // The sheet's total in 1/10000 units, worked out from what the scale holds.
    static std::int64_t ScaleItemsTotal()
    {
        // Walks the scale's demo table from index 1 and stops at the first zero value or at 64.
        // Only flags below 2 count. Value is in hundredths, and the factor 100 turns it into
        // 1/10000 units. For example, a value of 200 counted 3 times adds 200*3*100 = 60000, which
        // is 6.00.
        const TBrenmarkResult table = KestrelSimulator::DemoTable("EUR");
        const auto counts = KestrelSimulator::DemoCounts();
        std::int64_t total = 0;
        for (std::size_t i = 1; i < 64 && table.Value[i]; ++i)
            if (table.Flags[i] < 2)
                total += std::int64_t{table.Value[i]} * counts[i] * 100;
        return total;
    }

    // Holds the recovery file and the serial roots. It is a member, so it outlives each screen
    // built within a test.
    testsupport::TempFolder folder{"tw-countscreen"};
    std::unique_ptr<testsupport::SimulatedKestrel> sim;
    platform::LoopDispatcher &Loop() { return sim->Loop(); }
    KestrelSimulator *scale = nullptr;
    std::unique_ptr<TfraCount> screen;
    std::vector<QString> questions;
    // Starts as true, so a recovery prompt reopens the saved counting unless a test sets it to
    // false first.
    bool answer = true;
};

} // namespace

TEST_F(CountScreenTest, SheetOfASimulatedCounting)
{
    // Both rules are on and neither till nor employee is filled in yet, so Finalize has to stay
    // off.
    SetRules(true, true);
    Plug();
    TfraCount &s = Make();
    ASSERT_TRUE(s.CountingOpen());
    EXPECT_EQ(s.edCurrency()->text(), "EUR");
    EXPECT_EQ(s.edCompany()->text(), "Bakery Jansen");
    EXPECT_FALSE(s.edDate()->text().isEmpty());
    EXPECT_FALSE(s.edCashDrawer()->Locked());
    EXPECT_FALSE(s.edUser()->Locked());
    EXPECT_TRUE(s.btnCancel()->isEnabled());
    EXPECT_FALSE(s.btnFinalize()->isEnabled()) << "till and employee are still missing";

    // Every line has its controls where the layout put it, showing its quantity and amount.
    const TCountInfos &lines = s.Open().Lines;
    ASSERT_EQ(s.Controls().size(), lines.size());
    int scaleLines = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TCountInfo &line = lines[i];
        const countscreen::LineControls &c = s.Controls()[i];
        SCOPED_TRACE(line.Caption);
        ASSERT_NE(c.Caption, nullptr);
        ASSERT_NE(c.Amount, nullptr);
        // A caption that is a fixed label sits 2 pixels below the line's Top. An editable caption
        // sits exactly on Top.
        EXPECT_EQ(c.Caption->y() - (line.LineFlags & counting::CaptionEditable ? 0 : 2), line.Top);
        EXPECT_EQ(c.Amount->y(), line.Top);
        EXPECT_EQ(c.Amount->width(), counting::AmountWidth);
        EXPECT_TRUE(c.Amount->alignment() & Qt::AlignRight);
        if (line.LineFlags & counting::QuantityLocked) {
            ++scaleLines;
            ASSERT_NE(c.Quantity, nullptr);
            EXPECT_TRUE(c.Quantity->Locked());
        }
        if (c.Quantity) {
            // A quantity of zero shows as an empty field, not as "0".
            EXPECT_EQ(c.Quantity->text(), line.Quantity ? QString::number(line.Quantity) : QString());
        }
        // Typed amounts hold the cashier's text, so only computed amounts can be compared against
        // AmountText.
        if (!(line.LineFlags & counting::AmountTyped)) {
            EXPECT_EQ(c.Amount->text(), TfraCount::AmountText(line.LineTotal));
            EXPECT_EQ(c.Amount->focusPolicy(), Qt::NoFocus) << "shown amounts are no Tab stops";
        }
        // The status-2 row in kDenominations must yield no line at all.
        EXPECT_EQ(line.Caption == "Not offered", false);
    }
    EXPECT_EQ(scaleLines, 15) << "the 15 loose coin and note items of the scale";
    // The scale counted 2 pieces of 2 Euro in rolls: not one roll of 25.
    EXPECT_EQ(lines[LineOf(s, "Roll 25 x 2.00")].Quantity, 0);
    // The voucher, roll and credit lines all start at zero, so the opening total is exactly what
    // the scale holds.
    EXPECT_EQ(s.TotalField()->text(), TfraCount::AmountText(ScaleItemsTotal()));

    // What assistive technology sees: every field named, read-only ones marked so.
    for (TNoxEdit *edit : s.Sheet()->findChildren<TNoxEdit *>()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(edit);
        ASSERT_NE(iface, nullptr);
        EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty()) << edit->text().toStdString();
        if (edit->isReadOnly()) {
            EXPECT_TRUE(iface->state().readOnly);
        }
    }
}

TEST_F(CountScreenTest, EditingQuantitiesAndAmountsChangesTheTotals)
{
    // The third argument is an initial cash of 100. It is deducted, so base is the scale total
    // minus 100*10000.
    SetRules(false, false, 100);
    Plug();
    TfraCount &s = Make();
    ASSERT_TRUE(s.CountingOpen());
    const std::int64_t base = ScaleItemsTotal() - 100 * 10000;
    EXPECT_EQ(s.TotalField()->text(), TfraCount::AmountText(base)) << "the initial cash lowers the total";
    const std::size_t cash = LineOf(s, "Initial cash");
    EXPECT_EQ(s.Controls()[cash].Amount->x(), s.Controls()[cash].Caption->x() + counting::RightAmountX)
        << "initial cash stands in the right-hand column";
    EXPECT_EQ(s.Controls()[cash].Amount->text(), "100.00");

    const std::size_t voucher = LineOf(s, "Voucher");
    TNoxEdit *quantity = s.Controls()[voucher].Quantity;
    ASSERT_NE(quantity, nullptr);
    EXPECT_FALSE(quantity->Locked());
    // Each voucher is worth 10, so "3" adds 3*10*10000 = 300000. Entries that are not whole,
    // non-negative numbers add 0 and mark the field invalid. An empty field adds 0 and stays
    // valid.
    const struct {
        const char *typed;
        std::int64_t added;
        bool valid;
    } cases[] = {
        {"3", 3 * 10 * 10000, true},
        {"12", 12 * 10 * 10000, true},
        {"abc", 0, false}, // letters count as 0
        {"", 0, true},
        {"-2", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        Type(quantity, QString::fromUtf8(c.typed));
        EXPECT_EQ(s.Open().Lines[voucher].LineTotal, c.added);
        EXPECT_EQ(s.Controls()[voucher].Amount->text(), TfraCount::AmountText(c.added));
        // The initial cash counts in the others section, so that subtotal is the voucher amount
        // minus 1000000.
        EXPECT_EQ(s.SubtotalField(counting::SectionOthers)->text(), TfraCount::AmountText(c.added - 100 * 10000));
        EXPECT_EQ(s.TotalField()->text(), TfraCount::AmountText(base + c.added));
        EXPECT_EQ(quantity->IsValid(), c.valid);
    }

    // Amounts typed in the right-hand column are deducted: the credit and the initial cash typed again.
    Type(quantity, "");
    Type(s.Controls()[LineOf(s, "Credit")].Amount, "12.34");
    Type(s.Controls()[cash].Amount, "50");
    // 12.34 becomes 123400 and 50 becomes 500000 in 1/10000 units. Both are subtracted from the
    // scale total.
    EXPECT_EQ(s.TotalField()->text(), TfraCount::AmountText(ScaleItemsTotal() - 123400 - 50 * 10000));
    EXPECT_TRUE(s.btnFinalize()->isEnabled()) << "without MustDrawer and MustEmployee at once";
}

// What the screen shows is what is counted and stored: an entry that is not a number of its field's
// kind keeps Finalize off, the fault line names the field and why, and nothing is stored.
TEST_F(CountScreenTest, BadEntriesKeepFinalizeOffAndSayWhy)
{
    SetRules(false, false);
    enum class Into { Quantity, Amount, Expected };
    const struct {
        const char *Name;
        Into Field;
        const char *Line; // caption of the line, for quantities and amounts
        const char *Text;
        bool Paste;
        const char *Fault; // the fault's message key; "" when the entry is taken
        const char *Shown; // what the field then holds
    } cases[] = {
        {"letters", Into::Quantity, "Voucher", "abc", false, "EntryNotANumber", "abc"},
        {"negative", Into::Quantity, "Voucher", "-5", false, "EntryNegative", "-5"},
        {"decimals", Into::Quantity, "Voucher", "1.5", false, "EntryNotWhole", "1.5"},
        {"comma decimals", Into::Quantity, "Voucher", "12,50", false, "EntryNotWhole", "12,50"},
        {"pasted words and digits", Into::Quantity, "Voucher", "hello 12", true, "EntryNotANumber", "hello 12"},
        {"pasted word as an amount", Into::Amount, "Credit", "world", true, "EntryNotANumber", "world"},
        {"negative paid out", Into::Amount, "Credit", "-20", false, "EntryNegative", "-20"},
        {"comma in English", Into::Amount, "Credit", "12,50", false, "EntryNotANumber", "12,50"},
        {"expected in words", Into::Expected, "", "much", false, "EntryNotANumber", "much"},
        // Taken as shown.
        {"pasted with blanks", Into::Quantity, "Voucher", " 7 ", true, "", " 7 "},
        // Beyond the limits: refused as typed, the field keeps what fits.
        {"typed 99,999,999", Into::Quantity, "Voucher", "99999999", false, "", "999999"},
        {"typed 2,147,483,647", Into::Quantity, "Voucher", "2147483647", false, "", "214748"},
        {"pasted 99,999,999", Into::Quantity, "Voucher", "99999999", true, "", ""},
        {"typed 100,000,000.00", Into::Amount, "Credit", "100000000.00", false, "", "10000000.00"},
    };
    Plug();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Make deletes the previous screen but not its recovery file, so each new screen is asked
        // to reopen it. Answering No gives every case a fresh counting from the scale.
        answer = false; // the last case's recovery file is declined
        TfraCount &s = Make();
        ASSERT_TRUE(s.CountingOpen());
        ASSERT_TRUE(s.btnFinalize()->isEnabled());
        TNoxEdit *field = c.Field == Into::Expected   ? s.ExpectedField()
                          : c.Field == Into::Quantity ? s.Controls()[LineOf(s, c.Line)].Quantity
                                                      : s.Controls()[LineOf(s, c.Line)].Amount;
        ASSERT_NE(field, nullptr);
        // The paste path fills the clipboard and pastes over a full selection, so the field's
        // paste handling is tested rather than its key handling.
        if (c.Paste) {
            QApplication::clipboard()->setText(QString::fromUtf8(c.Text));
            field->setFocus();
            field->selectAll();
            field->paste();
        } else {
            Type(field, QString::fromUtf8(c.Text));
        }
        // The limit cases show how the two paths differ. Typed "99999999" keeps the first six
        // digits, "999999". Pasted "99999999" is refused whole, leaving the cleared field empty.
        // Typed "100000000.00" loses its ninth integer digit and becomes "10000000.00".
        EXPECT_EQ(field->text(), QString::fromUtf8(c.Shown));
        // An empty Fault key means the entry is accepted. Finalize, validity and the fault label's
        // visibility all follow from that one flag.
        const bool fault = *c.Fault != '\0';
        EXPECT_EQ(s.btnFinalize()->isEnabled(), !fault);
        EXPECT_EQ(field->IsValid(), !fault);
        EXPECT_EQ(s.FaultLabel()->isVisibleTo(&s), fault);
        if (fault) {
            // The fault line names the field, then why (the test's texts are the keys themselves).
            EXPECT_EQ(s.FaultLabel()->text(),
                      field->accessibleName() + QStringLiteral(": ") + QString::fromUtf8(c.Fault));
            EXPECT_EQ(field->accessibleDescription(), QString::fromUtf8(c.Fault)) << "a screen reader hears why";
            QTest::mouseClick(s.btnFinalize(), Qt::LeftButton);
            EXPECT_TRUE(s.CountingOpen());
            EXPECT_EQ(Db().GetCountings()->RecordCount(), 0) << "nothing is stored";
            // Mended, the counting can be finalised.
            Type(field, QString());
            EXPECT_TRUE(s.btnFinalize()->isEnabled());
            EXPECT_FALSE(s.FaultLabel()->isVisibleTo(&s));
        }
    }
    // A pasted " 7 " counts as the 7 it shows.
    answer = false;
    TfraCount &s = Make();
    const std::size_t voucher = LineOf(s, "Voucher");
    Type(s.Controls()[voucher].Quantity, QStringLiteral(" 7 "));
    // The blanks around the 7 are ignored, so the line is worth 7 vouchers at 10 each.
    EXPECT_EQ(s.Open().Lines[voucher].LineTotal, 7 * 10 * 10000);
}

// The largest quantities and amounts the sheet takes are shown whole, stored, reported and read
// back to the cent.
TEST_F(CountScreenTest, LargestEntriesAreShownStoredAndReportedExactly)
{
    SetRules(false, false);
    Plug();
    TfraCount &s = Make();
    ASSERT_TRUE(s.CountingOpen());
    const std::size_t voucher = LineOf(s, "Voucher");
    // These are the largest entries the limit cases above accept: a six-digit quantity and eight
    // integer digits with two decimals.
    Type(s.Controls()[voucher].Quantity, QStringLiteral("999999"));
    Type(s.Controls()[LineOf(s, "Credit")].Amount, QStringLiteral("99999999.99"));
    Type(s.ExpectedField(), QStringLiteral("99999999.99"));
    EXPECT_EQ(s.Open().Lines[voucher].LineTotal, std::int64_t{999999} * 10 * 10000);
    ASSERT_TRUE(s.btnFinalize()->isEnabled()) << s.FaultLabel()->text().toStdString();

    // Every amount field shows its whole text.
    for (TNoxEdit *field : s.Sheet()->findChildren<TNoxEdit *>()) {
        // The width available for text is the contents rectangle minus the edit's 2-pixel margin
        // on each side.
        const int room = field->contentsRect().width() - 2 * 2; // the line edit's own text margins
        EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), room)
            << field->accessibleName().toStdString() << ": " << field->text().toStdString();
    }
    // Copies the sheet before Finalize, which closes the counting. The stored rows are then
    // compared against this copy.
    const counting::OpenCounting sheet = s.Open();
    const std::int64_t total = counting::ComputeTotals(sheet.Lines).Total;
    EXPECT_EQ(s.TotalField()->text(), TfraCount::AmountText(total));

    // Without the scale no next counting opens after Finalize, so the database then holds exactly
    // the one counting this test made.
    Unplug();
    QTest::mouseClick(s.btnFinalize(), Qt::LeftButton);
    const IMemDataSetPtr countings = Db().GetCountings();
    ASSERT_EQ(countings->RecordCount(), 1);
    const TStoredCounting stored = Db().GetCounting(countings->First()->GetInteger("ID"));
    const auto translate = [](std::string_view key) { return Translate(key); };
    EXPECT_EQ(RowsOf(stored.Values),
              RowsOf(counting::BuildValuesDataSet(sheet.Lines, translate, std::int64_t{999999999900})));
    ASSERT_TRUE(stored.TotalValue);
    EXPECT_EQ(*stored.TotalValue, TdmDatabase::TotalToHundredths(total));
    // The report says the same to the cent, and what the till is short of the expected cash.
    const std::string csv = ReportCsvText(s.CsvLines());
    EXPECT_TRUE(Prompts().LastError().isEmpty()) << Prompts().LastError().toStdString();
    // The report writes a deduction's amount without its sign, in the debit column.
    for (const QString &amount :
         {TfraCount::AmountText(total < 0 ? -total : total), TfraCount::AmountText(std::int64_t{999999999900}),
          TfraCount::AmountText(std::int64_t{999999999900} - total)})
        EXPECT_NE(csv.find(amount.toStdString()), std::string::npos) << amount.toStdString() << " in\n" << csv;
    EXPECT_NE(csv.find("Short"), std::string::npos);
}

// The expected cash: the difference follows every change, over in one colour and short in another;
// without it the sheet and the stored counting are as they always were.
TEST_F(CountScreenTest, ExpectedCashShowsOverAndShort)
{
    SetRules(false, false);
    Plug();
    TfraCount &s = Make();
    ASSERT_TRUE(s.CountingOpen());
    const std::int64_t total = counting::ComputeTotals(s.Open().Lines).Total;
    // Keeps total - 10000 above zero, because a negative expected amount would be refused as a bad
    // entry.
    ASSERT_GT(total, 10000);
    EXPECT_TRUE(s.DifferenceField()->text().isEmpty());
    EXPECT_EQ(s.DifferenceLabel()->text(), "Difference");

    const QColor plain = s.DifferenceField()->palette().color(QPalette::Text);
    const struct {
        std::int64_t Expected;
        const char *Label;
        std::int64_t Shown;
    } cases[] = {{total - 10000, "Over", 10000}, {total + 25000, "Short", 25000}, {total, "Difference", 0}};
    std::vector<QColor> colours;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        // Scale totals are multiples of 100 in 1/10000 units, so writing them with two decimals
        // loses nothing and the typed text parses back to the same value.
        const QString typed = QString::fromStdString(counting::FormatUnits2(c.Expected));
        Type(s.ExpectedField(), typed);
        EXPECT_EQ(s.DifferenceLabel()->text(), c.Label);
        EXPECT_EQ(s.DifferenceField()->text(), TfraCount::AmountText(c.Shown));
        EXPECT_EQ(s.DifferenceField()->accessibleName(), c.Label);
        colours.push_back(s.DifferenceField()->palette().color(QPalette::Text));
    }
    EXPECT_NE(colours[0], colours[1]) << "over and short in colours of their own";
    EXPECT_NE(colours[0], plain);
    EXPECT_NE(colours[1], plain);
    EXPECT_EQ(colours[2], plain);

    // A change of the sheet moves the difference.
    Type(s.Controls()[LineOf(s, "Voucher")].Quantity, QStringLiteral("1"));
    EXPECT_EQ(s.DifferenceLabel()->text(), "Over");
    EXPECT_EQ(s.DifferenceField()->text(), TfraCount::AmountText(10 * 10000));

    // Cleared, the counting is stored as one without an expected amount.
    Type(s.ExpectedField(), QString());
    EXPECT_TRUE(s.DifferenceField()->text().isEmpty());
    const counting::OpenCounting sheet = s.Open();
    Unplug();
    QTest::mouseClick(s.btnFinalize(), Qt::LeftButton);
    const TStoredCounting stored = Db().GetCounting(Db().GetCountings()->First()->GetInteger("ID"));
    const auto translate = [](std::string_view key) { return Translate(key); };
    // BuildValuesDataSet without an expected amount must give the same rows as the stored
    // counting, so a cleared expected field leaves no trace in the stored data.
    EXPECT_EQ(RowsOf(stored.Values), RowsOf(counting::BuildValuesDataSet(sheet.Lines, translate)));
    EXPECT_EQ(std::string(ReportCsvText(s.CsvLines())).find("Difference"), std::string::npos);
}

// Till and employee of the last counting are offered for the next; while nothing is open the screen
// says what to do and how the scale is.
TEST_F(CountScreenTest, LastTillAndEmployeeAndTheIdleHint)
{
    SetRules(false, false);
    const std::int32_t anna = Db().AddUser("ANNA");
    Db().AddUser("BOB");
    // No scale is plugged yet, so the screen stays idle and its hint names the missing scale.
    TfraCount &idle = Make();
    EXPECT_FALSE(idle.CountingOpen());
    ASSERT_TRUE(idle.IdleHint()->isVisibleTo(&idle));
    EXPECT_EQ(idle.IdleHint()->text(), "HintPutMoney\nHintNoScale");

    Plug();
    TfraCount &s = Make();
    ASSERT_TRUE(s.CountingOpen());
    EXPECT_FALSE(s.IdleHint()->isVisibleTo(&s));
    EXPECT_TRUE(s.edCashDrawer()->text().isEmpty()) << "nothing to remember yet";
    // The eleventh character is refused as it is typed.
    Type(s.edCashDrawer(), QStringLiteral("Till 12345x")); // ten characters are kept, as the database does
    EXPECT_EQ(s.edCashDrawer()->text(), "Till 12345");
    // Index 0 picks the first user added, which the EmployeeID check below confirms.
    s.edUser()->SetItemIndex(0);
    QTest::mouseClick(s.btnFinalize(), Qt::LeftButton);
    // The scale is still plugged, so Finalize opens the next counting at once. That counting is
    // filled in with the till and employee just used.
    ASSERT_TRUE(s.CountingOpen()) << "the scale's next counting";
    EXPECT_EQ(Db().GetCounting(Db().GetCountings()->First()->GetInteger("ID")).CashDrawer, "Till 12345");
    EXPECT_EQ(s.edCashDrawer()->text(), "Till 12345");
    EXPECT_EQ(s.Open().EmployeeID, anna);
    EXPECT_EQ(Settings()->ReadLastChoice(), (TSettings::TLastChoice{"Till 12345", anna}));

    // An employee no longer active is not offered.
    Db().UpdateUser("ANNA", 0, anna);
    answer = false; // the open counting's recovery file is declined
    TfraCount &later = Make();
    ASSERT_TRUE(later.CountingOpen());
    EXPECT_EQ(later.edCashDrawer()->text(), "Till 12345");
    EXPECT_EQ(later.Open().EmployeeID, -1);
}

TEST_F(CountScreenTest, FinalizeWaitsForTillAndEmployee)
{
    Db().AddUser("ANNA");
    const struct {
        bool mustDrawer, mustEmployee;
        const char *till;
        bool employee, enabled;
    } cases[] = {
        {false, false, "", false, true},   {true, false, "", false, false}, {true, false, "K1", false, true},
        {false, true, "K1", false, false}, {false, true, "", true, true},   {true, true, "K1", true, true},
        {true, true, "", true, false},
    };
    Plug();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.till) + (c.employee ? " with employee" : "") + (c.mustDrawer ? " MustDrawer" : "") +
                     (c.mustEmployee ? " MustEmployee" : ""));
        SetRules(c.mustDrawer, c.mustEmployee);
        // Each screen reads its own counting; the recovery file of the one before is declined.
        answer = false;
        TfraCount &s = Make();
        ASSERT_TRUE(s.CountingOpen());
        Type(s.edCashDrawer(), QString::fromUtf8(c.till));
        // Index -1 leaves no employee chosen.
        s.edUser()->SetItemIndex(c.employee ? 0 : -1);
        EXPECT_EQ(s.btnFinalize()->isEnabled(), c.enabled);
        // The till field is faulty only while it is empty and required.
        EXPECT_EQ(s.edCashDrawer()->IsValid(), *c.till || !c.mustDrawer);
    }
}

TEST_F(CountScreenTest, EndToEndOnARealDatabase)
{
    SetRules(true, true, 100);
    const std::int32_t anna = Db().AddUser("ANNA");
    Plug();
    TfraCount &s = Make();
    ASSERT_TRUE(s.CountingOpen());

    // Before any finalisation the CSV file is empty.
    const std::string early = folder.File("early.csv");
    // The save prompt is answered with a path inside the test folder, so no dialog opens.
    Prompts().savePath = [&](const QString &) { return QString::fromStdString(early); };
    s.acSaveCSVExecute();
    EXPECT_TRUE(std::filesystem::exists(early));
    EXPECT_EQ(ReadFile(early), "");

    Type(s.Controls()[LineOf(s, "Voucher")].Quantity, "4");
    Type(s.Controls()[LineOf(s, "Roll 25 x 2.00")].Quantity, "2");
    Type(s.edCashDrawer(), "K1");
    // Both rules are on. The till is set now, but the employee is still missing.
    ASSERT_FALSE(s.btnFinalize()->isEnabled());
    s.edUser()->SetItemIndex(0);
    ASSERT_TRUE(s.btnFinalize()->isEnabled());
    // Copied before Finalize, as the rows built from these lines must match what gets stored.
    const counting::OpenCounting sheet = s.Open();
    const counting::SheetTotals totals = counting::ComputeTotals(sheet.Lines);
    EXPECT_EQ(s.TotalField()->text(), TfraCount::AmountText(totals.Total));
    EXPECT_TRUE(std::filesystem::exists(RecoveryPath())) << "an open counting is kept on disk";

    Unplug(); // the scale is taken away, so no next counting replaces the report
    QTest::mouseClick(s.btnFinalize(), Qt::LeftButton);

    const IMemDataSetPtr countings = Db().GetCountings();
    ASSERT_EQ(countings->RecordCount(), 1);
    const std::int32_t id = countings->First()->GetInteger("ID");
    EXPECT_EQ(s.edID()->text(), QString::number(id));
    const TStoredCounting stored = Db().GetCounting(id);
    const auto translate = [](std::string_view key) { return Translate(key); };
    EXPECT_EQ(RowsOf(stored.Values), RowsOf(counting::BuildValuesDataSet(sheet.Lines, translate)));
    // The last stored row carries the sheet's total.
    EXPECT_EQ(RowsOf(stored.Values).back().Total, totals.Total);
    ASSERT_TRUE(stored.TotalValue);
    EXPECT_EQ(*stored.TotalValue, TdmDatabase::TotalToHundredths(totals.Total));
    EXPECT_EQ(stored.UserID, anna);
    EXPECT_EQ(stored.CashDrawer, "K1");
    EXPECT_EQ(stored.CompanyName, "Bakery Jansen");
    EXPECT_EQ(stored.Currency, "EUR");
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath())) << "a stored counting leaves no recovery file";

    // Idle again, with the report in the viewer.
    EXPECT_FALSE(s.CountingOpen());
    EXPECT_FALSE(s.btnFinalize()->isEnabled());
    EXPECT_TRUE(s.edUser()->Locked());
    EXPECT_TRUE(s.edCashDrawer()->Locked());
    ASSERT_NE(s.Viewer(), nullptr);
    EXPECT_EQ(s.Sheet(), nullptr);
    // The report name is the ID padded to six digits, then the user's name. ID 7 for a user X
    // gives "000007 X.pdf".
    EXPECT_EQ(s.ReportFileName(),
              QString::fromStdString(counting::ReportFileName(id, s.edUser()->text().toStdString())));
    EXPECT_EQ(s.ReportFileName(), QStringLiteral("%1 %2.pdf").arg(id, 6, 10, QLatin1Char('0')).arg(s.edUser()->text()));
    EXPECT_EQ(s.Viewer()->FileName(), s.ReportFileName());
    ASSERT_NE(s.Viewer()->Viewer()->Document(), nullptr);
    // The pages are drawn by the viewer's worker after the first paint.
    s.Viewer()->Viewer()->grab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.Viewer()->Viewer()->Rendering(); }, 60000));
    const QImage page = s.Viewer()->Viewer()->grab().toImage();
    std::set<QRgb> colours;
    // Sampling every third pixel in each direction is enough to tell a drawn page from a blank
    // one.
    for (int y = 0; y < page.height(); y += 3)
        for (int x = 0; x < page.width(); x += 3)
            colours.insert(page.pixel(x, y));
    EXPECT_GT(colours.size(), 2u) << "the first page is drawn, not blank";

    // The CSV action sits in the viewer; the file holds the report's CSV lines.
    std::vector<std::string> expected;
    // Builds the report's CSV lines straight from the database, independent of the screen, for
    // comparison.
    CountingReport(Db(), id, &expected);
    EXPECT_EQ(s.CsvLines(), expected);
    const std::string csv = folder.File("report.csv");
    Prompts().savePath = [&](const QString &) { return QString::fromStdString(csv); };
    s.SaveCsvAction()->trigger();
    EXPECT_EQ(ReadFile(csv), ReportCsvText(expected));
    EXPECT_NE(ReadFile(csv).find("Voucher"), std::string::npos);
}

TEST_F(CountScreenTest, NextCountingIsTakenAtOnceAfterFinalize)
{
    SetRules(false, false);
    Plug();
    TfraCount &s = Make();
    ASSERT_TRUE(s.CountingOpen());
    // With both rules off, Finalize is enabled right away and no fields need filling.
    QTest::mouseClick(s.btnFinalize(), Qt::LeftButton);
    EXPECT_EQ(Db().GetCountings()->RecordCount(), 1);
    EXPECT_TRUE(s.CountingOpen()) << "the scale still holds a counting: it is opened at once";
    EXPECT_TRUE(s.edID()->text().isEmpty()) << "the new counting has no ID until it is stored, not the last one's";
    EXPECT_NE(s.Sheet(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(RecoveryPath()));
}

TEST_F(CountScreenTest, RefusedStoreKeepsEverythingTyped)
{
    SetRules(false, false);
    // A database whose folder is a file: the store fails with the database's message.
    std::ofstream(folder.File("blocker")) << "not a folder";
    TdmDatabase broken{TDatabaseOptions{folder.File("blocker/msdata.fdb")}};
    Plug();
    TfraCount &s = Make(&broken);
    ASSERT_TRUE(s.CountingOpen());
    Type(s.Controls()[LineOf(s, "Voucher")].Quantity, "7");
    Type(s.edCashDrawer(), "K9");
    const counting::OpenCounting before = s.Open();
    QTest::mouseClick(s.btnFinalize(), Qt::LeftButton);
    EXPECT_FALSE(Prompts().LastError().isEmpty());
    EXPECT_TRUE(s.CountingOpen());
    // After the failed store the open counting is compared whole against the copy taken before,
    // and the typed fields are checked one by one.
    EXPECT_EQ(s.Open(), before);
    EXPECT_EQ(s.Controls()[LineOf(s, "Voucher")].Quantity->text(), "7");
    EXPECT_EQ(s.edCashDrawer()->text(), "K9");
    EXPECT_TRUE(s.edID()->text().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(RecoveryPath()));
}

TEST_F(CountScreenTest, CountingTooLargeToStoreStaysOpen)
{
    SetRules(false, false);
    // A note line whose caption the cashier may write.
    std::vector<DenominationRow> rows = kDenominations;
    // An added row that makes an editable caption line named "Note".
    rows.push_back({"EUR", 8 + 3, 0, 0, "Note", 0, 0});
    // The service is swapped before Make, so the new screen reads the extended rows.
    NoxSystemRef().UnregisterService(IDataSets::IID);
    NoxSystemRef().RegisterService(IDataSets::IID, std::make_shared<FakeDataSets>(countingtest::Denominations(rows)));
    Plug();
    TfraCount &s = Make();
    ASSERT_TRUE(s.CountingOpen());
    auto *caption = qobject_cast<QLineEdit *>(s.Controls()[LineOf(s, "Note")].Caption);
    ASSERT_NE(caption, nullptr);
    const QString pasted(caption->maxLength(), QLatin1Char('n'));
    // setText bypasses the key path, but still stops at maxLength, so this is the longest caption
    // the field can hold.
    caption->setText(pasted); // the longest paste the field takes: beyond what the database keeps
    const counting::OpenCounting before = s.Open();
    QTest::mouseClick(s.btnFinalize(), Qt::LeftButton);
    EXPECT_NE(Prompts().LastError().indexOf(QStringLiteral("bytes, more than the 32765 bytes the database can store")),
              -1)
        << Prompts().LastError().left(200).toStdString();
    EXPECT_TRUE(s.CountingOpen());
    EXPECT_EQ(s.Open(), before);
    EXPECT_EQ(caption->text(), pasted);
    EXPECT_TRUE(s.edID()->text().isEmpty());
    EXPECT_EQ(Db().GetCountings()->RecordCount(), 0);

    // Shortened, the same counting is stored.
    caption->setText(QStringLiteral("Note from the safe"));
    QTest::mouseClick(s.btnFinalize(), Qt::LeftButton);
    EXPECT_EQ(Db().GetCountings()->RecordCount(), 1);
}

TEST_F(CountScreenTest, DemoOspreyPrintsABanknoteCounting)
{
    SetRules(false, false);
    Settings()->Device = counting::DeviceOsprey;
    AppDevices::Start(true);
    // Locals are destroyed before the fixture's TearDown. This destructor therefore closes the
    // screen while the demo devices still run, then stops them.
    struct Stop {
        std::unique_ptr<TfraCount> &screen; // goes before the demo's line
        ~Stop()
        {
            screen.reset();
            AppDevices::Stop();
        }
    } stop{screen};
    const std::string port = AppDevices::DemoOspreyPort();
    ASSERT_FALSE(port.empty()) << "the Osprey demo runs";
    // Hands the demo's port to the simulated devices, from which the screen takes its capture
    // line.
    sim->ScaleDevices().demoOspreyPort = port; // the program's devices hand the screen the demo's line
    TfraCount &s = Make();
    ASSERT_NE(s.Capture(), nullptr);
    EXPECT_TRUE(s.Capture()->Serial().Active());
    EXPECT_EQ(s.Capture()->Serial().COMPort(), port);

    ASSERT_TRUE(AppDevices::ReplugDemoScale()); // the scale prints (again)
    // Processes the loop for at most 5 seconds, until the printed counting has arrived through the
    // serial line and opened.
    ASSERT_TRUE(Loop().ProcessUntil([&] { return s.CountingOpen(); }, std::chrono::seconds(5)));
    std::int64_t total = 0;
    for (const osprey::PrintedRow &row : osprey::DemoCounting())
        total += std::int64_t{osprey::NoteValue(row.Name)} * row.Count * 10000;
    EXPECT_EQ(s.TotalField()->text(), TfraCount::AmountText(total));
    for (const TCountInfo &line : s.Open().Lines)
        EXPECT_NE(line.Section, counting::SectionCoins) << line.Caption;
    QTest::mouseClick(s.btnFinalize(), Qt::LeftButton);
    ASSERT_EQ(Db().GetCountings()->RecordCount(), 1);
    // The stored total is in hundredths, so it equals the 1/10000 total divided by 100.
    EXPECT_EQ(Db().GetCountings()->First()->GetInt64("TOTALVALUE"), total / 100);
}

TEST_F(CountScreenTest, SecondCountingWhileOneIsOpenIsRefused)
{
    SetRules(false, false);
    Plug();
    TfraCount &s = Make();
    ASSERT_TRUE(s.CountingOpen());
    Type(s.Controls()[LineOf(s, "Voucher")].Quantity, "2");
    const counting::OpenCounting before = s.Open();
    // Unplugging and plugging again makes the scale deliver a new counting while the first is
    // still open on the sheet.
    Unplug();
    Plug();
    EXPECT_EQ(Prompts().LastError(), "AlreadyCounting");
    EXPECT_EQ(s.Open(), before);

    // The same from the Osprey capture.
    Prompts().errors.clear();
    // The row and the summary agree, count 3 and value 60, so this is a well-formed report. Only
    // the open counting makes it fail.
    for (const char *line : {"DENO  COUNT  VALUE", "----", "Euro20 3 60", "----", "3 60"})
        s.Capture()->ProcessLine(line);
    EXPECT_EQ(Prompts().LastError(), "AlreadyCounting");
    EXPECT_EQ(s.Open(), before);
}

TEST_F(CountScreenTest, FirstGenerationScaleAndFailedReads)
{
    SetRules(false, false);
    // The test asserts that this plug gives a first-generation scale, from which the screen gets
    // no counting.
    scale = &sim->Plug({1, 1, 1});
    ASSERT_EQ(sim->Driver().Kind(), kestrel::ScaleKind::FirstGeneration);
    TfraCount &s = Make();
    EXPECT_EQ(Prompts().LastError(), "NoCounting");
    EXPECT_FALSE(s.CountingOpen());
    Unplug();
    // Closed before the next plug, so the following Make builds the only screen.
    screen.reset();

    Plug();
    // The bad checksum is injected before Make, so the screen's first read fails with it.
    scale->InjectFault(KestrelSimulator::Fault::BadCrc, 3);
    Make();
    EXPECT_EQ(Prompts().LastError(), "CommunicationFailed");
    EXPECT_FALSE(screen->CountingOpen());
}

TEST_F(CountScreenTest, OspreyReportOpensABanknoteCounting)
{
    SetRules(false, false);
    Settings()->Device = counting::DeviceOsprey;
    TfraCount &s = Make();
    ASSERT_NE(s.Capture(), nullptr);
    // The summary "5 160" matches the rows: 3+2 notes and 60+100 in value. The second row uses
    // commas as separators.
    for (const char *line : {"DENO  COUNT  VALUE", "----", "Euro20 3 60", "Euro50,2,100", "----", "5 160"})
        s.Capture()->ProcessLine(line);
    ASSERT_TRUE(s.CountingOpen());
    EXPECT_EQ(s.edCurrency()->text(), "EUR");
    for (const TCountInfo &line : s.Open().Lines)
        EXPECT_NE(line.Section, counting::SectionCoins) << line.Caption << ": Osprey sheets hold no coins";
    EXPECT_EQ(s.TotalField()->text(), TfraCount::AmountText(160 * 10000));

    screen.reset();
    // The first capture's counting left a recovery file. Removing it means the next screen starts
    // idle, instead of being offered that counting while answer is still true.
    std::filesystem::remove(RecoveryPath());
    TfraCount &again = Make();
    // The summary says 999, but the row is worth 60, so the report is refused and no counting
    // opens.
    for (const char *line : {"DENO  COUNT  VALUE", "----", "Euro20 3 60", "----", "3 999"})
        again.Capture()->ProcessLine(line);
    EXPECT_EQ(Prompts().LastError(), "ErrorRecievingResult");
    EXPECT_FALSE(again.CountingOpen());
}

TEST_F(CountScreenTest, LeavingAndClosingAreRefusedWhileOpen)
{
    SetRules(false, false);
    Plug();
    // The main window builds its frames from these registrations. The Count frame gets the same
    // context and options that Make uses.
    NoxSystemRef().RegisterControl(
        NoxControlID::Count,
        ScreenFrameClass<TfraCount>("TfraCount", std::make_shared<TScreenContext>(MakeContext()), MakeOptions()));
    NoxSystemRef().RegisterControl(NoxControlID::Information, NoxFrameClass<TNoxFrame>("TNoxFrame"));
    TfrmMain main;
    main.show();
    INoxLink *link = main.ShowMainFrame(NoxControlID::Count);
    ASSERT_NE(link, nullptr);
    auto *count = dynamic_cast<TfraCount *>(NoxGetControl(link));
    ASSERT_NE(count, nullptr);
    ASSERT_TRUE(count->CountingOpen());

    // Switching frames fails with nullptr while the counting is open, and the Count frame stays
    // the main frame.
    EXPECT_EQ(main.ShowMainFrame(NoxControlID::Information), nullptr);
    EXPECT_EQ(Prompts().LastError(), "StillCounting");
    EXPECT_EQ(main.MainFrameLink(), link);
    Prompts().errors.clear();
    EXPECT_FALSE(main.close()) << "the window stays while a counting is open";
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(Prompts().LastError(), "StillCounting");

    // Cancelled, the screen may go.
    Unplug();
    answer = true;
    count->btnCancelClick();
    bool canLeave = true;
    count->CheckLeave(canLeave);
    EXPECT_TRUE(canLeave);
    EXPECT_NE(main.ShowMainFrame(NoxControlID::Information), nullptr);
    EXPECT_TRUE(main.close());
}

TEST_F(CountScreenTest, CancelAsksAndClearsTheSheet)
{
    SetRules(false, false);
    Plug();
    TfraCount &s = Make();
    ASSERT_TRUE(s.CountingOpen());
    // A marker value in the ID field, used to show that cancelling does not clear it.
    s.edID()->setText(QStringLiteral("41"));
    Unplug();

    answer = false;
    QTest::mouseClick(s.btnCancel(), Qt::LeftButton);
    // The first click, answered No, asks exactly one question and changes nothing.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.back(), "CancelCountingAYS");
    EXPECT_TRUE(s.CountingOpen()) << "No keeps the counting";
    EXPECT_NE(s.Sheet(), nullptr);

    answer = true;
    QTest::mouseClick(s.btnCancel(), Qt::LeftButton);
    EXPECT_FALSE(s.CountingOpen());
    EXPECT_EQ(s.Sheet(), nullptr);
    EXPECT_EQ(s.pnlCount()->widget(), nullptr);
    EXPECT_FALSE(s.btnFinalize()->isEnabled());
    EXPECT_TRUE(s.edUser()->Locked());
    EXPECT_EQ(s.edID()->text(), "41") << "the ID field keeps its text";
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    EXPECT_EQ(Db().GetCountings()->RecordCount(), 0);
}

TEST_F(CountScreenTest, OpenCountingIsOfferedAfterARestart)
{
    // Only the employee is required.
    SetRules(false, true);
    Db().AddUser("ANNA");
    Db().AddUser("BERT");
    Plug();
    Make();
    ASSERT_TRUE(screen->CountingOpen());
    // "5x" is not a number, but it is kept as typed and must survive the restart together with its
    // fault.
    Type(screen->Controls()[LineOf(*screen, "Voucher")].Quantity, "5x");
    Type(screen->Controls()[LineOf(*screen, "Credit")].Amount, "7.5");
    Type(screen->edCashDrawer(), "K2");
    // Index 1 picks the second user, so restoring the choice cannot pass by falling back to the
    // first.
    screen->edUser()->SetItemIndex(1);
    const counting::OpenCounting before = screen->Open();
    const QString total = screen->TotalField()->text();
    screen.reset(); // the program stops without finalising (a crash, a kill)
    Unplug();
    ASSERT_TRUE(std::filesystem::exists(RecoveryPath()));

    // True reopens the recovered counting when the new screen asks.
    answer = true;
    TfraCount &s = Make();
    // The only question asked is whether to reopen.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.back(), "RecoverCountingAYS");
    ASSERT_TRUE(s.CountingOpen());
    EXPECT_EQ(s.Open(), before);
    EXPECT_EQ(s.Controls()[LineOf(s, "Voucher")].Quantity->text(), "5x");
    EXPECT_EQ(s.Controls()[LineOf(s, "Credit")].Amount->text(), "7.5");
    EXPECT_EQ(s.edCashDrawer()->text(), "K2");
    EXPECT_EQ(s.edUser()->ItemIndex(), 1);
    EXPECT_EQ(s.TotalField()->text(), total);
    // Recovery restores the field's text as it was, so its fault returns and Finalize stays off
    // until it is mended.
    EXPECT_FALSE(s.btnFinalize()->isEnabled()) << "the recovered \"5x\" is still a fault to mend";
    EXPECT_TRUE(s.FaultLabel()->isVisibleTo(&s));
    Type(s.Controls()[LineOf(s, "Voucher")].Quantity, "5");
    EXPECT_TRUE(s.btnFinalize()->isEnabled());

    // Declined, the file goes.
    screen.reset();
    answer = false;
    // Declined, the screen starts idle and removes the file, so no later start asks again.
    Make();
    EXPECT_FALSE(screen->CountingOpen());
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
}

TEST_F(CountScreenTest, DamagedRecoveryFileIsSetAside)
{
    SetRules(false, false);
    std::filesystem::create_directories(folder.File("state"));
    // A file with an unreadable body, which the screen cannot reopen.
    std::ofstream(RecoveryPath()) << "Tallywise open counting 1\nWhen nonsense\n";
    TfraCount &s = Make();
    // A damaged file is reported as an error, not offered as a question.
    EXPECT_TRUE(questions.empty()) << "nothing to reopen";
    EXPECT_TRUE(Prompts().LastError().startsWith("RecoveryDamaged")) << Prompts().LastError().toStdString();
    EXPECT_FALSE(s.CountingOpen());
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
    // The file is renamed beside its old path with the suffix ".damaged" rather than deleted.
    EXPECT_TRUE(std::filesystem::exists(RecoveryPath() + ".damaged"));
}

TW_GUI_TEST_MAIN()
