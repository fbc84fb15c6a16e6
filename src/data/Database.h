// TdmDatabase: the program's only gateway to its stored countings and users, a Firebird database
// file ("msdata.fdb") reached through our client wrapper (FirebirdClient.h).
//
// A local file is opened by the engine inside this process and created with the full schema when
// it is missing; "host:/path/file.fdb" reaches a Firebird server. Every statement runs in the one
// shared transaction and every operation ends with a commit; an operation that fails is rolled
// back, so nothing half-stored is ever committed by a later operation. Errors of the client
// library (fb::Error) pass to the caller with Firebird's own message.
#pragma once

#include "data/DataSetFwd.h"
#include "data/FirebirdClient.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TSettings;

// RC4 key of the values dataset stored in COUNTINGS.VALUES. It is part of the stored format:
// changing it makes every stored counting unreadable.
inline constexpr const char *CountingValuesKey = "wuz";

// Room of COUNTINGS.VALUES in bytes: the most a Firebird VARCHAR holds. The fullest sheet the
// counting screen builds in practice (63 scale items, each named and with its packaged line, the
// initial cash and 32 further lines, every name 64 characters) encodes to about 15 KB; the rest
// is margin for longer names. Databases made with the former 2048 bytes are widened on connect.
inline constexpr std::size_t CountingValuesCapacity = 32765;

// Internal failures of the module with their fixed messages ("Assertion failure",
// "Field type not supported").
class EDataInternalError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// GetCounting of an ID no counting has: "no counting with ID <id> in <database>".
class ECountingNotFound : public EDataError {
public:
    ECountingNotFound(std::int32_t id, const std::string &databaseName)
        : EDataError("no counting with ID " + std::to_string(id) + " in " + databaseName), m_id(id)
    {}
    std::int32_t CountingID() const { return m_id; }

private:
    std::int32_t m_id;
};

// AddCounting of a values text longer than the database's VALUES column: refused before the insert,
// so the caller can keep the counting open.
class ECountingTooLarge : public EDataError {
public:
    ECountingTooLarge(std::size_t size, std::size_t capacity)
        : EDataError("This counting takes " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(capacity) + " bytes the database can store for one counting; it was not stored."),
          m_size(size), m_capacity(capacity)
    {}
    std::size_t Size() const { return m_size; }
    std::size_t Capacity() const { return m_capacity; }

private:
    std::size_t m_size;
    std::size_t m_capacity;
};

// Where and as whom the database is opened.
struct TDatabaseOptions {
    std::string DatabaseName;           // local path, or host:/path (host/port:/path) for a server
    std::string User = "sysdba";        // the "DatabaseUser" setting
    std::string Password = "quillfern"; // the "DatabasePassword" setting; never logged or shown

    // The settings' values: "Database" (empty = DefaultDatabaseName()), "DatabaseUser",
    // "DatabasePassword" (absent = the defaults above).
    static TDatabaseOptions FromSettings(const TSettings &settings);
    // The per-user data folder followed by "msdata.fdb".
    static std::string DefaultDatabaseName();
};

// One stored counting as the report needs it.
struct TStoredCounting {
    std::int32_t ID = 0;
    std::int32_t UserID = -1;
    double When = 0;        // days since 30 December 1899
    std::string Currency;   // VALUTA
    std::string CashDrawer; // the till text
    std::string CompanyName;
    std::optional<std::int64_t> TotalValue; // hundredths
    std::string ValuesBytes;                // COUNTINGS.VALUES as stored (enciphered)
    IMemDataSetPtr Values;                  // the deciphered values dataset
    std::optional<std::string> UserName;    // NAME of the USERS row, when one matches

    // "USERID NAME", USERID alone when no user row matches, `anonymousText` for USERID -1.
    std::string EmployeeText(const std::string &anonymousText) const;
};

class TdmDatabase {
public:
    explicit TdmDatabase(TDatabaseOptions options);
    ~TdmDatabase();
    TdmDatabase(const TdmDatabase &) = delete;
    TdmDatabase &operator=(const TdmDatabase &) = delete;

    const std::string &DatabaseName() const { return m_options.DatabaseName; }

    // Opens the database, creating a missing local file first, restores the anonymous row and
    // widens a VALUES column (and ADDCOUNTING's parameter) narrower than CountingValuesCapacity.
    // A database that refuses the widening (no rights, object in use) keeps working at its size.
    void EnsureConnected();
    // Creates the file with page size 4096 and the schema; a failure leaves no file behind.
    void CreateDatabase();
    bool Connected() const { return m_db.connected(); }
    void Disconnect();

    // Stores a counting and returns its new ID. `values` is the enciphered values dataset
    // (EncodeValues); `total` is in 1/10000 units and stored as whole hundredths. Values longer
    // than ValuesCapacity() are refused with ECountingTooLarge before anything is sent.
    std::int32_t AddCounting(std::int32_t userId, std::string_view values, double when, std::string_view currency,
                             std::string_view cashDrawer, std::string_view companyName, std::int64_t total);
    IMemDataSetPtr GetCountings();
    // The users without the ID -1 row; also kept for name look-ups (Users()).
    IMemDataSetPtr GetUsers();
    std::int32_t AddUser(std::string_view name);
    void UpdateUser(std::string_view name, std::int32_t status, std::int32_t id);
    void DeleteUser(std::int32_t id);
    // One counting with its values dataset; reads the users first when none are kept.
    // ECountingNotFound when there is no counting with this ID.
    TStoredCounting GetCounting(std::int32_t id);

    IMemDataSetPtr Users() const { return m_users; }
    // The bytes a counting's values may take in this database (connects first).
    std::size_t ValuesCapacity();

    // round(amount x 100 / 10000) with halves to the even neighbour.
    static std::int64_t TotalToHundredths(std::int64_t amount);
    // The values dataset in the stored form and back (stream format under CountingValuesKey).
    static std::string EncodeValues(const IMemDataSetPtr &values);
    static IMemDataSetPtr DecodeValues(std::string_view bytes);
    // A new empty values dataset: "Type" Integer, "Name" AnsiString, "Count" Integer, "Total" Currency.
    static IMemDataSetPtr NewValuesDataSet();

    // The twelve schema statements, in order.
    static const std::vector<std::string> &SchemaStatements();
    // Statement 10, the ADDCOUNTING procedure, with `verb` "CREATE" or "ALTER".
    static std::string AddCountingProcedure(std::string_view verb);

private:
    // The smaller of the VALUES column and ADDCOUNTING's "VALUES" parameter, as the database has them.
    std::size_t ReadValuesCapacity();
    void WidenValues();
    template <typename F> auto Run(fb::Statement *statement, F &&body);
    IMemDataSetPtr QueryToDataSet(fb::Statement &query);
    fb::Statement NewStatement(const char *sql);

    TDatabaseOptions m_options;
    fb::Connection m_db;
    fb::Transaction m_tr;
    IMemDataSetPtr m_users;
    std::size_t m_valuesCapacity = 0; // 0 = not read since connecting
};

// ---------------------------------------------------------------------------------------------
// The one database module of the running program (created in start-up).

TdmDatabase &CreateDatabaseModule(TDatabaseOptions options);
// The module, or nullptr when none exists (the CLI and tests make their own).
TdmDatabase *DatabaseModule();
void DestroyDatabaseModule();
