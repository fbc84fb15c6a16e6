// tallywise-cli db ...: the counting database for administrators and scripts.
// Every command takes --db PATH (a local file or host:/path on a Firebird server); without it the
// configured database is used. Database failures print Firebird's own message (or the module's, for
// a missing file, a file in use or a text too long) and exit 1. Only `db init` creates a database.
#include "cli/CliCommand.h"

#include "data/Database.h"
#include "dataset/Amount.h"
#include "dataset/DataSetCsv.h"
#include "shell/Csv.h"
#include "shell/Settings.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

namespace {

const char *const kDbOption = "--db";

// Only `db init` creates a missing local file; every other command names the path it did not find,
// so a mistyped --db never leaves an empty database behind.
TDatabaseOptions databaseOptions(const cli::Args &opts, bool createIfMissing = false)
{
    TSettings settings;
    settings.Load();
    TDatabaseOptions options = TDatabaseOptions::FromSettings(settings);
    options.CreateIfMissing = createIfMissing;
    options.ProbeInChild = true; // a damaged file ends a copy of this process, not this one
    if (auto db = opts.value(kDbOption)) {
        if (db->empty())
            throw cli::UsageError("--db needs a database path");
        options.DatabaseName = *db;
    }
    return options;
}

// Days since 30 December 1899 of a civil date (proleptic Gregorian).
long daysFromCivil(long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468 + 25569; // 1970-01-01 is day 25569
}

void civilFromDays(long z, long &y, unsigned &m, unsigned &d)
{
    z -= 25569;
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

double nowAsDateTime()
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<double>(daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)) +
           (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" ('T' may separate date and time).
double parseDateTime(const std::string &text)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep = 0;
    // Each form must take the whole text: "10:00 PM" or "10:00+02:00" would otherwise be stored
    // as 10:00 with the rest dropped.
    int used = -1;
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used);
    bool ok = n == 3 && used == static_cast<int>(text.size());
    if (!ok) {
        used = -1;
        n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &used);
        ok = n == 6 && used == static_cast<int>(text.size());
    }
    if (!ok) {
        used = -1;
        n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s, &used);
        ok = n == 7 && used == static_cast<int>(text.size());
    }
    ok = ok && (n == 3 || sep == ' ' || sep == 'T');
    if (!ok || y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0)
        throw cli::UsageError("--when must be YYYY-MM-DD[ HH:MM[:SS]], not \"" + text + "\"");
    // Well formed, but no date or time the program keeps: say so rather than repeat the form.
    if (y < 100)
        throw cli::UsageError("--when is out of range: \"" + text + "\" (years run from 0100 to 9999)");
    if (mo < 1 || mo > 12 || d < 1 || d > 31)
        throw cli::UsageError("--when names no such day: \"" + text + "\"");
    if (h > 23 || mi > 59 || s > 59)
        throw cli::UsageError("--when names no such time: \"" + text + "\"");
    long day = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    long y2;
    unsigned m2, d2;
    civilFromDays(day, y2, m2, d2);
    if (static_cast<int>(m2) != mo || static_cast<int>(d2) != d)
        throw cli::UsageError("--when names no such day: \"" + text + "\"");
    // A local time the clocks skip when they are put forward does not exist: mktime moves it.
    std::tm local{};
    local.tm_year = y - 1900;
    local.tm_mon = mo - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = mi;
    local.tm_sec = s;
    local.tm_isdst = -1;
    if (std::mktime(&local) != static_cast<std::time_t>(-1) &&
        (local.tm_hour != h || local.tm_min != mi || local.tm_mday != d))
        throw cli::UsageError("--when names a local time that does not exist (the clocks skip it): \"" + text + "\"");
    // Days before 30 December 1899 count down while their time of day still counts up: -1.25 is
    // 29 December 1899, 06:00 (as the database stores it).
    const double time = (h * 3600 + mi * 60 + s) / 86400.0;
    return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

