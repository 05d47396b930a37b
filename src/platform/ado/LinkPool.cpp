/*
 * Keeps logged-on ODBC links for reuse, together with the one environment they are allocated from.
 * A single mutex guards both the environment handle and the idle list. Ownership moves with the
 * link: GiveBack takes it over from the closing connection, TakeIdle hands it to the next one with
 * the same key, and Disconnect ends it.
 */
#include "LinkPool.h"

#include <algorithm>
#include <mutex>

namespace ado {

namespace {

// Counted per key; the pool sets no limit across different keys.
constexpr std::size_t kIdlePerKey = 4;

struct Pool {
    std::mutex mutex;
    SQLHENV env = SQL_NULL_HENV;
    std::vector<IdleLink> idle;
};

Pool& ThePool() {
    static Pool* pool = new Pool;  // lives as long as the process: links may outlive statics
    return *pool;
}

}  // namespace

SQLHENV SharedEnvironment() {
    Pool& p = ThePool();
    std::lock_guard lock(p.mutex);
    // Made under the lock, so two first callers cannot create two. After a failure the handle is
    // null again and the next call retries.
    if (p.env == SQL_NULL_HENV) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &p.env))) {
            p.env = SQL_NULL_HENV;
            throw Error(kErrFailed, QStringLiteral("The ODBC environment could not be created."),
                        kOdbcSource);
        }
        if (!SQL_SUCCEEDED(SQLSetEnvAttr(p.env, SQL_ATTR_ODBC_VERSION,
                                         reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
            // Without version 3 the driver speaks the old states and calls.
            SQLFreeHandle(SQL_HANDLE_ENV, p.env);
            p.env = SQL_NULL_HENV;
            throw Error(kErrFailed, QStringLiteral("The ODBC environment refused version 3."),
                        kOdbcSource);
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
            // A reverse iterator's base() lies one element further on, so it is advanced first:
            // for the last of three entries, next(it).base() is index 2, the entry just moved
            // from.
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
    // With four idle links under the key a fifth is refused, and the caller still owns its handles
    // and must disconnect them.
    if (static_cast<std::size_t>(same) >= kIdlePerKey) {
        return false;
    }
    p.idle.push_back({key, dbc, stmt, std::move(prepared)});
    prepared.clear();
    return true;
}

void Disconnect(SQLHDBC dbc, SQLHSTMT stmt, std::vector<PreparedStatement> prepared) {
    // Statement handles go first, since disconnecting would invalidate them.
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

void Connection::CloseIdleLinks() {
    std::vector<IdleLink> idle;
    {
        Pool& p = ThePool();
        std::lock_guard lock(p.mutex);
        // Swapped out under the lock and logged off after it is released, so slow log-offs do not
        // hold up other threads using the pool.
        idle.swap(p.idle);
    }
    for (IdleLink& link : idle) {
        Disconnect(link.dbc, link.stmt, std::move(link.prepared));
    }
}

}  // namespace ado
