// DbClass: boxes, devices and serial numbers, against the private database.
#include "DbClassTestSupport.h"

#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "support/GeneralLog.h"
#include "support/TestDb.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>
#include <barrier>
#include <functional>
#include <thread>

namespace {

// The scripted dialogs collect messages instead of showing them, so a test can check that none, or
// exactly one, appeared. The tests set up and read tables through testDb, beside the DbClass
// objects they examine.
struct Boxes : ::testing::Test {
    ui::ScopedScriptedDialogs dialogs;
    TestDb testDb;
    void SetUp() override { TestDb::ResetToEmpty(); }

    // A device with its serial numbers, each given with its record time.
    void Device(int id, const std::vector<std::pair<QString, QString>>& serials) {
        // The ID is chosen by the caller, so that expected results can name it.
        testDb.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES (%1, 1)").arg(id));
        for (const auto& [serNr, when] : serials) {
            testDb.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber, "
                                       "CreationDate) VALUES (?, ?, ?)"),
                        {id, serNr, when});
        }
    }
    // Returns the first value of the query as a number, which is why it also serves for reading a
    // single column such as ValidFlag.
    long long Count(const QString& sql) { return testDb.Scalar(sql).toLongLong(); }
};

TEST_F(Boxes, NewestTestPassDecides) {
    // Each flag becomes one testitem row; an empty list makes a pass without items.
    struct Pass {
        QString when;
        std::vector<int> flags;
    };
    struct Case {
        const char* name;
        std::vector<Pass> passes;
        bool tested;
    };
    // In "older passed, newest failed" the newest pass is inserted first and so gets the lower ID.
    // The expected false shows that the date decides and not the order of the rows.
    const Case cases[] = {
        {"no pass", {}, false},
        {"newest pass without items",
         {{"2024-01-01 10:00:00", {-1}}, {"2024-01-02 10:00:00", {}}},
         false},
        {"one failed item", {{"2024-01-01 10:00:00", {-1, 0, -1}}}, false},
        {"all passed", {{"2024-01-01 10:00:00", {-1, -1, -1}}}, true},
        {"older failed, newest passed",
         {{"2024-01-01 10:00:00", {0}}, {"2024-01-02 10:00:00", {-1, -1}}},
         true},
        {"older passed, newest failed",
         {{"2024-01-02 10:00:00", {-1, 0}}, {"2024-01-01 10:00:00", {-1}}},
         false},
        {"flag 1 is no pass", {{"2024-01-01 10:00:00", {1}}}, false},
    };
    // Devices are numbered in the order of the cases: "no pass" is device 1, the next case device
    // 2, and so on. The second loop starts again at 1 and must go through the cases in the same
    // order.
    int device = 1;
    for (const Case& c : cases) {
        for (const Pass& p : c.passes) {
            testDb.Exec(
                QStringLiteral("INSERT INTO testpass (DeviceID, CreationDate) VALUES (?, ?)"),
                {device, p.when});
            // The pass just inserted has the highest ID, as the server hands out ascending numbers
            // and nobody else inserts here.
            const QString pass = testDb.Scalar(QStringLiteral("SELECT MAX(ID) FROM testpass"));
            for (int flag : p.flags) {
                testDb.Exec(QStringLiteral("INSERT INTO testitem (TestPassID, PassFailFlag) VALUES "
                                           "(?, ?)"),
                            {pass.toInt(), flag});
            }
        }
        ++device;
    }
    DbClass db;
    device = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(db.IsDeviceTested(device++), c.tested) << c.name;
    }
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Boxes, DeviceLookupLatestRecordWins) {
    Device(1, {{"AB1234", "2024-01-01 10:00:00"}});
    Device(2, {{"AB1234", "2024-01-01 10:00:00.000001"}});  // a moment later: the newer one
    Device(3, {{"test", "2024-01-01 10:00:00"}});
    // P100 belongs last to device 1, while the serial number "test" belongs to device 3. The
    // device returned thus tells which of the two inputs was used.
    testDb.Exec(
        QStringLiteral("INSERT INTO device_productioncode (DeviceID, ProductionCode, "
                       "CreationDate) VALUES (1, 'P100', '2024-02-01'), (3, 'P100', "
                       "'2024-01-01')"));
    DbClass db;
    EXPECT_EQ(db.GetDevIdFromProdCodeOrSerNr(QString(), QStringLiteral("AB1234")),
              ado::Variant(QStringLiteral("2")));
    // A valid production code decides; the serial number is not looked at.
    EXPECT_EQ(db.GetDevIdFromProdCodeOrSerNr(QStringLiteral("P100"), QStringLiteral("test")),
              ado::Variant(QStringLiteral("1")));
    // With a small p the code is not accepted as a production code, so the serial number answers
    // with device 3. Accepting it regardless of case would give device 1.
    EXPECT_EQ(db.GetDevIdFromProdCodeOrSerNr(QStringLiteral("p100"), QStringLiteral("test")),
              ado::Variant(QStringLiteral("3")));
    // Case matters: TEST is no serial number at all, and nothing is asked.
    const long before = SessionStatus(db, "Questions");
    EXPECT_TRUE(db.GetDevIdFromProdCodeOrSerNr(QString(), QStringLiteral("TEST")).IsEmpty());
    EXPECT_TRUE(db.GetDevIdFromProdCodeOrSerNr().IsEmpty());
    EXPECT_EQ(SessionStatus(db, "Questions"), before + 1);  // only the status query itself
    // Unlike TEST, this number has a valid form and is simply not recorded; the answer is empty as
    // well.
    EXPECT_TRUE(db.GetDevIdFromProdCodeOrSerNr(QString(), QStringLiteral("AB9999")).IsEmpty());
}

