// The messages tallywise-cli gives for input a user can correct: each names what is wrong with the
// input itself (an amount or date out of range, a folder where a file belongs, an image format the
// command does not write), and values that look like options are taken as values.
#include "CliRunner.h"

#include "shell/Translations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One folder for the whole table: settings files, a database with one counting, a folder where
// files are expected. Placeholders in a row's arguments ("{tmp}", "{db}", "{id}") name them.
class CliMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string tmp = m_dir.Path().string();
        fs::create_directories(tmp + "/lock");
        ::setenv("FIREBIRD_LOCK", (tmp + "/lock").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp + "/home-config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (tmp + "/home-data").c_str(), 1);
        ::setenv("LC_ALL", "en_US.UTF-8", 1);

        fs::create_directories(tmp + "/folder");
        fs::create_directories(tmp + "/data:2026");
        fs::create_directories(tmp + "/caf\xE9");
        // A folder where the settings file belongs.
        fs::create_directories(tmp + "/conf-folder/Tallywise/V1.conf");
        auto settingsFile = [&](const std::string &root, const std::string &text) {
            fs::create_directories(tmp + "/" + root + "/Tallywise");
            writeFile(tmp + "/" + root + "/Tallywise/V1.conf", text);
        };
        settingsFile("conf-blanks", "Company = string:Bakker & Zn.\nDevice =int: 2\n");
        settingsFile("conf-range", "Device=int:99\nMustDrawer=int:1\nInitialDrawer=int:75\n");
        settingsFile("conf-raw", "LogoFile=string:C:\\\\logos\\\\shop.png\nCompany=string:\"Bakker\" & Zn.\n");
        writeFile(tmp + "/huge.csv", "Type:Integer;Name:AnsiString;Count:Integer;Total:Currency\n"
                                     "5;Total;0;1000000000000000\n");

        const CliResult init = runCli({"db", "init", "--db", tmp + "/shop.fdb"});
        ASSERT_EQ(init.exitCode, 0) << init.err;
        const CliResult added =
            runCli({"db", "add-counting", "--db", tmp + "/shop.fdb", "--user", "-1", "--till", "Till; 2", "--company",
                    "Bakker", "--currency", "EUR", "--total", "12.5", "--when", "2026-12-12 10:30:00"});
        ASSERT_EQ(added.exitCode, 0) << added.err;
        m_id = added.out.substr(0, added.out.find('\n'));
    }

    std::string Expand(std::string text) const
    {
        const std::map<std::string, std::string> names = {
            {"{tmp}", m_dir.Path().string()}, {"{db}", m_dir.File("shop.fdb")}, {"{id}", m_id}};
        for (const auto &[name, value] : names)
            for (std::size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, name.size(), value);
        return text;
    }

    testsupport::TempFolder m_dir{"tallywise-messages"};
    std::string m_id;
};

struct Row {
    const char *what;
    std::vector<std::string> args;
    int exitCode;
    bool onStdout;                 // the texts below are looked for in standard output, else in standard error
    std::vector<std::string> says; // every one of these
    std::vector<std::string> never;
};

