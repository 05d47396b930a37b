#pragma once
// ODBC handles and statement execution shared by Connection and Recordset.
// Private to the platform layer.

#include "Connection.h"
#include "Error.h"

// On Windows the ODBC headers take their basic types from <windows.h>.
#include "platform/WindowsApi.h"

#include <sql.h>
#include <sqlext.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace ado {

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

// A fetched column: name and the program's field type.
struct ColumnInfo {
    QString name;
    int type = 0;  // ado DataTypeEnum value
    long definedSize = 0;
};

// One executed statement and its result rows.
class Statement {
  public:
    explicit Statement(Connection& conn);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Execute(const QString& sql, const Params& params);
    // As Execute, on the link's prepared form of `sql` (prepared on first use
    // and kept for the next): for statements that return rows.
    void ExecutePrepared(const QString& sql, const Params& params);
    // Executes `sql` for rows [first, first + count) of `rows` as one
    // parameter array; prepared on the first call, kept for the next batch.
    void ExecuteArray(const QString& sql, const std::vector<Params>& rows, std::size_t first,
                      std::size_t count);
    // Rows the executed statement changed.
    long RowCount();
    // Columns of the result (empty for statements without rows).
    std::vector<ColumnInfo> Columns();
    // Fetches every remaining row; each row has one Variant per column.
    void FetchAll(std::vector<std::vector<Variant>>& rows, const std::vector<ColumnInfo>& cols);

  private:
    // Binds `params` to the handle's parameter marks, in order.
    void BindParams(const Params& params);
    // Many rows per call into bound column buffers; false (nothing read) when
    // a column does not fit one.
    bool FetchBlocks(std::vector<std::vector<Variant>>& rows, const std::vector<ColumnInfo>& cols);

  private:
    Connection::Impl& m_conn;
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
    bool m_finished = false;    // the last step ended without an error
    bool m_paramArray = false;  // parameter-array attributes were set
    QString m_preparedSql;      // the handle holds this prepared statement
    QString m_arraySql;         // prepared for parameter arrays on this handle
    std::vector<std::u16string> m_textParams;
    std::vector<SQLLEN> m_lengths;
    std::vector<std::int64_t> m_intParams;
    std::vector<double> m_doubleParams;
};

}  // namespace ado
