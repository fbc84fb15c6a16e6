// The counting screen killed with SIGKILL while a cashier edits its sheet. Each round a child
// process starts the real screen (offscreen Qt, a simulated Kestrel scale, an embedded database)
// on the same folders, takes the counting the last child left in the recovery file, checks that the
// sheet it shows is whole, and edits quantities, amounts, till and employee through the screen
// until the parent kills it at a random moment. What the next child is offered must be exactly the
// state after the last edit that completed, or the one after the edit that was being written.
//
// The parent holds no Qt application and no database connection: everything of the program lives
// in the children, so each starts as a fresh program would.
#include "../app/AppTestFixture.h"
#include "../data/DatabaseTestSupport.h"

#include "CountingTestData.h"
#include "FakeDataSets.h"
#include "ForkedChild.h"
#include "SimulatedKestrel.h"
#include "TempFolder.h"
#include "app/counting/CountFrame.h"
#include "counting/Finalize.h"
#include "counting/RecoveryFile.h"
#include "crypto/SHA1.h"
#include "data/Database.h"
#include "data/ReferenceDataSets.h"
#include "platform/SettingsStore.h"
#include "shell/Settings.h"
#include "visual/NoxEdit.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

namespace {

dbtest::PrivateFirebirdLock g_lock;

using countingtest::DenominationRow;

using countingtest::FakeDataSets;

// Beside the scale's items: a voucher line whose quantity is typed, rolls of 2 Euro and a typed
// credit; with the initial cash a second typed amount.
const std::vector<DenominationRow> kDenominations = {
    {"EUR", 2, 1000, 0, "Voucher", 0, 0},
    {"EUR", 0, 200, 1, "", 1, 25},
    {"EUR", 4, 0, 0, "Credit", 0, 0},
};

std::string StateDigest(const counting::OpenCounting &open) { return TSHA1::HexDigest(counting::EncodeRecovery(open)); }

// What a child reports to the parent, one line each:
//   open <0|1 recovered> <digest>   the screen shows a counting (after start-up)
//   begin <digest>                  an edit is about to be typed; the state it must lead to
//   done <digest>                   the edit is in, the screen holds exactly that state
//   problem <text>                  something the parent must fail on
// and it writes the file "ready" once the screen is up, so the parent can aim its kill at the edits.
class Reporter {
public:
    explicit Reporter(testsupport::ForkedChild::Channel &channel) : m_channel(channel) {}
    void Send(const std::string &line) { m_channel.Send(line + "\n"); }
    void Problem(const std::string &text)
    {
        std::string oneLine = text;
        for (char &c : oneLine)
            if (c == '\n')
                c = ' ';
        Send("problem " + oneLine);
    }

private:
    testsupport::ForkedChild::Channel &m_channel;
};

// The folders one program run works on; the same for every child.
struct Folders {
    explicit Folders(const testsupport::TempFolder &root) : Root(root) {}
    const testsupport::TempFolder &Root;
    std::string Lang() const { return Root.File("test.lang"); }
    std::string Config() const { return Root.File("config"); }
    std::string Database() const { return Root.File("msdata.fdb"); }
    std::string Recovery() const { return Root.File("state/Tallywise/OpenCounting.recovery"); }
    std::string Ready() const { return Root.File("ready"); }
};

// The program as one child runs it: Qt, translations, link system, settings, database, the
// simulated scale plugged in, and the counting screen on top. Never torn down: the child is killed
// or ends with _exit.
class ScreenProgram {
public:
    explicit ScreenProgram(const Folders &folders)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        TTranslations::TOptions options;
        options.fileName = folders.Lang();
        options.systemLanguage = "enUS";
        options.harvest = false;
        CreateTranslations(options);
        CreateNoxSystem();
        AppPaths::SetResourceDirOverride(SourceImagesDir());
        NoxSystemRef().RegisterService(IImageLists::IID, std::make_shared<TImageLists>(SourceImagesDir()));
        NoxSystemRef().RegisterService(IPanelAdjust::IID, std::make_shared<TNoxPanelAdjust>());
        NoxSystemRef().RegisterService(IDataSets::IID,
                                       std::make_shared<FakeDataSets>(countingtest::Denominations(kDenominations)));
        Messages::SetPrompts(&m_prompts);
        TSettings &settings = CreateSettings(std::make_shared<platform::SettingsStore>(folders.Config()));
        settings.MustDrawer = false;
        settings.MustEmployee = false;
        settings.InitialDrawer = 100;
        settings.Company = "Bakery Jansen";

