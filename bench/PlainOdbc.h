#pragma once
// The floor of every benchmark: the program's statements sent straight through
// the ODBC C API on a connection opened once, without the program's layers.
// Also the benchmarks' own housekeeping (undoing a booking between runs).

#include <sql.h>
#include <sqlext.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// The data sources of the link (pellix_bench writes them into an odbc.ini of
// its own): the program's names reach the server through the program's proxy,
// the floor's through a proxy of its own, so each side's commands are counted
// apart; the housekeeping goes straight to the server's port, uncounted.
inline constexpr const char* kFloorTestLogDsn = "BenchFloorTestLog";
inline constexpr const char* kFloorErpDsn = "BenchFloorErp";
inline constexpr const char* kOwnTestLogDsn = "BenchOwnTestLog";

class PlainOdbc {
  public:
    enum class Dsn { TestLogNew, SageCL_Quadrel };
    enum class Role { Floor, Own };
    // Connects as the program's account, with the password of the settings
    // file (PELLIX_CONFIG); the same driver options as the program.
    explicit PlainOdbc(Dsn dsn = Dsn::TestLogNew, Role role = Role::Floor);
    ~PlainOdbc();
    PlainOdbc(const PlainOdbc&) = delete;
    PlainOdbc& operator=(const PlainOdbc&) = delete;

    struct Result {
        long rows = 0;
        std::string first;                  // first column of the first row
        std::vector<std::string> firstRow;  // every column of the first row
    };
    // Runs a statement that returns rows, with text parameters ("?"), and
    // reads every value of every row, as a client of the result would. Each
    // statement is prepared on its first run and kept prepared for the next,
    // as the program keeps its reads.
    // `firstColumn`, when given, receives the first column of every row.
    Result Query(const std::string& sql, const std::vector<std::string>& params = {},
                 std::vector<std::string>* firstColumn = nullptr);
    // Sends a statement straight, without preparing it, as the program sends
    // its writes.
    void Exec(const std::string& sql, const std::vector<std::string>& params = {});
    // Runs a statement with one text parameter once per value, the values
    // sent as parameter arrays of `batch` rows.
    void ExecEach(const std::string& sql, const std::vector<std::string>& values,
                  std::size_t batch);
    // A transaction as the program has it: one statement to begin, one to end.
    void Begin() { Exec("START TRANSACTION"); }
    void Commit() { Exec("COMMIT"); }
    void Rollback() { Exec("ROLLBACK"); }

  private:
    [[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE h, const char* what);
    // Binds `params`, runs `stmt` (prepared or straight) and reads the result.
    Result Run(SQLHSTMT stmt, const std::string& sql, bool prepared,
               const std::vector<std::string>& params, std::vector<std::string>* firstColumn);
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
    std::map<std::string, SQLHSTMT> m_prepared;
    std::vector<char> m_buf = std::vector<char>(1024);
};

}  // namespace bench
