// Our thin wrapper over the Firebird 3 client library (libfbclient, object API).
//
// A local database name (no ':') is opened by the engine inside this process: libfbclient loads
// the Engine12 provider plugin, no server runs; other processes of the machine may have the same
// file open at the same time (see prepareEnvironment). A name of the form "host:/path/file.fdb" (or
// "host/port:/path/file.fdb") goes through the Remote provider to a Firebird server.
//
// The wrapper offers only what the database module needs: connect or create, prepared statements
// with positional parameters, result columns by position and by name, commit and rollback. Errors
// of the client library surface as fb::Error carrying Firebird's own message text.
#pragma once

#include "data/DataError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

namespace fb {

// An error reported by the client library or the engine; what() is Firebird's formatted message.
class Error : public EDataError {
public:
    Error(const std::string &message, std::intptr_t gdsCode, int sqlCode)
        : EDataError(message), m_gdsCode(gdsCode), m_sqlCode(sqlCode), m_codes{gdsCode}
    {}
    // `codes`: every ISC error code of the status vector in order (the first is gdsCode()).
    Error(const std::string &message, std::vector<std::intptr_t> codes, int sqlCode)
        : EDataError(message), m_gdsCode(codes.empty() ? 0 : codes.front()), m_sqlCode(sqlCode),
          m_codes(std::move(codes))
    {}
    // The same error (codes and all) with another message, for a caller that says more than the engine.
    Error(const Error &cause, std::string message)
        : EDataError(std::move(message)), m_gdsCode(cause.m_gdsCode), m_sqlCode(cause.m_sqlCode), m_codes(cause.m_codes)
    {}
    // The first ISC error code of the status vector (for example isc_foreign_key), 0 when unknown.
    std::intptr_t gdsCode() const { return m_gdsCode; }
    int sqlCode() const { return m_sqlCode; }
    // True when the status vector holds `code` anywhere (a cause behind the first error).
    bool hasCode(std::intptr_t code) const;
    // True for the engine's refusal to open a file another process holds in a way this one cannot
    // share (an engine in another server mode, or another program's lock on the file).
    bool fileInUse() const;
    // True for the engine's reports of a damaged file: a page of the wrong type or checksum, a
    // corrupt database, a failed consistency check, a file that is no valid database.
    bool fileDamaged() const;
    // True when a row refers to a row that does not exist (a foreign key).
    bool referenceMissing() const;
    // For the engine's failure to open, create, read or write a file: the operating system's
    // reason ("Permission denied", "Is a directory"); empty for any other error.
    std::string fileFailureReason() const;

private:
    std::intptr_t m_gdsCode;
    int m_sqlCode;
    std::vector<std::intptr_t> m_codes;
};

// Prepares the process environment before the client library starts its engine: when FIREBIRD is
// not set, the engine reads a firebird.conf of ours that lets the processes of this machine share a
// local file (SuperClassic instead of the exclusive default). Called by Connection; safe to call
// repeatedly.
void prepareEnvironment();

// Before the first attach or create: when FIREBIRD_LOCK is not set, the engine's lock files go to
// the lock folder of the local file `databaseName` (one folder per file, see
// platform::FirebirdDatabaseLockFolder), or to the private per-user folder for a server's database.
// Throws Error when the engine already runs in this process with the folder of another local file.
void prepareLockFolder(const std::string &databaseName);

// Shuts the client library down: every attachment is closed and an engine running in this process
// releases its files and memory. Registered to run at exit by prepareEnvironment().
void shutdownClient() noexcept;

// True when `name` names a database file on this machine rather than one reached through a server.
bool isLocalDatabaseName(std::string_view name);

// Column types of a result as the database module distinguishes them.
enum class ColumnType { Char, VarChar, SmallInt, Integer, BigInt, Float, Double, Timestamp, Date, Time, Other };

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setDatabaseName(std::string name) { m_databaseName = std::move(name); }
    // The file whose lock folder the engine uses for this connection, when it is not the database
    // name itself (a file built under a temporary name shares the locks of its final name).
    void setLockName(std::string name) { m_lockName = std::move(name); }
    const std::string &databaseName() const { return m_databaseName; }
    // Connection parameters: user name, password (never logged), character set, SQL dialect.
    void setUser(std::string user) { m_user = std::move(user); }
    void setPassword(std::string password) { m_password = std::move(password); }
    void setCharacterSet(std::string charset) { m_charset = std::move(charset); }
    void setDialect(int dialect) { m_dialect = dialect; }

