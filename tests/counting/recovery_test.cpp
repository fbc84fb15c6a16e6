// The recovery file of an open counting: its format, damage detection, and that a process killed
// at any moment leaves either the previous or the new state behind.
#include "ForkedChild.h"
#include "CountingTestData.h"
#include "TempFolder.h"
#include "counting/RecoveryFile.h"
#include "crypto/SHA1.h"
#include "counting/SheetLayout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

using namespace counting;
using namespace countingtest;

namespace {

// A sheet with every kind of line, opened on a fixed day.
OpenCounting BaseCounting()
{
    OpenCounting c;
    // The item {500, 1, 2, 3} has a fourth field, and the values set after it sit at the ends of
    // their ranges, so the round trip covers wide values.
    c.Result = Counting({{50, 0, 10}, {50, 0, 11}, {100, 0, 5}, {500, 1, 2, 3}, {50, 2, 100}});
    c.Result.Total = 123456789012LL;
    c.Result.InfoWord1 = 65535;
    c.Result.Weight[1] = 0x7FFFFF;
    c.Result.GroupSize[5] = 50;
    c.Lines = BuildSheetLines(
        c.Result,
        Denominations(
            {{"EUR", 0, 50, 0, "", 1, 50}, {"EUR", 10, 300, 0, "Own", 0, 0}, {"EUR", 4, 500, 0, "Debit", 0, 0}}),
        Options(100));
    LayOutSheet(c.Lines);
    c.Currency = "EUR";
    // A fraction with many digits: the round trip is compared with ==, so the encoding must keep
    // the date's double exactly.
    c.When = 45123.51234567891;
    return c;
}

// Edit number k of the deterministic edit sequence the kill test replays.
void ApplyEdit(OpenCounting &c, int k)
{
    // The line is picked by k modulo the number of lines, and the kind of edit by k % 4, so each
    // step is fixed by k alone.
    TCountInfo &line = c.Lines[static_cast<std::size_t>(k) % c.Lines.size()];
    switch (k % 4) {
    case 0:
        // Every quantity edit whose k is a multiple of 7 gets a trailing "x", so faulty entries
        // are saved too.
        EditQuantity(line, k % 7 == 0 ? std::to_string(k) + "x" : std::to_string(k));
        break;
    case 1:
        EditAmount(line, std::to_string(k) + ".25");
        break;
    case 2:
        // The caption holds a percent sign, newline, semicolon, quote and a non-ASCII letter,
        // which the encoding must escape and restore.
        EditCaption(line, "caption " + std::to_string(k) + " %\n;\"é");
        break;
    default:
        // Cycles the employee through -1, 0, 1, 2 and 3.
        c.EmployeeID = k % 5 - 1;
        break;
    }
    // The kill test reads the step back from the till to tell which state a file holds.
    c.Till = std::to_string(k); // the step the state belongs to
}

// Replays edits 1 to step on the base counting, so the parent can rebuild the state the child
// wrote at that step.
OpenCounting StateAt(int step)
{
    OpenCounting c = BaseCounting();
    for (int k = 1; k <= step; ++k)
        ApplyEdit(c, k);
    return c;
}

TEST(RecoveryFormat, RoundTripKeepsEverything)
{
    OpenCounting c = BaseCounting();
    c.Till = " 12 % \t\r\nend";
    c.EmployeeID = 7;
    EditQuantity(c.Lines[0], "12 a");
    EditCaption(c.Lines[1], "");
    // The amount is typed with a comma as decimal separator, which the recovery format must keep.
    EditAmount(c.Lines.back(), "0,5", ",");
    c.Lines[2].Caption = "ünïcode € \x01\x7f";
    EXPECT_EQ(DecodeRecovery(EncodeRecovery(c)), c);
    // A default OpenCounting must also survive the round trip unchanged.
    EXPECT_EQ(DecodeRecovery(EncodeRecovery(OpenCounting{})), OpenCounting{});
}

TEST(RecoveryFormat, ExpectedCashNeedsTheNewerVersionOnlyWhenGiven)
{
    OpenCounting c = BaseCounting();
    // Without expected cash the header stays at version 1; giving ExpectedText raises it to 2.
    EXPECT_EQ(EncodeRecovery(c).rfind("Tallywise open counting 1\n", 0), 0u) << "readable by older programs";
    c.ExpectedText = "1 250,5";
    const std::string bytes = EncodeRecovery(c);
    EXPECT_EQ(bytes.rfind("Tallywise open counting 2\n", 0), 0u);
    EXPECT_EQ(DecodeRecovery(bytes), c);
}

TEST(RecoveryFormat, EveryTruncationIsDetected)
{
    const std::string bytes = EncodeRecovery(StateAt(9));
    // Every prefix, from empty to one byte short, must throw ERecoveryDamaged.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_THROW(DecodeRecovery(std::string_view(bytes).substr(0, n)), ERecoveryDamaged) << "length " << n;
}

TEST(RecoveryFormat, EveryChangedByteIsDetected)
{
    const std::string bytes = EncodeRecovery(StateAt(9));
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        std::string damaged = bytes;
        // Flips bit 0x04 of each byte in turn, checksum line included, and each change must be
        // caught.
        damaged[k] = static_cast<char>(damaged[k] ^ 0x04);
        EXPECT_THROW(DecodeRecovery(damaged), ERecoveryDamaged) << "byte " << k;
    }
}

