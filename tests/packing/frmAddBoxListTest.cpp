// The editor's list after every step is what a full load of the box shows,
// read afresh over a connection of its own: after the worker's own scans and
// removals, other stations' bookings and removals, devices renumbered (seen on
// "Eintrag hinzufügen", which loads the list in full) or moved to another box,
// two newest serial numbers of one date, devices without a serial number, an
// emptied box; after the change log was cut or started anew; and with every
// part of the change log missing or not marked complete. The list is brought
// up to date in place, never reset, except where the log no longer tells what
// changed.
#include "PackingTestSupport.h"

#include "db/DbClass.h"
#include "packing/BoxChangeFollower.h"
#include "support/TestDb.h"

#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>

#include <functional>

using namespace packing_test;

namespace {

constexpr Long kBox = 8;  // empty in the demo data

// The box editor's list statement as it was always sent, without an order of
// its own: the rows in the server's order.
QString FullLoad(Long box) {
    return QStringLiteral(
               "SELECT device_serialnumber.SerialNumber, device_serialnumber.CreationDate, "
               "device_serialnumber.DeviceID From device_serialnumber INNER JOIN (SELECT "
               "device_box.DevID, device_box.BoxID, Max(device_serialnumber.CreationDate) As "
               "MaxvonCreationDate From device_box  INNER JOIN device_serialnumber  ON "
               "device_box.DevID = device_serialnumber.DeviceID Where device_box.BoxID = ") +
           QString::number(box) +
           QStringLiteral(
               " Group By device_box.DevID, device_box.BoxID) AS T1  ON "
               "device_serialnumber.CreationDate = T1.MaxvonCreationDate AND "
               "device_serialnumber.DeviceID = T1.DevID Where device_serialnumber.CreationDate = "
               "T1.MaxvonCreationDate AND device_serialnumber.DeviceID = T1.DevID;");
}

// "serial number|device" per row of `rs`, the pending row left out.
QStringList RowsOf(const ado::Recordset& rs) {
    QStringList rows;
    const int ser = rs.FieldIndex(QStringLiteral("SerialNumber"));
    const int dev = rs.FieldIndex(QStringLiteral("DeviceID"));
    for (int row = 0; row < rs.RecordCount(); ++row) {
        if (!rs.IsPendingRow(row)) {
            rows << rs.ValueAt(row, ser).ToText() + u'|' + rs.ValueAt(row, dev).ToText();
        }
    }
    return rows;
}

struct EditorList : EditorFixture {
    TestDb otherStation;  // a second connection: another station, and the fresh full load

    // "serial number|device" per row of the list (the pending row left out),
    // and the serial numbers as the grid draws them.
    QStringList Listed() {
        QStringList rows;
        ado::Recordset* rs = editor->PrimaryRS();
        const int ser = rs->FieldIndex(QStringLiteral("SerialNumber"));
        const int dev = rs->FieldIndex(QStringLiteral("DeviceID"));
        const QAbstractItemModel* model = editor->grdDataGrid->model();
        EXPECT_EQ(model->rowCount(), rs->RecordCount());
        for (int row = 0; row < rs->RecordCount(); ++row) {
            if (rs->IsPendingRow(row)) {
                continue;
            }
            EXPECT_EQ(model->index(row, 0).data().toString(), rs->ValueAt(row, ser).ToText());
            rows << rs->ValueAt(row, ser).ToText() + u'|' + rs->ValueAt(row, dev).ToText();
        }
        return rows;
    }
    QString CountInBox() {
        return otherStation.Scalar(
            QStringLiteral("SELECT COUNT(*) FROM device_box WHERE BoxID = %1").arg(kBox));
    }
    QStringList Reloaded() {
        QStringList rows;
        for (const TestDb::Row& r : otherStation.Rows(FullLoad(kBox))) {
            rows << r.at(0) + u'|' + r.at(2);
        }
        return rows;
    }
    void ExpectAsReloaded(const char* step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
        EXPECT_EQ(Listed(), Reloaded());
        EXPECT_EQ(editor->lblCountVal->text(), CountInBox());
    }

