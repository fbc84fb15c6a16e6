/*
 * Wraps the Firebird client's object interface in Connection, Transaction and Statement, and turns
 * its exceptions into fb::Error carrying the error codes and SQL code. Every client call goes
 * through call(), which takes a throwing status from master(), the lazily resolved entry point,
 * and disposes of it afterwards. A Connection picks the engine's lock folder and then attaches to
 * or creates the database. A Transaction starts on its first handle() request. A Statement is
 * prepared against both, sends bound parameters in a message built by buildInput, and reads
 * fetched rows from a raw buffer at offsets recorded from the output metadata. Timestamps convert
 * between Firebird's day number and ticks and a double whose whole part counts days from
 * kDelphiEpochMjd.
 */
#include "data/FirebirdClient.h"

#include "platform/FirebirdEnvironment.h"
#include "platform/FirebirdLibrary.h"
#include "platform/PlatformTrace.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

using namespace Firebird;

namespace fb {
namespace {

IMaster *master()
{
    // A static local initialised once, thread-safely under C++11, so the symbol lookup and the
    // atexit registration each happen once per process.
    static IMaster *const instance = [] {
        IMaster *loaded = reinterpret_cast<decltype(&fb_get_master_interface)>(
            platform::FirebirdClientSymbol("fb_get_master_interface"))();
        // The engine runs inside the process: let it close its files and free its memory at exit.
        // Registered after the library's own exit handlers (made while it loaded), so it runs
        // before them.
        std::atexit([] { shutdownClient(); });
        return loaded;
    }();
    return instance;
}

ISC_LONG sqlCodeOf(const ISC_STATUS *status)
{
    // Resolved on first use and kept for later errors.
    static const auto sqlcode = reinterpret_cast<decltype(&isc_sqlcode)>(platform::FirebirdClientSymbol("isc_sqlcode"));
    return sqlcode(status);
}

// Turns a status vector into our exception with Firebird's own message text.
[[noreturn]] void raise(const IStatus *status)
{
    // formatStatus cuts the text to fit the buffer.
    char text[2048];
    master()->getUtilInterface()->formatStatus(text, sizeof text, const_cast<IStatus *>(status));
    const intptr_t *errors = status->getErrors();
    std::vector<std::intptr_t> codes;
    // The status vector: clusters of an argument type and its value(s), ended by isc_arg_end.
    for (const intptr_t *v = errors; v && *v != isc_arg_end;) {
        if (*v == isc_arg_gds)
            codes.push_back(v[1]);
        v += *v == isc_arg_cstring ? 3 : 2;
    }
    // A leading 0 marks a vector that did not start with a gds code, and it also keeps codes from
    // ever being empty.
    if (codes.empty() || !errors || errors[0] != isc_arg_gds)
        codes.insert(codes.begin(), 0);
    int sqlCode = errors ? sqlCodeOf(reinterpret_cast<const ISC_STATUS *>(errors)) : 0;
    std::string message(text);
    // The formatted text ends in a newline, which would otherwise end up in what().
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    throw Error(message, std::move(codes), sqlCode);
}

// Runs one client call with a throwing status and converts Firebird's exception into ours.
template <typename F> auto call(F &&f)
{
    // A fresh status for each call, so calls never share one status object.
    ThrowStatusWrapper status(master()->getStatus());
    // The destructor runs when call returns or when raise's exception leaves it, so raise can
    // still read the status and it is disposed on every path.
    struct Dispose {
        ThrowStatusWrapper &s;
        ~Dispose() { s.dispose(); }
    } dispose{status};
    try {
        // The return type is whatever f returns, such as an interface pointer or a fetch result.
        return f(&status);
    } catch (const FbException &e) {
        raise(e.getStatus());
    }
}

constexpr int kDelphiEpochMjd = 15018;     // 30 December 1899 as a Firebird day number
constexpr double kTicksPerDay = 864000000; // 1/10000 s

// Odd Firebird type numbers mark a nullable column; clearing the low bit gives the base type, so
// SQL_LONG + 1 becomes SQL_LONG.
unsigned baseType(unsigned type) { return type & ~1u; }

// The owner of a reference-counted Firebird object (provider, metadata, builder): released on every
// way out of its scope, also when a later client call throws.
struct Releaser {
    // Lets unique_ptr call release() instead of delete, dropping one reference.
    template <class T> void operator()(T *object) const noexcept { object->release(); }
};
template <class T> using Owned = std::unique_ptr<T, Releaser>;

} // namespace

// ---------------------------------------------------------------------------------------------

void shutdownClient() noexcept
{
    // Checked first so that shutting down never loads the client library just to call master().
    if (!platform::FirebirdClientLoaded())
        return; // no database was opened: nothing to close
    try {
        // A timeout of 0 and the reason code are passed to the dispatcher, which is released when
        // the lambda ends.
        call([](ThrowStatusWrapper *status) {
            const Owned<IProvider> provider(master()->getDispatcher());
            provider->shutdown(status, 0, fb_shutrsn_app_stopped);
        });
    } catch (...) {
        // Nothing is left to save at process exit.
    }
}

void prepareEnvironment()
{
    static std::once_flag once;
    // call_once prepares the configuration once per process, however many Connections are made and
    // from any thread.
    std::call_once(once, [] {
        // Several processes of this machine (the program, tallywise-cli, a second window) may open
        // the same local file; the engine's default mode would open it exclusively.
        platform::PrepareFirebirdEmbeddedConfig();
    });
}

void prepareLockFolder(const std::string &databaseName)
{
    // The mutex guards chosen when several threads attach at once.
    static std::mutex mutex;
    static std::string chosen; // the lock folder this process gave the engine; empty: none yet
    const std::lock_guard<std::mutex> lock(mutex);
    // An existing FIREBIRD_LOCK is honoured only while this process has not chosen a folder
    // itself.
    if (chosen.empty() && std::getenv("FIREBIRD_LOCK"))
        return; // the administrator's (or a server's) folder
    // Also keeps the robust shared mutexes linked into every program that opens a database.
    if (!platform::RobustSharedMutexesInstalled())
        platform::trace("database: process-shared mutexes are not robust in this program");
    std::string wanted;
    // A local file's folder comes from its name. A server database takes the user folder only for
    // the first choice, and later ones keep the current folder.
    if (isLocalDatabaseName(databaseName))
        wanted = platform::FirebirdDatabaseLockFolder(databaseName);
    else if (chosen.empty())
        wanted = platform::FirebirdUserFolder(); // a server keeps the locks: any private folder does
    else
        return;
    // The same folder again, or none found, needs no change.
    if (wanted.empty() || wanted == chosen)
        return;
    // The engine takes the folder once, when it starts: a second local file in this process would
    // have its locks where the other processes on that file do not look, and both could write it
    // unseen by each other.
    if (!chosen.empty() && platform::FirebirdClientLoaded())
        throw Error("The database " + databaseName +
                        " cannot be opened beside another local database in the same process: open it in a "
                        "program of its own",
                    0, 0);
    platform::SetFirebirdLockFolder(wanted);
    chosen = wanted;
}

bool Error::hasCode(std::intptr_t code) const
{
    // A linear search over the codes collected in raise.
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

bool Error::fileInUse() const { return hasCode(isc_already_opened); }

bool Error::fileDamaged() const
{
    // The program never encrypts a database: a page that looks encrypted is a damaged one.
    for (const std::intptr_t code : {isc_bad_db_format, isc_bug_check, isc_db_corrupt, isc_badpage, isc_bad_checksum,
                                     isc_page_type_err, isc_no_crypt_plugin})
        if (hasCode(code))
            return true;
    return false;
}

bool Error::referenceMissing() const { return hasCode(isc_foreign_key); }

std::string Error::fileFailureReason() const
{
    if (!hasCode(isc_io_error))
        return {};
    // The engine's text ends with the system's reason on a line of its own ("-Permission denied").
    const std::string text = what();
    // Takes the text after the last line that starts with '-', so "I/O error ...\n-Permission
    // denied" gives "Permission denied". The result is empty when isc_io_error is absent or no
    // such line exists.
    const std::size_t line = text.rfind("\n-");
    return line == std::string::npos ? std::string() : text.substr(line + 2);
}

bool isLocalDatabaseName(std::string_view name)
{
    // A server's database is "host:/path", "host/port:/path" or "inet://host/path": never a path
    // from the root, which is local whatever ":" its folders hold.
    return name.find(':') == std::string_view::npos || name.front() == '/';
}

double timestampToDateTime(int date, unsigned time)
{
    // Dates before the epoch put the time away from zero: date kDelphiEpochMjd - 1 at 06:00
    // (216000000 ticks) gives -1.25.
    double day = double(date - kDelphiEpochMjd);
    double fraction = double(time) / kTicksPerDay;
    return day >= 0 ? day + fraction : day - fraction;
}

void dateTimeToTimestamp(double value, int &date, unsigned &time)
{
    // Bounding the value to ±3.0e6 days keeps the later conversions to int in range.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        throw Error("Date-time value out of range", 0, 0);
    double day = std::trunc(value);
    double fraction = std::fabs(value - day);
    // Rounding can reach a full day, for example a fraction just under 1. That day is carried into
    // date away from zero, keeping time below kTicksPerDay.
    long long ticks = std::llround(fraction * kTicksPerDay);
    if (ticks >= static_cast<long long>(kTicksPerDay)) {
        ticks -= static_cast<long long>(kTicksPerDay);
        day += value < 0 ? -1 : 1;
    }
    // For example, 1.5 gives date kDelphiEpochMjd + 1 and time 432000000.
    date = static_cast<int>(day) + kDelphiEpochMjd;
    time = static_cast<unsigned>(ticks);
}

// ---------------------------------------------------------------------------------------------

Connection::Connection() { prepareEnvironment(); }

Connection::~Connection()
{
    try {
        // Detaches if attached; the destructor must not throw, so errors are swallowed.
        setConnected(false);
    } catch (...) {
        // A failing detach at shutdown leaves nothing to save; the engine drops the attachment.
    }
}

std::vector<unsigned char> Connection::connectionParameters(std::optional<int> pageSize) const
{
    // The builder is disposed on both paths; bytes are copied out first because the buffer belongs
    // to the builder.
    return call([&](ThrowStatusWrapper *status) {
        IXpbBuilder *dpb = master()->getUtilInterface()->getXpbBuilder(status, IXpbBuilder::DPB, nullptr, 0);
        try {
            // A page size is given only when creating a database; setConnected passes nullopt.
            if (pageSize)
                dpb->insertInt(status, isc_dpb_page_size, *pageSize);
            dpb->insertInt(status, isc_dpb_sql_dialect, m_dialect);
            if (!m_charset.empty())
                dpb->insertString(status, isc_dpb_lc_ctype, m_charset.c_str());
            if (!m_user.empty())
                dpb->insertString(status, isc_dpb_user_name, m_user.c_str());
            if (!m_password.empty())
                dpb->insertString(status, isc_dpb_password, m_password.c_str());
            const unsigned char *buffer = dpb->getBuffer(status);
            std::vector<unsigned char> bytes(buffer, buffer + dpb->getBufferLength(status));
            dpb->dispose();
            return bytes;
        } catch (...) {
            dpb->dispose();
            throw;
        }
    });
}

void Connection::setConnected(bool connected)
{
    // Asking for the current state does nothing, so repeated calls are harmless.
    if (connected == this->connected())
        return;
    if (connected) {
        // A lock name, if set, replaces the database name when choosing the lock folder.
        prepareLockFolder(m_lockName.empty() ? m_databaseName : m_lockName);
        std::vector<unsigned char> dpb = connectionParameters(std::nullopt);
        m_attachment = call([&](ThrowStatusWrapper *status) {
            const Owned<IProvider> provider(master()->getDispatcher());
            return provider->attachDatabase(status, m_databaseName.c_str(), static_cast<unsigned>(dpb.size()),
                                            dpb.data());
        });
    } else {
        // The member is cleared first so the connection reads as disconnected even if detach
        // fails. A successful detach releases the interface itself, so only the failure path calls
        // release before rethrowing.
        IAttachment *attachment = m_attachment;
        m_attachment = nullptr;
        try {
            call([&](ThrowStatusWrapper *status) { attachment->detach(status); });
        } catch (...) {
            attachment->release();
            throw;
        }
    }
}

void Connection::createDatabase(int pageSize)
{
    // Any existing attachment is detached first, so the new one replaces it.
    if (connected())
        setConnected(false);
    prepareLockFolder(m_lockName.empty() ? m_databaseName : m_lockName);
    std::vector<unsigned char> dpb = connectionParameters(pageSize);
    m_attachment = call([&](ThrowStatusWrapper *status) {
        const Owned<IProvider> provider(master()->getDispatcher());
        return provider->createDatabase(status, m_databaseName.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
    });
}

// ---------------------------------------------------------------------------------------------

Transaction::~Transaction() { rollback(); }

void Transaction::start()
{
    // Starting twice is a no-op, which lets handle() call start() each time.
    if (m_transaction)
        return;
    if (!m_connection.connected())
        throw Error("Database not connected", 0, 0);
    // No parameter block, so the engine's default transaction options apply.
    m_transaction = call(
        [&](ThrowStatusWrapper *status) { return m_connection.attachment()->startTransaction(status, 0, nullptr); });
}

ITransaction *Transaction::handle()
{
    // The transaction starts on first use, so statements need no explicit start().
    start();
    return m_transaction;
}

void Transaction::commit()
{
    if (!m_transaction)
        return;
    // If commit throws, m_transaction stays set and the destructor's rollback can still end it.
    call([&](ThrowStatusWrapper *status) { m_transaction->commit(status); });
    // A successful commit releases the interface.
    m_transaction = nullptr;
}

void Transaction::rollback() noexcept
{
    if (!m_transaction)
        return;
    // Cleared before the call so that neither a failure nor the destructor tries a second
    // rollback.
    ITransaction *transaction = m_transaction;
    m_transaction = nullptr;
    try {
        call([&](ThrowStatusWrapper *status) { transaction->rollback(status); });
    } catch (...) {
        // The connection is gone or broken: the engine discards the work of a lost transaction.
        transaction->release();
    }
}

// ---------------------------------------------------------------------------------------------

Statement::Statement(Connection &connection, Transaction &transaction)
    : m_connection(connection), m_transaction(transaction)
{}

Statement::~Statement() { releaseStatement(); }

void Statement::releaseStatement() noexcept
{
    // Order matters: the cursor is closed before the statement that owns it is freed.
    if (m_cursor) {
        try {
            call([&](ThrowStatusWrapper *status) { m_cursor->close(status); });
        } catch (...) {
            // If close or free fails, release still drops this process's reference.
            m_cursor->release();
        }
        m_cursor = nullptr;
    }
    if (m_outputMetadata) {
        m_outputMetadata->release();
        m_outputMetadata = nullptr;
    }
    if (m_statement) {
        try {
            call([&](ThrowStatusWrapper *status) { m_statement->free(status); });
        } catch (...) {
            m_statement->release();
        }
        m_statement = nullptr;
    }
    m_columns.clear();
    m_row.clear();
    m_hasRow = false;
    // With m_eof set, next() does nothing until open() runs again.
    m_eof = true;
}

void Statement::setSql(std::string sql)
{
    releaseStatement();
    // The old parameter count belongs to the old SQL; prepare() sizes m_params anew.
    m_params.clear();
    m_sql = std::move(sql);
}

void Statement::prepare()
{
    releaseStatement();
    // Preparing needs a transaction, so this starts one if none is running.
    ITransaction *tr = m_transaction.handle();
    m_statement = call([&](ThrowStatusWrapper *status) {
        // 3 is the SQL dialect.
        return m_connection.attachment()->prepare(status, tr, 0, m_sql.c_str(), 3,
                                                  IStatement::PREPARE_PREFETCH_METADATA);
    });
    call([&](ThrowStatusWrapper *status) {
        {
            // Only the count is kept; the input metadata is released at the end of the block, and
            // every parameter must be bound again after each prepare.
            const Owned<IMessageMetadata> input(m_statement->getInputMetadata(status));
            m_params.assign(input->getCount(status), Param{});
        }
        Owned<IMessageMetadata> output(m_statement->getOutputMetadata(status));
        const unsigned count = output->getCount(status);
        // Statements without result columns leave m_outputMetadata null; open() then refuses them
        // and execute() passes no output buffer.
        if (count == 0)
            return;
        std::vector<Column> columns(count);
        for (unsigned i = 0; i < count; ++i) {
            Column &c = columns[i];
            c.name = output->getAlias(status, i);
            c.type = baseType(output->getType(status, i));
            c.subType = output->getSubType(status, i);
            c.scale = output->getScale(status, i);
            c.length = output->getLength(status, i);
            c.offset = output->getOffset(status, i);
            c.nullOffset = output->getNullOffset(status, i);
            c.nullable = output->isNullable(status, i);
        }
        // One zeroed buffer the size of the whole output message; fetches write each row into it
        // at the recorded offsets.
        m_row.assign(output->getMessageLength(status), 0);
        m_columns = std::move(columns);
        // Ownership passes to the member only after every call that can throw has succeeded.
        m_outputMetadata = output.release();
    });
}

void Statement::requirePrepared() const
{
    if (!m_statement)
        throw std::logic_error("Statement not prepared: " + m_sql);
}

int Statement::parameterCount() const { return static_cast<int>(m_params.size()); }

static void checkIndex(int index, size_t count, const char *what)
{
    if (index < 0 || static_cast<size_t>(index) >= count)
        throw std::out_of_range(std::string(what) + " index out of range: " + std::to_string(index));
}

void Statement::bindInteger(int index, std::int32_t value)
{
    checkIndex(index, m_params.size(), "Parameter");
    // Param's fields in order are kind, integer value, real value and text.
    m_params[index] = Param{Param::Kind::Integer, value, 0, {}};
}

void Statement::bindInt64(int index, std::int64_t value)
{
    checkIndex(index, m_params.size(), "Parameter");
    m_params[index] = Param{Param::Kind::Int64, value, 0, {}};
}

void Statement::bindString(int index, std::string_view value)
{
    checkIndex(index, m_params.size(), "Parameter");
    // The longest VARCHAR a message can carry; anything longer could never fit a column either.
    if (value.size() > 32765)
        throw Error("String parameter too long: " + std::to_string(value.size()) + " bytes", isc_string_truncation,
                    -802);
    m_params[index] = Param{Param::Kind::String, 0, 0, std::string(value)};
}

void Statement::bindDateTime(int index, double value)
{
    checkIndex(index, m_params.size(), "Parameter");
    m_params[index] = Param{Param::Kind::DateTime, 0, value, {}};
}

void Statement::bindNull(int index)
{
    checkIndex(index, m_params.size(), "Parameter");
    m_params[index] = Param{Param::Kind::Null, 0, 0, {}};
}

// Builds an input message whose types are the ones we bound; the engine converts them to the
// parameters' declared types (and reports what does not fit, such as a too long string).
std::vector<unsigned char> Statement::buildInput(IMessageMetadata *&metadata)
{
    metadata = nullptr;
    // Without parameters, the empty buffer and null metadata make open and execute pass nullptr.
    if (m_params.empty())
        return {};
    // Every parameter must be bound; an unbound one is a programming error, not a database error.
    for (size_t i = 0; i < m_params.size(); ++i)
        if (m_params[i].kind == Param::Kind::Unbound)
            throw std::logic_error("Parameter " + std::to_string(i) + " not bound: " + m_sql);
    return call([&](ThrowStatusWrapper *status) {
        Owned<IMessageMetadata> built;
        {
            const Owned<IMessageMetadata> declared(m_statement->getInputMetadata(status));
            const Owned<IMetadataBuilder> builder(declared->getBuilder(status));
            // Types follow what was bound, not what was declared. The + 1 marks each as nullable
            // so every parameter gets a null flag.
            for (unsigned i = 0; i < m_params.size(); ++i) {
                const Param &p = m_params[i];
                switch (p.kind) {
                case Param::Kind::Integer:
                    builder->setType(status, i, SQL_LONG + 1);
                    builder->setLength(status, i, sizeof(ISC_LONG));
                    builder->setScale(status, i, 0);
                    break;
                case Param::Kind::Int64:
                    builder->setType(status, i, SQL_INT64 + 1);
                    builder->setLength(status, i, sizeof(ISC_INT64));
                    builder->setScale(status, i, 0);
                    break;
                case Param::Kind::String:
                    builder->setType(status, i, SQL_VARYING + 1);
                    // At least one byte, so an empty string still declares a valid VARCHAR and is
                    // sent with length 0.
                    builder->setLength(status, i, static_cast<unsigned>(std::max<size_t>(p.text.size(), 1)));
                    builder->setCharSet(status, i, 0); // NONE: the bytes as they are
                    break;
                case Param::Kind::DateTime:
                    builder->setType(status, i, SQL_TIMESTAMP + 1);
                    builder->setLength(status, i, sizeof(ISC_TIMESTAMP));
                    break;
                case Param::Kind::Null:
                case Param::Kind::Unbound:
                    break; // keep the declared type, only its null flag is set
                }
            }
            built.reset(builder->getMetadata(status));
        }
        // The zero-filled buffer leaves unused bytes, and the data of null parameters, at 0.
        std::vector<unsigned char> buffer(built->getMessageLength(status), 0);
        for (unsigned i = 0; i < m_params.size(); ++i) {
            const Param &p = m_params[i];
            unsigned char *data = buffer.data() + built->getOffset(status, i);
            auto *null = reinterpret_cast<short *>(buffer.data() + built->getNullOffset(status, i));
            *null = p.kind == Param::Kind::Null ? -1 : 0;
            switch (p.kind) {
            case Param::Kind::Integer: {
                ISC_LONG v = static_cast<ISC_LONG>(p.integer);
                std::memcpy(data, &v, sizeof v);
                break;
            }
            case Param::Kind::Int64: {
                ISC_INT64 v = p.integer;
                std::memcpy(data, &v, sizeof v);
                break;
            }
            case Param::Kind::String: {
                // VARCHAR layout is a two-byte length followed by the bytes; bindString's limit
                // keeps the cast from truncating.
                ISC_USHORT length = static_cast<ISC_USHORT>(p.text.size());
                std::memcpy(data, &length, sizeof length);
                std::memcpy(data + sizeof length, p.text.data(), p.text.size());
                break;
            }
            case Param::Kind::DateTime: {
                ISC_TIMESTAMP ts;
                int date;
                unsigned time;
                // Throws Error for a non-finite or out-of-range value before anything is sent.
                dateTimeToTimestamp(p.real, date, time);
                ts.timestamp_date = date;
                ts.timestamp_time = time;
                std::memcpy(data, &ts, sizeof ts);
                break;
            }
            default:
                break;
            }
        }
        // Handed over only now: every client call that can throw is done.
        metadata = built.release();
        return buffer;
    });
}

void Statement::open()
{
    requirePrepared();
    // Reopening closes the previous cursor first.
    if (m_cursor)
        close();
    if (!m_outputMetadata)
        throw std::logic_error("Statement returns no rows: " + m_sql);
    IMessageMetadata *built = nullptr;
    std::vector<unsigned char> buffer = buildInput(built);
    // The built metadata is owned here and released when open() returns; the engine needs it only
    // while opening.
    const Owned<IMessageMetadata> input(built);
    ITransaction *tr = m_transaction.handle();
    m_cursor = call([&](ThrowStatusWrapper *status) {
        return m_statement->openCursor(status, tr, input.get(), buffer.empty() ? nullptr : buffer.data(),
                                       m_outputMetadata, 0);
    });
    m_eof = false;
    // The first row is fetched at once, so right after open() the row state tells whether the
    // query returned anything.
    next();
}

void Statement::next()
{
    if (!m_cursor || m_eof)
        return;
    // fetchNext gives RESULT_OK for a row and another result at the end, which sets m_eof and
    // stops further fetches.
    int result = call([&](ThrowStatusWrapper *status) { return m_cursor->fetchNext(status, m_row.data()); });
    m_hasRow = result == IStatus::RESULT_OK;
    m_eof = !m_hasRow;
}

void Statement::execute()
{
    requirePrepared();
    if (m_cursor)
        close();
    IMessageMetadata *built = nullptr;
    std::vector<unsigned char> buffer = buildInput(built);
    const Owned<IMessageMetadata> input(built);
    ITransaction *tr = m_transaction.handle();
    call([&](ThrowStatusWrapper *status) {
        m_statement->execute(status, tr, input.get(), buffer.empty() ? nullptr : buffer.data(), m_outputMetadata,
                             m_outputMetadata ? m_row.data() : nullptr);
    });
    // A statement with output columns, such as a singleton select or a RETURNING clause, leaves
    // its one row in m_row.
    m_hasRow = m_outputMetadata != nullptr;
    m_eof = !m_hasRow;
}

void Statement::close()
{
    // The flags are reset even without a cursor, so after close() no row is readable.
    m_hasRow = false;
    m_eof = true;
    if (!m_cursor)
        return;
    IResultSet *cursor = m_cursor;
    // Cleared first; a failing close releases the interface and rethrows.
    m_cursor = nullptr;
    try {
        call([&](ThrowStatusWrapper *status) { cursor->close(status); });
    } catch (...) {
        cursor->release();
        throw;
    }
}

void Statement::closeCommit()
{
    // The cursor is closed before the commit that ends its transaction.
    close();
    m_transaction.commit();
}

// ---------------------------------------------------------------------------------------------

int Statement::columnCount() const { return static_cast<int>(m_columns.size()); }

std::string Statement::columnName(int index) const
{
    checkIndex(index, m_columns.size(), "Column");
    return m_columns[index].name;
}

ColumnType Statement::columnType(int index) const
{
    checkIndex(index, m_columns.size(), "Column");
    const Column &c = m_columns[index];
    // Integer types with a nonzero scale (fixed-point values) report Other.
    switch (c.type) {
    case SQL_TEXT:
        return ColumnType::Char;
    case SQL_VARYING:
        return ColumnType::VarChar;
    case SQL_SHORT:
        return c.scale == 0 ? ColumnType::SmallInt : ColumnType::Other;
    case SQL_LONG:
        return c.scale == 0 ? ColumnType::Integer : ColumnType::Other;
    case SQL_INT64:
        return c.scale == 0 ? ColumnType::BigInt : ColumnType::Other;
    case SQL_FLOAT:
        return ColumnType::Float;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return ColumnType::Double;
    case SQL_TIMESTAMP:
        return ColumnType::Timestamp;
    case SQL_TYPE_DATE:
        return ColumnType::Date;
    case SQL_TYPE_TIME:
        return ColumnType::Time;
    default:
        return ColumnType::Other;
    }
}

int Statement::columnScale(int index) const
{
    checkIndex(index, m_columns.size(), "Column");
    return m_columns[index].scale;
}

bool Statement::columnNullable(int index) const
{
    checkIndex(index, m_columns.size(), "Column");
    return m_columns[index].nullable;
}

int Statement::columnIndex(std::string_view name) const
{
    // An exact, case-sensitive match on the alias; the first of duplicate names wins, and -1 means
    // not found.
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name == name)
            return static_cast<int>(i);
    return -1;
}

void Statement::requireRow(int index) const
{
    checkIndex(index, m_columns.size(), "Column");
    if (!m_hasRow)
        throw std::logic_error("No current row: " + m_sql);
}

bool Statement::isNull(int index) const
{
    requireRow(index);
    short null;
    // memcpy reads the flag without assuming the buffer position is aligned.
    std::memcpy(&null, m_row.data() + m_columns[index].nullOffset, sizeof null);
    return null != 0;
}

template <typename T> static T readAt(const std::vector<unsigned char> &row, unsigned offset)
{
    T v;
    std::memcpy(&v, row.data() + offset, sizeof v);
    return v;
}

std::int64_t Statement::asInt64(int index) const
{
    requireRow(index);
    // SQL NULL reads as 0, as in the other accessors.
    if (isNull(index))
        return 0;
    const Column &c = m_columns[index];
    std::int64_t raw;
    switch (c.type) {
    case SQL_SHORT:
        raw = readAt<ISC_SHORT>(m_row, c.offset);
        break;
    case SQL_LONG:
        raw = readAt<ISC_LONG>(m_row, c.offset);
        break;
    case SQL_INT64:
        raw = readAt<ISC_INT64>(m_row, c.offset);
        break;
    case SQL_TEXT:
    case SQL_VARYING: {
        // Text columns are parsed as base-10 integers; no digits or overflow raise Error, and no
        // scale is applied.
        std::string s = asString(index);
        char *end = nullptr;
        errno = 0;
        long long v = std::strtoll(s.c_str(), &end, 10);
        if (errno || end == s.c_str())
            throw Error("Column " + c.name + " is not a number: " + s, isc_convert_error, -413);
        return v;
    }
    default:
        throw Error("Column " + c.name + " is not an integer", isc_convert_error, -413);
    }
    // A negative scale drops fractional digits, truncating toward zero: 12345 at scale -2 gives
    // 123.
    for (int s = c.scale; s < 0; ++s)
        raw /= 10;
    return raw;
}

std::int32_t Statement::asInteger(int index) const
{
    std::int64_t v = asInt64(index);
    // Values outside 32 bits raise an arithmetic error instead of wrapping.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw Error("Integer overflow in column " + m_columns[index].name, isc_arith_except, -802);
    return static_cast<std::int32_t>(v);
}

double Statement::asDouble(int index) const
{
    requireRow(index);
    if (isNull(index))
        return 0;
    const Column &c = m_columns[index];
    switch (c.type) {
    case SQL_FLOAT:
        return readAt<float>(m_row, c.offset);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return readAt<double>(m_row, c.offset);
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        return asDateTime(index);
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        double v = 0;
        if (c.type == SQL_SHORT)
            v = readAt<ISC_SHORT>(m_row, c.offset);
        else if (c.type == SQL_LONG)
            v = readAt<ISC_LONG>(m_row, c.offset);
        else
            v = double(readAt<ISC_INT64>(m_row, c.offset));
        // The scale is applied as a power of ten: 12345 at scale -2 gives 123.45.
        return v * std::pow(10.0, c.scale);
    }
    default:
        throw Error("Column " + c.name + " is not a number", isc_convert_error, -413);
    }
}

float Statement::asSingle(int index) const { return static_cast<float>(asDouble(index)); }

std::string Statement::asString(int index) const
{
    requireRow(index);
    if (isNull(index))
        return {};
    const Column &c = m_columns[index];
    switch (c.type) {
    case SQL_TEXT:
        // CHAR columns return their full declared length, padding included.
        return std::string(reinterpret_cast<const char *>(m_row.data() + c.offset), c.length);
    case SQL_VARYING: {
        ISC_USHORT length = readAt<ISC_USHORT>(m_row, c.offset);
        return std::string(reinterpret_cast<const char *>(m_row.data() + c.offset + sizeof length), length);
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // Only unscaled integers print exactly; scaled ones take the double path below with 17
        // significant digits.
        if (c.scale == 0)
            return std::to_string(asInt64(index));
        [[fallthrough]];
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", asDouble(index));
        return text;
    }
    }
}

double Statement::asDateTime(int index) const
{
    requireRow(index);
    if (isNull(index))
        return 0;
    const Column &c = m_columns[index];
    switch (c.type) {
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts = readAt<ISC_TIMESTAMP>(m_row, c.offset);
        return timestampToDateTime(ts.timestamp_date, ts.timestamp_time);
    }
    case SQL_TYPE_DATE:
        return timestampToDateTime(readAt<ISC_DATE>(m_row, c.offset), 0);
    case SQL_TYPE_TIME:
        // A bare TIME gives only a fraction of a day, so 12:00 reads as 0.5.
        return double(readAt<ISC_TIME>(m_row, c.offset)) / kTicksPerDay;
    default:
        // Other types go to asDouble, which converts numbers and throws for the rest.
        return asDouble(index);
    }
}

static int requireColumn(const Statement &s, std::string_view name)
{
    int index = s.columnIndex(name);
    // An unknown name raises a column error with SQL code -206 instead of returning -1.
    if (index < 0)
        throw Error("Column unknown: " + std::string(name), isc_dsql_field_err, -206);
    return index;
}

std::int32_t Statement::integerByName(std::string_view name) const { return asInteger(requireColumn(*this, name)); }
std::string Statement::stringByName(std::string_view name) const { return asString(requireColumn(*this, name)); }
double Statement::dateTimeByName(std::string_view name) const { return asDateTime(requireColumn(*this, name)); }

} // namespace fb
