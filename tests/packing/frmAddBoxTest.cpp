// The box editor through its real widgets: scanning, refusals, buttons, keys,
// the two commands that open it.
#include "PackingTestSupport.h"

#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "support/TestDb.h"
#include "support/TmpBase.h"

#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace packing_test;

namespace {

using Tones = std::vector<std::pair<int, int>>;
// Tests compare the whole list in order. Both constants hold the same two pairs, so only their
// sequence tells a refused check from a rejected statement.
const Tones kTwoTones = {{800, 500}, {1200, 500}};
const Tones kFallingTones = {{1200, 500}, {800, 500}};

using Editor = EditorFixture;

TEST_F(Editor, OpensOnTheBoxWithAnEmptyRow) {
    Open(8);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Kisten Editor"));
    EXPECT_EQ(editor->lblBoxNRVal->text(), QStringLiteral("B0000000008"));
    EXPECT_EQ(editor->lblCountVal->text(), QStringLiteral("0"));
    // The list carries the pending row in addition to the booked ones, while the count label
    // leaves it out. An empty box therefore shows "0" next to a list of one row.
    EXPECT_EQ(ListTexts(*editor), QStringList{QStringLiteral("<new>")});
    EXPECT_TRUE(editor->cbtAddSequenz->isEnabled());
    ExpectReadyForNextScan();
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Editor, ScansBookOneAfterAnotherWithoutTheMouse) {
    Open(8);
    // Four different shapes of serial number. Lower-case "test" is bookable, whereas "TEST" is
    // refused for its format in the next test.
    const QString scans[] = {QStringLiteral("100001"), QStringLiteral("AB2000"),
                             QStringLiteral("test"), QStringLiteral("0050C4A00001")};
    int booked = 0;
    for (const QString& s : scans) {
        Scan(s);
        ++booked;
        EXPECT_EQ(BoxOf(s), QStringLiteral("8")) << s.toStdString();
        // The label counts bookings and the list has the pending row on top: after the second scan
        // the label reads "2" and the list has three rows.
        EXPECT_EQ(editor->lblCountVal->text(), QString::number(booked));
        EXPECT_TRUE(ListTexts(*editor).contains(s));
        EXPECT_EQ(ListTexts(*editor).size(), booked + 1);
        ExpectReadyForNextScan();
    }
    // The dialogs are not cleared between scans, so this one check after the loop covers the whole
    // series.
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_TRUE(dialogs->tones.empty());
}

// One expected refusal, used by two tests. `name` only labels the trace, and an empty `tones`
// means that silence is expected, not that the tones are left unchecked.
struct Refusal {
    const char* name;
    QString scan;
    QString message;
    Tones tones;
};

TEST_F(Editor, RefusalsTellWhyWithTones) {
    // The two format refusals come without a tone. Once the text has a valid shape and the refusal
    // rests on a lookup, both tones are expected.
    const Refusal cases[] = {
        {"upper-case TEST",
         QStringLiteral("TEST"),
         QStringLiteral("Ungültiges Seriennummernformat"),
         {}},
        {"no such shape",
         QStringLiteral("12345"),
         QStringLiteral("Ungültiges Seriennummernformat"),
         {}},
        {"unknown device", QStringLiteral("AB9999"),
         QStringLiteral(
             "Zu dieser Seriennummer wurde kein Eintrag in der Norda Datenbank gefunden."),
         kTwoTones},
        {"in another box", QStringLiteral("AB0001"),
         QStringLiteral("Diese Seriennummer wurde bereits einer Kiste zugewiesen."), kTwoTones},
        {"in this box", QStringLiteral("100001"),
         QStringLiteral("Diese Seriennummer wurde bereits einer Kiste zugewiesen."), kTwoTones},
        {"former serial number of a boxed device", QStringLiteral("DE0001"),
         QStringLiteral("Diese Seriennummer wurde bereits einer Kiste zugewiesen."), kTwoTones},
    };
    // Inserted before the editor opens, so that it is loaded with the box. It feeds the "in this
    // box" case and accounts for the 100001 row in the list expected below.
    testDb.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (8, 1)"));  // 100001
    Open(8);
    // Taken after the insert and after opening, so a difference at the end can only come from the
    // refused scans.
    const QString before = TestDb::Checksum();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages and tones pile up in the scripted service. Without clearing, the second case
        // would see two messages and fail the comparison with a list of one.
        dialogs->Clear();
        Scan(c.scan);
        // Comparing the complete list also proves that one scan brings exactly one message.
        EXPECT_EQ(dialogs->MessageTexts(), QStringList{c.message});
        EXPECT_EQ(dialogs->messages.at(0).title, QStringLiteral("Pellix"));
        EXPECT_EQ(dialogs->messages.at(0).icon, ui::Icon::None);
        EXPECT_EQ(dialogs->tones, c.tones);
        // The refused text must not stay in the list: after each case the last row reads "<new>"
        // again and the booked row is untouched.
        EXPECT_EQ(ListTexts(*editor),
                  (QStringList{QStringLiteral("100001"), QStringLiteral("<new>")}));
        ExpectReadyForNextScan();
    }
    EXPECT_EQ(TestDb::Checksum(), before);
}

