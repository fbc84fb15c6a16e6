// TdmDatabase: the program's only gateway to its stored countings and users, a Firebird database
// file ("msdata.fdb") reached through our client wrapper (FirebirdClient.h).
//
// A local file is opened by the engine inside this process and created with the full schema when
// it is missing (TDatabaseOptions::CreateIfMissing); "host:/path/file.fdb" reaches a Firebird server.
// The engine shares a local file with the other processes of this machine that open it (the
// program, tallywise-cli); one that cannot be shared is refused with EDatabaseInUse. Every statement runs in the one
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

// A local database file that is missing where the caller may not create it (a mistyped --db):
// "the database file <path> does not exist".
class EDatabaseMissing : public EDataError {
public:
    explicit EDatabaseMissing(const std::string &databaseName)
        : EDataError("the database file " + databaseName + " does not exist"), m_name(databaseName)
    {}
    const std::string &DatabaseName() const { return m_name; }

private:
    std::string m_name;
};

// A local database file that is not a database the engine can open safely: not a regular readable
// file (a folder, a FIFO, a link loop), no Firebird header, or one on which the engine crashed or
// hung: "<reason>" or "<path> is damaged or not a Firebird database: restore it from a backup ...".
// Still an fb::Error (with the engine's codes when the engine found the damage), for callers that
// handle those.
class EDatabaseDamaged : public fb::Error {
public:
    explicit EDatabaseDamaged(const std::string &message) : fb::Error(message, 0, 0) {}
    EDatabaseDamaged(const fb::Error &cause, const std::string &message) : fb::Error(cause, message) {}
    // The message for a file whose content is not a sound Firebird database.
    static EDatabaseDamaged Content(const std::string &databaseName, const std::string &what);
    // The same for damage the engine reported, keeping its codes.
    static EDatabaseDamaged Content(const std::string &databaseName, const fb::Error &cause);
};

// The engine's refusal to open a local file that another process holds in a way this one cannot
// share (an engine in another mode, another program's lock on the file), in the program's own
// words: "the database is in use by another program: <path>". Still an fb::Error with the engine's
// codes, for callers that handle those.
class EDatabaseInUse : public fb::Error {
public:
    EDatabaseInUse(const std::string &databaseName, const fb::Error &cause);
    // The engine's own message, for the trace.
    const std::string &EngineMessage() const { return m_engineMessage; }

private:
    std::string m_engineMessage;
};

// A text longer than its column (or procedure parameter) allows, refused before the statement runs:
// "<Field>: at most <limit> characters." For columns of databases made before the texts were stored
// as UTF-8 the limit counts bytes, and the message says that letters outside A-Z count as two or more.
class ETextTooLong : public EDataError {
public:
    ETextTooLong(std::string field, std::size_t limit, bool countsBytes, std::size_t length);
    const std::string &Field() const { return m_field; }
    std::size_t Limit() const { return m_limit; }
    bool CountsBytes() const { return m_countsBytes; }
    std::size_t Length() const { return m_length; } // in the unit of the limit

private:
    std::string m_field;
    std::size_t m_limit;
    bool m_countsBytes;
    std::size_t m_length;
};

// How long a text may be in one column: `Length` characters, or bytes when `CountsBytes` (a column
// without a character set, which stores the UTF-8 bytes as they are).
struct TTextLimit {
    std::size_t Length = 0;
    bool CountsBytes = false;

    // The length of `text` in this limit's unit (UTF-8 characters, see Utf8CharacterCount, or bytes).
    std::size_t Measure(std::string_view text) const;
    bool Fits(std::string_view text) const { return Measure(text) <= Length; }
};

// The limits of the texts a counting and a user carry, as the open database has them.
struct TTextLimits {
    TTextLimit Currency{10};    // COUNTINGS.VALUTA
    TTextLimit CashDrawer{10};  // COUNTINGS.CASHDRAWER, the till
    TTextLimit CompanyName{80}; // COUNTINGS.COMPANYNAME
    TTextLimit UserName{64};    // USERS.NAME
};