TEST_F(Boxes, BoxLookupsAndCounts) {
    Device(1, {{"AB0001", "2024-01-01"}});
    Device(2, {{"AB0002", "2024-01-01"}});
    // The blanks around the number of box 42 are there for the trimming check below.
    testDb.Exec(
        QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES (42, ' B0000000042 '), (43, "
                       "'B0000000043')"));
    // Only box 42 gets this row; box 43 stands for a box without further data.
    testDb.Exec(
        QStringLiteral("INSERT INTO box_info (Box_ID, BoxType_ID, Artikelnummer) VALUES "
                       "(42, 3, ' 100-4711 ')"));
    testDb.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (42, 1), (42, 2)"));
    testDb.Exec(
        QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (99, 3)"));  // no box row
    DbClass db;
    EXPECT_EQ(db.GetBoxIdWithDevID(1), 42);
    // Device 7 has no entry, and a missing box is reported as 0 rather than as an error.
    EXPECT_EQ(db.GetBoxIdWithDevID(7), 0);
    EXPECT_EQ(db.GetBoxSNrWithBoxID(42), QStringLiteral("B0000000042"));  // trimmed
    EXPECT_EQ(db.GetBoxSNrWithBoxID(44), QString());
    EXPECT_EQ(db.GetBoxSNrWithDevID(2), QStringLiteral("B0000000042"));
    EXPECT_EQ(db.GetBoxSNrWithDevID(3), QString());  // entry without a box row
    EXPECT_EQ(db.GetBoxIDWithBoxSNr(QStringLiteral("B0000000043")), 43);
    // The stored number has a capital B, so the comparison must respect case.
    EXPECT_EQ(db.GetBoxIDWithBoxSNr(QStringLiteral("b0000000043")), 0);
    // The quote must reach the server as part of the value. Taken as SQL, the condition would be
    // true for every row and a box number would come back instead of 0.
    EXPECT_EQ(db.GetBoxIDWithBoxSNr(QStringLiteral("B0000000043' OR '1'='1")), 0);
    EXPECT_EQ(db.GetBoxTypeIDWithBoxID(42), 3);
    // The box exists but has no box_info row, which gives 0 like an unknown one.
    EXPECT_EQ(db.GetBoxTypeIDWithBoxID(43), 0);
    EXPECT_EQ(db.GetBoxArtNrWithBoxID(42), QStringLiteral("100-4711"));
    EXPECT_EQ(db.GetNumberOfDevIDswithBoxID(42), 2);
    EXPECT_EQ(db.GetNumberOfDevIDswithBoxID(43), 0);
    EXPECT_EQ(db.GetNumberOfDevIDsInBoxDeviceTable(1), 1);
    EXPECT_EQ(db.GetNumberOfDevIDsInBoxDeviceTable(5), 0);

    db.DeleteBoxIDWithDevID(43, 1);  // not in that box: nothing changes
    // The three entries are device 1 and 2 in box 42 and device 3 in box 99. A delete that looked
    // at the device alone would have left two.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box")), 3);
    db.DeleteBoxIDWithDevID(42, 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE DevID = 1")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box")), 2);
    EXPECT_TRUE(dialogs->messages.empty());
}

