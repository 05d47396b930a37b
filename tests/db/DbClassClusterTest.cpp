// DbClass on a three-node cluster: two stations pinned to two nodes write the
// same rows at once, so the cluster refuses one of them at commit for real.
#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "support/TestDb.h"

#include <QString>

#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const QString kAlreadyInBox = QStringLiteral("Gerät existiert bereits in einer Kiste");

// What a call ended with: "ok", or the error's number and description.
struct Outcome {
    bool ok = false;
    long number = 0;
    QString text;
};

template <typename Call>
Outcome Try(Call&& call) {
    try {
        call();
        return {true, 0, {}};
    } catch (const ado::Error& e) {
        return {false, e.Number(), e.Description()};
    }
}

// Holds the first write of the program's session on node 1 into `table` for
// a while, with the new row written and locked (a trigger that sleeps after
// it, once per session), so that a write on node 2 comes first cluster-wide;
// dropped at the end of the scope.
class HoldFirstWriteOnNode1 {
  public:
    explicit HoldFirstWriteOnNode1(const QString& table) {
        TestDb::AdminExec(QStringLiteral("DROP TRIGGER IF EXISTS testlog.hold_write"));
        TestDb::AdminExec(
            QStringLiteral("CREATE TRIGGER testlog.hold_write AFTER INSERT ON testlog.%1 FOR EACH "
                           "ROW BEGIN IF @@wsrep_node_name = 'node1' AND USER() LIKE "
                           "'testlog@%' AND @held IS NULL THEN SET @held = SLEEP(20); END IF; END")
                .arg(table));
    }
    ~HoldFirstWriteOnNode1() {
        TestDb::AdminExec(QStringLiteral("DROP TRIGGER testlog.hold_write"));
    }
    HoldFirstWriteOnNode1(const HoldFirstWriteOnNode1&) = delete;
    HoldFirstWriteOnNode1& operator=(const HoldFirstWriteOnNode1&) = delete;

