#include "Connection.h"

#include "ConnectionString.h"
#include "Odbc.h"
#include "Recordset.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ado {

namespace {

const QString kSource = QStringLiteral("ODBC");

std::u16string ToU16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

SQLWCHAR* W(std::u16string& s) {
    return reinterpret_cast<SQLWCHAR*>(s.data());
}

// A text parameter for the driver. An unpaired surrogate (typed or scanned
// garbage) has no UTF-8 form and makes the driver fail the whole statement
// with a memory error; as U+FFFD, the way Qt encodes it, the statement runs
// and simply matches nothing.
std::u16string ParamText(const QString& s) {
    std::u16string text = ToU16(s);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1])) {
            ++i;
        } else if (QChar::isSurrogate(c)) {
            text[i] = u'\uFFFD';
        }
    }
    return text;
}

[[noreturn]] void Closed() {
    throw Error(kErrObjectClosed,
                QStringLiteral("Operation is not allowed when the object is closed."), kSource);
}

}  // namespace

void ThrowDiag(SQLSMALLINT type, SQLHANDLE h, Connection::Impl* conn, const QString& fallback) {
    std::array<SQLWCHAR, 6> state{};
    SQLINTEGER native = 0;
    std::array<SQLWCHAR, 2048> msg{};
    SQLSMALLINT len = 0;
    QString sqlState;
    QString text;
    if (h != SQL_NULL_HANDLE &&
        SQL_SUCCEEDED(SQLGetDiagRecW(type, h, 1, state.data(), &native, msg.data(),
                                     static_cast<SQLSMALLINT>(msg.size()), &len))) {
        sqlState = QString::fromUtf16(reinterpret_cast<const char16_t*>(state.data()), 5);
        const int n = std::min<int>(len, static_cast<int>(msg.size()) - 1);
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(msg.data()), n);
    }
    if (text.isEmpty()) {
        text = fallback;
    }
    if (conn && IsLostConnection(sqlState, native)) {
        conn->broken = true;
        conn->inTransaction = false;  // the server dropped it with the link
    }
    throw Error(NumberForSqlState(sqlState, native), text, kSource, sqlState, native);
}

// Links to the server are pooled, as the classic data access did: closing a
// connection keeps its link idle for the next connection with the same
// string and settings, so a window that opens its own short-lived connection
// for every reload does not pay a new log-in each time. A pooled link is
// checked before it is used again: by a statement of its own before a write,
// by the read itself otherwise (RunOnLink).
namespace {

constexpr std::size_t kIdlePerKey = 4;

// An idle link and the statement handles it kept (may be null or none).
struct IdleLink {
    QByteArray key;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::vector<PreparedStatement> prepared;
};

struct Pool {
    std::mutex mutex;
    SQLHENV env = SQL_NULL_HENV;
    std::vector<IdleLink> idle;
};

Pool& ThePool() {
    static Pool* pool = new Pool;  // lives as long as the process: links may outlive statics
    return *pool;
}

SQLHENV SharedEnvironment() {
    Pool& p = ThePool();
    std::lock_guard lock(p.mutex);
    if (p.env == SQL_NULL_HENV) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &p.env))) {
            p.env = SQL_NULL_HENV;
            throw Error(kErrFailed, QStringLiteral("The ODBC environment could not be created."),
                        kSource);
        }
        if (!SQL_SUCCEEDED(SQLSetEnvAttr(p.env, SQL_ATTR_ODBC_VERSION,
                                         reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
            // Without version 3 the driver speaks the old states and calls.
            SQLFreeHandle(SQL_HANDLE_ENV, p.env);
            p.env = SQL_NULL_HENV;
            throw Error(kErrFailed, QStringLiteral("The ODBC environment refused version 3."),
                        kSource);
        }
    }
    return p.env;
}

IdleLink TakeIdle(const QByteArray& key) {
    Pool& p = ThePool();
    std::lock_guard lock(p.mutex);
    for (auto it = p.idle.rbegin(); it != p.idle.rend(); ++it) {
        if (it->key == key) {
            IdleLink link = std::move(*it);
            p.idle.erase(std::next(it).base());
            return link;
        }
    }
    return {};
}

