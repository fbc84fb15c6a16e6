#include "data/Database.h"

#include "base/Assert.h"
#include "base/Utf8Text.h"
#include "data/DataFolders.h"
#include "dataset/MemDataSet.h"
#include "dataset/DataSetStream.h"
#include "shell/Settings.h"
#include "platform/ChildRun.h"
#include "platform/FirebirdEnvironment.h"
#include "platform/InputFile.h"
#include "platform/FirebirdLibrary.h"
#include "platform/PlatformTrace.h"
#include "platform/RandomBytes.h"
#include "platform/SettingsStore.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

TdmDatabase *g_databaseModule = nullptr;

constexpr const char *kUnit = "UnitData";

constexpr const char *kSqlAddCounting = "select ID from ADDCOUNTING( ?, ?, ?, ?, ?, ?, ? )";
constexpr const char *kSqlCountings = "SELECT * FROM COUNTINGS";
constexpr const char *kSqlGetCounting = "SELECT * FROM COUNTINGS WHERE ID = ?";
constexpr const char *kSqlUsers = "SELECT * FROM USERS";
constexpr const char *kSqlAddUser = "select ID from ADDUSER( ? )";
constexpr const char *kSqlUpdateUser = "update USERS set NAME = ?, STATUS = ?  where ID =  ? ";
constexpr const char *kSqlDeleteUser = "delete from USERS where ID =  ? ";
constexpr const char *kSqlCountAnonymous = "SELECT COUNT(*) FROM USERS WHERE ID = -1";
constexpr const char *kSqlInsertAnonymous = "INSERT INTO USERS ( ID, NAME, STATUS ) VALUES ( -1, 'Anonymous', -1 )";
constexpr const char *kSqlValuesColumnSize =
    "SELECT F.RDB$FIELD_LENGTH FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "WHERE RF.RDB$RELATION_NAME = 'COUNTINGS' AND RF.RDB$FIELD_NAME = 'VALUES'";
constexpr const char *kSqlValuesParameterSize =
    "SELECT F.RDB$FIELD_LENGTH FROM RDB$PROCEDURE_PARAMETERS P JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
    "P.RDB$FIELD_SOURCE WHERE P.RDB$PROCEDURE_NAME = 'ADDCOUNTING' AND P.RDB$PARAMETER_NAME = 'VALUES' "
    "AND P.RDB$PARAMETER_TYPE = 0";

// The declared length and character set of the texts a counting and a user carry: the table
// columns and the procedures' input parameters (a text must fit both).
constexpr const char *kSqlTextColumns =
    "SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_LENGTH, F.RDB$CHARACTER_LENGTH, F.RDB$CHARACTER_SET_ID "
    "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "WHERE (RF.RDB$RELATION_NAME = 'COUNTINGS' AND RF.RDB$FIELD_NAME IN ('VALUTA', 'CASHDRAWER', 'COMPANYNAME')) "
    "OR (RF.RDB$RELATION_NAME = 'USERS' AND RF.RDB$FIELD_NAME = 'NAME') "
    "UNION ALL "
    "SELECT TRIM(P.RDB$PARAMETER_NAME), F.RDB$FIELD_LENGTH, F.RDB$CHARACTER_LENGTH, F.RDB$CHARACTER_SET_ID "
    "FROM RDB$PROCEDURE_PARAMETERS P JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE "
    "WHERE P.RDB$PARAMETER_TYPE = 0 AND ((P.RDB$PROCEDURE_NAME = 'ADDCOUNTING' AND P.RDB$PARAMETER_NAME IN "
    "('VALUTA', 'CASHDRAWER', 'COMPANYNAME')) OR (P.RDB$PROCEDURE_NAME = 'ADDUSER' AND P.RDB$PARAMETER_NAME = "
    "'NAME'))";

// Firebird's character set IDs whose lengths count characters.
constexpr int kCharsetUnicodeFss = 3;
constexpr int kCharsetUtf8 = 4;

// The texts' declared type: UTF-8, so their lengths count characters. The values column stays
// without a character set: it holds enciphered bytes.
constexpr const char *kText = " CHARACTER SET UTF8";

std::string valuesSize() { return std::to_string(CountingValuesCapacity); }

// A text must fit two limits (column and parameter): the stricter one in the same unit; of a byte
// and a character limit the byte one when it is not larger (it then implies the other).
TTextLimit stricter(const TTextLimit &a, const TTextLimit &b)
{
    if (a.CountsBytes == b.CountsBytes)
        return a.Length <= b.Length ? a : b;
    const TTextLimit &bytes = a.CountsBytes ? a : b;
    const TTextLimit &chars = a.CountsBytes ? b : a;
    return bytes.Length <= chars.Length ? bytes : chars;
}

