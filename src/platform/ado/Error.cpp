#include "Error.h"

namespace ado {

Error::Error(long number, QString description, QString source, QString sqlState, int nativeError)
    : m_number(number),
      m_description(std::move(description)),
      m_source(std::move(source)),
      m_sqlState(std::move(sqlState)),
      m_nativeError(nativeError),
      m_what(m_description.toUtf8()) {}

long NumberForSqlState(const QString& s) {
    struct Row {
        const char* prefix;
        long number;
    };
    // Longest prefixes first; the first match wins.
    static constexpr Row table[] = {
        {"HY008", kErrCancelled},  // operation cancelled
        {"23", kErrFailed},        // integrity constraint (duplicate key): insert refused
        {"37", kErrRejected},      // syntax error (ODBC 2 state)
        {"42", kErrRejected},      // syntax error, unknown table or column, access rule
        {"S0", kErrRejected},      // unknown table or column (ODBC 2 states)
        {"21S", kErrRejected},     // column count mismatch
        {"22", kErrRejected},      // data exception: bad value in the statement
        {"08", kErrFailed},        // connection failures
        {"28", kErrFailed},        // authorisation (wrong password)
        {"IM", kErrFailed},        // driver manager: unknown data source, no driver
    };
    for (const Row& r : table) {
        if (s.startsWith(QLatin1String(r.prefix))) {
            return r.number;
        }
    }
    return kErrFailed;
}

bool IsLostConnection(const QString& sqlState, int nativeError) {
    // 2006 server has gone away, 2013/2055 lost connection during a query,
    // 2002/2003 cannot connect, 1927 connection killed, 4031 disconnected by the
    // server, 5013/5014 the client library's read/write on a dead socket.
    if (sqlState.startsWith(QLatin1String("08"))) {
        return true;
    }
    switch (nativeError) {
        case 2002:
        case 2003:
        case 2006:
        case 2013:
        case 2055:
        case 1927:
        case 4031:
        case 5013:
        case 5014:
            return true;
        default:
            return false;
    }
}

}  // namespace ado