bool GiveBack(const QByteArray& key, SQLHDBC dbc, SQLHSTMT stmt,
              std::vector<PreparedStatement>& prepared) {
    Pool& p = ThePool();
    std::lock_guard lock(p.mutex);
    const auto same =
        std::count_if(p.idle.begin(), p.idle.end(), [&](const auto& e) { return e.key == key; });
    if (static_cast<std::size_t>(same) >= kIdlePerKey) {
        return false;
    }
    p.idle.push_back({key, dbc, stmt, std::move(prepared)});
    prepared.clear();
    return true;
}

// Logs the link off the server and frees it. Called where nobody is left to
// hear of a failure (closing, program end): what can be done is done here.
void Disconnect(SQLHDBC dbc, SQLHSTMT stmt = SQL_NULL_HSTMT,
                std::vector<PreparedStatement> prepared = {}) {
    if (stmt != SQL_NULL_HSTMT) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    for (const PreparedStatement& p : prepared) {
        SQLFreeHandle(SQL_HANDLE_STMT, p.stmt);
    }
    if (!SQL_SUCCEEDED(SQLDisconnect(dbc))) {
        // Refused while a transaction is open (25000): rolled back, as the
        // server would do, so that the link still logs off in order.
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

}  // namespace

Connection::Impl::~Impl() {
    Free();
}

void Connection::Impl::Free(bool keepInPool) {
    const SQLHSTMT stmt = std::exchange(spareStmt, SQLHSTMT{SQL_NULL_HSTMT});
    if (dbc != SQL_NULL_HDBC) {
        const bool healthy = open && !broken && !inTransaction && !poolKey.isEmpty();
        if (!(keepInPool && healthy && GiveBack(poolKey, dbc, stmt, prepared))) {
            if (open) {
                Disconnect(dbc, stmt, std::move(prepared));
            } else {
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);  // a never-connected link has no statements
            }
        }
        dbc = SQL_NULL_HDBC;
    }
    prepared.clear();
    open = false;
    inTransaction = false;
    unchecked = false;
}

void Connection::CloseIdleLinks() {
    std::vector<IdleLink> idle;
    {
        Pool& p = ThePool();
        std::lock_guard lock(p.mutex);
        idle.swap(p.idle);
    }
    for (IdleLink& link : idle) {
        Disconnect(link.dbc, link.stmt, std::move(link.prepared));
    }
}

Connection::Connection() : m_impl(std::make_unique<Impl>()) {}
Connection::~Connection() = default;

