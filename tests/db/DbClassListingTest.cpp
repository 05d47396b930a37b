// The sub-assembly listing and its production-code count.
#include "DbClassTestSupport.h"
#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace {

// One field as "kind value": a field never set reads "-", the empty text "''".
QString ShowField(const ado::Variant& v) {
    // The kinds of missing value are told apart before any text is read: device 8 in SingleDevices
    // has no article ("-") but an empty serial number ("''"), and a plain ToText would hide that
    // difference.
    if (v.IsEmpty()) {
        return QStringLiteral("-");
    }
    if (v.IsNull()) {
        return QStringLiteral("null");
    }
    return v.IsText() && v.ToText().isEmpty() ? QStringLiteral("''") : v.ToText();
}

// The rows from the current one to the end, "ArtNr|SerNr|ProdCode".
QStringList Listing(ado::Recordset& rs) {
    // Reading starts wherever the cursor stands and leaves it at the end, so a second call on the
    // same recordset gives nothing. A caller whose listing failed halfway has to call MoveFirst
    // before this.
    QStringList out;
    while (!rs.IsEOF()) {
        out << ShowField(rs.Fields(QStringLiteral("ArtNr")).Value()) + u'|' +
                   ShowField(rs.Fields(QStringLiteral("SerNr")).Value()) + u'|' +
                   ShowField(rs.Fields(QStringLiteral("ProdCode")).Value());
        rs.MoveNext();
    }
    return out;
}

// Builds assembly trees in device_assembly, where two kinds of row share the columns. A Member row
// (type 'A') puts a device into an assembly; a Link row puts one assembly into another, so its
// Device_Assembly holds an assembly number, not a device number. The listing runs from a device to
// its assembly, over the links to child assemblies, and on to their members.
struct SubAssemblyListing : DbClassFixture {
    void Member(int id, int assNr, int device) {
        testDb.Exec(QStringLiteral("INSERT INTO device_assembly (ID, AssemblyNum, Device_Assembly, "
                                   "AssemblyType, MasterProdOrder) VALUES (?, ?, ?, 'A', 1)"),
                    {id, assNr, device});
    }
    // Type 'Z' is a link that the listing follows; BuildExample passes "D0" for the retired one,
    // which it must not follow.
    void Link(int id, int parent, int child, const char* type = "Z") {
        testDb.Exec(QStringLiteral("INSERT INTO device_assembly (ID, AssemblyNum, Device_Assembly, "
                                   "AssemblyType) VALUES (?, ?, ?, ?)"),
                    {id, parent, child, QString::fromUtf8(type)});
    }
    // Codes, serial numbers and article numbers in the order given, each a
    // moment after the one before.
    void Codes(int device, const QStringList& codes) {
        for (const QString& c : codes) {
            testDb.Exec(QStringLiteral("INSERT INTO device_productioncode (DeviceID, "
                                       "ProductionCode) VALUES (?, ?)"),
                        {device, c});
        }
    }
    void Serials(int device, const QStringList& serials) {
        for (const QString& s : serials) {
            testDb.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber) "
                                       "VALUES (?, ?)"),
                        {device, s});
        }
    }
    void Article(int device, const QString& artNr) {
        testDb.Exec(
            QStringLiteral("INSERT INTO device_productcode (DevID, ProductCode) VALUES (?, ?)"),
            {device, artNr});
    }

    // P (1) holds assembly C (20) with members M1 (2) and M2 (3); C holds
    // assembly 30 with member N (4). P's brother B (6) and Q (5) behind a
    // retired link are not part of P's listing.
    void BuildExample() {
        // The first argument is only the row's ID; the tree hangs on the second and third. P and B
        // share assembly 10, so starting from P must not bring in B, although both are members of
        // the same assembly.
        Member(10, 10, 1);
        Member(11, 10, 6);
        Member(20, 20, 2);
        Member(21, 20, 3);
        Member(30, 30, 4);
        Member(40, 40, 5);
        Link(50, 10, 20);
        Link(51, 20, 30);
        Link(52, 10, 40, "D0");
        Codes(1, {QStringLiteral("P1")});
        // The blanks around P2 must be gone in the listing, which expects "P2".
        Codes(2, {QStringLiteral(" P2 ")});
        Codes(4, {QStringLiteral("P4a"), QStringLiteral("P4b")});
        Codes(5, {QStringLiteral("P5")});
        Codes(6, {QStringLiteral("P6")});
        Serials(1, {QStringLiteral("SN-P")});
        Serials(2, {QStringLiteral("SN-M1")});
        Serials(3, {QStringLiteral("SN-M2")});
        // Of several serial numbers only the latest is listed, here SN-N, whereas each production
        // code gets a row of its own.
        Serials(4, {QStringLiteral("SN-N-old"), QStringLiteral("SN-N")});
        Article(1, QStringLiteral("ART-P"));
        Article(2, QStringLiteral("ART-M1"));
        Article(4, QStringLiteral("ART-N"));
    }
};

