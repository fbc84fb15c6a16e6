// The Osprey printer capture: the report grammar line by line, the result dataset and the error
// reports; end to end over a pseudo-terminal found through a fake sysfs tree, with the adapter
// unplugged and plugged in again.
#include "FakeSysfs.h"
#include "../support/PseudoTerminal.h"
#include "devices/OspreyCapture.h"
#include "devices/OspreySimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Test double that collects every text the capture passes to Log, so a test can compare the
// parser's trace of a report step by step.
class LoggingCapture : public TBrenmarkOspreyPrinterCapture {
public:
    using TBrenmarkOspreyPrinterCapture::TBrenmarkOspreyPrinterCapture;
    // Log texts in the order they were emitted: CompleteReport expects ">>START", one ">>DENOM"
    // per row with its items joined by commas, then ">>SUM" and ">>FINISH".
    std::vector<std::string> logs;

protected:
    void Log(const std::string &text) override { logs.push_back(text); }
};

// One record of the result dataset flattened for comparison; the defaulted equality lets whole
// vectors of rows be checked at once.
struct Row {
    std::string denomination;
    std::int32_t perPiece; // -1 when not set
    std::int32_t count;
    std::int32_t value;
    bool operator==(const Row &) const = default;
};

// Walks the dataset from First through Next and copies the four fields. A null dataset gives an
// empty vector, and a null value/piece field, as on the "<SUM>" row, becomes -1.
std::vector<Row> Rows(const IMemDataSetPtr &result)
{
    std::vector<Row> rows;
    for (TMemRecord *r = result ? result->First() : nullptr; r; r = r->Next())
        rows.push_back({r->GetAnsiString(0), r->IsNull(1) ? -1 : r->GetInteger(1), r->GetInteger(2), r->GetInteger(3)});
    return rows;
}

// Fixture for the grammar alone: lines go straight into ProcessLine, so no serial port takes part.
class OspreyParserTest : public ::testing::Test {
protected:
    OspreyParserTest()
    {
        // Counts results and copies LastError at each error, so the error texts are kept in the
        // order they occurred.
        capture.OnResult = [this](TBrenmarkOspreyPrinterCapture &) { ++results; };
        capture.OnError = [this](TBrenmarkOspreyPrinterCapture &c) { errors.push_back(c.LastError()); };
    }
    // One ProcessLine call per line, without terminators, as SplitLines further down produces
    // them.
    void Feed(const std::vector<std::string> &lines)
    {
        for (const std::string &line : lines)
            capture.ProcessLine(line);
    }

    FakeSysfs sys; // no ports: the selection finds nothing
    platform::LoopDispatcher loop;
    // The capture takes the dispatcher, the sysfs root and the device directory; with the empty
    // tree any port selection it queues finds nothing.
    LoggingCapture capture{loop, sys.root(), "/dev"};
    int results = 0;
    std::vector<std::string> errors;
};

// A header as the device prints it, with a title line, a second line, the column names and a dash
// line; the cases below show that a column line beginning with "DENO" followed by a dash line is
// enough to open the table.
const std::vector<std::string> kHeader = {"OSPREY BN-100", "  12.12.2026 10:31", "Denom.   Count   Value",
                                          "-----------------"};

} // namespace

// Spaces, tabs and commas separate items and a run of them counts once; double quotes keep a space
// inside an item; two commas in a row or a trailing comma yield an empty item; a blank line gives
// no items.
TEST(OspreyItems, Splitting)
{
    struct Case {
        const char *line;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"Euro20 3 60", {"Euro20", "3", "60"}},
        {"Euro20,3,60", {"Euro20", "3", "60"}},
        {"Euro20 ,  3,60", {"Euro20", "3", "60"}},
        {"  Euro20\t3   60  ", {"Euro20", "3", "60"}},
        {"\"Euro 20\" 3 60", {"Euro 20", "3", "60"}},
        {"Euro20,,60", {"Euro20", "", "60"}},
        {"5 160,", {"5", "160", ""}},
        {"", {}},
        {"   ", {}},
    };
    // The line goes into the failure message so a failing case names its input.
    for (const Case &c : cases)
        EXPECT_EQ(SplitReportItems(c.line), c.items) << c.line;
}