void Connection::Open(const QString& connectionString, const QString& userId,
                      const QString& password, long /*options*/) {
    Impl& d = *m_impl;
    if (d.open) {
        throw Error(kErrObjectOpen,
                    QStringLiteral("Operation is not allowed when the object is open."), kSource);
    }
    if (!connectionString.isEmpty()) {
        ConnectionString = connectionString;
    }
    ParsedConnectionString parsed = ParseConnectionString(ConnectionString);
    if (Provider.compare(QLatin1String("MSDataShape"), Qt::CaseInsensitive) == 0) {
        parsed.shaping = true;
    }
    if (!userId.isEmpty()) {
        parsed.attributes.emplace_back(QStringLiteral("UID"), userId);
    }
    if (!password.isEmpty()) {
        parsed.attributes.emplace_back(QStringLiteral("PWD"), password);
    }
    // Text travels as UTF-8 both ways; results are read as its raw bytes.
    const bool hasCharset =
        std::any_of(parsed.attributes.begin(), parsed.attributes.end(), [](const auto& a) {
            return a.first.compare(QLatin1String("CHARSET"), Qt::CaseInsensitive) == 0;
        });
    if (!hasCharset) {
        parsed.attributes.emplace_back(QStringLiteral("CHARSET"), QStringLiteral("utf8mb4"));
    }
    std::u16string odbc = ToU16(parsed.ToOdbc());

    SQLULEN isolation = SQL_TXN_READ_COMMITTED;
    QString isolationName = QStringLiteral("READ-COMMITTED");
    switch (IsolationLevel) {
        case adXactReadUncommitted:
            isolation = SQL_TXN_READ_UNCOMMITTED;
            isolationName = QStringLiteral("READ-UNCOMMITTED");
            break;
        case adXactRepeatableRead:
            isolation = SQL_TXN_REPEATABLE_READ;
            isolationName = QStringLiteral("REPEATABLE-READ");
            break;
        case adXactSerializable:
            isolation = SQL_TXN_SERIALIZABLE;
            isolationName = QStringLiteral("SERIALIZABLE");
            break;
        default:
            break;
    }
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(odbc.data()),
                                  static_cast<qsizetype>(odbc.size() * sizeof(char16_t))));
    digest.addData(QByteArray::number(static_cast<qulonglong>(isolation)));

    d.Free();
    d.broken = false;
    d.shaping = parsed.shaping;
    d.poolKey = digest.result();
    d.userId = userId;
    d.password = password;

    // An idle link of the pool, checked by its first statement.
    if (IdleLink idle = d.skipPool ? IdleLink{} : TakeIdle(d.poolKey); idle.dbc != SQL_NULL_HDBC) {
        d.dbc = idle.dbc;
        d.spareStmt = idle.stmt;
        d.prepared = std::move(idle.prepared);
        d.open = true;
        d.unchecked = true;
        std::fill(odbc.begin(), odbc.end(), u'\0');
        return;
    }

    const SQLHENV env = SharedEnvironment();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &d.dbc))) {
        d.dbc = SQL_NULL_HDBC;
        throw Error(kErrFailed, QStringLiteral("The ODBC connection could not be created."),
                    kSource);
    }
    std::array<SQLWCHAR, 1024> out{};
    SQLSMALLINT outLen = 0;
    SQLRETURN rc = SQLDriverConnectW(d.dbc, nullptr, W(odbc), static_cast<SQLSMALLINT>(odbc.size()),
                                     out.data(), static_cast<SQLSMALLINT>(out.size()), &outLen,
                                     SQL_DRIVER_NOPROMPT);
    // The strings held the password: wipe them before anything can fail.
    std::fill(odbc.begin(), odbc.end(), u'\0');
    std::fill(out.begin(), out.end(), 0);
    if (!SQL_SUCCEEDED(rc)) {
        try {
            ThrowDiag(SQL_HANDLE_DBC, d.dbc, nullptr,
                      QStringLiteral("The connection could not be opened."));
        } catch (...) {
            d.Free();
            throw;
        }
    }
    d.open = true;
    try {
        // "… WHERE ID Is Null" reads back the row just inserted (assembly
        // numbers rely on it). The isolation level is set here, not through
        // the driver's attribute: Connector/ODBC 3.1 makes read-committed
        // read-uncommitted, and the program then saw rows other stations had
        // not committed (and booked a device whose registration could still
        // be rolled back).
        Execute(QStringLiteral("SET SESSION sql_auto_is_null = 1, SESSION tx_isolation = '") +
                isolationName + QStringLiteral("'"));
    } catch (...) {
        d.Free();
        throw;
    }
}

void Connection::Close() {
    if (!m_impl->open) {
        Closed();
    }
    m_impl->Free(true);
}

void Connection::Reconnect() {
    Impl& d = *m_impl;
    d.Free();
    d.skipPool = true;
    try {
        Open(QString(), d.userId, d.password);
    } catch (...) {
        d.skipPool = false;
        throw;
    }
    d.skipPool = false;
}

void RunOnLink(Connection& conn, bool isRead, const std::function<void()>& run) {
    Connection::Impl& d = conn.impl();
    if (!d.unchecked) {
        run();
        return;
    }
    d.unchecked = false;
    if (!isRead) {
        try {
            Statement check(conn);
            check.Execute(QStringLiteral("SET SESSION sql_auto_is_null = 1"), {});
        } catch (const Error&) {
            conn.Reconnect();
        }
        run();
        return;
    }
    try {
        run();
    } catch (const Error&) {
        if (!d.broken) {
            throw;
        }
        conn.Reconnect();
        run();
    }
}

int Connection::State() const {
    return m_impl->open ? adStateOpen : adStateClosed;
}

bool Connection::ShapeEnabled() const {
    return m_impl->shaping;
}
bool Connection::Broken() const {
    return m_impl->broken;
}
bool Connection::InTransaction() const {
    return m_impl->inTransaction;
}

long Connection::BeginTrans() {
    Impl& d = *m_impl;
    if (!d.open) {
        Closed();
    }
    if (d.inTransaction) {
        throw Error(kErrNestedTransaction,
                    QStringLiteral("Only one transaction can be active on this session."), kSource);
    }
    // One statement that opens the transaction, one that ends it; the session
    // stays in autocommit, so nothing has to be switched back afterwards
    // (switching autocommit off and on costs two more commands).
    Execute(QStringLiteral("START TRANSACTION"));
    d.inTransaction = true;
    return 1;
}

