// Killing a till at random moments loses nothing and leaves nothing half-written: a child process
// finalises countings on an embedded database file, or rewrites a settings file and a dataset file,
// in a loop and reports each step it has finished; the test SIGKILLs it after a random wait and
// starts the next child on the same files.
//
// The engine is never loaded in this process: every database access happens in a forked child, so
// no child inherits an engine whose threads it does not have.
//
// The kill counts are kept small for the test run (40 while finalising, 10 while creating the
// file, 60 while writing files); TALLYWISE_HARDENING_LONG=1 runs 200, 50 and 200 (about ten
// minutes on two busy cores).
#include "DatabaseTestSupport.h"
#include "ForkedChild.h"
#include "HardeningCountings.h"
#include "TempFolder.h"
#include "dataset/DataSetStream.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

namespace {

dbtest::PrivateFirebirdLock g_lock;

using testsupport::ForkedChild;

bool LongMode()
{
    const char *value = std::getenv("TALLYWISE_HARDENING_LONG");
    return value && *value && std::string(value) != "0";
}

int Kills(int testRun, int longRun = 200) { return LongMode() ? longRun : testRun; }

// The lines a child sent; a last line cut by the kill is dropped.
std::vector<std::string> Lines(const std::string &reports)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < reports.size();) {
        const std::size_t end = reports.find('\n', at);
        if (end == std::string::npos)
            break;
        lines.push_back(reports.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool StartsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// Runs `body` in a child to its end and returns what it sent; an exception in the child comes back
// as an "error: ..." line.
std::string RunInChild(const std::function<void(ForkedChild::Channel &)> &body)
{
    ForkedChild child([&](ForkedChild::Channel &channel) {
        try {
            body(channel);
        } catch (const std::exception &e) {
            channel.Send(std::string("\nerror: ") + e.what() + "\n");
            throw;
        }
    });
    const int status = child.Wait();
    std::string out = child.ReadAll();
    if (status != 0 && out.find("error: ") == std::string::npos)
        out += "\nerror: the child ended with status " + std::to_string(status) + "\n";
    return out;
}

std::vector<std::string> Errors(const std::vector<std::string> &lines)
{
    std::vector<std::string> errors;
    for (const std::string &line : lines)
        if (StartsWith(line, "error: ") || StartsWith(line, "problem: "))
            errors.push_back(line);
    return errors;
}

class KillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const unsigned seed = std::random_device{}();
        random.seed(seed);
        RecordProperty("seed", std::to_string(seed));
        std::cout << "[ SEED     ] " << seed << std::endl;
    }
    void WaitRandomly(int minMilliseconds, int maxMilliseconds)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<int>(minMilliseconds * 1000, maxMilliseconds * 1000)(random)));
    }
    std::mt19937 random;
};

// ---------------------------------------------------------------------------------------------
// The embedded database.

