// The assembly tree: lookups, the walk to the root, and the editing
// operations with their error reports.
#include "DbClassTestSupport.h"
#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "support/TestDb.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// Wraps the plain numbers some lookups return, such as GetDevIdFromAssNr, so that one table of
// cases can hold them beside the lookups that return a Variant themselves.
ado::Variant Number(long n) {
    return ado::Variant(n);
}

// The whole text of the dialog a refused edit shows. The tests compare it character for character,
// so a changed wording, number or module name in the report makes them fail.
QString Report(const QString& description, const QString& procedure) {
    return QStringLiteral("Error -2147219503 (") + description + QStringLiteral(") in procedure ") +
           procedure + QStringLiteral(" of Klassenmodul AssemblyDbClass");
}

// Rows are written and read back through testDb, past DbClass, so what a test expects of the table
// does not lean on the code it is testing. Only the calls under test go through db.
struct Assembly : DbClassFixture {
    // A membership row (type "A") or a link row (type "Z", "D0", ...), with
    // its ID given so that assembly numbers are known.
    void Row(int id, const QVariant& assemblyNum, const QVariant& deviceAssembly, const char* type,
             const QVariant& masterProdOrder = QVariant(), int okFlag = 0) {
        // Device_Assembly means two things, depending on the type: the device number in an "A"
        // row, the child assembly's number in a link row, where AssemblyNum is the parent. Row(1,
        // 1, 100, "A") puts device 100 into assembly 1, while Row(5, 1, 2, "Z") hangs assembly 2
        // below assembly 1. A default QVariant is written as NULL.
        testDb.Exec(
            QStringLiteral("INSERT INTO device_assembly (ID, AssemblyNum, Device_Assembly, "
                           "AssemblyType, MasterProdOrder, OKFlag) VALUES (?, ?, ?, ?, ?, ?)"),
            {id, assemblyNum, deviceAssembly, QString::fromUtf8(type), masterProdOrder, okFlag});
    }

    // SELECT statements that DbClass's own session has sent so far.
    // `call` raises the program's own error with `description`, shown once in
    // the report under `procedure`, and leaves the table as `before`.
    void ExpectRefusal(const std::function<void(DbClass&)>& call, const QString& description,
                       const QString& procedure, const QStringList& before) {
        // The list below must hold this call's report and nothing else; a message left by the case
        // before it would fail the comparison.
        dialogs->Clear();
        try {
            call(*db);
            // ADD_FAILURE does not leave the function, so a call that wrongly succeeds still has
            // its dialogs and its table checked, which shows what it wrote.
            ADD_FAILURE() << "no error";
        } catch (const ado::Error& e) {
            EXPECT_EQ(e.Number(), ado::kErrOwn);
            EXPECT_EQ(e.Description(), description);
        }
        // ASSERT rather than EXPECT, because the next line reads messages[0] and must not run on
        // an empty list. It returns from this helper only, so the caller's loop goes on to its
        // next case.
        ASSERT_EQ(dialogs->MessageTexts(), QStringList{Report(description, procedure)});
        EXPECT_EQ(dialogs->messages[0].title, QStringLiteral("Pellix"));
        EXPECT_EQ(Table(), before);
    }

    // The table as "AssemblyNum>Device_Assembly:Type" lines, in ID order.
    QStringList Table() {
        // One line for each row, retired links included, so a comparison also catches rows that
        // were added, dropped or retyped. A membership reads "1>11:A mpo 5000 ok 0", a link
        // "3>9:Z", a row without a number "null>70:A ...". For links the order and the flag are
        // left out.
        QStringList out;
        for (const auto& r : testDb.Rows(QStringLiteral(
                 "SELECT AssemblyNum, Device_Assembly, AssemblyType, MasterProdOrder, OKFlag "
                 "FROM device_assembly ORDER BY ID"))) {
            QString line =
                (r[0].isNull() ? QStringLiteral("null") : r[0]) + u'>' + r[1] + u':' + r[2];
            if (r[2] == QStringLiteral("A")) {
                line += QStringLiteral(" mpo ") + r[3] + QStringLiteral(" ok ") + r[4];
            }
            out << line;
        }
        return out;
    }
};

// --- lookups ------------------------------------------------------------------------

