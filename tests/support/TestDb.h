#pragma once
// Test access to the private database server over plain ODBC. It deliberately
// bypasses the program's own connection layer, so tests can check what the
// program wrote (or failed to write) independently of it.
//
// Environment (set by pellix_add_test ... DATABASE): ODBCINI, PELLIX_CONFIG,
// PELLIX_TESTDB_DIR, PELLIX_SOURCE_DIR; with CLUSTER PELLIX_TESTDB_DIR is node 1
// of the test cluster, and PELLIX_CLUSTER_DIR names the cluster.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <vector>

// A failed ODBC call, with the driver's SQLSTATE and native error code.
class TestDbError : public std::runtime_error {
  public:
    TestDbError(const QString& sqlState, int nativeError, const QString& message);
    const QString& SqlState() const { return m_sqlState; }
    int NativeError() const { return m_nativeError; }

  private:
    QString m_sqlState;
    int m_nativeError;
};

class TestDb {
  public:
    enum class Dsn { TestLogNew, SageCL_Quadrel };
    // One result row. SQL NULL is a null QString (isNull()); the empty text is
    // an empty QString that is not null.
    using Row = std::vector<QString>;
    // Statement parameters: a null QVariant binds NULL, integers bind as
    // numbers, everything else as UTF-8 text.
    using Params = std::vector<QVariant>;

    // Connects to the data source as the program's account for it, with the
    // password of the settings file named by PELLIX_CONFIG.
    explicit TestDb(Dsn dsn = Dsn::TestLogNew);
    // The same, straight to node `node` (1..3) of the test cluster
    // (PELLIX_CLUSTER_DIR), on that node's socket.
    TestDb(Dsn dsn, int node);
    // A link of its own as the server's administrator: server-wide views read
    // on another thread while the tests' own links work.
    struct AsAdministrator {};
    explicit TestDb(AsAdministrator);
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    // Runs a statement; returns the affected row count (-1 when the driver has none).
    long long Exec(const QString& sql);
    long long Exec(const QString& sql, const Params& params);
    // First column of the first row; a null QString when there is no row or it is NULL.
    QString Scalar(const QString& sql);
    QString Scalar(const QString& sql, const Params& params);
    std::vector<Row> Rows(const QString& sql);
    std::vector<Row> Rows(const QString& sql, const Params& params);

    // Drops the connection and opens it again (after StartServer, for example).
    void Reconnect();

    // Whole-server operations, over an administrator connection of their own.
    // Every table of both databases emptied, auto-increment counters back at 1.
    static void ResetToEmpty();
    // The demo data of sql/demo.sql (and demo-history.sql where box_history
    // exists) and nothing else. Reloading takes a few
    // tenths of a second and is skipped when Fingerprint() shows the demo state.
    static void ResetToDemo();
    // scripts/upgrade-db on the test server as its administrator, with
    // `options` added: its exit code and what it printed.
    struct UpgradeRun {
        int exitCode = 0;
        QString output;
    };
    static UpgradeRun Upgrade(const QStringList& options = {});
    // True against the server whose test-log database holds the plant's
    // tables alone (the SPEC_ONLY fixture).
    static bool SpecOnly();
    // The test-log database with the plant's tables alone again: every
    // trigger, routine and table of the program and the unique key gone (the
    // data of the plant's tables kept).
    static void ToSpecTablesOnly();
    // A statement as the administrator, for fixture rows the program's accounts
    // may not write (the read-only ERP copy).
    static void AdminExec(const QString& sql, const Params& params = {});
    // Renames a test-log table away while it lives (the program then meets a
    // database error on it), and back at its end.
    class TableAway {
      public:
        explicit TableAway(const QString& table) : m_table(table) {
            AdminExec(QStringLiteral("RENAME TABLE testlog.%1 TO testlog.%1_away").arg(m_table));
        }
        ~TableAway() {
            AdminExec(QStringLiteral("RENAME TABLE testlog.%1_away TO testlog.%1").arg(m_table));
        }
        TableAway(const TableAway&) = delete;
        TableAway& operator=(const TableAway&) = delete;

      private:
        QString m_table;
    };
    // First column of the first row, as the administrator (server-wide views).
    static QString AdminScalar(const QString& sql);
    // "schema.table=checksum" lines for every table of both databases, sorted;
    // the box lists' change log and the box history (written by triggers
    // alongside) left out.
    static QString Checksum();
    // Checksum() plus the auto-increment counters: equal fingerprints mean the
    // next inserted keys are equal too.
    static QString Fingerprint();
    // SIGKILL to the server (scripts/dbserver kill); open connections break.
    static void KillServer();
    // scripts/dbserver start on PELLIX_TESTDB_DIR with the PELLIX_CONFIG settings;
    // returns what the script printed once the server answers.
    static QString StartServer();
    // The server's TCP port on 127.0.0.1 (the fixture starts it with --tcp);
    // 0 when it listens on its socket only.
    static int ServerPort();

    // The test cluster (scripts/cluster on PELLIX_CLUSTER_DIR): SIGKILL to one
    // node; start every node that is not running (a killed node rejoins and
    // catches up) and return what the script printed once all are synced.
    static void KillNode(int node);
    static QString StartCluster();
    // The file of data sources pinned to node `node` of the test cluster.
    static QString NodeOdbcIni(int node);

    static QString Password(Dsn dsn);
    static QString DataSourceName(Dsn dsn);
    static QString UserName(Dsn dsn);

  private:
    struct Handles;  // ODBC handles stay out of this header
    Dsn m_dsn;
    bool m_admin = false;
    QString m_odbcIni;  // the server's own data sources (its socket)
    std::unique_ptr<Handles> m_handles;
};
