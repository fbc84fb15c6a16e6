#include "CliRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

std::string ConfFile(const testsupport::TempFolder &dir) { return dir.File("Tallywise/V1.conf"); }

} // namespace

TEST(CliSettings, ShowPrintsDefaultsWithoutCreatingAnything)
{
    testsupport::TempFolder dir;
    CliResult r = runCli({"settings", "show", "--config", dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(absent: defaults)"), std::string::npos) << r.out;
    for (const char *line : {"\nDatasets=\n", "\nPassword=(none)\n", "\nInitialDrawer=0\n", "\nDevice=0\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(dir.File("Tallywise"))) << "showing creates nothing";
}

TEST(CliSettings, SetStoresTypedValues)
{
    testsupport::TempFolder dir;
    struct Case {
        std::vector<std::string> args;
        const char *shown;
    } cases[] = {
        {{"Company", "Bakker & Zn."}, "\nCompany=Bakker & Zn.\n"},
        {{"datasets", "/srv/data"}, "\nDatasets=/srv/data/\n"}, // names without case; delimiter added on load
        {{"InitialDrawer", "150"}, "\nInitialDrawer=150\n"},
        {{"Device", "2"}, "\nDevice=2\n"},
        {{"MustEmployee", "true"}, "\nMustEmployee=1\n"},
        {{"MustDrawer", "0"}, "\nMustDrawer=0\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"settings", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--config", dir.Path()});
        CliResult r = runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    CliResult r = runCli({"settings", "show", "--config", dir.Path()});
    for (const auto &c : cases)
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.shown << "\n" << r.out;
    EXPECT_NE(readFile(ConfFile(dir)).find("InitialDrawer=int:150"), std::string::npos);
}

TEST(CliSettings, BadValuesAreUsageErrorsAndChangeNothing)
{
    testsupport::TempFolder dir;
    ASSERT_EQ(runCli({"settings", "set", "Device", "1", "--config", dir.Path()}).exitCode, 0);
    const std::string before = readFile(ConfFile(dir));
    const std::vector<std::vector<std::string>> bad = {
        {"Device", "3"},         {"Device", "one"}, {"InitialDrawer", "-5"}, {"InitialDrawer", "1.5"},
        {"MustDrawer", "maybe"}, {"Colour", "red"}, {"Password", "x"},       {"Company"},
    };
    for (const auto &b : bad) {
        std::vector<std::string> args = {"settings", "set"};
        args.insert(args.end(), b.begin(), b.end());
        args.insert(args.end(), {"--config", dir.Path()});
        CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, 2) << b[0];
        EXPECT_FALSE(r.err.empty()) << b[0];
    }
    EXPECT_EQ(readFile(ConfFile(dir)), before);
}

TEST(CliSettings, PasswordIsReadFromStandardInputAndStoredAsDigest)
{
    testsupport::TempFolder dir;
    CliResult r = runCli({"settings", "password", "--config", dir.Path()}, "abc\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string conf = readFile(ConfFile(dir));
    EXPECT_NE(conf.find("Password=string:PBKDF2-SHA1:"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("A9993E364706816ABA3E25717850C26C9CD0D89D"), std::string::npos) << "not the plain SHA-1";
    EXPECT_EQ(conf.find("abc\n"), std::string::npos);
    EXPECT_NE(runCli({"settings", "show", "--config", dir.Path()}).out.find("\nPassword=(set)\n"), std::string::npos);

    EXPECT_EQ(runCli({"settings", "password", "--config", dir.Path()}, "\n").exitCode, 2) << "empty password";
    EXPECT_EQ(runCli({"settings", "password", "--config", dir.Path()}, "").exitCode, 2) << "no input";
    ASSERT_EQ(runCli({"settings", "password", "--clear", "--config", dir.Path()}).exitCode, 0);
    EXPECT_NE(readFile(ConfFile(dir)).find("Password=string:\n"), std::string::npos);
}

TEST(CliSettings, DatabaseLoginIsReadFromStandardInputNeverPrinted)
{
    testsupport::TempFolder dir;
    CliResult r = runCli({"settings", "db-login", "--user", "till1", "--config", dir.Path()}, "s3cret\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
    std::string conf = readFile(ConfFile(dir));
    EXPECT_NE(conf.find("DatabaseUser=string:till1\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("DatabasePassword=string:s3cret\n"), std::string::npos) << conf;
    EXPECT_EQ(runCli({"settings", "show", "--config", dir.Path()}).out.find("s3cret"), std::string::npos);

    // Bad entries are refused and leave the stored login as it was.
    EXPECT_EQ(runCli({"settings", "db-login", "--config", dir.Path()}, "\n").exitCode, 2) << "empty password";
    EXPECT_EQ(runCli({"settings", "db-login", "--config", dir.Path()}, "").exitCode, 2) << "no input";
    EXPECT_EQ(runCli({"settings", "db-login", "--clear", "--user", "x", "--config", dir.Path()}).exitCode, 2);
    EXPECT_EQ(readFile(ConfFile(dir)), conf);

    ASSERT_EQ(runCli({"settings", "db-login", "--clear", "--config", dir.Path()}).exitCode, 0);
    conf = readFile(ConfFile(dir));
    EXPECT_EQ(conf.find("DatabaseUser"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("DatabasePassword"), std::string::npos) << conf;
}

TEST(CliSettings, UnwritableConfigFails)
{
    testsupport::TempFolder dir;
    writeFile(dir.File("blocker"), "a file where a folder must go");
    CliResult r = runCli({"settings", "set", "Company", "X", "--config", dir.File("blocker")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

// Only a missing settings file means defaults: one that is there and cannot be read stops every
// command that reads the settings, with the file named, and nothing is written over it.
TEST(CliSettings, SettingsFileThatCannotBeReadIsAnError)
{
    testsupport::TempFolder dir;
    const std::string conf = ConfFile(dir);
    struct Case {
        const char *what;
        std::function<void()> make;
    } cases[] = {
        {"link loop", [&] { std::filesystem::create_symlink("V1.conf", conf); }},
        {"dangling link", [&] { std::filesystem::create_symlink(dir.File("gone.conf"), conf); }},
        {"FIFO",
         [&] {
             ASSERT_EQ(testsupport::RunProcess({"mkfifo", conf}, {}, true).ExitCode, 0);
         }},
    };
    for (const auto &c : cases) {
        std::filesystem::remove_all(dir.File("Tallywise"));
        std::filesystem::create_directories(dir.File("Tallywise"));
        c.make();
        const std::vector<std::vector<std::string>> commands = {
            {"settings", "show", "--config", dir.Path()},
            {"settings", "set", "Company", "X", "--config", dir.Path()},
            {"settings", "password", "--clear", "--config", dir.Path()},
            {"settings", "db-login", "--clear", "--config", dir.Path()},
        };
        for (const auto &args : commands) {
            const CliResult r = runCli(args);
            EXPECT_EQ(r.exitCode, 1) << c.what << ": " << args[1] << "\n" << r.out;
            EXPECT_NE(r.err.find(conf), std::string::npos) << c.what << ": " << args[1] << ": " << r.err;
            EXPECT_EQ(r.out.find("(absent: defaults)"), std::string::npos) << c.what;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.File("gone.conf"))) << c.what << ": nothing made behind the link";
        EXPECT_TRUE(std::filesystem::is_symlink(conf) || std::filesystem::is_fifo(conf))
            << c.what << ": left as it was";
    }
}

TEST(CliLang, CheckListsMissingKeys)
{
    testsupport::TempFolder dir;
    writeFile(dir.File("ok.lang"), "[enUS]\nA=a\nB=b\n[nlNL]\nb=B\nA=A\n");
    CliResult ok = runCli({"lang", "check", dir.File("ok.lang")});
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    EXPECT_NE(ok.out.find("[nlNL] 2 keys"), std::string::npos) << ok.out;

    writeFile(dir.File("gap.lang"), "[enUS]\nA=a\nB=b\n[nlNL]\nA=A\nC=c\n[deDE]\nA=a\nB=b\nC=c\n");
    CliResult gap = runCli({"lang", "check", dir.File("gap.lang")});
    EXPECT_EQ(gap.exitCode, 1);
    EXPECT_NE(gap.out.find("[enUS] 2 keys\n  missing: C\n"), std::string::npos) << gap.out;
    EXPECT_NE(gap.out.find("[nlNL] 2 keys\n  missing: B\n"), std::string::npos) << gap.out;
    EXPECT_NE(gap.err.find("2 missing translations"), std::string::npos) << gap.err;

    EXPECT_EQ(runCli({"lang", "check", dir.File("absent.lang")}).exitCode, 1);
    writeFile(dir.File("empty.lang"), "; nothing\n");
    EXPECT_EQ(runCli({"lang", "check", dir.File("empty.lang")}).exitCode, 1);
}

TEST(CliLang, TheBundledTranslationFileIsComplete)
{
    // The file joined from the fragments and placed beside the program.
    CliResult r = runCli({"lang", "check"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}