// Each child reports "rows R" (the countings it found, the last of them checked whole), then
// "stored S" after each counting FinalizeCounting has committed. Step S is stored under the till
// text S, so the rows, in the order of their IDs, must be exactly the steps 0, 1, 2, ...
TEST_F(KillTest, KilledFinalisingLeavesEveryCountingWhole)
{
    testsupport::TempFolder dir("tw-hardening-db");
    const std::string path = dir.File("msdata.fdb");
    {
        // The file and its schema, made undisturbed.
        const std::vector<std::string> made = Lines(RunInChild([&](ForkedChild::Channel &channel) {
            TdmDatabase db(TDatabaseOptions{path});
            db.EnsureConnected();
            channel.Send("made\n");
        }));
        ASSERT_EQ(made, std::vector<std::string>{"made"});
    }

    int known = 0;    // rows the last child that reported its start found, plus its commits
    int inFlight = 0; // commits that may have landed unreported since then (one per killed child)
    int commits = 0;
    int observed = 0;
    const int kills = Kills(40);
    for (int round = 0; round < kills; ++round) {
        ForkedChild child([&](ForkedChild::Channel &channel) {
            try {
                TdmDatabase db(TDatabaseOptions{path});
                IMemDataSetPtr rows = db.GetCountings();
                const int count = rows->RecordCount();
                std::string problem;
                if (count > 0) {
                    const int last = count - 1;
                    std::int32_t lastId = 0;
                    for (TMemRecord *r : rows->Records())
                        lastId = std::max(lastId, r->GetInteger("ID"));
                    problem = hardening::StoredProblem(db.GetCounting(lastId), last, std::to_string(last));
                }
                channel.Send("rows " + std::to_string(count) + "\n" +
                             (problem.empty() ? "" : "problem: " + problem + "\n"));
                for (int step = count;; ++step) {
                    hardening::FinalizeStep(db, step, std::to_string(step));
                    channel.Send("stored " + std::to_string(step) + "\n");
                }
            } catch (const std::exception &e) {
                channel.Send(std::string("\nerror: ") + e.what() + "\n");
                throw;
            }
        });
        // Start-up (engine, attach, reading the rows) takes about 0.5 to 1 s on a busy machine and
        // a commit some 40 ms: the waits fall into the start-up now and then, mostly into commits.
        WaitRandomly(200, 1600);
        child.Kill();
        const std::vector<std::string> lines = Lines(child.ReadAll());
        ASSERT_EQ(Errors(lines), std::vector<std::string>{}) << "round " << round;
        ASSERT_EQ(child.Wait(), -1) << "round " << round << ": the child ended before it was killed";
        if (lines.empty())
            continue; // killed before it read the rows: it cannot have stored anything
        ASSERT_TRUE(StartsWith(lines[0], "rows ")) << lines[0];
        const int rows = std::stoi(lines[0].substr(5));
        ASSERT_GE(rows, known) << "round " << round << ": committed countings are gone";
        ASSERT_LE(rows, known + inFlight) << "round " << round << ": more countings than were committed";
        ++observed;
        int next = rows;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i], "stored " + std::to_string(next)) << "round " << round;
            ++next;
        }
        commits += next - rows;
        known = next;
        inFlight = 1;
    }

    // Afterwards the database opens and holds exactly the steps 0 .. R-1, each whole, with
    // increasing IDs.
    const std::vector<std::string> check = Lines(RunInChild([&](ForkedChild::Channel &channel) {
        TdmDatabase db(TDatabaseOptions{path});
        IMemDataSetPtr rows = db.GetCountings();
        std::vector<std::pair<std::int32_t, std::string>> byId;
        for (TMemRecord *r : rows->Records())
            byId.emplace_back(r->GetInteger("ID"), r->GetAnsiString("CASHDRAWER"));
        std::sort(byId.begin(), byId.end());
        std::ostringstream out;
        out << "rows " << byId.size() << "\n";
        for (std::size_t step = 0; step < byId.size(); ++step) {
            const auto &[id, till] = byId[step];
            if (till != std::to_string(step))
                out << "problem: counting " << id << " is the " << step << "th by ID but holds step " << till << "\n";
            else if (const std::string problem = hardening::StoredProblem(db.GetCounting(id), int(step), till);
                     !problem.empty())
                out << "problem: " << problem << "\n";
        }
        channel.Send(out.str());
    }));
    ASSERT_FALSE(check.empty());
    EXPECT_EQ(Errors(check), std::vector<std::string>{});
    ASSERT_TRUE(StartsWith(check[0], "rows "));
    const int rows = std::stoi(check[0].substr(5));
    EXPECT_GE(rows, known) << "committed countings are gone";
    EXPECT_LE(rows, known + inFlight) << "more countings than were committed";
    EXPECT_GT(commits, kills / 2) << "too few commits between the kills to prove anything";
    EXPECT_GT(observed, kills / 2);
    RecordProperty("commits", commits);
    RecordProperty("rows", rows);
    std::cout << "[ KILLS    ] " << kills << " kills, " << observed << " children reached their countings, " << commits
              << " commits reported, " << rows << " rows stored" << std::endl;
}