// The box serial number is a B followed by the box ID, filled with zeros to ten digits: 7 becomes
// B0000000007, while 1234567890 already fills all ten places.
TEST_F(Boxes, CreateBoxNumbersTheBox) {
    // The IDs must ascend, because the server does not set the counter below an ID that is already
    // in the table.
    const std::pair<long long, const char*> cases[] = {{7, "B0000000007"},
                                                       {1234567890, "B1234567890"}};
    DbClass db;
    for (const auto& [next, boxSNr] : cases) {
        // Sets the ID the server gives to the next box, so that the expected number is known
        // beforehand.
        TestDb::AdminExec(QStringLiteral("ALTER TABLE testlog.box AUTO_INCREMENT = %1").arg(next));
        EXPECT_EQ(db.CreateBox(), next);
        EXPECT_EQ(testDb.Scalar(QStringLiteral("SELECT BoxSNr FROM box WHERE BoxID = ?"),
                                {QVariant(next)}),
                  QLatin1String(boxSNr));
    }
    EXPECT_EQ(db.TransCount, 0);
    EXPECT_TRUE(dialogs->messages.empty());
}

// A trigger that makes the server refuse the box serial number after the row
// was inserted; dropped again at the end of the scope.
class RefuseBoxSNr {
  public:
    // CreateBox inserts the row first and then writes the number with an update. Refusing only
    // updates therefore lets the insert through and makes the second step fail, which is the case
    // that needs a rollback.
    RefuseBoxSNr() {
        TestDb::AdminExec(QStringLiteral(
            "CREATE TRIGGER testlog.refuse_boxsnr BEFORE UPDATE ON testlog.box FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no numbers today'"));
    }
    // Also runs when an exception leaves the scope. While the trigger exists, every CreateBox
    // fails at its update.
    ~RefuseBoxSNr() { TestDb::AdminExec(QStringLiteral("DROP TRIGGER testlog.refuse_boxsnr")); }
};

TEST_F(Boxes, CreateBoxRollsBackAndReports) {
    DbClass db;
    long number = 0;
    {
        // Lives in its own block, so that the trigger is gone before the last part of the test
        // creates a box successfully.
        RefuseBoxSNr refuse;
        try {
            db.CreateBox();
            ADD_FAILURE() << "CreateBox succeeded";
        } catch (const ado::Error& e) {
            // Kept for comparing the dialog below: the message must show the same error number as
            // the exception passed to the caller.
            number = e.Number();
            EXPECT_TRUE(e.Description().contains(QLatin1String("no numbers today")));
        }
    }
    // The insert had already succeeded, so an empty table shows that it was rolled back.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM box")), 0);
    // Stops here on any other count, as the next line reads the first message.
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const QString text = dialogs->messages[0].text;
    // Beginning and end of the message are fixed; the error description stands between the
    // brackets and is not compared here.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error ") + QString::number(number) + " ("));
    EXPECT_TRUE(
        text.endsWith(QLatin1String(") in procedure CreateBox of Klassenmodul AssemblyDbClass")));
    EXPECT_EQ(db.TransCount, 0);
    // No transaction was left behind: the next box is created and stays.
    const Long box = db.CreateBox();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM box WHERE BoxID = %1").arg(box)), 1);
}

