// Texts against the column limits of the database module: UTF-8 columns in new databases count
// characters, the columns of databases made before (no character set) count bytes; either way a
// text too long is refused with the module's message before the database sees it, and what is
// stored reads back byte for byte. Also: a missing file where the caller may not create one.
#include "DatabaseTestSupport.h"
#include "QueryColumn.h"
#include "base/Utf8Text.h"
#include "data/Database.h"
#include "data/FirebirdClient.h"
#include "dataset/MemDataSet.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

dbtest::PrivateFirebirdLock g_lock;

// Appends piece the given number of times; zero or fewer gives an empty string, and ten copies of
// a two-byte piece give 20 bytes.
std::string repeat(std::string_view piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// 10 characters in 11 bytes.
const std::string kSud = "Kasse S\xC3\xBC"
                         "d1";
const std::string kLodz = "\xC5\x81\xC3\xB3\x64\xC5\xBA"; // "Łódź": 4 characters, 7 bytes
const std::string kEuroNote = "\xF0\x9F\x92\xB6";         // one character of 4 bytes

// The first column of every row of a query, as UTF-8.
std::vector<std::string> column(const std::string &database, const std::string &sql)
{
    return dbtest::QueryColumn(database, sql, "UTF8", dbtest::Padding::Keep);
}

// Builds a one-row values sheet (kind 5, text "Total", count 0, value 10000) and encodes it. Each
// call yields the same bytes, so a stored counting's values can be compared with a fresh call.
std::string values()
{
    IMemDataSetPtr v = TdmDatabase::NewValuesDataSet();
    TMemRecord *r = v->Append();
    r->SetInteger(0, 5);
    r->SetAnsiString(1, "Total");
    r->SetInteger(2, 0);
    r->SetCurrency(3, 10000);
    return TdmDatabase::EncodeValues(v);
}

// A complete sequence counts as one character, while a byte that doesn't complete one counts
// alone. A lone lead byte gives 1, two stray bytes give 2, and "a", a cut-off two-byte start of a
// three-byte sequence and "z" give 4.
TEST(Utf8CharacterCount, CountsCharactersAndEveryBrokenByteAlone)
{
    const struct {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},        {"Kasse 1", 7}, {kSud, 10},      {kLodz, 4},
        {kEuroNote, 1}, {"\xC3", 1},    {"\xFF\xFE", 2}, {"a\xE2\x82z", 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utf8CharacterCount(c.text), c.count) << c.text;
}

// Members are built in declaration order: dir exists before path names a file in it, and path is
// set before db is built from it. Reordering them would build db from a path not yet set.
class DatabaseTextTest : public ::testing::Test {
protected:
    testsupport::TempFolder dir;
    std::string path = dir.File("msdata.fdb");
    TdmDatabase db{TDatabaseOptions{path}};

    // The error message of `f`, or "" when it did not throw ETextTooLong; nothing is stored then.
    template <typename F> std::string refusal(F &&f)
    {
        try {
            f();
        } catch (const ETextTooLong &e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(DatabaseTextTest, NewDatabasesCountCharactersAndStoreTheBytesUnchanged)
{
    struct Case {
        const char *what;
        std::string till, company;
    };
    // Several cases go past 10 or 80 in bytes while staying within them in characters. For
    // example, ten four-byte characters take 40 bytes. So all of them are stored only if the
    // limits count characters.
    const Case cases[] = {
        {"10 characters in 11 bytes", kSud, "Bakkerij"},
        {"Polish letters", kLodz, "Piekarnia " + kLodz},
        {"10 two-byte letters, 80 two-byte letters", repeat("\xC5\x82", 10), repeat("\xC3\xB3", 80)},
        {"four-byte characters", repeat(kEuroNote, 10), repeat(kEuroNote, 80)},
        {"at the limits in ASCII", std::string(10, 'T'), std::string(80, 'C')},
    };
    // ids keeps insertion order, and the loop below expects GetCountings to list the rows in that
    // same order.
    std::vector<std::int32_t> ids;
    for (const Case &c : cases)
        ids.push_back(db.AddCounting(-1, values(), 46000, "EUR", c.till, c.company, 10000));

    IMemDataSetPtr rows = db.GetCountings();
    ASSERT_EQ(rows->RecordCount(), static_cast<int>(std::size(cases)));
    TMemRecord *r = rows->First();
    for (std::size_t i = 0; i < std::size(cases); ++i, r = r->Next()) {
        EXPECT_EQ(r->GetAnsiString("CASHDRAWER"), cases[i].till) << cases[i].what;
        EXPECT_EQ(r->GetAnsiString("COMPANYNAME"), cases[i].company) << cases[i].what;
        // GetCounting reads a single row by its id, a second path besides the listing, and must
        // give the same texts.
        const TStoredCounting stored = db.GetCounting(ids[i]);
        EXPECT_EQ(stored.CashDrawer, cases[i].till) << cases[i].what;
        EXPECT_EQ(stored.CompanyName, cases[i].company) << cases[i].what;
        EXPECT_EQ(stored.ValuesBytes, values()) << "the values column still takes bytes as they are";
    }
    // The query below uses a connection of its own and expects characters/bytes per row in ID
    // order. Ten two-byte letters give 10/20, and ten four-byte characters give 10/40.
    db.Disconnect();
    // The engine stores characters, not a byte string it happens to pass through.
    EXPECT_EQ(column(path, "SELECT CHAR_LENGTH(CASHDRAWER) || '/' || OCTET_LENGTH(CASHDRAWER) FROM COUNTINGS "
                           "ORDER BY ID"),
              (std::vector<std::string>{"10/11", "4/7", "10/20", "10/40", "10/10"}));
}

TEST_F(DatabaseTextTest, TextsBeyondTheirColumnAreRefusedWithTheFieldAndItsLimit)
{
    struct Case {
        const char *what;
        std::string currency, till, company;
        const char *message;
    };
    // Each case is one past a limit in characters. The two-byte cases take 22 and 162 bytes and
    // still get the message about characters, so in a new database the refusal depends on
    // characters alone.
    const Case cases[] = {
        {"till of 11 characters", "EUR", kSud + "2", "C", "Till: at most 10 characters."},
        {"till of 11 Polish letters", "EUR", repeat("\xC5\x82", 11), "C", "Till: at most 10 characters."},
        {"company of 81 characters", "EUR", "T", std::string(81, 'C'), "Company: at most 80 characters."},
        {"company of 81 letters in 162 bytes", "EUR", "T", repeat("\xC3\xB3", 81), "Company: at most 80 characters."},
        {"currency of 11", std::string(11, 'E'), "T", "C", "Currency: at most 10 characters."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(refusal([&] { db.AddCounting(-1, values(), 46000, c.currency, c.till, c.company, 100); }), c.message)
            << c.what;
    // Zero rows shows that each refusal came before anything was written.
    EXPECT_EQ(db.GetCountings()->RecordCount(), 0);

    const std::string atLimit = repeat("\xC5\xBC", 64); // 64 letters "ż", 128 bytes
    const std::int32_t id = db.AddUser(atLimit);
    // A name of 65 two-byte letters (130 bytes) and a 65-byte ASCII name are both one over. The
    // same limit guards both insert and update, and the refusals leave the stored name as checked
    // below.
    for (const std::string &name : {repeat("\xC5\xBC", 65), std::string(65, 'x')}) {
        EXPECT_EQ(refusal([&] { db.AddUser(name); }), "Name: at most 64 characters.");
        EXPECT_EQ(refusal([&] { db.UpdateUser(name, 1, id); }), "Name: at most 64 characters.");
    }
    IMemDataSetPtr users = db.GetUsers();
    ASSERT_EQ(users->RecordCount(), 1);
    EXPECT_EQ(users->First()->GetAnsiString("NAME"), atLimit);

    // Shrinking the stored name from 128 bytes to 7 goes through the same update call that refused
    // the longer names.
    db.UpdateUser(kLodz, 0, id);
    EXPECT_EQ(db.GetUsers()->First()->GetAnsiString("NAME"), kLodz);
    // In a new database the limits count characters, so CountsBytes is false for the till.
    const TTextLimits limits = db.TextLimits();
    EXPECT_EQ(limits.CashDrawer.Length, 10u);
    EXPECT_FALSE(limits.CashDrawer.CountsBytes);
    EXPECT_EQ(limits.CompanyName.Length, 80u);
    EXPECT_EQ(limits.UserName.Length, 64u);
}

// A database as earlier versions made it: the texts without a character set (their lengths are
// bytes), the procedures' text parameters alike, and `valuesSize` bytes for the values.
void createOldDatabase(const std::string &path, int valuesSize)
{
    // Character set NONE leaves strings unconverted on this connection, so the bound bytes reach
    // the columns as given.
    fb::Connection db;
    db.setDatabaseName(path);
    db.setUser("sysdba");
    db.setCharacterSet("NONE");
    db.createDatabase(4096);
    fb::Transaction tr(db);
    fb::Statement q(db, tr);
    const std::string utf8 = " CHARACTER SET UTF8";
    const std::string wide = "VARCHAR(" + std::to_string(CountingValuesCapacity) + ")";
    int texts = 0;
    for (std::string sql : TdmDatabase::SchemaStatements()) {
        // Every removal of the suffix adds one to texts, so the assertion after the loop counts
        // text declarations stripped over all statements.
        for (std::size_t at; (at = sql.find(utf8)) != std::string::npos; ++texts)
            sql.erase(at, utf8.size());
        const std::string narrow = "VARCHAR(" + std::to_string(valuesSize) + ")";
        // Advancing by narrow.size() skips the text just written, so it is never matched again. If
        // narrow equals wide, restarting at the same place would match forever.
        for (std::size_t at = 0; (at = sql.find(wide, at)) != std::string::npos; at += narrow.size())
            sql.replace(at, wide.size(), narrow);
        q.setSql(sql);
        q.prepare();
        q.execute();
        // Each statement is committed on its own before the next one is prepared.
        tr.commit();
    }
    ASSERT_EQ(texts, 8) << "three columns and their parameters, the user name and its parameter";
    // What earlier versions stored: UTF-8 of a till at its byte limit, and a company in Latin-1.
    q.setSql("select ID from ADDCOUNTING( ?, ?, ?, ?, ?, ?, ? )");
    q.prepare();
    q.bindInteger(0, -1);
    q.bindDateTime(1, 46000);
    q.bindString(2, values());
    q.bindString(3, "EUR");
    // The till is 10 bytes, exactly the byte limit of the old column.
    q.bindString(4, "Kasse S\xC3\xBC"
                    "d");
    q.bindString(5, "Caf\xE9 M\xFCller");
    q.bindInt64(6, 1234);
    q.open();
    q.closeCommit();
    q.setSql("select ID from ADDUSER( ? )");
    q.prepare();
    q.bindString(0, kLodz);
    q.open();
    q.closeCommit();
}

// Each test runs once for each values column size listed in INSTANTIATE_TEST_SUITE_P.
class OldDatabaseTextTest : public DatabaseTextTest, public ::testing::WithParamInterface<int> {};

TEST_P(OldDatabaseTextTest, KeepsItsBytesAndCountsTheLimitsInBytes)
{
    // The test relies on db opening the file only at its first query, so the old database made
    // here is the one it reads.
    createOldDatabase(path, GetParam());
    IMemDataSetPtr rows = db.GetCountings();
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->First()->GetAnsiString("CASHDRAWER"), "Kasse S\xC3\xBC"
                                                          "d");
    EXPECT_EQ(rows->First()->GetAnsiString("COMPANYNAME"), "Caf\xE9 M\xFCller") << "stored bytes come back as they are";
    EXPECT_EQ(db.GetUsers()->First()->GetAnsiString("NAME"), kLodz);

    const TTextLimits limits = db.TextLimits();
    EXPECT_TRUE(limits.CashDrawer.CountsBytes);
    EXPECT_EQ(limits.CashDrawer.Length, 10u);
    EXPECT_TRUE(limits.CompanyName.CountsBytes);
    EXPECT_TRUE(limits.UserName.CountsBytes);
    EXPECT_EQ(limits.UserName.Length, 64u);

    // Old databases append this sentence, because their limits count bytes while the message still
    // speaks of characters.
    const std::string bytesMessage = " Letters with accents and other characters outside A-Z count as two or more.";
    // kSud is 11 bytes, 41 two-byte letters are 82 bytes and 33 are 66. Each is over 10, 80 or 64
    // bytes, though within those counts in characters.
    EXPECT_EQ(refusal([&] { db.AddCounting(-1, values(), 46000, "EUR", kSud, "C", 100); }),
              "Till: at most 10 characters." + bytesMessage);
    EXPECT_EQ(refusal([&] { db.AddCounting(-1, values(), 46000, "EUR", "T", repeat("\xC3\xB3", 41), 100); }),
              "Company: at most 80 characters." + bytesMessage);
    EXPECT_EQ(refusal([&] { db.AddUser(repeat("\xC5\xBC", 33)); }), "Name: at most 64 characters." + bytesMessage);

    // The accepted texts sit exactly on the byte limits: 6 + 4 = 10 bytes for the till, 40 x 2 =
    // 80 for the company and 32 x 2 = 64 for the name.
    const std::string till = "Kasse " + kLodz.substr(0, 4); // "Kasse Łó": 10 bytes
    const std::string company = repeat("\xC3\xB3", 40);
    const std::int32_t id = db.AddCounting(-1, values(), 46001, "EUR", till, company, 100);
    const std::int32_t user = db.AddUser(repeat("\xC5\xBC", 32));
    db.Disconnect();
    // A fresh TdmDatabase reads back after db is closed, so the checks cover what reached the
    // file.
    TdmDatabase reader(TDatabaseOptions{path});
    const TStoredCounting stored = reader.GetCounting(id);
    EXPECT_EQ(stored.CashDrawer, till);
    EXPECT_EQ(stored.CompanyName, company);
    // Last() must be the user just added, placed after the one createOldDatabase wrote.
    EXPECT_EQ(reader.GetUsers()->Last()->GetInteger("ID"), user);
    EXPECT_EQ(reader.GetUsers()->Last()->GetAnsiString("NAME"), repeat("\xC5\xBC", 32));
    reader.Disconnect();
    // Widening the values column rewrote ADDCOUNTING; its text parameters kept the columns' kind.
    EXPECT_EQ(column(path, "SELECT COUNT(*) FROM RDB$PROCEDURE_PARAMETERS P JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                           "P.RDB$FIELD_SOURCE WHERE P.RDB$PROCEDURE_NAME = 'ADDCOUNTING' AND "
                           "COALESCE(F.RDB$CHARACTER_SET_ID, 0) <> 0 AND P.RDB$PARAMETER_NAME <> 'VALUES'"),
              std::vector<std::string>{"0"});
    // Two rows: the one createOldDatabase wrote and the one added above. The refused attempts left
    // none.
    EXPECT_EQ(column(path, "SELECT COUNT(*) FROM COUNTINGS"), std::vector<std::string>{"2"});
}

// 2048: the first databases, whose values column is widened on connect; 32765: already wide.
INSTANTIATE_TEST_SUITE_P(ValuesSizes, OldDatabaseTextTest, ::testing::Values(2048, 32765));

TEST_F(DatabaseTextTest, MissingFileIsNamedAndNotCreatedWhenTheOptionsSaySo)
{
    // With CreateIfMissing off, the first query and later calls throw EDatabaseMissing naming the
    // file, and no file is made.
    TDatabaseOptions options{dir.File("typo.fdb")};
    options.CreateIfMissing = false;
    TdmDatabase reader(options);
    try {
        reader.GetCountings();
        ADD_FAILURE() << "a missing database was opened";
    } catch (const EDatabaseMissing &e) {
        EXPECT_EQ(std::string(e.what()), "the database file " + dir.File("typo.fdb") + " does not exist");
        EXPECT_EQ(e.DatabaseName(), dir.File("typo.fdb"));
    }
    EXPECT_THROW(reader.AddUser("Anna"), EDatabaseMissing);
    EXPECT_FALSE(std::filesystem::exists(dir.File("typo.fdb")));

    // By default (the program's first start) the file is made.
    EXPECT_EQ(db.GetCountings()->RecordCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    // An existing file opens with the option off.
    db.Disconnect();
    TDatabaseOptions existing{path};
    existing.CreateIfMissing = false;
    // The temporary opens the existing file with the option off and reads zero users.
    EXPECT_EQ(TdmDatabase(existing).GetUsers()->RecordCount(), 0);
}

} // namespace