        m_db = std::make_unique<TdmDatabase>(TDatabaseOptions{folders.Database()});
        m_employees = counting::EmployeeEntries(m_db->GetUsers());

        // The scale still holds its counting: a child that finds no recovery file takes it.
        m_scale = std::make_unique<testsupport::SimulatedKestrel>();
        m_scale->Plug();

        m_scale->ScaleDevices().dispatcher = &m_scale->Loop();
        m_prompts.answer = [this](const QString &question) {
            m_questions.push_back(question);
            return true;
        };
        countscreen::Options o;
        o.SerialSysfsRoot = folders.Root.File("sys");
        o.SerialDevRoot = folders.Root.File("dev");
        o.RecoveryPath = folders.Recovery();
        // 12 December 2026, noon: the same in every child.
        const TScreenContext context{m_db.get(), &settings, &m_scale->ScaleDevices(), &m_prompts,
                                     [] { return 46368.5; }};
        m_screen = std::make_unique<TfraCount>(nullptr, context, o);
        m_screen->resize(1100, 760);
        m_screen->show();
        m_scale->Loop().ProcessPending();
        QCoreApplication::processEvents();
    }

    TfraCount &Screen() { return *m_screen; }
    const std::vector<QString> &Questions() const { return m_questions; }
    QString LastError() const { return m_prompts.LastError(); }
    const std::vector<counting::EmployeeEntry> &Employees() const { return m_employees; }

private:
    int m_argc = 1;
    char m_name[32] = "counting_screen_kill_test";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
    testsupport::ScriptedPrompts m_prompts;
    std::unique_ptr<TdmDatabase> m_db;
    std::vector<counting::EmployeeEntry> m_employees;
    std::unique_ptr<testsupport::SimulatedKestrel> m_scale;
    std::unique_ptr<TfraCount> m_screen;
    std::vector<QString> m_questions;
};

std::string Text(const QString &s) { return s.toStdString(); }