TEST_F(Editor, EnterOnTheEmptyRowBooksNothingAndSaysNothing) {
    Open(8);
    const QString before = TestDb::Checksum();
    // Enter is pressed twice because the second press shows that the first one left a usable empty
    // row behind.
    PressKey(Qt::Key_Return);
    PressKey(Qt::Key_Return);
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_TRUE(dialogs->tones.empty());
    EXPECT_EQ(ListTexts(*editor), QStringList{QStringLiteral("<new>")});
    ExpectReadyForNextScan();
    EXPECT_EQ(TestDb::Checksum(), before);
}

TEST_F(Editor, RejectedStatementGivesFallingTones) {
    TestDb::AdminExec(QStringLiteral(
        "CREATE TRIGGER testlog.reject_box_entry BEFORE INSERT ON testlog.device_box FOR EACH ROW "
        "SIGNAL SQLSTATE '42000' SET MESSAGE_TEXT = 'rejected'"));
    // The destructor drops the trigger however the test ends. A trigger left behind would refuse
    // box entries in the tests that follow.
    struct Drop {
        ~Drop() { TestDb::AdminExec(QStringLiteral("DROP TRIGGER testlog.reject_box_entry")); }
    } drop;
    Open(8);
    // 100001 is a known device in no box, so the editor's own checks let it through and the
    // refusal comes from the server, at the insert.
    Scan(QStringLiteral("100001"));
    // The user gets the fixed German text. The server's own word, 'rejected', must not appear,
    // which the comparison of the whole list ensures.
    EXPECT_EQ(dialogs->MessageTexts(),
              QStringList{
                  QStringLiteral("Seriennummer wurde bereits bei einer anderen Kiste verwendet")});
    EXPECT_EQ(dialogs->tones, kFallingTones);
    // BoxOf gives an empty text for a device in no box. QString compares null and empty as equal,
    // so it does not matter which of the two comes back.
    EXPECT_EQ(BoxOf(QStringLiteral("100001")), QString());
    ExpectReadyForNextScan();
}

TEST_F(Editor, Unknown75878SerialNumberIsRegisteredOnce) {
    // The two blanks belong to the number. The end of this test shows that the same shape with one
    // blank is refused.
    const QString serNr = QStringLiteral("75878  200000001");
    // Counts are checked against this starting value, so the test does not depend on how many
    // devices the test data holds.
    const long long devices = Count(QStringLiteral("SELECT COUNT(*) FROM device"));
    Open(9);
    Scan(serNr);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device")), devices + 1);
    EXPECT_EQ(BoxOf(serNr), QStringLiteral("9"));
    EXPECT_EQ(ListTexts(*editor), (QStringList{serNr, QStringLiteral("<new>")}));

    // By now the number belongs to a device in box 9, so the second scan takes the path of a known
    // device and is refused for its box instead of being registered again.
    Scan(serNr);
    EXPECT_EQ(
        dialogs->MessageTexts(),
        QStringList{QStringLiteral("Diese Seriennummer wurde bereits einer Kiste zugewiesen.")});
    EXPECT_EQ(dialogs->tones, kTwoTones);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device")), devices + 1);
    // Two scans of the same number must leave a single serial number record.
    EXPECT_EQ(
        Count(QStringLiteral("SELECT COUNT(*) FROM device_serialnumber WHERE SerialNumber = ?"),
              {serNr}),
        1);
    // With one blank it is no serial number at all: nothing is registered.
    dialogs->Clear();
    // The message is the format refusal, not the one for a missing device: the shape is checked
    // before anything is registered.
    Scan(QStringLiteral("75878 200000002"));
    EXPECT_EQ(dialogs->MessageTexts(),
              QStringList{QStringLiteral("Ungültiges Seriennummernformat")});
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device")), devices + 1);
}

TEST_F(Editor, FailedRegistrationBooksNothingAndSaysSo) {
    // The server refuses one of the registration's two rows.
    for (const char* table : {"device", "device_serialnumber"}) {
        // Both tables take a turn at failing. Whichever row is written second, its refusal must
        // also undo the row written before it.
        SCOPED_TRACE(table);
        dialogs->Clear();
        TestDb::AdminExec(QStringLiteral("CREATE TRIGGER testlog.refuse_row BEFORE INSERT ON "
                                         "testlog.%1 FOR EACH ROW SIGNAL SQLSTATE '45000' SET "
                                         "MESSAGE_TEXT = 'refused today'")
                              .arg(QLatin1String(table)));
        // Declared inside the loop body so that the trigger is gone at the end of each pass. The
        // next pass creates one of the same name on the other table, which would fail if the old
        // one still existed.
        struct Drop {
            ~Drop() { TestDb::AdminExec(QStringLiteral("DROP TRIGGER testlog.refuse_row")); }
        } drop;
        const QString serNr = QStringLiteral("75878  200000009");
        // Taken before the editor opens, so opening the box is covered by the comparison as well
        // as the scan.
        const QString before = TestDb::Checksum();
        Open(9);
        Scan(serNr);
        // An ASSERT, because the next check reads element 0 and must not run on an empty list.
        ASSERT_EQ(dialogs->messages.size(), 1u);
        // Only the beginning is compared, up to and including the line break. What follows it in
        // the message is left open.
        EXPECT_TRUE(dialogs->messages[0].text.startsWith(
            QStringLiteral("Die Seriennummer 75878  200000009 konnte nicht registriert werden; es "
                           "wurde nichts gespeichert und nichts gebucht.\n")))
            << dialogs->messages[0].text.toStdString();
        EXPECT_EQ(dialogs->tones, kTwoTones);
        EXPECT_EQ(TestDb::Checksum(), before);  // no device, no serial number, no box entry
        ExpectReadyForNextScan();
    }
}