TEST_F(Boxes, CreateDeviceAndSerialNumbers) {
    DbClass db;
    const ado::Variant device = db.CreateDevice();
    const Long id = device.ToLong();
    EXPECT_GT(id, 0);
    // The new device is marked valid from the start; this reads the flag itself, not a number of
    // rows.
    EXPECT_EQ(Count(QStringLiteral("SELECT ValidFlag FROM device WHERE ID = %1").arg(id)), 1);

    // The two blanks in the middle belong to the number and must survive, while those at both ends
    // must go.
    QString serNr = QStringLiteral("  75878  123456789  ");
    // Returns 1 when the row was written and 0 when it was not. The text is passed by reference
    // and changed by the call.
    EXPECT_EQ(db.InsertSerNrWithDevID(serNr, id), 1);
    EXPECT_EQ(serNr, QStringLiteral("75878  123456789"));  // the caller's text is trimmed
    EXPECT_EQ(testDb.Scalar(QStringLiteral("SELECT SerialNumber FROM device_serialnumber WHERE "
                                           "DeviceID = %1")
                                .arg(id)),
              QStringLiteral("75878  123456789"));
    EXPECT_TRUE(db.CheckSerNr(QStringLiteral("75878  123456789")));
    QString again = QStringLiteral("75878  123456789");
    // The number is already recorded for this device: the answer is 0 and no second row appears.
    EXPECT_EQ(db.InsertSerNrWithDevID(again, id), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_serialnumber")), 1);
    // Too long for the column: refused by the server, 0 without a message.
    QString tooLong(300, u'7');
    EXPECT_EQ(db.InsertSerNrWithDevID(tooLong, id), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_serialnumber")), 1);
    // One serial number is stored at this point. If the quotes were read as SQL, 'a'='a' would
    // match that row and the answer would be true.
    EXPECT_FALSE(db.CheckSerNr(QStringLiteral("X' OR 'a'='a")));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Boxes, SecondBoxEntryIsRefused) {
    Device(1, {{"AB0001", "2024-01-01"}});
    testDb.Exec(
        QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES (1, 'B0000000001'), (2, "
                       "'B0000000002')"));
    DbClass db;
    db.InsertBoxIDWithDevID(1, 1);
    // Box 1 is the one the device is already in, box 2 a different one; both must be refused with
    // the same error.
    for (Long box : {1, 2}) {
        try {
            db.InsertBoxIDWithDevID(1, box);
            ADD_FAILURE() << "booked twice into box " << box;
        } catch (const ado::Error& e) {
            EXPECT_EQ(e.Number(), ado::kErrOwn);
            EXPECT_EQ(e.Description(), QStringLiteral("Gerät existiert bereits in einer Kiste"));
        }
    }
    // Only the first booking may be left, neither doubled nor moved to the other box.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box")), 1);
    EXPECT_TRUE(dialogs->messages.empty());
}

// What the server received from one session, read from its general query log.
class StatementLog {
  public:
    // Finding out the session uses a query of its own. m_session is declared before m_log and so
    // is initialised first, which keeps that query out of the log; swapping the two fields would
    // change this.
    explicit StatementLog(DbClass& db) : m_session(SessionOf(db)) {}

    // The statements of the session so far, in order.
    QStringList Statements() const {
        // The log holds commands of every connection to the server, including those of testDb, so
        // they are filtered by session.
        QStringList statements;
        for (const GeneralLog::Command& c : m_log.Commands()) {
            // Each run of a statement once: sent as it is, or run (again) prepared.
            // The triggers' calls are the server's (the program calls no procedure).
            if (c.session == m_session && (c.type == u"Query" || c.type == u"Execute") &&
                !c.text.startsWith(QLatin1String("CALL "))) {
                statements << c.text;
            }
        }
        return statements;
    }

  private:
    // The question must go through db itself, because CONNECTION_ID() answers for the connection
    // that asks.
    static long long SessionOf(DbClass& db) {
        ado::Recordset rs;
        db.GetDataWithQuery(QStringLiteral("SELECT CONNECTION_ID()"), rs);
        const long long session = rs.Fields(0).Value().ToLong();
        rs.Close();
        return session;
    }

    long long m_session;
    GeneralLog m_log;  // switched on after the question for the session
};

// Statements that take only numbers reach the server exactly in this wording.
TEST_F(Boxes, NumberStatementsAsTheServerReceivesThem) {
    // The numbers prepared here appear literally in the expected statements: device 5, box 3, test
    // pass 77 and box 42 as the next one to be created.
    Device(5, {{"AB0005", "2024-01-01"}});
    testDb.Exec(QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES (3, 'B0000000003')"));
    testDb.Exec(
        QStringLiteral("INSERT INTO testpass (ID, DeviceID, CreationDate) VALUES "
                       "(77, 5, '2024-01-01')"));
    testDb.Exec(QStringLiteral("INSERT INTO testitem (TestPassID, PassFailFlag) VALUES (77, -1)"));
    TestDb::AdminExec(QStringLiteral("ALTER TABLE testlog.box AUTO_INCREMENT = 42"));
    DbClass db;
    struct Case {
        const char* name;
        std::function<void()> call;
        // In the order of sending; where a call sends several statements, their order is checked
        // too.
        QStringList statements;
    };
    // The cases run in this order on the same data. InsertBoxIDWithDevID puts device 5 into box 3,
    // the three lookups after it find that entry, and DeleteBoxIDWithDevID removes it. Moving one
    // of them can break the others.
    const Case cases[] = {
        {"IsDeviceTested",
         [&] { EXPECT_TRUE(db.IsDeviceTested(5)); },
         {"SELECT testpass.DeviceID, testpass.CreationDate, testpass.ID From testpass Where "
          "(((testpass.DeviceID) = 5 )) ORDER BY testpass.CreationDate DESC;",
          "SELECT testitem.PassFailFlag From testitem Where (((testitem.TestPassID) = 77)) "
          "ORDER BY testitem.PassFailFlag DESC;"}},
        {"GetBoxTypeIDWithBoxID",
         [&] { db.GetBoxTypeIDWithBoxID(3); },
         {"Select BoxType_ID From box_info where Box_ID = '3';"}},
        {"GetBoxSNrWithBoxID",
         [&] { db.GetBoxSNrWithBoxID(3); },
         {"SELECT box.BoxSNr From box WHERE (((box.BoxID)=3));"}},
        {"GetBoxArtNrWithBoxID",
         [&] { db.GetBoxArtNrWithBoxID(3); },
         {"Select Artikelnummer From box_info where Box_ID =3;"}},
        {"InsertBoxIDWithDevID",
         [&] { db.InsertBoxIDWithDevID(5, 3); },
         {"SELECT Count(device_box.DevID) AS DevIDCount From device_box GROUP BY "
          "device_box.DevID HAVING (((device_box.DevID)=5)); ",
          "INSERT INTO device_box ( BoxID, DevID )VALUES ( 3 , 5);"}},
        {"GetBoxIdWithDevID",
         [&] { EXPECT_EQ(db.GetBoxIdWithDevID(5), 3); },
         {"SELECT device_box.BoxID From device_box WHERE (((device_box.DevID)=5));"}},
        {"GetBoxSNrWithDevID",
         [&] { db.GetBoxSNrWithDevID(5); },
         {"SELECT device_box.DevID, box.BoxSNr FROM device_box INNER JOIN box ON "
          "device_box.BoxID = box.BoxID WHERE (((device_box.DevID)=5));"}},
        {"GetNumberOfDevIDswithBoxID",
         [&] { EXPECT_EQ(db.GetNumberOfDevIDswithBoxID(3), 1); },
         {"SELECT Count(device_box.DevID) AS DevIDCount From device_box GROUP BY "
          "device_box.BoxID HAVING (((device_box.BoxID)=3));"}},
        {"DeleteBoxIDWithDevID",
         [&] { db.DeleteBoxIDWithDevID(3, 5); },
         {"DELETE  FROM device_box Where device_box.BoxID = 3 And device_box.DevID= 5;"}},
        {"CreateDevice",
         [&] { db.CreateDevice(); },
         {"INSERT INTO device ( ValidFlag ) VALUES (1);", "SELECT LAST_INSERT_ID();"}},
        {"CreateBox",
         [&] { EXPECT_EQ(db.CreateBox(), 42); },
         {"INSERT INTO box (BoxID) VALUES (NULL);", "SELECT LAST_INSERT_ID();",
          "Update box SET BoxSNr = 'B0000000042' where BoxID =  42 ;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, so that the statements belong to this one call.
        StatementLog log(db);
        c.call();
        QStringList sent = log.Statements();
        // CreateBox's transaction control is not one of the statements compared here.
        sent.removeIf([](const QString& s) {
            return s == QLatin1String("START TRANSACTION") || s == QLatin1String("COMMIT");
        });
        // Nor, on the plant's tables alone, the device's lock around the box
        // entry's check and insert, which stands in for the missing key.
        const qsizetype locks = sent.removeIf([](const QString& s) {
            // Matches only the beginning, as the rest of the lock's name differs from device to
            // device.
            return s.startsWith(QLatin1String("SELECT GET_LOCK('pellix.device.")) ||
                   s.startsWith(QLatin1String("SELECT RELEASE_LOCK('pellix.device."));
        });
        // Two are expected, taking the lock and releasing it, and only for the box entry on the
        // plant's tables; in each other case a lock would be a surprise. The name is compared as
        // std::string because == on two char pointers would compare addresses.
        EXPECT_EQ(locks,
                  TestDb::SpecOnly() && c.name == std::string("InsertBoxIDWithDevID") ? 2 : 0);
        // The server logs a statement without its closing semicolon and blanks.
        QStringList expected = c.statements;
        // Works on a copy, since the cases are constant. The pattern removes any run of semicolons
        // and blanks at the end: "=5)); " becomes "=5))".
        for (QString& e : expected) {
            e.remove(QRegularExpression(QStringLiteral("[; ]+$")));
        }
        // Compared as one text, so that a missing, extra or misplaced statement shows up in the
        // failure together with its neighbours.
        EXPECT_EQ(sent.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    }
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Boxes, TwoStationsBookTheSameDeviceAtOnce) {
    // A single round may happen to run one after the other; many rounds make a real overlap
    // likely.
    constexpr int kRounds = 25;
    // Gives the devices the numbers AB0001 to AB0025, one fresh device for each round.
    for (int d = 1; d <= kRounds; ++d) {
        Device(d, {{QStringLiteral("AB%1").arg(d, 4, 10, QChar(u'0')), "2024-01-01"}});
    }
    testDb.Exec(
        QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES (1, 'B0000000001'), (2, "
                       "'B0000000002')"));
    // Each thread works with its own object, like two separate stations; they meet only in the
    // database.
    DbClass stationA;
    DbClass stationB;
    for (int d = 1; d <= kRounds; ++d) {
        // Holds each thread until both have arrived, so that starting the threads does not give
        // one of them a head start.
        std::barrier start(2);
        QString outcome[2];
        // The error is turned into text inside the thread, as an exception that leaves a thread's
        // function ends the whole program.
        auto book = [&](DbClass& db, Long box, QString& result) {
            start.arrive_and_wait();
            try {
                db.InsertBoxIDWithDevID(d, box);
                result = QStringLiteral("booked");
            } catch (const ado::Error& e) {
                result = e.Description();
            }
        };
        // std::thread copies its arguments; std::ref is needed so that the thread uses the station
        // itself and writes into outcome.
        std::thread a(book, std::ref(stationA), 1, std::ref(outcome[0]));
        std::thread b(book, std::ref(stationB), 2, std::ref(outcome[1]));
        // Both threads must have ended before outcome is read, and before start and outcome go out
        // of scope.
        a.join();
        b.join();
        // Counted in the table itself, so two stations that both report success cannot go
        // unnoticed.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE DevID = %1").arg(d)),
                  1);
        // Which station wins is open. Sorting puts the refusal first, as a capital G comes before
        // a small b, and makes the comparison independent of the winner.
        QStringList outcomes{outcome[0], outcome[1]};
        outcomes.sort();
        EXPECT_EQ(outcomes, (QStringList{QStringLiteral("Gerät existiert bereits in einer Kiste"),
                                         QStringLiteral("booked")}))
            << "round " << d;
    }
    EXPECT_TRUE(dialogs->messages.empty());
}

}  // namespace

namespace {

// Devices that carry no serial number, and serial numbers recorded more than once.
long long Orphans(TestDb& db) {
    return db
        .Scalar(QStringLiteral("SELECT COUNT(*) FROM device d WHERE NOT EXISTS (SELECT 1 FROM "
                               "device_serialnumber s WHERE s.DeviceID = d.ID)"))
        .toLongLong();
}
// Counts numbers, not rows: a number recorded three times adds 1.
long long Repeated(TestDb& db) {
    return db
        .Scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT SerialNumber FROM "
                               "device_serialnumber GROUP BY SerialNumber HAVING COUNT(*) > 1) t"))
        .toLongLong();
}

TEST_F(Boxes, TwoStationsRegisterTheSameNewNumberAtOnce) {
    constexpr int kRounds = 25;
    DbClass stationA;
    DbClass stationB;
    for (int r = 1; r <= kRounds; ++r) {
        // Nine digits filled with zeros after "75878" and two blanks, so round 1 uses 75878
        // 000000001.
        const QString serNr = QStringLiteral("75878  %1").arg(r, 9, 10, QChar(u'0'));
        std::barrier start(2);
        Long device[2] = {0, 0};
        // Unlike a box booking, neither station may be refused here: both calls must return a
        // device.
        auto registerIt = [&](DbClass& db, Long& result) {
            start.arrive_and_wait();
            result = db.RegisterDevice(serNr);
        };
        std::thread a(registerIt, std::ref(stationA), std::ref(device[0]));
        std::thread b(registerIt, std::ref(stationB), std::ref(device[1]));
        a.join();
        b.join();
        EXPECT_GT(device[0], 0) << "round " << r;
        // One station creates the device and the other must get that same one, not a second device
        // of its own.
        EXPECT_EQ(device[0], device[1]) << "round " << r;
        // Looks for the number together with the returned device, so a number recorded for some
        // other device would give 0.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_serialnumber WHERE "
                                       "SerialNumber = '%1' AND DeviceID = %2")
                            .arg(serNr)
                            .arg(device[0])),
                  1);
    }
    // Fifty calls may leave only 25 devices. More would mean that the station that came second
    // kept a device it did not need.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device")), kRounds);
    EXPECT_EQ(Orphans(testDb), 0);
    EXPECT_EQ(Repeated(testDb), 0);
    // Both the creating and the finding path must end their transaction.
    EXPECT_EQ(stationA.TransCount, 0);
    EXPECT_EQ(stationB.TransCount, 0);
    // Each number's guard row is there once and names the number's device
    // (on the plant's tables alone the named lock was the only guard).
    if (!TestDb::SpecOnly()) {
        // The join needs number and device to agree, so a guard row naming the wrong device lowers
        // the count.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM serialnumber_registration r JOIN "
                                       "device_serialnumber s ON s.SerialNumber = r.SerialNumber "
                                       "AND s.DeviceID = r.DeviceID")),
                  kRounds);
    }
    EXPECT_TRUE(dialogs->messages.empty());
}