// Everything wrong with the sheet the screen shows: a line whose total does not follow from what
// was typed, a field showing something else than its line, a subtotal or total that is not the sum
// of its lines.
std::vector<std::string> SheetProblems(const TfraCount &screen)
{
    std::vector<std::string> problems;
    const counting::OpenCounting &open = screen.Open();
    const std::string separator = screen.edCashDrawer()->Formats().decimalSeparator;
    if (screen.Controls().size() != open.Lines.size())
        return {"the sheet has " + std::to_string(screen.Controls().size()) + " lines of controls for " +
                std::to_string(open.Lines.size()) + " lines"};

    TCountInfos recomputed = open.Lines;
    counting::ComputeLineTotals(recomputed);
    std::array<std::int64_t, counting::SectionCount> sums{};
    std::int64_t total = 0;
    for (std::size_t i = 0; i < open.Lines.size(); ++i) {
        const TCountInfo &line = open.Lines[i];
        const countscreen::LineControls &c = screen.Controls()[i];
        const std::string name = "line " + std::to_string(i) + " (" + line.Caption + "): ";
        if (line.Section >= counting::SectionCount) {
            problems.push_back(name + "section " + std::to_string(line.Section));
            continue;
        }
        // The line's numbers follow from its typed text.
        TCountInfo again = line;
        if (line.LineFlags & counting::AmountTyped) {
            if (!line.AmountText.empty())
                counting::EditAmount(again, line.AmountText, separator);
        } else {
            if (!line.QuantityText.empty())
                counting::EditQuantity(again, line.QuantityText);
            if (recomputed[i].LineTotal != line.LineTotal)
                problems.push_back(name + "total " + std::to_string(line.LineTotal) + " is not quantity x value " +
                                   std::to_string(recomputed[i].LineTotal));
        }
        if (!(again == line))
            problems.push_back(name + "numbers do not follow from the typed text");
        // Its fields show it.
        if (c.Quantity) {
            const QString shown = !line.QuantityText.empty() ? QString::fromStdString(line.QuantityText)
                                  : line.Quantity != 0       ? QString::number(line.Quantity)
                                                             : QString();
            if (c.Quantity->text() != shown)
                problems.push_back(name + "quantity field shows '" + Text(c.Quantity->text()) + "'");
        }
        if (!c.Amount) {
            problems.push_back(name + "no amount field");
        } else if (c.Amount->isReadOnly()) {
            if (c.Amount->text() != TfraCount::AmountText(line.LineTotal))
                problems.push_back(name + "amount field shows '" + Text(c.Amount->text()) + "'");
        } else {
            const std::string shown =
                !line.AmountText.empty() ? line.AmountText : counting::FormatUnits2(line.UnitValue, separator);
            if (Text(c.Amount->text()) != shown)
                problems.push_back(name + "typed amount field shows '" + Text(c.Amount->text()) + "'");
        }
        sums[line.Section] += line.LineTotal;
        total += line.LineTotal;
    }
    for (int s = 0; s < counting::SectionCount; ++s)
        if (const TNoxEdit *field = screen.SubtotalField(s);
            field && field->text() != TfraCount::AmountText(sums[static_cast<std::size_t>(s)]))
            problems.push_back("subtotal " + std::to_string(s) + " shows '" + Text(field->text()) +
                               "', its lines add up to " +
                               Text(TfraCount::AmountText(sums[static_cast<std::size_t>(s)])));
    if (!screen.TotalField())
        problems.push_back("no total field");
    else if (screen.TotalField()->text() != TfraCount::AmountText(total))
        problems.push_back("total shows '" + Text(screen.TotalField()->text()) + "', the lines add up to " +
                           Text(TfraCount::AmountText(total)));
    if (Text(screen.edCashDrawer()->text()) != open.Till)
        problems.push_back("till field shows '" + Text(screen.edCashDrawer()->text()) + "'");
    return problems;
}

// One edit as the cashier types it: a key into a quantity, a typed amount or the till, or another
// employee. Planned first, so the state the counting must be in afterwards (worked out from the
// sheet rules) is known before the key is pressed.
struct PlannedEdit {
    counting::OpenCounting Expected;
    std::function<void()> Press;
};

class Cashier {
public:
    Cashier(ScreenProgram &program, unsigned seed) : m_program(program), m_random(seed) {}

