/*
 * Turns a failed ODBC call, or a call on a closed connection, into a thrown ado::Error, and
 * records a lost link on the connection before throwing, so its flags are already right when the
 * caller catches.
 */
#include "Odbc.h"

#include <algorithm>
#include <array>

namespace ado {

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
        // The driver reports the full length even when the message was cut, so n is capped: a
        // 3000-character message gives 2047, leaving out the terminator.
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
    throw Error(NumberForSqlState(sqlState, native), text, kOdbcSource, sqlState, native);
}

void ThrowClosed() {
    throw Error(kErrObjectClosed,
                QStringLiteral("Operation is not allowed when the object is closed."), kOdbcSource);
}

}  // namespace ado
