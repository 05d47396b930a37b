/*
 * Runs SQL against the test server over ODBC and puts its databases, or the whole server, into a
 * known state. Statements go through Connection::Run, which prepares, binds, executes and reads
 * rows back as QStrings; a failed step there ends as a TestDbError. A TestDb holds one link, while
 * the resets, the checksums and AdminExec share an administrator link that is opened at first use
 * and dropped around a server kill or start. ResetToDemo compares a recorded fingerprint of the
 * tables with the present one to decide whether to load. Server and cluster control runs the
 * scripts of the source tree.
 */
#include "TestDb.h"

#include "HostProgram.h"

#include "platform/WindowsApi.h"

#include <sql.h>
#include <sqlext.h>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Unset and empty are treated alike: both throw, so no path is ever built on an empty folder name.
// The error has the general state HY000 and native code 0, as other failures here that don't come
// from a driver.
QString Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw TestDbError(QStringLiteral("HY000"), 0,
                          QStringLiteral("environment variable %1 is not set (a DATABASE test?)")
                              .arg(QString::fromLatin1(name)));
    }
    return QString::fromLocal8Bit(value);
}

// ODBC's wide-character forms, as the program itself calls them: the same on
// unixODBC and on Windows, where the narrow names become the wide ones.
SQLWCHAR* Wide(std::u16string& text) {
    // The pointer goes into the string's own buffer, so `text` must stay alive and unchanged
    // through the ODBC call it is passed to.
    return reinterpret_cast<SQLWCHAR*>(text.data());
}

// The empty text, distinct from the null QString that stands for SQL NULL.
QString EmptyText() {
    QString s(QStringLiteral("-"));
    // Shortening a real one-character string leaves isNull() false; a default-built QString would
    // read as SQL NULL in a Row.
    s.truncate(0);
    return s;
}

// Reads the first diagnostic record only, so it must run before another call on the same handle
// replaces it or the handle is freed. Without a handle or a record the preset state and message
// stand. A message too long for the buffer comes back cut, which SQL_SUCCEEDED still accepts.
TestDbError DiagError(SQLSMALLINT type, SQLHANDLE handle, const QString& what) {
    SQLWCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLWCHAR text[1024] = {0};
    SQLSMALLINT len = 0;
    QString sqlState = QStringLiteral("HY000");
    QString message = QStringLiteral("(no diagnostics)");
    if (handle != SQL_NULL_HANDLE &&
        SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, text,
                                     SQLSMALLINT(std::size(text)), &len))) {
        sqlState = QString::fromUtf16(reinterpret_cast<const char16_t*>(state));
        message = QString::fromUtf16(reinterpret_cast<const char16_t*>(text));
    }
    // All three values go in through one arg() call: `what` may hold SQL text, and a "%2" inside
    // it would be replaced if the calls were chained.
    return TestDbError(sqlState, native,
                       QStringLiteral("%1: [%2] %3").arg(what, sqlState, message));
}

// One environment for the whole process, made on the first call and not freed here. If the setup
// throws, the static stays uninitialised and the next call tries again. The ODBC version has to be
// set before a connection can be allocated from it.
SQLHENV Environment() {
    static SQLHENV env = [] {
        SQLHENV h = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)) ||
            !SQL_SUCCEEDED(SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION,
                                         reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
            throw TestDbError(QStringLiteral("HY000"), 0,
                              QStringLiteral("cannot set up the ODBC environment"));
        }
        return h;
    }();
    return env;
}

