// What the box editor's paths leave in the box history, driven as a worker
// drives them: each change exactly its row, with the way it came about, the
// serial number the station showed, the station, its user and the program's
// version; a refused or stopped path only the rows of what it booked.
#include "PackingTestSupport.h"

#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "support/TestDb.h"
#include "winhelpers/Misc.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

using namespace packing_test;

namespace {

struct History : EditorFixture {
    QString m_last;  // the newest row before the test's own
    void SetUp() override {
        EditorFixture::SetUp();
        QCoreApplication::setApplicationVersion(QStringLiteral("3.1.4"));
        m_last = testDb.Scalar(QStringLiteral("SELECT COALESCE(MAX(ID), 0) FROM box_history"));
    }
    void TearDown() override {
        QCoreApplication::setApplicationVersion(QString());
        EditorFixture::TearDown();
    }
    // The rows written since SetUp, oldest first: "Action|BoxID|SerialNumber|Way"
    // (NULL as "-"), each checked for the station's part and the device the
    // serial number belongs to.
    QStringList NewRows() {
        QStringList rows;
        const QString station = Misc::GetLocalComputerName();
        for (const TestDb::Row& r : testDb.Rows(
                 QStringLiteral("SELECT Action, BoxID, SerialNumber, Way, Station, OsUser, "
                                "ProgramVersion, DbUser, DevID <=> (SELECT MAX(s.DeviceID) FROM "
                                "device_serialnumber s WHERE s.SerialNumber = h.SerialNumber) "
                                "FROM box_history h WHERE ID > ? ORDER BY ID"),
                 {m_last.toLongLong()})) {
            EXPECT_EQ(r.at(4), station);
            EXPECT_EQ(r.at(5), Misc::GetOsUserName());
            EXPECT_EQ(r.at(6), QStringLiteral("3.1.4"));
            EXPECT_TRUE(r.at(7).startsWith(TestDb::UserName(TestDb::Dsn::TestLogNew) + u'@'));
            if (!r.at(2).isNull()) {
                EXPECT_EQ(r.at(8), QStringLiteral("1")) << r.at(2).toStdString();
            }
            rows << QStringList{r.at(0), r.at(1), r.at(2).isNull() ? QStringLiteral("-") : r.at(2),
                                r.at(3)}
                        .join(u'|');
        }
        return rows;
    }
};

TEST_F(History, ScansAndRegistrationsLeaveOneRowEach) {
    ASSERT_FALSE(Misc::GetOsUserName().isEmpty());
    Open(9);
    Scan(QStringLiteral("100001"));
    Scan(QStringLiteral("100001"));  // refused: in a box already
    Scan(QStringLiteral("75878  200000001"));
    Scan(QStringLiteral("999999"));  // refused: unknown
    EXPECT_EQ(dialogs->messages.size(), 2u);
    EXPECT_EQ(NewRows(), (QStringList{QStringLiteral("gebucht|9|100001|Scan"),
                                      QStringLiteral("gebucht|9|75878  200000001|Registrierung")}));
}

TEST_F(History, ARangeLeavesARowForEveryNumberItBooked) {
    Open(9);
    dialogs->inputs = {QStringLiteral("200002"), QStringLiteral("200005")};
    QTest::mouseClick(editor->cbtAddSequenz, Qt::LeftButton);
    ASSERT_EQ(dialogs->messages.size(), 1u);  // stopped at 200004, not known
    dialogs->Clear();
    dialogs->inputs = {QStringLiteral("200005"), QStringLiteral("200010")};
    QTest::mouseClick(editor->cbtAddSequenz, Qt::LeftButton);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    QStringList expected;
    for (const int n : {200002, 200003, 200005, 200006, 200007, 200008, 200009, 200010}) {
        expected << QStringLiteral("gebucht|9|%1|Von - Bis").arg(n);
    }
    EXPECT_EQ(NewRows(), expected);
}

TEST_F(History, EintragLoeschenLeavesTheRowOfTheNumberShown) {
    testDb.Exec(
        QStringLiteral("INSERT INTO device_box (BoxID, DevID) SELECT 8, DeviceID FROM "
                       "device_serialnumber WHERE SerialNumber = '100003'"));
    m_last = testDb.Scalar(QStringLiteral("SELECT MAX(ID) FROM box_history"));
    Open(8);
    ui::RecordsetGrid* grid = editor->grdDataGrid;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, 0)).center());
    QTest::mouseClick(editor->cbtDelete, Qt::LeftButton);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE BoxID = 8")), 0);
    EXPECT_EQ(NewRows(), QStringList{QStringLiteral("entfernt|8|100003|Eintrag Löschen")});
}

TEST_F(History, ANewBoxLeavesItsRow) {
    QWidget mainWindow;
    mainWindow.show();
    TestDb::AdminExec(QStringLiteral("ALTER TABLE testlog.box AUTO_INCREMENT = 42"));
    QTimer::singleShot(0, &mainWindow, [&mainWindow] {
        frmAddBox& e = frmAddBox::Instance(&mainWindow);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&e));
        Scan(QStringLiteral("100002"));
        e.close();
    });
    NewBoxCommand(&mainWindow);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(NewRows(), (QStringList{QStringLiteral("Kiste angelegt|42|-|Neue Kiste"),
                                      QStringLiteral("gebucht|42|100002|Scan")}));
}

}  // namespace
