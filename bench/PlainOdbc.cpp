/*
 * Opens one ODBC connection and runs SQL text on it, with every parameter bound as text and every
 * result read back as text. Query keeps a prepared handle per statement text, while Exec and
 * ExecEach share the single handle m_stmt. Query and Exec both end in Run, which binds, executes,
 * fetches and then clears the handle for its next use. ExecEach binds whole arrays itself and
 * returns no rows. Failed connects, prepares, executions and fetches leave through Fail as a
 * std::runtime_error.
 */
#include "PlainOdbc.h"

#include "platform/settings/Settings.h"

#include <algorithm>
#include <stdexcept>

namespace bench {

namespace {

// Quotes a value for an ODBC connection string, where a bare semicolon would end it. A closing
// brace inside is doubled so it doesn't end the quoting: a;b}c becomes {a;b}}c}.
std::string Braced(const std::string& value) {
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') {
            out += '}';
        }
    }
    return out + "}";
}

}  // namespace

PlainOdbc::PlainOdbc(Dsn dsn, Role role) {
    const bool testlog = dsn == Dsn::TestLogNew;
    const std::string password =
        settings::Text(testlog ? settings::kTestLogPassword : settings::kErpPassword).toStdString();
    const std::string name = role == Role::Own ? kOwnTestLogDsn
                             : testlog         ? kFloorTestLogDsn
                                               : kFloorErpDsn;
    std::string cs = "DSN=" + name +
                     (testlog ? ";UID=testlog;DATABASE=testlog"
                              : ";UID=SageCL_Quadrel_U;DATABASE=sagecl_quadrel");
    cs += ";OPTION=16387;CHARSET=utf8mb4;PWD=" + Braced(password);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
    // The version has to be set before a connection handle can be allocated from the environment.
    SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
    const SQLRETURN rc = SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()),
                                          SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // Writes zeros over the connection text, password included, before anything can throw. The
    // length stays the same, so the string keeps its buffer.
    cs.assign(cs.size(), '\0');
    if (!SQL_SUCCEEDED(rc)) {
        Fail(SQL_HANDLE_DBC, m_dbc, "connect");
    }
    // The program's sessions read uncommitted.
    SQLSetConnectAttr(m_dbc, SQL_ATTR_TXN_ISOLATION,
                      reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_UNCOMMITTED), 0);
    // Needed before the Exec below, which runs on this handle.
    SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt);
    // Marks the session as the benchmark's own, so the statement capture
    // (bench/run) can leave it out.
    Exec("SELECT 'pellix-bench-own'");
}

// Releases handles from the inside out: statements, then the connection, which must be
// disconnected before it is freed, then the environment.
PlainOdbc::~PlainOdbc() {
    for (auto& [sql, stmt] : m_prepared) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    if (m_stmt != SQL_NULL_HSTMT) {
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }
    if (m_dbc != SQL_NULL_HDBC) {
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    }
    if (m_env != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
}

// Reads the first diagnostic record of the handle, so it must run before another ODBC call on that
// handle replaces the record.
void PlainOdbc::Fail(SQLSMALLINT type, SQLHANDLE h, const char* what) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR msg[1024] = {};
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    throw std::runtime_error(std::string("ODBC ") + what + ": " +
                             reinterpret_cast<const char*>(state) + " " +
                             reinterpret_cast<const char*>(msg));
}

PlainOdbc::Result PlainOdbc::Query(const std::string& sql, const std::vector<std::string>& params,
                                   std::vector<std::string>* firstColumn) {
    // The key is the exact text. A number spliced into the SQL therefore gives a new handle per
    // number, held until the destructor, while "?" parameters reuse one.
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
        if (!SQL_SUCCEEDED(SQLPrepare(stmt,
                                      reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                                      static_cast<SQLINTEGER>(sql.size())))) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            Fail(SQL_HANDLE_DBC, m_dbc, sql.c_str());
        }
        it = m_prepared.emplace(sql, stmt).first;
    }
    return Run(it->second, sql, true, params, firstColumn);
}

void PlainOdbc::Exec(const std::string& sql, const std::vector<std::string>& params) {
    Run(m_stmt, sql, false, params, nullptr);
}

