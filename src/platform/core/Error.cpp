#include "Error.h"

namespace ado {

Error::Error(long number, QString description, QString source, QString sqlState, int nativeError)
    : m_number(number),
      m_description(std::move(description)),
      m_source(std::move(source)),
      m_sqlState(std::move(sqlState)),
      m_nativeError(nativeError),
      m_what(m_description.toUtf8()) {}

long NumberForSqlState(const QString& s, int nativeError) {
    // The client library's own codes for a link that failed, whatever SQLSTATE
    // the driver put on them: 2002/2003 cannot connect, 2006 server has gone
    // away, 2013/2055 lost connection during a query (also a read or write
    // timeout), 1927 connection killed, 4031 disconnected by the server for
    // inactivity, 5013/5014 read/write on a dead socket.
    static constexpr int linkCodes[] = {2002, 2003, 2006, 2013, 2055, 1927, 4031, 5013, 5014};
    for (const int code : linkCodes) {
        if (nativeError == code) {
            return kErrLinkLost;
        }
    }
    struct Row {
        const char* prefix;
        long number;
    };
    // Longest prefixes first; the first match wins.
    static constexpr Row table[] = {
        {"HY008", kErrCancelled},  // operation cancelled
        {"HYT0", kErrLinkLost},    // HYT00/HYT01: timeout expired
        {"08S01", kErrLinkLost},   // communication link failure
        {"08001", kErrLinkLost},   // server not reached
        {"08003", kErrLinkLost},   // connection does not exist (any more)
        {"08007", kErrLinkLost},   // link failed during the transaction's end
        {"23", kErrFailed},        // integrity constraint (duplicate key): insert refused
        {"37", kErrRejected},      // syntax error (ODBC 2 state)
        {"42", kErrRejected},      // syntax error, unknown table or column, access rule
        {"S0", kErrRejected},      // unknown table or column (ODBC 2 states)
        {"21S", kErrRejected},     // column count mismatch
        {"22", kErrRejected},      // data exception: bad value in the statement
        {"08", kErrFailed},        // other connection failures (server refused the log-in)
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
    return NumberForSqlState(sqlState, nativeError) == kErrLinkLost;
}

}  // namespace ado