TEST_F(Assembly, LookupsTellNoRowFromEmptyTextNullAndZero) {
    // Each row feeds certain cases below. Device 101 has two rows that differ in number, order and
    // flag, so a lookup that took the later one would show: it must answer 2, 6000 and false, not
    // 3, 7000 and true.
    Row(1, 1, 100, "A", 5000, 1);  // device 100, assembly 1
    Row(2, 2, 101, "A", 6000, 0);  // device 101 twice: the first row counts
    Row(3, 3, 101, "A", 7000, 1);
    Row(4, QVariant(), 102, "A", 8000, 1);  // read-back never completed
    Row(5, 1, 2, "Z");                      // 1 -> 2
    Row(6, 1, 3, "D0");                     // 1 -> 3, retired
    Row(7, 2, 4, "Z");                      // 2 -> 4
    Row(8, 5, 105, "A", QVariant(), 1);     // no master production order

    struct Case {
        const char* name;
        std::function<ado::Variant(DbClass&)> call;
        ado::Variant expected;
    };
    // What "nothing found" looks like depends on the return type. The Variant lookups give an
    // empty Variant for no row but Null for a row whose number is NULL. The typed ones have to use
    // a value: 0 for the device, false for the flag, -1 for the master order. Assembly numbers
    // come back as text, hence Text("1") and not Number(1).
    const std::vector<Case> cases = {
        {"assembly of a member", [](DbClass& d) { return d.GetAssemblyfromDevID(100); }, Text("1")},
        {"assembly, first of two rows", [](DbClass& d) { return d.GetAssemblyfromDevID(101); },
         Text("2")},
        {"assembly never filled in", [](DbClass& d) { return d.GetAssemblyfromDevID(102); },
         ado::Variant::Null()},
        {"assembly of a stranger", [](DbClass& d) { return d.GetAssemblyfromDevID(999); },
         ado::Variant()},
        {"parent", [](DbClass& d) { return d.GetPrevAssembly(2); }, Text("1")},
        {"parent of a root", [](DbClass& d) { return d.GetPrevAssembly(1); }, ado::Variant()},
        {"parent over a retired link", [](DbClass& d) { return d.GetPrevAssembly(3); },
         ado::Variant()},
        {"first child", [](DbClass& d) { return d.GetNextAssembly(1); }, Text("2")},
        {"child of a leaf", [](DbClass& d) { return d.GetNextAssembly(4); }, ado::Variant()},
        {"device of an assembly", [](DbClass& d) { return Number(d.GetDevIdFromAssNr(1)); },
         Number(100)},
        {"device of no assembly", [](DbClass& d) { return Number(d.GetDevIdFromAssNr(999)); },
         Number(0)},
        {"OK flag 1", [](DbClass& d) { return ado::Variant(d.GetOKFlagInAssembly(100)); },
         ado::Variant(true)},
        {"OK flag of the first row",
         [](DbClass& d) { return ado::Variant(d.GetOKFlagInAssembly(101)); }, ado::Variant(false)},
        {"OK flag of a stranger",
         [](DbClass& d) { return ado::Variant(d.GetOKFlagInAssembly(999)); }, ado::Variant(false)},
        {"master order", [](DbClass& d) { return Number(d.GetMasterProdOrderFromDeviceID(100)); },
         Number(5000)},
        {"master order of the first row",
         [](DbClass& d) { return Number(d.GetMasterProdOrderFromDeviceID(101)); }, Number(6000)},
        {"master order of a stranger",
         [](DbClass& d) { return Number(d.GetMasterProdOrderFromDeviceID(999)); }, Number(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(c.call(*db)), Show(c.expected));
    }
    // A null that has to become a number fails instead of passing for 0.
    try {
        // Device 105 has a membership row, but its order is NULL. That must not be mixed up with
        // the -1 of a device without a row, so the conversion to a number throws.
        db->GetMasterProdOrderFromDeviceID(105);
        ADD_FAILURE() << "null master order converted";
    } catch (const ado::Error& e) {
        EXPECT_EQ(e.Number(), ado::kErrInvalidUseOfNull);
    }
    // Neither a lookup that finds nothing nor the failed conversion shows a dialog; the error goes
    // to the caller alone.
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Assembly, DeviceOfAssemblyZeroAsksNothingAndSharedNumbersAreFlagged) {
    Row(1, 1, 100, "A", 1);
    Row(2, 1, 101, "A", 1);  // brother
    // The counter belongs to the session of db, so statements sent by testDb do not disturb it.
    // The equality two lines down also relies on reading the counter not being counted as a
    // SELECT.
    const long before = SessionStatus(*db, "Com_select");
    EXPECT_EQ(db->GetDevIdFromAssNr(0), 0);
    EXPECT_EQ(SessionStatus(*db, "Com_select"), before);
    EXPECT_TRUE(dialogs->messages.empty());

    // Two devices share assembly 1. The method still answers with the first row's device, 100, and
    // throws nothing; the dialog is the only sign that the number was ambiguous.
    EXPECT_EQ(db->GetDevIdFromAssNr(1), 100);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text,
              QStringLiteral("Die Wurzel der DeviceID ist innerhalb der Assembly Tabelle nicht "
                             "eindeutig. \r\n Eine Korrektur der Datenbank ist notwendig"));
    EXPECT_EQ(dialogs->messages[0].title, QStringLiteral("Pellix"));
}

