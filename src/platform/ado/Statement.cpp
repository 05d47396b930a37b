#include "Statement.h"

#include "Recordset.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace ado {

namespace {

// Prepared statements a link keeps: the few that a window runs again and
// again (a scan's lookups, the editor's list) fit many times over.
constexpr std::size_t kPreparedPerLink = 24;

// Rows per fetch call when every column fits a bound buffer.
constexpr SQLULEN kFetchBlock = 256;
// Longest text column (in characters) read through a bound buffer; longer
// ones are read piece by piece.
constexpr long kMaxBoundChars = 1024;

// A text parameter for the driver. An unpaired surrogate (typed or scanned
// garbage) has no UTF-8 form and makes the driver fail the whole statement
// with a memory error; as U+FFFD, the way Qt encodes it, the statement runs
// and simply matches nothing.
std::u16string ParamText(const QString& s) {
    std::u16string text = ToU16(s);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1])) {
            ++i;
        } else if (QChar::isSurrogate(c)) {
            text[i] = u'\uFFFD';
        }
    }
    return text;
}

bool IsNumberColumn(int type) {
    return type == adInteger || type == adBigInt || type == adDouble;
}

// The program's field type for a column of the driver's type.
int FieldTypeOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIT:
            return adInteger;
        case SQL_BIGINT:
            return adBigInt;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return adDouble;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            return adNumeric;  // kept as its exact text
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
            return adDBTimeStamp;  // kept as text
        default:
            return adVarWChar;
    }
}

// Bytes a bound buffer needs for a text column: four per character (UTF-8),
// with room for texts the server writes longer than the declared size
// (signed decimals, negative times).
SQLLEN BoundTextWidth(const ColumnInfo& c) {
    return std::max<SQLLEN>(64, static_cast<SQLLEN>(c.definedSize) * 4 + 8);
}

// Every column fits a bound buffer.
bool FitsBlocks(const std::vector<ColumnInfo>& cols) {
    return std::all_of(cols.begin(), cols.end(), [](const ColumnInfo& c) {
        return IsNumberColumn(c.type) || (c.definedSize > 0 && c.definedSize <= kMaxBoundChars);
    });
}

bool IsNullValue(const Variant& v) {
    return v.IsEmpty() || v.IsNull();
}

}  // namespace

// Column-wise buffers of a parameter array: one per parameter mark.
struct Statement::ArrayColumn {
    bool text = false;
    std::size_t width = 1;  // characters per text cell, terminator included
    std::vector<char16_t> chars;
    std::vector<std::int64_t> numbers;
    std::vector<SQLLEN> lengths;

    // The values of mark `m` in `values` (one row each). A text column holds
    // every value as text, numbers among them too.
    static ArrayColumn Of(const std::vector<const Params*>& values, std::size_t m) {
        ArrayColumn c;
        const std::size_t count = values.size();
        c.text = std::any_of(values.begin(), values.end(),
                             [m](const Params* row) { return (*row)[m].IsText(); });
        c.lengths.assign(count, 0);
        if (!c.text) {
            c.numbers.assign(count, 0);
            for (std::size_t i = 0; i < count; ++i) {
                const Variant& v = (*values[i])[m];
                if (IsNullValue(v)) {
                    c.lengths[i] = SQL_NULL_DATA;
                } else {
                    c.numbers[i] = v.ToInt64();
                }
            }
            return c;
        }
        std::vector<std::u16string> texts(count);
        for (std::size_t i = 0; i < count; ++i) {
            const Variant& v = (*values[i])[m];
            if (IsNullValue(v)) {
                c.lengths[i] = SQL_NULL_DATA;
            } else {
                texts[i] = ParamText(v.ToText());
                c.width = std::max(c.width, texts[i].size() + 1);
            }
        }
        c.chars.assign(count * c.width, u'\0');
        for (std::size_t i = 0; i < count; ++i) {
            if (c.lengths[i] != SQL_NULL_DATA) {
                std::copy(texts[i].begin(), texts[i].end(),
                          c.chars.begin() + static_cast<std::ptrdiff_t>(i * c.width));
                c.lengths[i] = static_cast<SQLLEN>(texts[i].size() * sizeof(char16_t));
            }
        }
        return c;
    }
};