// Where and as whom the database is opened.
struct TDatabaseOptions {
    std::string DatabaseName;           // local path, or host:/path (host/port:/path) for a server
    std::string User = "sysdba";        // the "DatabaseUser" setting
    std::string Password = "quillfern"; // the "DatabasePassword" setting; never logged or shown
    // A missing local file is created with the schema (the program's first start, `db init`);
    // false refuses it with EDatabaseMissing, so a mistyped path never leaves a new empty database.
    bool CreateIfMissing = true;
    // The engine runs inside the process, and a damaged file can crash or hang it. With this set, a
    // local file is opened first by a forked copy of the process (attach, one read, detach): a crash
    // or a hang there gives EDatabaseDamaged instead of taking this process down. Only for a
    // process that has not started the engine and whose other threads the copy does not need
    // (tallywise-cli); the desktop program relies on the checks before the attach.
    bool ProbeInChild = false;
    int ProbeTimeoutMs = 60000;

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

    // Opens the database, creating a missing local file first (or refusing it with EDatabaseMissing
    // when the options say so), restores the anonymous row and widens a VALUES column (and
    // ADDCOUNTING's parameter) narrower than CountingValuesCapacity. A database that refuses the
    // widening (no rights, object in use) keeps working at its size. A file another process holds
    // exclusively fails with EDatabaseInUse.
    void EnsureConnected();
    // Creates the file with page size 4096 and the schema; a failure leaves no file behind.
    void CreateDatabase();
    bool Connected() const { return m_db.connected(); }
    void Disconnect();

    // Stores a counting and returns its new ID. `values` is the enciphered values dataset
    // (EncodeValues); `total` is in 1/10000 units and stored as whole hundredths. Values longer
    // than ValuesCapacity() are refused with ECountingTooLarge, a currency, till or company text
    // longer than TextLimits() allows with ETextTooLong, before anything is sent.
    std::int32_t AddCounting(std::int32_t userId, std::string_view values, double when, std::string_view currency,
                             std::string_view cashDrawer, std::string_view companyName, std::int64_t total);
    IMemDataSetPtr GetCountings();
    // The users without the ID -1 row; also kept for name look-ups (Users()).
    IMemDataSetPtr GetUsers();
    // A name longer than TextLimits().UserName is refused with ETextTooLong ("Name: at most ...").
    std::int32_t AddUser(std::string_view name);
    void UpdateUser(std::string_view name, std::int32_t status, std::int32_t id);
    void DeleteUser(std::int32_t id);
    // One counting with its values dataset; reads the users first when none are kept.
    // ECountingNotFound when there is no counting with this ID.
    TStoredCounting GetCounting(std::int32_t id);

    IMemDataSetPtr Users() const { return m_users; }
    // The bytes a counting's values may take in this database (connects first).
    std::size_t ValuesCapacity();
    // The limits of the stored texts in this database (connects first): characters in databases
    // made by this version, bytes in earlier ones whose text columns have no character set.
    TTextLimits TextLimits();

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
    // The same with the text parameters in UTF-8 (`utf8Texts`, as in new databases) or without a
    // character set (as in databases made before).
    static std::string AddCountingProcedure(std::string_view verb, bool utf8Texts);

private:
    // The smaller of the VALUES column and ADDCOUNTING's "VALUES" parameter, as the database has them.
    std::size_t ReadValuesCapacity();
    void WidenValues();
    TTextLimits ReadTextLimits();
    void Attach();
    void ProbeInChild();
    template <typename F> auto Run(fb::Statement *statement, F &&body);
    IMemDataSetPtr QueryToDataSet(fb::Statement &query);
    std::int32_t StoreCounting(fb::Statement &q, std::int32_t userId, std::string_view values, double when,
                               std::string_view currency, std::string_view cashDrawer, std::string_view companyName,
                               std::int64_t total);

    TDatabaseOptions m_options;
    fb::Connection m_db;
    fb::Transaction m_tr;
    IMemDataSetPtr m_users;
    std::size_t m_valuesCapacity = 0;        // 0 = not read since connecting
    std::optional<TTextLimits> m_textLimits; // read on connecting
};

// ---------------------------------------------------------------------------------------------
// The one database module of the running program (created in start-up).

TdmDatabase &CreateDatabaseModule(TDatabaseOptions options);
// The module, or nullptr when none exists (the CLI and tests make their own).
TdmDatabase *DatabaseModule();
void DestroyDatabaseModule();