TEST_F(Assembly, FindRootWalksUpOneStatementPerLevel) {
    // The walk asks for the parent of the current number until no row answers, so n links cost n +
    // 1 statements. From 12 it asks for the parents of 12 (11), 11 (10) and 10 (none): three
    // statements, root 10. A number found in no link, like 99, costs one and is its own root.
    Row(1, 10, 11, "Z");  // 10 -> 11 -> 12 -> 13
    Row(2, 11, 12, "Z");
    Row(3, 12, 13, "Z");
    Row(4, 20, 21, "D0");  // retired: 21 stands alone
    Row(5, 20, 22, "D1");

    struct Case {
        Long start;
        Long root;
        long statements;
    };
    for (const Case c : {Case{10, 10, 1}, Case{12, 10, 3}, Case{13, 10, 4}, Case{21, 21, 1},
                         Case{22, 22, 1}, Case{99, 99, 1}}) {
        SCOPED_TRACE(c.start);
        // FindRootAssembly writes the root back into its argument, so it gets a copy, and both the
        // copy and the return value are checked.
        Long assNr = c.start;
        const long before = SessionStatus(*db, "Com_select");
        const ado::Variant root = db->FindRootAssembly(assNr);
        // Taken right after the call, before anything else can use the session and add to the
        // count.
        const long sent = SessionStatus(*db, "Com_select") - before;
        EXPECT_EQ(Show(root), Show(Number(c.root)));
        EXPECT_EQ(assNr, c.root);
        EXPECT_EQ(sent, c.statements);
    }
}

TEST_F(Assembly, FindRootStopsOnALoopOfLinks) {
    // From 30 the walk goes to 31, then 32, then 31 again, and stops there. The error names the
    // number met twice, 31, and not the start, which lies outside the loop. 40 leads back to
    // itself at the first step. Without this stop the walk would never end.
    Row(1, 31, 30, "Z");  // 31 -> 30
    Row(2, 32, 31, "Z");  // 32 -> 31
    Row(3, 31, 32, "Z");  // 31 -> 32: 31 and 32 are each other's parents
    Row(4, 40, 40, "Z");  // 40 is its own parent
    struct Case {
        Long start;
        Long closedAt;
    };
    for (const Case c : {Case{30, 31}, Case{40, 40}}) {
        SCOPED_TRACE(c.start);
        Long assNr = c.start;
        try {
            db->FindRootAssembly(assNr);
            ADD_FAILURE() << "no error";
        } catch (const ado::Error& e) {
            EXPECT_EQ(e.Number(), ado::kErrOwn);
            EXPECT_EQ(e.Description(), QStringLiteral("Assembly cycle at AssemblyNr = ") +
                                           QString::number(c.closedAt));
        }
    }
    // The walk throws without showing a report, unlike the editing methods that refuse below.
    EXPECT_TRUE(dialogs->messages.empty());
}

// --- editing ------------------------------------------------------------------------