    PlannedEdit Plan()
    {
        TfraCount &screen = m_program.Screen();
        PlannedEdit edit{screen.Open(), {}};
        counting::OpenCounting &expected = edit.Expected;
        std::vector<std::size_t> quantities, amounts;
        for (std::size_t i = 0; i < screen.Controls().size(); ++i) {
            const countscreen::LineControls &c = screen.Controls()[i];
            if (c.Quantity && !c.Quantity->isReadOnly())
                quantities.push_back(i);
            if (c.Amount && !c.Amount->isReadOnly())
                amounts.push_back(i);
        }
        const int kind = Pick(10);
        if (kind < 6 && !quantities.empty()) {
            const std::size_t line = quantities[static_cast<std::size_t>(Pick(static_cast<int>(quantities.size())))];
            TNoxEdit *field = screen.Controls()[line].Quantity;
            counting::EditQuantity(expected.Lines[line], Key(field, "0123456789x", edit.Press));
        } else if (kind < 8 && !amounts.empty()) {
            const std::size_t line = amounts[static_cast<std::size_t>(Pick(static_cast<int>(amounts.size())))];
            TNoxEdit *field = screen.Controls()[line].Amount;
            counting::EditAmount(expected.Lines[line], Key(field, "0123456789.", edit.Press),
                                 screen.edCashDrawer()->Formats().decimalSeparator);
        } else if (kind < 9 || m_program.Employees().empty()) {
            expected.Till = Key(screen.edCashDrawer(), "K0123456789", edit.Press);
        } else {
            const int count = static_cast<int>(m_program.Employees().size());
            const int index = Pick(count + 1) - 1;
            expected.EmployeeID = index < 0 ? -1 : m_program.Employees()[static_cast<std::size_t>(index)].ID;
            edit.Press = [&screen, index] { screen.edUser()->SetItemIndex(index); };
        }
        return edit;
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    // One key at the end of the field: Backspace, or one of `keys`. Sets `press` to pressing it
    // and returns the text the field must then hold.
    std::string Key(TNoxEdit *field, const char *keys, std::function<void()> &press)
    {
        std::string text = Text(field->text());
        int key = Qt::Key_Backspace;
        if (!text.empty() && (text.size() >= 4 || Pick(4) == 0)) {
            text.pop_back();
        } else {
            const std::string_view choice(keys);
            const char c = choice[static_cast<std::size_t>(Pick(static_cast<int>(choice.size())))];
            text.push_back(c);
            key = c;
        }
        press = [field, key] {
            field->setFocus();
            field->setCursorPosition(static_cast<int>(field->text().size()));
            if (key == Qt::Key_Backspace)
                QTest::keyClick(field, Qt::Key_Backspace);
            else
                QTest::keyClick(field, static_cast<char>(key));
        };
        return text;
    }

    ScreenProgram &m_program;
    std::mt19937 m_random;
};

// The child: start the screen, report what it shows and check it, then edit until killed (or, with
// `edit` false, end).
void RunScreen(const Folders &folders, unsigned seed, bool edit, testsupport::ForkedChild::Channel &channel)
{
    Reporter report(channel);
    try {
        ScreenProgram program(folders);
        TfraCount &screen = program.Screen();
        if (!screen.CountingOpen()) {
            report.Problem("no counting open after start-up; last message: " + Text(program.LastError()));
            folders.Root.Write("ready", "failed");
            return;
        }
        const bool recovered = !program.Questions().empty();
        if (recovered && program.Questions().front() != "RecoverCountingAYS")
            report.Problem("asked " + Text(program.Questions().front()));
        report.Send(std::string("open ") + (recovered ? "1 " : "0 ") + StateDigest(screen.Open()));
        for (const std::string &problem : SheetProblems(screen))
            report.Problem(problem);
        folders.Root.Write("ready", "ready");
        if (!edit)
            return;
        Cashier cashier(program, seed);
        for (;;) {
            const PlannedEdit edit = cashier.Plan();
            // Reported before the key: the kill may fall between the write and the "done".
            const std::string digest = StateDigest(edit.Expected);
            report.Send("begin " + digest);
            edit.Press();
            QCoreApplication::processEvents();
            if (!(screen.Open() == edit.Expected)) {
                report.Problem("the screen does not hold the state the edit must give");
                return;
            }
            report.Send("done " + digest);
        }
    } catch (const std::exception &e) {
        report.Problem(std::string("child failed: ") + e.what());
        folders.Root.Write("ready", "failed");
    }
}

struct Report {
    bool Opened = false;
    bool Recovered = false;
    std::string OpenDigest;
    std::string Done;    // the last completed edit's state
    std::string Pending; // an edit begun and not reported done
    int Edits = 0;
    std::vector<std::string> Problems;
};

Report ParseReport(const std::string &text)
{
    Report r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof())
            break; // a line cut by the kill
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "open") {
            int recovered = 0;
            words >> recovered >> r.OpenDigest;
            r.Opened = true;
            r.Recovered = recovered == 1;
            r.Done = r.OpenDigest;
        } else if (word == "begin") {
            words >> r.Pending;
        } else if (word == "done") {
            std::string digest;
            words >> digest;
            if (digest != r.Pending)
                r.Problems.push_back("done without its begin: " + line);
            r.Done = digest;
            r.Pending.clear();
            ++r.Edits;
        } else if (word == "problem") {
            r.Problems.push_back(line.substr(8));
        } else {
            r.Problems.push_back("unknown report: " + line);
        }
    }
    return r;
}

// The digest of the state in the recovery file, "" when there is none; fails on a damaged file.
std::string FileState(const counting::RecoveryFile &file, int round)
{
    const counting::RecoveryFile::LoadResult loaded = file.Load();
    if (loaded.State == counting::RecoveryFile::Status::None)
        return {};
    EXPECT_EQ(loaded.State, counting::RecoveryFile::Status::Loaded)
        << "round " << round << ": damaged recovery file: " << loaded.Problem;
    return loaded.Counting ? StateDigest(*loaded.Counting) : std::string("damaged");
}