void checkText(const char *field, std::string_view text, const TTextLimit &limit)
{
    // The engine's own words for this are "Malformed string".
    if (!limit.CountsBytes && !IsValidUtf8(text))
        throw EDataError(std::string(field) + ": not valid UTF-8 text (texts are stored as UTF-8)");
    const std::size_t length = limit.Measure(text);
    if (length > limit.Length)
        throw ETextTooLong(field, limit.Length, limit.CountsBytes, length);
}

bool fileExists(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Whether a local database file is there, checked before the engine sees it: a folder, a FIFO (the
// engine's open would wait for a writer), a device, a link loop (the engine follows it until it
// crashes) or a dangling link is refused with EDatabaseDamaged naming the path.
bool localFileThere(const std::string &path)
{
    try {
        return platform::CheckReadableFile(path);
    } catch (const std::exception &e) {
        std::string message = e.what();
        if (!message.empty())
            message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
        throw EDatabaseDamaged("the database file cannot be opened: " + message);
    }
}

// The header page of a Firebird database: page type 1, then (after the 16-byte page header) the
// page size and the on-disk structure version with its Firebird flag (0x8000).
void checkHeaderPage(const std::string &path)
{
    constexpr std::size_t kHeaderBytes = 20;
    const std::string start = platform::ReadFileStart(path, kHeaderBytes);
    if (start.size() < kHeaderBytes)
        throw EDatabaseDamaged::Content(path, "it is too short");
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(start[i])); };
    const unsigned pageSize = byte(16) | byte(17) << 8;
    const unsigned ods = byte(18) | byte(19) << 8;
    const bool knownPageSize = pageSize >= 1024 && pageSize <= 32768 && (pageSize & (pageSize - 1)) == 0;
    if (byte(0) != 1 || !knownPageSize || (ods & 0x8000) == 0)
        throw EDatabaseDamaged::Content(path, "its first page is not a Firebird header");
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && (size < pageSize || size % pageSize != 0))
        throw EDatabaseDamaged::Content(path, "it ends inside a page");
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::string TDatabaseOptions::DefaultDatabaseName() { return UserDataFolder() + "/msdata.fdb"; }

EDatabaseInUse::EDatabaseInUse(const std::string &databaseName, const fb::Error &cause)
    : fb::Error("the database is in use by another program: " + databaseName, cause.gdsCode(), cause.sqlCode()),
      m_engineMessage(cause.what())
{
    platform::trace(std::string("database in use: ") + cause.what());
}

EDatabaseDamaged EDatabaseDamaged::Content(const std::string &databaseName, const std::string &what)
{
    return EDatabaseDamaged("the database file " + databaseName + " is damaged or not a Firebird database (" + what +
                            "): restore it from a backup copy (the file copied while no program had it open), or "
                            "point the Database setting (or --db) at another file");
}

EDatabaseDamaged EDatabaseDamaged::Content(const std::string &databaseName, const fb::Error &cause)
{
    return EDatabaseDamaged(cause, Content(databaseName, cause.what()).what());
}

ETextTooLong::ETextTooLong(std::string field, std::size_t limit, bool countsBytes, std::size_t length)
    : EDataError(field + ": at most " + std::to_string(limit) + " characters." +
                 (countsBytes ? " Letters with accents and other characters outside A-Z count as two or more." : "")),
      m_field(std::move(field)), m_limit(limit), m_countsBytes(countsBytes), m_length(length)
{}

std::size_t TTextLimit::Measure(std::string_view text) const
{
    return CountsBytes ? text.size() : Utf8CharacterCount(text);
}

TDatabaseOptions TDatabaseOptions::FromSettings(const TSettings &settings)
{
    TDatabaseOptions options;
    options.DatabaseName = settings.Database.empty() ? DefaultDatabaseName() : settings.Database;
    // A relative local name is one in the data folder, not in whatever folder the program was
    // started from.
    if (!settings.Database.empty() && fb::isLocalDatabaseName(settings.Database) && settings.Database.front() != '/')
        options.DatabaseName = UserDataFolder() + "/" + settings.Database;
    if (auto key = settings.Store().OpenForRead()) {
        if (auto user = key->ReadString("DatabaseUser"))
            options.User = *user;
        if (auto password = key->ReadString("DatabasePassword"))
            options.Password = *password;
    }
    return options;
}