    QString DevOf(const QString& serNr) {
        return otherStation.Scalar(QStringLiteral("SELECT DeviceID FROM device_serialnumber WHERE "
                                                  "SerialNumber = ? ORDER BY CreationDate DESC"),
                                   {serNr});
    }
    void BookElsewhere(const QString& dev) {
        otherStation.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (%1, %2)")
                              .arg(kBox)
                              .arg(dev));
    }
    // A device of its own, with serial numbers recorded at the given dates.
    QString NewDevice(const std::vector<std::pair<QString, QString>>& serNrs) {
        otherStation.Exec(QStringLiteral("INSERT INTO device (ValidFlag) VALUES (1)"));
        const QString dev = otherStation.Scalar(QStringLiteral("SELECT LAST_INSERT_ID()"));
        for (const auto& [serNr, date] : serNrs) {
            otherStation.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, "
                                             "SerialNumber, CreationDate) VALUES (?, ?, ?)"),
                              {dev.toInt(), serNr, date});
        }
        return dev;
    }
    // "Eintrag hinzufügen", as the worker reaches it: the pending row given
    // up (a click on it, "Eintrag Löschen"), then the button.
    void AddEntry() {
        ui::RecordsetGrid* grid = editor->grdDataGrid;
        const int pending = grid->model()->rowCount() - 1;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(pending, 0)).center());
        QTest::mouseClick(editor->cbtDelete, Qt::LeftButton);
        ASSERT_TRUE(editor->cbtAdd->isEnabled());
        QTest::mouseClick(editor->cbtAdd, Qt::LeftButton);
    }
    void ClickRowOf(const QString& serNr) {
        ado::Recordset* rs = editor->PrimaryRS();
        const int field = rs->FieldIndex(QStringLiteral("SerialNumber"));
        for (int row = 0; row < rs->RecordCount(); ++row) {
            if (rs->ValueAt(row, field).ToText() == serNr) {
                ui::RecordsetGrid* grid = editor->grdDataGrid;
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                  grid->visualRect(grid->model()->index(row, 0)).center());
                return;
            }
        }
        ADD_FAILURE() << "no row " << serNr.toStdString();
    }
};

