// "Von - Bis Eingabe" through the real editor: both input boxes, decimal and
// hexadecimal ranges, one transaction per number, every message.
#include "PackingTestSupport.h"

#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "support/TestDb.h"
#include "support/TestName.h"

#include <QLabel>
#include <QPushButton>
#include <ostream>

using namespace packing_test;

namespace {

// The two defaulted fields stand last so that most rows can leave them out. The booked list is the
// full content of box 8, including what the setup put there: "repeated range" lists three numbers
// although its range books none.
struct RangeCase {
    const char* name;
    QString start;
    QString end;
    QString message;     // empty: the whole range is booked
    QStringList booked;  // serial numbers in box 8 afterwards
    QString setup = {};  // a statement run before the editor opens
    bool rejectInserts = false;
};

// These texts are copied into the table below while the program starts, in the order of
// definition. They have to stay above it, or its rows would be built from strings that don't exist
// yet.
const QString kInvalid = QStringLiteral("Ungültiges Seriennummernformat");
const QString kNotSmaller =
    QStringLiteral("Anfangswert muss kleiner und ungleich dem Endwert sein!");
const QString kOutOfRange =
    QStringLiteral("Anfangs- und Endwert müssen zwischen -2147483648 und 2147483647 liegen!");

QString NotFound(const QString& serNr) {
    return QStringLiteral("Zu dieser Seriennummer: ") + serNr +
           QStringLiteral(" wurde kein Eintrag in der Norda Datenbank gefunden.");
}

// Some refusals come only while booking. "012345" parses as a range but goes on as 12345, and five
// digits are no valid serial number, so the format message appears. Where two refusals could
// apply, the order of the ends decides before the integer limits: the reversed 75878 pair gets the
// "not smaller" text.
const RangeCase kCases[] = {
    {"three booked", "100001", "100003", {}, {"100001", "100002", "100003"}},
    {"equal ends", "100001", "100001", kNotSmaller, {}},
    {"start above end", "100003", "100001", kNotSmaller, {}},
    {"first box cancelled", "", "100003", kInvalid, {}},
    {"second box cancelled", "100001", "", kInvalid, {}},
    {"stops at the third", "200002", "200005", NotFound("200004"), {"200002", "200003"}},
    {"repeated range",
     "100001",
     "100003",
     "Gerät existiert bereits in einer Kiste",
     {"100001", "100002", "100003"},
     "INSERT INTO device_box (BoxID, DevID) VALUES (8, 1), (8, 2), (8, 3)"},
    {"device in another box midway",
     "100001",
     "100003",
     "Gerät existiert bereits in einer Kiste",
     {"100001"},
     "INSERT INTO device_box (BoxID, DevID) VALUES (9, 2)"},
    {"leading zero dropped", "012345", "012347", kInvalid, {}},
    {"letters read as 0", "S100000001", "S100000005", kNotSmaller, {}},
    {"nine digits", "130000001", "130000002", {}, {"130000001", "130000002"}},
    {"hexadecimal across a digit",
     "0050C4A0000E",
     "0050C4A00011",
     {},
     {"0050C4A0000E", "0050C4A0000F", "0050C4A00010", "0050C4A00011"}},
    {"hexadecimal, end not hexadecimal", "0050C4A00001", "G0000001", kNotSmaller, {}},
    {"75878 form beyond the integer range",
     "75878  100000001",
     "75878  100000002",
     kOutOfRange,
     {}},
    {"end beyond the integer range", "100001", "75878  100000002", kOutOfRange, {}},
    {"beyond the integer range, start above end",
     "75878  100000002",
     "75878  100000001",
     kNotSmaller,
     {}},
    {"statement rejected",
     "100001",
     "100002",
     "Seriennummer 100001 wurde bereits bei einer anderen Kiste verwendet",
     {},
     {},
     true},
    // Hostile ends: refused before anything is written.
    {"quotes and comments", "'; DROP TABLE box; --", "100003", kInvalid, {}},
    {"hexadecimal start with quotes", "0050C'--/**/", "0050C4A00003", kInvalid, {}},
    {"shaped like G, quotes", "G' OR 1#", "G' OR 2#", kNotSmaller, {}},
    {"NUL characters", QStringLiteral("G") + QString(7, QChar(u'\0')), "G0000005", kNotSmaller, {}},
    {"64 KB", QString(65536, u'1'), "100003", kInvalid, {}},
    {"non-ASCII", "Ä12345", "Ö12349", kNotSmaller, {}},
    {"blanks inside", "1000 01", "100003", kInvalid, {}},
};

// Failures name the case, not its bytes.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no editor, unlike EditorFixture, because a case may first have to run its setup statement
// and create its trigger. The test body opens the window after both.
class RangeEntry : public ::testing::TestWithParam<RangeCase> {
  protected:
    ui::ScopedScriptedDialogs dialogs;
    TestDb testDb;
    void SetUp() override {
        settings::Reload();
        TestDb::ResetToDemo();
    }
    QStringList BookedInBox(Long box) { return SerialsInBox(testDb, box); }
};

TEST_P(RangeEntry, Case) {
    const RangeCase& c = GetParam();
    if (!c.setup.isEmpty()) {
        testDb.Exec(c.setup);
    }
    // Ties the database trigger to the scope of the test. A failed ASSERT returns from the body
    // early, and the destructor still drops the trigger then, so it doesn't outlive its case.
    struct Trigger {
        bool on;
        explicit Trigger(bool o) : on(o) {
            if (on) {
                // The trigger makes the server refuse each insert into device_box, which is how a
                // valid range with known numbers still fails on its first booking.
                TestDb::AdminExec(QStringLiteral(
                    "CREATE TRIGGER testlog.reject_box_entry BEFORE INSERT ON testlog.device_box "
                    "FOR EACH ROW SIGNAL SQLSTATE '42000' SET MESSAGE_TEXT = 'rejected'"));
            }
        }
        ~Trigger() {
            if (on) {
                TestDb::AdminExec(QStringLiteral("DROP TRIGGER testlog.reject_box_entry"));
            }
        }
    } trigger(c.rejectInserts);

    // Declared after the trigger and so destroyed before it: the window is gone by the time the
    // trigger is dropped.
    frmAddBox editor;
    editor.SetBoxID(8);
    ShowAndActivate(editor);
    const QStringList listBefore = ListTexts(editor);
    // Taken after the setup statement and before the click, so rows from the setup count as the
    // state before.
    const QStringList bookedBefore = BookedInBox(8);
    const QString checksumBefore = TestDb::Checksum();
    const Integer transBefore = DbClass::Instance().TransCount;

    // The answers are used in the order of the prompts. An empty text plays the part of a
    // cancelled box.
    dialogs->inputs = {c.start, c.end};
    QTest::mouseClick(editor.cbtAddSequenz, Qt::LeftButton);

    // Has to be an ASSERT, because the next lines index both prompts and would read past the end
    // if one were missing.
    ASSERT_EQ(dialogs->prompts.size(), 2u);  // both asked, even after a cancel
    EXPECT_EQ(dialogs->prompts[0].prompt, QStringLiteral("Bitte Anfangswert eingeben:"));
    EXPECT_EQ(dialogs->prompts[0].title, QStringLiteral("Anfangswert"));
    EXPECT_EQ(dialogs->prompts[1].prompt, QStringLiteral("Bitte Endwert eingeben:"));
    EXPECT_EQ(dialogs->prompts[1].title, QStringLiteral("Endwert"));
    EXPECT_TRUE(dialogs->tones.empty());
    EXPECT_EQ(DbClass::Instance().TransCount, transBefore);
    // With no empty row waiting at the end, both buttons are usable again. After a scan
    // ExpectReadyForNextScan wants them disabled.
    EXPECT_TRUE(editor.cbtAdd->isEnabled());
    EXPECT_TRUE(editor.cbtDelete->isEnabled());
    EXPECT_TRUE(editor.cbtAddSequenz->isEnabled());
    QStringList expected = c.booked;
    expected.sort();
    EXPECT_EQ(BookedInBox(8), expected);

    if (c.message.isEmpty()) {
        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
    } else {
        EXPECT_EQ(dialogs->MessageTexts(), QStringList{c.message});
        EXPECT_EQ(dialogs->messages.at(0).title, QStringLiteral("Pellix"));
        // Only a case that leaves the box as it was may demand an unchanged checksum. "stops at
        // the third" shows a message too, but has booked 200002 and 200003 by then.
        if (expected == bookedBefore) {
            EXPECT_EQ(TestDb::Checksum(), checksumBefore);  // nothing written
        }
    }
    // Whole or stopped: the list and the count show what the box holds, the
    // last row current and in view, no new empty row, the keys in the list.
    QStringList shown = ListTexts(editor);
    // Only the content is compared here, not the order of the rows. A leftover empty row would
    // still be noticed, since ListTexts shows it as "<new>".
    shown.sort();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(editor.lblCountVal->text(), QString::number(expected.size()));
    ado::Recordset* rs = editor.PrimaryRS();
    // No edit may be left pending: the range ends without a started row, whereas a scan leaves a
    // new one.
    EXPECT_EQ(rs->EditMode(), ado::adEditNone);
    // With an empty box there is no last row to be current or in view, so these checks are
    // skipped.
    if (!expected.isEmpty()) {
        EXPECT_EQ(rs->CurrentIndex(), rs->RecordCount() - 1);
        const QModelIndex current = editor.grdDataGrid->currentIndex();
        EXPECT_EQ(current.row(), rs->RecordCount() - 1);
        // It is enough that part of the current cell lies within the visible area.
        EXPECT_TRUE(editor.grdDataGrid->viewport()->rect().intersects(
            editor.grdDataGrid->visualRect(current)));
    }
    EXPECT_TRUE(FocusInGrid(editor));
}

// Makes every table row a test of its own, with its own SetUp and database reset, so one failing
// case doesn't disturb the others.
INSTANTIATE_TEST_SUITE_P(Cases, RangeEntry, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. The case names contain blanks and
                             // commas, so they go through TestName; a new row needs a name that
                             // still differs afterwards.
                             return TestName(info.param.name);
                         });

}  // namespace