std::string TStoredCounting::EmployeeText(const std::string &anonymousText) const
{
    if (UserID == -1)
        return anonymousText;
    std::string text = std::to_string(UserID);
    if (UserName)
        text += " " + *UserName;
    return text;
}

// ---------------------------------------------------------------------------------------------

std::string TdmDatabase::AddCountingProcedure(std::string_view verb) { return AddCountingProcedure(verb, true); }

std::string TdmDatabase::AddCountingProcedure(std::string_view verb, bool utf8Texts)
{
    const std::string text = utf8Texts ? kText : "";
    return std::string(verb) +
           " PROCEDURE ADDCOUNTING (\n"
           "    USERID INTEGER,\n"
           "    \"WHEN\" TIMESTAMP,\n"
           "    \"VALUES\" VARCHAR(" +
           valuesSize() +
           "),\n"
           "    VALUTA VARCHAR(10)" +
           text +
           ",\n"
           "    CASHDRAWER VARCHAR(10)" +
           text +
           ",\n"
           "    COMPANYNAME VARCHAR(80)" +
           text +
           ",\n"
           "    TOTALVALUE BIGINT)\n"
           "RETURNS (\n"
           "    ID INTEGER)\n"
           "AS\n"
           "begin\n"
           "    ID = gen_id( countingids, 1 );\n"
           "    INSERT INTO countings ( ID, USERID, \"WHEN\", \"VALUES\", VALUTA, CASHDRAWER, COMPANYNAME, TOTALVALUE "
           ")\n"
           "    VALUES ( :ID, :USERID, :\"WHEN\", :\"VALUES\", :VALUTA, :CASHDRAWER, :COMPANYNAME, :TOTALVALUE );\n"
           "    suspend;\n"
           "end";
}

const std::vector<std::string> &TdmDatabase::SchemaStatements()
{
    static const std::vector<std::string> statements = {
        "CREATE GENERATOR COUNTINGIDS",
        "CREATE GENERATOR USERIDS",
        "CREATE TABLE COUNTINGS (\n"
        "    ID           INTEGER NOT NULL,\n"
        "    USERID       INTEGER NOT NULL,\n"
        "    \"WHEN\"       TIMESTAMP NOT NULL,\n"
        "    \"VALUES\"     VARCHAR(" +
            valuesSize() +
            ") NOT NULL,\n"
            "    VALUTA       VARCHAR(10)" +
            kText +
            " NOT NULL,\n"
            "    CASHDRAWER   VARCHAR(10)" +
            kText +
            " NOT NULL,\n"
            "    COMPANYNAME  VARCHAR(80)" +
            kText +
            " NOT NULL,\n"
            "    TOTALVALUE   BIGINT\n"
            ")",
        "CREATE TABLE USERS (\n"
        "    ID      INTEGER NOT NULL,\n"
        "    NAME    VARCHAR(64)" +
            std::string(kText) +
            " NOT NULL,\n"
            "    STATUS  INTEGER DEFAULT 1 NOT NULL\n"
            ")",
        "ALTER TABLE COUNTINGS ADD CONSTRAINT PK_COUNTINGS PRIMARY KEY (ID)",
        "ALTER TABLE USERS ADD CONSTRAINT PK_USERS PRIMARY KEY (ID)",
        "ALTER TABLE COUNTINGS ADD CONSTRAINT FK_COUNTINGS_1 FOREIGN KEY (USERID) REFERENCES USERS (ID)",
        "CREATE TRIGGER COUNTINGS_BI FOR COUNTINGS\n"
        "ACTIVE BEFORE INSERT POSITION 0\n"
        "AS\n"
        "begin\n"
        "  if (new.id is null) then\n"
        "    new.id = gen_id(countingids,1);\n"
        "end",
        "CREATE TRIGGER USERS_BI FOR USERS\n"
        "ACTIVE BEFORE INSERT POSITION 0\n"
        "as\n"
        "begin\n"
        "  if (new.id is null) then\n"
        "    new.id = gen_id(userids,1);\n"
        "end",
        AddCountingProcedure("CREATE"),
        "CREATE PROCEDURE ADDUSER (\n"
        "    NAME VARCHAR(80)" +
            std::string(kText) +
            ")\n"
            "RETURNS (\n"
            "    ID INTEGER)\n"
            "AS\n"
            "begin\n"
            "    ID = gen_id( USERIDS, 1 );\n"
            "    INSERT INTO USERS ( ID, NAME, STATUS ) VALUES ( :ID, :NAME, 1 );\n"
            "    suspend;\n"
            "end",
        kSqlInsertAnonymous,
    };
    return statements;
}

// ---------------------------------------------------------------------------------------------