namespace {

void EndTransaction(Connection& con, const QString& statement) {
    Connection::Impl& d = con.impl();
    if (!d.open) {
        Closed();
    }
    if (!d.inTransaction) {
        throw Error(kErrNoTransaction, QStringLiteral("No transaction is active."), kSource);
    }
    // Whatever the outcome, this transaction is over: the server rolls back
    // what it could not commit.
    d.inTransaction = false;
    con.Execute(statement);
}

}  // namespace

void Connection::CommitTrans() {
    EndTransaction(*this, QStringLiteral("COMMIT"));
}
void Connection::RollbackTrans() {
    EndTransaction(*this, QStringLiteral("ROLLBACK"));
}

void Connection::Execute(const QString& statement, const Params& params, long /*options*/,
                         long* recordsAffected) {
    if (!m_impl->open) {
        Closed();
    }
    RunOnLink(*this, false, [&] {
        Statement st(*this);
        st.Execute(statement, params);
        if (recordsAffected) {
            *recordsAffected = st.RowCount();
        }
    });
}

void Connection::ExecuteEach(const QString& statement, const std::vector<Params>& rows) {
    if (!m_impl->open) {
        Closed();
    }
    constexpr std::size_t kBatch = 1000;
    if (rows.empty()) {
        return;
    }
    RunOnLink(*this, false, [&] {
        Statement st(*this);  // prepared once, executed per batch
        for (std::size_t first = 0; first < rows.size(); first += kBatch) {
            st.ExecuteArray(statement, rows, first, std::min(kBatch, rows.size() - first));
        }
    });
}

// ---------------------------------------------------------------------------

Statement::Statement(Connection& conn) : m_conn(conn.impl()) {
    if (!m_conn.open) {
        Closed();
    }
    m_stmt = std::exchange(m_conn.spareStmt, SQLHSTMT{SQL_NULL_HSTMT});
    if (m_stmt == SQL_NULL_HSTMT &&
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_conn.dbc, &m_stmt))) {
        ThrowDiag(SQL_HANDLE_DBC, m_conn.dbc, &m_conn,
                  QStringLiteral("The statement could not be created."));
    }
}

namespace {

// Prepared statements a link keeps: the few that a window runs again and
// again (a scan's lookups, the editor's list) fit many times over.
constexpr std::size_t kPreparedPerLink = 24;

}  // namespace

Statement::~Statement() {
    if (m_stmt == SQL_NULL_HSTMT) {
        return;
    }
    if (!m_preparedSql.isEmpty()) {
        // Kept prepared for the next run when everything went well; a handle
        // that failed is closed, and its statement prepared afresh next time.
        bool keep = m_finished && m_conn.open && !m_conn.broken &&
                    SQL_SUCCEEDED(SQLFreeStmt(m_stmt, SQL_CLOSE)) &&
                    SQL_SUCCEEDED(SQLFreeStmt(m_stmt, SQL_RESET_PARAMS));
        auto& cache = m_conn.prepared;
        const bool twice = std::any_of(cache.begin(), cache.end(),
                                       [this](const auto& p) { return p.sql == m_preparedSql; });
        if (!keep || twice) {
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            return;
        }
        cache.push_back({m_preparedSql, m_stmt});
        if (cache.size() > kPreparedPerLink) {
            SQLFreeHandle(SQL_HANDLE_STMT, cache.front().stmt);
            cache.erase(cache.begin());
        }
        return;
    }
    // Kept for the next statement only when every step succeeded, the link
    // is sound and the handle is back in its first state: no cursor, no
    // parameters, single parameter sets. Anything else is freed.
    bool keep = m_finished && m_conn.open && !m_conn.broken && m_conn.spareStmt == SQL_NULL_HSTMT &&
                SQL_SUCCEEDED(SQLFreeStmt(m_stmt, SQL_CLOSE)) &&
                SQL_SUCCEEDED(SQLFreeStmt(m_stmt, SQL_RESET_PARAMS));
    if (keep && m_paramArray) {
        keep = SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMSET_SIZE,
                                            reinterpret_cast<SQLPOINTER>(1), 0)) &&
               SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0)) &&
               SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0));
    }
    if (keep) {
        m_conn.spareStmt = m_stmt;
    } else {
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }
}