// Device N has two codes, so it takes two rows, with article and serial number repeated in both.
const QStringList kNRows = {QStringLiteral("ART-N|SN-N|P4a"), QStringLiteral("ART-N|SN-N|P4b")};

// Seven rows are expected: P, M1, N twice below M1, M2, N twice below M2. The code count is 6, not
// 7, because M2 has a row but no code, while N's two codes count once for each member above it.
TEST_F(SubAssemblyListing, DepthFirstWithTheSubAssemblyOnceForEachMember) {
    BuildExample();
    ado::Recordset rs;
    EXPECT_EQ(db->GetSubAssemblysRsFromDeviceID(1, rs), 0);
    ASSERT_EQ(rs.State(), ado::adStateOpen);
    EXPECT_EQ(rs.CurrentIndex(), 0);  // on the first row
    EXPECT_EQ(rs.LockType, ado::adLockBatchOptimistic);
    ASSERT_EQ(rs.FieldCount(), 3);
    for (const char* name : {"ArtNr", "SerNr", "ProdCode"}) {
        SCOPED_TRACE(name);
        // The type is a fixed-length one, yet the texts compared below carry no padding blanks.
        EXPECT_EQ(rs.Fields(QString::fromUtf8(name)).Type(), ado::adChar);
        EXPECT_EQ(rs.Fields(QString::fromUtf8(name)).DefinedSize(), 25);
    }
    const QStringList expected =
        QStringList{QStringLiteral("ART-P|SN-P|P1"), QStringLiteral("ART-M1|SN-M1|P2")} + kNRows +
        QStringList{QStringLiteral("-|SN-M2|-")} + kNRows;
    EXPECT_EQ(Listing(rs), expected);
    rs.Close();
    EXPECT_EQ(db->GetNrOfProdCodesOfAssembly(1), 6);
    EXPECT_TRUE(dialogs->messages.empty());

    // The same open recordset again, for M1: only what lies below M1 is added.
    ado::Recordset twice;
    // The first call finds a closed recordset, creates the fields and lists P itself. The second
    // finds it open and adds N's two rows but not M1's own, which makes 7 + 2 = 9 rows, with the
    // cursor back on the first.
    db->GetSubAssemblysRsFromDeviceID(1, twice);
    db->GetSubAssemblysRsFromDeviceID(2, twice);
    EXPECT_EQ(twice.CurrentIndex(), 0);
    EXPECT_EQ(Listing(twice), expected + kNRows);
}

TEST_F(SubAssemblyListing, SingleDevices) {
    Member(70, 70, 7);
    Codes(7, {QStringLiteral("PA"), QStringLiteral("PB")});
    Serials(7, {QStringLiteral("SN-7")});
    Article(7, QStringLiteral("ART-7"));
    Member(80, 80, 8);  // nothing recorded for device 8
    Member(90, 90, 9);
    Codes(9, {QStringLiteral("")});  // a code that is the empty text counts as none
    struct Case {
        Long device;
        QStringList rows;
        Integer codes;
    };
    // Device 8 has no code row and shows "-", device 9 has one with an empty text and shows "''".
    // Both still get one row in the listing and a code count of 0.
    for (const Case& c :
         {Case{7, {QStringLiteral("ART-7|SN-7|PA"), QStringLiteral("ART-7|SN-7|PB")}, 2},
          Case{8, {QStringLiteral("-|''|-")}, 0}, Case{9, {QStringLiteral("-|''|''")}, 0}}) {
        SCOPED_TRACE(c.device);
        ado::Recordset rs;
        db->GetSubAssemblysRsFromDeviceID(c.device, rs);
        EXPECT_EQ(Listing(rs), c.rows);
        EXPECT_EQ(db->GetNrOfProdCodesOfAssembly(c.device), c.codes);
    }
}

