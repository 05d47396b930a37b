// scripts/upgrade-db on a test-log database that holds the plant's tables
// alone, with data: it stops before changing anything while a device is in two
// boxes, otherwise brings the program's objects in (the same as a fresh
// database from scripts/dbserver), may run again, waits for a table's lock
// only as long as told, and sql/testlog.sql loaded again changes nothing.
#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "support/TestDb.h"

#include <QFile>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <chrono>

namespace {

// The servers' administrator: the operating-system user (root in CI).
QString Administrator() {
    const passwd* pw = getpwuid(geteuid());
    return geteuid() == 0 || pw == nullptr ? QStringLiteral("root")
                                           : QString::fromLocal8Bit(pw->pw_name);
}

// The program's objects in the test-log database of the server in `dir`, one
// a line: tables with their definitions, triggers, routines, the marker.
QString Schema(const QString& dir) {
    const QString sql = QStringLiteral(
        "SELECT CONCAT('table ', TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
        "'testlog' UNION ALL SELECT CONCAT('index ', TABLE_NAME, ' ', INDEX_NAME, ' ', "
        "NON_UNIQUE, ' ', GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX)) FROM "
        "information_schema.STATISTICS WHERE TABLE_SCHEMA = 'testlog' GROUP BY TABLE_NAME, "
        "INDEX_NAME, NON_UNIQUE UNION ALL SELECT CONCAT('column ', TABLE_NAME, ' ', COLUMN_NAME, "
        "' ', COLUMN_TYPE, ' ', IS_NULLABLE, ' ', IFNULL(COLLATION_NAME, '')) FROM "
        "information_schema.COLUMNS WHERE TABLE_SCHEMA = 'testlog' UNION ALL SELECT "
        "CONCAT('trigger ', TRIGGER_NAME, ' ', EVENT_OBJECT_TABLE, ' ', ACTION_STATEMENT) FROM "
        "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'testlog' UNION ALL SELECT "
        "CONCAT('routine ', ROUTINE_NAME, ' ', MD5(ROUTINE_DEFINITION)) FROM "
        "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = 'testlog' ORDER BY 1;"
        "SELECT CONCAT('marker ', Item, ' ', Version) FROM testlog.pellix_schema;");
    QProcess client;
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--defaults-file=") + dir + QStringLiteral("/my.cnf"),
                  QStringLiteral("--user=") + Administrator(), QStringLiteral("--batch"),
                  QStringLiteral("--skip-column-names"), QStringLiteral("--force"),
                  QStringLiteral("-e"), sql});
    EXPECT_TRUE(client.waitForFinished(60000));
    return QString::fromUtf8(client.readAllStandardOutput());
}

// The plant's tables' rows: what the upgrade must never change.
QString PlantData() {
    QStringList lines = TestDb::Checksum().split(u'\n');
    lines.removeIf([](const QString& l) {
        return l.startsWith(QLatin1String("testlog.serialnumber_registration="));
    });
    return lines.join(u'\n');
}

int Count(TestDb& db, const QString& sql) {
    return db.Scalar(sql).toInt();
}

struct Upgrade : ::testing::Test {
    TestDb db;
    void SetUp() override {
        TestDb::ToSpecTablesOnly();
        TestDb::ResetToDemo();
    }
    void TearDown() override {
        TestDb::ToSpecTablesOnly();  // the fixture's server stays the plant's tables alone
    }
    int ProgramObjects() {
        return Count(
            db, QStringLiteral(
                    "SELECT (SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                    "TABLE_SCHEMA = 'testlog' AND TABLE_NAME IN ('pellix_schema', "
                    "'box_version', 'box_change', 'serialnumber_registration', 'box_history')) + "
                    "(SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "
                    "TRIGGER_SCHEMA = 'testlog') + (SELECT COUNT(*) FROM "
                    "information_schema.STATISTICS WHERE TABLE_SCHEMA = 'testlog' AND "
                    "INDEX_NAME = 'ux_device_box_DevID')"));
    }
};

TEST_F(Upgrade, StopsAtADeviceInTwoBoxesAndChangesNothing) {
    // A device of box 1 booked into box 9 as well, one of box 2 into 8 and 10.
    const QString first =
        db.Scalar(QStringLiteral("SELECT MIN(DevID) FROM device_box WHERE BoxID = 1"));
    const QString second =
        db.Scalar(QStringLiteral("SELECT MIN(DevID) FROM device_box WHERE BoxID = 2"));
    db.Exec(
        QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (9, %1), (8, %2), (10, %2)")
            .arg(first, second));
    const QString before = PlantData();
    const TestDb::UpgradeRun run = TestDb::Upgrade();
    EXPECT_NE(run.exitCode, 0);
    const QString out = run.output;
    for (const QString& row : {first + QStringLiteral("\\s*\\|\\s*1, 9"),
                               second + QStringLiteral("\\s*\\|\\s*2, 8, 10")}) {
        EXPECT_TRUE(out.contains(
            QRegularExpression(QStringLiteral("\\|\\s*") + row + QStringLiteral("\\s*\\|"))))
            << out.toStdString();
    }
    EXPECT_TRUE(out.contains(QStringLiteral("Geräte in mehr als einer Kiste")))
        << out.toStdString();
    EXPECT_EQ(PlantData(), before);
    EXPECT_EQ(ProgramObjects(), 0);
}

TEST_F(Upgrade, BringsTheProgramsObjectsAsAFreshDatabaseHasThemAndMayRunAgain) {
    const QString before = PlantData();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const TestDb::UpgradeRun upgrade = TestDb::Upgrade();
        ASSERT_EQ(upgrade.exitCode, 0) << upgrade.output.toStdString();
        EXPECT_TRUE(upgrade.output.contains(QStringLiteral("Upgrade abgeschlossen")));
        EXPECT_EQ(PlantData(), before);
        // What scripts/dbserver made of a fresh database, object for object.
        EXPECT_EQ(Schema(qEnvironmentVariable("PELLIX_TESTDB_DIR")),
                  Schema(QStringLiteral(PELLIX_MAIN_TESTDB_DIR)));
    }
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT Version FROM pellix_schema WHERE Item = 'change "
                                       "log'")),
              QStringLiteral("2"));
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT Version FROM pellix_schema WHERE Item = "
                                       "'history'")),
              QStringLiteral("1"));
    // The key holds one device in one box from now on.
    EXPECT_THROW(db.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) SELECT 9, "
                                        "MIN(DevID) FROM device_box WHERE BoxID = 1")),
                 TestDbError);
}