void Statement::BindParams(const Params& params) {
    const std::size_t n = params.size();
    m_textParams.assign(n, {});
    m_lengths.assign(n, 0);
    m_intParams.assign(n, 0);
    m_doubleParams.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Variant& p = params[i];
        const auto no = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc = SQL_SUCCESS;
        switch (p.type()) {
            case Variant::Type::Empty:
            case Variant::Type::Null:
                m_lengths[i] = SQL_NULL_DATA;
                rc = SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0,
                                      nullptr, 0, &m_lengths[i]);
                break;
            case Variant::Type::Integer:
            case Variant::Type::Boolean:
                m_intParams[i] = p.ToInt64();
                rc = SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                      &m_intParams[i], 0, nullptr);
                break;
            case Variant::Type::Double:
                m_doubleParams[i] = p.ToDouble();
                rc = SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                      &m_doubleParams[i], 0, nullptr);
                break;
            case Variant::Type::Text: {
                m_textParams[i] = ParamText(*p.TextPtr());
                const SQLULEN chars = m_textParams[i].size();
                m_lengths[i] = static_cast<SQLLEN>(chars * sizeof(char16_t));
                rc = SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                      chars == 0 ? 1 : chars, 0, W(m_textParams[i]), m_lengths[i],
                                      &m_lengths[i]);
                break;
            }
        }
        if (!SQL_SUCCEEDED(rc)) {
            ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("A parameter was refused."));
        }
    }
}

void Statement::Execute(const QString& sql, const Params& params) {
    m_finished = false;
    BindParams(params);
    std::u16string text = ToU16(sql);
    const SQLRETURN rc = SQLExecDirectW(m_stmt, W(text), static_cast<SQLINTEGER>(text.size()));
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("The statement failed."));
    }
    m_finished = true;
}

void Statement::ExecutePrepared(const QString& sql, const Params& params) {
    m_finished = false;
    auto& cache = m_conn.prepared;
    const auto hit =
        std::find_if(cache.begin(), cache.end(), [&](const auto& p) { return p.sql == sql; });
    if (hit != cache.end()) {
        // The handle taken at construction goes back as the link's spare.
        if (m_conn.spareStmt == SQL_NULL_HSTMT) {
            m_conn.spareStmt = m_stmt;
        } else {
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        }
        m_stmt = hit->stmt;
        cache.erase(hit);
        m_preparedSql = sql;
    } else {
        std::u16string text = ToU16(sql);
        if (!SQL_SUCCEEDED(SQLPrepareW(m_stmt, W(text), static_cast<SQLINTEGER>(text.size())))) {
            ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("The statement failed."));
        }
        m_preparedSql = sql;
    }
    BindParams(params);
    const SQLRETURN rc = SQLExecute(m_stmt);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("The statement failed."));
    }
    m_finished = true;
}