const Row kRows[] = {
    // Amounts: one beyond the range says so; a malformed one keeps its message.
    {"total over the range",
     {"db", "add-counting", "--db", "{db}", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR",
      "--total", "1000000000000000"},
     2,
     false,
     {"--total is out of range: \"1000000000000000\"", "-922337203685477.5808 to 922337203685477.5807"},
     {"must be an amount"}},
    {"negative total over the range",
     {"db", "add-counting", "--db", "{db}", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR",
      "--total", "-99999999999999999999"},
     2,
     false,
     {"--total is out of range"},
     {"must be an amount"}},
    {"total with five decimals",
     {"db", "add-counting", "--db", "{db}", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR",
      "--total", "1.23456"},
     2,
     false,
     {"--total must be an amount with up to four decimals, not \"1.23456\""},
     {"out of range"}},
    {"currency cell over the range",
     {"db", "add-counting", "--db", "{db}", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR",
      "--total", "1", "--values", "{tmp}/huge.csv"},
     1,
     false,
     {"huge.csv: CSV line 2, field \"Total\": \"1000000000000000\" is out of range for a Currency"},
     {"is not a valid"}},

    // Dates: a well-formed date outside what is kept says so; the form is named only for malformed text.
    {"year before 100",
     {"db", "add-counting", "--db", "{db}", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR",
      "--total", "1", "--when", "0050-06-01"},
     2,
     false,
     {"--when is out of range: \"0050-06-01\" (years run from 0100 to 9999)"},
     {"must be YYYY-MM-DD"}},
    {"month 13",
     {"db", "add-counting", "--db", "{db}", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR",
      "--total", "1", "--when", "2026-13-01"},
     2,
     false,
     {"--when names no such day: \"2026-13-01\""},
     {"must be YYYY-MM-DD"}},
    {"hour 25",
     {"db", "add-counting", "--db", "{db}", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR",
      "--total", "1", "--when", "2026-01-01 25:00"},
     2,
     false,
     {"--when names no such time: \"2026-01-01 25:00\""},
     {"must be YYYY-MM-DD"}},
    {"malformed date",
     {"db", "add-counting", "--db", "{db}", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR",
      "--total", "1", "--when", "12/01/2026"},
     2,
     false,
     {"--when must be YYYY-MM-DD[ HH:MM[:SS]], not \"12/01/2026\""},
     {}},

    // Negative numbers are values.
    {"negative setting value",
     {"settings", "set", "InitialDrawer", "-5", "--config", "{tmp}/conf-neg"},
     2,
     false,
     {"InitialDrawer must be a whole number from 0 to 2147483647, not \"-5\""},
     {"unknown option"}},
    {"negative counting ID",
     {"report", "-1", "-o", "{tmp}/minus.pdf", "--db", "{db}"},
     1,
     false,
     {"no counting with ID -1 in "},
     {"unknown option"}},
    {"negative ID after --",
     {"report", "--db", "{db}", "-o", "{tmp}/minus.pdf", "--", "-2"},
     1,
     false,
     {"no counting with ID -2 in "},
     {}},
    {"a real unknown option", {"report", "1", "-x", "-o", "{tmp}/x.pdf"}, 2, false, {"unknown option -x"}, {}},

    // A folder where a file is expected, for every command that reads one.
    {"dataset dump", {"dataset", "dump", "{tmp}/folder"}, 1, false, {"{tmp}/folder is a folder"}, {"underflow"}},
    {"dataset build",
     {"dataset", "build", "{tmp}/folder", "-o", "{tmp}/x.dat"},
     1,
     false,
     {"{tmp}/folder is a folder"},
     {"underflow"}},
    {"png decode",
     {"png", "decode", "{tmp}/folder", "-o", "{tmp}/x.rgba"},
     1,
     false,
     {"{tmp}/folder is a folder"},
     {"corrupted"}},
    {"pdf info", {"pdf", "info", "{tmp}/folder"}, 1, false, {"{tmp}/folder is a folder"}, {"underflow"}},
    {"pdf render",
     {"pdf", "render", "{tmp}/folder", "-o", "{tmp}/x.png"},
     1,
     false,
     {"{tmp}/folder is a folder"},
     {"underflow"}},
    {"pdf print",
     {"pdf", "print", "{tmp}/folder", "-o", "{tmp}/x.pdf"},
     1,
     false,
     {"{tmp}/folder is a folder"},
     {"underflow"}},
    {"lang check", {"lang", "check", "{tmp}/folder"}, 1, false, {"{tmp}/folder is a folder"}, {"has no sections"}},
    {"counting values",
     {"db", "add-counting", "--db", "{db}", "--user", "-1", "--till", "T", "--company", "C", "--currency", "EUR",
      "--total", "1", "--values", "{tmp}/folder"},
     1,
     false,
     {"{tmp}/folder is a folder"},
     {"underflow", "no header line"}},
    {"report logo",
     {"report", "{id}", "-o", "{tmp}/logo.pdf", "--db", "{db}", "--logo", "{tmp}/folder"},
     1,
     false,
     {"the logo {tmp}/folder cannot be used: {tmp}/folder is a folder"},
     {}},
    {"settings show",
     {"settings", "show", "--config", "{tmp}/conf-folder"},
     1,
     false,
     {"{tmp}/conf-folder/Tallywise/V1.conf is a folder"},
     {}},
    {"settings set",
     {"settings", "set", "Company", "X", "--config", "{tmp}/conf-folder"},
     1,
     false,
     {"{tmp}/conf-folder/Tallywise/V1.conf is a folder"},
     {}},

    // A logo named on the command line must be there.
    {"missing logo",
     {"report", "{id}", "-o", "{tmp}/logo.pdf", "--db", "{db}", "--logo", "{tmp}/missing.png"},
     1,
     false,
     {"the logo {tmp}/missing.png cannot be used: ", "missing.png"},
     {}},

    // A scale unplugged during the read is not said to stay connected.
    {"scale removed while reading",
     {"scale", "read", "--simulate", "--fault", "removal"},
     1,
     false,
     {"the scale was unplugged during the read"},
     {"stays connected"}},
    {"scale not answering",
     {"scale", "read", "--simulate", "--fault", "no-answer"},
     1,
     false,
     {"the scale stays connected"},
     {"unplugged"}},

    // Settings files as people write them: blanks around "=", a value outside its range, stored text.
    {"blanks around =",
     {"settings", "show", "--config", "{tmp}/conf-blanks"},
     0,
     true,
     {"\nCompany=Bakker & Zn.\n", "\nDevice=2\n"},
     {}},
    {"device out of range",
     {"settings", "show", "--config", "{tmp}/conf-range"},
     0,
     true,
     {"\nDevice=0\n", "\nMustDrawer=1\n", "\nInitialDrawer=75\n"},
     {"Device=99"}},
    {"stored text as it is",
     {"settings", "show", "--config", "{tmp}/conf-raw"},
     0,
     true,
     {"\nLogoFile=C:\\logos\\shop.png\n", "\nCompany=\"Bakker\" & Zn.\n"},
     {"\\\\"}},

    // Image names that promise a format pdf render does not write.
    {"render to JPEG",
     {"pdf", "render", "{tmp}/any.pdf", "-o", "{tmp}/page.jpg"},
     2,
     false,
     {"-o must name a .png, .ppm or .pgm file (the formats pdf render writes), not \"{tmp}/page.jpg\""},
     {}},
    {"render without extension",
     {"pdf", "render", "{tmp}/any.pdf", "-o", "{tmp}/page"},
     2,
     false,
     {"-o must name a .png, .ppm or .pgm file"},
     {}},

    // The engine's own words only where they help: what is wrong in the user's terms.
    {"counting of an unknown user",
     {"db", "add-counting", "--db", "{db}", "--user", "999", "--till", "T", "--company", "C", "--currency", "EUR",
      "--total", "1"},
     1,
     false,
     {"there is no user with ID 999 in {db} (the counting was not stored)"},
     {"FOREIGN KEY", "FK_COUNTINGS_1", "ADDCOUNTING"}},
    {"user name not UTF-8",
     {"db", "add-user", "Jos\xE9", "--db", "{db}"},
     1,
     false,
     {"Name: not valid UTF-8 text"},
     {"Malformed string", "SQL error"}},
    {"till not UTF-8",
     {"db", "add-counting", "--db", "{db}", "--user", "-1", "--till", "\xC0\xAF", "--company", "C", "--currency", "EUR",
      "--total", "1"},
     1,
     false,
     {"Till: not valid UTF-8 text"},
     {"Malformed string", "SQL error"}},
    {"new database where no folder can be",
     {"db", "init", "--db", "{tmp}/huge.csv/new.fdb"},
     1,
     false,
     {"cannot create the database file {tmp}/huge.csv/new.fdb: Not a directory"},
     {".new-", "I/O error", "O_CREAT"}},

    // Local paths the engine cannot open are named, never sent to a server or left to its words.
    {"database folder with a colon",
     {"db", "init", "--db", "{tmp}/data:2026/shop.fdb"},
     1,
     false,
     {"the database path {tmp}/data:2026/shop.fdb holds \":\", which the database engine takes for a server's "
      "address"},
     {"network", "Unable to complete"}},
    {"database folder not in UTF-8",
     {"db", "init", "--db", "{tmp}/caf\xE9/shop.fdb"},
     1,
     false,
     {"is no UTF-8 text, and the database engine opens only such paths"},
     {}},

    // The countings list as CSV: ";" as every CSV of the program, quoted where needed.
    {"countings as CSV",
     {"db", "countings", "--csv", "--db", "{db}"},
     0,
     true,
     {"ID;USERID;WHEN;VALUTA;CASHDRAWER;COMPANYNAME;TOTALVALUE\n",
      "{id};-1;2026-12-12 10:30:00;EUR;\"Till; 2\";Bakker;12.50\n"},
     {","}},
};

} // namespace

