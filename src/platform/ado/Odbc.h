#pragma once
// ODBC handles and statement execution shared by Connection and Recordset.
// Private to the platform layer.

#include "Connection.h"
#include "Error.h"

#include <sql.h>
#include <sqlext.h>

#include <QByteArray>
#include <QString>
#include <vector>

namespace ado {

// Throws the diagnostic of handle `h` as ado::Error; marks `conn` broken when the
// diagnostic says the link is gone.
[[noreturn]] void ThrowDiag(SQLSMALLINT type, SQLHANDLE h, Connection::Impl* conn,
                            const QString& fallback);

struct Connection::Impl {
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool open = false;
    bool inTransaction = false;
    bool shaping = false;
    bool broken = false;
    QByteArray poolKey;  // digest of the ODBC string and session settings
    // A statement handle of the link, reset and kept for the next statement
    // (in the pool too): allocating one costs more than most lookups' own work.
    SQLHSTMT spareStmt = SQL_NULL_HSTMT;
    ~Impl();
    // Disconnects, or hands a healthy link back to the pool when asked.
    void Free(bool keepInPool = false);
};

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
    // Prepares `sql` once and executes it for rows [first, first + count) of
    // `rows` as one parameter array.
    void ExecuteArray(const QString& sql, const std::vector<Params>& rows, std::size_t first,
                      std::size_t count);
    // Columns of the result (empty for statements without rows).
    std::vector<ColumnInfo> Columns();
    // Fetches every remaining row; each row has one Variant per column.
    void FetchAll(std::vector<std::vector<Variant>>& rows, const std::vector<ColumnInfo>& cols);

  private:
    // Many rows per call into bound column buffers; false (nothing read) when
    // a column does not fit one.
    bool FetchBlocks(std::vector<std::vector<Variant>>& rows, const std::vector<ColumnInfo>& cols);

  private:
    Connection::Impl& m_conn;
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
    bool m_finished = false;    // the last step ended without an error
    bool m_paramArray = false;  // parameter-array attributes were set
    std::vector<std::u16string> m_textParams;
    std::vector<SQLLEN> m_lengths;
    std::vector<std::int64_t> m_intParams;
    std::vector<double> m_doubleParams;
};

}  // namespace ado