void Statement::ExecuteArray(const QString& sql, const std::vector<Params>& rows, std::size_t first,
                             std::size_t count) {
    m_finished = false;
    m_paramArray = true;
    const std::size_t marks = rows[first].size();
    // Column-wise buffers: one array per parameter mark.
    struct Column {
        bool text = false;
        std::size_t width = 1;  // characters per text cell, terminator included
        std::vector<char16_t> chars;
        std::vector<std::int64_t> numbers;
        std::vector<SQLLEN> lengths;
    };
    for (std::size_t r = first; r < first + count; ++r) {
        if (rows[r].size() != marks) {
            throw Error(kErrFailed,
                        QStringLiteral("Every parameter row needs the same number of values."),
                        kSource);
        }
    }
    std::vector<Column> columns(marks);
    for (std::size_t m = 0; m < marks; ++m) {
        Column& c = columns[m];
        c.text = std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(first),
                             rows.begin() + static_cast<std::ptrdiff_t>(first + count),
                             [m](const Params& row) { return row[m].IsText(); });
        c.lengths.assign(count, 0);
        if (!c.text) {
            c.numbers.assign(count, 0);
            for (std::size_t i = 0; i < count; ++i) {
                const Variant& v = rows[first + i][m];
                if (v.IsEmpty() || v.IsNull()) {
                    c.lengths[i] = SQL_NULL_DATA;
                } else {
                    c.numbers[i] = v.ToInt64();
                }
            }
            continue;
        }
        // A text column holds every value as text, numbers among them too.
        std::vector<std::u16string> texts(count);
        for (std::size_t i = 0; i < count; ++i) {
            const Variant& v = rows[first + i][m];
            if (v.IsEmpty() || v.IsNull()) {
                c.lengths[i] = SQL_NULL_DATA;
            } else {
                texts[i] = ParamText(v.ToText());
                c.width = std::max(c.width, texts[i].size() + 1);
            }
        }
        c.chars.assign(count * c.width, u'\0');
        for (std::size_t i = 0; i < count; ++i) {
            if (c.lengths[i] != SQL_NULL_DATA) {
                std::copy(texts[i].begin(), texts[i].end(),
                          c.chars.begin() + static_cast<std::ptrdiff_t>(i * c.width));
                c.lengths[i] = static_cast<SQLLEN>(texts[i].size() * sizeof(char16_t));
            }
        }
    }
    // SQL_PARAM_UNUSED until the driver says otherwise: a row it never got
    // to is not taken for done.
    std::vector<SQLUSMALLINT> status(count, SQL_PARAM_UNUSED);
    SQLULEN processed = 0;
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMSET_SIZE,
                                      reinterpret_cast<SQLPOINTER>(count), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0))) {
        ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn,
                  QStringLiteral("The driver refused the parameter array."));
    }
    for (std::size_t m = 0; m < marks; ++m) {
        Column& c = columns[m];
        const auto no = static_cast<SQLUSMALLINT>(m + 1);
        const SQLRETURN rc =
            c.text ? SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                      c.width, 0, c.chars.data(),
                                      static_cast<SQLLEN>(c.width * sizeof(char16_t)),
                                      c.lengths.data())
                   : SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                      c.numbers.data(), 0, c.lengths.data());
        if (!SQL_SUCCEEDED(rc)) {
            ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("A parameter was refused."));
        }
    }
    if (m_arraySql != sql) {
        m_arraySql.clear();
        std::u16string text = ToU16(sql);
        if (!SQL_SUCCEEDED(SQLPrepareW(m_stmt, W(text), static_cast<SQLINTEGER>(text.size())))) {
            ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("The statement failed."));
        }
        m_arraySql = sql;
    }
    const SQLRETURN rc = SQLExecute(m_stmt);
    const bool rowFailed = std::any_of(status.begin(), status.end(), [](SQLUSMALLINT s) {
        return s == SQL_PARAM_ERROR || s == SQL_PARAM_DIAG_UNAVAILABLE;
    });
    if ((!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) || rowFailed) {
        ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("The statement failed."));
    }
    // A driver that took the attributes but ran fewer rows (one, as without
    // an array) must not pass for having written them all.
    const bool rowUnused = std::any_of(status.begin(), status.end(),
                                       [](SQLUSMALLINT s) { return s == SQL_PARAM_UNUSED; });
    if (processed != count || rowUnused) {
        throw Error(kErrFailed,
                    QStringLiteral("The driver ran the statement for %1 of %2 parameter rows.")
                        .arg(processed)
                        .arg(count),
                    kSource);
    }
    m_finished = true;
}

long Statement::RowCount() {
    SQLLEN count = 0;
    if (!SQL_SUCCEEDED(SQLRowCount(m_stmt, &count))) {
        ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("No row count."));
    }
    return static_cast<long>(count);
}

std::vector<ColumnInfo> Statement::Columns() {
    m_finished = false;
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(m_stmt, &count))) {
        ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("No result columns."));
    }
    std::vector<ColumnInfo> cols(static_cast<std::size_t>(count));
    for (SQLSMALLINT c = 0; c < count; ++c) {
        std::array<SQLWCHAR, 256> name{};
        SQLSMALLINT nameLen = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(m_stmt, static_cast<SQLUSMALLINT>(c + 1), name.data(),
                                           static_cast<SQLSMALLINT>(name.size()), &nameLen,
                                           &sqlType, &size, &digits, &nullable))) {
            ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("Column unreadable."));
        }
        ColumnInfo& col = cols[static_cast<std::size_t>(c)];
        col.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(name.data()),
                                      std::min<int>(nameLen, static_cast<int>(name.size()) - 1));
        col.definedSize = static_cast<long>(size);
        switch (sqlType) {
            case SQL_TINYINT:
            case SQL_SMALLINT:
            case SQL_INTEGER:
            case SQL_BIT:
                col.type = adInteger;
                break;
            case SQL_BIGINT:
                col.type = adBigInt;
                break;
            case SQL_REAL:
            case SQL_FLOAT:
            case SQL_DOUBLE:
                col.type = adDouble;
                break;
            case SQL_DECIMAL:
            case SQL_NUMERIC:
                col.type = adNumeric;  // kept as its exact text
                break;
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME:
            case SQL_TYPE_TIMESTAMP:
                col.type = adDBTimeStamp;  // kept as text
                break;
            default:
                col.type = adVarWChar;
                break;
        }
    }
    m_finished = true;
    return cols;
}

