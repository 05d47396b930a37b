#include "Connection.h"

#include "ConnectionString.h"
#include "LinkPool.h"
#include "Odbc.h"
#include "Statement.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <utility>

namespace ado {

namespace {

// Text that holds the password: wiped when it goes, whatever happened.
struct SecretText {
    std::u16string text;
    ~SecretText() { std::fill(text.begin(), text.end(), u'\0'); }
};

// The session's isolation level: the driver's value (part of the pool key)
// and the server's name for it.
struct Isolation {
    SQLULEN odbc;
    const char* name;
};

Isolation IsolationFor(long level) {
    switch (level) {
        case adXactReadUncommitted:
            return {SQL_TXN_READ_UNCOMMITTED, "READ-UNCOMMITTED"};
        case adXactRepeatableRead:
            return {SQL_TXN_REPEATABLE_READ, "REPEATABLE-READ"};
        case adXactSerializable:
            return {SQL_TXN_SERIALIZABLE, "SERIALIZABLE"};
        default:
            return {SQL_TXN_READ_COMMITTED, "READ-COMMITTED"};
    }
}

// The connection string as the driver gets it: the classic string, the
// arguments of Open and the character set.
ParsedConnectionString ParseForOpen(const QString& connectionString, const QString& provider,
                                    const QString& userId, const QString& password) {
    ParsedConnectionString parsed = ParseConnectionString(connectionString);
    if (provider.compare(QLatin1String("MSDataShape"), Qt::CaseInsensitive) == 0) {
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
    return parsed;
}

// Links are pooled by this: the same string and session settings.
QByteArray PoolKey(const std::u16string& odbc, SQLULEN isolation) {
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(odbc.data()),
                                  static_cast<qsizetype>(odbc.size() * sizeof(char16_t))));
    digest.addData(QByteArray::number(static_cast<qulonglong>(isolation)));
    return digest.result();
}

// An idle link of the pool for the connection, checked by its first statement.
bool ReuseIdleLink(Connection::Impl& d) {
    IdleLink idle = d.skipPool ? IdleLink{} : TakeIdle(d.poolKey);
    if (idle.dbc == SQL_NULL_HDBC) {
        return false;
    }
    d.dbc = idle.dbc;
    d.spareStmt = idle.stmt;
    d.prepared = std::move(idle.prepared);
    d.open = true;
    d.unchecked = true;
    return true;
}

// Logs on to the server with a new link.
void LogOn(Connection::Impl& d, std::u16string& odbc) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, SharedEnvironment(), &d.dbc))) {
        d.dbc = SQL_NULL_HDBC;
        throw Error(kErrFailed, QStringLiteral("The ODBC connection could not be created."),
                    kOdbcSource);
    }
    SecretText out{std::u16string(1024, u'\0')};
    SQLSMALLINT outLen = 0;
    const SQLRETURN rc = SQLDriverConnectW(
        d.dbc, nullptr, W(odbc), static_cast<SQLSMALLINT>(odbc.size()), W(out.text),
        static_cast<SQLSMALLINT>(out.text.size()), &outLen, SQL_DRIVER_NOPROMPT);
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

Connection::Connection() : m_impl(std::make_unique<Impl>()) {}
Connection::~Connection() = default;

void Connection::Open(const QString& connectionString, const QString& userId,
                      const QString& password, long /*options*/) {
    Impl& d = *m_impl;
    if (d.open) {
        throw Error(kErrObjectOpen,
                    QStringLiteral("Operation is not allowed when the object is open."),
                    kOdbcSource);
    }
    if (!connectionString.isEmpty()) {
        ConnectionString = connectionString;
    }
    const ParsedConnectionString parsed =
        ParseForOpen(ConnectionString, Provider, userId, password);
    SecretText odbc{ToU16(parsed.ToOdbc())};
    const Isolation isolation = IsolationFor(IsolationLevel);

    d.Free();
    d.broken = false;
    d.shaping = parsed.shaping;
    d.poolKey = PoolKey(odbc.text, isolation.odbc);
    d.userId = userId;
    d.password = password;
    if (ReuseIdleLink(d)) {
        return;
    }
    LogOn(d, odbc.text);
    try {
        // "… WHERE ID Is Null" reads back the row just inserted (assembly
        // numbers rely on it). The isolation level is set here, not through
        // the driver's attribute: Connector/ODBC 3.1 makes read-committed
        // read-uncommitted, and the program then saw rows other stations had
        // not committed (and booked a device whose registration could still
        // be rolled back).
        Execute(QStringLiteral("SET SESSION sql_auto_is_null = 1, SESSION tx_isolation = '") +
                QLatin1String(isolation.name) + QStringLiteral("'"));
    } catch (...) {
        d.Free();
        throw;
    }
}

void Connection::Close() {
    if (!m_impl->open) {
        ThrowClosed();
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

// Tells whether Open succeeded and Close has not run since; it doesn't ask the server. After a
// lost link it still says open, and Broken tells the difference.
int Connection::State() const {
    return m_impl->open ? adStateOpen : adStateClosed;
}

bool Connection::ShapeEnabled() const {
    return m_impl->shaping;
}
// Stays true after Close and is cleared by the next Open.
bool Connection::Broken() const {
    return m_impl->broken;
}
// Turns false by itself when the link is lost, so a caller may find its transaction gone without
// having ended it.
bool Connection::InTransaction() const {
    return m_impl->inTransaction;
}

long Connection::BeginTrans() {
    Impl& d = *m_impl;
    if (!d.open) {
        ThrowClosed();
    }
    if (d.inTransaction) {
        throw Error(kErrNestedTransaction,
                    QStringLiteral("Only one transaction can be active on this session."),
                    kOdbcSource);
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
        ThrowClosed();
    }
    if (!d.inTransaction) {
        throw Error(kErrNoTransaction, QStringLiteral("No transaction is active."), kOdbcSource);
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
        ThrowClosed();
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
        ThrowClosed();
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

}  // namespace ado