TEST_F(Editor, SerialNumberOfTwoDevicesBooksTheNewer) {
    Open(8);
    Scan(QStringLiteral("DF0001"));  // recorded for devices 3104 and, later, 3105
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(
        Count(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE BoxID = 8 AND DevID = 3105")),
        1);
    // The older device must stay without an entry in every box, not just in box 8.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE DevID = 3104")), 0);
}

TEST_F(Editor, TestResultGateFollowsTheSetting) {
    // 100007 (device 7) failed its only test; 100001 passed.
    {
        Open(8);
        // Without the setting the gate is off, and the failed device 100007 is booked like any
        // other.
        EXPECT_FALSE(editor->RequireTestPass());
        Scan(QStringLiteral("100007"));
        EXPECT_TRUE(dialogs->messages.empty());
        EXPECT_EQ(BoxOf(QStringLiteral("100007")), QStringLiteral("8"));
    }
    // Set up before Open, so that the editor opened next works with the gate on. The object lives
    // until the end of the test and so covers both scans below.
    ScopedSettingsFile on(ServerSettingsWith(QStringLiteral("[Packing]\nRequireTestPass=true")));
    Open(9);
    EXPECT_TRUE(editor->RequireTestPass());
    // 100007 cannot be used again here: it now sits in box 8 and would be refused for its box
    // before its test result counts.
    Scan(QStringLiteral("100017"));
    EXPECT_EQ(dialogs->MessageTexts(),
              QStringList{QStringLiteral(
                  "Es konnte kein gültiges Testergebniss für dieses Produkt ermittelt werden")});
    EXPECT_EQ(dialogs->tones, kTwoTones);
    EXPECT_EQ(BoxOf(QStringLiteral("100017")), QString());
    dialogs->Clear();
    // A failed first run does not bar a device for good when a later run passed.
    Scan(QStringLiteral("100013"));  // failed first, passed the second run
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(BoxOf(QStringLiteral("100013")), QStringLiteral("9"));
    ExpectReadyForNextScan();
}

// With the gate on, the checks still come in their order: an unknown device
// is refused before any box is looked at, a device in a box for its box even
// when it failed its test, and only a free device for its test.
TEST_F(Editor, ChecksKeepTheirOrderWithTheTestGate) {
    ScopedSettingsFile on(ServerSettingsWith(QStringLiteral("[Packing]\nRequireTestPass=true")));
    // 100007 (device 7) failed its only test and sits in box 8.
    testDb.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (8, 7)"));
    // The second case has two reasons for refusal, a box entry and a failed test. The box message
    // must win, which pins the order of the two checks.
    const Refusal cases[] = {
        {"unknown device", QStringLiteral("AB9999"),
         QStringLiteral(
             "Zu dieser Seriennummer wurde kein Eintrag in der Norda Datenbank gefunden."),
         kTwoTones},
        {"in a box and failed", QStringLiteral("100007"),
         QStringLiteral("Diese Seriennummer wurde bereits einer Kiste zugewiesen."), kTwoTones},
        {"free and failed", QStringLiteral("100017"),
         QStringLiteral(
             "Es konnte kein gültiges Testergebniss für dieses Produkt ermittelt werden"),
         kTwoTones},
    };
    // Box 9 is open while 100007 sits in box 8, so the box check has to look beyond the box being
    // edited.
    Open(9);
    const QString before = TestDb::Checksum();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->Clear();
        Scan(c.scan);
        EXPECT_EQ(dialogs->MessageTexts(), QStringList{c.message});
        EXPECT_EQ(dialogs->tones, c.tones);
        ExpectReadyForNextScan();
    }
    EXPECT_EQ(TestDb::Checksum(), before);
}

