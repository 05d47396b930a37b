// The private database server and the TestDb helper themselves: demo data,
// accounts, server settings the program relies on, resets and restarts.

#include "SettingsFile.h"
#include "TestDb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include <cstdlib>

namespace {

// The tests query a live server: each TestDb object is a session of its own, while the static
// TestDb calls reset, checksum, stop or start the server that all sessions share. The suite loads
// the demo data once and its tests read that same data, so one that changes rows must raise
// m_changesData for TearDown to load it again. Where the server has to refuse something, the test
// expects a TestDbError with a certain SQLSTATE, and ADD_FAILURE behind the call reports the case
// where nothing was thrown.
class TestDbSelfTest : public ::testing::Test {
  protected:
    // Runs once, before the first test of the suite; after that only TearDown brings the demo data
    // back.
    static void SetUpTestSuite() { TestDb::ResetToDemo(); }
    // GoogleTest calls this after a failed ASSERT too, so a test that stops halfway still cleans
    // up, provided the flag was set before its first change.
    void TearDown() override {
        if (m_changesData) {
            TestDb::ResetToDemo();
        }
    }
    // GoogleTest builds a new fixture for each test, so this starts as false every time. Tests
    // that write set it first; tests of refused statements set it only when a statement went
    // through after all.
    bool m_changesData = false;
};

// One query and the first value it must give. Values are compared as text, so counts and flags are
// written as strings, such as "3080" or "-1".
struct Expectation {
    const char* what;
    const char* sql;
    const char* expected;  // nullptr: SQL NULL or no row
};

// All cases only read, so one session serves them all. The checks are EXPECTs: a wrong value is
// reported under its label and the remaining cases still run.
TEST_F(TestDbSelfTest, DemoDataHoldsTheDocumentedCases) {
    const Expectation cases[] = {
        {"devices", "SELECT COUNT(*) FROM device", "3080"},
        {"box entries", "SELECT COUNT(*) FROM device_box", "260"},
        {"boxes", "SELECT GROUP_CONCAT(BoxSNr ORDER BY BoxID) FROM box WHERE BoxID IN (1, 10)",
         "B0000000001,B0000000010"},
        {"six-digit range end",
         "SELECT DeviceID FROM device_serialnumber WHERE SerialNumber = '100300'", "300"},
        {"hexadecimal range end",
         "SELECT DeviceID FROM device_serialnumber WHERE SerialNumber = '0050C4A0003F'", "414"},
        {"registered 75878 form",
         "SELECT DeviceID FROM device_serialnumber WHERE SerialNumber = '75878  100000001'",
         "3015"},
        {"gap in the 200001 range",
         "SELECT DeviceID FROM device_serialnumber WHERE SerialNumber = '200004'", nullptr},
        {"serial number of two devices: newer record wins",
         "SELECT DeviceID FROM device_serialnumber WHERE SerialNumber = 'DF0001'"
         " ORDER BY CreationDate DESC LIMIT 1",
         "3105"},
        {"device with two serial numbers: newest is current",
         "SELECT SerialNumber FROM device_serialnumber WHERE DeviceID = 3102"
         " ORDER BY CreationDate DESC LIMIT 1",
         "DE0002"},
        {"lower-case test is recorded",
         "SELECT DeviceID FROM device_serialnumber WHERE SerialNumber = 'test'", "3101"},
        {"serial numbers compare case-sensitively",
         "SELECT DeviceID FROM device_serialnumber WHERE SerialNumber = 'TEST'", nullptr},
        {"production codes compare case-sensitively",
         "SELECT DeviceID FROM device_productioncode WHERE ProductionCode = 'p1000001'", nullptr},
        {"production code of two devices: newer record wins",
         "SELECT DeviceID FROM device_productioncode WHERE ProductionCode = 'P5000001'"
         " ORDER BY CreationDate DESC LIMIT 1",
         "3106"},
        {"box 2 lists 31 current serial numbers",
         "SELECT COUNT(*) FROM device_serialnumber INNER JOIN (SELECT device_box.DevID,"
         " Max(device_serialnumber.CreationDate) AS MaxvonCreationDate FROM device_box"
         " INNER JOIN device_serialnumber ON device_box.DevID = device_serialnumber.DeviceID"
         " WHERE device_box.BoxID = 2 GROUP BY device_box.DevID) AS T1"
         " ON device_serialnumber.DeviceID = T1.DevID"
         " AND device_serialnumber.CreationDate = T1.MaxvonCreationDate",
         "31"},
        {"newest test pass of a device ending in 7 failed",
         "SELECT MAX(PassFailFlag) FROM testitem WHERE TestPassID ="
         " (SELECT ID FROM testpass WHERE DeviceID = 417 ORDER BY CreationDate DESC LIMIT 1)",
         "0"},
        {"device ending in 3 passed its second run",
         "SELECT MAX(PassFailFlag) FROM testitem WHERE TestPassID ="
         " (SELECT ID FROM testpass WHERE DeviceID = 413 ORDER BY CreationDate DESC LIMIT 1)",
         "-1"},
        {"every 25th device has no test pass", "SELECT COUNT(*) FROM testpass WHERE DeviceID = 425",
         "0"},
        {"article of a production order",
         "SELECT ProductCode FROM productionorder_khk WHERE ProductionOrderNumber = 'FA-24-0005'",
         "500-4715"},
        {"highest variation requires a test",
         "SELECT TestRequired FROM productioncode_count_khk WHERE BillOfMaterials = '300-4713'"
         " ORDER BY Variation DESC LIMIT 1",
         "-1"},
        {"history of AB0194: booked into box 6, taken out, booked into box 7",
         "SELECT GROUP_CONCAT(CONCAT(Action, ' ', BoxID, ' ', Way) ORDER BY ID DESC)"
         " FROM box_history WHERE DevID = 608",
         "gebucht 7 Scan,entfernt 6 Eintrag Löschen,gebucht 6 Scan"},
        {"history rows", "SELECT COUNT(*) FROM box_history", "20"},
        {"next box number",
         "SELECT AUTO_INCREMENT FROM information_schema.tables"
         " WHERE table_schema = 'testlog' AND table_name = 'box'",
         "11"},
    };
    TestDb db;
    for (const Expectation& c : cases) {
        SCOPED_TRACE(c.what);
        const QString value = db.Scalar(QString::fromUtf8(c.sql));
        // NULL needs its own branch: a null pointer cannot be compared as a C string, and
        // toStdString() turns a null QString into "", which would hide the difference between NULL
        // and empty text.
        if (c.expected == nullptr) {
            EXPECT_TRUE(value.isNull()) << value.toStdString();
        } else {
            // toStdString() gives UTF-8, so umlauts as in "Eintrag Löschen" are compared byte for
            // byte with the literal in this source.
            EXPECT_EQ(value.toStdString(), c.expected);
        }
    }
}

// CURRENT_USER() names the account the server matched at login, not the name the client sent, so
// this shows which account's privileges really apply.
TEST_F(TestDbSelfTest, AccountsConnectThroughTheirDataSources) {
    const struct {
        TestDb::Dsn dsn;
        const char* database;
        const char* user;
    } cases[] = {
        {TestDb::Dsn::TestLogNew, "testlog", "testlog@localhost"},
        {TestDb::Dsn::SageCL_Quadrel, "sagecl_quadrel", "SageCL_Quadrel_U@localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        TestDb db(c.dsn);
        EXPECT_EQ(db.Scalar(QStringLiteral("SELECT DATABASE()")).toStdString(), c.database);
        EXPECT_EQ(db.Scalar(QStringLiteral("SELECT CURRENT_USER()")).toStdString(), c.user);
    }
}

TEST_F(TestDbSelfTest, WrongPasswordIsRefusedWithoutShowingIt) {
    // Odd enough not to turn up in an error message by chance, so finding it there means the
    // password was shown.
    const QByteArray wrong = "Wr0ngPw}x";
    // Has to be a named object: a temporary would be gone before the first connection attempt.
    // Both passwords are wrong, so either data source can be tried with the one file.
    const ScopedSettingsFile wrongIni("[Database]\nTestLogPassword=\"" + wrong +
                                      "\"\nErpPassword=\"" + wrong + "\"\n");
    for (TestDb::Dsn dsn : {TestDb::Dsn::TestLogNew, TestDb::Dsn::SageCL_Quadrel}) {
        SCOPED_TRACE(TestDb::DataSourceName(dsn).toStdString());
        try {
            // The constructor connects, so the refusal is thrown here and the next line is reached
            // only after a successful login.
            TestDb db(dsn);
            ADD_FAILURE() << "connected with a wrong password";
        } catch (const TestDbError& e) {
            // 28000 is the state for a refused login; a server that is down or an unknown database
            // would give another one and fail the test.
            EXPECT_EQ(e.SqlState().toStdString(), "28000");
            EXPECT_EQ(std::string(e.what()).find(wrong.toStdString()), std::string::npos);
        }
    }
}

// The accounts hold what the program needs and no more: the ERP copy is read
// only apart from the package report's temporary table.
TEST_F(TestDbSelfTest, AccountsHoldOnlyWhatTheProgramNeeds) {
    // A temporary table exists only in the session that created it, so creating, filling, reading
    // and dropping it all go through this one object.
    TestDb erp(TestDb::Dsn::SageCL_Quadrel);
    erp.Exec(QStringLiteral("CREATE TEMPORARY TABLE TempPellixSerNr(SerNr VARCHAR(50));"));
    erp.Exec(QStringLiteral("INSERT INTO TempPellixSerNr (SerNr) VALUES (?)"),
             {QStringLiteral("x")});
    EXPECT_EQ(erp.Scalar(QStringLiteral("SELECT SerNr FROM TempPellixSerNr")).toStdString(), "x");
    erp.Exec(QStringLiteral("DROP TABLE TempPellixSerNr;"));

    const struct {
        TestDb::Dsn dsn;
        const char* sql;
    } refused[] = {
        {TestDb::Dsn::SageCL_Quadrel,
         "INSERT INTO utProductionOrders (ID, Artikelnummer) VALUES (1, 'x')"},
        {TestDb::Dsn::SageCL_Quadrel, "DELETE FROM utProductionOrders_Serialnumbers"},
        {TestDb::Dsn::TestLogNew, "CREATE TABLE pellix_probe (a INT)"},
        {TestDb::Dsn::TestLogNew, "SELECT COUNT(*) FROM sagecl_quadrel.utProductionOrders"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.sql);
        // Each statement gets a new session under the account it is meant to test, so no case
        // depends on what an earlier one left behind.
        TestDb db(c.dsn);
        try {
            db.Exec(QString::fromUtf8(c.sql));
            ADD_FAILURE() << "statement was allowed";
            // Reached only if the statement ran, because ADD_FAILURE does not end the test. The
            // rows may then be changed or deleted, and TearDown must restore them for the tests
            // that follow.
            m_changesData = true;
        } catch (const TestDbError& e) {
            // The server reports a missing privilege as 42000, but a syntax error too, so a
            // statement added to the list must be valid SQL. The message is printed to tell the
            // two apart.
            EXPECT_EQ(e.SqlState().toStdString(), "42000") << e.what();
        }
    }
}

// The package report's article query as the program sends it: mixed-case
// table names and a temporary table without a collation of its own.
TEST_F(TestDbSelfTest, ErpCopyAnswersTheArticleQuery) {
    TestDb testlog;
    // With 1, table names are stored in lower case and compared without regard to case. The
    // article query needs this, as it writes both utProductionOrders and utproductionorders for
    // the same table.
    EXPECT_EQ(testlog.Scalar(QStringLiteral("SELECT @@lower_case_table_names")).toStdString(), "1");
    // Takes the current serial number of each device in box 4, the one with the newest
    // CreationDate; older numbers of the same device are left out.
    const std::vector<TestDb::Row> serials = testlog.Rows(QStringLiteral(
        "SELECT s.SerialNumber FROM device_serialnumber s INNER JOIN device_box b"
        " ON b.DevID = s.DeviceID WHERE b.BoxID = 4 AND s.CreationDate ="
        " (SELECT MAX(CreationDate) FROM device_serialnumber WHERE DeviceID = s.DeviceID)"));
    // An ASSERT, because the article list below means nothing if it is built from the wrong serial
    // numbers.
    ASSERT_EQ(serials.size(), 31u);

    TestDb erp(TestDb::Dsn::SageCL_Quadrel);
    erp.Exec(QStringLiteral("CREATE TEMPORARY TABLE TempPellixSerNr(SerNr VARCHAR(50));"));
    // One INSERT per serial number, on the session that owns the temporary table. The article
    // query then joins against these 31 rows instead of a long list in its text.
    for (const TestDb::Row& row : serials) {
        erp.Exec(QStringLiteral("INSERT INTO TempPellixSerNr (SerNr) VALUES (?)"), {row.at(0)});
    }
    // Group By folds the 31 serial numbers into one row per article, here three.
    const std::vector<TestDb::Row> articles = erp.Rows(QStringLiteral(
        "SELECT utproductionorders.Artikelnummer  From  utProductionOrders INNER JOIN "
        "utProductionOrders_Serialnumbers ON utProductionOrders.ID = "
        "utProductionOrders_Serialnumbers.PRO_ID INNER JOIN TempPellixSerNr ON "
        "TempPellixSerNr.SerNr = utproductionorders_serialnumbers.Seriennummer Group By "
        "utproductionorders.Artikelnummer;"));
    erp.Exec(QStringLiteral("DROP TABLE TempPellixSerNr;"));
    QStringList found;
    for (const TestDb::Row& row : articles) {
        found << row.at(0);
    }
    // The query has no ORDER BY, so the server may return the articles in any order; sorting makes
    // the comparison stable.
    found.sort();
    EXPECT_EQ(found.join(u',').toStdString(), "100-4711,200-4712,500-4715");
}

// The first statement tries another box, the second repeats the existing entry exactly. Both must
// fail, which shows that the key covers the device alone and not the pair of box and device.
TEST_F(TestDbSelfTest, UniqueKeyRefusesASecondBoxEntry) {
    TestDb db;
    // Device 415 (AB0001) lies in box 1; a second entry, in any box, is refused.
    for (const char* sql : {"INSERT INTO device_box ( BoxID, DevID )VALUES ( 8 , 415);",
                            "INSERT INTO device_box ( BoxID, DevID )VALUES ( 1 , 415);"}) {
        SCOPED_TRACE(sql);
        try {
            db.Exec(QString::fromUtf8(sql));
            ADD_FAILURE() << "second box entry accepted";
            m_changesData = true;
        } catch (const TestDbError& e) {
            // 23000 stands for a violated integrity rule, such as a duplicate key.
            EXPECT_EQ(e.SqlState().toStdString(), "23000") << e.what();
        }
    }
    // Confirms that the refused inserts left nothing behind: the device still has its one entry.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE DevID = 415"))
                  .toStdString(),
              "1");
}

// The assembly read-back "WHERE ID Is Null" finds the row just inserted only
// when the session turns sql_auto_is_null on; the server's default is off.
TEST_F(TestDbSelfTest, SqlAutoIsNullDecidesTheAssemblyReadBack) {
    // Set before the first INSERT: each pass of the loop below adds a row to device_assembly.
    m_changesData = true;
    {
        // A fresh session that has set nothing shows the server's default.
        TestDb db;
        EXPECT_EQ(db.Scalar(QStringLiteral("SELECT @@SESSION.sql_auto_is_null")).toStdString(),
                  "0");
    }
    for (const int setting : {0, 1}) {
        SCOPED_TRACE(setting);
        // A new session for each setting, so neither the variable nor the last generated ID
        // carries over from the pass before.
        TestDb db;
        db.Exec(QStringLiteral("SET SESSION sql_auto_is_null = %1").arg(setting));
        db.Exec(
            QStringLiteral("INSERT INTO device_assembly ( AssemblyNum, Device_Assembly, "
                           "AssemblyType, MasterProdOrder )VALUES (NULL,415, 'A',7 );"));
        // LAST_INSERT_ID() belongs to the session, so it gives the ID of the row just inserted
        // here, whatever other sessions insert.
        const QString id = db.Scalar(QStringLiteral("SELECT LAST_INSERT_ID()"));
        const auto rows =
            db.Rows(QStringLiteral("SELECT * FROM device_assembly WHERE ID Is Null;"));
        // With 0 the condition is taken literally, and a generated ID is never NULL, so no row
        // matches. With 1 the server reads it as a search for the ID it generated last and returns
        // exactly the new row.
        if (setting == 0) {
            EXPECT_TRUE(rows.empty());
        } else {
            ASSERT_EQ(rows.size(), 1u);
            // SELECT * is read by position: column 0 must be ID and column 1 AssemblyNum, so a
            // changed column order in the table breaks these two checks.
            EXPECT_EQ(rows[0].at(0), id);
            EXPECT_TRUE(rows[0].at(1).isNull());  // AssemblyNum not yet set
        }
    }
}

TEST_F(TestDbSelfTest, NullEmptyTextAndParametersStayApart) {
    TestDb db;
    const auto rows = db.Rows(QStringLiteral("SELECT NULL, '', 'x'"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].at(0).isNull());
    // isEmpty() is true for a null QString as well, so only isNull() tells '' from NULL.
    EXPECT_FALSE(rows[0].at(1).isNull());
    EXPECT_TRUE(rows[0].at(1).isEmpty());
    EXPECT_EQ(rows[0].at(2), QStringLiteral("x"));

    // An invalid QVariant must reach the server as NULL, not as empty text.
    EXPECT_TRUE(db.Scalar(QStringLiteral("SELECT ?"), {QVariant()}).isNull());
    // The quote, the semicolon and the umlaut must arrive as plain data. The number is calculated
    // with on the server: 41 + 1 gives the 42 after the closing bracket.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT CONCAT('[', ?, ']', ? + 1)"),
                        {QStringLiteral("a'b; Gerät"), 41})
                  .toStdString(),
              "[a'b; Gerät]42");
    // The same for stored text: the umlaut in the name must survive the way from the table to the
    // QString.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT Name FROM productionorder_khk"
                                       " WHERE ProductionOrderNumber = ?"),
                        {QStringLiteral("FA-24-0001")})
                  .toStdString(),
              "Steuergerät SG-100");
}