std::string formatDateTime(double value)
{
    // The day is the whole part, the time of day the fraction's size (see parseDateTime).
    long day = static_cast<long>(std::trunc(value));
    long seconds = std::lround(std::fabs(value - static_cast<double>(day)) * 86400.0);
    if (seconds >= 86400) {
        day += value < 0 ? -1 : 1;
        seconds -= 86400;
    }
    long y;
    unsigned m, d;
    civilFromDays(day, y, m, d);
    char text[40];
    std::snprintf(text, sizeof text, "%04ld-%02u-%02u %02ld:%02ld:%02ld", y, m, d, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// Tabs and line breaks in names would break the columns of the plain listing, and other control
// characters (ESC starting a terminal's escape sequence, DEL, the C1 controls) would let a stored
// name retitle, recolour or rewrite the user's terminal: all of them are shown as a space. The
// stored text is not changed.
std::string plainCell(std::string text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            text[i] = ' ';
        // C1 controls in UTF-8: C2 80 .. C2 9F (U+0080 .. U+009F; U+009B is a one-character CSI).
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            text.replace(i, 2, " ");
    }
    return text;
}

int runDbInit(const std::vector<std::string> &args)
{
    cli::Args opts(args, {kDbOption});
    opts.expectPositional(0, "no arguments");
    TdmDatabase db(databaseOptions(opts, true));
    db.EnsureConnected();
    std::cout << "Database ready: " << db.DatabaseName() << "\n";
    return 0;
}

int runDbUsers(const std::vector<std::string> &args)
{
    cli::Args opts(args, {kDbOption});
    opts.expectPositional(0, "no arguments");
    TdmDatabase db(databaseOptions(opts));
    IMemDataSetPtr users = db.GetUsers();
    for (TMemRecord *r = users->First(); r; r = r->Next())
        std::cout << r->GetInteger("ID") << "\t" << plainCell(r->GetAnsiString("NAME")) << "\t"
                  << r->GetInteger("STATUS") << "\n";
    return 0;
}

int runDbAddUser(const std::vector<std::string> &args)
{
    cli::Args opts(args, {kDbOption});
    opts.expectPositional(1, "the user's NAME");
    const std::string &name = opts.positional()[0];
    if (name.empty())
        throw cli::UsageError("the user's NAME must not be empty");
    TdmDatabase db(databaseOptions(opts));
    const auto id = db.AddUser(name);
    std::cout << id << "\n";
    cli::FlushOutputAfter("user " + std::to_string(id) + " was added");
    return 0;
}

int runDbCountings(const std::vector<std::string> &args)
{
    cli::Args opts(args, {kDbOption}, {"--csv"});
    opts.expectPositional(0, "no arguments");
    TdmDatabase db(databaseOptions(opts));
    IMemDataSetPtr countings = db.GetCountings();
    const bool csv = opts.has("--csv");
    const char *sep = csv ? ";" : "\t"; // ";" as every CSV the program writes
    std::cout << "ID" << sep << "USERID" << sep << "WHEN" << sep << "VALUTA" << sep << "CASHDRAWER" << sep
              << "COMPANYNAME" << sep << "TOTALVALUE\n";
    for (TMemRecord *r = countings->First(); r; r = r->Next()) {
        auto text = [&](const char *field) {
            std::string v = r->GetAnsiString(field);
            return csv ? CsvTextCell(v, ';') : plainCell(v);
        };
        std::cout << r->GetInteger("ID") << sep << r->GetInteger("USERID") << sep
                  << formatDateTime(r->GetDouble("WHEN")) << sep << text("VALUTA") << sep << text("CASHDRAWER") << sep
                  << text("COMPANYNAME") << sep
                  << (r->IsNull("TOTALVALUE") ? std::string() : amount::Format(r->GetInt64("TOTALVALUE"), 2)) << "\n";
    }
    return 0;
}

// The values dataset of a counting: the given file, checked for the four fields of a counting's
// values, or a single grand-total row.
IMemDataSetPtr valuesDataSet(const std::optional<std::string> &file, std::int64_t total)
{
    if (!file) {
        IMemDataSetPtr values = TdmDatabase::NewValuesDataSet();
        TMemRecord *r = values->Append();
        r->SetInteger(0, 5);
        r->SetAnsiString(1, "Total");
        r->SetInteger(2, 0);
        r->SetCurrency(3, total);
        return values;
    }
    IMemDataSetPtr values = ReadDataSetCsvFile(*file);
    IMemDataSetPtr expected = TdmDatabase::NewValuesDataSet();
    bool ok = values->FieldCount() == expected->FieldCount();
    for (int i = 0; ok && i < expected->FieldCount(); ++i)
        ok = values->FieldName(i) == expected->FieldName(i) && values->FieldType(i) == expected->FieldType(i);
    if (!ok)
        throw cli::CommandError(*file + ": the values of a counting need the fields Type:Integer;Name:AnsiString;"
                                        "Count:Integer;Total:Currency");
    return values;
}

// An amount option in currency units with up to four decimals, in 1/10000 units.
std::int64_t amountOption(const cli::Args &opts, const char *name)
{
    const std::string text = opts.required(name);
    amount::ParseError why{};
    const auto parsed = amount::Parse(text, 4, why);
    if (!parsed && why == amount::ParseError::OutOfRange)
        throw cli::UsageError(std::string(name) + " is out of range: \"" + text + "\" (amounts run from " +
                              amount::RangeText() + ")");
    if (!parsed)
        throw cli::UsageError(std::string(name) + " must be an amount with up to four decimals, not \"" + text + "\"");
    return *parsed;
}

// The values row of the cash the till was expected to hold (type 6, after the total).
constexpr std::int32_t kExpectedType = 6;

void addExpected(const IMemDataSetPtr &values, std::int64_t expected)
{
    const int type = values->FieldByName("Type");
    for (TMemRecord *r = values->First(); r; r = r->Next())
        if (r->GetInteger(type) == kExpectedType)
            throw cli::UsageError("--expected is given twice: the values file holds an expected amount (type 6)");
    TMemRecord *r = values->Append();
    r->SetInteger(0, kExpectedType);
    r->SetAnsiString(1, "Expected");
    r->SetInteger(2, 0);
    r->SetCurrency(3, expected);
}

int runDbAddCounting(const std::vector<std::string> &args)
{
    cli::Args opts(args, {kDbOption, "--user", "--till", "--company", "--currency", "--total", "--values", "--when",
                          "--expected"});
    opts.expectPositional(0, "no positional arguments");
    const long long user = opts.integer("--user", -1, INT32_MIN, INT32_MAX);
    if (!opts.value("--user"))
        throw cli::UsageError("missing --user (an employee ID, or -1 for none)");
    const std::string till = opts.required("--till");
    const std::string company = opts.required("--company");
    const std::string currency = opts.required("--currency");
    const std::int64_t total = amountOption(opts, "--total");
    const double when = opts.value("--when") ? parseDateTime(*opts.value("--when")) : nowAsDateTime();
    IMemDataSetPtr values = valuesDataSet(opts.value("--values"), total);
    if (opts.value("--expected")) {
        const std::int64_t expected = amountOption(opts, "--expected");
        if (expected < 0)
            throw cli::UsageError("--expected is cash the till should hold: 0 or more, not \"" +
                                  *opts.value("--expected") + "\"");
        addExpected(values, expected);
    }

    TdmDatabase db(databaseOptions(opts));
    const auto id = db.AddCounting(static_cast<std::int32_t>(user), TdmDatabase::EncodeValues(values), when, currency,
                                   till, company, total);
    std::cout << id << "\n";
    cli::FlushOutputAfter("counting " + std::to_string(id) + " was stored");
    return 0;
}

} // namespace