// A first start killed while it creates the database file must not leave a file that never
// works: the next start opens it (or creates it afresh) and stores countings.
TEST_F(KillTest, KilledWhileCreatingTheDatabaseLeavesAUsableFile)
{
    testsupport::TempFolder dir("tw-hardening-create");
    const int kills = Kills(10, 50);
    int created = 0;
    for (int round = 0; round < kills; ++round) {
        const std::string path = dir.File("msdata" + std::to_string(round) + ".fdb");
        ForkedChild child([&](ForkedChild::Channel &channel) {
            TdmDatabase db(TDatabaseOptions{path});
            db.EnsureConnected();
            channel.Send("created\n");
            hardening::FinalizeStep(db, 0, "0");
            channel.Send("stored 0\n");
        });
        // Creating the file and its schema takes about 1 to 2 s on a busy machine.
        WaitRandomly(0, 2500);
        child.Kill();
        const std::vector<std::string> lines = Lines(child.ReadAll());
        created += lines.empty() ? 0 : 1;
        const int stored = lines.size() > 1 ? 1 : 0;

        const std::vector<std::string> check = Lines(RunInChild([&](ForkedChild::Channel &channel) {
            TdmDatabase db(TDatabaseOptions{path});
            IMemDataSetPtr countings = db.GetCountings();
            const int rows = countings->RecordCount();
            for (TMemRecord *r : countings->Records())
                if (const std::string problem = hardening::StoredProblem(db.GetCounting(r->GetInteger("ID")), 0, "0");
                    !problem.empty())
                    channel.Send("problem: " + problem + "\n");
            hardening::FinalizeStep(db, rows, std::to_string(rows));
            channel.Send("rows " + std::to_string(rows) + "\n");
        }));
        ASSERT_EQ(Errors(check), std::vector<std::string>{})
            << "round " << round << ", killed after " << lines.size() << " reports";
        ASSERT_EQ(check.size(), 1u);
        const int rows = std::stoi(check[0].substr(5));
        EXPECT_TRUE(rows == stored || (rows == 1 && !lines.empty())) << "round " << round << ": " << rows << " rows";
    }
    // A kill before the file was put in place leaves the half-made file under its building name.
    int leftovers = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
        leftovers += entry.path().filename().string().find(".fdb.new-") != std::string::npos;
    std::cout << "[ KILLS    ] " << kills << " kills, " << created << " after the file was made, " << leftovers
              << " half-made files left aside" << std::endl;
}

// ---------------------------------------------------------------------------------------------
// Settings and dataset files.

constexpr const char *kDatasetKey = "hardening";

// Large enough that the file takes many pages, so a write cut short would show.
std::string Payload(int step)
{
    std::string text;
    while (text.size() < 24000)
        text += "step " + std::to_string(step) + " \\ line\n";
    return text;
}

IMemDataSetPtr StepDataset(int step)
{
    IMemDataSetPtr ds = NewMemDataSet();
    ds->AddField(mftInteger, "Step");
    ds->AddField(mftAnsiString, "Name");
    ds->AddField(mftCurrency, "Amount");
    for (int i = 0; i < 300 + step % 200; ++i) {
        TMemRecord *r = ds->Append();
        r->SetInteger(0, step);
        r->SetAnsiString(1, "Row " + std::to_string(i) + " of step " + std::to_string(step));
        r->SetCurrency(2, std::int64_t(step) * 10000 + i);
    }
    return ds;
}

// The step a settings file holds, or -1 with `problem` set when it is not exactly one step's file.
int SettingsStep(const platform::SettingsStore &store, std::string &problem)
{
    auto key = store.OpenForRead();
    if (!key) {
        problem = "the settings file cannot be read";
        return -1;
    }
    const std::optional<std::int32_t> step = key->ReadInteger("Step");
    const std::optional<std::string> payload = key->ReadString("Payload");
    if (!step || !payload || !key->SkippedLines().empty() || key->ValueNames().size() != 2) {
        problem = "the settings file is not whole";
        return -1;
    }
    if (*payload != Payload(*step)) {
        problem = "the settings file mixes steps";
        return -1;
    }
    return *step;
}