// Quotes a connection string value so that a ';' in it doesn't end it. A closing brace is doubled:
// a}b;c becomes {a}}b;c}.
QString BraceValue(const QString& value) {
    QString escaped = value;
    escaped.replace(u'}', QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

// One ODBC connection. Statements are run one at a time on a fresh handle.
class Connection {
  public:
    explicit Connection(const QString& connectionString, const QString& label) {
        // No connection handle exists yet when this fails, so the diagnostics are on its parent,
        // the environment.
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &m_dbc))) {
            throw DiagError(SQL_HANDLE_ENV, Environment(), QStringLiteral("allocate connection"));
        }
        std::u16string text = connectionString.toStdU16String();
        SQLWCHAR out[1024];
        SQLSMALLINT outLen = 0;
        const SQLRETURN rc =
            SQLDriverConnectW(m_dbc, nullptr, Wide(text), static_cast<SQLSMALLINT>(text.size()),
                              out, SQLSMALLINT(std::size(out)), &outLen, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
            // The connection string holds a password: only the label goes into the text.
            TestDbError error =
                DiagError(SQL_HANDLE_DBC, m_dbc, QStringLiteral("connect ") + label);
            // The destructor doesn't run when a constructor throws, so the handle is freed by
            // hand, and only after DiagError has read the record from it.
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            m_dbc = SQL_NULL_HDBC;
            throw error;
        }
        m_connected = true;
    }
    // Return codes are ignored, so a link whose server was killed can be dropped without an
    // exception. A handle must be disconnected before it can be freed.
    ~Connection() {
        if (m_connected) {
            SQLDisconnect(m_dbc);
        }
        if (m_dbc != SQL_NULL_HDBC) {
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs `sql`; fills `rows` with every result row when given.
    long long Run(const QString& sql, const TestDb::Params& params,
                  std::vector<TestDb::Row>* rows) {
        // Declared first, so the handle is freed on every way out, exceptions included.
        Statement stmt(m_dbc);
        std::u16string text = sql.toStdU16String();
        // Builds the error and leaves the throwing to the caller; the diagnostics are thus read
        // while the statement handle still exists.
        auto fail = [&](const char* step) {
            return DiagError(SQL_HANDLE_STMT, stmt.h,
                             QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(step), sql));
        };
        // The length counts UTF-16 units, not bytes, as the wide ODBC functions expect.
        if (!SQL_SUCCEEDED(SQLPrepareW(stmt.h, Wide(text), static_cast<SQLINTEGER>(text.size())))) {
            throw fail("prepare");
        }
        // Bound buffers must outlive SQLExecute.
        std::vector<QByteArray> texts(params.size());
        // These vectors get their full size up front: SQLBindParameter keeps the addresses of
        // their elements, and growing a vector later would move them.
        std::vector<SQLBIGINT> numbers(params.size());
        std::vector<SQLLEN> lengths(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const QVariant& p = params[i];
            const auto number = static_cast<SQLUSMALLINT>(i + 1);
            SQLRETURN rc;
            const int type = p.typeId();
            // Tested before the type, so a null QVariant made with an integer type binds NULL and
            // not 0. In Qt 6 a QVariant holding a null QString isn't null itself and binds as the
            // empty text.
            if (p.isNull()) {
                lengths[i] = SQL_NULL_DATA;
                rc = SQLBindParameter(stmt.h, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1,
                                      0, nullptr, 0, &lengths[i]);
            } else if (type == QMetaType::Int || type == QMetaType::LongLong ||
                       type == QMetaType::UInt || type == QMetaType::Long ||
                       type == QMetaType::Short || type == QMetaType::Bool) {
                // Integers and booleans are all widened to 64 bits, so one buffer type serves
                // them; true becomes 1. A type not in the list, such as a double, goes as its
                // text.
                numbers[i] = p.toLongLong();
                lengths[i] = 0;
                rc = SQLBindParameter(stmt.h, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0,
                                      0, &numbers[i], 0, &lengths[i]);
            } else {
                // The length is that of the UTF-8 bytes: "é" is one QChar but binds with length 2.
                // The connection strings ask for utf8mb4, so the server reads the bytes the same
                // way. The declared column size is kept at 1 or more, for the empty text too.
                texts[i] = p.toString().toUtf8();
                lengths[i] = texts[i].size();
                rc = SQLBindParameter(stmt.h, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                      std::max<SQLULEN>(1, texts[i].size()), 0, texts[i].data(),
                                      texts[i].size(), &lengths[i]);
            }
            if (!SQL_SUCCEEDED(rc)) {
                throw fail("bind parameter of");
            }
        }
        const SQLRETURN rc = SQLExecute(stmt.h);
        // An ODBC 3 driver may answer an UPDATE or DELETE that matched no row with SQL_NO_DATA.
        // That is a result, not a failure, and the row count is still reported.
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
            throw fail("execute");
        }
        SQLLEN affected = -1;
        SQLRowCount(stmt.h, &affected);
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt.h, &columns);
        // A statement without a result set has 0 columns, and fetching from it would be an error.
        // With `rows` null a result set stays unread and goes with the statement handle.
        if (rows != nullptr && columns > 0) {
            for (;;) {
                const SQLRETURN frc = SQLFetch(stmt.h);
                if (frc == SQL_NO_DATA) {
                    break;
                }
                if (!SQL_SUCCEEDED(frc)) {
                    throw fail("fetch");
                }
                TestDb::Row row;
                // SQLGetData counts columns from 1, and without an extension of the driver they
                // must be read in rising order.
                for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                    row.push_back(ReadColumn(stmt.h, c, fail));
                }
                rows->push_back(std::move(row));
            }
        }
        return affected;
    }

  private:
    // Owns one statement handle. If the allocation fails, the record is read from the connection,
    // and the destructor doesn't run.
    struct Statement {
        explicit Statement(SQLHDBC dbc) {
            if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h))) {
                throw DiagError(SQL_HANDLE_DBC, dbc, QStringLiteral("allocate statement"));
            }
        }
        ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        SQLHSTMT h = SQL_NULL_HSTMT;
    };

    // Reads one column in pieces, so a value may be longer than the buffer. The indicator gives
    // the bytes left before each call: for 10000 bytes it says 10000, 5905 and 1810, and the
    // pieces taken are 4095, 4095 and 1810. The first two calls return SQL_SUCCESS_WITH_INFO, the
    // last SQL_SUCCESS, which ends the loop.
    template <typename Fail>
    static QString ReadColumn(SQLHSTMT stmt, SQLUSMALLINT column, Fail& fail) {
        QByteArray value;
        char buffer[4096];
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc =
                SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA) {
                break;
            }
            if (!SQL_SUCCEEDED(rc)) {
                throw fail("read column of");
            }
            // The buffer isn't filled for NULL, so this has to come before the piece is appended;
            // the null QString is how a Row shows it.
            if (indicator == SQL_NULL_DATA) {
                return QString();
            }
            // A truncated piece fills the buffer but for its terminating zero.
            const SQLLEN piece = (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer))
                                     ? SQLLEN(sizeof buffer - 1)
                                     : indicator;
            value.append(buffer, piece);
            if (rc == SQL_SUCCESS) {
                break;
            }
        }
        // Decoded only once all the pieces are joined, as a cut after 4095 bytes can fall inside a
        // UTF-8 character.
        return value.isEmpty() ? EmptyText() : QString::fromUtf8(value);
    }

    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_connected = false;
};