// Noise before the report is ignored; the full report gives exactly one result, no error, state 0
// again, a "<SUM>" row without value/piece and four fixed column names.
TEST_F(OspreyParserTest, CompleteReport)
{
    capture.ProcessLine("noise before the report");
    Feed(kHeader);
    // Rows may use spaces or commas; value/piece comes from the name, e.g. "Euro50" gives 50, and
    // 50 × 2 matches the printed 100.
    Feed({"Euro20 3 60", "Euro50,2,100", "-----------------", "5 160"});
    EXPECT_EQ(results, 1);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(capture.State(), 0);
    EXPECT_EQ(Rows(capture.Result()),
              (std::vector<Row>{{"Euro20", 20, 3, 60}, {"Euro50", 50, 2, 100}, {"<SUM>", -1, 5, 160}}));
    const IMemDataSetPtr result = capture.Result();
    ASSERT_EQ(result->FieldCount(), 4);
    EXPECT_EQ(result->FieldName(0), "Denomination");
    EXPECT_EQ(result->FieldName(1), "Value/piece");
    EXPECT_EQ(result->FieldName(2), "Count");
    EXPECT_EQ(result->FieldName(3), "Value");
    EXPECT_EQ(capture.logs, (std::vector<std::string>{">>START", ">>DENOM Euro20,3,60", ">>DENOM Euro50,2,100",
                                                      ">>SUM 5,160", ">>FINISH"}));
}

// Each case runs on a fresh capture so that the state and errors of one report cannot leak into
// the next.
TEST_F(OspreyParserTest, ReportsAndTheirOutcome)
{
    struct Case {
        const char *what;
        std::vector<std::string> lines;
        int results;
        std::vector<std::string> errors;
        std::vector<Row> rows;
    };
    // The cases fix what survives an error: a row whose printed value differs keeps the computed
    // one (20 × 3 = 60, not 61), rows with unknown names or bad items are dropped, any error
    // suppresses the result even when the totals then agree, and 2147483647 pieces of 500 do not
    // fit the 32-bit value, so that row is an error.
    const Case cases[] = {
        {"lower-case header",
         {"denomination count value", "----", "Euro10 1 10", "----", "1 10"},
         1,
         {},
         {{"Euro10", 10, 1, 10}, {"<SUM>", -1, 1, 10}}},
        {"name lookup is case-sensitive", {"DENO", "----", "EURO20 3 60", "----", "0 0"}, 0, {">>ERROR!"}, {}},
        {"row value does not match",
         {"DENO", "----", "Euro20 3 61", "----", "3 60"},
         0,
         {">>SUM ERROR!", ">>SUM ERROR!"},
         {{"Euro20", 20, 3, 60}}},
        {"totals match after an earlier row error: no result, no further error",
         {"DENO", "----", "Euro20 3 60", "Euro30 1 30", "----", "3 60"},
         0,
         {">>ERROR!"},
         {{"Euro20", 20, 3, 60}}},
        {"sum does not match",
         {"DENO", "----", "Euro100 2 200", "----", "2 300"},
         0,
         {">>SUM ERROR!"},
         {{"Euro100", 100, 2, 200}}},
        {"sum line is not two numbers",
         {"DENO", "----", "Euro5 1 5", "----", "TOTAL 1 5"},
         0,
         {">>ERROR!"},
         {{"Euro5", 5, 1, 5}}},
        {"blank row inside the table, blank line before the sum",
         {"DENO", "----", "Euro5 1 5", "     ", "----", "   ", "1 5"},
         0,
         {">>ERROR!"},
         {{"Euro5", 5, 1, 5}}},
        {"a second dash line closes without a result",
         {"DENO", "----", "Euro5 1 5", "----", "----", "1 5"},
         0,
         {},
         {{"Euro5", 5, 1, 5}}},
        {"too many items, not numbers",
         {"DENO", "----", "Euro5 1 5 5", "Euro5 x 5", "Euro5 1 5.0", "----", "0 0"},
         0,
         {">>ERROR!", ">>ERROR!", ">>ERROR!"},
         {}},
        {"rows before the table are ignored",
         {"Euro5 1 5", "DENO", "Euro5 1 5", "----", "Euro500 1 500", "----", "1 500"},
         1,
         {},
         {{"Euro500", 500, 1, 500}, {"<SUM>", -1, 1, 500}}},
        {"a count that would overflow is an error",
         {"DENO", "----", "Euro500 2147483647 0", "----", "0 0"},
         0,
         {">>ERROR!"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's dispatcher and empty sysfs tree are reused; only the capture and the
        // counters are new per case.
        LoggingCapture fresh(loop, sys.root(), "/dev");
        int got = 0;
        std::vector<std::string> errs;
        fresh.OnResult = [&](TBrenmarkOspreyPrinterCapture &) { ++got; };
        fresh.OnError = [&](TBrenmarkOspreyPrinterCapture &x) { errs.push_back(x.LastError()); };
        for (const std::string &line : c.lines)
            fresh.ProcessLine(line);
        EXPECT_EQ(got, c.results);
        EXPECT_EQ(errs, c.errors);
        EXPECT_EQ(Rows(fresh.Result()), c.rows);
        // State 0 after every case, including the ones ended by an error or by a second dash line.
        EXPECT_EQ(fresh.State(), 0);
    }
}

// A failed report must not block the next one: the second report yields a result.
TEST_F(OspreyParserTest, ReportAfterAnErroneousOne)
{
    Feed({"DENO", "----", "Euro20 3 61", "----", "3 60"});
    EXPECT_EQ(results, 0);
    const IMemDataSetPtr first = capture.Result();
    Feed({"DENO", "----", "Euro20 3 60", "----", "3 60"});
    EXPECT_EQ(results, 1);
    // Compares dataset pointers: a new report does not refill the dataset left by the earlier one.
    EXPECT_NE(capture.Result(), first) << "every report gets a fresh dataset";
    EXPECT_EQ(Rows(capture.Result()), (std::vector<Row>{{"Euro20", 20, 3, 60}, {"<SUM>", -1, 3, 60}}));
}

// The lookup table behind the value/piece column: seven names in ascending value, each mapped to
// its value.
TEST_F(OspreyParserTest, DenominationNameTable)
{
    const IMemDataSetPtr names = capture.DenominationNames();
    ASSERT_EQ(names->RecordCount(), 7);
    std::vector<std::pair<std::string, int>> rows;
    for (TMemRecord *r = names->First(); r; r = r->Next())
        rows.emplace_back(r->GetAnsiString(0), r->GetInteger(1));
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"Euro5", 5},
                                                              {"Euro10", 10},
                                                              {"Euro20", 20},
                                                              {"Euro50", 50},
                                                              {"Euro100", 100},
                                                              {"Euro200", 200},
                                                              {"Euro500", 500}}));
}