// The bound buffer of one result column for a block of rows.
struct Statement::BlockColumn {
    int type = 0;
    SQLLEN width = 0;  // bytes per text cell
    std::vector<std::int64_t> ints;
    std::vector<double> doubles;
    // Left unfilled: a block of 256 wide cells is large, most results are
    // one row, and only what the driver wrote (up to the indicator) is read.
    std::unique_ptr<char[]> chars;
    std::vector<SQLLEN> ind;

    // The value of row `i` of the block.
    Variant Value(SQLULEN i) const {
        const SQLLEN n = ind[i];
        if (n == SQL_NULL_DATA) {
            return Variant::Null();
        }
        if (type == adInteger || type == adBigInt) {
            return Variant(static_cast<long long>(ints[i]));
        }
        if (type == adDouble) {
            return Variant(doubles[i]);
        }
        if (n < 0 || n > width) {
            // A cut value is never handed on as if whole.
            throw Error(kErrFailed, QStringLiteral("Fetching rows failed."), kOdbcSource);
        }
        if (n == 0) {
            return Variant(QString());
        }
        return Variant(QString::fromUtf8(chars.get() + static_cast<std::ptrdiff_t>(i) * width, n));
    }
};

Statement::Statement(Connection& conn) : m_conn(conn.impl()) {
    if (!m_conn.open) {
        ThrowClosed();
    }
    m_stmt = std::exchange(m_conn.spareStmt, SQLHSTMT{SQL_NULL_HSTMT});
    if (m_stmt == SQL_NULL_HSTMT &&
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_conn.dbc, &m_stmt))) {
        ThrowDiag(SQL_HANDLE_DBC, m_conn.dbc, &m_conn,
                  QStringLiteral("The statement could not be created."));
    }
}

Statement::~Statement() {
    if (m_stmt == SQL_NULL_HSTMT) {
        return;
    }
    if (m_preparedSql.isEmpty()) {
        KeepAsSpare();
    } else {
        KeepPrepared();
    }
}

void Statement::Fail(const QString& fallback) const {
    ThrowDiag(SQL_HANDLE_STMT, m_stmt, &m_conn, fallback);
}

bool Statement::Reset() {
    if (!SQL_SUCCEEDED(SQLFreeStmt(m_stmt, SQL_CLOSE)) ||
        !SQL_SUCCEEDED(SQLFreeStmt(m_stmt, SQL_RESET_PARAMS))) {
        return false;
    }
    return !m_paramArray ||
           (SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMSET_SIZE,
                                         reinterpret_cast<SQLPOINTER>(1), 0)) &&
            SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0)) &&
            SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0)));
}

void Statement::KeepAsSpare() {
    // Kept for the next statement only when every step succeeded, the link
    // is sound and the handle is back in its first state. Anything else is freed.
    const bool keep = m_finished && m_conn.open && !m_conn.broken &&
                      m_conn.spareStmt == SQL_NULL_HSTMT && Reset();
    if (keep) {
        m_conn.spareStmt = m_stmt;
    } else {
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }
}

void Statement::KeepPrepared() {
    // Kept prepared for the next run when everything went well; a handle
    // that failed is closed, and its statement prepared afresh next time.
    const bool keep = m_finished && m_conn.open && !m_conn.broken && Reset();
    auto& cache = m_conn.prepared;
    const bool twice = std::any_of(cache.begin(), cache.end(),
                                   [this](const auto& p) { return p.sql == m_preparedSql; });
    if (!keep || twice) {
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        return;
    }
    cache.push_back({m_preparedSql, m_stmt});
    if (cache.size() > kPreparedPerLink) {
        SQLFreeHandle(SQL_HANDLE_STMT, cache.front().stmt);
        cache.erase(cache.begin());
    }
}

void Statement::BindParams(const Params& params) {
    const std::size_t n = params.size();
    m_textParams.assign(n, {});
    m_lengths.assign(n, 0);
    m_intParams.assign(n, 0);
    m_doubleParams.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Variant& p = params[i];
        const auto no = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc = SQL_SUCCESS;
        switch (p.type()) {
            case Variant::Type::Empty:
            case Variant::Type::Null:
                m_lengths[i] = SQL_NULL_DATA;
                rc = SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0,
                                      nullptr, 0, &m_lengths[i]);
                break;
            case Variant::Type::Integer:
            case Variant::Type::Boolean:
                m_intParams[i] = p.ToInt64();
                rc = SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                      &m_intParams[i], 0, nullptr);
                break;
            case Variant::Type::Double:
                m_doubleParams[i] = p.ToDouble();
                rc = SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                      &m_doubleParams[i], 0, nullptr);
                break;
            case Variant::Type::Text: {
                m_textParams[i] = ParamText(*p.TextPtr());
                const SQLULEN chars = m_textParams[i].size();
                m_lengths[i] = static_cast<SQLLEN>(chars * sizeof(char16_t));
                rc = SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                      chars == 0 ? 1 : chars, 0, W(m_textParams[i]), m_lengths[i],
                                      &m_lengths[i]);
                break;
            }
        }
        if (!SQL_SUCCEEDED(rc)) {
            Fail(QStringLiteral("A parameter was refused."));
        }
    }
}