TEST_F(Assembly, ZeroArgumentsAreReportedPassedOnAndWriteNothing) {
    // Device 11 in assembly 1, which hangs below 3: the table is not empty, so a refused call that
    // updated existing rows would show just as one that inserted.
    Row(1, 1, 11, "A", 1);
    Row(2, 3, 1, "Z");
    const QStringList before = Table();
    const QString noAss = QStringLiteral("Passed AssemblyNr = 0");
    struct Case {
        const char* name;
        std::function<void(DbClass&)> call;
        QString description;
        QString procedure;
    };
    // Each argument that must not be 0 has a case of its own, with the others non-zero, so no
    // check can hide behind another. The procedure in the report is not always the method called:
    // UpdateDevIDinAssembly reports as ReplaceDevID. The order number is not among the checked
    // arguments here.
    const std::vector<Case> cases = {
        {"create", [](DbClass& d) { d.CreateAssNrFromDivID(0, 5); },
         QStringLiteral("DeviceID = 0 !!! BITTE DIESEN FEHLER BEI VALTREK (QUADREL) MELDEN !!!"),
         QStringLiteral("CreateAssNrFromDivID")},
        {"child, child 0", [](DbClass& d) { d.AddChildToParentAssembly(0, 3); }, noAss,
         QStringLiteral("AddChildToParentAssembly")},
        {"child, parent 0", [](DbClass& d) { d.AddChildToParentAssembly(9, 0); }, noAss,
         QStringLiteral("AddChildToParentAssembly")},
        {"parent, child 0", [](DbClass& d) { d.AddParentToAllChildrenAssemblys(0, 3); }, noAss,
         QStringLiteral("AddParentToAllChildrenAssemblys")},
        {"parent, parent 0", [](DbClass& d) { d.AddParentToAllChildrenAssemblys(9, 0); }, noAss,
         QStringLiteral("AddParentToAllChildrenAssemblys")},
        {"brother, device 0", [](DbClass& d) { d.AddBrotherToAllBrotherAssemblys(0, 5); }, noAss,
         QStringLiteral("AddBrotherToAllBrotherAssemblys")},
        {"brother, number 0", [](DbClass& d) { d.AddBrotherToAllBrotherAssemblys(11, 0); }, noAss,
         QStringLiteral("AddBrotherToAllBrotherAssemblys")},
        {"between, new 0", [](DbClass& d) { d.AddNewDeviceBetweenChildAndParentAssembly(0, 1, 3); },
         noAss, QStringLiteral("AddNewDeviceBetweenChildAndParentAssembly")},
        {"between, child 0",
         [](DbClass& d) { d.AddNewDeviceBetweenChildAndParentAssembly(5, 0, 3); }, noAss,
         QStringLiteral("AddNewDeviceBetweenChildAndParentAssembly")},
        {"between, parent 0",
         [](DbClass& d) { d.AddNewDeviceBetweenChildAndParentAssembly(5, 1, 0); }, noAss,
         QStringLiteral("AddNewDeviceBetweenChildAndParentAssembly")},
        {"replace, substitute 0", [](DbClass& d) { d.UpdateDevIDinAssembly(11, 0, 1); },
         QStringLiteral("Passed DevID = 0"), QStringLiteral("ReplaceDevID")},
        {"replace, original 0", [](DbClass& d) { d.UpdateDevIDinAssembly(0, 12, 1); },
         QStringLiteral("Passed DevID = 0"), QStringLiteral("ReplaceDevID")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefusal(c.call, c.description, c.procedure, before);
    }
}

TEST_F(Assembly, CreateGivesTheDeviceANumberOfItsOwn) {
    // The number given is the ID of the new membership row. 1 and 2 are therefore expected only
    // because the table starts out empty with its ID counter at the beginning.
    const ado::Variant first = db->CreateAssNrFromDivID(11, 5000);
    EXPECT_EQ(Show(first), Show(Number(1)));
    // No test for an existing membership: a second call gives a second number.
    const ado::Variant second = db->CreateAssNrFromDivID(11, 6000);
    EXPECT_EQ(Show(second), Show(Number(2)));
    EXPECT_EQ(Table(), (QStringList{QStringLiteral("1>11:A mpo 5000 ok 0"),
                                    QStringLiteral("2>11:A mpo 6000 ok 0")}));
    // Gives 1 for each row whose ID equals its assembly number, so "1,1" says that both rows were
    // numbered from their own ID.
    EXPECT_EQ(
        testDb.Scalar(QStringLiteral("SELECT group_concat(ID = AssemblyNum) FROM device_assembly")),
        QStringLiteral("1,1"));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Assembly, LinksAreAddedOnceInEitherArgumentOrder) {
    // Both linking methods take the child first and the parent second, whatever their names
    // suggest, while the row stores the parent first: (9, 3) becomes "3>9:Z". That is why the same
    // arguments make a duplicate in either method below.
    EXPECT_EQ(Show(db->AddChildToParentAssembly(9, 3)), Show(ado::Variant()));
    EXPECT_EQ(Table(), QStringList{QStringLiteral("3>9:Z")});
    struct Case {
        const char* name;
        std::function<void(DbClass&)> call;
        QString procedure;
    };
    for (const Case& c :
         {Case{"child again", [](DbClass& d) { d.AddChildToParentAssembly(9, 3); },
               QStringLiteral("AddChildToParentAssembly")},
          Case{"as parent", [](DbClass& d) { d.AddParentToAllChildrenAssemblys(9, 3); },
               QStringLiteral("AddParentToAllChildrenAssemblys")}}) {
        SCOPED_TRACE(c.name);
        dialogs->Clear();
        EXPECT_THROW(c.call(*db), ado::Error);
        EXPECT_EQ(
            dialogs->MessageTexts(),
            QStringList{Report(QStringLiteral("Assembly entry already exists"), c.procedure)});
        EXPECT_EQ(Table(), QStringList{QStringLiteral("3>9:Z")});
    }
    dialogs->Clear();
    // A retired link is no link: it may be made again.
    testDb.Exec(QStringLiteral("UPDATE device_assembly SET AssemblyType = 'D0'"));
    // The link is made as a new row and the retired one stays as it was. The second call gives
    // child 9 another parent, which is allowed: only the same pair counts as a duplicate.
    db->AddParentToAllChildrenAssemblys(9, 3);
    db->AddParentToAllChildrenAssemblys(9, 4);
    EXPECT_EQ(Table(), (QStringList{QStringLiteral("3>9:D0"), QStringLiteral("3>9:Z"),
                                    QStringLiteral("4>9:Z")}));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Assembly, BrotherTakesOverTheLinksAndMembersOfTheOldNumber) {
    Row(7, 7, 50, "A", 1000, 1);  // device 50, assembly 7
    Row(8, 7, 51, "A", 1001, 0);  // its brother 51
    Row(5, 5, 60, "A", 2000, 1);  // assembly 5 with device 60
    Row(10, 3, 7, "Z");           // 3 -> 7
    Row(11, 7, 9, "Z");           // 7 -> 9
    Row(12, 8, 7, "D0");          // history stays history
    // The device's own number, 7, is looked up first and then replaced by 5 wherever it is live:
    // in the memberships of 50 and 51, in 3 -> 7 as child and in 7 -> 9 as parent. Orders and
    // flags stay with their devices, and the retired 8 -> 7 keeps the old number. The whole of
    // assembly 7 moves, not just the device named.
    db->AddBrotherToAllBrotherAssemblys(50, 5);
    EXPECT_EQ(Table(), (QStringList{QStringLiteral("5>60:A mpo 2000 ok 1"),
                                    QStringLiteral("5>50:A mpo 1000 ok 1"),
                                    QStringLiteral("5>51:A mpo 1001 ok 0"), QStringLiteral("3>5:Z"),
                                    QStringLiteral("5>9:Z"), QStringLiteral("8>7:D0")}));
    EXPECT_TRUE(dialogs->messages.empty());

    // Refusals, each writing nothing.
    struct Case {
        const char* name;
        Long device;
        Long brother;
        QString description;
    };
    // Added after the merge, so that a NULL number can be told from a missing row in the table
    // while both are refused with the same text, "AssemblyNr = 0".
    Row(20, QVariant(), 70, "A", 1);  // membership row without a number
    const QStringList before = Table();
    // The first case builds on the merge above: device 50 is in assembly 5 only since then. The
    // order of the two halves of this test matters.
    for (const Case& c :
         {Case{"already a member", 50, 5, QStringLiteral("Assembly entry already exists")},
          Case{"not in the tree", 99, 5, QStringLiteral("GetAssemblyfromDevID, AssemblyNr = 0")},
          Case{"number never filled in", 70, 5,
               QStringLiteral("GetAssemblyfromDevID, AssemblyNr = 0")}}) {
        SCOPED_TRACE(c.name);
        dialogs->Clear();
        try {
            db->AddBrotherToAllBrotherAssemblys(c.device, c.brother);
            ADD_FAILURE() << "no error";
        } catch (const ado::Error& e) {
            EXPECT_EQ(e.Number(), ado::kErrOwn);
            EXPECT_EQ(e.Description(), c.description);
        }
        EXPECT_EQ(
            dialogs->MessageTexts(),
            QStringList{Report(c.description, QStringLiteral("AddBrotherToAllBrotherAssemblys"))});
        EXPECT_EQ(Table(), before);
    }
}

TEST_F(Assembly, NewAssemblyIsTakenIntoTheOneLinkBetweenParentAndChild) {
    Row(1, 1, 2, "Z");  // 1 -> 2, the link to split
    Row(2, 1, 3, "Z");  // another child of 1
    Row(3, 4, 2, "Z");  // another parent of 2
    Row(4, 6, 2, "Z");
    Row(5, 1, 2, "Z");  // 1 -> 2 once more: moved as well
    // The arguments are new number, child, parent. Both 1 -> 2 rows are turned into 1 -> 5, but
    // only one row 5 -> 2 is added. The other child of 1 and the other parents of 2 keep their
    // links, so 2 is still reached directly from 4 and 6.
    EXPECT_EQ(Show(db->AddNewDeviceBetweenChildAndParentAssembly(5, 2, 1)), Show(ado::Variant()));
    EXPECT_EQ(Table(), (QStringList{QStringLiteral("1>5:Z"), QStringLiteral("1>3:Z"),
                                    QStringLiteral("4>2:Z"), QStringLiteral("6>2:Z"),
                                    QStringLiteral("1>5:Z"), QStringLiteral("5>2:Z")}));
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(Show(db->GetPrevAssembly(5)), Show(Text("1")));
    EXPECT_EQ(Show(db->GetNextAssembly(5)), Show(Text("2")));

    struct Case {
        const char* name;
        Long newAss, child, parent;
        QString description;
    };
    const QStringList before = Table();
    // The numbers are chosen so that just one rule is broken each time. In the first case 1 -> 3
    // exists, but 1 already has 5 as a child. In the second, 3 and 4 are both in the table with no
    // link from 4 to 3, so there is nothing to split.
    for (const Case& c :
         {Case{"parent already holds the new number", 5, 3, 1,
               QStringLiteral("Assembly entry already exists")},
          Case{"no link between them", 7, 3, 4, QStringLiteral("Assembly entry does not exist")}}) {
        SCOPED_TRACE(c.name);
        dialogs->Clear();
        try {
            db->AddNewDeviceBetweenChildAndParentAssembly(c.newAss, c.child, c.parent);
            ADD_FAILURE() << "no error";
        } catch (const ado::Error& e) {
            EXPECT_EQ(e.Number(), ado::kErrOwn);
            EXPECT_EQ(e.Description(), c.description);
        }
        EXPECT_EQ(dialogs->MessageTexts(),
                  QStringList{Report(c.description,
                                     QStringLiteral("AddNewDeviceBetweenChildAndParentAssembly"))});
        EXPECT_EQ(Table(), before);
    }
}

TEST_F(Assembly, ReplacedDeviceKeepsNumberLinksAndFlag) {
    Row(1, 1, 11, "A", 100, 1);
    Row(2, 2, 1, "Z");   // 2 -> 1
    Row(3, 3, 11, "Z");  // a link whose child number equals the device: untouched
    Row(4, 2, 20, "A", 200, 0);
    // Only the membership row changes, in its device and its order. The link 3 -> 11 holds the
    // same value in the same column, so an update that did not ask for type "A" would corrupt the
    // tree.
    EXPECT_EQ(Show(db->UpdateDevIDinAssembly(11, 12, 900)), Show(ado::Variant()));
    EXPECT_EQ(Table(),
              (QStringList{QStringLiteral("1>12:A mpo 900 ok 1"), QStringLiteral("2>1:Z"),
                           QStringLiteral("3>11:Z"), QStringLiteral("2>20:A mpo 200 ok 0")}));
    // A substitute whose device number happens to be an assembly number is
    // as good as any other.
    EXPECT_EQ(Show(db->UpdateDevIDinAssembly(12, 2, 901)), Show(ado::Variant()));
    EXPECT_EQ(Table(),
              (QStringList{QStringLiteral("1>2:A mpo 901 ok 1"), QStringLiteral("2>1:Z"),
                           QStringLiteral("3>11:Z"), QStringLiteral("2>20:A mpo 200 ok 0")}));
    EXPECT_TRUE(dialogs->messages.empty());

    // A substitute that sits in the tree already is refused: it would sit in two places.
    const QStringList before = Table();
    // By now device 2 sits in assembly 1, so it is both the original and, in the second round, its
    // own substitute. That is refused too: the check asks only whether the substitute has a
    // membership. The new order, 5, is not written either.
    for (const Long substitute : {Long{20}, Long{2}}) {
        SCOPED_TRACE(substitute);
        dialogs->Clear();
        EXPECT_THROW(db->UpdateDevIDinAssembly(2, substitute, 5), ado::Error);
        EXPECT_EQ(dialogs->MessageTexts(),
                  QStringList{Report(QStringLiteral("Assembly entry already exists"),
                                     QStringLiteral("ReplaceDevID"))});
        EXPECT_EQ(Table(), before);
    }
}

TEST_F(Assembly, WritesThatWouldMakeTheLinksLoopAreRefused) {
    // 5 -> 1 -> 2 -> 3, and 1 -> 4; device 50 in 5, device 10 in 1, device 30 in 3.
    Row(1, 5, 50, "A", 1);
    Row(2, 1, 10, "A", 1);
    Row(3, 3, 30, "A", 1);
    Row(4, 5, 1, "Z");
    Row(5, 1, 2, "Z");
    Row(6, 2, 3, "Z");
    Row(7, 1, 4, "Z");
    Row(8, 3, 5, "D0");     // retired: no loop through it
    Row(9, 6, 60, "A", 1);  // device 60 in 6, outside the tree
    const QStringList before = Table();
    // The expected text for a link that would close a loop. link(1, 2) says that 1 cannot go into
    // 2 because 2 is already inside 1, at whatever depth: link(5, 3) is expected although two
    // assemblies lie between them.
    const auto link = [](Long child, Long parent) {
        return QStringLiteral("Baugruppe ") + QString::number(child) +
               QStringLiteral(" kann nicht in Baugruppe ") + QString::number(parent) +
               QStringLiteral(" eingebaut werden, denn ") + QString::number(parent) +
               QStringLiteral(" ist bereits in ") + QString::number(child) +
               QStringLiteral(" eingebaut (Kreis im Baugruppenbaum). Nichts wurde geändert.");
    };
    const auto self = [](Long assNr) {
        return QStringLiteral("Baugruppe ") + QString::number(assNr) +
               QStringLiteral(
                   " kann nicht in sich selbst eingebaut werden. Nichts wurde geändert.");
    };
    // Joining two assemblies gives them one number, so a loop arises if either lies inside the
    // other. Moving device 10 from 1 to 3 would turn 1 -> 2 -> 3 into 3 -> 2 -> 3. The text is the
    // same for both directions.
    const auto brother = [](Long device, Long own, Long other) {
        return QStringLiteral("Gerät ") + QString::number(device) +
               QStringLiteral(" kann nicht in Baugruppe ") + QString::number(other) +
               QStringLiteral(" aufgenommen werden, denn seine Baugruppe ") + QString::number(own) +
               QStringLiteral(" und ") + QString::number(other) +
               QStringLiteral(
                   " sind ineinander eingebaut (Kreis im Baugruppenbaum). Nichts wurde "
                   "geändert.");
    };
    struct Case {
        const char* name;
        std::function<void(DbClass&)> call;
        QString description;
        QString procedure;
    };
    const QString child = QStringLiteral("AddChildToParentAssembly");
    const QString parent = QStringLiteral("AddParentToAllChildrenAssemblys");
    const QString between = QStringLiteral("AddNewDeviceBetweenChildAndParentAssembly");
    // For the insertion between two assemblies, the report names the half of the split that fails.
    // Putting 3 between 1 and 2 needs 3 -> 2, but 3 is already below 2, hence link(2, 3). Putting
    // 5 there needs 1 -> 5, but 1 is already below 5, hence link(5, 1).
    const std::vector<Case> cases = {
        {"child into itself", [](DbClass& d) { d.AddChildToParentAssembly(3, 3); }, self(3), child},
        {"parent made child of its child", [](DbClass& d) { d.AddChildToParentAssembly(1, 2); },
         link(1, 2), child},
        {"root made child of a leaf", [](DbClass& d) { d.AddChildToParentAssembly(5, 3); },
         link(5, 3), child},
        {"own parent", [](DbClass& d) { d.AddParentToAllChildrenAssemblys(4, 4); }, self(4),
         parent},
        {"leaf made parent of the root",
         [](DbClass& d) { d.AddParentToAllChildrenAssemblys(5, 3); }, link(5, 3), parent},
        {"brother inside its own child assembly",
         [](DbClass& d) { d.AddBrotherToAllBrotherAssemblys(10, 3); }, brother(10, 1, 3),
         QStringLiteral("AddBrotherToAllBrotherAssemblys")},
        {"brother into the assembly above it",
         [](DbClass& d) { d.AddBrotherToAllBrotherAssemblys(30, 1); }, brother(30, 3, 1),
         QStringLiteral("AddBrotherToAllBrotherAssemblys")},
        {"between: the parent itself",
         [](DbClass& d) { d.AddNewDeviceBetweenChildAndParentAssembly(1, 2, 1); }, self(1),
         between},
        {"between: a number below the child",
         [](DbClass& d) { d.AddNewDeviceBetweenChildAndParentAssembly(3, 2, 1); }, link(2, 3),
         between},
        {"between: a number above the parent",
         [](DbClass& d) { d.AddNewDeviceBetweenChildAndParentAssembly(5, 2, 1); }, link(5, 1),
         between},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefusal(c.call, c.description, c.procedure, before);
    }

    // A second parent, or a brother from outside, makes no loop.
    dialogs->Clear();
    // 3 now hangs below both 2 and 4, which themselves hang below 1. Two ways up to the same root
    // are no loop, so a check must look for the number itself on the way and not merely for one
    // seen twice.
    db->AddChildToParentAssembly(3, 4);
    db->AddBrotherToAllBrotherAssemblys(60, 3);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'\n').toStdString();
    EXPECT_EQ(Show(db->GetAssemblyfromDevID(60)), Show(Text("3")));
}