    // Waits until a session of the program sits in the trigger.
    static bool WaitUntilHeld() {
        for (int i = 0; i < 200; ++i) {
            if (TestDb::AdminScalar(QStringLiteral(
                    "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User "
                    "sleep' AND INFO LIKE 'SET @held%'")) != QLatin1String("0")) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

struct Cluster : ::testing::Test {
    ui::ScopedScriptedDialogs dialogs;
    TestDb node1{TestDb::Dsn::TestLogNew, 1};
    TestDb node2{TestDb::Dsn::TestLogNew, 2};

    // The program's station works on node 1 (the driver manager reads ODBCINI
    // once, before the first connection); the other station's writes come
    // straight from node 2.
    static void SetUpTestSuite() { qputenv("ODBCINI", TestDb::NodeOdbcIni(1).toLocal8Bit()); }
    void SetUp() override { TestDb::ResetToEmpty(); }

    static std::unique_ptr<DbClass> Station() {
        auto station = std::make_unique<DbClass>();
        ado::Recordset rs;
        station->GetDataWithQuery(QStringLiteral("SELECT @@wsrep_node_name AS Node"), rs);
        EXPECT_EQ(rs.Fields(QStringLiteral("Node")).Value().ToText(), QStringLiteral("node1"));
        return station;
    }
    long long Count(const QString& sql) { return node1.Scalar(sql).toLongLong(); }
};

TEST_F(Cluster, BookingOvertakenByAnotherNodeIsAnsweredAtCommit) {
    // The range's steps on node 1 (a transaction per number); before its
    // commit, a station on node 2 books the same device (and in the second
    // case takes it out again). Node 2's write comes first cluster-wide, so
    // node 1's transaction is rolled back by the cluster.
    struct Case {
        const char* name;
        bool takenOutAgain;
        QString expected;
        long long boxOfDevice;
    };
    const Case cases[] = {
        {"device in the other box now", false, kAlreadyInBox, 2},
        {"device in no box now", true,
         QStringLiteral("Die Buchung wurde nicht gespeichert: eine andere Station hat im selben "
                        "Augenblick in die Datenbank geschrieben. Bitte die Seriennummer noch "
                        "einmal scannen."),
         0},
    };
    auto station = Station();
    int device = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++device;
        node1.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES (%1, 1)").arg(device));
        station->Begin();
        station->InsertBoxIDWithDevID(device, 1);
        node2.Exec(
            QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (2, %1)").arg(device));
        if (c.takenOutAgain) {
            node2.Exec(QStringLiteral("DELETE FROM device_box WHERE DevID = %1").arg(device));
        }
        const Outcome commit = Try([&] { station->Commit({device}); });
        EXPECT_FALSE(commit.ok);
        EXPECT_EQ(commit.number, ado::kErrOwn);
        EXPECT_EQ(commit.text.toStdString(), c.expected.toStdString());
        EXPECT_EQ(station->TransCount, 0);
        // The range's clean-up after a failed number: the server has nothing to roll back.
        Try([&] { station->Rollback(); });
        EXPECT_EQ(station->TransCount, 0);
        EXPECT_EQ(node1
                      .Scalar(QStringLiteral("SELECT COALESCE(MAX(BoxID), 0) FROM device_box "
                                             "WHERE DevID = %1")
                                  .arg(device))
                      .toLongLong(),
                  c.boxOfDevice);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE BoxID = 1")), 0);
    }
    // The station goes on: the next number books in a transaction of its own.
    node1.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES (9, 1)"));
    station->Begin();
    station->InsertBoxIDWithDevID(9, 1);
    station->Commit();
    EXPECT_EQ(station->TransCount, 0);
    EXPECT_EQ(node2.Scalar(QStringLiteral("SELECT BoxID FROM device_box WHERE DevID = 9")),
              QStringLiteral("1"));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Cluster, StatementAfterTheOvertakingWriteFailsAndKeepsNothing) {
    // The cluster rolls node 1's transaction back while the station sits
    // between two statements; the next statement must say so, not start a
    // new transaction that the commit then keeps.
    for (int id = 1; id <= 2; ++id) {
        node1.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES (%1, 1)").arg(id));
    }
    auto station = Station();
    station->Begin();
    station->InsertBoxIDWithDevID(1, 1);
    node2.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (2, 1)"));
    const Outcome next = Try([&] { station->InsertBoxIDWithDevID(2, 1); });
    const Outcome commit = Try([&] { station->Commit(); });
    Try([&] { station->Rollback(); });
    EXPECT_FALSE(next.ok && commit.ok);
    EXPECT_EQ(node1.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE BoxID = 1")),
              QStringLiteral("0"));
    EXPECT_EQ(station->TransCount, 0);
}

TEST_F(Cluster, ScanOvertakenByAnotherNodeGetsTheRefusalOfOneServer) {
    // The scan's insert (no transaction) is held on node 1 while a station on
    // node 2 books the device; node 2's booking aborts the held one. Node 1
    // may do the statement again itself (wsrep_retry_autocommit) and meet the
    // unique key, or hand the conflict to the program: the same refusal.
    for (const int serverRetries : {1, 0}) {
        SCOPED_TRACE("server retries " + std::to_string(serverRetries));
        TestDb::ResetToEmpty();
        TestDb::AdminExec(
            QStringLiteral("SET GLOBAL wsrep_retry_autocommit = %1").arg(serverRetries));
        node1.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES (7, 1)"));
        auto station = Station();  // its session starts with the setting above
        Outcome scan;
        {
            HoldFirstWriteOnNode1 hold(QStringLiteral("device_box"));
            std::jthread booking([&] { scan = Try([&] { station->InsertBoxIDWithDevID(7, 1); }); });
            const bool held = HoldFirstWriteOnNode1::WaitUntilHeld();
            node2.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (2, 7)"));
            booking.join();
            ASSERT_TRUE(held);
        }
        EXPECT_FALSE(scan.ok);
        EXPECT_EQ(scan.number, ado::kErrOwn);
        EXPECT_EQ(scan.text.toStdString(), kAlreadyInBox.toStdString());
        EXPECT_EQ(node1.Scalar(QStringLiteral("SELECT GROUP_CONCAT(BoxID) FROM device_box WHERE "
                                              "DevID = 7")),
                  QStringLiteral("2"));
        EXPECT_EQ(station->TransCount, 0);
    }
    TestDb::AdminExec(QStringLiteral("SET GLOBAL wsrep_retry_autocommit = 1"));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Cluster, RegistrationOvertakenByAnotherNodeFindsTheOtherDevice) {
    // A new number: the station on node 1 is held after its device row while
    // a station on node 2 registers the same number and commits first. Node
    // 1's registration is refused (the guard row's key) and rolled back; the
    // station looks again and takes node 2's device. A lock of one node would
    // have let both register the number.
    const QString serNr = QStringLiteral("75878  000000077");
    auto station = Station();
    Long device = 0;
    {
        HoldFirstWriteOnNode1 hold(QStringLiteral("device"));
        std::jthread registering([&] { device = station->RegisterDevice(serNr); });
        const bool held = HoldFirstWriteOnNode1::WaitUntilHeld();
        node2.Exec(QStringLiteral("START TRANSACTION"));
        node2.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES (500, 1)"));
        node2.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber) "
                                  "VALUES (500, ?)"),
                   {serNr});
        node2.Exec(QStringLiteral("INSERT INTO serialnumber_registration (SerialNumber, DeviceID) "
                                  "VALUES (?, 500)"),
                   {serNr});
        node2.Exec(QStringLiteral("COMMIT"));
        registering.join();
        ASSERT_TRUE(held);
    }
    EXPECT_EQ(device, 500);
    EXPECT_EQ(node1.Scalar(QStringLiteral("SELECT GROUP_CONCAT(DeviceID) FROM device_serialnumber "
                                          "WHERE SerialNumber = ?"),
                           {serNr}),
              QStringLiteral("500"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device")), 1);
    EXPECT_EQ(node1.Scalar(QStringLiteral("SELECT DeviceID FROM serialnumber_registration")),
              QStringLiteral("500"));
    EXPECT_EQ(station->TransCount, 0);
    EXPECT_TRUE(dialogs->messages.empty());
}

}  // namespace
