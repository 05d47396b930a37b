// The editor's list after every step is what a full load of the box shows,
// read afresh over a connection of its own: after the worker's own scans and
// removals, other stations' bookings and removals, devices renumbered or moved
// to another box, two newest serial numbers of one date, devices without a
// serial number, an emptied box; and after the change log was cut or started
// anew. The list is brought up to date in place, never reset, except where the
// log no longer tells what changed.
#include "PackingTestSupport.h"

#include "db/DbClass.h"
#include "support/TestDb.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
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
        EXPECT_EQ(editor->lblCountVal->text(),
                  otherStation.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE "
                                                     "BoxID = %1")
                                          .arg(kBox)));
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
    ado::Recordset* const list = editor->PrimaryRS();
    QSignalSpy resets(editor->grdDataGrid->model(), &QAbstractItemModel::modelReset);
    ExpectAsReloaded("empty box");

    // Own scans, out of device order: each row goes where the server sorts it.
    for (const char* serNr : {"100005", "100002", "AB0195", "100003"}) {
        Scan(QString::fromLatin1(serNr));
        ExpectAsReloaded(serNr);
        EXPECT_EQ(editor->PrimaryRS(), list) << serNr << ": the list was loaded again";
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
         [&] { Scan(QStringLiteral("100007")); }},
        {"a serial number recorded again for the tie, at the same date",
         [&] {
             otherStation.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, "
                                              "SerialNumber, CreationDate) VALUES (?, 'X00001', "
                                              "'2024-05-01 10:00:00')"),
                               {tie.toInt()});
         },
         [&] { PressKey(Qt::Key_Return); }},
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

// Stations updated before their database: without the change log's tables and
// triggers every refresh is a full load, and it is exact all the same.
TEST_F(EditorList, WithoutTheChangeLogEveryRefreshIsAFullLoad) {
    // The log's triggers as the schema file creates them: dropped for the
    // test, created again from the file at its end (the tables renamed away
    // and back meanwhile).
    QFile file(qEnvironmentVariable("PELLIX_SOURCE_DIR") +
               QStringLiteral("/sql/testlog-changes.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList triggers;
    static const QRegularExpression trigger(
        QStringLiteral("^(CREATE OR REPLACE TRIGGER (\\w+).*?)\\s*//\\s*$"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    const QString schema = QString::fromUtf8(file.readAll());
    for (auto it = trigger.globalMatch(schema); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        triggers << m.captured(1);
        TestDb::AdminExec(QStringLiteral("DROP TRIGGER testlog.") + m.captured(2));
    }
    ASSERT_FALSE(triggers.isEmpty());
    TestDb::AdminExec(
        QStringLiteral("RENAME TABLE testlog.box_version TO testlog.box_version_away, "
                       "testlog.box_change TO testlog.box_change_away"));
    const auto restore = qScopeGuard([&] {
        TestDb::AdminExec(
            QStringLiteral("RENAME TABLE testlog.box_version_away TO "
                           "testlog.box_version, testlog.box_change_away TO "
                           "testlog.box_change"));
        for (const QString& create : triggers) {
            TestDb::AdminExec(QStringLiteral("USE testlog"));
            TestDb::AdminExec(create);
        }
    });

    Open(kBox);
    ExpectAsReloaded("opened");
    Scan(QStringLiteral("100020"));
    ExpectAsReloaded("own scan");
    BookElsewhere(DevOf(QStringLiteral("100021")));
    Scan(QStringLiteral("100022"));
    ExpectAsReloaded("another station's booking");
    ExpectReadyForNextScan();
}

}  // namespace