TEST_F(EditorList, EveryStepShowsWhatAFullLoadShows) {
    Open(kBox);
    ado::Recordset* list = editor->PrimaryRS();
    QSignalSpy resets(editor->grdDataGrid->model(), &QAbstractItemModel::modelReset);
    ExpectAsReloaded("empty box");

    // Own scans, out of device order: each row goes where the server sorts it.
    for (const char* serNr : {"100005", "100002", "AB0195", "100003"}) {
        Scan(QString::fromLatin1(serNr));
        ExpectAsReloaded(serNr);
        if (!TestDb::SpecOnly()) {  // without a change log every list is loaded in full
            EXPECT_EQ(editor->PrimaryRS(), list) << serNr << ": the list was loaded again";
        }
    }

    const QString tie =
        NewDevice({{QStringLiteral("X55555"), QStringLiteral("2024-05-01 10:00:00")},
                   {QStringLiteral("X44444"), QStringLiteral("2024-05-01 10:00:00")},
                   {QStringLiteral("X33333"), QStringLiteral("2024-04-01 10:00:00")}});
    const QString noSerNr = NewDevice({});
    const struct Step {
        const char* name;
        std::function<void()> elsewhere;  // what another station does
        std::function<void()> here;       // then the worker
        bool loadsInFull = false;         // the worker's step reads the whole list
    } steps[] = {
        {"other station books, own scan", [&] { BookElsewhere(DevOf(QStringLiteral("100001"))); },
         [&] { Scan(QStringLiteral("100004")); }},
        {"two newest serial numbers of one date", [&] { BookElsewhere(tie); },
         [&] { Scan(QStringLiteral("100006")); }},
        {"a device without a serial number counts, shows no row", [&] { BookElsewhere(noSerNr); },
         [&] { PressKey(Qt::Key_Return); }},
        {"a device renumbered",
         [&] {
             otherStation.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, "
                                              "SerialNumber) VALUES (?, 'S100000999')"),
                               {DevOf(QStringLiteral("100002")).toInt()});
         },
         [&] { AddEntry(); }, true},
        {"a scan after it", [] {}, [&] { Scan(QStringLiteral("100007")); }},
        {"a serial number recorded again for the tie, at the same date",
         [&] {
             otherStation.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, "
                                              "SerialNumber, CreationDate) VALUES (?, 'X00001', "
                                              "'2024-05-01 10:00:00')"),
                               {tie.toInt()});
         },
         [&] { AddEntry(); }, true},
        {"other station removes a device, a refused scan",
         [&] {
             otherStation.Exec(QStringLiteral("DELETE FROM device_box WHERE DevID = ?"),
                               {DevOf(QStringLiteral("100005")).toInt()});
         },
         [&] {
             Scan(QStringLiteral("100003"));  // already in this box: refused
             ASSERT_EQ(dialogs->messages.size(), 1u);
             dialogs->Clear();
         }},
        {"other station moves a device to another box",
         [&] {
             otherStation.Exec(QStringLiteral("UPDATE device_box SET BoxID = 7 WHERE DevID = ?"),
                               {DevOf(QStringLiteral("AB0195")).toInt()});
         },
         [&] { Scan(QStringLiteral("100008")); }},
        {"own removal", [] {},
         [&] {
             ClickRowOf(QStringLiteral("100004"));
             editor->cbtDelete->click();
         }},
        {"changes in another box only",
         [&] { otherStation.Exec(QStringLiteral("DELETE FROM device_box WHERE BoxID = 7")); },
         [&] { PressKey(Qt::Key_Return); }},
        {"the box emptied",
         [&] {
             otherStation.Exec(QStringLiteral("DELETE FROM device_box WHERE BoxID = %1").arg(kBox));
         },
         [&] { Scan(QStringLiteral("100009")); }},
    };
    for (const Step& s : steps) {
        s.elsewhere();
        s.here();
        ExpectAsReloaded(s.name);
        if (s.loadsInFull || TestDb::SpecOnly()) {
            list = editor->PrimaryRS();
            resets.clear();
            continue;
        }
        EXPECT_EQ(editor->PrimaryRS(), list) << s.name << ": the list was loaded again";
        EXPECT_EQ(resets.count(), 0) << s.name << ": the grid was reset";
    }
    ExpectReadyForNextScan();
}

// Where the log does not follow on from the list's version (rows of it
// deleted, the box's numbering started anew), the list is loaded in full and
// is still exact; the next scan goes back to bringing it up to date.
TEST_F(EditorList, ALogThatNoLongerFollowsOnLoadsTheListInFull) {
    const struct Case {
        const char* name;
        QString cut;
    } cases[] = {
        {"changes deleted", QStringLiteral("DELETE FROM testlog.box_change WHERE BoxID = %1")},
        {"numbering started anew",
         QStringLiteral("DELETE FROM testlog.box_version WHERE BoxID = %1")},
    };
    int scan = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(kBox);
        Scan(QStringLiteral("1000%1").arg(10 + scan++));
        ExpectAsReloaded("before");
        BookElsewhere(DevOf(QStringLiteral("1000%1").arg(10 + scan++)));
        TestDb::AdminExec(c.cut.arg(kBox));
        BookElsewhere(DevOf(QStringLiteral("1000%1").arg(10 + scan++)));
        const ado::Recordset* before = editor->PrimaryRS();
        Scan(QStringLiteral("1000%1").arg(10 + scan++));
        ExpectAsReloaded("after the cut");
        EXPECT_NE(editor->PrimaryRS(), before) << "not loaded in full";
        before = editor->PrimaryRS();
        Scan(QStringLiteral("1000%1").arg(10 + scan++));
        ExpectAsReloaded("the next scan");
        EXPECT_EQ(editor->PrimaryRS(), before) << "loaded in full again";
    }
}

