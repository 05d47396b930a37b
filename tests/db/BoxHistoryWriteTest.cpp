// The box history as the database writes it with every change of the box
// tables: the program's writes hand over how and where they came about, a
// change by hand is told as such, and a change and its row stay or go
// together. On the plant's tables alone (the second run, `_spec_only`) the same writes go
// through, and nothing is handed over.
#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "support/TestDb.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

const DbClass::HistoryNote kNote{DbClass::Way::Scan, QStringLiteral("PACK-07"),
                                 QStringLiteral("hmeier"), QStringLiteral("2.4.1")};

DbClass::HistoryNote NoteOf(DbClass::Way way) {
    DbClass::HistoryNote note = kNote;
    note.way = way;
    return note;
}

struct History : ::testing::Test {
    ui::ScopedScriptedDialogs dialogs;
    TestDb testDb;
    void SetUp() override {
        TestDb::ResetToEmpty();
        for (int id = 1; id <= 6; ++id) {
            testDb.Exec(
                QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES (%1, 1)").arg(id));
        }
    }
    long long Count(const QString& sql) { return testDb.Scalar(sql).toLongLong(); }
    // Every row, oldest first, as "Action|BoxID|DevID|SerialNumber|Station|
    // OsUser|ProgramVersion|Way|DbUser" (NULL as "-").
    QStringList Rows() {
        QStringList rows;
        for (const TestDb::Row& r : testDb.Rows(QStringLiteral(
                 "SELECT Action, BoxID, DevID, SerialNumber, Station, OsUser, ProgramVersion, "
                 "Way, DbUser FROM box_history ORDER BY ID"))) {
            QStringList fields;
            for (const QString& f : r) {
                fields << (f.isNull() ? QStringLiteral("-") : f);
            }
            rows << fields.join(u'|');
        }
        return rows;
    }
    static QString DbUser() {
        return TestDb::UserName(TestDb::Dsn::TestLogNew) + QStringLiteral("@localhost");
    }
};

long Questions(DbClass& db) {
    ado::Recordset rs;
    db.GetDataWithQuery(QStringLiteral("SHOW SESSION STATUS LIKE 'Questions'"), rs);
    return rs.Fields(1).Value().ToLong();
}

QString Pellix(const QString& action, const QString& box, const QString& dev, const QString& serNr,
               const QString& way) {
    return QStringList{action,
                       box,
                       dev,
                       serNr,
                       QStringLiteral("PACK-07"),
                       QStringLiteral("hmeier"),
                       QStringLiteral("2.4.1"),
                       way,
                       TestDb::UserName(TestDb::Dsn::TestLogNew) + QStringLiteral("@localhost")}
        .join(u'|');
}

// Every writing method leaves exactly the rows of its change, with what the
// program handed over; a new box is told by its number alone.
TEST_F(History, EveryWriteLeavesItsRows) {
    DbClass db;
    ASSERT_TRUE(db.HistoryKept());
    const Long box = db.CreateBox(NoteOf(DbClass::Way::NewBox));
    const QString b = QString::number(box);
    db.InsertBoxIDWithFreeDevID(1, box, kNote, QStringLiteral("100001"));
    db.InsertBoxIDWithFreeDevID(2, box, NoteOf(DbClass::Way::Registration),
                                QStringLiteral("75878  000000002"));
    db.Begin();
    db.InsertBoxIDWithDevID(3, box, NoteOf(DbClass::Way::Range), QStringLiteral("100003"));
    db.Commit();
    db.InsertBoxIDWithDevIDs({4, 5}, box, NoteOf(DbClass::Way::Range),
                             {QStringLiteral("100004"), QStringLiteral("100005")});
    db.DeleteBoxIDWithDevID(box, 1, NoteOf(DbClass::Way::Deletion), QStringLiteral("100001"));
    EXPECT_EQ(Rows(),
              (QStringList{
                  Pellix(QStringLiteral("Kiste angelegt"), b, QStringLiteral("-"),
                         QStringLiteral("-"), QStringLiteral("Neue Kiste")),
                  Pellix(QStringLiteral("gebucht"), b, QStringLiteral("1"),
                         QStringLiteral("100001"), QStringLiteral("Scan")),
                  Pellix(QStringLiteral("gebucht"), b, QStringLiteral("2"),
                         QStringLiteral("75878  000000002"), QStringLiteral("Registrierung")),
                  Pellix(QStringLiteral("gebucht"), b, QStringLiteral("3"),
                         QStringLiteral("100003"), QStringLiteral("Von - Bis")),
                  Pellix(QStringLiteral("gebucht"), b, QStringLiteral("4"),
                         QStringLiteral("100004"), QStringLiteral("Von - Bis")),
                  Pellix(QStringLiteral("gebucht"), b, QStringLiteral("5"),
                         QStringLiteral("100005"), QStringLiteral("Von - Bis")),
                  Pellix(QStringLiteral("entfernt"), b, QStringLiteral("1"),
                         QStringLiteral("100001"), QStringLiteral("Eintrag Löschen")),
              }));
    // The server's clock, to the microsecond, in the order of the changes.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM box_history WHERE CreationDate > NOW(6) "
                                   "- INTERVAL 1 MINUTE AND CreationDate <= NOW(6)")),
              7);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
}