namespace {

// Rows per fetch call when every column fits a bound buffer.
constexpr SQLULEN kFetchBlock = 256;
// Longest text column (in characters) read through a bound buffer; longer
// ones are read piece by piece.
constexpr long kMaxBoundChars = 1024;

bool IsNumberColumn(int type) {
    return type == adInteger || type == adBigInt || type == adDouble;
}

// Bytes a bound buffer needs for a text column: four per character (UTF-8),
// with room for texts the server writes longer than the declared size
// (signed decimals, negative times).
SQLLEN BoundTextWidth(const ColumnInfo& c) {
    return std::max<SQLLEN>(64, static_cast<SQLLEN>(c.definedSize) * 4 + 8);
}

}  // namespace

bool Statement::FetchBlocks(std::vector<std::vector<Variant>>& rows,
                            const std::vector<ColumnInfo>& cols) {
    for (const ColumnInfo& c : cols) {
        if (!IsNumberColumn(c.type) && (c.definedSize <= 0 || c.definedSize > kMaxBoundChars)) {
            return false;
        }
    }
    struct Bound {
        int type = 0;
        SQLLEN width = 0;  // bytes per text cell
        std::vector<std::int64_t> ints;
        std::vector<double> doubles;
        // Left unfilled: a block of 256 wide cells is large, most results are
        // one row, and only what the driver wrote (up to the indicator) is read.
        std::unique_ptr<char[]> chars;
        std::vector<SQLLEN> ind;
    };
    std::vector<Bound> bound(cols.size());
    SQLULEN fetched = 0;
    // The handle back to single rows and no buffers. Should the driver refuse,
    // the handle still points at buffers that are about to go: the statement
    // fails, and the handle is freed instead of kept.
    const auto unbind = [this] {
        return SQL_SUCCEEDED(SQLFreeStmt(m_stmt, SQL_UNBIND)) &&
               SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                            reinterpret_cast<SQLPOINTER>(1), 0)) &&
               SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0));
    };
    const auto unbindOrThrow = [&] {
        if (!unbind()) {
            ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("Fetching rows failed."));
        }
    };
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_BIND_TYPE,
                                      reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                      reinterpret_cast<SQLPOINTER>(kFetchBlock), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0))) {
        unbindOrThrow();
        return false;
    }
    for (std::size_t c = 0; c < cols.size(); ++c) {
        Bound& b = bound[c];
        b.type = cols[c].type;
        b.ind.assign(kFetchBlock, 0);
        const auto no = static_cast<SQLUSMALLINT>(c + 1);
        SQLRETURN rc = SQL_ERROR;
        if (b.type == adInteger || b.type == adBigInt) {
            b.ints.assign(kFetchBlock, 0);
            rc = SQLBindCol(m_stmt, no, SQL_C_SBIGINT, b.ints.data(), 0, b.ind.data());
        } else if (b.type == adDouble) {
            b.doubles.assign(kFetchBlock, 0);
            rc = SQLBindCol(m_stmt, no, SQL_C_DOUBLE, b.doubles.data(), 0, b.ind.data());
        } else {
            b.width = BoundTextWidth(cols[c]);
            b.chars = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(b.width) *
                                                             kFetchBlock);
            rc = SQLBindCol(m_stmt, no, SQL_C_BINARY, b.chars.get(), b.width, b.ind.data());
        }
        if (!SQL_SUCCEEDED(rc)) {
            unbindOrThrow();
            return false;
        }
    }
    try {
        for (;;) {
            fetched = 0;
            const SQLRETURN rc = SQLFetch(m_stmt);
            if (rc == SQL_NO_DATA) {
                break;
            }
            if (!SQL_SUCCEEDED(rc)) {
                ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn,
                          QStringLiteral("Fetching rows failed."));
            }
            for (SQLULEN i = 0; i < fetched; ++i) {
                std::vector<Variant>& row = rows.emplace_back();
                row.reserve(bound.size());
                for (const Bound& b : bound) {
                    const SQLLEN ind = b.ind[i];
                    if (ind == SQL_NULL_DATA) {
                        row.push_back(Variant::Null());
                    } else if (b.type == adInteger || b.type == adBigInt) {
                        row.push_back(Variant(static_cast<long long>(b.ints[i])));
                    } else if (b.type == adDouble) {
                        row.push_back(Variant(b.doubles[i]));
                    } else if (ind < 0 || ind > b.width) {
                        // A cut value is never handed on as if whole.
                        throw Error(kErrFailed, QStringLiteral("Fetching rows failed."), kSource);
                    } else if (ind == 0) {
                        row.push_back(Variant(QString()));
                    } else {
                        row.push_back(Variant(QString::fromUtf8(
                            b.chars.get() + static_cast<std::ptrdiff_t>(i) * b.width, ind)));
                    }
                }
            }
        }
    } catch (...) {
        unbind();  // the error on its way tells more than a failed clean-up
        throw;
    }
    unbindOrThrow();
    return true;
}