void Statement::Execute(const QString& sql, const Params& params) {
    m_finished = false;
    BindParams(params);
    std::u16string text = ToU16(sql);
    const SQLRETURN rc = SQLExecDirectW(m_stmt, W(text), static_cast<SQLINTEGER>(text.size()));
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        Fail(QStringLiteral("The statement failed."));
    }
    m_finished = true;
}

void Statement::Prepare(const QString& sql) {
    std::u16string text = ToU16(sql);
    if (!SQL_SUCCEEDED(SQLPrepareW(m_stmt, W(text), static_cast<SQLINTEGER>(text.size())))) {
        Fail(QStringLiteral("The statement failed."));
    }
}

bool Statement::TakePrepared(const QString& sql) {
    auto& cache = m_conn.prepared;
    const auto hit =
        std::find_if(cache.begin(), cache.end(), [&](const auto& p) { return p.sql == sql; });
    if (hit == cache.end()) {
        return false;
    }
    // The handle taken at construction goes back as the link's spare.
    if (m_conn.spareStmt == SQL_NULL_HSTMT) {
        m_conn.spareStmt = m_stmt;
    } else {
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }
    m_stmt = hit->stmt;
    cache.erase(hit);
    return true;
}

void Statement::ExecutePrepared(const QString& sql, const Params& params) {
    m_finished = false;
    if (!TakePrepared(sql)) {
        Prepare(sql);
    }
    m_preparedSql = sql;
    BindParams(params);
    const SQLRETURN rc = SQLExecute(m_stmt);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        Fail(QStringLiteral("The statement failed."));
    }
    m_finished = true;
}

void Statement::SetParamArray(std::size_t count, std::vector<SQLUSMALLINT>& status,
                              SQLULEN& processed) {
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMSET_SIZE,
                                      reinterpret_cast<SQLPOINTER>(count), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0))) {
        Fail(QStringLiteral("The driver refused the parameter array."));
    }
}

void Statement::BindArrayColumns(std::vector<ArrayColumn>& columns) {
    for (std::size_t m = 0; m < columns.size(); ++m) {
        ArrayColumn& c = columns[m];
        const auto no = static_cast<SQLUSMALLINT>(m + 1);
        const SQLRETURN rc =
            c.text ? SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                      c.width, 0, c.chars.data(),
                                      static_cast<SQLLEN>(c.width * sizeof(char16_t)),
                                      c.lengths.data())
                   : SQLBindParameter(m_stmt, no, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                      c.numbers.data(), 0, c.lengths.data());
        if (!SQL_SUCCEEDED(rc)) {
            Fail(QStringLiteral("A parameter was refused."));
        }
    }
}

void Statement::ExecuteArray(const QString& sql, const std::vector<Params>& rows, std::size_t first,
                             std::size_t count) {
    m_finished = false;
    m_paramArray = true;
    const std::size_t marks = rows[first].size();
    std::vector<const Params*> batch;
    for (std::size_t r = first; r < first + count; ++r) {
        if (rows[r].size() != marks) {
            throw Error(kErrFailed,
                        QStringLiteral("Every parameter row needs the same number of values."),
                        kOdbcSource);
        }
        batch.push_back(&rows[r]);
    }
    std::vector<ArrayColumn> columns;
    for (std::size_t m = 0; m < marks; ++m) {
        columns.push_back(ArrayColumn::Of(batch, m));
    }
    // SQL_PARAM_UNUSED until the driver says otherwise: a row it never got
    // to is not taken for done.
    std::vector<SQLUSMALLINT> status(count, SQL_PARAM_UNUSED);
    SQLULEN processed = 0;
    SetParamArray(count, status, processed);
    BindArrayColumns(columns);
    if (m_arraySql != sql) {
        m_arraySql.clear();
        Prepare(sql);
        m_arraySql = sql;
    }
    const SQLRETURN rc = SQLExecute(m_stmt);
    const bool rowFailed = std::any_of(status.begin(), status.end(), [](SQLUSMALLINT s) {
        return s == SQL_PARAM_ERROR || s == SQL_PARAM_DIAG_UNAVAILABLE;
    });
    if ((!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) || rowFailed) {
        Fail(QStringLiteral("The statement failed."));
    }
    // A driver that took the attributes but ran fewer rows (one, as without
    // an array) must not pass for having written them all.
    const bool rowUnused = std::any_of(status.begin(), status.end(),
                                       [](SQLUSMALLINT s) { return s == SQL_PARAM_UNUSED; });
    if (processed != count || rowUnused) {
        throw Error(kErrFailed,
                    QStringLiteral("The driver ran the statement for %1 of %2 parameter rows.")
                        .arg(processed)
                        .arg(count),
                    kOdbcSource);
    }
    m_finished = true;
}