TEST_F(Editor, ClickingElsewhereThenEnterOpensAFreshRow) {
    Open(1);  // 30 devices
    // 30 devices plus the pending row. An ASSERT, since the clicks below rely on these positions.
    ASSERT_EQ(ListTexts(*editor).size(), 31);
    ui::RecordsetGrid* grid = editor->grdDataGrid;
    grid->scrollToTop();  // the worker scrolls up and clicks the third row
    // The model counts from 0, so row 2 is the third one. visualRect gives viewport coordinates,
    // which is why the scrolling has to come before it.
    const QModelIndex third = grid->model()->index(2, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(third).center());
    // The empty row was given up: both buttons usable, the clicked row current.
    EXPECT_EQ(ListTexts(*editor).size(), 30);
    EXPECT_EQ(editor->PrimaryRS()->CurrentIndex(), 2);
    EXPECT_TRUE(editor->cbtAdd->isEnabled());
    EXPECT_TRUE(editor->cbtDelete->isEnabled());
    EXPECT_TRUE(dialogs->messages.empty());

    PressKey(Qt::Key_Return);
    // Enter on a row that is already booked books nothing: it opens a new pending row and takes
    // the list from 30 back to 31.
    EXPECT_EQ(ListTexts(*editor).size(), 31);
    ExpectReadyForNextScan();
    Scan(QStringLiteral("100005"));
    EXPECT_EQ(BoxOf(QStringLiteral("100005")), QStringLiteral("1"));
    ExpectReadyForNextScan();
    EXPECT_TRUE(dialogs->messages.empty());
}

// Leaving the empty row with the list scrolled to its end: the row goes, the
// list shifts, and still the row that was clicked becomes current and selected.
TEST_F(Editor, ClickedRowStaysCurrentWhenTheListShifts) {
    Open(1);  // 30 devices; the grid shows the end of the list
    ui::RecordsetGrid* grid = editor->grdDataGrid;
    // The devices fill rows 0 to 29 and the pending row is 30. Row 25 lies above it, so its index
    // stays the same when the pending row goes, though its place on the screen may move.
    const int clicked = 25;
    // Read before the click, so that the check below compares with the row the user aimed at and
    // not with whatever ended up there.
    const QString serNr = ListTexts(*editor).at(clicked);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(clicked, 0)).center());
    EXPECT_EQ(ListTexts(*editor).size(), 30);
    ado::Recordset* rs = editor->PrimaryRS();
    // The recordset's position, the grid's current row and its selection are three separate
    // states. Each is checked, because they could drift apart while the list shifts.
    EXPECT_EQ(rs->CurrentIndex(), clicked);
    EXPECT_EQ(rs->Fields(QStringLiteral("SerialNumber")).Value().ToText(), serNr);
    EXPECT_EQ(grid->currentIndex().row(), clicked);
    EXPECT_EQ(grid->SelectedRows(), std::vector<int>{clicked});
    EXPECT_TRUE(dialogs->messages.empty());
}

// A serial number typed into the new row and left by a click is booked once,
// as Enter would book it: the list shows it, and the next scan goes into a
// fresh row.
TEST_F(Editor, TypedRowLeftByAClickBooksOnce) {
    Open(1);
    ui::RecordsetGrid* grid = editor->grdDataGrid;
    grid->scrollToTop();
    // Typed without Enter, so the text is still unbooked when the click lands on another row.
    Type(QStringLiteral("100005"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(2, 0)).center());
    EXPECT_EQ(BoxOf(QStringLiteral("100005")), QStringLiteral("1"));
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    EXPECT_TRUE(dialogs->tones.empty());
    EXPECT_TRUE(ListTexts(*editor).contains(QStringLiteral("100005")));
    // 30 devices plus one. A second booking of the typed number would give 32 or a refusal
    // message.
    EXPECT_EQ(editor->lblCountVal->text(), QStringLiteral("31"));
    // A click away from an empty row gives that row up. Here the typed row was booked, and a fresh
    // one is open afterwards, as after Enter.
    ExpectReadyForNextScan();
    Scan(QStringLiteral("100006"));
    EXPECT_EQ(BoxOf(QStringLiteral("100006")), QStringLiteral("1"));
}

TEST_F(Editor, AddAndDeleteButtons) {
    Open(2);  // 31 devices
    const QString firstSerNr = ListTexts(*editor).at(0);
    ui::RecordsetGrid* grid = editor->grdDataGrid;
    // The click on the disabled button must have no effect, so the count stays at 31.
    QTest::mouseClick(editor->cbtDelete, Qt::LeftButton);  // disabled while the new row is open
    EXPECT_EQ(editor->lblCountVal->text(), QStringLiteral("31"));
    // A click into the empty new row enables "Eintrag Löschen"; on that row it
    // removes nothing and enables both buttons.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(31, 0)).center());
    // The 31 devices are rows 0 to 30, so the click on row 31 hit the pending row. "Add" stays
    // disabled because a new row is already open.
    EXPECT_TRUE(editor->cbtDelete->isEnabled());
    EXPECT_FALSE(editor->cbtAdd->isEnabled());
    QTest::mouseClick(editor->cbtDelete, Qt::LeftButton);
    EXPECT_EQ(editor->lblCountVal->text(), QStringLiteral("31"));
    EXPECT_TRUE(editor->cbtAdd->isEnabled());
    EXPECT_TRUE(editor->cbtDelete->isEnabled());

    // The list has to be scrolled first: row 0 must be visible for its rectangle to lie inside the
    // viewport and take the click.
    grid->scrollToTop();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, 0)).center());
    QTest::mouseClick(editor->cbtDelete, Qt::LeftButton);
    // The device has lost its box entry, and the label drops from 31 to 30.
    EXPECT_EQ(BoxOf(firstSerNr), QString());
    EXPECT_EQ(editor->lblCountVal->text(), QStringLiteral("30"));
    EXPECT_FALSE(ListTexts(*editor).contains(firstSerNr));
    // The next scan goes into a new row, not onto the button.
    ExpectReadyForNextScan();
    // 30 remaining devices plus the pending row that deleting has opened.
    EXPECT_EQ(ListTexts(*editor).size(), 31);
    // The device just removed can be booked again at once, so no trace of the old entry may block
    // it.
    Scan(firstSerNr);
    EXPECT_EQ(BoxOf(firstSerNr), QStringLiteral("2"));
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
}

