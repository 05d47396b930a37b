#pragma once
// The one error type of the program, raised by the recordset layer, DbClass
// and the windows alike. It carries the HRESULT-style
// number the program tests, the description and source, and for errors that
// came from the driver the ODBC SQLSTATE and native code.

#include <QByteArray>
#include <QString>
#include <exception>

namespace ado {

// Numbers the program tells apart.
inline constexpr long kErrRejected = -2147217900;   // 80040E14: a statement the server rejected
inline constexpr long kErrCancelled = -2147217842;  // 80040E4E: an operation cancelled
inline constexpr long kErrFailed = -2147467259;     // 80004005: refused insert, failed connection
// 80040E31: the link to the server is lost, the server is gone or did not
// answer in time. Nothing about the statement itself is known to be wrong.
inline constexpr long kErrLinkLost = -2147217871;
inline constexpr long kErrOwn = -2147219503;              // 800407D1: the program's own refusals
inline constexpr long kErrNoCurrentRecord = -2146825267;  // 800A0BCD: BOF or EOF, no current row
inline constexpr long kErrItemNotFound = -2146825023;     // 800A0CC1: no field of that name
inline constexpr long kErrObjectClosed = -2146824584;     // 800A0E78: operation on a closed object
inline constexpr long kErrObjectOpen = -2146824583;       // 800A0E79: operation on an open object
inline constexpr long kErrNoTransaction = -2147168242;    // 8004D00E: no transaction is active
inline constexpr long kErrNestedTransaction = -2147168237;  // 8004D013: nested transaction
// Runtime errors of value conversions.
inline constexpr long kErrTypeMismatch = 13;
inline constexpr long kErrOverflow = 6;
inline constexpr long kErrInvalidUseOfNull = 94;

class Error : public std::exception {
  public:
    Error(long number, QString description, QString source = QString(),
          QString sqlState = QString(), int nativeError = 0);

    long Number() const { return m_number; }
    const QString& Description() const { return m_description; }
    const QString& Source() const { return m_source; }
    const QString& SqlState() const { return m_sqlState; }
    int NativeError() const { return m_nativeError; }
    const char* what() const noexcept override { return m_what.constData(); }

  private:
    long m_number;
    QString m_description;
    QString m_source;
    QString m_sqlState;
    int m_nativeError;
    QByteArray m_what;
};

// The program's error number for an ODBC SQLSTATE and the driver's native
// code (the client library reports a lost link as HY000 with its own code).
// The one table of this mapping.
long NumberForSqlState(const QString& sqlState, int nativeError = 0);

// True for SQLSTATEs and native codes that mean the link to the server is gone.
bool IsLostConnection(const QString& sqlState, int nativeError);

}  // namespace ado