long Statement::RowCount() {
    SQLLEN count = 0;
    if (!SQL_SUCCEEDED(SQLRowCount(m_stmt, &count))) {
        Fail(QStringLiteral("No row count."));
    }
    return static_cast<long>(count);
}

std::vector<ColumnInfo> Statement::Columns() {
    m_finished = false;
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(m_stmt, &count))) {
        Fail(QStringLiteral("No result columns."));
    }
    std::vector<ColumnInfo> cols(static_cast<std::size_t>(count));
    for (SQLSMALLINT c = 0; c < count; ++c) {
        std::array<SQLWCHAR, 256> name{};
        SQLSMALLINT nameLen = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(m_stmt, static_cast<SQLUSMALLINT>(c + 1), name.data(),
                                           static_cast<SQLSMALLINT>(name.size()), &nameLen,
                                           &sqlType, &size, &digits, &nullable))) {
            Fail(QStringLiteral("Column unreadable."));
        }
        ColumnInfo& col = cols[static_cast<std::size_t>(c)];
        col.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(name.data()),
                                      std::min<int>(nameLen, static_cast<int>(name.size()) - 1));
        col.definedSize = static_cast<long>(size);
        col.type = FieldTypeOf(sqlType);
    }
    m_finished = true;
    return cols;
}

void Statement::FetchAll(std::vector<std::vector<Variant>>& rows,
                         const std::vector<ColumnInfo>& cols) {
    m_finished = false;
    // A statement without a result set (UPDATE, SET ...) has no rows:
    // fetching would only meet "invalid cursor state".
    if (!cols.empty() && !FetchBlocks(rows, cols)) {
        FetchRows(rows, cols);
    }
    m_finished = true;
}

bool Statement::Unbind() {
    return SQL_SUCCEEDED(SQLFreeStmt(m_stmt, SQL_UNBIND)) &&
           SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                        reinterpret_cast<SQLPOINTER>(1), 0)) &&
           SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0));
}

void Statement::UnbindOrThrow() {
    // Should the driver refuse, the handle still points at buffers that are
    // about to go: the statement fails, and the handle is freed instead of kept.
    if (!Unbind()) {
        Fail(QStringLiteral("Fetching rows failed."));
    }
}

bool Statement::SetBlockAttributes(SQLULEN& fetched) {
    return SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_BIND_TYPE,
                                        reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)) &&
           SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                        reinterpret_cast<SQLPOINTER>(kFetchBlock), 0)) &&
           SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
}

bool Statement::BindBlockColumns(std::vector<BlockColumn>& bound,
                                 const std::vector<ColumnInfo>& cols) {
    for (std::size_t c = 0; c < cols.size(); ++c) {
        BlockColumn& b = bound[c];
        b.type = cols[c].type;
        b.ind.assign(kFetchBlock, 0);
        const auto no = static_cast<SQLUSMALLINT>(c + 1);
        SQLRETURN rc = SQL_ERROR;
        if (b.type == adInteger || b.type == adBigInt) {
            b.ints.assign(kFetchBlock, 0);
            rc = SQLBindCol(m_stmt, no, SQL_C_SBIGINT, b.ints.data(), 0, b.ind.data());
        } else if (b.type == adDouble) {
            b.doubles.assign(kFetchBlock, 0);
            rc = SQLBindCol(m_stmt, no, SQL_C_DOUBLE, b.doubles.data(), 0, b.ind.data());
        } else {
            b.width = BoundTextWidth(cols[c]);
            b.chars = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(b.width) *
                                                             kFetchBlock);
            rc = SQLBindCol(m_stmt, no, SQL_C_BINARY, b.chars.get(), b.width, b.ind.data());
        }
        if (!SQL_SUCCEEDED(rc)) {
            return false;
        }
    }
    return true;
}