std::vector<cli::Command> cli::DbCommands()
{
    return {
        cli::Command{"db init", "create the database (when missing) and check that it opens",
                     "usage: tallywise-cli db init [--db PATH]\n"
                     "Opens the database, creating a missing local file with the full schema, and restores\n"
                     "the anonymous user row when it is missing. PATH is a local file or host:/path/file.fdb\n"
                     "on a Firebird server (host/port:/path for another port); default: the configured one.\n",
                     &runDbInit},
        cli::Command{"db users", "list the users (employees)",
                     "usage: tallywise-cli db users [--db PATH]\n"
                     "Prints one line per user: ID, NAME and STATUS (1 active, 0 inactive), tab-separated.\n",
                     &runDbUsers},
        cli::Command{"db add-user", "add a user and print the new ID",
                     "usage: tallywise-cli db add-user NAME [--db PATH]\n"
                     "Adds an active user named NAME (at most 64 characters; bytes in databases made by\n"
                     "earlier versions) and prints its ID.\n",
                     &runDbAddUser},
        cli::Command{
            "db countings", "list the stored countings",
            "usage: tallywise-cli db countings [--csv] [--db PATH]\n"
            "Prints a header and one line per counting: ID, USERID, WHEN (YYYY-MM-DD HH:MM:SS),\n"
            "VALUTA, CASHDRAWER, COMPANYNAME and TOTALVALUE (in currency units), tab-separated,\n"
            "or as CSV with --csv (\";\" separated; fields holding \";\", quotes or line breaks are quoted).\n",
            &runDbCountings},
        cli::Command{
            "db add-counting", "store a counting and print its new ID",
            "usage: tallywise-cli db add-counting --user ID --till TEXT --company TEXT --currency CODE\n"
            "                                     --total AMOUNT [--values FILE.csv] [--when DATETIME]\n"
            "                                     [--expected AMOUNT] [--db PATH]\n"
            "Stores a counting. ID is an employee ID or -1 for none; AMOUNT is in currency units with\n"
            "up to four decimals (stored as whole hundredths, halves to even). FILE.csv holds the\n"
            "counting's lines in the dataset CSV form of `dataset dump` (header Type:Integer;\n"
            "Name:AnsiString;Count:Integer;Total:Currency, flags optional); a dump of a counting's\n"
            "values file is accepted as it is. Without it a single grand-total line is stored.\n"
            "--expected stores the cash the till should have held (0 or more); the report shows what\n"
            "the total is over or short of it. DATETIME is YYYY-MM-DD[ HH:MM[:SS]] local time; default: now. Till "
            "and company are\n"
            "limited to 10 and 80 characters (bytes in databases made by earlier versions); a\n"
            "failure stores nothing. The database must exist (`db init` creates it).\n",
            &runDbAddCounting},
    };
}