// DF0001 was given to device 3104 and later to device 3105: a row stands for
// its own device, and "Eintrag Löschen" removes that one, not the device of
// the newest record of the number.
TEST_F(Editor, DeleteRemovesTheDeviceOfTheRow) {
    // `inBox` is what box 8 holds at the start, `deleted` the device whose row is clicked, and
    // `left` what must remain in the table.
    struct Case {
        const char* name;
        std::vector<int> inBox;
        int deleted;
        std::vector<int> left;
    };
    const Case cases[] = {
        {"older device alone", {3104}, 3104, {}},
        {"both, the older one's row", {3104, 3105}, 3104, {3105}},
        {"both, the newer one's row", {3104, 3105}, 3105, {3104}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share box 8, so each one starts by emptying it. Otherwise the leftovers of the
        // previous case would be counted too.
        testDb.Exec(QStringLiteral("DELETE FROM device_box WHERE BoxID = 8"));
        for (const int dev : c.inBox) {
            testDb.Exec(
                QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (8, %1)").arg(dev));
        }
        Open(8);
        ado::Recordset* rs = editor->PrimaryRS();
        // Both rows can show the same serial number, DF0001, so the text cannot tell them apart.
        // The row is searched by its device ID.
        const int field = rs->FieldIndex(QStringLiteral("DeviceID"));
        int row = -1;
        for (int r = 0; r < rs->RecordCount(); ++r) {
            if (!rs->IsPendingRow(r) && rs->ValueAt(r, field).ToLong() == c.deleted) {
                row = r;
            }
        }
        // Without a match `row` stays -1, and the click below would be aimed with an invalid
        // index.
        ASSERT_GE(row, 0);
        ui::RecordsetGrid* grid = editor->grdDataGrid;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
        QTest::mouseClick(editor->cbtDelete, Qt::LeftButton);
        std::vector<int> left;
        // The query has no ORDER BY. That is enough here because no case leaves more than one
        // device.
        for (const TestDb::Row& r :
             testDb.Rows(QStringLiteral("SELECT DevID FROM device_box WHERE BoxID = 8"))) {
            left.push_back(r.at(0).toInt());
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(editor->lblCountVal->text(), QString::number(c.left.size()));
        EXPECT_TRUE(dialogs->messages.empty());
    }
}

TEST_F(Editor, NavigationButtonsAndKeys) {
    Open(3);  // 32 devices
    ui::RecordsetGrid* grid = editor->grdDataGrid;
    grid->scrollToTop();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(5, 0)).center());
    ado::Recordset* rs = editor->PrimaryRS();
    // Clicking row 5 gave up the pending row, so exactly the 32 devices remain, as rows 0 to 31.
    // The row numbers in the steps depend on this.
    ASSERT_EQ(rs->RecordCount(), 32);
    struct Step {
        const char* name;
        std::function<void()> act;
        int row;
    };
    // The steps form a chain: each starts on the row where the one before it ended. "previous"
    // gives 30 only because the two steps before it end on 31, so reordering or inserting steps
    // changes the expected rows.
    const Step steps[] = {
        {"first", [&] { QTest::mouseClick(editor->cmdFirst, Qt::LeftButton); }, 0},
        {"previous at the start", [&] { QTest::mouseClick(editor->cmdPrevious, Qt::LeftButton); },
         0},
        {"next", [&] { QTest::mouseClick(editor->cmdNext, Qt::LeftButton); }, 1},
        {"last", [&] { QTest::mouseClick(editor->cmdLast, Qt::LeftButton); }, 31},
        {"next at the end", [&] { QTest::mouseClick(editor->cmdNext, Qt::LeftButton); }, 31},
        {"previous", [&] { QTest::mouseClick(editor->cmdPrevious, Qt::LeftButton); }, 30},
        {"Home key",
         [&] {
             // The steps before this one click buttons. The keys from here on are meant for the
             // grid, so it gets the focus first.
             grid->setFocus();
             PressKey(Qt::Key_Home);
         },
         0},
        {"End key", [&] { PressKey(Qt::Key_End); }, 31},
        {"Ctrl+Up", [&] { PressKey(Qt::Key_Up, Qt::ControlModifier); }, 0},
        {"Ctrl+Page Down", [&] { PressKey(Qt::Key_PageDown, Qt::ControlModifier); }, 31},
        {"Ctrl+Page Up", [&] { PressKey(Qt::Key_PageUp, Qt::ControlModifier); }, 0},
        {"Ctrl+Down", [&] { PressKey(Qt::Key_Down, Qt::ControlModifier); }, 31},
    };
    for (const Step& s : steps) {
        s.act();
        // Recordset and grid are compared separately, since a button or key could move one and
        // leave the other behind.
        EXPECT_EQ(rs->CurrentIndex(), s.row) << s.name;
        EXPECT_EQ(grid->currentIndex().row(), s.row) << s.name;
    }
    // The window sees Up before the grid does, and the grid still gets it.
    PressKey(Qt::Key_Up);
    // The last step ended on row 31. Up is handled twice, once by the window (31 to 30) and once
    // by the grid (30 to 29), so one key press moves two rows.
    EXPECT_EQ(rs->CurrentIndex(), 29);
    EXPECT_EQ(grid->currentIndex().row(), 29);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Editor, EscapeDoesNotCloseTheEditor) {
    Open(8);
    // Half a number is left in the row, so the first Escape meets an edit in progress. The second
    // shows what the key does to the window after that.
    Type(QStringLiteral("1000"));
    PressKey(Qt::Key_Escape);
    PressKey(Qt::Key_Escape);
    EXPECT_TRUE(editor->isVisible());
}

TEST_F(Editor, ClosingResetsTheMousePointer) {
    Open(8);
    editor->close();
    // back() on an empty container is undefined, hence the ASSERT. Only the last pointer set has
    // to be the default one.
    ASSERT_FALSE(dialogs->pointers.empty());
    EXPECT_EQ(dialogs->pointers.back(), ui::PointerDefault);
}

// --- the two commands of the main window ------------------------------------------------

struct Commands : Editor {
    // Parent of the editor and context of the timers below. As a member of the derived fixture it
    // is destroyed before the Editor part.
    QWidget mainWindow;
    // Runs `inside` once the editor is up, then closes it; fails after 10 s.
    void WhileOpen(std::function<void(frmAddBox&)> inside) {
        // Has to be queued before the command is called: the callback runs once the command
        // processes events. `inside` is captured by value because WhileOpen has returned by then.
        // What it refers to by reference must live until the command returns.
        QTimer::singleShot(0, &mainWindow, [this, inside] {
            frmAddBox& e = frmAddBox::Instance(&mainWindow);
            // If the editor is not up, `inside` is skipped. The callers notice this because their
            // `seen` flag stays false.
            if (e.isVisible()) {
                inside(e);
                e.close();
            }
        });
        // The main window is the context object, so Qt drops this timer if the window is destroyed
        // first. A test that finishes in time never sees it fire.
        QTimer::singleShot(10000, &mainWindow, [this] {
            ADD_FAILURE() << "the editor did not close";
            frmAddBox::Instance(&mainWindow).close();
        });
    }
};

TEST_F(Commands, NewBoxCreatesTheBoxBeforeTheEditorOpens) {
    mainWindow.show();
    // Fixes the ID of the next box, so that its serial number is known in advance: "B" followed by
    // 42 padded to ten digits.
    TestDb::AdminExec(QStringLiteral("ALTER TABLE testlog.box AUTO_INCREMENT = 42"));
    bool seen = false;
    WhileOpen([&](frmAddBox& e) {
        seen = true;
        // Asked while the editor is still open and nothing has been scanned, which proves that the
        // box row does not wait for a booking or for closing.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM box WHERE BoxSNr = 'B0000000042'")),
                  1);
        EXPECT_EQ(e.CurrentBoxID(), 42);  // given as -42: the sign only marks a new box
        EXPECT_EQ(e.lblBoxNRVal->text(), QStringLiteral("B0000000042"));
        EXPECT_EQ(e.lblCountVal->text(), QStringLiteral("0"));
        EXPECT_EQ(ListTexts(e), QStringList{QStringLiteral("<new>")});
        EXPECT_TRUE(e.isModal());
        EXPECT_EQ(e.parentWidget(), &mainWindow);
    });
    NewBoxCommand(&mainWindow);
    // Without this check the test would pass even if the callback with its expectations had never
    // run.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Commands, NewBoxThatCouldNotBeMadeOpensNoEditor) {
    mainWindow.show();
    // The trigger fires on an update, so the box row is already inserted when its number is
    // refused. The checksum below therefore proves that the insert is undone.
    TestDb::AdminExec(QStringLiteral(
        "CREATE TRIGGER testlog.refuse_boxsnr BEFORE UPDATE ON testlog.box FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no numbers today'"));
    struct Drop {
        ~Drop() { TestDb::AdminExec(QStringLiteral("DROP TRIGGER testlog.refuse_boxsnr")); }
    } drop;
    const QString before = TestDb::Checksum();
    NewBoxCommand(&mainWindow);
    // CreateBox's own report, nothing else; no box row stays behind.
    ASSERT_EQ(dialogs->messages.size(), 1u);
    // Only the end of the report, which names the place, is compared. The text before it is left
    // open.
    EXPECT_TRUE(dialogs->messages[0].text.endsWith(
        QLatin1String("in procedure CreateBox of Klassenmodul AssemblyDbClass")));
    EXPECT_FALSE(frmAddBox::Instance(&mainWindow).isVisible());
    EXPECT_EQ(TestDb::Checksum(), before);
}