TdmDatabase::TdmDatabase(TDatabaseOptions options) : m_options(std::move(options)), m_tr(m_db)
{
    if (m_options.DatabaseName.empty())
        m_options.DatabaseName = TDatabaseOptions::DefaultDatabaseName();
    m_db.setDatabaseName(m_options.DatabaseName);
    m_db.setUser(m_options.User);
    m_db.setPassword(m_options.Password);
    // Texts travel as UTF-8: UTF8 columns count their limits in characters, columns without a
    // character set (the values, texts of earlier databases) take the bytes as they are.
    m_db.setCharacterSet("UTF8");
    m_db.setDialect(3);
}

TdmDatabase::~TdmDatabase()
{
    m_tr.rollback();
    try {
        m_db.setConnected(false);
    } catch (...) {
        // Nothing is pending at this point; the engine drops a broken attachment itself.
    }
}

void TdmDatabase::Disconnect()
{
    m_tr.rollback();
    m_db.setConnected(false);
    m_valuesCapacity = 0;
    m_textLimits.reset();
}

// Runs one operation: connect first, and on any failure close the cursor and roll the shared
// transaction back, so a failed statement can never be committed by the next operation.
template <typename F> auto TdmDatabase::Run(fb::Statement *statement, F &&body)
{
    try {
        return body();
    } catch (...) {
        if (statement) {
            try {
                statement->close();
            } catch (...) {
            }
        }
        m_tr.rollback();
        // The engine's words for a damaged page name neither the file nor the way back.
        try {
            throw;
        } catch (const fb::Error &e) {
            if (e.fileDamaged() && fb::isLocalDatabaseName(m_options.DatabaseName) &&
                !dynamic_cast<const EDatabaseDamaged *>(&e))
                throw EDatabaseDamaged::Content(m_options.DatabaseName, e);
            throw;
        }
    }
}

void TdmDatabase::CreateDatabase()
{
    const std::string &path = m_options.DatabaseName;
    const bool local = fb::isLocalDatabaseName(path);
    if (local) {
        // The per-user data folder may not exist yet on a first start.
        std::error_code ec;
        auto parent = std::filesystem::path(path).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent, ec);
    }
    // A database without its full schema would never be completed later (the file exists), and a
    // start killed half-way cannot remove it: a local file is built under a name of its own and
    // put in place only with the whole schema.
    std::uint64_t unique = 0;
    for (const unsigned char byte : platform::RandomBytes(6))
        unique = unique << 8 | byte;
    const std::string building = local ? path + ".new-" + std::to_string(unique) : path;
    m_tr.rollback();
    m_valuesCapacity = 0;
    m_textLimits.reset();
    m_db.setDatabaseName(building);
    m_db.setLockName(path);
    try {
        m_db.createDatabase(4096);
    } catch (const fb::Error &e) {
        m_db.setDatabaseName(path);
        if (e.fileInUse())
            throw EDatabaseInUse(path, e);
        // The engine names the file it was building, which the user never asked for.
        if (const std::string why = e.fileFailureReason(); local && !why.empty())
            throw fb::Error(e, "cannot create the database file " + path + ": " + why);
        throw;
    }
    try {
        fb::Statement statement(m_db, m_tr);
        for (const std::string &sql : SchemaStatements()) {
            statement.setSql(sql);
            statement.prepare();
            statement.execute();
            // Firebird applies DDL at commit; the following statements build on the objects before.
            m_tr.commit();
        }
        m_tr.commit();
        m_valuesCapacity = CountingValuesCapacity;
        m_textLimits = ReadTextLimits();
        if (local) {
            m_db.setConnected(false);
            platform::GiveNewDatabaseUserMode(building);
            m_db.setDatabaseName(path);
            // A link never replaces a file another start has put there meanwhile; where the file
            // system has no links, the rename does.
            std::error_code ec;
            std::filesystem::create_hard_link(building, path, ec);
            if (ec && ec != std::errc::file_exists)
                std::filesystem::rename(building, path);
            std::filesystem::remove(building, ec);
            m_db.setConnected(true);
        }
    } catch (...) {
        m_tr.rollback();
        try {
            m_db.setConnected(false);
        } catch (...) {
        }
        m_db.setDatabaseName(path);
        if (local) {
            std::error_code ec;
            std::filesystem::remove(building, ec);
        }
        throw;
    }
}

