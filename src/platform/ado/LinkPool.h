#pragma once
// Links to the server are pooled, as the classic data access did: closing a
// connection keeps its link idle for the next connection with the same
// string and settings, so a window that opens its own short-lived connection
// for every reload does not pay a new log-in each time. A pooled link is
// checked before it is used again: by a statement of its own before a write,
// by the read itself otherwise (RunOnLink). Private to the platform layer.

#include "Odbc.h"

#include <QByteArray>
#include <vector>

namespace ado {

// An idle link and the statement handles it kept (may be null or none).
struct IdleLink {
    QByteArray key;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::vector<PreparedStatement> prepared;
};

// The process's one ODBC environment (version 3), made on first use.
SQLHENV SharedEnvironment();

// The link idled last under `key`; a null link when there is none.
IdleLink TakeIdle(const QByteArray& key);

// Keeps the link idle under `key`, the statements with it; false (nothing
// taken) when the pool holds enough links for that key already.
bool GiveBack(const QByteArray& key, SQLHDBC dbc, SQLHSTMT stmt,
              std::vector<PreparedStatement>& prepared);

// Logs the link off the server and frees it. Called where nobody is left to
// hear of a failure (closing, program end): what can be done is done here.
void Disconnect(SQLHDBC dbc, SQLHSTMT stmt = SQL_NULL_HSTMT,
                std::vector<PreparedStatement> prepared = {});

}  // namespace ado