void Statement::ReadBlocks(std::vector<std::vector<Variant>>& rows,
                           const std::vector<BlockColumn>& bound, SQLULEN& fetched) {
    for (;;) {
        fetched = 0;
        const SQLRETURN rc = SQLFetch(m_stmt);
        if (rc == SQL_NO_DATA) {
            return;
        }
        if (!SQL_SUCCEEDED(rc)) {
            Fail(QStringLiteral("Fetching rows failed."));
        }
        for (SQLULEN i = 0; i < fetched; ++i) {
            std::vector<Variant>& row = rows.emplace_back();
            row.reserve(bound.size());
            for (const BlockColumn& b : bound) {
                row.push_back(b.Value(i));
            }
        }
    }
}

bool Statement::FetchBlocks(std::vector<std::vector<Variant>>& rows,
                            const std::vector<ColumnInfo>& cols) {
    if (!FitsBlocks(cols)) {
        return false;
    }
    // The buffers and the count outlive every fetch into them: unbound last.
    std::vector<BlockColumn> bound(cols.size());
    SQLULEN fetched = 0;
    if (!SetBlockAttributes(fetched) || !BindBlockColumns(bound, cols)) {
        UnbindOrThrow();
        return false;
    }
    try {
        ReadBlocks(rows, bound, fetched);
    } catch (...) {
        Unbind();  // the error on its way tells more than a failed clean-up
        throw;
    }
    UnbindOrThrow();
    return true;
}

void Statement::FetchRows(std::vector<std::vector<Variant>>& rows,
                          const std::vector<ColumnInfo>& cols) {
    std::vector<char> buf(1024);
    for (;;) {
        const SQLRETURN rc = SQLFetch(m_stmt);
        if (rc == SQL_NO_DATA) {
            return;
        }
        if (!SQL_SUCCEEDED(rc)) {
            Fail(QStringLiteral("Fetching rows failed."));
        }
        std::vector<Variant>& row = rows.emplace_back();
        row.reserve(cols.size());
        for (std::size_t c = 0; c < cols.size(); ++c) {
            row.push_back(GetValue(static_cast<SQLUSMALLINT>(c + 1), cols[c].type, buf));
        }
    }
}

Variant Statement::GetValue(SQLUSMALLINT column, int type, std::vector<char>& buf) {
    SQLLEN ind = 0;
    if (type == adInteger || type == adBigInt) {
        std::int64_t v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(m_stmt, column, SQL_C_SBIGINT, &v, 0, &ind))) {
            Fail(QStringLiteral("Bad value."));
        }
        return ind == SQL_NULL_DATA ? Variant::Null() : Variant(static_cast<long long>(v));
    }
    if (type == adDouble) {
        double v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(m_stmt, column, SQL_C_DOUBLE, &v, 0, &ind))) {
            Fail(QStringLiteral("Bad value."));
        }
        return ind == SQL_NULL_DATA ? Variant::Null() : Variant(v);
    }
    return GetText(column, buf);
}

Variant Statement::GetText(SQLUSMALLINT column, std::vector<char>& buf) {
    // Text as the raw bytes of the connection's character set (UTF-8): the
    // driver's wide conversion stops at an embedded NUL.
    QByteArray bytes;
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(m_stmt, column, SQL_C_BINARY, buf.data(),
                                        static_cast<SQLLEN>(buf.size()), &ind);
        if (rc == SQL_NO_DATA) {
            break;
        }
        if (!SQL_SUCCEEDED(rc)) {
            Fail(QStringLiteral("Bad value."));
        }
        if (ind == SQL_NULL_DATA) {
            return Variant::Null();
        }
        std::size_t got = buf.size();
        if (ind != SQL_NO_TOTAL && static_cast<std::size_t>(ind) <= buf.size()) {
            got = static_cast<std::size_t>(ind);
        }
        if (rc == SQL_SUCCESS && bytes.isEmpty() && got > 0) {
            // Most values fit the buffer: converted from it without a copy.
            return Variant(QString::fromUtf8(buf.data(), static_cast<qsizetype>(got)));
        }
        bytes.append(buf.data(), static_cast<qsizetype>(got));
        if (rc == SQL_SUCCESS) {
            break;
        }
    }
    return Variant(QString::fromUtf8(bytes));
}

}  // namespace ado