namespace {

// Fixture for end-to-end runs: a pseudo-terminal stands in for the adapter's tty, and the fake
// sysfs tree describes a USB serial device whose tty node points at it.
class OspreyLineTest : public ::testing::Test {
protected:
    // The default manufacturer string is the one the capture picks in these tests; passing another
    // string makes an adapter the capture skips.
    void PlugAdapter(const std::string &usbName, const std::string &tty, testsupport::PseudoTerminal &line,
                     const std::string &manufacturer = "Prolific Technology Inc.")
    {
        // AddUsbDevice returns the device's path in the tree, which AddUsbTty needs to hang the
        // tty under it; the vendor and product ids are the same for every adapter here.
        const std::string usb = sys.AddUsbDevice(usbName, manufacturer, "USB-Serial Controller", "067b", "2303");
        sys.AddUsbTty(usb, tty, line.devname());
    }
    void Attach()
    {
        // Each Attach makes a new capture; its first port selection is queued on the loop, so a
        // test processes pending events before the port is open.
        capture = std::make_unique<TBrenmarkOspreyPrinterCapture>(loop, sys.root(), "/dev");
        // Only the last row, the "<SUM>" row, is kept per result, which is enough to tell reports
        // apart by their totals.
        capture->OnResult = [this](TBrenmarkOspreyPrinterCapture &c) { sums.push_back(Rows(c.Result()).back()); };
        capture->OnError = [this](TBrenmarkOspreyPrinterCapture &c) { errors.push_back(c.LastError()); };
    }
    // Pumps the loop until n results have arrived or 5 s have passed; false means a time-out.
    bool WaitResults(std::size_t n)
    {
        return loop.ProcessUntil([&] { return sums.size() >= n; }, 5s);
    }