TEST_F(Commands, ChangeBoxOpensTheTypedBox) {
    mainWindow.show();
    // The scripted service hands this to the input box as the user's answer, so it has to be set
    // before the command runs.
    dialogs->inputs = {QStringLiteral("B0000000001")};
    bool seen = false;
    WhileOpen([&](frmAddBox& e) {
        seen = true;
        EXPECT_EQ(e.CurrentBoxID(), 1);
        EXPECT_EQ(e.lblCountVal->text(), QStringLiteral("30"));
        // The 30 devices counted by the label plus the pending row.
        EXPECT_EQ(ListTexts(e).size(), 31);
    });
    ChangeBoxCommand(&mainWindow);
    EXPECT_TRUE(seen);
    ASSERT_EQ(dialogs->prompts.size(), 1u);
    EXPECT_EQ(dialogs->prompts[0].prompt, QStringLiteral("Bitte KistenSerienNummer eingeben"));
    EXPECT_EQ(dialogs->prompts[0].title, QStringLiteral("Kistennummerneingabe"));
    EXPECT_EQ(dialogs->prompts[0].defaultText, QString());
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Commands, ChangeBoxCancelledOpensNothing) {
    mainWindow.show();
    const QString before = TestDb::Checksum();
    ChangeBoxCommand(&mainWindow);  // the input box answers with the empty text
    EXPECT_EQ(dialogs->prompts.size(), 1u);
    // An empty answer counts as cancelling. It must not lead to "Kistennummer unbekannt", the
    // message for a text that matches no box.
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_FALSE(frmAddBox::Instance(&mainWindow).isVisible());
    EXPECT_EQ(TestDb::Checksum(), before);
}