// Makes the server refuse every new serial-number row; dropped at the end of the scope.
class RefuseSerialNumbers {
  public:
    // Refuses the insert of the serial number only; the device table stays writable, so a device
    // row left behind would show in the count below.
    RefuseSerialNumbers() {
        TestDb::AdminExec(QStringLiteral(
            "CREATE TRIGGER testlog.refuse_sernr BEFORE INSERT ON testlog.device_serialnumber "
            "FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no serials today'"));
    }
    // As long as the trigger exists no serial number can be recorded, so it must go before the
    // second attempt.
    ~RefuseSerialNumbers() {
        TestDb::AdminExec(QStringLiteral("DROP TRIGGER testlog.refuse_sernr"));
    }
};

TEST_F(Boxes, FailedRegistrationKeepsNothing) {
    DbClass db;
    const QString serNr = QStringLiteral("75878  000000042");
    {
        RefuseSerialNumbers refuse;
        try {
            // The leading blank must not appear in the message, which quotes the number in its
            // trimmed form.
            db.RegisterDevice(QStringLiteral(" ") + serNr);
            ADD_FAILURE() << "registered";
        } catch (const ado::Error& e) {
            EXPECT_EQ(e.Number(), ado::kErrOwn);
            EXPECT_TRUE(e.Description().startsWith(
                QStringLiteral("Die Seriennummer 75878  000000042 konnte nicht registriert "
                               "werden; es wurde nichts gespeichert und nichts gebucht.\n")))
                << e.Description().toStdString();
            // The server's own reason follows the German text, so the cause is not lost behind the
            // general message.
            EXPECT_TRUE(e.Description().contains(QLatin1String("no serials today")));
        }
    }
    // No device may remain without its number: either both rows are stored or neither.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device")), 0);
    EXPECT_EQ(db.TransCount, 0);
    EXPECT_TRUE(dialogs->messages.empty());  // the caller tells the worker
    // The next attempt registers the number once; a repeated one finds it.
    const Long device = db.RegisterDevice(serNr);
    EXPECT_GT(device, 0);
    // Registering a known number returns its device and adds nothing, which makes it fine to
    // repeat the call.
    EXPECT_EQ(db.RegisterDevice(serNr), device);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device")), 1);
    EXPECT_EQ(Orphans(testDb), 0);
}