void TdmDatabase::Attach()
{
    const std::string &name = m_options.DatabaseName;
    if (fb::isLocalDatabaseName(name) && !platform::FirebirdFileOfThisUser(name))
        throw EDataError("the database file " + name +
                         " belongs to another user: open it as that user, or share it through a Firebird server");
    if (fb::isLocalDatabaseName(name)) {
        if (!localFileThere(name))
            throw EDatabaseMissing(name);
        checkHeaderPage(name);
        if (m_options.ProbeInChild)
            ProbeInChild();
    }
    try {
        m_db.setConnected(true);
    } catch (const fb::Error &e) {
        if (e.fileInUse())
            throw EDatabaseInUse(m_options.DatabaseName, e);
        if (e.fileDamaged() && fb::isLocalDatabaseName(name))
            throw EDatabaseDamaged::Content(name, e);
        // The engine's words alone do not say which file it could not open.
        if (const std::string why = e.fileFailureReason(); fb::isLocalDatabaseName(name) && !why.empty())
            throw fb::Error(e, "cannot open the database file " + name + ": " + why);
        if (fb::isLocalDatabaseName(name) && std::string(e.what()).find(name) == std::string::npos)
            throw fb::Error(e, "cannot open the database file " + name + ": " + e.what());
        throw;
    }
}

// The first attach of the file, with one read of the schema and a detach, in a forked copy of this
// process. The copy says how it ended: a crash or a hang is the file's doing (the engine's own
// errors, such as a file in use, end the copy normally and are reported by the attach here).
void TdmDatabase::ProbeInChild()
{
    if (m_db.connected() || platform::FirebirdClientLoaded())
        return; // the engine already runs here: a copy of it could not be trusted
    const TDatabaseOptions &options = m_options;
    const platform::ChildOutcome outcome = platform::RunInChildProcess(
        [&options] {
            int code = 0;
            try {
                fb::Connection db;
                db.setDatabaseName(options.DatabaseName);
                db.setUser(options.User);
                db.setPassword(options.Password);
                db.setConnected(true);
                {
                    fb::Transaction tr(db);
                    fb::Statement query(db, tr);
                    query.setSql("SELECT COUNT(*) FROM RDB$RELATIONS");
                    query.prepare();
                    query.open();
                    query.close();
                    tr.rollback();
                }
                db.setConnected(false);
            } catch (const std::exception &) {
                code = 2;
            }
            fb::shutdownClient();
            return code;
        },
        options.ProbeTimeoutMs);
    if (outcome.kind == platform::ChildOutcome::Kind::Crashed)
        throw EDatabaseDamaged::Content(m_options.DatabaseName,
                                        "the database engine crashed on it, signal " + std::to_string(outcome.code));
    if (outcome.kind == platform::ChildOutcome::Kind::TimedOut)
        throw EDatabaseDamaged::Content(m_options.DatabaseName, "the database engine stopped responding on it");
}

void TdmDatabase::EnsureConnected()
{
    const std::string &name = m_options.DatabaseName;
    // The engine reads any ":" as the end of a server's name, also in a local path (and resolves
    // links before it looks): such a file cannot be opened, and must not send the path to a server.
    if (fb::isLocalDatabaseName(name) && name.find(':') != std::string::npos)
        throw EDataError("the database path " + name +
                         " holds \":\", which the database engine takes for a server's address: use a data folder "
                         "or Database setting without \":\"");
    try {
        if (fb::isLocalDatabaseName(name) && !localFileThere(name)) {
            if (!m_options.CreateIfMissing)
                throw EDatabaseMissing(name);
            try {
                CreateDatabase();
            } catch (const fb::Error &) {
                // Another process made the file first (two first starts at once): use that one.
                if (!fileExists(name))
                    throw;
            }
        }
        if (m_db.connected())
            return;
        Attach();
    } catch (const fb::Error &e) {
        // The engine converts a file's path to UTF-8 (after following links) and cannot open one
        // whose bytes are no UTF-8, such as a folder named in Latin-1.
        std::error_code ec;
        const std::string absolute = std::filesystem::absolute(name, ec).string();
        if (fb::isLocalDatabaseName(name) && !IsValidUtf8(ec ? name : absolute) &&
            !dynamic_cast<const EDatabaseInUse *>(&e) && !dynamic_cast<const EDatabaseDamaged *>(&e))
            throw fb::Error(e, "the database path " + name +
                                   " is no UTF-8 text, and the database engine opens only such paths: rename its "
                                   "folder, or set the Database setting to a path in UTF-8 (" +
                                   e.what() + ")");
        throw;
    }
    fb::Statement query(m_db, m_tr);
    Run(&query, [&] {
        query.setSql(kSqlCountAnonymous);
        query.prepare();
        query.open();
        std::int64_t count = query.eof() ? 0 : query.asInt64(0);
        query.closeCommit();
        if (count <= 0) {
            try {
                query.setSql(kSqlInsertAnonymous);
                query.prepare();
                query.execute();
                m_tr.commit();
            } catch (const fb::Error &) {
                // Another client may have put the row back in the meantime.
                m_tr.rollback();
            }
        }
    });
    m_textLimits = ReadTextLimits();
    WidenValues();
}