TEST_F(Assembly, DeleteRetiresEveryLinkToTheChildWithTheLiteralCount) {
    Row(1, 3, 9, "Z");   // 3 -> 9
    Row(2, 4, 9, "Z");   // 4 -> 9
    Row(3, 9, 10, "Z");  // 9 -> 10 stays: 9 is its parent
    Row(4, 5, 8, "Z");
    Row(5, 6, 8, "D*");  // LIKE 'D*' matches only this literal type
    // The argument is used as the child assembly's number, despite the method's name. The digit in
    // the new type counts the child's rows typed literally "D*": none for 9, so both its links
    // become D0, and one for 8, so its link becomes D1.
    EXPECT_EQ(Show(db->DeleteAssemblyWithDevID(9)), Show(ado::Variant()));
    EXPECT_EQ(Show(db->DeleteAssemblyWithDevID(8)), Show(ado::Variant()));
    const QStringList after = {QStringLiteral("3>9:D0"), QStringLiteral("4>9:D0"),
                               QStringLiteral("9>10:Z"), QStringLiteral("5>8:D1"),
                               QStringLiteral("6>8:D*")};
    EXPECT_EQ(Table(), after);
    // Retired links are not followed, so 9 is a root now, although the rows naming its former
    // parents are still there.
    Long start = 9;
    EXPECT_EQ(Show(db->FindRootAssembly(start)), Show(Number(9)));
    // Nothing left to retire.
    db->DeleteAssemblyWithDevID(9);
    EXPECT_EQ(Table(), after);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Assembly, OKFlagIsSetOnEveryMembershipRowOfTheDevice) {
    Row(1, 1, 11, "A", 1, 0);
    Row(2, 2, 11, "A", 1, 0);
    Row(3, 1, 11, "Z");  // a link whose child number equals the device: untouched
    for (const bool value : {true, false, true}) {
        SCOPED_TRACE(value);
        // Written and read back through DbClass first; the query below then looks at the rows
        // themselves, because GetOKFlagInAssembly reads only the first row and would not notice a
        // second one left behind.
        EXPECT_EQ(Show(db->SetOKFlagInAssembly(11, value)), Show(ado::Variant()));
        EXPECT_EQ(db->GetOKFlagInAssembly(11), value);
        const QString flag = value ? QStringLiteral("1") : QStringLiteral("0");
        // No WHERE, so the link row is part of the answer and has to stay 0: "1,1,0" after true,
        // "0,0,0" after false.
        EXPECT_EQ(testDb.Scalar(QStringLiteral(
                      "SELECT group_concat(OKFlag ORDER BY ID) FROM device_assembly")),
                  flag + u',' + flag + QStringLiteral(",0"));
    }
    db->SetOKFlagInAssembly(99, true);  // no membership row: nothing changes
    EXPECT_FALSE(db->GetOKFlagInAssembly(99));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Assembly, DatabaseErrorsFollowEachMethodsReportKind) {
    // All arguments below are non-zero and no number is linked to itself, so it is the closed
    // connection that fails and not one of the checks on the arguments.
    db->DbCon->Close();  // every statement now fails in the platform
    struct Case {
        const char* name;
        std::function<void(DbClass&)> call;
        const char* procedure;  // nullptr: no report
        bool passedOn;
    };
    // Three ways of handling a database error: SetOKFlagInAssembly reports it and returns as if
    // nothing had happened, the editing methods with a procedure name report it and pass it on,
    // and deleting and the root walk pass it on without a dialog. A caller of SetOKFlagInAssembly
    // cannot learn of the failure from an exception.
    const std::vector<Case> cases = {
        {"ok flag", [](DbClass& d) { d.SetOKFlagInAssembly(1, true); }, "SetOKFlagInAssembly",
         false},
        {"create", [](DbClass& d) { d.CreateAssNrFromDivID(1, 1); }, "CreateAssNrFromDivID", true},
        {"child", [](DbClass& d) { d.AddChildToParentAssembly(1, 2); }, "AddChildToParentAssembly",
         true},
        {"replace", [](DbClass& d) { d.UpdateDevIDinAssembly(1, 2, 3); }, "ReplaceDevID", true},
        {"delete", [](DbClass& d) { d.DeleteAssemblyWithDevID(1); }, nullptr, true},
        {"root",
         [](DbClass& d) {
             Long a = 1;
             d.FindRootAssembly(a);
         },
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->Clear();
        // Stays 0 if nothing is thrown, which is how the check below tells a swallowed error from
        // one passed on.
        long number = 0;
        QString description;
        try {
            c.call(*db);
        } catch (const ado::Error& e) {
            number = e.Number();
            description = e.Description();
        }
        EXPECT_EQ(number != 0, c.passedOn);
        if (c.procedure) {
            ASSERT_EQ(dialogs->messages.size(), 1u);
            const QString text = dialogs->messages[0].text;
            // With a swallowed error there is no number to compare with, so for every reported
            // case only the negative sign at the start and the procedure at the end are fixed
            // here.
            EXPECT_TRUE(text.startsWith(QStringLiteral("Error -"))) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QStringLiteral(") in procedure ") +
                                      QString::fromUtf8(c.procedure) +
                                      QStringLiteral(" of Klassenmodul AssemblyDbClass")))
                << text.toStdString();
            if (c.passedOn) {
                // The same error comes through: number and description.
                EXPECT_TRUE(text.startsWith(QStringLiteral("Error ") + QString::number(number) +
                                            QStringLiteral(" (") + description + u')'))
                    << text.toStdString();
            }
        } else {
            EXPECT_TRUE(dialogs->messages.empty());
        }
    }
}

}  // namespace