    FakeSysfs sys;
    platform::LoopDispatcher loop;
    // Held by unique_ptr so Attach can create it after the test has prepared the sysfs tree.
    std::unique_ptr<TBrenmarkOspreyPrinterCapture> capture;
    std::vector<Row> sums;
    std::vector<std::string> errors;
};

// The report as it comes off the line: CR LF endings, blank lines before the header and after the
// sum, and columns padded with spaces.
const char kReport[] = "\r\nOSPREY BN-100\r\n\r\nDENO  PCS  VALUE\r\n----------------\r\n"
                       "Euro20    3     60\r\nEuro50    2    100\r\n----------------\r\n     5    160\r\n\r\n\r\n";

} // namespace

TEST_F(OspreyLineTest, ReportOverARealTty)
{
    testsupport::PseudoTerminal line;
    PlugAdapter("1-3", "ttyUSB0", line);
    Attach();
    EXPECT_FALSE(capture->Serial().Active()) << "the first selection waits for the event loop";
    loop.ProcessPending();
    ASSERT_TRUE(capture->Serial().Active());
    EXPECT_EQ(capture->Serial().COMPort(), line.slavePath());
    EXPECT_EQ(capture->Serial().BaudRate(), 9600);
    // In pieces, with CR and LF in different writes.
    const std::string report = kReport;
    // Three writes with 20 ms of loop processing between them, so the receiver sees lines in
    // pieces and must join them.
    line.Send(report.substr(0, 40));
    loop.ProcessFor(20ms);
    line.Send(report.substr(40, 37));
    loop.ProcessFor(20ms);
    line.Send(report.substr(77));
    ASSERT_TRUE(WaitResults(1));
    // 3 + 2 notes and 60 + 100 = 160, the totals of kReport.
    EXPECT_EQ(sums[0], (Row{"<SUM>", -1, 5, 160}));
    EXPECT_TRUE(errors.empty());
}

// The whole report arrives in one write: every line, including those after a blank line, must be
// handled without waiting for more bytes, or no result would arrive within the time-out.
TEST_F(OspreyLineTest, LinesAfterAnEmptyLineAreNotHeldBack)
{
    testsupport::PseudoTerminal line;
    PlugAdapter("1-3", "ttyUSB0", line);
    Attach();
    loop.ProcessPending();
    ASSERT_TRUE(capture->Serial().Active());
    line.Send(kReport); // one write: blank lines before the header and the table
    ASSERT_TRUE(WaitResults(1));
}

TEST_F(OspreyLineTest, AdapterUnpluggedAndReplugged)
{
    auto first = std::make_unique<testsupport::PseudoTerminal>();
    PlugAdapter("1-3", "ttyUSB0", *first);
    // Another make's adapter is never chosen.
    testsupport::PseudoTerminal foreign;
    // A second adapter with another manufacturer string; the capture must still choose ttyUSB0.
    PlugAdapter("1-4", "ttyUSB1", foreign, "FTDI");
    Attach();
    loop.ProcessPending();
    ASSERT_TRUE(capture->Serial().Active());
    EXPECT_EQ(capture->Serial().COMPort(), first->slavePath());

    // Unplugged: the next device change closes the port.
    first->HangUp();
    sys.Remove("class/tty/ttyUSB0");
    capture->DeviceChange(7);
    EXPECT_FALSE(capture->Serial().Active());
    capture->DeviceChange(1); // other codes do nothing
    EXPECT_FALSE(capture->Serial().Active());

    // Another adapter of the same make: its port is taken.
    testsupport::PseudoTerminal second;
    // A different USB path and tty name: the selection must follow the new node rather than the
    // old one.
    PlugAdapter("1-5", "ttyUSB2", second);
    capture->DeviceChange(7);
    ASSERT_TRUE(capture->Serial().Active());
    EXPECT_EQ(capture->Serial().COMPort(), second.slavePath());
    // Checks that reception works on the new port, not only that it opened.
    second.Send(kReport);
    ASSERT_TRUE(WaitResults(1));
}