// Every state of the change log short of complete (an upgrade stopped
// half-way, a restore without triggers or tables, an older layout): every
// refresh is a full load, exact all the same; no booking or removal is refused
// for a missing table; IT gets one line per gap, not one per scan. The upgrade
// then brings the database back.
TEST_F(EditorList, PartialChangeLogLoadsEveryListInFull) {
    const QString dropTriggers = QStringLiteral(
        "DROP TRIGGER testlog.device_box_after_insert; DROP TRIGGER "
        "testlog.device_box_after_delete; "
        "DROP TRIGGER testlog.device_box_after_update");
    const struct Case {
        const char* name;
        QString breakIt;  // statements separated by "; "
    } cases[] = {
        {"no marker", QStringLiteral("DELETE FROM testlog.pellix_schema")},
        {"an older marker", QStringLiteral("UPDATE testlog.pellix_schema SET Version = 1")},
        {"no marker table", QStringLiteral("DROP TABLE testlog.pellix_schema")},
        {"log tables and marker without triggers", dropTriggers},
        {"triggers and marker without log tables",
         QStringLiteral("DROP TABLE testlog.box_version, testlog.box_change")},
        {"nothing of the log",
         dropTriggers + QStringLiteral("; DROP PROCEDURE testlog.NoteBoxChange; DROP TABLE "
                                       "testlog.box_version, testlog.box_change, "
                                       "testlog.pellix_schema")},
    };
    QFile log(DbClass::LogFilePath());
    const qint64 logBefore = log.exists() ? log.size() : 0;
    int serNr = 100030;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& statement : c.breakIt.split(QStringLiteral("; "))) {
            TestDb::AdminExec(statement);
        }
        const auto restore = qScopeGuard([] {
            const TestDb::UpgradeRun upgrade = TestDb::Upgrade();
            EXPECT_EQ(upgrade.exitCode, 0) << upgrade.output.toStdString();
        });
        Open(kBox);
        ExpectAsReloaded("opened");
        const QString own = QString::number(serNr++);
        Scan(own);
        ExpectAsReloaded("own scan");
        EXPECT_EQ(BoxOf(own), QString::number(kBox));
        BookElsewhere(DevOf(QString::number(serNr++)));
        Scan(QString::number(serNr++));
        ExpectAsReloaded("another station's booking, own scan");
        ClickRowOf(own);
        editor->cbtDelete->click();
        ExpectAsReloaded("own removal");
        EXPECT_EQ(BoxOf(own), QString());
    }
    // The gaps were told, each once.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly | QIODevice::Text));
    log.seek(logBefore);
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_FALSE(lines.isEmpty());
    QStringList told;
    for (const QString& line : lines) {
        const QString what = line.section(u' ', 1);  // without the time
        EXPECT_FALSE(told.contains(what)) << "told twice: " << what.toStdString();
        told << what;
    }
    EXPECT_TRUE(told.join(u'|').contains(QLatin1String("pellix_schema")))
        << told.join(u'\n').toStdString();
}