TEST_F(TestDbSelfTest, ResetsRestoreKnownStates) {
    m_changesData = true;
    const QString demo = TestDb::Checksum();
    // Every later comparison relies on this value; were it empty, two failed checksums would pass
    // as equal.
    ASSERT_FALSE(demo.isEmpty());
    // The checksum has one line per table and no line break at the end, so 15 breaks make 16
    // tables.
    EXPECT_EQ(demo.count(u'\n') + 1, 16);  // 14 test-log tables, 2 ERP tables

    TestDb db;
    db.Exec(QStringLiteral("DELETE FROM device_box WHERE BoxID = 1"));
    // Shows that the checksum notices deleted rows; without this, the equality after the reset
    // would prove nothing.
    EXPECT_NE(TestDb::Checksum(), demo);
    TestDb::ResetToDemo();
    EXPECT_EQ(TestDb::Checksum(), demo);

    // A box created and deleted again leaves the rows as they were but not the
    // counter: the reset must still bring back the next box number 11.
    db.Exec(QStringLiteral("INSERT INTO box (BoxID) VALUES (NULL);"));
    // Must run on the session that made the insert, since LAST_INSERT_ID() is kept per session.
    db.Exec(QStringLiteral("DELETE FROM box WHERE BoxID = LAST_INSERT_ID()"));
    // Equal although the counter has moved on: the checksum sees rows only, so the counter needs
    // the insert below to be tested.
    EXPECT_EQ(TestDb::Checksum(), demo);
    TestDb::ResetToDemo();
    db.Exec(QStringLiteral("INSERT INTO box (BoxID) VALUES (NULL);"));
    // The deleted box had taken number 11, so a reset that restored only the rows would hand out
    // 12 here.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT LAST_INSERT_ID();")).toStdString(), "11");

    TestDb::ResetToEmpty();
    // Every table has to report zero, so a table that the reset forgets fails with its own line in
    // the message.
    for (const QString& line : TestDb::Checksum().split(u'\n')) {
        EXPECT_TRUE(line.endsWith(QStringLiteral("=0"))) << line.toStdString();
    }
    db.Exec(QStringLiteral("INSERT INTO box (BoxID) VALUES (NULL);"));
    // The empty state restarts the counter as well: the first box gets 1, not a number following
    // the demo data.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT LAST_INSERT_ID();")).toStdString(), "1");
}