// A body with a correct checksum, so the check of the records themselves is reached.
std::string Sealed(const std::string &body) { return body + "Checksum " + TSHA1::HexDigest(body) + "\n"; }

TEST(RecoveryFormat, MalformedRecordsAreRefused)
{
    const std::string header = "Tallywise open counting 1\n";
    struct Case {
        std::string Body;
        std::string Problem;
    };
    // Each body is sealed with a valid checksum, so each error text comes from the record checks,
    // not from the checksum.
    const Case cases[] = {
        {"Tallywise open counting 3\n", "unknown format version 3"},
        {"Something else 1\n", "not a recovery file"},
        {"", "not a recovery file"},
        {header + "Colour 'red\n", "unknown record \"Colour\""},
        {header + "When 1.5 2\n", "malformed When record"},
        {header + "When x\n", "bad date \"x\""},
        {header + "Till red\n", "bad till"},
        {header + "Till 'a%4\n", "bad escape in till"},
        {header + "Till 'a%zz\n", "bad escape in till"},
        {header + "Item 64 1 0 0 0 0 0\n", "item out of range: 64"},
        {header + "Item 1 1 0 0 0 0 0\nItem 1 1 0 0 0 0 0\n", "item 1 twice"},
        {header + "Item 1 1 256 0 0 0 0\n", "flags out of range: 256"},
        {header + "Line 4 0 0 0 0 0 0 0 0 ' ' '\n", "section out of range: 4"},
        {header + "Line 0 0 16 0 0 0 0 0 0 ' ' '\n", "line flags out of range: 16"},
        {header + "Line 0 0 0 0 0 0 0 0 0 ' '\n", "malformed Line record"},
        {header + "Employee 99999999999\n", "bad employee \"99999999999\""},
        // Values beyond what a sheet can hold are refused rather than summed.
        {header + "Line 0 0 0 5000 1000000 0 0 0 0 ' ' '\n", "quantity out of range: 1000000"},
        {header + "Line 0 0 0 5000 -2147483648 0 0 0 0 ' ' '\n", "quantity out of range: -2147483648"},
        {header + "Line 3 0 4 0 0 999999999999999 0 0 0 ' ' '\n", "line total out of range: 999999999999999"},
        {header + "When nan\n", "date out of range: nan"},
        {header + "When 1e300\n", "date out of range: 1e300"},
        {header + "\n", "unknown record \"\""},
    };
    for (const Case &c : cases) {
        try {
            DecodeRecovery(Sealed(c.Body));
            ADD_FAILURE() << "accepted: " << c.Body;
        } catch (const ERecoveryDamaged &e) {
            EXPECT_EQ(std::string(e.what()), c.Problem) << c.Body;
        }
    }
    // A sealed header with no records decodes to an empty counting.
    EXPECT_EQ(DecodeRecovery(Sealed(header)), OpenCounting{});
}

// ---------------------------------------------------------------------------------------------

class RecoveryFileTest : public ::testing::Test {
protected:
    testsupport::TempFolder dir{"tallywise-recovery"};
    // The folders on this path do not exist yet; the first Save must create them.
    RecoveryFile file{dir.File("state/Tallywise/OpenCounting.recovery")};
};

TEST_F(RecoveryFileTest, SaveLoadRemove)
{
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(file.Load().State, RecoveryFile::Status::None);

    OpenCounting c = StateAt(5);
    file.Save(c); // creates the folders
    EXPECT_TRUE(file.Exists());
    auto perms = std::filesystem::status(file.Path()).permissions();
    // Only the owner may read and write the saved file: mode 0600.
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    RecoveryFile::LoadResult loaded = file.Load();
    ASSERT_EQ(loaded.State, RecoveryFile::Status::Loaded);
    EXPECT_EQ(*loaded.Counting, c);

    file.Save(StateAt(6));
    EXPECT_EQ(*file.Load().Counting, StateAt(6));

    // A write cut short by a kill leaves its temporary file; removing cleans it up too.
    const std::string stale = file.Path() + ".tmp.AbC123";
    dir.Write("state/Tallywise/OpenCounting.recovery.tmp.AbC123", "half");
    dir.Write("state/Tallywise/other.txt", "kept");
    // Remove also deletes the "<path>.tmp.*" file but leaves unrelated files in the folder.
    file.Remove();
    EXPECT_FALSE(file.Exists());
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(dir.File("state/Tallywise/other.txt")));
    file.Remove(); // nothing to remove is fine
}