// Changes made by hand: told as made outside the program, by the database
// account; a move is the device leaving one box and coming into the other. A
// write of the program's without a note is not lent the one before it.
TEST_F(History, ChangesByHandAreToldWithTheirDatabaseUser) {
    testDb.Exec(QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES (5, 'B0000000005')"));
    testDb.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (5, 1)"));
    testDb.Exec(QStringLiteral("UPDATE device_box SET BoxID = 6 WHERE DevID = 1"));
    testDb.Exec(QStringLiteral("UPDATE device_box SET BoxID = 6 WHERE DevID = 1"));  // no change
    testDb.Exec(QStringLiteral("DELETE FROM device_box WHERE DevID = 1"));
    DbClass db;
    db.InsertBoxIDWithFreeDevID(2, 5, kNote, QStringLiteral("100002"));
    db.InsertBoxIDWithFreeDevID(3, 5);  // without a note: the earlier one is not lent to it
    const auto byHand = [](const char* action, const char* box, const char* dev) {
        return QStringList{QString::fromUtf8(action),
                           QString::fromUtf8(box),
                           QString::fromUtf8(dev),
                           QStringLiteral("-"),
                           QStringLiteral("-"),
                           QStringLiteral("-"),
                           QStringLiteral("-"),
                           QStringLiteral("außerhalb Pellix"),
                           DbUser()}
            .join(u'|');
    };
    EXPECT_EQ(Rows(), (QStringList{byHand("Kiste angelegt", "5", "-"), byHand("gebucht", "5", "1"),
                                   byHand("entfernt", "5", "1"), byHand("gebucht", "6", "1"),
                                   byHand("entfernt", "6", "1"),
                                   Pellix(QStringLiteral("gebucht"), QStringLiteral("5"),
                                          QStringLiteral("2"), QStringLiteral("100002"),
                                          QStringLiteral("Scan")),
                                   byHand("gebucht", "5", "3")}));
}

// A change that does not stay leaves no row: refused, rolled back, or failed
// after the insert. A row whose write fails fails the change with it.
TEST_F(History, ChangeAndRowStayOrGoTogether) {
    DbClass db;
    db.InsertBoxIDWithFreeDevID(1, 5, kNote, QStringLiteral("100001"));
    EXPECT_THROW(db.InsertBoxIDWithFreeDevID(1, 6, kNote, QStringLiteral("100001")), ado::Error);
    EXPECT_THROW(db.InsertBoxIDWithDevIDs({2, 1}, 6, kNote, {"100002", "100001"}), ado::Error);
    db.Begin();
    db.InsertBoxIDWithDevID(3, 6, kNote, QStringLiteral("100003"));
    db.Rollback();
    {
        // The box serial number refused after the box row was inserted.
        TestDb::AdminExec(QStringLiteral(
            "CREATE TRIGGER testlog.refuse_boxsnr BEFORE UPDATE ON testlog.box FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no numbers today'"));
        EXPECT_THROW(db.CreateBox(NoteOf(DbClass::Way::NewBox)), ado::Error);
        TestDb::AdminExec(QStringLiteral("DROP TRIGGER testlog.refuse_boxsnr"));
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM box_history")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM box")), 0);

    // The history's insert fails (a column gone): the booking fails with it.
    TestDb::AdminExec(QStringLiteral(
        "ALTER TABLE testlog.box_history CHANGE DbUser DbUserAway VARCHAR(160) NULL"));
    EXPECT_THROW(db.InsertBoxIDWithFreeDevID(4, 5, kNote, QStringLiteral("100004")), ado::Error);
    EXPECT_THROW(db.CreateBox(NoteOf(DbClass::Way::NewBox)), ado::Error);
    TestDb::AdminExec(QStringLiteral(
        "ALTER TABLE testlog.box_history CHANGE DbUserAway DbUser VARCHAR(160) NULL"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM box")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM box_history")), 1);
}