// The same tty name reappears under a new USB path, so the port name does not change; the test
// requires reception to be running again after DeviceChange.
TEST_F(OspreyLineTest, SamePortBackAfterAHangUpIsReopened)
{
    auto first = std::make_unique<testsupport::PseudoTerminal>();
    PlugAdapter("1-3", "ttyUSB0", *first);
    Attach();
    loop.ProcessPending();
    ASSERT_TRUE(capture->Serial().Active());
    // The line dies; the adapter comes back, possibly under the same node, before anyone looked.
    first.reset();
    ASSERT_TRUE(loop.ProcessUntil([&] { return !capture->Serial().Receiving(); }, 5s));
    testsupport::PseudoTerminal again;
    sys.Remove("class/tty/ttyUSB0");
    PlugAdapter("1-6", "ttyUSB0", again);
    capture->DeviceChange(7);
    ASSERT_TRUE(capture->Serial().Active());
    EXPECT_TRUE(capture->Serial().Receiving());
    again.Send(kReport);
    ASSERT_TRUE(WaitResults(1));
}

// Without any adapter the first selection leaves the port closed.
TEST_F(OspreyLineTest, NoAdapterLeavesThePortClosed)
{
    Attach();
    loop.ProcessPending();
    EXPECT_FALSE(capture->Serial().Active());
    // An adapter whose node cannot be opened: the failure is swallowed, tried again later.
    const std::string usb = sys.AddUsbDevice("1-7", "Prolific", "USB-Serial", "067b", "2303");
    // The tty entry names a node that /dev does not hold, so the open fails.
    sys.AddUsbTty(usb, "ttyUSB9", "tallywise-missing-node");
    EXPECT_NO_THROW(capture->DeviceChange(7));
    EXPECT_FALSE(capture->Serial().Active());
}

// The simulated Osprey of the demo: what it prints is what the capture reads.
namespace {

// The rows the capture should deliver for a printed counting: one per note, then "<SUM>".
std::vector<Row> ExpectedRows(const std::vector<osprey::PrintedRow> &printed)
{
    // Value/piece comes from the simulator's own table, and the totals add each count and count ×
    // value/piece, e.g. Euro20 × 3 adds 3 and 60.
    std::vector<Row> rows;
    std::int32_t count = 0, value = 0;
    for (const osprey::PrintedRow &p : printed) {
        const std::int32_t perPiece = osprey::NoteValue(p.Name);
        rows.push_back({p.Name, perPiece, p.Count, perPiece * p.Count});
        count += p.Count;
        value += perPiece * p.Count;
    }
    // The sum row has no value/piece, which Rows turns into -1; with nothing printed it is
    // {"<SUM>", -1, 0, 0}.
    rows.push_back({"<SUM>", -1, count, value});
    return rows;
}

// Splits on CR LF and drops the terminators, giving the lines in the form ProcessLine takes them.
std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // end is set in the loop condition and begin moves past each terminator, so the last line
    // taken is the one before the final CR LF.
    for (std::size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2)
        lines.push_back(text.substr(begin, end - begin));
    // Text after the last CR LF would be a line without a terminator; begin equal to the size
    // proves there is none.
    EXPECT_EQ(begin, text.size()) << "every line ends with CR LF";
    return lines;
}

} // namespace

// Each counting printed by the simulator, split into lines and fed to a capture must give exactly
// one result with the expected rows.
TEST(OspreySimulatorReport, ParsedByTheCaptureIntoTheCounting)
{
    struct Case {
        const char *what;
        std::vector<osprey::PrintedRow> rows;
    };
    // The empty counting must still give a result, with only the zero "<SUM>" row.
    const Case cases[] = {
        {"the demo counting", osprey::DemoCounting()},
        {"one note", {{"Euro20", 3}}},
        {"large counts", {{"Euro500", 9999}, {"Euro5", 1}}},
        {"nothing counted", {}},
    };
    for (const Case &c : cases) {
        // A fresh tree, loop and capture per case, so results and errors count for that case
        // alone.
        FakeSysfs sys;
        platform::LoopDispatcher loop;
        LoggingCapture capture{loop, sys.root(), "/dev"};
        int results = 0;
        std::vector<std::string> errors;
        capture.OnResult = [&](TBrenmarkOspreyPrinterCapture &) { ++results; };
        capture.OnError = [&](TBrenmarkOspreyPrinterCapture &k) { errors.push_back(k.LastError()); };
        for (const std::string &line : SplitLines(osprey::PrintReport(c.rows)))
            capture.ProcessLine(line);
        EXPECT_EQ(results, 1) << c.what;
        // The first error text is appended so a failure shows why the capture refused the report.
        EXPECT_TRUE(errors.empty()) << c.what << ": " << (errors.empty() ? "" : errors.front());
        EXPECT_EQ(Rows(capture.Result()), ExpectedRows(c.rows)) << c.what;
        EXPECT_EQ(capture.State(), 0) << c.what;
    }
}

