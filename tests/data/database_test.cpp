// TdmDatabase and the Firebird client wrapper on real database files of the embedded engine.
#include "base/Assert.h"
#include "DatabaseTestSupport.h"
#include "QueryColumn.h"
#include "../support/SystemHelpers.h"
#include "data/FirebirdClient.h"
#include "data/Database.h"
#include "platform/SettingsStore.h"
#include "dataset/DataSetStream.h"
#include "shell/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

namespace {

// Lives for the whole test program, so whatever it holds spans every test in this file, from
// static initialization until exit.
dbtest::PrivateFirebirdLock g_lock;

// Reads the file through a connection of its own, not through TdmDatabase, and returns one trimmed
// string per row. Checks that call it after closeModule therefore see only what the module
// committed.
std::vector<std::string> column(const std::string &database, const std::string &sql)
{
    return dbtest::QueryColumn(database, sql, "", dbtest::Padding::Trim);
}

// Catalogue queries without ORDER BY give rows in no fixed order, so those checks compare sets;
// duplicate rows collapse into one.
std::set<std::string> asSet(const std::vector<std::string> &rows) { return {rows.begin(), rows.end()}; }

// Runs one statement as sysdba in a fresh connection and transaction and commits it, so a test can
// change the file behind the module's back. Callers close the module first so the two connections
// do not overlap.
void executeSql(const std::string &database, const std::string &sql)
{
    fb::Connection db;
    db.setDatabaseName(database);
    db.setUser("sysdba");
    db.setConnected(true);
    fb::Transaction tr(db);
    fb::Statement q(db, tr);
    q.setSql(sql);
    q.prepare();
    q.execute();
    tr.commit();
}

// Each test gets a new temporary folder and a module bound to a file in it that does not exist
// yet. The members must stay in this order, because path is built from dir and db is built from
// path.
class DatabaseTest : public ::testing::Test {
protected:
    testsupport::TempFolder dir;
    std::string path = dir.File("msdata.fdb");
    std::unique_ptr<TdmDatabase> db = std::make_unique<TdmDatabase>(TDatabaseOptions{path});

    // Closes the module's connection so a check may look at the file on its own.
    void closeModule() { db->Disconnect(); }

    // Builds a values data set with the given number of records and returns its encoded bytes, as
    // they go into VALUES. With rows = 2 it builds (0, "Row 0", 0, 0) and (1, "Row 1", 3, 12345).
    // The content is fixed for each count, so values(4) can be compared later with what was
    // stored.
    std::string values(int rows = 2)
    {
        IMemDataSetPtr v = TdmDatabase::NewValuesDataSet();
        for (int i = 0; i < rows; ++i) {
            TMemRecord *r = v->Append();
            r->SetInteger(0, i % 2);
            r->SetAnsiString(1, "Row " + std::to_string(i));
            r->SetInteger(2, i * 3);
            r->SetCurrency(3, i * 12345);
        }
        return TdmDatabase::EncodeValues(v);
    }