// The name the administrator logs in with; empty when the system can't tell it.
QString OsUser() {
#ifdef _WIN32
    // Under Wine the user the server sees on its socket: Wine gives Windows
    // programs the name of the Unix user that runs them.
    wchar_t name[257] = {};
    DWORD size = 257;
    return GetUserNameW(name, &size) ? QString::fromWCharArray(name) : QString();
#else
    // The effective user counts, not the real one, because that is whom the server sees at the
    // other end of the socket. Root is answered without a look into the password database.
    if (geteuid() == 0) {
        return QStringLiteral("root");
    }
    const passwd* pw = getpwuid(geteuid());
    return pw != nullptr ? QString::fromLocal8Bit(pw->pw_name) : QString();
#endif
}

// The server's own data sources (on its socket). The program under test may
// be pointed elsewhere through ODBCINI (the link-fault proxy); what the tests
// check always comes straight from the server.
QString ServerOdbcIni() {
    return Env("PELLIX_TESTDB_DIR") + QStringLiteral("/odbc.ini");
}

// The administrator: the operating-system user running the tests, admitted by
// the server's unix_socket authentication (the server is this user's own).
std::unique_ptr<Connection>& AdminSlot() {
    // Handed out by reference so that KillServer() and StartServer() can empty the slot and
    // Admin() fill it again. There is no lock: another thread takes a TestDb(AsAdministrator) of
    // its own.
    static std::unique_ptr<Connection> admin;
    return admin;
}

// Opens a new link at each call. The string has no password, as the socket login needs none, and
// no database, so statements name their schema, as in testlog.box_history.
std::unique_ptr<Connection> AdminConnection() {
    QSettings odbc(ServerOdbcIni(), QSettings::IniFormat);
    const QString driver = odbc.value(QStringLiteral("TestLogNew/Driver")).toString();
    const QString socket = odbc.value(QStringLiteral("TestLogNew/SOCKET")).toString();
    return std::make_unique<Connection>(
        QStringLiteral("DRIVER=%1;SOCKET=%2;UID=%3;CHARSET=utf8mb4;")
            .arg(BraceValue(driver), BraceValue(socket), BraceValue(OsUser())),
        QStringLiteral("administrator"));
}