bool WaitForReady(const Folders &folders, std::chrono::seconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(folders.Ready())) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(CountScreenKill, KilledScreenOffersItsLastEditBack)
{
    testsupport::TempFolder root("tw-countkill");
    const Folders folders(root);
    root.Write("test.lang", "[enUS]\nGroupRoll=Roll\nInitialCash=Initial cash\n");
    std::filesystem::create_directories(root.File("sys"));
    const counting::RecoveryFile file(folders.Recovery());

    std::random_device seedSource;
    const unsigned seed = seedSource();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    {
        // The employees, in a database closed properly before any child is killed.
        testsupport::ForkedChild setup([&](testsupport::ForkedChild::Channel &channel) {
            TdmDatabase db(TDatabaseOptions{folders.Database()});
            db.EnsureConnected();
            db.AddUser("ANNA");
            db.AddUser("BERT");
            channel.Send("ok");
        });
        ASSERT_EQ(setup.Wait(), 0);
        ASSERT_EQ(setup.ReadAll(), "ok");
    }

    constexpr int kRounds = 32;
    std::string state; // the digest of the state in the recovery file; "" for none
    int edits = 0, recoveries = 0, cutEdits = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove(folders.Ready());
        const unsigned childSeed = static_cast<unsigned>(random());
        testsupport::ForkedChild child(
            [&](testsupport::ForkedChild::Channel &channel) { RunScreen(folders, childSeed, true, channel); });
        // Most kills fall among the edits; every fourth anywhere from the start, in the start-up and
        // the rewrite of the recovered counting included.
        if (round % 4 == 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random)));
        } else {
            EXPECT_TRUE(WaitForReady(folders, std::chrono::seconds(30))) << "the screen never came up";
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 100000)(random)));
        }
        child.Kill();
        const Report report = ParseReport(child.ReadAll());
        for (const std::string &problem : report.Problems)
            ADD_FAILURE() << problem;

        const std::string found = FileState(file, round);
        if (report.Opened) {
            // The counting offered back is the one the last child left, identical.
            EXPECT_EQ(report.Recovered, !state.empty());
            if (report.Recovered) {
                EXPECT_EQ(report.OpenDigest, state) << "the recovered counting differs from the one left behind";
                ++recoveries;
            }
            if (!report.Pending.empty() && found == report.Pending)
                ++cutEdits;
            EXPECT_TRUE(found == report.Done || (!report.Pending.empty() && found == report.Pending))
                << "the file holds neither the last completed edit nor the one being written: file " << found
                << ", completed " << report.Done << " after " << report.Edits << " edits, being written "
                << report.Pending;
        } else if (!state.empty()) {
            EXPECT_EQ(found, state) << "killed in its start-up, the screen changed the counting";
        }
        // Killed before it reported its first counting, a child may have written it all the same;
        // the next child checks that sheet.
        edits += report.Edits;
        state = found;
        if (HasFatalFailure() || HasFailure())
            break;
    }

    // Started once more without a kill: the last state is offered back whole.
    std::filesystem::remove(folders.Ready());
    testsupport::ForkedChild last(
        [&](testsupport::ForkedChild::Channel &channel) { RunScreen(folders, 0, false, channel); });
    EXPECT_EQ(last.Wait(), 0);
    const Report report = ParseReport(last.ReadAll());
    for (const std::string &problem : report.Problems)
        ADD_FAILURE() << problem;
    ASSERT_TRUE(report.Opened);
    EXPECT_TRUE(report.Recovered);
    EXPECT_EQ(report.OpenDigest, state);

    EXPECT_GT(edits, 0) << "no child completed an edit";
    EXPECT_GT(recoveries, 0) << "no child recovered a counting";
    RecordProperty("edits", edits);
    RecordProperty("recoveries", recoveries);
    RecordProperty("kills between an edit's write and its report", cutEdits);
}

} // namespace