    // Reads through the module's own connection, so it also shows what that connection has not
    // committed.
    int countingRows() { return static_cast<int>(db->GetCountings()->RecordCount()); }
};

TEST_F(DatabaseTest, FirstStartCreatesTheFullSchema)
{
    // The file must be absent here so that EnsureConnected is the step that creates it along with
    // the schema.
    ASSERT_FALSE(std::filesystem::exists(path));
    db->EnsureConnected();
    ASSERT_TRUE(std::filesystem::exists(path));
    // The catalogue is read through the helper's own connection, so the module is closed before
    // the checks.
    closeModule();

    EXPECT_EQ(column(path, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), std::vector<std::string>{"4096"});
    EXPECT_EQ(column(path, "SELECT MON$SQL_DIALECT FROM MON$DATABASE"), std::vector<std::string>{"3"});
    // A system flag of 0 keeps only user-defined generators and tables out of the engine's own
    // catalogue entries.
    EXPECT_EQ(asSet(column(path, "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0")),
              (std::set<std::string>{"COUNTINGIDS", "USERIDS"}));
    EXPECT_EQ(asSet(column(path, "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0")),
              (std::set<std::string>{"COUNTINGS", "USERS"}));

    struct ColumnCase {
        const char *table;
        // Each entry has the form "name type length [csN] NN|N", for example "ID 8 4 NN".
        std::vector<std::string> columns; // in position order: name/type/length/character set/nullability
    };
    // RDB$FIELD_TYPE: 8 INTEGER, 16 BIGINT, 35 TIMESTAMP, 37 VARCHAR. Lengths of texts in characters;
    // character set 0 NONE (the enciphered values, bytes as they are), 4 UTF8.
    const ColumnCase cases[] = {
        {"COUNTINGS",
         {"ID 8 4 NN", "USERID 8 4 NN", "WHEN 35 8 NN", "VALUES 37 32765 cs0 NN", "VALUTA 37 10 cs4 NN",
          "CASHDRAWER 37 10 cs4 NN", "COMPANYNAME 37 80 cs4 NN", "TOTALVALUE 16 8 N"}},
        {"USERS", {"ID 8 4 NN", "NAME 37 64 cs4 NN", "STATUS 8 4 NN"}},
    };
    // For each column, builds the string in the form checked below. The length is the character
    // length if there is one, and the byte length otherwise. The " csN" part appears only when a
    // character set ID is set. 'NN' marks a NOT NULL flag. Rows come in field position order, so a
    // column moved to another place also fails.
    for (const ColumnCase &c : cases) {
        auto rows = column(path, std::string("SELECT TRIM(RF.RDB$FIELD_NAME) || ' ' || F.RDB$FIELD_TYPE || ' ' || "
                                             "COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH) || "
                                             "COALESCE(' cs' || F.RDB$CHARACTER_SET_ID, '') || ' ' || "
                                             "IIF(RF.RDB$NULL_FLAG = 1, 'NN', 'N') "
                                             "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                                             "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = '") +
                                     c.table + "' ORDER BY RF.RDB$FIELD_POSITION");
        EXPECT_EQ(rows, c.columns) << c.table;
    }
    // The STATUS default is stored as its source text, so it is compared as the literal clause.
    EXPECT_EQ(column(path, "SELECT CAST(RDB$DEFAULT_SOURCE AS VARCHAR(100)) FROM RDB$RELATION_FIELDS WHERE "
                           "RDB$RELATION_NAME = 'USERS' "
                           "AND RDB$FIELD_NAME = 'STATUS'"),
              std::vector<std::string>{"DEFAULT 1"});

    EXPECT_EQ(asSet(column(path, "SELECT TRIM(RDB$CONSTRAINT_NAME) || ' ' || TRIM(RDB$CONSTRAINT_TYPE) || ' ' || "
                                 "TRIM(RDB$RELATION_NAME) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE "
                                 "IN ('PRIMARY KEY', 'FOREIGN KEY')")),
              (std::set<std::string>{"PK_COUNTINGS PRIMARY KEY COUNTINGS", "PK_USERS PRIMARY KEY USERS",
                                     "FK_COUNTINGS_1 FOREIGN KEY COUNTINGS"}));
    // Follows the foreign key through its index segment to the column, and through the referenced
    // unique constraint to the table. The result is a single "column -> table" line.
    EXPECT_EQ(column(path, "SELECT TRIM(S.RDB$FIELD_NAME) || ' -> ' || TRIM(RC2.RDB$RELATION_NAME) FROM "
                           "RDB$REF_CONSTRAINTS R JOIN RDB$RELATION_CONSTRAINTS RC ON RC.RDB$CONSTRAINT_NAME = "
                           "R.RDB$CONSTRAINT_NAME JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
                           "JOIN RDB$RELATION_CONSTRAINTS RC2 ON RC2.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ "
                           "WHERE R.RDB$CONSTRAINT_NAME = 'FK_COUNTINGS_1'"),
              std::vector<std::string>{"USERID -> USERS"});
    // Trigger type 1 = before insert; both active, position 0.
    EXPECT_EQ(asSet(column(path, "SELECT TRIM(RDB$TRIGGER_NAME) || ' ' || TRIM(RDB$RELATION_NAME) || ' ' || "
                                 "RDB$TRIGGER_TYPE || ' ' || RDB$TRIGGER_SEQUENCE || ' ' || RDB$TRIGGER_INACTIVE "
                                 "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0")),
              (std::set<std::string>{"COUNTINGS_BI COUNTINGS 1 0 0", "USERS_BI USERS 1 0 0"}));
    // The numbers are the counts of input and output parameters of each procedure.
    EXPECT_EQ(asSet(column(path, "SELECT TRIM(RDB$PROCEDURE_NAME) || ' ' || RDB$PROCEDURE_INPUTS || ' ' || "
                                 "RDB$PROCEDURE_OUTPUTS FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0")),
              (std::set<std::string>{"ADDCOUNTING 7 1", "ADDUSER 1 1"}));
    // A new database holds exactly one user row, the built-in anonymous one, with ID and status of
    // -1.
    EXPECT_EQ(column(path, "SELECT ID || ' ' || NAME || ' ' || STATUS FROM USERS"),
              std::vector<std::string>{"-1 Anonymous -1"});
}

TEST_F(DatabaseTest, FirstStartHasNoVisibleUsersAndStoresAnAnonymousCounting)
{
    // No EnsureConnected is called first, so GetUsers connects by itself. A count of 0 while the
    // anonymous row exists in the table shows that the users data set leaves that row out.
    EXPECT_EQ(db->GetUsers()->RecordCount(), 0);
    // User -1 passes the foreign key only because the anonymous row exists. The returned ID comes
    // from the procedure.
    std::int32_t id = db->AddCounting(-1, values(), 46000.5, "EUR", "Till 1", "Bakker", 10000);
    EXPECT_GT(id, 0);
    TStoredCounting c = db->GetCounting(id);
    EXPECT_EQ(c.UserID, -1);
    // For user -1, EmployeeText returns the fallback text it is given.
    EXPECT_EQ(c.EmployeeText("Anonymous"), "Anonymous");
}

TEST_F(DatabaseTest, DeletedAnonymousRowComesBackOnConnect)
{
    db->EnsureConnected();
    closeModule();
    // Removes the built-in row while the module is closed, then confirms with an independent read
    // that it is gone.
    executeSql(path, "DELETE FROM USERS WHERE ID = -1");
    ASSERT_TRUE(column(path, "SELECT ID FROM USERS WHERE ID = -1").empty());

    // Connecting again must put the row back with the same ID, name and status.
    db->EnsureConnected();
    closeModule();
    EXPECT_EQ(column(path, "SELECT ID || ' ' || NAME || ' ' || STATUS FROM USERS WHERE ID = -1"),
              std::vector<std::string>{"-1 Anonymous -1"});
}

TEST_F(DatabaseTest, AddCountingReturnsIncreasingIdsAndStoresEveryColumn)
{
    std::int32_t user = db->AddUser("Anna");
    std::int32_t previous = 0;
    // Odd passes store the counting under the new user, and even passes under -1, so the last pass
    // (i = 4) has user -1. WHEN is 46000.25 + 4 = 46004.25. The total is 10000 × 4 = 40000, which
    // is stored as 400 hundredths.
    for (int i = 0; i < 5; ++i) {
        std::int32_t id = db->AddCounting(i % 2 ? user : -1, values(i), 46000.25 + i, "EUR", "T" + std::to_string(i),
                                          "Company", 10000 * i);
        // Each ID must be larger than the one before, so the records read back come in insertion
        // order.
        EXPECT_GT(id, previous);
        previous = id;
    }
    IMemDataSetPtr countings = db->GetCountings();
    ASSERT_EQ(countings->RecordCount(), 5);
    // The last record is expected to be the last one inserted, which is why its ID is compared
    // with previous.
    TMemRecord *last = countings->Last();
    EXPECT_EQ(last->GetInteger("ID"), previous);
    EXPECT_EQ(last->GetInteger("USERID"), -1);
    EXPECT_DOUBLE_EQ(last->GetDouble("WHEN"), 46004.25);
    EXPECT_EQ(last->GetAnsiString("VALUTA"), "EUR");
    EXPECT_EQ(last->GetAnsiString("CASHDRAWER"), "T4");
    EXPECT_EQ(last->GetAnsiString("COMPANYNAME"), "Company");
    EXPECT_EQ(last->GetInt64("TOTALVALUE"), 400);
    // The stored bytes must equal a fresh encoding of the same four records, which holds only
    // because values() is deterministic.
    EXPECT_EQ(last->GetAnsiString("VALUES"), values(4));
}

TEST_F(DatabaseTest, CountingsDataSetFollowsTheColumnTypes)
{
    db->AddCounting(-1, values(), 46000, "EUR", "T", "C", 0);
    IMemDataSetPtr countings = db->GetCountings();
    struct FieldCase {
        const char *name;
        TMemFieldType type;
        std::uint8_t flags;
    };
    // The flags follow the catalogue: ID is the primary key, and TOTALVALUE is the only column
    // that allows NULL, so it is marked optional.
    const FieldCase expected[] = {
        {"ID", mftInteger, mffKey},
        {"USERID", mftInteger, 0},
        {"WHEN", mftDouble, 0},
        {"VALUES", mftAnsiString, 0},
        {"VALUTA", mftAnsiString, 0},
        {"CASHDRAWER", mftAnsiString, 0},
        {"COMPANYNAME", mftAnsiString, 0},
        {"TOTALVALUE", mftInt64, mffOptional},
    };
    ASSERT_EQ(countings->FieldCount(), 8);
    // Fields are checked by position, so a change in order fails even when the set of names is the
    // same.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(countings->FieldName(i), expected[i].name);
        EXPECT_EQ(countings->FieldType(i), expected[i].type) << expected[i].name;
        EXPECT_EQ(countings->FieldFlags(i), expected[i].flags) << expected[i].name;
    }
    IMemDataSetPtr users = db->GetUsers();
    ASSERT_EQ(users->FieldCount(), 3);
    EXPECT_EQ(users->FieldFlags(0), mffKey);
    EXPECT_EQ(users->FieldType(1), mftAnsiString);
    EXPECT_EQ(users->FieldType(2), mftInteger);
}

// TotalToHundredths divides by 100 and rounds ties to even, with the same rule for negative
// amounts. 123450 → 1234.5 → 1234 and 123550 → 1235.5 → 1236 are ties. 123456 → 1234.56 → 1235
// rounds to the nearest value. 50 → 0 and 150 → 2 are ties at the small end. −123450 → −1234 shows
// the sign has no effect on the rule.
TEST(DatabaseRounding, TotalIsStoredInHundredthsWithHalvesToEven)
{
    struct Case {
        std::int64_t amount;
        std::int64_t hundredths;
    };
    const Case cases[] = {
        {123456, 1235},   {123450, 1234}, {123550, 1236}, {123449, 1234}, {123451, 1235},   {0, 0},
        {49, 0},          {50, 0},        {51, 1},        {150, 2},       {-123456, -1235}, {-123450, -1234},
        {-123550, -1236}, {-50, 0},       {-150, -2},     {-51, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TdmDatabase::TotalToHundredths(c.amount), c.hundredths) << c.amount;
}

TEST_F(DatabaseTest, TotalValueColumnHoldsRoundedHundredths)
{
    // The same conversion applies when a total is stored. The tie cases show that the stored value
    // is rounded and not truncated.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{123456, 1235}, {123450, 1234}, {-123450, -1234}};
    for (auto [amount, stored] : cases) {
        std::int32_t id = db->AddCounting(-1, values(), 46000, "EUR", "T", "C", amount);
        EXPECT_EQ(db->GetCounting(id).TotalValue, stored) << amount;
    }
}

TEST_F(DatabaseTest, TooLongTextFailsAndStoresNothing)
{
    struct Case {
        const char *what;
        std::string till, company, currency;
        std::string values;
        const char *message; // refused by the module before the database sees it
    };
    // Each case exceeds exactly one column by one character: till 10, company 80, currency 10.
    // Every other argument stays valid, so the message names only the field at fault.
    const Case cases[] = {
        {"till of 11", std::string(11, 'T'), "C", "EUR", {}, "Till: at most 10 characters."},
        {"company of 81", "T", std::string(81, 'C'), "EUR", {}, "Company: at most 80 characters."},
        {"currency of 11", "T", "C", std::string(11, 'E'), {}, "Currency: at most 10 characters."},
    };
    db->EnsureConnected();
    for (const Case &c : cases) {
        try {
            // No case sets values, so each one stores a valid values() encoding, and only the text
            // length can be the cause of the failure.
            db->AddCounting(-1, c.values.empty() ? values() : c.values, 46000, c.currency, c.till, c.company, 100);
            ADD_FAILURE() << c.what << " was stored";
        } catch (const ETextTooLong &e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
        // Checked after each case, so a partial insert from any single failure would show.
        EXPECT_EQ(countingRows(), 0) << c.what;
    }
    // Values beyond the column are refused by the module itself, with the size and the limit.
    try {
        // One byte more than CountingValuesCapacity. The expected message shows that the capacity
        // is 32765 bytes, the width of VALUES in the schema.
        db->AddCounting(-1, std::string(CountingValuesCapacity + 1, 'v'), 46000, "EUR", "T", "C", 100);
        ADD_FAILURE() << "values of capacity + 1 were stored";
    } catch (const ECountingTooLarge &e) {
        EXPECT_EQ(e.Size(), CountingValuesCapacity + 1);
        EXPECT_EQ(e.Capacity(), CountingValuesCapacity);
        EXPECT_EQ(std::string(e.what()), "This counting takes 32766 bytes, more than the 32765 bytes the database can "
                                         "store for one counting; it was not stored.");
    }
    EXPECT_EQ(countingRows(), 0);
    // The failed statements were rolled back, not left for the next commit.
    db->AddCounting(-1, values(), 46000, "EUR", std::string(10, 'T'), std::string(80, 'C'), 100);
    closeModule();
    EXPECT_EQ(column(path, "SELECT COUNT(*) FROM COUNTINGS"), std::vector<std::string>{"1"});
}

TEST_F(DatabaseTest, UsersAddUpdateDeleteAndTheHiddenAnonymousRow)
{
    std::int32_t anna = db->AddUser("Anna");
    std::int32_t ben = db->AddUser("Ben");
    // User IDs come from a generator, so a later user has a larger ID.
    EXPECT_GT(ben, anna);
    // The arguments are name, status, and then ID. This update sets the first user's status to 0.
    db->UpdateUser("Anna B.", 0, anna);
    IMemDataSetPtr users = db->GetUsers();
    ASSERT_EQ(users->RecordCount(), 2);
    // Users() returns the same data set object that GetUsers just read, not a new copy.
    EXPECT_EQ(db->Users(), users);
    TMemRecord *first = users->First();
    EXPECT_EQ(first->GetInteger("ID"), anna);
    EXPECT_EQ(first->GetAnsiString("NAME"), "Anna B.");
    EXPECT_EQ(first->GetInteger("STATUS"), 0);
    // The second user was never updated, so its status of 1 comes from the column's DEFAULT 1.
    EXPECT_EQ(first->Next()->GetInteger("STATUS"), 1);

    db->DeleteUser(ben);
    EXPECT_EQ(db->GetUsers()->RecordCount(), 1);
    // A name too long for the column is refused with the module's message and changes nothing.
    EXPECT_THROW(db->UpdateUser(std::string(65, 'x'), 1, anna), ETextTooLong);
    EXPECT_EQ(db->GetUsers()->First()->GetAnsiString("NAME"), "Anna B.");
}

TEST_F(DatabaseTest, DeletingAUserWithCountingsIsRefusedAndChangesNothing)
{
    std::int32_t anna = db->AddUser("Anna");
    db->AddCounting(anna, values(), 46000, "EUR", "T", "C", 100);
    try {
        // The counting refers to the user through FK_COUNTINGS_1, so the engine refuses the
        // delete. The error text is expected to carry the constraint name.
        db->DeleteUser(anna);
        FAIL() << "the user was deleted";
    } catch (const fb::Error &e) {
        EXPECT_NE(std::string(e.what()).find("FK_COUNTINGS_1"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("FOREIGN KEY"), std::string::npos) << e.what();
    }
    // A later operation commits; the refused delete must not come back with it.
    db->AddUser("Ben");
    closeModule();
    EXPECT_EQ(column(path, "SELECT NAME FROM USERS WHERE ID = " + std::to_string(anna)),
              std::vector<std::string>{"Anna"});
}

TEST_F(DatabaseTest, EmployeeTextOfAStoredCounting)
{
    std::int32_t anna = db->AddUser("Anna");
    std::int32_t withName = db->AddCounting(anna, values(), 46000, "EUR", "T", "C", 100);
    // When the user is found, EmployeeText has the form "ID name".
    EXPECT_EQ(db->GetCounting(withName).EmployeeText("Anonymous"), std::to_string(anna) + " Anna");

    // A counting whose USERID has no row among the users read: the bare number.
    closeModule();
    // The foreign key has to be dropped first, or the engine would refuse a USERID that has no
    // user row.
    executeSql(path, "ALTER TABLE COUNTINGS DROP CONSTRAINT FK_COUNTINGS_1");
    executeSql(path, "UPDATE COUNTINGS SET USERID = 777");
    // A new module on the changed file. The fixture's module stays disconnected, so the two do not
    // share a stale view.
    TdmDatabase fresh(TDatabaseOptions{path});
    TStoredCounting orphan = fresh.GetCounting(withName);
    EXPECT_EQ(orphan.UserID, 777);
    // No name was found for 777, so UserName is empty, and EmployeeText falls back to the number
    // alone rather than the anonymous text.
    EXPECT_FALSE(orphan.UserName.has_value());
    EXPECT_EQ(orphan.EmployeeText("Anonymous"), "777");
}

TEST_F(DatabaseTest, ValuesBytesReadBackIdentical)
{
    std::string bytes;
    for (std::size_t i = 0; i < CountingValuesCapacity; ++i)
        bytes.push_back(static_cast<char>(i % 256)); // every byte value, zero bytes included, the column full
    db->AddCounting(-1, bytes, 46000, "EUR", "T", "C", 0);
    // Destroying the module closes its connection before a second module reads the file.
    db.reset(); // read back through a connection of its own
    TdmDatabase reader(TDatabaseOptions{path});
    EXPECT_EQ(reader.GetCountings()->First()->GetAnsiString("VALUES"), bytes);
}

TEST_F(DatabaseTest, ValuesDataSetRoundTripsThroughTheDatabase)
{
    IMemDataSetPtr v = TdmDatabase::NewValuesDataSet();
    struct Row {
        int type;
        const char *name;
        int count;
        std::int64_t total;
    };
    // The total of 140000 is stored as 1400 hundredths. Inside the values data set it stays as a
    // currency value.
    const Row rows[] = {{0, "2 Euro", 7, 140000}, {4, "Subtotal", 0, 140000}, {5, "Total", 0, 140000}};
    for (const Row &row : rows) {
        TMemRecord *r = v->Append();
        r->SetInteger(0, row.type);
        r->SetAnsiString(1, row.name);
        r->SetInteger(2, row.count);
        r->SetCurrency(3, row.total);
    }
    std::string encoded = TdmDatabase::EncodeValues(v);
    // Only checks that the encoding does not begin with this fixed byte sequence.
    ASSERT_NE(encoded.substr(0, 5), std::string("\xF8\xAC\xD1\x91\x01")) << "the values are enciphered";
    std::int32_t id = db->AddCounting(-1, encoded, 46000.75, "EUR", "Till 3", "Bakker", 140000);
    TStoredCounting c = db->GetCounting(id);
    // GetCounting gives back both the raw bytes, unchanged, and Values, a data set decoded from
    // them.
    EXPECT_EQ(c.ValuesBytes, encoded);
    ASSERT_TRUE(c.Values);
    ASSERT_EQ(c.Values->RecordCount(), 3);
    int i = 0;
    // Records are compared by position with the rows above, so decoding must keep their order.
    for (TMemRecord *r = c.Values->First(); r; r = r->Next(), ++i) {
        EXPECT_EQ(r->GetInteger(0), rows[i].type);
        EXPECT_EQ(r->GetAnsiString(1), rows[i].name);
        EXPECT_EQ(r->GetInteger(2), rows[i].count);
        EXPECT_EQ(r->GetCurrency(3), rows[i].total);
    }
    EXPECT_EQ(c.CashDrawer, "Till 3");
    EXPECT_EQ(c.CompanyName, "Bakker");
    EXPECT_EQ(c.Currency, "EUR");
    EXPECT_DOUBLE_EQ(c.When, 46000.75);
    EXPECT_EQ(c.TotalValue, 1400);
}

TEST_F(DatabaseTest, MissingCountingIsANotFoundError)
{
    db->EnsureConnected();
    try {
        db->GetCounting(12345);
        FAIL();
    } catch (const ECountingNotFound &e) {
        // The message names both the missing ID and the module's database name.
        EXPECT_EQ(std::string(e.what()), "no counting with ID 12345 in " + db->DatabaseName());
        EXPECT_EQ(e.CountingID(), 12345);
        // Binding to EDataError shows that ECountingNotFound derives from it. Callers that catch
        // EDataError also receive this error.
        const EDataError &asDataError = e; // one base for the library's failures
        EXPECT_STREQ(asDataError.what(), e.what());
    }
    // The module stays usable.
    EXPECT_GT(db->AddUser("Anna"), 0);
}

TEST_F(DatabaseTest, CorruptOrUnreachableFilesGiveFirebirdsMessage)
{
    {
        // Fills the file before the module first connects. The file then exists but is not a
        // database, so the module must try to open it rather than create it.
        std::ofstream garbage(path, std::ios::binary);
        garbage << std::string(8192, '\x5a');
    }
    try {
        db->GetUsers();
        FAIL() << "a corrupt file was opened";
    } catch (const fb::Error &e) {
        // Only checks that a message exists; its wording is up to the client library.
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    // Nothing was changed in the file.
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file back to show that the failed open neither overwrote it nor recreated a
    // database over it.
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, std::string(8192, '\x5a'));

    // A server that does not answer: the client's message, nothing created locally.
    TdmDatabase unreachable(TDatabaseOptions{"127.0.0.1/1:" + dir.File("remote.fdb")});
    EXPECT_THROW(unreachable.GetUsers(), fb::Error);
    EXPECT_FALSE(std::filesystem::exists(dir.File("remote.fdb")));
}

TEST_F(DatabaseTest, UnsupportedColumnTypeStopsTheQuery)
{
    db->EnsureConnected();
    closeModule();
    // Adds a text BLOB column, a type the module's data set conversion does not handle.
    executeSql(path, "ALTER TABLE USERS ADD NOTE BLOB SUB_TYPE TEXT");
    try {
        db->GetUsers();
        FAIL();
    } catch (const EInternalError &e) {
        // The whole query fails with the module's internal error; the unknown column is not
        // skipped.
        EXPECT_STREQ(e.what(), "Internal error in UnitData: Field type not supported");
    }
    // After the failed read, a write through the same module must still work.
    EXPECT_GT(db->AddUser("Still works"), 0);
}

TEST_F(DatabaseTest, ReconnectsAfterAnotherModuleCreatedTheFile)
{
    db->AddUser("Anna");
    // Destroying the first module closes its connection. The second module then finds an existing
    // file with data and must open it as it is, keeping the user.
    db.reset();
    TdmDatabase second(TDatabaseOptions{path});
    IMemDataSetPtr users = second.GetUsers();
    ASSERT_EQ(users->RecordCount(), 1);
    EXPECT_EQ(users->First()->GetAnsiString("NAME"), "Anna");
}

// A database made before VALUES was widened: the schema as it was then, with 2048 bytes for the
// values, and one counting of that full size stored through its procedure.
void createNarrowDatabase(const std::string &path, const std::string &storedValues)
{
    // Creates the file directly as sysdba, with character set NONE, dialect 3 and page size 4096.
    // These match what the schema test expects of a file the module creates.
    fb::Connection db;
    db.setDatabaseName(path);
    db.setUser("sysdba");
    db.setPassword("quillfern");
    db.setCharacterSet("NONE");
    db.setDialect(3);
    db.createDatabase(4096);
    fb::Transaction tr(db);
    fb::Statement q(db, tr);
    // The exact text the module's schema uses for the wide VALUES type. Each place it appears is
    // replaced with the older 2048-byte width.
    const std::string wide = "VARCHAR(" + std::to_string(CountingValuesCapacity) + ")";
    int widened = 0;
    for (std::string sql : TdmDatabase::SchemaStatements()) {
        // Replaces every place the text appears in a statement, counting each one. The count is
        // checked below, so a statement that spells the type another way fails the setup and does
        // not leave a database that is partly wide.
        for (std::size_t at; (at = sql.find(wide)) != std::string::npos; ++widened)
            sql.replace(at, wide.size(), "VARCHAR(2048)");
        q.setSql(sql);
        q.prepare();
        q.execute();
        // Each statement is committed on its own before the next one runs, since later statements
        // refer to objects that earlier ones created.
        tr.commit();
    }
    ASSERT_EQ(widened, 2) << "the column and the procedure's parameter";
    // Calls the selectable procedure the way the module stores a counting: user, time, values,
    // currency, till, company, total. The total is bound as it is, with no conversion to
    // hundredths.
    q.setSql("select ID from ADDCOUNTING( ?, ?, ?, ?, ?, ?, ? )");
    q.prepare();
    q.bindInteger(0, -1);
    q.bindDateTime(1, 46000);
    q.bindString(2, storedValues);
    q.bindString(3, "EUR");
    q.bindString(4, "Old till");
    q.bindString(5, "C");
    q.bindInt64(6, 1234);
    q.open();
    q.closeCommit();
}

// Returns the declared byte length of VALUES, first in the table column and then in ADDCOUNTING's
// parameter, so a check can see both widths together.
const char *kValuesSizes =
    "SELECT 'column ' || F.RDB$FIELD_LENGTH FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
    "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = 'COUNTINGS' AND RF.RDB$FIELD_NAME = 'VALUES' "
    "UNION ALL SELECT 'parameter ' || F.RDB$FIELD_LENGTH FROM RDB$PROCEDURE_PARAMETERS P JOIN RDB$FIELDS F ON "
    "F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE WHERE P.RDB$PROCEDURE_NAME = 'ADDCOUNTING' AND "
    "P.RDB$PARAMETER_NAME = 'VALUES'";

// Byte i is (i × 7 + seed) % 256. Seed 1 gives 1, 8, 15, …, so different seeds give contents that
// can be told apart at the same size.
std::string patternBytes(std::size_t size, int seed)
{
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((i * 7 + seed) % 256));
    return bytes;
}

TEST_F(DatabaseTest, NarrowValuesColumnIsWidenedOnConnectAndKeepsItsCountings)
{
    // A counting of exactly 2048 bytes fills the old column, so widening must keep a full-size
    // value whole.
    const std::string old = patternBytes(2048, 1);
    createNarrowDatabase(path, old);
    ASSERT_EQ(column(path, kValuesSizes), (std::vector<std::string>{"column 2048", "parameter 2048"}));

    // Asking for the capacity connects the module. That connection widens both the column and the
    // procedure's parameter, and then reports the full capacity.
    EXPECT_EQ(db->ValuesCapacity(), CountingValuesCapacity);
    closeModule();
    const std::string wide = std::to_string(CountingValuesCapacity);
    EXPECT_EQ(column(path, kValuesSizes), (std::vector<std::string>{"column " + wide, "parameter " + wide}));
    // The widening must keep the NOT NULL flag on VALUES.
    EXPECT_EQ(column(path, "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'COUNTINGS' AND "
                           "RDB$FIELD_NAME = 'VALUES' AND RDB$NULL_FLAG = 1"),
              std::vector<std::string>{"1"})
        << "still NOT NULL";

    const std::string large = patternBytes(CountingValuesCapacity, 5);
    // A full-capacity counting is accepted only because the widening also covered the procedure's
    // parameter.
    const std::int32_t id = db->AddCounting(-1, large, 46001, "EUR", "New till", "C", 100);
    db.reset();
    TdmDatabase reader(TDatabaseOptions{path});
    IMemDataSetPtr rows = reader.GetCountings();
    // Rows come in ID order, so the counting from the old schema is first and the new one is
    // second.
    ASSERT_EQ(rows->RecordCount(), 2);
    EXPECT_EQ(rows->First()->GetAnsiString("VALUES"), old) << "the stored counting stays as it was";
    EXPECT_EQ(rows->First()->GetAnsiString("CASHDRAWER"), "Old till");
    EXPECT_EQ(rows->First()->Next()->GetInteger("ID"), id);
    EXPECT_EQ(rows->First()->Next()->GetAnsiString("VALUES"), large);
    EXPECT_EQ(reader.ValuesCapacity(), CountingValuesCapacity) << "a widened database is taken as it is";
}

// A user who may store countings but not change the schema: the database keeps its 2048 bytes, and
// a larger counting is refused by the module with the size and that limit, not by the engine.
TEST_F(DatabaseTest, WideningRefusedKeepsTheOldSizeAndRefusesLargerCountings)
{
    createNarrowDatabase(path, patternBytes(100, 2));
    // Grants CLERK only the rights it needs to store countings, while sysdba still owns the
    // schema. CLERK therefore cannot alter the column.
    for (const char *grant :
         {"GRANT SELECT, INSERT ON COUNTINGS TO CLERK", "GRANT SELECT, INSERT ON USERS TO CLERK",
          "GRANT EXECUTE ON PROCEDURE ADDCOUNTING TO CLERK", "GRANT INSERT ON COUNTINGS TO PROCEDURE ADDCOUNTING",
          "GRANT USAGE ON SEQUENCE COUNTINGIDS TO PROCEDURE ADDCOUNTING",
          "GRANT USAGE ON SEQUENCE COUNTINGIDS TO CLERK"})
        executeSql(path, grant);

    TdmDatabase clerk(TDatabaseOptions{path, "CLERK", "x"});
    // Widening was not possible, so the module reports the width it found in the database, not its
    // own constant.
    EXPECT_EQ(clerk.ValuesCapacity(), 2048u);
    try {
        // One byte over the old width. The module itself refuses it, using the limit it found in
        // the database.
        clerk.AddCounting(-1, patternBytes(2049, 3), 46000, "EUR", "T", "C", 0);
        ADD_FAILURE() << "a counting larger than the column was stored";
    } catch (const ECountingTooLarge &e) {
        EXPECT_EQ(std::string(e.what()), "This counting takes 2049 bytes, more than the 2048 bytes the database can "
                                         "store for one counting; it was not stored.");
    }
    // Exactly at the old width, so it must still be stored.
    const std::string fits = patternBytes(2048, 4);
    const std::int32_t id = clerk.AddCounting(-1, fits, 46000, "EUR", "T", "C", 0);
    clerk.Disconnect();
    // The widths are checked before the fixture's module first connects with the default user. In
    // the previous test, that kind of connection widened the column.
    EXPECT_EQ(column(path, kValuesSizes), (std::vector<std::string>{"column 2048", "parameter 2048"}));
    EXPECT_EQ(column(path, "SELECT COUNT(*) FROM COUNTINGS"), std::vector<std::string>{"2"});
    // The counting read second, in ID order, is the one CLERK stored; the first one came from
    // createNarrowDatabase.
    IMemDataSetPtr rows = db->GetCountings();
    ASSERT_EQ(rows->RecordCount(), 2);
    EXPECT_EQ(rows->First()->Next()->GetInteger("ID"), id);
    EXPECT_EQ(rows->First()->Next()->GetAnsiString("VALUES"), fits);
}

TEST(DatabaseNames, LocalAndServerNames)
{
    struct Case {
        const char *name;
        bool local;
    };
    const Case cases[] = {
        {"/home/anna/.local/share/Tallywise/msdata.fdb", true},
        {"msdata.fdb", true},
        {"server:/var/lib/firebird/data/msdata.fdb", false},
        {"127.0.0.1/3051:/srv/msdata.fdb", false},
        {"inet://server/msdata.fdb", false},
        // A path from the root is local whatever its folders are called.
        {"/home/anna/data:2024/msdata.fdb", true},
        {"/srv/a:b/c:d.fdb", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fb::isLocalDatabaseName(c.name), c.local) << c.name;
}

TEST(DatabaseDates, TimestampConversionBothWays)
{
    struct Case {
        double dateTime;
        int date;      // Firebird day number
        unsigned time; // 1/10000 s
    };
    // The day number is 15018 plus the whole part, and the time counts units of 1/10000 s from
    // midnight. For example, 1.5 → day 15019 and 0.5 × 86400 × 10000 = 432000000. For −1.25, the
    // day goes back one to 15017, and the .25 is still counted forward from that day's start,
    // giving 216000000.
    const Case cases[] = {
        {0.0, 15018, 0},               // 30 December 1899
        {1.5, 15019, 432000000},       // 31 December 1899 noon
        {46000.25, 61018, 216000000},  // 9 December 2025 06:00
        {-1.25, 15017, 216000000},     // 29 December 1899 06:00 (fraction counts from the day)
        {45000.99999999999, 60019, 0}, // rounds up into the next day
    };
    for (const Case &c : cases) {
        int date;
        unsigned time;
        fb::dateTimeToTimestamp(c.dateTime, date, time);
        EXPECT_EQ(date, c.date) << c.dateTime;
        EXPECT_EQ(time, c.time) << c.dateTime;
    }
    EXPECT_DOUBLE_EQ(fb::timestampToDateTime(61018, 216000000), 46000.25);
    EXPECT_DOUBLE_EQ(fb::timestampToDateTime(15017, 216000000), -1.25);
    int date;
    unsigned time;
    // NaN cannot be converted, so it gives an error rather than some day number.
    EXPECT_THROW(fb::dateTimeToTimestamp(std::nan(""), date, time), fb::Error);
}

} // namespace

namespace {

TEST(DatabaseOptions, FromSettingsWithDefaults)
{
    testsupport::TempFolder config;
    ::setenv("XDG_DATA_HOME", config.File("data").c_str(), 1);
    {
        TSettings settings(std::make_shared<platform::SettingsStore>(config.Path()));
        settings.Load();
        TDatabaseOptions options = TDatabaseOptions::FromSettings(settings);
        // With no setting stored, the name lies under the data folder and the user is sysdba.
        EXPECT_EQ(options.DatabaseName, config.File("data") + "/Tallywise/msdata.fdb");
        EXPECT_EQ(options.User, "sysdba");
        EXPECT_EQ(options.Password, "quillfern");
    }
    {
        auto store = std::make_shared<platform::SettingsStore>(config.Path());
        // Writes the three database settings into a store on the same folder. A new TSettings
        // object then loads what was written.
        auto key = store->OpenForWrite(true);
        key->WriteString("Database", "server/3051:/srv/shop.fdb");
        key->WriteString("DatabaseUser", "TILL1");
        key->WriteString("DatabasePassword", "s3cret");
        ASSERT_TRUE(key->Close());
        TSettings settings(store);
        settings.Load();
        TDatabaseOptions options = TDatabaseOptions::FromSettings(settings);
        // Stored values that are set are used as they are, server name included.
        EXPECT_EQ(options.DatabaseName, "server/3051:/srv/shop.fdb");
        EXPECT_EQ(options.User, "TILL1");
        EXPECT_EQ(options.Password, "s3cret");
    }
    // Local names: a relative one lies in the data folder, never in the current folder.
    const struct {
        const char *setting, *name;
    } names[] = {
        {"relative.fdb", "/Tallywise/relative.fdb"},
        {"shop/2026.fdb", "/Tallywise/shop/2026.fdb"},
        {"/srv/till/shop.fdb", nullptr},
        {"/srv/a:b/shop.fdb", nullptr},
    };
    // Each pass writes only the Database setting. A relative name is placed under the data folder.
    // An absolute one is kept as written, even with a colon in a folder name.
    for (const auto &n : names) {
        auto store = std::make_shared<platform::SettingsStore>(config.Path());
        auto key = store->OpenForWrite(true);
        key->WriteString("Database", n.setting);
        ASSERT_TRUE(key->Close());
        TSettings settings(store);
        settings.Load();
        EXPECT_EQ(TDatabaseOptions::FromSettings(settings).DatabaseName,
                  n.name ? config.File("data") + n.name : std::string(n.setting))
            << n.setting;
    }
    ::unsetenv("XDG_DATA_HOME");
}

} // namespace

TEST(DatabaseModule, CreatedOnceAndDestroyed)
{
    testsupport::TempFolder dir;
    EXPECT_EQ(DatabaseModule(), nullptr);
    // CreateDatabaseModule returns the module that DatabaseModule then reports.
    TdmDatabase &module = CreateDatabaseModule(TDatabaseOptions{dir.File("msdata.fdb")});
    EXPECT_EQ(DatabaseModule(), &module);
    // A second creation fails and leaves the first module in place.
    EXPECT_ANY_THROW(CreateDatabaseModule(TDatabaseOptions{dir.File("other.fdb")}));
    EXPECT_EQ(DatabaseModule(), &module);
    DestroyDatabaseModule();
    EXPECT_EQ(DatabaseModule(), nullptr);
    // Destroying again when no module exists must do nothing rather than fail.
    DestroyDatabaseModule(); // nothing left to destroy
}

// Processes of one user share a local file through that user's lock table; another user's process
// would not see those locks, so it must not open the file at all.
TEST_F(DatabaseTest, FileOfAnotherUserIsNotOpened)
{
    if (!testsupport::RunningAsRoot())
        GTEST_SKIP() << "giving a file to another user needs root";
    // A local path that hides the fixture's member, so the fixture's own file is not touched.
    const std::string path = dir.File("theirs.fdb");
    // A temporary module creates the file as the running user and is destroyed at the end of the
    // statement, which closes its connection before ownership changes.
    TdmDatabase(TDatabaseOptions{path}).GetUsers(); // made by this user
    // Gives the file to a different user ID, so its owner no longer matches the running process.
    testsupport::ChangeOwner(path, 65534);
    try {
        TdmDatabase(TDatabaseOptions{path}).GetUsers();
        FAIL() << "another user's file was opened";
    } catch (const EDataError &e) {
        // The refusal comes from the module as an EDataError, before the engine opens the file.
        EXPECT_EQ(std::string(e.what()), "the database file " + path +
                                             " belongs to another user: open it as that user, or share it through a "
                                             "Firebird server");
    }
    // User ID 0 is root, the running user here, so after this change the owner matches again and
    // opening must succeed.
    testsupport::ChangeOwner(path, 0);
    EXPECT_NO_THROW(TdmDatabase(TDatabaseOptions{path}).GetUsers());
}