// Connects on the first use and after the slot was emptied. The lock timeout, in seconds, is set
// for this session only; links that come straight from AdminConnection() keep the server's
// default.
Connection& Admin() {
    std::unique_ptr<Connection>& admin = AdminSlot();
    if (!admin) {
        admin = AdminConnection();
        // A test that left a transaction open must fail the reset, not hang it.
        admin->Run(QStringLiteral("SET SESSION lock_wait_timeout = 20"), {}, nullptr);
    }
    return *admin;
}

// Names come as schema.table and are pasted unquoted into TRUNCATE and CHECKSUM TABLE. Views are
// left out, since they hold no rows of their own.
QStringList AllTables() {
    std::vector<TestDb::Row> rows;
    Admin().Run(
        QStringLiteral("SELECT CONCAT(table_schema, '.', table_name) FROM information_schema.tables"
                       " WHERE table_schema IN ('testlog', 'sagecl_quadrel')"
                       " AND table_type = 'BASE TABLE' ORDER BY 1"),
        {}, &rows);
    QStringList tables;
    for (const auto& row : rows) {
        tables << row.at(0);
    }
    return tables;
}

// Statements of an SQL file: split at ';' ending a line, '--' comment lines dropped.
QStringList SqlStatements(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw TestDbError(QStringLiteral("HY000"), 0, QStringLiteral("cannot read ") + path);
    }
    QStringList statements;
    QString current;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("--"))) {
            continue;
        }
        current += line + u'\n';
        // The ';' must be the last thing on its line: after "a; -- note" the statement runs on
        // into the following lines, and "a; b;" is sent as one. The ';' stays in the text.
        if (trimmed.endsWith(u';')) {
            statements << current.trimmed();
            current.clear();
        }
    }
    // A last statement without its ';' still counts.
    if (!current.trimmed().isEmpty()) {
        statements << current.trimmed();
    }
    return statements;
}

// Throws when the script didn't finish or ended with a code other than 0; the error then carries
// the exit code as its native error and the script's output in its message.
QString RunScript(const QString& name, const QStringList& args) {
    const QString script = Env("PELLIX_SOURCE_DIR") + QStringLiteral("/scripts/") + name;
    const HostRun run = RunHostProgram(script, args, 300000);
    if (!run.finished || run.exitCode != 0) {
        throw TestDbError(
            QStringLiteral("HY000"), run.exitCode,
            QStringLiteral("scripts/%1 %2 failed: %3")
                .arg(name, args.join(u' '), QString::fromLocal8Bit(run.out + run.err)));
    }
    return QString::fromLocal8Bit(run.out + run.err);  // all it said, as callers check it
}

QString RunDbServer(const QStringList& args) {
    return RunScript(QStringLiteral("dbserver"), args);
}

// The folder of one node: node 2 gives "/node2" under PELLIX_CLUSTER_DIR.
QString NodeDir(int node) {
    return Env("PELLIX_CLUSTER_DIR") + QStringLiteral("/node") + QString::number(node);
}

}  // namespace

TestDbError::TestDbError(const QString& sqlState, int nativeError, const QString& message)
    : std::runtime_error(message.toStdString()), m_sqlState(sqlState), m_nativeError(nativeError) {}

// Defined here because Connection exists only in this file's unnamed namespace.
struct TestDb::Handles {
    std::unique_ptr<Connection> connection;
};

TestDb::TestDb(Dsn dsn)
    : m_dsn(dsn), m_odbcIni(ServerOdbcIni()), m_handles(std::make_unique<Handles>()) {
    Reconnect();
}

TestDb::TestDb(Dsn dsn, int node)
    : m_dsn(dsn),
      m_odbcIni(NodeDir(node) + QStringLiteral("/odbc.ini")),
      m_handles(std::make_unique<Handles>()) {
    Reconnect();
    // Every statement first waits for what the cluster committed before it,
    // writes too: a test's rows never overtake its own resets on another node.
    Exec(QStringLiteral("SET SESSION wsrep_sync_wait = 15"));
}

// Here m_odbcIni stays empty and m_dsn is a mere filler: Reconnect() turns off at m_admin before
// it would read either.
TestDb::TestDb(AsAdministrator)
    : m_dsn(Dsn::TestLogNew), m_admin(true), m_handles(std::make_unique<Handles>()) {
    Reconnect();
}