TEST_F(Boxes, CreateBoxReportsAFailedReopen) {
    DbClass db;
    // Opens the connection that is broken next and uses up number 1. Without it there would be no
    // established link to lose.
    ASSERT_EQ(db.CreateBox(), 1);
    TestDb::KillServer();
    // The first command meets the break, the second tries to reopen while the
    // server is still away: both are reported and passed on.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Cleared for each attempt, so that the count below means one message per failed call.
        dialogs->Clear();
        long number = 0;
        try {
            db.CreateBox();
            ADD_FAILURE() << "CreateBox succeeded";
        } catch (const ado::Error& e) {
            number = e.Number();
        }
        // Both attempts must report the same error number, although one loses an open connection
        // and the other fails to open a new one.
        EXPECT_EQ(number, ado::kErrLinkLost);
        ASSERT_EQ(dialogs->messages.size(), 1u);
        const QString text = dialogs->messages[0].text;
        // The advice for the worker comes first, the technical line with number and procedure
        // after it.
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("Die Verbindung zur Datenbank ist unterbrochen. Bitte erneut "
                           "versuchen; besteht der Fehler weiter, die IT verständigen.\nError ") +
            QString::number(ado::kErrLinkLost) + QStringLiteral(" (")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(
            QLatin1String(") in procedure CreateBox of Klassenmodul AssemblyDbClass")));
    }
    TestDb::StartServer();
    // The fixture's own connection was lost with the server as well and is opened again here. db
    // gets no such call: it has to reopen by itself with its next command.
    testDb.Reconnect();
    dialogs->Clear();
    // Number 2 follows directly on the box created at the start, so the failed attempts took no
    // number.
    EXPECT_EQ(db.CreateBox(), 2);
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(db.TransCount, 0);
}

}  // namespace