TTextLimits TdmDatabase::ReadTextLimits()
{
    fb::Statement query(m_db, m_tr);
    return Run(&query, [&] {
        TTextLimits limits;
        bool seen[4] = {};
        query.setSql(kSqlTextColumns);
        query.prepare();
        for (query.open(); !query.eof(); query.next()) {
            const std::string name = query.asString(0);
            TTextLimit limit;
            const int charset = query.isNull(3) ? 0 : query.asInteger(3);
            const std::int64_t bytes = query.asInt64(1);
            if (charset == kCharsetUtf8 || charset == kCharsetUnicodeFss) {
                limit.Length = static_cast<std::size_t>(query.isNull(2) ? bytes / (charset == kCharsetUtf8 ? 4 : 3)
                                                                        : query.asInt64(2));
            } else {
                limit.Length = static_cast<std::size_t>(bytes);
                limit.CountsBytes = true;
            }
            const int at = name == "VALUTA" ? 0 : name == "CASHDRAWER" ? 1 : name == "COMPANYNAME" ? 2 : 3;
            TTextLimit &target = at == 0   ? limits.Currency
                                 : at == 1 ? limits.CashDrawer
                                 : at == 2 ? limits.CompanyName
                                           : limits.UserName;
            target = seen[at] ? stricter(target, limit) : limit;
            seen[at] = true;
        }
        query.closeCommit();
        return limits;
    });
}

TTextLimits TdmDatabase::TextLimits()
{
    EnsureConnected();
    if (!m_textLimits)
        m_textLimits = ReadTextLimits();
    return *m_textLimits;
}

std::size_t TdmDatabase::ReadValuesCapacity()
{
    fb::Statement query(m_db, m_tr);
    return Run(&query, [&] {
        std::size_t capacity = CountingValuesCapacity;
        for (const char *sql : {kSqlValuesColumnSize, kSqlValuesParameterSize}) {
            query.setSql(sql);
            query.prepare();
            query.open();
            // A database without the column or the procedure fails at the insert with Firebird's
            // own message; nothing to limit here.
            if (!query.eof() && !query.isNull(0))
                capacity = std::min(capacity, static_cast<std::size_t>(std::max<std::int64_t>(0, query.asInt64(0))));
            query.closeCommit();
        }
        return capacity;
    });
}

// Countings outgrew the 2048 bytes early databases give VALUES. Widening a VARCHAR keeps the stored
// rows as they are; the procedure's parameter must follow, or it would truncate first.
void TdmDatabase::WidenValues()
{
    m_valuesCapacity = ReadValuesCapacity();
    if (m_valuesCapacity >= CountingValuesCapacity)
        return;
    fb::Statement statement(m_db, m_tr);
    try {
        for (const std::string &sql :
             {"ALTER TABLE COUNTINGS ALTER COLUMN \"VALUES\" TYPE VARCHAR(" + valuesSize() + ")",
              // The procedure's text parameters keep the character set of the columns they fill.
              AddCountingProcedure("ALTER", !TextLimits().CashDrawer.CountsBytes)}) {
            statement.setSql(sql);
            statement.prepare();
            statement.execute();
            m_tr.commit();
        }
    } catch (const fb::Error &e) {
        // Not the owner, or the table in use by another client: the database keeps working at its
        // size, and larger countings are refused with a message naming it.
        m_tr.rollback();
        platform::trace(std::string("VALUES column not widened: ") + e.what());
    }
    m_valuesCapacity = ReadValuesCapacity();
}

std::size_t TdmDatabase::ValuesCapacity()
{
    EnsureConnected();
    if (m_valuesCapacity == 0)
        m_valuesCapacity = ReadValuesCapacity();
    return m_valuesCapacity;
}

std::int64_t TdmDatabase::TotalToHundredths(std::int64_t amount)
{
    std::int64_t q = amount / 100;
    std::int64_t r = amount % 100; // same sign as amount
    if (r > 50 || (r == 50 && (q & 1)))
        ++q;
    else if (r < -50 || (r == -50 && (q & 1)))
        --q;
    return q;
}