    // Opens or closes the connection; opening a missing file fails with the engine's message.
    void setConnected(bool connected);
    bool connected() const { return m_attachment != nullptr; }
    // Creates the database file with the given page size and leaves it connected.
    void createDatabase(int pageSize);

    Firebird::IAttachment *attachment() const { return m_attachment; }

private:
    std::vector<unsigned char> connectionParameters(std::optional<int> pageSize) const;

    std::string m_databaseName;
    std::string m_lockName;
    std::string m_user;
    std::string m_password;
    std::string m_charset = "NONE";
    int m_dialect = 3;
    Firebird::IAttachment *m_attachment = nullptr;
};

// A transaction that starts itself when a statement first needs it and ends with commit or rollback.
class Transaction {
public:
    explicit Transaction(Connection &connection) : m_connection(connection) {}
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool active() const { return m_transaction != nullptr; }
    void start();
    void commit();
    // Undoes everything since the last commit; a transaction that is not active is left alone.
    void rollback() noexcept;
    Firebird::ITransaction *handle();

private:
    Connection &m_connection;
    Firebird::ITransaction *m_transaction = nullptr;
};

// One SQL statement with positional parameters (numbered from 0) and, when it returns rows, a cursor.
class Statement {
public:
    Statement(Connection &connection, Transaction &transaction);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void setSql(std::string sql);
    const std::string &sql() const { return m_sql; }
    void prepare();
    int parameterCount() const;

    void bindInteger(int index, std::int32_t value);
    void bindInt64(int index, std::int64_t value);
    // The bytes as they are; with character set NONE they are stored unchanged, zero bytes included.
    void bindString(int index, std::string_view value);
    // A date-time as days since 30 December 1899 with the time of day as the fraction.
    void bindDateTime(int index, double value);
    void bindNull(int index);

    // Executes the statement and fetches the first row (eof() when there is none).
    void open();
    bool eof() const { return m_eof; }
    void next();
    // Executes a statement that returns no cursor (a singleton result is fetched into the row).
    void execute();
    // Closes the cursor; closeCommit also commits the transaction.
    void close();
    void closeCommit();

    // The current result row.
    int columnCount() const;
    std::string columnName(int index) const;
    ColumnType columnType(int index) const;
    // The SQL scale of a numeric column (0 for plain integers).
    int columnScale(int index) const;
    bool columnNullable(int index) const;
    int columnIndex(std::string_view name) const; // -1 when there is no such column
    bool isNull(int index) const;
    std::int32_t asInteger(int index) const;
    std::int64_t asInt64(int index) const;
    float asSingle(int index) const;
    double asDouble(int index) const;
    std::string asString(int index) const;
    double asDateTime(int index) const;
    std::int32_t integerByName(std::string_view name) const;
    std::string stringByName(std::string_view name) const;
    double dateTimeByName(std::string_view name) const;

private:
    struct Param {
        enum class Kind { Unbound, Null, Integer, Int64, String, DateTime } kind = Kind::Unbound;
        std::int64_t integer = 0;
        double real = 0;
        std::string text;
    };
    struct Column {
        std::string name;
        unsigned type = 0;
        int subType = 0;
        int scale = 0;
        unsigned length = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0;
        bool nullable = false;
    };

    void requirePrepared() const;
    void requireRow(int index) const;
    std::vector<unsigned char> buildInput(Firebird::IMessageMetadata *&metadata);
    void releaseStatement() noexcept;

    Connection &m_connection;
    Transaction &m_transaction;
    std::string m_sql;
    Firebird::IStatement *m_statement = nullptr;
    Firebird::IResultSet *m_cursor = nullptr;
    Firebird::IMessageMetadata *m_outputMetadata = nullptr;
    std::vector<Param> m_params;
    std::vector<Column> m_columns;
    std::vector<unsigned char> m_row;
    bool m_hasRow = false;
    bool m_eof = true;
};

// Date-time conversions between Firebird's timestamp (days since 17 November 1858, time in
// 1/10000 s) and the program's day count (days since 30 December 1899, time as the fraction).
double timestampToDateTime(int date, unsigned time);
void dateTimeToTimestamp(double value, int &date, unsigned &time);

} // namespace fb