PlainOdbc::Result PlainOdbc::Run(SQLHSTMT stmt, const std::string& sql, bool prepared,
                                 const std::vector<std::string>& params,
                                 std::vector<std::string>* firstColumn) {
    // The driver reads these lengths through their addresses at execution, so the vector gets its
    // full size before the first bind and must not grow afterwards.
    std::vector<SQLLEN> lengths(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        lengths[i] = static_cast<SQLLEN>(params[i].size());
        // A column size of 0 may be refused, so an empty text declares 1; its length of 0 still
        // sends it as empty.
        SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                         SQL_VARCHAR, params[i].empty() ? 1 : params[i].size(), 0,
                         const_cast<char*>(params[i].data()), lengths[i], &lengths[i]);
    }
    SQLRETURN rc =
        prepared ? SQLExecute(stmt)
                 : SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                                 static_cast<SQLINTEGER>(sql.size()));
    // SQL_NO_DATA is no failure here: an update or delete that touches no row may return it.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        Fail(SQL_HANDLE_STMT, stmt, sql.c_str());
    }
    Result result;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    // Statements without a result set, such as inserts, have no columns and must not be fetched
    // from.
    if (columns > 0) {
        std::string value;
        while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
            if (!SQL_SUCCEEDED(rc)) {
                Fail(SQL_HANDLE_STMT, stmt, "fetch");
            }
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                SQLLEN ind = 0;
                value.clear();
                // Reads a value in pieces, each ending in a terminator. With the 1024-byte buffer,
                // 2500 single-byte characters arrive as 1023, 1023 and 454; the last piece returns
                // SQL_SUCCESS and ends the loop. NULL leaves the value empty, just like an empty
                // text.
                while (SQL_SUCCEEDED(rc = SQLGetData(stmt, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR,
                                                     m_buf.data(),
                                                     static_cast<SQLLEN>(m_buf.size()), &ind)) &&
                       ind != SQL_NULL_DATA) {
                    value.append(m_buf.data());
                    if (rc == SQL_SUCCESS) {
                        break;
                    }
                }
                // The row count rises only after all columns are read, so 0 means the first row.
                if (result.rows == 0) {
                    result.firstRow.push_back(value);
                }
                if (c == 1) {
                    if (result.rows == 0) {
                        result.first = value;
                    }
                    if (firstColumn) {
                        firstColumn->push_back(value);
                    }
                }
            }
            ++result.rows;
        }
    }
    SQLCloseCursor(stmt);
    // The bindings point into lengths and params, which may be gone once this returns.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    return result;
}

// Prepares once, then executes per batch: 2500 values with a batch of 1000 go as 1000, 1000 and
// 500. The batch must be at least 1, because the loop advances by it.
void PlainOdbc::ExecEach(const std::string& sql, const std::vector<std::string>& values,
                         std::size_t batch) {
    if (!SQL_SUCCEEDED(SQLPrepare(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                                  static_cast<SQLINTEGER>(sql.size())))) {
        Fail(SQL_HANDLE_STMT, m_stmt, sql.c_str());
    }
    for (std::size_t first = 0; first < values.size(); first += batch) {
        const std::size_t count = std::min(batch, values.size() - first);
        std::size_t width = 1;
        for (std::size_t i = first; i < first + count; ++i) {
            width = std::max(width, values[i].size() + 1);
        }
        // Array binding expects cells of equal width, here the longest value of the batch plus a
        // terminator. For "ab" and "abcd" the width is 5, with cells at offsets 0 and 5.
        std::vector<char> cells(count * width, '\0');
        std::vector<SQLLEN> lengths(count);
        for (std::size_t i = 0; i < count; ++i) {
            values[first + i].copy(cells.data() + i * width, values[first + i].size());
            lengths[i] = static_cast<SQLLEN>(values[first + i].size());
        }
        SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(count), 0);
        // Bound anew for each batch, since the buffers and the width change with it.
        SQLBindParameter(m_stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, width, 0,
                         cells.data(), static_cast<SQLLEN>(width), lengths.data());
        const SQLRETURN rc = SQLExecute(m_stmt);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
            Fail(SQL_HANDLE_STMT, m_stmt, sql.c_str());
        }
    }
    SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
    // Exec shares this handle and binds single values, so the array size has to return to 1.
    SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
}

}  // namespace bench