std::int32_t TdmDatabase::AddCounting(std::int32_t userId, std::string_view values, double when,
                                      std::string_view currency, std::string_view cashDrawer,
                                      std::string_view companyName, std::int64_t total)
{
    if (values.size() > ValuesCapacity())
        throw ECountingTooLarge(values.size(), m_valuesCapacity);
    const TTextLimits limits = TextLimits();
    checkText("Currency", currency, limits.Currency);
    checkText("Till", cashDrawer, limits.CashDrawer);
    checkText("Company", companyName, limits.CompanyName);
    fb::Statement q(m_db, m_tr);
    try {
        return StoreCounting(q, userId, values, when, currency, cashDrawer, companyName, total);
    } catch (const fb::Error &e) {
        // The one reference a counting has: its user (the engine names only its constraint).
        if (e.referenceMissing())
            throw EDataError("there is no user with ID " + std::to_string(userId) + " in " + m_options.DatabaseName +
                             " (the counting was not stored)");
        throw;
    }
}

std::int32_t TdmDatabase::StoreCounting(fb::Statement &q, std::int32_t userId, std::string_view values, double when,
                                        std::string_view currency, std::string_view cashDrawer,
                                        std::string_view companyName, std::int64_t total)
{
    return Run(&q, [&] {
        q.setSql(kSqlAddCounting);
        q.prepare();
        q.bindInteger(0, userId);
        q.bindDateTime(1, when);
        q.bindString(2, values);
        q.bindString(3, currency);
        q.bindString(4, cashDrawer);
        q.bindString(5, companyName);
        q.bindInt64(6, TotalToHundredths(total));
        q.open();
        if (q.eof())
            throw EInternalError("UnitData", "Assertion failure");
        std::int32_t id = q.asInteger(0);
        q.closeCommit();
        return id;
    });
}

IMemDataSetPtr TdmDatabase::QueryToDataSet(fb::Statement &query)
{
    IMemDataSetPtr result = NewMemDataSet();
    query.open();
    const int columns = query.columnCount();
    std::vector<fb::ColumnType> types(columns);
    for (int i = 0; i < columns; ++i) {
        std::string name = query.columnName(i);
        std::uint8_t flags = 0;
        if (query.columnNullable(i))
            flags |= mffOptional;
        if (name == "ID")
            flags |= mffKey;
        TMemFieldType type;
        types[i] = query.columnType(i);
        switch (types[i]) {
        case fb::ColumnType::Char:
        case fb::ColumnType::VarChar:
            type = mftAnsiString;
            break;
        case fb::ColumnType::SmallInt:
        case fb::ColumnType::Integer:
            type = mftInteger;
            break;
        case fb::ColumnType::Float:
            type = mftSingle;
            break;
        case fb::ColumnType::Double:
        case fb::ColumnType::Timestamp:
        case fb::ColumnType::Date:
        case fb::ColumnType::Time:
            type = mftDouble;
            break;
        case fb::ColumnType::BigInt:
            type = mftInt64;
            break;
        default:
            throw EInternalError("UnitData", "Field type not supported");
        }
        result->AddField(type, name, flags);
    }
    for (; !query.eof(); query.next()) {
        TMemRecord *record = result->Append();
        try {
            for (int i = 0; i < columns; ++i) {
                if (query.isNull(i))
                    continue;
                switch (types[i]) {
                case fb::ColumnType::Char:
                case fb::ColumnType::VarChar:
                    record->SetAnsiString(i, query.asString(i));
                    break;
                case fb::ColumnType::SmallInt:
                case fb::ColumnType::Integer:
                    record->SetInteger(i, query.asInteger(i));
                    break;
                case fb::ColumnType::Float:
                    record->SetSingle(i, query.asSingle(i));
                    break;
                case fb::ColumnType::BigInt:
                    record->SetInt64(i, query.asInt64(i));
                    break;
                default:
                    record->SetDouble(i, query.asDateTime(i));
                    break;
                }
            }
        } catch (...) {
            delete record;
            throw;
        }
    }
    query.closeCommit();
    return result;
}

IMemDataSetPtr TdmDatabase::GetCountings()
{
    EnsureConnected();
    fb::Statement q(m_db, m_tr);
    return Run(&q, [&] {
        q.setSql(kSqlCountings);
        q.prepare();
        return QueryToDataSet(q);
    });
}