// Defaulted here and not in the header: destroying the unique_ptr needs the complete Handles.
TestDb::~TestDb() = default;

// The old link is closed before the new one opens, and its session settings and any open
// transaction end with it. If connecting throws, the object has no link, and a Reconnect() must
// succeed before the next statement.
void TestDb::Reconnect() {
    m_handles->connection.reset();
    if (m_admin) {
        m_handles->connection = AdminConnection();
        return;
    }
    // The data source file and the password are read anew each time, so a change to either takes
    // effect with the next Reconnect().
    QSettings odbc(m_odbcIni, QSettings::IniFormat);
    const QString dsn = DataSourceName(m_dsn);
    const QString text =
        QStringLiteral("DRIVER=%1;SOCKET=%2;DATABASE=%3;CHARSET=utf8mb4;UID=%4;PWD=%5;")
            .arg(BraceValue(odbc.value(dsn + QStringLiteral("/Driver")).toString()),
                 BraceValue(odbc.value(dsn + QStringLiteral("/SOCKET")).toString()),
                 odbc.value(dsn + QStringLiteral("/DATABASE")).toString(),
                 BraceValue(UserName(m_dsn)), BraceValue(Password(m_dsn)));
    m_handles->connection = std::make_unique<Connection>(text, DataSourceName(m_dsn));
}

long long TestDb::Exec(const QString& sql) {
    return Exec(sql, {});
}

long long TestDb::Exec(const QString& sql, const Params& params) {
    return m_handles->connection->Run(sql, params, nullptr);
}

QString TestDb::Scalar(const QString& sql) {
    return Scalar(sql, {});
}

// Reads the whole result before taking the first value, so a query over a large table is better
// given a LIMIT. A statement without a result set gives a null QString as well.
QString TestDb::Scalar(const QString& sql, const Params& params) {
    const std::vector<Row> rows = Rows(sql, params);
    if (rows.empty() || rows.front().empty()) {
        return QString();
    }
    return rows.front().front();
}

std::vector<TestDb::Row> TestDb::Rows(const QString& sql) {
    return Rows(sql, {});
}

std::vector<TestDb::Row> TestDb::Rows(const QString& sql, const Params& params) {
    std::vector<Row> rows;
    m_handles->connection->Run(sql, params, &rows);
    return rows;
}

QString TestDb::DataSourceName(Dsn dsn) {
    return dsn == Dsn::TestLogNew ? QStringLiteral("TestLogNew") : QStringLiteral("SageCL_Quadrel");
}

QString TestDb::UserName(Dsn dsn) {
    return dsn == Dsn::TestLogNew ? QStringLiteral("testlog") : QStringLiteral("SageCL_Quadrel_U");
}

// The variable is looked up at each call, so while a ScopedSettingsFile lives its password is the
// one used. A missing or empty entry throws here, which names the key, where a login without a
// password would only be refused.
QString TestDb::Password(Dsn dsn) {
    QSettings settings(Env("PELLIX_CONFIG"), QSettings::IniFormat);
    const QString key = dsn == Dsn::TestLogNew ? QStringLiteral("Database/TestLogPassword")
                                               : QStringLiteral("Database/ErpPassword");
    const QString value = settings.value(key).toString();
    if (value.isEmpty()) {
        throw TestDbError(QStringLiteral("HY000"), 0,
                          QStringLiteral("no %1 in the settings file").arg(key));
    }
    return value;
}

// Runs on the shared administrator link, so a SET SESSION made through it lasts for later resets
// and checks too.
void TestDb::AdminExec(const QString& sql, const Params& params) {
    Admin().Run(sql, params, nullptr);
}

QString TestDb::AdminScalar(const QString& sql) {
    std::vector<Row> rows;
    Admin().Run(sql, {}, &rows);
    return rows.empty() || rows.front().empty() ? QString() : rows.front().front();
}

// TRUNCATE puts the auto-increment counter back to 1 and fires no delete triggers, which could
// write to tables already emptied. It needs each table to itself: a transaction left open on one
// makes it wait until the lock timeout of Admin() and then throw.
void TestDb::ResetToEmpty() {
    Connection& admin = Admin();
    for (const QString& table : AllTables()) {
        if (table != QLatin1String("testlog.pellix_schema")) {  // the schema's, not data
            admin.Run(QStringLiteral("TRUNCATE TABLE ") + table, {}, nullptr);
        }
    }
}