// The sorted (name, value) pairs of the demo counting and of the capture's name table must be
// equal, and every note is printed at least once.
TEST(OspreySimulatorReport, DemoCountingHoldsEveryNoteTheCaptureKnows)
{
    const std::vector<osprey::PrintedRow> demo = osprey::DemoCounting();
    FakeSysfs sys;
    platform::LoopDispatcher loop;
    TBrenmarkOspreyPrinterCapture capture{loop, sys.root(), "/dev"};
    std::vector<std::pair<std::string, int>> known, printed;
    for (TMemRecord *r = capture.DenominationNames()->First(); r; r = r->Next())
        known.emplace_back(r->GetAnsiString(0), r->GetInteger(1));
    for (const osprey::PrintedRow &row : demo) {
        printed.emplace_back(row.Name, osprey::NoteValue(row.Name));
        EXPECT_GT(row.Count, 0) << row.Name;
    }
    std::sort(known.begin(), known.end());
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(printed, known) << "the scale prints the names and values the capture reads";
    // A name in the wrong case is unknown to the simulator and gets value 0.
    EXPECT_EQ(osprey::NoteValue("EURO20"), 0) << "names are exact";
}

// UsePort points the capture at the simulator's own port; neither the queued selection in the
// empty tree nor a later DeviceChange may close it.
TEST_F(OspreyLineTest, SimulatedOspreyOnItsOwnPortWithoutAnAdapter)
{
    osprey::OspreySimulator scale;
    Attach();
    capture->UsePort(scale.Port());
    loop.ProcessPending(); // the queued selection finds no adapter and must leave the demo port alone
    capture->DeviceChange(7);
    ASSERT_TRUE(capture->Serial().Active());
    EXPECT_EQ(capture->Serial().COMPort(), scale.Port());

    std::vector<std::vector<Row>> reports;
    // Replaces the fixture's handler to keep every row of each report, not only the sum.
    capture->OnResult = [&](TBrenmarkOspreyPrinterCapture &c) { reports.push_back(Rows(c.Result())); };
    // Print returns whether the report went onto the line.
    ASSERT_TRUE(scale.Print());
    ASSERT_TRUE(loop.ProcessUntil([&] { return !reports.empty(); }, 5s));
    EXPECT_EQ(reports[0], ExpectedRows(osprey::DemoCounting()));
    // Printed again (the demo's re-plug): a second, equal report.
    ASSERT_TRUE(scale.Print({{"Euro50", 2}}));
    // Waits for the second report to be parsed as a report of its own.
    ASSERT_TRUE(loop.ProcessUntil([&] { return reports.size() == 2; }, 5s));
    EXPECT_EQ(reports[1], ExpectedRows({{"Euro50", 2}}));
    EXPECT_TRUE(errors.empty());
}

// With no reader, Print must refuse rather than block; the cap of 1000 keeps the loop finite if it
// never refuses.
TEST(OspreySimulatorLine, NobodyListeningDropsReportsInsteadOfWaiting)
{
    osprey::OspreySimulator scale;
    int printed = 0;
    while (scale.Print() && printed < 1000)
        ++printed;
    EXPECT_GE(printed, 1) << "the line takes a report while it has room";
    EXPECT_LT(printed, 1000) << "a line nobody reads fills up";

    // The kernel moves what the line holds into the reader's input buffer from a worker of its
    // own, so room refused a moment ago can still appear, though never more than that buffer
    // (4 KiB, allocated in blocks of up to 2 KiB); past it a line nobody reads takes nothing.
    const std::size_t reportSize = osprey::PrintReport(osprey::DemoCounting()).size();
    // Counts the reports accepted over 100 more tries; together their bytes must not exceed 8192.
    std::size_t later = 0;
    for (int attempt = 0; attempt < 100; ++attempt)
        later += scale.Print() ? 1 : 0;
    EXPECT_LE(later * reportSize, 8192u) << later << " more reports of " << reportSize
                                         << " bytes went onto a full line";
}