void Statement::FetchAll(std::vector<std::vector<Variant>>& rows,
                         const std::vector<ColumnInfo>& cols) {
    m_finished = false;
    if (cols.empty()) {
        // A statement without a result set (UPDATE, SET ...) has no rows:
        // fetching would only meet "invalid cursor state".
        m_finished = true;
        return;
    }
    if (FetchBlocks(rows, cols)) {
        m_finished = true;
        return;
    }
    std::vector<char> buf(1024);
    for (;;) {
        SQLRETURN rc = SQLFetch(m_stmt);
        if (rc == SQL_NO_DATA) {
            break;
        }
        if (!SQL_SUCCEEDED(rc)) {
            ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("Fetching rows failed."));
        }
        std::vector<Variant>& row = rows.emplace_back();
        row.reserve(cols.size());
        for (std::size_t c = 0; c < cols.size(); ++c) {
            const auto no = static_cast<SQLUSMALLINT>(c + 1);
            SQLLEN ind = 0;
            const int type = cols[c].type;
            if (type == adInteger || type == adBigInt) {
                std::int64_t v = 0;
                rc = SQLGetData(m_stmt, no, SQL_C_SBIGINT, &v, 0, &ind);
                if (!SQL_SUCCEEDED(rc)) {
                    ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("Bad value."));
                }
                row.push_back(ind == SQL_NULL_DATA ? Variant::Null()
                                                   : Variant(static_cast<long long>(v)));
                continue;
            }
            if (type == adDouble) {
                double v = 0;
                rc = SQLGetData(m_stmt, no, SQL_C_DOUBLE, &v, 0, &ind);
                if (!SQL_SUCCEEDED(rc)) {
                    ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("Bad value."));
                }
                row.push_back(ind == SQL_NULL_DATA ? Variant::Null() : Variant(v));
                continue;
            }
            // Text as the raw bytes of the connection's character set (UTF-8):
            // the driver's wide conversion stops at an embedded NUL.
            QByteArray bytes;
            bool isNull = false;
            bool whole = false;  // the value came in one piece, still in `buf`
            std::size_t wholeSize = 0;
            for (;;) {
                rc = SQLGetData(m_stmt, no, SQL_C_BINARY, buf.data(),
                                static_cast<SQLLEN>(buf.size()), &ind);
                if (rc == SQL_NO_DATA) {
                    break;
                }
                if (!SQL_SUCCEEDED(rc)) {
                    ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, QStringLiteral("Bad value."));
                }
                if (ind == SQL_NULL_DATA) {
                    isNull = true;
                    break;
                }
                std::size_t got = buf.size();
                if (ind != SQL_NO_TOTAL && static_cast<std::size_t>(ind) <= buf.size()) {
                    got = static_cast<std::size_t>(ind);
                }
                if (rc == SQL_SUCCESS && bytes.isEmpty()) {
                    // Most values fit the buffer: converted from it without a copy.
                    whole = true;
                    wholeSize = got;
                    break;
                }
                bytes.append(buf.data(), static_cast<qsizetype>(got));
                if (rc == SQL_SUCCESS) {
                    break;
                }
            }
            if (isNull) {
                row.push_back(Variant::Null());
            } else if (whole && wholeSize > 0) {
                row.push_back(
                    Variant(QString::fromUtf8(buf.data(), static_cast<qsizetype>(wholeSize))));
            } else {
                row.push_back(Variant(QString::fromUtf8(bytes)));
            }
        }
    }
    m_finished = true;
}

}  // namespace ado