TEST_F(CliMessages, EachMessageNamesWhatIsWrong)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args;
        for (const std::string &a : row.args)
            args.push_back(Expand(a));
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
        const std::string &text = row.onStdout ? r.out : r.err;
        for (const std::string &says : row.says)
            EXPECT_NE(text.find(Expand(says)), std::string::npos) << "expected: " << Expand(says) << "\ngot: " << text;
        for (const std::string &never : row.never)
            EXPECT_EQ(text.find(never), std::string::npos) << "not expected: " << never << "\ngot: " << text;
    }
    // The refused commands wrote nothing.
    for (const char *file : {"minus.pdf", "logo.pdf", "page.jpg", "x.dat", "x.rgba", "x.png"})
        EXPECT_FALSE(fs::exists(m_dir.File(file))) << file;
}

// Window titles: the platform adds the application title to every window's title, so the main
// window's own caption must not name the product again ("Tallywise - Cash Counting - Tallywise").
TEST(CliMessagesTranslations, MainWindowCaptionDoesNotRepeatTheApplicationTitle)
{
    const std::string file = (fs::path(TW_CLI_PATH).parent_path() / "tallywise.lang").string();
    ASSERT_TRUE(fs::exists(file)) << file;
    TTranslations table(TTranslations::TOptions{file, std::string(), false});
    ASSERT_FALSE(table.Sections().empty());
    for (const std::string &section : table.Sections()) {
        SCOPED_TRACE(section);
        table.SetLanguage(section);
        const std::string application = table.Translate("ApplicationTitle");
        const std::string caption = table.Translate("MainformTitle");
        ASSERT_FALSE(application.empty());
        EXPECT_NE(caption, "MainformTitle") << "translated";
        EXPECT_EQ(caption.find(application), std::string::npos) << caption;
    }
}