IMemDataSetPtr TdmDatabase::GetUsers()
{
    EnsureConnected();
    fb::Statement q(m_db, m_tr);
    IMemDataSetPtr users = Run(&q, [&] {
        q.setSql(kSqlUsers);
        q.prepare();
        return QueryToDataSet(q);
    });
    int id = users->FieldIndex("ID");
    if (id >= 0) {
        for (TMemRecord *r = users->First(); r;) {
            TMemRecord *next = r->Next();
            if (!r->IsNull(id) && r->GetInteger(id) == -1)
                delete r;
            r = next;
        }
    }
    m_users = users;
    return users;
}

std::int32_t TdmDatabase::AddUser(std::string_view name)
{
    checkText("Name", name, TextLimits().UserName);
    fb::Statement q(m_db, m_tr);
    return Run(&q, [&] {
        q.setSql(kSqlAddUser);
        q.prepare();
        q.bindString(0, name);
        q.open();
        if (q.eof())
            throw EInternalError("UnitData", "Assertion failure");
        std::int32_t id = q.asInteger(0);
        q.closeCommit();
        return id;
    });
}

void TdmDatabase::UpdateUser(std::string_view name, std::int32_t status, std::int32_t id)
{
    checkText("Name", name, TextLimits().UserName);
    fb::Statement q(m_db, m_tr);
    Run(&q, [&] {
        q.setSql(kSqlUpdateUser);
        q.prepare();
        q.bindString(0, name);
        q.bindInteger(1, status);
        q.bindInteger(2, id);
        q.execute();
        q.closeCommit();
    });
}

void TdmDatabase::DeleteUser(std::int32_t id)
{
    EnsureConnected();
    fb::Statement q(m_db, m_tr);
    Run(&q, [&] {
        q.setSql(kSqlDeleteUser);
        q.prepare();
        q.bindInteger(0, id);
        q.execute();
        q.closeCommit();
    });
}

TStoredCounting TdmDatabase::GetCounting(std::int32_t id)
{
    EnsureConnected();
    if (!m_users)
        GetUsers();
    fb::Statement q(m_db, m_tr);
    TStoredCounting counting = Run(&q, [&] {
        q.setSql(kSqlGetCounting);
        q.prepare();
        q.bindInteger(0, id);
        q.open();
        if (q.eof())
            throw ECountingNotFound(id, DatabaseName());
        TStoredCounting c;
        c.ID = q.integerByName("ID");
        c.UserID = q.integerByName("USERID");
        c.When = q.dateTimeByName("WHEN");
        c.ValuesBytes = q.stringByName("VALUES");
        c.Currency = q.stringByName("VALUTA");
        c.CashDrawer = q.stringByName("CASHDRAWER");
        c.CompanyName = q.stringByName("COMPANYNAME");
        int total = q.columnIndex("TOTALVALUE");
        if (total >= 0 && !q.isNull(total))
            c.TotalValue = q.asInt64(total);
        q.closeCommit();
        return c;
    });
    counting.Values = DecodeValues(counting.ValuesBytes);
    if (counting.UserID != -1 && m_users) {
        int idField = m_users->FieldIndex("ID");
        int nameField = m_users->FieldIndex("NAME");
        if (idField >= 0 && nameField >= 0)
            for (TMemRecord *r = m_users->First(); r; r = r->Next())
                if (!r->IsNull(idField) && r->GetInteger(idField) == counting.UserID) {
                    counting.UserName = r->GetAnsiString(nameField);
                    break;
                }
    }
    return counting;
}

// ---------------------------------------------------------------------------------------------

IMemDataSetPtr TdmDatabase::NewValuesDataSet()
{
    IMemDataSetPtr values = NewMemDataSet();
    values->AddField(mftInteger, "Type");
    values->AddField(mftAnsiString, "Name");
    values->AddField(mftInteger, "Count");
    values->AddField(mftCurrency, "Total");
    return values;
}

std::string TdmDatabase::EncodeValues(const IMemDataSetPtr &values)
{
    std::vector<std::uint8_t> bytes = SaveDatasetToBytes(values, CountingValuesKey);
    return std::string(bytes.begin(), bytes.end());
}

IMemDataSetPtr TdmDatabase::DecodeValues(std::string_view bytes)
{
    return LoadDatasetFromBytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()),
        CountingValuesKey);
}

// ---------------------------------------------------------------------------------------------

TdmDatabase &CreateDatabaseModule(TDatabaseOptions options)
{
    TW_ASSERT(g_databaseModule == nullptr, kUnit);
    g_databaseModule = new TdmDatabase(std::move(options));
    return *g_databaseModule;
}

TdmDatabase *DatabaseModule() { return g_databaseModule; }

void DestroyDatabaseModule()
{
    TdmDatabase *module = g_databaseModule;
    g_databaseModule = nullptr;
    delete module;
}
