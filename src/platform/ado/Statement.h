#pragma once
// One statement on a connection's link: parameters bound, executed directly,
// prepared or as a parameter array, and its result rows fetched. Private to
// the platform layer.

#include "Odbc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ado {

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
    struct ArrayColumn;  // the values of one parameter mark for a parameter array
    struct BlockColumn;  // the bound buffer of one result column for a block of rows

    // Throws the handle's diagnostic, `fallback` when the driver gives none.
    [[noreturn]] void Fail(const QString& fallback) const;
    // The handle back in its first state: no cursor, no parameters, single
    // parameter sets. False when the driver refused a step.
    bool Reset();
    // At the end: the handle kept for the link's next statement, or freed.
    void KeepAsSpare();
    void KeepPrepared();

    // Binds `params` to the handle's parameter marks, in order.
    void BindParams(const Params& params);
    void Prepare(const QString& sql);
    // Takes the link's prepared handle of `sql`, if it has one.
    bool TakePrepared(const QString& sql);
    void SetParamArray(std::size_t count, std::vector<SQLUSMALLINT>& status, SQLULEN& processed);
    void BindArrayColumns(std::vector<ArrayColumn>& columns);

    // Many rows per call into bound column buffers; false (nothing read) when
    // a column does not fit one.
    bool FetchBlocks(std::vector<std::vector<Variant>>& rows, const std::vector<ColumnInfo>& cols);
    bool SetBlockAttributes(SQLULEN& fetched);
    bool BindBlockColumns(std::vector<BlockColumn>& bound, const std::vector<ColumnInfo>& cols);
    void ReadBlocks(std::vector<std::vector<Variant>>& rows, const std::vector<BlockColumn>& bound,
                    SQLULEN& fetched);
    // The handle back to single rows and no buffers.
    bool Unbind();
    void UnbindOrThrow();
    // One row per call, each value read by itself: for any column.
    void FetchRows(std::vector<std::vector<Variant>>& rows, const std::vector<ColumnInfo>& cols);
    Variant GetValue(SQLUSMALLINT column, int type, std::vector<char>& buf);
    Variant GetText(SQLUSMALLINT column, std::vector<char>& buf);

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