TEST_F(Commands, UnknownBoxClosesTheEditorAtOnce) {
    mainWindow.show();
    // Box B0000000001 exists, and two of the texts begin with its number, so matching just the
    // start would open it. QStringLiteral keeps the embedded NUL, which makes that text twelve
    // characters long instead of eleven.
    const QString hostile[] = {
        QStringLiteral("B9999999999"),
        QStringLiteral("B0000000001' OR '1'='1"),
        QStringLiteral("'; DELETE FROM box; --"),
        QStringLiteral("B0000000001\0"),
        QString(65536, u'B'),
        QStringLiteral("B00000000ß1"),
        QStringLiteral("/*"),
    };
    const QString before = TestDb::Checksum();
    for (const QString& text : hostile) {
        // Cut to 30 characters, as one of the texts has 65536.
        SCOPED_TRACE(text.left(30).toStdString());
        dialogs->Clear();
        dialogs->inputs = {text};
        // Ends a pass whose editor stays open and would otherwise block the test. A timer may
        // outlive its own pass, so it checks for a visible editor before it reports a failure.
        QTimer::singleShot(10000, &mainWindow, [this] {
            if (frmAddBox::Instance(&mainWindow).isVisible()) {
                ADD_FAILURE() << "the editor stayed open";
                frmAddBox::Instance(&mainWindow).close();
            }
        });
        ChangeBoxCommand(&mainWindow);
        EXPECT_EQ(dialogs->MessageTexts(), QStringList{QStringLiteral("Kistennummer unbekannt")});
        EXPECT_FALSE(frmAddBox::Instance(&mainWindow).isVisible());
    }
    EXPECT_EQ(TestDb::Checksum(), before);
}

// --- hostile scans ----------------------------------------------------------------------

TEST_F(Editor, HostileScansWriteNothing) {
    const QString typed[] = {
        QStringLiteral("'; DROP TABLE device_box; --"),
        QStringLiteral("G' OR 1#"),       // eight characters: the shape "G???????"
        QStringLiteral("5C14' OR '1'="),  // twelve characters: the shape "5C14????????"
        QStringLiteral("0050C'/**/--"),
        QStringLiteral("\"; SELECT 1; --"),
        QStringLiteral("Ä12345"),
        QStringLiteral("ÄÖÜß€漢字"),
        QStringLiteral("75878  12345678'"),
    };
    // The lengths are chosen to fit valid shapes: "G" and seven NULs make eight characters, and
    // "AB12", NUL and "4" make six like AB2000. Each emoji takes two UTF-16 units, so the last
    // text also has 1 + 2 + 2 + 3 = 8.
    const QString injected[] = {
        QStringLiteral("G") + QString(7, QChar(u'\0')),
        QStringLiteral("AB12\0") + QStringLiteral("4"),
        QString(65536, u'A'),
        QStringLiteral("G\U0001F600\U0001F600abc"),
    };
    Open(8);
    const QString before = TestDb::Checksum();
    auto expectOneClearMessage = [&](const QString& text) {
        SCOPED_TRACE(text.left(30).toStdString());
        // A failed ASSERT leaves only this lambda, and the loop goes on with the next text.
        ASSERT_EQ(dialogs->messages.size(), 1u);
        const QString m = dialogs->messages[0].text;
        // Both refusals are right, depending on the text: it either has no valid shape, or it has
        // one and no device carries it.
        EXPECT_TRUE(m == QStringLiteral("Ungültiges Seriennummernformat") ||
                    m == QStringLiteral("Zu dieser Seriennummer wurde kein Eintrag in der Norda "
                                        "Datenbank gefunden."))
            << m.left(200).toStdString();
        // Matters for the injected texts too, because they are written into the recordset's
        // current row, which has to be the new one.
        ExpectReadyForNextScan();
        dialogs->Clear();
    };
    for (const QString& text : typed) {
        Scan(text);
        expectOneClearMessage(text);
    }
    for (const QString& text : injected) {
        // Text a keyboard cannot type goes straight into the new row.
        editor->PrimaryRS()->Fields(QStringLiteral("SerialNumber")).SetValue(ado::Variant(text));
        // Enter takes the injected text through the same booking as a typed one.
        PressKey(Qt::Key_Return);
        expectOneClearMessage(text);
    }
    // Compared before the valid booking below, which is meant to change the data.
    EXPECT_EQ(TestDb::Checksum(), before);
    // A valid booking afterwards writes its one box entry.
    Scan(QStringLiteral("100001"));
    EXPECT_EQ(BoxOf(QStringLiteral("100001")), QStringLiteral("8"));
}