TEST_F(SubAssemblyListing, AChainTwentyThousandLevelsDeepIsListedCompletely) {
    // Device n in assembly n, assembly n holding n + 1; one code each.
    constexpr int kLevels = 20000;
    const QString seq =
        QStringLiteral(
            " FROM (WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < %1) "
            "SELECT n FROM s) AS chain")
            .arg(kLevels);
    // The sequence takes 19999 recursive steps, so the limit is raised above that. It is a session
    // setting and works only because the inserts below run on the same connection.
    testDb.Exec(QStringLiteral("SET SESSION max_recursive_iterations = 100000"));
    testDb.Exec(QStringLiteral("INSERT INTO device_assembly (ID, AssemblyNum, Device_Assembly, "
                               "AssemblyType, MasterProdOrder) SELECT n, n, n, 'A', 1") +
                seq);
    // Link IDs start at 20001, clear of the member rows' 1 to 20000. The condition n < 20000
    // leaves the last assembly without a child, which gives 19999 links.
    testDb.Exec(QStringLiteral("INSERT INTO device_assembly (ID, AssemblyNum, Device_Assembly, "
                               "AssemblyType) SELECT n + %1, n, n + 1, 'Z'")
                    .arg(kLevels) +
                seq + QStringLiteral(" WHERE n < %1").arg(kLevels));
    testDb.Exec(QStringLiteral("INSERT INTO device_productioncode (DeviceID, ProductionCode) "
                               "SELECT n, CONCAT('P', n)") +
                seq);

    ado::Recordset rs;
    EXPECT_EQ(db->GetSubAssemblysRsFromDeviceID(1, rs), 0);
    // ASSERT stops here if rows are missing, so that the loop does not read past the end; inside
    // the loop it stops at the first wrong code instead of reporting thousands.
    ASSERT_EQ(rs.RecordCount(), kLevels);
    EXPECT_EQ(rs.CurrentIndex(), 0);
    for (int n = 1; n <= kLevels; ++n) {
        ASSERT_EQ(rs.Fields(QStringLiteral("ProdCode")).Value().ToText(),
                  QStringLiteral("P") + QString::number(n));
        rs.MoveNext();
    }
    rs.Close();
    // Device 19999 counts its own code and that of device 20000 below it.
    EXPECT_EQ(db->GetNrOfProdCodesOfAssembly(19999), 2);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(SubAssemblyListing, FailuresKeepTheRowsAddedBefore) {
    // A device outside the tree has no number to look for children with.
    Codes(99, {QStringLiteral("P99")});
    ado::Recordset rs;
    try {
        db->GetSubAssemblysRsFromDeviceID(99, rs);
        ADD_FAILURE() << "no error";
    } catch (const ado::Error& e) {
        EXPECT_EQ(e.Number(), ado::kErrRejected);
    }
    // A successful call puts the cursor on the first row; after an error it may stand elsewhere,
    // and Listing would miss the rows before it.
    rs.MoveFirst();
    EXPECT_EQ(Listing(rs), QStringList{QStringLiteral("-|''|P99")});
    EXPECT_THROW(db->GetNrOfProdCodesOfAssembly(99), ado::Error);

    // Links that lead back up: 110 -> 120 -> 110.
    Member(110, 110, 11);
    Member(120, 120, 12);
    Link(130, 110, 120);
    Link(131, 120, 110);
    Codes(12, {QStringLiteral("P12")});
    ado::Recordset cycle;
    try {
        db->GetSubAssemblysRsFromDeviceID(11, cycle);
        ADD_FAILURE() << "no error";
    } catch (const ado::Error& e) {
        // kErrOwn marks an error raised by the program itself, unlike the server's refusal
        // (kErrRejected) above.
        EXPECT_EQ(e.Number(), ado::kErrOwn);
        EXPECT_EQ(e.Description(), QStringLiteral("Assembly cycle at AssemblyNr = 110"));
    }
    cycle.MoveFirst();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(Listing(cycle), (QStringList{QStringLiteral("-|''|-"), QStringLiteral("-|''|P12")}));
    EXPECT_THROW(db->GetNrOfProdCodesOfAssembly(11), ado::Error);
    EXPECT_TRUE(dialogs->messages.empty());
}

}  // namespace