TEST_F(TestDbSelfTest, KilledServerRestartsWithCommittedData) {
    m_changesData = true;
    TestDb db;
    db.Exec(QStringLiteral("INSERT INTO box (BoxID) VALUES (NULL);"));
    const QString box = db.Scalar(QStringLiteral("SELECT LAST_INSERT_ID();"));
    // 11 is the next number of the demo data, so this also shows that the test began from an
    // unchanged state.
    EXPECT_EQ(box.toStdString(), "11");
    // Taken after the insert and before the kill, so the comparison after the restart covers the
    // new box too.
    const QString before = TestDb::Checksum();

    TestDb::KillServer();
    try {
        // The object still holds its connection to the dead server. Using it must throw 08S01, a
        // broken link, and not quietly connect again.
        db.Scalar(QStringLiteral("SELECT 1"));
        ADD_FAILURE() << "query answered by a killed server";
    } catch (const TestDbError& e) {
        EXPECT_EQ(e.SqlState().toStdString(), "08S01") << e.what();
    }

    // A stale pid file naming someone else's process must not stop the start.
    {
        // Process 1 always runs on Linux, so a start that only asked whether the recorded process
        // is alive would believe the server was up. The block closes the file, and so writes it
        // out, before StartServer runs.
        QFile pidFile(QString::fromLocal8Bit(std::getenv("PELLIX_TESTDB_DIR")) +
                      QStringLiteral("/mysqld.pid"));
        ASSERT_TRUE(pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        pidFile.write("1\n");
    }
    const QString started = TestDb::StartServer();
    // Needs a server that already answers, so StartServer may return only when connections are
    // possible.
    EXPECT_EQ(TestDb::Checksum(), before);
    const QString again = TestDb::StartServer();  // already running: nothing changes
    EXPECT_TRUE(again.contains(QStringLiteral("already running"))) << again.toStdString();
    // Checks the output of both paths, the real start and the "already running" one, for the
    // password of each account.
    for (const TestDb::Dsn dsn : {TestDb::Dsn::TestLogNew, TestDb::Dsn::SageCL_Quadrel}) {
        const QString password = TestDb::Password(dsn);
        EXPECT_FALSE(started.contains(password) || again.contains(password));
    }
    // A restart does not revive the old session; the object has to be reconnected before its next
    // query.
    db.Reconnect();
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT BoxID FROM box WHERE BoxID = ?"), {box.toInt()}),
              box);
}

}  // namespace
