#pragma once
// What the connection, the link pool and the statements share: the ODBC
// handles of a connection, its diagnostics and the text conversions.
// Private to the platform layer.

#include "Connection.h"
#include "platform/core/Error.h"

// On Windows the ODBC headers take their basic types from <windows.h>.
#include "platform/WindowsApi.h"

#include <sql.h>
#include <sqlext.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace ado {

// The source named by errors of this layer.
inline const QString kOdbcSource = QStringLiteral("ODBC");

inline std::u16string ToU16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

inline SQLWCHAR* W(std::u16string& s) {
    return reinterpret_cast<SQLWCHAR*>(s.data());
}

// The error of an operation on a closed connection.
[[noreturn]] void ThrowClosed();

// Throws the diagnostic of handle `h` as ado::Error; marks `conn` broken when the
// diagnostic says the link is gone.
[[noreturn]] void ThrowDiag(SQLSMALLINT type, SQLHANDLE h, Connection::Impl* conn,
                            const QString& fallback);

// A statement the server holds prepared on a link, kept for its next use: run
// again it costs one command instead of a prepare, an execute and a close.
struct PreparedStatement {
    QString sql;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

struct Connection::Impl {
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool open = false;
    bool inTransaction = false;
    bool shaping = false;
    bool broken = false;
    // Taken from the pool and not yet checked: a link may have died while it
    // sat idle. Checked (or, for a read, found dead and replaced) by the first
    // statement; see RunOnLink.
    bool unchecked = false;
    bool skipPool = false;  // the next Open logs on afresh
    // The user and password given to Open, for logging on afresh.
    QString userId;
    QString password;
    QByteArray poolKey;  // digest of the ODBC string and session settings
    // A statement handle of the link, reset and kept for the next statement
    // (in the pool too): allocating one costs more than most lookups' own work.
    SQLHSTMT spareStmt = SQL_NULL_HSTMT;
    // Statements that return rows, prepared on this link, the most recently
    // used last (in the pool too). Bounded: the oldest is closed when full.
    std::vector<PreparedStatement> prepared;
    ~Impl();
    // Disconnects, or hands a healthy link back to the pool when asked.
    void Free(bool keepInPool = false);
};

// Runs `run`, which sends one statement over `conn`. On a link taken from the
// pool unchecked, a statement that is not a read (`isRead` false) is preceded
// by a check that replaces a dead link; a read runs at once and, should the
// link turn out dead, runs once more on a link logged on afresh. A read that
// finds its link alive so costs no command beyond its own.
void RunOnLink(Connection& conn, bool isRead, const std::function<void()>& run);

}  // namespace ado