// An exit code other than 0 is returned, not thrown as RunScript() does, so a test can check an
// upgrade that is refused. Only a run that doesn't finish throws.
TestDb::UpgradeRun TestDb::Upgrade(const QStringList& options) {
    const HostRun run = RunHostProgram(
        Env("PELLIX_SOURCE_DIR") + QStringLiteral("/scripts/upgrade-db"),
        QStringList{QStringLiteral("--defaults-file=") +
                        HostPath(Env("PELLIX_TESTDB_DIR") + QStringLiteral("/my.cnf")),
                    QStringLiteral("--user=") + OsUser()} +
            options,
        300000);
    if (!run.finished) {
        throw TestDbError(QStringLiteral("HY000"), 0, QStringLiteral("scripts/upgrade-db hung"));
    }
    return {run.exitCode, QString::fromLocal8Bit(run.out + run.err)};
}

// Only being set counts, not the value: PELLIX_SPEC_ONLY=0 is true as well.
bool TestDb::SpecOnly() {
    return qEnvironmentVariableIsSet("PELLIX_SPEC_ONLY");
}

// The server writes the DROP statements itself, one per trigger and routine, and all are collected
// before the first one runs. Every routine of the schema is dropped as a procedure, so a stored
// function there would make this throw.
void TestDb::ToSpecTablesOnly() {
    Connection& admin = Admin();
    std::vector<Row> rows;
    admin.Run(QStringLiteral("SELECT CONCAT('DROP TRIGGER testlog.', TRIGGER_NAME) FROM "
                             "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'testlog' UNION "
                             "ALL SELECT CONCAT('DROP PROCEDURE testlog.', ROUTINE_NAME) FROM "
                             "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = 'testlog'"),
              {}, &rows);
    for (const Row& row : rows) {
        admin.Run(row.at(0), {}, nullptr);
    }
    // After the triggers, so that no trigger is left writing to a table that is gone. IF EXISTS,
    // here and for the key, lets the whole be run again on a database already reduced.
    admin.Run(QStringLiteral(
                  "DROP TABLE IF EXISTS testlog.pellix_schema, testlog.box_version, "
                  "testlog.box_change, testlog.serialnumber_registration, testlog.box_history"),
              {}, nullptr);
    admin.Run(QStringLiteral("ALTER TABLE testlog.device_box DROP KEY IF EXISTS "
                             "ux_device_box_DevID"),
              {}, nullptr);
}