// The follower without the window: each step's list is what a full load
// shows, and the follower tells what it applied; where the log cannot tell
// (the editor's own change not noted, the log cut) it touches nothing and says
// so, and the list is loaded in full.
TEST_F(EditorList, TheFollowerAppliesWhatTheLogNoted) {
    packing::BoxChangeFollower follower;
    auto list = std::make_unique<ado::Recordset>();
    const auto load = [&] {
        ado::Connection con;
        packing::BoxChangeFollower::OpenConnection(con);
        list = std::make_unique<ado::Recordset>();
        const packing::BoxChangeFollower::Loaded loaded =
            follower.Load(con, DbClass::Instance(), kBox, *list);
        con.Close();
        EXPECT_EQ(loaded.followed, !TestDb::SpecOnly());
        EXPECT_TRUE(loaded.boxKnown);
        EXPECT_EQ(QString::number(loaded.count), CountInBox());
        EXPECT_EQ(RowsOf(*list), Reloaded());
    };
    load();
    ASSERT_TRUE(RowsOf(*list).isEmpty());

    const QString tie =
        NewDevice({{QStringLiteral("X55555"), QStringLiteral("2024-05-01 10:00:00")},
                   {QStringLiteral("X44444"), QStringLiteral("2024-05-01 10:00:00")}});
    const QString noSerNr = NewDevice({});
    const auto ownBooking = [&](const char* serNr) {
        const Long dev = DevOf(QString::fromLatin1(serNr)).toInt();
        DbClass::Instance().InsertBoxIDWithDevID(dev, kBox);
        follower.NoteOwnChange(dev, 1);
    };
    const struct Step {
        const char* name;
        std::function<void()> change;
        bool followed;  // with a complete change log
        int removed;
        int added;
        Long entries;
    } steps[] = {
        {"other station books", [&] { BookElsewhere(DevOf(QStringLiteral("100001"))); }, true, 0, 1,
         1},
        {"own booking", [&] { ownBooking("100002"); }, true, 0, 1, 1},
        {"two bookings, one with two newest serial numbers",
         [&] {
             BookElsewhere(tie);
             ownBooking("100003");
         },
         true, 0, 3, 2},
        {"a device without a serial number", [&] { BookElsewhere(noSerNr); }, true, 0, 0, 1},
        {"a device moved to another box",
         [&] {
             otherStation.Exec(QStringLiteral("UPDATE device_box SET BoxID = 7 WHERE DevID = ?"),
                               {tie.toInt()});
         },
         true, 2, 0, -1},
        {"nothing changed", [] {}, true, 0, 0, 0},
        {"own removal not noted",
         [&] { follower.NoteOwnChange(DevOf(QStringLiteral("100001")).toInt(), -1); }, false, 0, 0,
         0},
        {"the log cut",
         [&] {
             BookElsewhere(DevOf(QStringLiteral("100004")));
             if (!TestDb::SpecOnly()) {
                 TestDb::AdminExec(
                     QStringLiteral("DELETE FROM testlog.box_change WHERE BoxID = %1").arg(kBox));
             }
             BookElsewhere(DevOf(QStringLiteral("100005")));
         },
         false, 0, 0, 0},
        {"a removal after the full load",
         [&] {
             otherStation.Exec(QStringLiteral("DELETE FROM device_box WHERE DevID = ?"),
                               {DevOf(QStringLiteral("100002")).toInt()});
         },
         true, 1, 0, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        const QStringList before = RowsOf(*list);
        ado::Connection con;
        packing::BoxChangeFollower::OpenConnection(con);
        ASSERT_EQ(follower.Follows(kBox), !TestDb::SpecOnly());
        const packing::BoxChangeFollower::Applied applied = follower.Follow(con, *list);
        con.Close();
        const bool followed = s.followed && !TestDb::SpecOnly();
        ASSERT_EQ(applied.followed, followed);
        if (!followed) {
            EXPECT_FALSE(follower.Follows(kBox));
            EXPECT_EQ(RowsOf(*list), before) << "touched although it could not follow";
            load();
            continue;
        }
        EXPECT_EQ(applied.rowsRemoved, s.removed);
        EXPECT_EQ(applied.rowsAdded, s.added);
        EXPECT_EQ(applied.entries, s.entries);
        EXPECT_EQ(QString::number(applied.count), CountInBox());
        EXPECT_TRUE(applied.boxKnown);
        EXPECT_EQ(
            QString::number(applied.version),
            otherStation.Scalar(
                QStringLiteral("SELECT Version FROM box_version WHERE BoxID = %1").arg(kBox)));
        EXPECT_EQ(RowsOf(*list), Reloaded());
        EXPECT_EQ(list->CurrentIndex(), 0);
    }
}

}  // namespace