// The classic font or its metric-compatible stand-in, never the wider generic
// substitute that cuts the box serial number and the captions.
TEST_F(Editor, TextsFitInTheClassicFont) {
    const QStringList classic = {QStringLiteral("MS Sans Serif"),
                                 QStringLiteral("Microsoft Sans Serif"),
                                 QStringLiteral("Liberation Sans")};
    // QFontInfo reports the font really in use after substitution, while QFont would only repeat
    // the name that was asked for.
    EXPECT_TRUE(classic.contains(QFontInfo(QApplication::font()).family()))
        << QFontInfo(QApplication::font()).family().toStdString();
    Open(1);
    // A widget and the text it has to hold. For the grid this is a column caption, since the grid
    // has no text of its own.
    struct Shown {
        QWidget* widget;
        QString text;
    };
    const Shown shown[] = {
        {editor->lblBoxNR, editor->lblBoxNR->text()},
        {editor->lblBoxNRVal, QStringLiteral("B0000000001")},
        {editor->lblCount, editor->lblCount->text()},
        {editor->cbtAdd, editor->cbtAdd->text()},
        {editor->cbtDelete, editor->cbtDelete->text()},
        {editor->cbtAddSequenz, editor->cbtAddSequenz->text()},
        {editor->grdDataGrid, QStringLiteral("Seriennummer")},
    };
    EXPECT_EQ(editor->lblBoxNRVal->text(), QStringLiteral("B0000000001"));
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.text.toStdString());
        EXPECT_TRUE(classic.contains(QFontInfo(s.widget->font()).family()))
            << QFontInfo(s.widget->font()).family().toStdString();
        // Measured with the widget's own font. The text must leave at least eight pixels of the
        // width free, so it may not fill the widget to the edge.
        EXPECT_LE(s.widget->fontMetrics().horizontalAdvance(s.text), s.widget->width() - 8);
    }
}

TEST_F(Editor, Screenshot) {
    Open(1);
    const QPixmap shot = editor->grab();
    ASSERT_FALSE(shot.isNull());
    // QPixmap::size counts device pixels, so a display scale other than 1 fails here just as a
    // changed layout does.
    EXPECT_EQ(shot.size(), QSize(326, 453));
    // save returns false when the file cannot be written, so the target directory has to exist.
    EXPECT_TRUE(shot.save(TmpBase() + QStringLiteral("/box-editor.png")));
}

// The list is in device order, so a scan can land anywhere in it: the booked
// row is scrolled into view, whether it lands above the visible rows of a full
// box or at its end.
TEST_F(Editor, TheBookedRowComesIntoView) {
    Open(6);  // 100 devices, more than the grid shows
    ui::RecordsetGrid* grid = editor->grdDataGrid;
    for (const QString& serNr : {QStringLiteral("100250"), QStringLiteral("AB0300")}) {
        SCOPED_TRACE(serNr.toStdString());
        Scan(serNr);
        EXPECT_EQ(BoxOf(serNr), QStringLiteral("6"));
        // indexOf gives -1 for a missing text, which the ASSERT below catches before the value is
        // used as a row.
        const int row = static_cast<int>(ListTexts(*editor).indexOf(serNr));
        ASSERT_GE(row, 0);
        // QRect::contains demands the whole rectangle, so a row that is only partly visible does
        // not pass.
        EXPECT_TRUE(
            grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(row, 0))));
        ExpectReadyForNextScan();
    }
    // Confirms that the first scan really landed at the top and had to scroll upwards. It is still
    // row 0 after the second booking, so AB0300 went in below it.
    EXPECT_EQ(ListTexts(*editor).indexOf(QStringLiteral("100250")), 0);  // above the others
}

}  // namespace
