// Parameter arrays against a driver that lets the program down: the real
// driver and server, with the driver's answer to the array attributes
// replaced. The program's call of SQLSetStmtAttr lands here first.
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Error.h"
#include "platform/settings/Settings.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

namespace {

enum class Fault { None, IgnoreArraySize, RefuseArraySize, RefuseStatusArray };
// The replaced function has the fixed signature of ODBC, so the wanted fault reaches it through
// this variable. While it is None, calls pass through unchanged.
Fault g_fault = Fault::None;

int g_prepares = 0;

}  // namespace

extern "C" SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    using Real = SQLRETURN(SQL_API*)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SQLPrepareW"));
    ++g_prepares;
    return real(stmt, text, length);
}

// A definition in the test program comes before that of the shared driver manager when symbols are
// resolved, so calls from the program arrive here. Whatever the chosen fault does not touch is
// passed on.
extern "C" SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER length) {
    using Real = SQLRETURN(SQL_API*)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    // RTLD_NEXT looks for the next definition after this one; a plain call by name would end up
    // here again without end. The lookup is done once.
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SQLSetStmtAttr"));
    switch (g_fault) {
        case Fault::IgnoreArraySize:
            // Accepted, yet the statement runs for one row as without an array.
            if (attribute == SQL_ATTR_PARAMSET_SIZE) {
                return real(stmt, attribute, reinterpret_cast<SQLPOINTER>(1), length);
            }
            break;
        case Fault::RefuseArraySize:
            // A size of 1 is let through, so a handle can still be set back to a single row while
            // the fault is on.
            if (attribute == SQL_ATTR_PARAMSET_SIZE && reinterpret_cast<SQLULEN>(value) > 1) {
                return SQL_ERROR;
            }
            break;
        case Fault::RefuseStatusArray:
            // A null pointer takes the status array away again, and that is still allowed.
            if (attribute == SQL_ATTR_PARAM_STATUS_PTR && value != nullptr) {
                return SQL_ERROR;
            }
            break;
        case Fault::None:
            break;
    }
    return real(stmt, attribute, value, length);
}

namespace {

using namespace ado;

struct ParamArrays : ::testing::Test {
    Connection con;
    void SetUp() override {
        g_fault = Fault::None;
        con.Open(
            QStringLiteral("Provider=MSDataShape;dsn=SageCL_Quadrel;uid=SageCL_Quadrel_U;pwd=") +
            QuoteConnectionValue(settings::Text(settings::kErpPassword)) +
            QStringLiteral(";database=sagecl_quadrel;Option=16387; "));
        con.Execute(QStringLiteral("CREATE TEMPORARY TABLE scratch (k VARCHAR(20) PRIMARY KEY)"));
    }
    // Also runs after a failed assertion, so a fault does not leak into the next test.
    void TearDown() override { g_fault = Fault::None; }
    long Rows() {
        Recordset rs;
        rs.Open(QStringLiteral("SELECT COUNT(*) FROM scratch"), con);
        return rs.Fields(0).Value().ToLong();
    }
};

const std::vector<Params> kThree = {
    {QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}};

TEST_F(ParamArrays, ADriverThatRunsFewerRowsOrRefusesTheArrayIsAnError) {
    struct Case {
        const char* name;
        Fault fault;
        QString description;
        long rowsWritten;  // by the driver before the program could tell
    };
    const Case cases[] = {
        {"array size ignored", Fault::IgnoreArraySize,
         QStringLiteral("The driver ran the statement for 1 of 3 parameter rows."), 1},
        {"array size refused", Fault::RefuseArraySize,
         QStringLiteral("The driver refused the parameter array."), 0},
        {"status array refused", Fault::RefuseStatusArray,
         QStringLiteral("The driver refused the parameter array."), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        con.Execute(QStringLiteral("DELETE FROM scratch"));
        g_fault = c.fault;
        try {
            // With the size ignored the driver runs the first row alone, reports success and
            // leaves "a" in the table. In the other two cases the array is refused before any row
            // is sent.
            con.ExecuteEach(QStringLiteral("INSERT INTO scratch (k) VALUES (?)"), kThree);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.Number(), kErrFailed);
            EXPECT_EQ(e.Description(), c.description);
        }
        // Reset before the next statements, which would otherwise meet the fault themselves.
        g_fault = Fault::None;
        EXPECT_EQ(Rows(), c.rowsWritten);
        // The handle the fault met is not handed to the next statement.
        Recordset one;
        one.Open(QStringLiteral("SELECT k FROM scratch WHERE k = ?"), con, adOpenStatic,
                 adLockReadOnly, -1, {QStringLiteral("a")});
        // "a" is the first row of the array, so it is found once where one row was written and not
        // at all where none was.
        EXPECT_EQ(one.RecordCount(), c.rowsWritten);
    }

    // A sound driver runs every row, also where a row changes nothing.
    con.Execute(QStringLiteral("DELETE FROM scratch"));
    con.ExecuteEach(QStringLiteral("INSERT INTO scratch (k) VALUES (?)"), kThree);
    EXPECT_EQ(Rows(), 3);
    // x and y match no row and b matches one, which leaves 3 - 1 = 2. The rows without effect
    // count as run and must not be taken for rows the driver skipped.
    con.ExecuteEach(QStringLiteral("DELETE FROM scratch WHERE k = ?"),
                    {{QStringLiteral("x")}, {QStringLiteral("b")}, {QStringLiteral("y")}});
    EXPECT_EQ(Rows(), 2);
}

TEST_F(ParamArrays, RowsBeyondOneArrayGoInBatchesOfOnePreparedStatement) {
    // 2,345 rows: two full arrays and a shorter last one, whose values are
    // wider than those before (the buffers of each batch fit its own rows).
    std::vector<Params> rows;
    for (int i = 0; i < 2345; ++i) {
        rows.push_back({QString::number(i).repeated(i < 2000 ? 1 : 4)});
    }
    g_prepares = 0;
    con.ExecuteEach(QStringLiteral("INSERT INTO scratch (k) VALUES (?)"), rows);
    EXPECT_EQ(g_prepares, 1);
    EXPECT_EQ(Rows(), 2345);
    Recordset last;
    last.Open(QStringLiteral("SELECT k FROM scratch WHERE k = ?"), con, adOpenStatic,
              adLockReadOnly, -1, {QStringLiteral("2344234423442344")});
    EXPECT_EQ(last.RecordCount(), 1);
}

}  // namespace