void TestDb::ResetToDemo() {
    // Loading takes a few tenths of a second; a database still in the demo state
    // (same table checksums and auto-increment counters as right after the last
    // load of these demo files) is left as it is. The booking history's demo
    // rows go where the database has its table.
    const QString demoPath = Env("PELLIX_SOURCE_DIR") + QStringLiteral("/sql/demo.sql");
    const QString historyPath = Env("PELLIX_SOURCE_DIR") + QStringLiteral("/sql/demo-history.sql");
    // One hash over both files, so an edit to either forces a new load. The history file must be
    // readable even where the database has no table for it.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& path : {demoPath, historyPath}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw TestDbError(QStringLiteral("HY000"), 0, QStringLiteral("cannot read ") + path);
        }
        hash.addData(file.readAll());
    }
    const QByteArray demoHash = hash.result().toHex();
    QFile stateFile(Env("PELLIX_TESTDB_DIR") + QStringLiteral("/demo.state"));
    if (stateFile.open(QIODevice::ReadOnly)) {
        const QByteArray recorded = stateFile.readAll();
        stateFile.close();
        // The record is the hash in hex, a line break and the fingerprint taken right after that
        // load; all of it must match.
        if (recorded == demoHash + '\n' + Fingerprint().toUtf8()) {
            return;
        }
    }
    // Removed before anything changes: if the load throws halfway, no record is left and the next
    // call loads again.
    stateFile.remove();
    ResetToEmpty();
    Connection& admin = Admin();
    for (const QString& statement : SqlStatements(demoPath)) {
        admin.Run(statement, {}, nullptr);
    }
    // The query gives "1" when the table exists and no row otherwise, which AdminScalar() returns
    // as a null QString.
    if (!AdminScalar(QStringLiteral("SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                    "'testlog' AND TABLE_NAME = 'box_history'"))
             .isNull()) {
        for (const QString& statement : SqlStatements(historyPath)) {
            admin.Run(statement, {}, nullptr);
        }
    }
    // A state file that can't be written is no error; the next call merely loads again.
    if (stateFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        stateFile.write(demoHash + '\n' + Fingerprint().toUtf8());
    }
}

// The counters catch what the checksum can't: a row inserted and deleted again leaves the rows as
// they were, but the counter has gone from 8 to 9, and the next key would differ. Each counter is
// a line such as schema.table#9.
QString TestDb::Fingerprint() {
    std::vector<Row> rows;
    Admin().Run(QStringLiteral("SELECT CONCAT(table_schema, '.', table_name, '#', AUTO_INCREMENT)"
                               " FROM information_schema.tables"
                               " WHERE table_schema IN ('testlog', 'sagecl_quadrel')"
                               " AND AUTO_INCREMENT IS NOT NULL ORDER BY 1"),
                {}, &rows);
    QString counters;
    for (const Row& row : rows) {
        counters += u'\n' + row.at(0);
    }
    return Checksum() + counters;
}

QString TestDb::Checksum() {
    // The box lists' change log and the box history are the server's own
    // record of writes, kept by its triggers: a write undone leaves the log
    // longer, a reload of the same rows numbers it anew, and every history row
    // carries the moment of its change. The checksum is over what was written.
    QStringList tables = AllTables();
    // The marker of the program's schema is no data either.
    tables.removeIf([](const QString& t) {
        // These four are left out of the checksum only; Fingerprint() still lists the counter of
        // any of them that has one.
        return t == QLatin1String("testlog.box_version") ||
               t == QLatin1String("testlog.box_change") ||
               t == QLatin1String("testlog.box_history") ||
               t == QLatin1String("testlog.pellix_schema");
    });
    std::vector<Row> rows;
    Admin().Run(QStringLiteral("CHECKSUM TABLE ") + tables.join(QStringLiteral(", ")), {}, &rows);
    QStringList lines;
    for (const Row& row : rows) {
        lines << row.at(0) + u'=' + row.at(1);
    }
    // Sorted again by QString's order, so the result doesn't hang on the server's collation or the
    // order of its answer.
    lines.sort();
    return lines.join(u'\n');
}

void TestDb::KillServer() {
    AdminSlot().reset();  // nothing of the old server may be used afterwards
    RunDbServer({QStringLiteral("kill"), Env("PELLIX_TESTDB_DIR")});
}

// The shared link is emptied so that the next Admin() connects to the new server. TestDb objects
// that were open keep their broken link until their own Reconnect().
QString TestDb::StartServer() {
    AdminSlot().reset();
    QStringList args{QStringLiteral("start"), Env("PELLIX_TESTDB_DIR"), Env("PELLIX_CONFIG")};
    if (ServerPort() != 0) {
        args << QStringLiteral("--tcp");  // the same address again, for the proxy
    }
    if (SpecOnly()) {
        args << QStringLiteral("--spec-only");  // as the fixture loaded it
    }
    return RunDbServer(args);
}

// A file holding "3307" and a line break gives 3307; a missing file or text that is no number
// gives 0, which StartServer() takes as socket only.
int TestDb::ServerPort() {
    QFile file(Env("PELLIX_TESTDB_DIR") + QStringLiteral("/tcp-port"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return QString::fromLatin1(file.readAll()).trimmed().toInt();
}

void TestDb::KillNode(int node) {
    RunScript(QStringLiteral("cluster"),
              {QStringLiteral("kill"), Env("PELLIX_CLUSTER_DIR"), QString::number(node)});
}

// Throws through RunScript() when the script fails, so a return means that it ended with code 0.
QString TestDb::StartCluster() {
    return RunScript(QStringLiteral("cluster"),
                     {QStringLiteral("start"), Env("PELLIX_CLUSTER_DIR"), Env("PELLIX_CONFIG")});
}

// Another file than the one TestDb(dsn, node) reads: for node 2 this is odbc-node2.ini in the
// cluster's folder, that one node2/odbc.ini.
QString TestDb::NodeOdbcIni(int node) {
    return Env("PELLIX_CLUSTER_DIR") + QStringLiteral("/odbc-node") + QString::number(node) +
           QStringLiteral(".ini");
}