TEST_F(RecoveryFileTest, DamagedFileIsReportedAndSetAside)
{
    file.Save(StateAt(3));
    std::string bytes = dir.Read("state/Tallywise/OpenCounting.recovery");
    // Flips bit 0x20 of the middle byte; the checksum catches it, and Counting stays empty.
    bytes[bytes.size() / 2] ^= 0x20;
    dir.Write("state/Tallywise/OpenCounting.recovery", bytes);

    RecoveryFile::LoadResult loaded = file.Load();
    EXPECT_EQ(loaded.State, RecoveryFile::Status::Damaged);
    EXPECT_EQ(loaded.Problem, "the checksum does not match");
    EXPECT_FALSE(loaded.Counting);

    // SetAside moves the damaged file away, so the next Load sees no file; a later set-aside gets
    // the suffix "-2" because ".damaged" already exists.
    EXPECT_EQ(file.SetAside(), file.Path() + ".damaged");
    EXPECT_EQ(file.Load().State, RecoveryFile::Status::None);
    EXPECT_EQ(dir.Read("state/Tallywise/OpenCounting.recovery.damaged"), bytes); // kept for a look

    dir.Write("state/Tallywise/OpenCounting.recovery", "garbage");
    EXPECT_EQ(file.Load().Problem, "the file is incomplete");
    EXPECT_EQ(file.SetAside(), file.Path() + ".damaged-2");
}

TEST(RecoveryPath, FollowsXdgStateHome)
{
    // The old value is saved and restored at the end; if the variable was unset before, the
    // unsetenv below leaves it unset.
    const char *oldState = std::getenv("XDG_STATE_HOME");
    const std::string saved = oldState ? oldState : "";
    const char *home = std::getenv("HOME");
    ::setenv("XDG_STATE_HOME", "/var/tmp/state", 1);
    EXPECT_EQ(RecoveryFile::DefaultPath(), "/var/tmp/state/Tallywise/OpenCounting.recovery");
    ::setenv("XDG_STATE_HOME", "relative/state", 1); // not absolute: ignored
    EXPECT_EQ(RecoveryFile::DefaultPath(),
              std::string(home ? home : ".") + "/.local/state/Tallywise/OpenCounting.recovery");
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(RecoveryFile::DefaultPath(),
              std::string(home ? home : ".") + "/.local/state/Tallywise/OpenCounting.recovery");
    if (oldState)
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

// ---------------------------------------------------------------------------------------------

// A child process continues the counting from the recovery file, edits it and rewrites the file
// after every edit, reporting each step it has written; it is killed at a random moment. What is
// left must always decode, be the state of a step exactly, and be the last step reported or the
// one after it (the kill fell between the write and the report).
TEST(RecoveryKill, KilledWriterLeavesOldOrNewState)
{
    testsupport::TempFolder dir("tallywise-kill");
    const RecoveryFile file(dir.File("Tallywise/OpenCounting.recovery"));
    std::random_device seedSource;
    // A fresh seed each run, shown by SCOPED_TRACE on failure, so a failing run's sleep times can
    // be replayed.
    const unsigned seed = seedSource();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    int step = 0;
    for (int round = 0; round < 40; ++round) {
        const int startStep = step;
        // The child resumes from whatever the last round left, or from the base counting, and
        // takes the step number from the till; an empty till means step 0.
        testsupport::ForkedChild child([&](testsupport::ForkedChild::Channel &channel) {
            RecoveryFile::LoadResult loaded = file.Load();
            OpenCounting c = loaded.State == RecoveryFile::Status::Loaded ? *loaded.Counting : BaseCounting();
            int k = c.Till.empty() ? 0 : std::stoi(c.Till);
            for (;;) {
                ++k;
                ApplyEdit(c, k);
                // The report is sent only after Save returns, so a file may be one step ahead of
                // the last report but never behind it.
                file.Save(c);
                channel.Send(std::to_string(k) + "\n");
            }
        });
        // A kill after up to 50 ms can land at any point in a Save.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 50000)(random)));
        child.Kill();

        // Starts at the step the previous round left, because a child killed before its first
        // report leaves that state in place.
        int reported = startStep;
        const std::string reports = child.ReadAll();
        for (std::size_t at = 0; at < reports.size();) {
            std::size_t end = reports.find('\n', at);
            if (end == std::string::npos)
                break; // a report cut by the kill
            reported = std::stoi(reports.substr(at, end - at));
            at = end + 1;
        }

        RecoveryFile::LoadResult loaded = file.Load();
        // A missing file is only allowed while no step has ever been reported.
        if (loaded.State == RecoveryFile::Status::None) {
            ASSERT_EQ(reported, 0) << "round " << round << ": the file vanished";
            continue;
        }
        ASSERT_EQ(loaded.State, RecoveryFile::Status::Loaded) << "round " << round << ": " << loaded.Problem;
        const int found = std::stoi(loaded.Counting->Till);
        ASSERT_TRUE(found == reported || found == reported + 1)
            << "round " << round << ": file at step " << found << ", last reported " << reported;
        // The decoded state must match the replayed one in full, not just in its step number.
        ASSERT_EQ(*loaded.Counting, StateAt(found)) << "round " << round;
        // The next child resumes from this step, so the rounds form one continuing edit sequence.
        step = found;
    }
    EXPECT_GT(step, 0) << "no child ever wrote a state";
    RecordProperty("steps", step);
    file.Remove();
    // After Remove, no temporary file from any killed write may remain in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("Tallywise")));
}

} // namespace
