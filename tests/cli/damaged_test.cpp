// Database files that are not what they should be: each command ends with a message naming the file
// (exit status 1), never with a crash or a hang, and nothing is made in their place.
#include "CliRunner.h"

#include "../support/SystemHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

class CliDamagedDatabase : public ::testing::Test {
protected:
    CliHome env;
    testsupport::TempFolder dir;

    // A sound database with a user and a counting, as a template for the damaged copies.
    std::string SoundDatabase()
    {
        const std::string db = dir.File("sound.fdb");
        if (fs::exists(db))
            return db;
        EXPECT_EQ(runCli({"db", "init", "--db", db}).exitCode, 0);
        EXPECT_EQ(runCli({"db", "add-user", "Ann", "--db", db}).exitCode, 0);
        const CliResult r = runCli({"db", "add-counting", "--db", db, "--user", "-1", "--till", "T1", "--company",
                                    "Shop", "--currency", "EUR", "--total", "12.5"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return db;
    }

    // Every command that opens the database, on `db`.
    void ExpectRefusedEverywhere(const std::string &db, const std::string &what, const std::string &reason)
    {
        const std::vector<std::vector<std::string>> commands = {
            {"db", "init", "--db", db},
            {"db", "users", "--db", db},
            {"db", "countings", "--db", db},
            {"db", "add-user", "Bob", "--db", db},
            {"report", "1", "--db", db, "-o", dir.File("r.pdf")},
        };
        for (const auto &args : commands) {
            const CliResult r = runCli(args);
            EXPECT_EQ(r.exitCode, 1) << what << ": " << args[1] << ": " << r.err;
            EXPECT_NE(r.err.find(db), std::string::npos) << what << ": " << args[1] << ": " << r.err;
            EXPECT_NE(r.err.find(reason), std::string::npos) << what << ": " << args[1] << ": " << r.err;
        }
        EXPECT_FALSE(fs::exists(dir.File("r.pdf")));
    }
};

} // namespace

TEST_F(CliDamagedDatabase, WhatIsNotARegularFileIsRefusedBeforeTheEngineSeesIt)
{
    const std::string self = dir.File("self.fdb");
    fs::create_symlink("self.fdb", self);
    ExpectRefusedEverywhere(self, "link to itself", "Too many levels of symbolic links");

    const std::string folder = dir.File("folder.fdb");
    fs::create_directory(folder);
    ExpectRefusedEverywhere(folder, "folder", "is a folder");

    const std::string fifo = dir.File("fifo.fdb");
    testsupport::MakeFifo(fifo);
    ExpectRefusedEverywhere(fifo, "FIFO", "not a regular file");

    const std::string dangling = dir.File("dangling.fdb");
    fs::create_symlink(dir.File("elsewhere.fdb"), dangling);
    ExpectRefusedEverywhere(dangling, "dangling link", "a link to a file that does not exist");
    EXPECT_FALSE(fs::exists(dir.File("elsewhere.fdb"))) << "db init makes nothing behind a dangling link";
}

TEST_F(CliDamagedDatabase, FilesWithoutAFirebirdHeaderAreNamedWithTheWayBack)
{
    const std::string sound = readFile(SoundDatabase());
    const std::string db = dir.File("bad.fdb");
    struct Case {
        const char *what;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"empty", "", "too short"},
        {"text", "Company;Total\nShop;12.50\n", "not a Firebird header"},
        {"a few bytes", "\x01\x00\x00", "too short"},
        {"PDF", "%PDF-1.4\n" + std::string(8192, ' '), "not a Firebird header"},
        {"header zeroed", std::string(4096, '\0') + sound.substr(4096), "not a Firebird header"},
        {"cut in a page", sound.substr(0, sound.size() - 100), "ends inside a page"},
    };
    for (const auto &c : cases) {
        writeFile(db, c.bytes);
        ExpectRefusedEverywhere(db, c.what, c.reason);
        EXPECT_EQ(readFile(db), c.bytes) << c.what << ": the file is left as it was";
    }
    const CliResult r = runCli({"db", "users", "--db", db});
    EXPECT_NE(r.err.find("restore it from a backup"), std::string::npos) << r.err;
}

// Pages after the header overwritten with noise, with zeros, or with their type byte kept and the
// rest scrambled: the engine may refuse the file or even read what is left, but the command
// neither crashes nor hangs; a failure names the file.
TEST_F(CliDamagedDatabase, DamagedPagesEndWithAMessageNeverACrashOrHang)
{
    const std::string sound = readFile(SoundDatabase());
    constexpr std::size_t kPage = 4096; // the page size `db init` uses
    ASSERT_EQ(sound.size() % kPage, 0u);
    const std::size_t pages = sound.size() / kPage;
    std::vector<std::size_t> damaged;
    for (std::size_t p = 1; p < pages; p += p < 6 ? 1 : 29)
        damaged.push_back(p);
    std::mt19937 noise(20261214);
    enum class Damage { Noise, Zeros, BodyOnly };
    int refused = 0;
    for (const Damage damage : {Damage::Noise, Damage::Zeros, Damage::BodyOnly}) {
        for (const std::size_t page : damaged) {
            std::string bytes = sound;
            for (std::size_t i = damage == Damage::BodyOnly ? 16 : 0; i < kPage; ++i)
                bytes[page * kPage + i] = damage == Damage::Zeros ? '\0' : static_cast<char>(noise() & 0xFF);
            const std::string db = dir.File("page" + std::to_string(page) + ".fdb");
            writeFile(db, bytes);
            const CliResult r = runCli({"db", "countings", "--db", db});
            const std::string where = "page " + std::to_string(page) + " damage " + std::to_string(int(damage));
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << where << " ended with " << r.exitCode << ": " << r.err;
            if (r.exitCode == 1) {
                ++refused;
                EXPECT_NE(r.err.find(db), std::string::npos) << where << ": " << r.err;
            }
            fs::remove(db);
        }
    }
    EXPECT_GT(refused, 0) << "some damaged page must be noticed";
}