int DatasetStep(const std::string &path, std::string &problem)
{
    IMemDataSetPtr ds;
    try {
        LoadDatasetFromFile(path, kDatasetKey, ds);
    } catch (const std::exception &e) {
        problem = std::string("the dataset file does not load: ") + e.what();
        return -1;
    }
    if (!ds || ds->RecordCount() == 0) {
        problem = "the dataset file is empty";
        return -1;
    }
    const int step = ds->First()->GetInteger(0);
    IMemDataSetPtr expected = StepDataset(step);
    bool same = ds->RecordCount() == expected->RecordCount();
    for (TMemRecord *a = ds->First(), *b = expected->First(); same && a && b; a = a->Next(), b = b->Next())
        same = a->GetInteger(0) == b->GetInteger(0) && a->GetAnsiString(1) == b->GetAnsiString(1) &&
               a->GetCurrency(2) == b->GetCurrency(2);
    if (!same) {
        problem = "the dataset file mixes steps";
        return -1;
    }
    return step;
}

// Each step writes the settings file through the settings store, then the dataset file through the
// stream save, and reports "step S". After a kill each file holds the last reported step or the one
// after it; the dataset file is never ahead of the settings file.
TEST_F(KillTest, KilledWriterLeavesOldOrNewSettingsAndDatasetFiles)
{
    testsupport::TempFolder dir("tw-hardening-files");
    const platform::SettingsStore store(dir.File("config"));
    const std::string dataset = dir.File("Denominations.dat");
    auto writeStep = [&](int step) {
        {
            std::unique_ptr<platform::SettingsKey> key = store.OpenForWrite();
            if (!key)
                throw std::runtime_error("the settings key does not open");
            key->WriteInteger("Step", step);
            key->WriteString("Payload", Payload(step));
            if (!key->Close())
                throw std::runtime_error("the settings file was not written");
        }
        SaveDatasetToFile(dataset, StepDataset(step), kDatasetKey);
    };
    writeStep(0);

    int reported = 0;
    int written = 0;
    const int kills = Kills(60);
    for (int round = 0; round < kills; ++round) {
        const int start = reported + 1;
        ForkedChild child([&](ForkedChild::Channel &channel) {
            for (int step = start;; ++step) {
                writeStep(step);
                channel.Send("step " + std::to_string(step) + "\n");
            }
        });
        WaitRandomly(0, 150);
        child.Kill();
        for (const std::string &line : Lines(child.ReadAll())) {
            ASSERT_EQ(line, "step " + std::to_string(reported + 1)) << "round " << round;
            ++reported;
            ++written;
        }
        std::string problem;
        const int settings = SettingsStep(store, problem);
        ASSERT_GE(settings, 0) << "round " << round << ": " << problem;
        const int data = DatasetStep(dataset, problem);
        ASSERT_GE(data, 0) << "round " << round << ": " << problem;
        EXPECT_TRUE(settings == reported || settings == reported + 1)
            << "round " << round << ": settings at step " << settings << ", last reported " << reported;
        EXPECT_TRUE(data == reported || data == reported + 1)
            << "round " << round << ": dataset at step " << data << ", last reported " << reported;
        EXPECT_LE(data, settings) << "round " << round << ": the dataset file is ahead of the settings file";
    }
    EXPECT_GT(written, kills / 2) << "too few steps between the kills to prove anything";

    // A kill between creating a temporary file and renaming it leaves that file behind; nothing
    // else may be there.
    int leftovers = 0;
    for (const std::filesystem::path &folder : {dir.Path(), dir.Path() / "config" / "Tallywise"})
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name == "config" || name == "Denominations.dat" || name == "V1.conf")
                continue;
            EXPECT_TRUE(StartsWith(name, "Denominations.dat.tmp.") || StartsWith(name, "V1.conf.tmp."))
                << "unexpected file " << name;
            ++leftovers;
        }
    EXPECT_LE(leftovers, kills);
    std::cout << "[ KILLS    ] " << kills << " kills, " << written << " steps written, " << leftovers
              << " temporary files left behind" << std::endl;
}

} // namespace