// Without the history table the changes go through and nothing is recorded;
// without its marker (or on the plant's tables alone) nothing is handed over:
// a booking costs the statements it always cost.
TEST_F(History, WithoutTheTableOrItsMarkerTheWritesAreAsEver) {
    const auto bookingCost = [](DbClass& db, Long dev) {
        const long before = Questions(db);
        db.InsertBoxIDWithFreeDevID(dev, 5, kNote, QStringLiteral("10000") + QString::number(dev));
        return Questions(db) - before - 1;  // the status query itself counts once
    };
    if (TestDb::SpecOnly()) {
        DbClass db;
        EXPECT_FALSE(db.HistoryKept());
        db.InsertBoxIDWithFreeDevID(1, 5, kNote, QStringLiteral("100001"));
        db.DeleteBoxIDWithDevID(5, 1, NoteOf(DbClass::Way::Deletion), QStringLiteral("100001"));
        EXPECT_GT(db.CreateBox(NoteOf(DbClass::Way::NewBox)), 0);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box")), 0);
        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
        return;
    }
    {
        DbClass db;
        EXPECT_EQ(bookingCost(db, 1), 2);  // the note, then the insert
    }
    {
        TestDb::TableAway away(QStringLiteral("box_history"));
        DbClass db;
        EXPECT_EQ(bookingCost(db, 2), 2);
        db.DeleteBoxIDWithDevID(5, 1, NoteOf(DbClass::Way::Deletion), QStringLiteral("100001"));
        EXPECT_GT(db.CreateBox(NoteOf(DbClass::Way::NewBox)), 0);
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM box")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM box_history")), 1);

    TestDb::AdminExec(QStringLiteral("DELETE FROM testlog.pellix_schema WHERE Item = 'history'"));
    // A session of its own: a link the pool kept holds what the last one
    // handed over.
    ado::Connection::CloseIdleLinks();
    {
        DbClass db;
        EXPECT_FALSE(db.HistoryKept());
        EXPECT_EQ(bookingCost(db, 3), 1);
    }
    TestDb::AdminExec(
        QStringLiteral("INSERT INTO testlog.pellix_schema (Item, Version) VALUES ('history', 1)"));
    // The triggers are there all the same: without a note the row is the one
    // of a change by hand.
    EXPECT_EQ(testDb.Scalar(QStringLiteral("SELECT Way FROM box_history WHERE DevID = 3")),
              QStringLiteral("außerhalb Pellix"));
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
}

// The program's session killed between two bookings: the first write meets
// the break and fails, the next one goes over a new session with its note.
TEST_F(History, TheNoteGoesWithTheWriteOverANewSession) {
    DbClass db;
    db.InsertBoxIDWithFreeDevID(1, 5, kNote, QStringLiteral("100001"));
    ado::Recordset rs;
    db.GetDataWithQuery(QStringLiteral("SELECT CONNECTION_ID() AS Id"), rs);
    const QString session = rs.Fields(0).Value().ToText();
    rs.Close();
    TestDb::AdminExec(QStringLiteral("KILL CONNECTION ") + session);
    EXPECT_THROW(db.InsertBoxIDWithFreeDevID(2, 5, kNote, QStringLiteral("100002")), ado::Error);
    db.InsertBoxIDWithFreeDevID(3, 5, NoteOf(DbClass::Way::Registration),
                                QStringLiteral("75878  000000003"));
    EXPECT_EQ(
        Rows(),
        (QStringList{Pellix(QStringLiteral("gebucht"), QStringLiteral("5"), QStringLiteral("1"),
                            QStringLiteral("100001"), QStringLiteral("Scan")),
                     Pellix(QStringLiteral("gebucht"), QStringLiteral("5"), QStringLiteral("3"),
                            QStringLiteral("75878  000000003"), QStringLiteral("Registrierung"))}));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE DevID = 2")), 0);
}

}  // namespace