// A test station's transaction open on device_box: the upgrade waits for it as
// long as told, says so, stops without the key, and goes through afterwards.
TEST_F(Upgrade, WaitsForATablesLockOnlyAsLongAsTold) {
    TestDb station;
    station.Exec(QStringLiteral("START TRANSACTION"));
    station.Rows(QStringLiteral("SELECT * FROM device_box WHERE BoxID = 1"));
    const auto start = std::chrono::steady_clock::now();
    const TestDb::UpgradeRun waited = TestDb::Upgrade({QStringLiteral("--lock-wait=1")});
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(waited.exitCode, 0);
    EXPECT_TRUE(waited.output.contains(QStringLiteral("at most 1 s")))
        << waited.output.toStdString();
    EXPECT_TRUE(waited.output.contains(QStringLiteral("Lock wait timeout exceeded")))
        << waited.output.toStdString();
    EXPECT_LT(seconds, 30);
    station.Exec(QStringLiteral("COMMIT"));
    const TestDb::UpgradeRun upgrade = TestDb::Upgrade({QStringLiteral("--lock-wait=1")});
    EXPECT_EQ(upgrade.exitCode, 0) << upgrade.output.toStdString();
    EXPECT_EQ(ProgramObjects(), 11);  // 5 tables, 5 triggers, the key
}

// The plant's schema file loaded into the existing database: nothing fails,
// nothing changes.
TEST_F(Upgrade, TheTablesFileLoadsIntoAnExistingDatabase) {
    const QString before = PlantData();
    const QString schema = Schema(qEnvironmentVariable("PELLIX_TESTDB_DIR"));
    QProcess client;
    client.setStandardInputFile(qEnvironmentVariable("PELLIX_SOURCE_DIR") +
                                QStringLiteral("/sql/testlog.sql"));
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--defaults-file=") + qEnvironmentVariable("PELLIX_TESTDB_DIR") +
                      QStringLiteral("/my.cnf"),
                  QStringLiteral("--user=") + Administrator(), QStringLiteral("testlog")});
    ASSERT_TRUE(client.waitForFinished(60000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAll().toStdString();
    EXPECT_EQ(PlantData(), before);
    EXPECT_EQ(Schema(qEnvironmentVariable("PELLIX_TESTDB_DIR")), schema);
}

// On the plant's tables alone the program books and registers all the same,
// and IT reads once per run what is missing, however often it is met.
TEST_F(Upgrade, WhatIsMissingIsToldOncePerRun) {
    ui::ScopedScriptedDialogs dialogs;
    settings::Reload();
    QFile log(DbClass::LogFilePath());
    const qint64 before = log.exists() ? log.size() : 0;
    const QString free = db.Scalar(QStringLiteral(
        "SELECT MIN(ID) FROM device WHERE ID NOT IN (SELECT DevID FROM device_box)"));
    for (int station = 0; station < 2; ++station) {
        DbClass pellix;
        pellix.InsertBoxIDWithFreeDevID(free.toInt() + station, 8);
        EXPECT_GT(pellix.RegisterDevice(QStringLiteral("75878  90000000%1").arg(station)), 0);
    }
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM device_box WHERE BoxID = 8")), 2);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly | QIODevice::Text));
    log.seek(before);
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    const QString told = lines.join(u'\n');
    EXPECT_TRUE(told.contains(QStringLiteral("device_box hat keinen eindeutigen Schlüssel")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("serialnumber_registration fehlt")))
        << told.toStdString();
}

}  // namespace
