// Production data: the latest-row lookups, the ERP copies, and recording
// production codes, order numbers and article numbers.
#include "DbClassTestSupport.h"
#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "support/TestDb.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// Shown when the code belongs to another device that is itself part of an assembly.
const QString kInOtherAssembly = QStringLiteral(
    "Produktionscode wurde bereits einem anderen Artikel in einem anderen Zusammenbau zugewiesen");
// Shown for the other refused holders: the same device again, or a device that is in no assembly.
const QString kUsedAlready = QStringLiteral(
    "Produktionscode wurde bereits verwendet und kann nicht nocheinmal zugewiesen werden.");

// Fixture for the production data that hangs on a device. At writes rows with a fixed date
// directly through testDb, the tests then call db, and Codes and ArticleRows read the tables back
// as short texts. Because the dates lie in 2024, rows that db records during a test sort after the
// prepared ones.
struct Production : DbClassFixture {
    // Rows with a CreationDate of their own: minute `minute` of one day, so
    // that the latest row is never simply the last one inserted.
    void At(const QString& table, const QString& column, int device, const QString& value,
            int minute) {
        // device_productcode names its device column differently from the other tables used here.
        const QString devColumn = table == QStringLiteral("device_productcode")
                                      ? QStringLiteral("DevID")
                                      : QStringLiteral("DeviceID");
        // Table and column names cannot be bound as parameters, so they are joined into the text,
        // while the values are bound. Minute 30 becomes 08:30.
        testDb.Exec(QStringLiteral("INSERT INTO ") + table + u'(' + devColumn + u',' + column +
                        QStringLiteral(", CreationDate) VALUES (?, ?, "
                                       "TIMESTAMPADD(MINUTE, ?, '2024-03-01 08:00:00'))"),
                    {device, value, minute});
    }

    QStringList Codes() {
        QStringList out;
        for (const auto& r : testDb.Rows(QStringLiteral(
                 "SELECT DeviceID, ProductionCode FROM device_productioncode ORDER BY "
                 "CreationDate, DeviceID"))) {
            // Gives "device:code", for example "5:P500".
            out << r[0] + u':' + r[1];
        }
        return out;
    }

    QStringList ArticleRows() {
        QStringList out;
        for (const auto& r : testDb.Rows(QStringLiteral(
                 "SELECT DevID, ProductCode, Suffix FROM device_productcode ORDER BY "
                 "CreationDate, DevID"))) {
            // A NULL suffix arrives as a null QString and is written out as "null", so that it
            // cannot pass for an empty text or for 0.
            out << r[0] + u':' + r[1] + u':' + (r[2].isNull() ? QStringLiteral("null") : r[2]);
        }
        return out;
    }
};

TEST_F(Production, LookupsGiveTheLatestRowOrTheirOwnNoRowValue) {
    const QString sn = QStringLiteral("SerialNumber");
    // The newer row goes in first, so a lookup that took the last row inserted would answer S-OLD.
    // Its trailing blank must not appear in the result.
    At(QStringLiteral("device_serialnumber"), sn, 1, QStringLiteral("S-NEW "), 30);
    At(QStringLiteral("device_serialnumber"), sn, 1, QStringLiteral("S-OLD"), 10);
    const QString pa = QStringLiteral("ProductionOrderNumber");
    At(QStringLiteral("device_productionordernumber"), pa, 1, QStringLiteral("PA-OLD"), 5);
    At(QStringLiteral("device_productionordernumber"), pa, 1, QStringLiteral(" PA-NEW"), 50);
    // The order number's latest row is the middle one of three inserts, so neither end of the
    // insertion order gives the right answer.
    At(QStringLiteral("device_productionordernumber"), pa, 1, QStringLiteral("PA-MID"), 20);
    const QString pc = QStringLiteral("ProductionCode");
    At(QStringLiteral("device_productioncode"), pc, 1, QStringLiteral(" P100 "), 1);
    At(QStringLiteral("device_productioncode"), pc, 1, QStringLiteral("P101"), 2);
    // Device 3 has exactly one code because GetProdCodeWithDevID is tested on it: no order among
    // several codes is asserted there.
    At(QStringLiteral("device_productioncode"), pc, 3, QStringLiteral("P300"), 2);
    At(QStringLiteral("device_productcode"), QStringLiteral("ProductCode"), 1,
       QStringLiteral(" ART-NEW "), 40);
    At(QStringLiteral("device_productcode"), QStringLiteral("ProductCode"), 1,
       QStringLiteral("ART-OLD"), 10);
    // The article number is stored with blanks on both sides. The name lookup below is given the
    // leading blank too, and both results are expected trimmed.
    testDb.Exec(
        QStringLiteral("INSERT INTO productionorder_khk (ProductionOrderNumber, "
                       "ProductCode, Name) VALUES ('PA-1', ' ART-1 ', ' Netzteil 24V ')"));

    // The lookups return different types, so each call is wrapped to give a Variant and one loop
    // can check them all.
    struct Case {
        const char* name;
        std::function<ado::Variant(DbClass&)> call;
        ado::Variant expected;
    };
    // Device 2 has no rows in any table and stands for "none". What that gives depends on the
    // lookup: article number, production code and article name return an empty Variant, serial
    // number and order number an empty text, the counts 0. Callers have to test for the right one.
    const ado::Variant dev1(1L), dev2(2L), dev3(3L);
    const std::vector<Case> cases = {
        {"article number", [&](DbClass& d) { return d.GetArtNrFromDevID(dev1); }, Text("ART-NEW")},
        {"article number, none", [&](DbClass& d) { return d.GetArtNrFromDevID(dev2); },
         ado::Variant()},
        {"article number, device as text",
         [&](DbClass& d) { return d.GetArtNrFromDevID(Text(" 1 ")); }, Text("ART-NEW")},
        {"serial number", [](DbClass& d) { return ado::Variant(d.GetSerNrFromDeviceID(1)); },
         Text("S-NEW")},
        {"serial number, none", [](DbClass& d) { return ado::Variant(d.GetSerNrFromDeviceID(2)); },
         Text("")},
        {"order number", [](DbClass& d) { return d.GetPaNrWithDevId(1); }, Text("PA-NEW")},
        {"order number, none", [](DbClass& d) { return d.GetPaNrWithDevId(2); }, Text("")},
        {"a production code", [&](DbClass& d) { return d.GetProdCodeWithDevID(dev3); },
         Text("P300")},
        {"a production code, none", [&](DbClass& d) { return d.GetProdCodeWithDevID(dev2); },
         ado::Variant()},
        {"code count",
         [](DbClass& d) { return ado::Variant(long{d.GetNumberOfProdctionCodesFromDevID(1)}); },
         ado::Variant(2L)},
        {"code count, none",
         [](DbClass& d) { return ado::Variant(long{d.GetNumberOfProdctionCodesFromDevID(2)}); },
         ado::Variant(0L)},
        {"serial count",
         [](DbClass& d) { return ado::Variant(long{d.GetNumberOfSerialsFromDevID(1)}); },
         ado::Variant(2L)},
        {"serial count, none",
         [](DbClass& d) { return ado::Variant(long{d.GetNumberOfSerialsFromDevID(2)}); },
         ado::Variant(0L)},
        {"code recorded", [](DbClass& d) { return ado::Variant(d.CheckProdCode(Text("P101"))); },
         ado::Variant(true)},
        {"code not recorded",
         [](DbClass& d) { return ado::Variant(d.CheckProdCode(Text("P999"))); },
         ado::Variant(false)},
        {"article name",
         [](DbClass& d) { return d.GetProdDescriptionFromArtNrKHK(QStringLiteral(" ART-1")); },
         Text("Netzteil 24V")},
        {"article name, none",
         [](DbClass& d) { return d.GetProdDescriptionFromArtNrKHK(QStringLiteral("ART-2")); },
         ado::Variant()},
        {"article of an order",
         [](DbClass& d) { return ado::Variant(d.GetArtNrFromPaNrKHK(QStringLiteral("PA-1"))); },
         Text("ART-1")},
        {"article of no order",
         [](DbClass& d) { return ado::Variant(d.GetArtNrFromPaNrKHK(QStringLiteral("PA-2"))); },
         Text("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared in Show's text form, where an empty Variant reads "empty", so a failure prints
        // both values readably.
        EXPECT_EQ(Show(c.call(*db)), Show(c.expected));
    }
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Production, EmptyDeviceIsNoDeviceWithoutAskingTheDatabase) {
    // Counts the SELECT statements of db's own session. The second reading has to come before
    // GetProdCodeXWithDevId below, which does send a statement.
    const long before = SessionStatus(*db, "Com_select");
    EXPECT_EQ(Show(db->GetArtNrFromDevID(ado::Variant())), "empty");
    EXPECT_EQ(Show(db->GetProdCodeWithDevID(ado::Variant())), "empty");
    EXPECT_EQ(SessionStatus(*db, "Com_select"), before);
    // The n-th code has no such test: the statement without a number is refused.
    try {
        db->GetProdCodeXWithDevId(ado::Variant(), ado::Variant(1L));
        ADD_FAILURE() << "no error";
    } catch (const ado::Error& e) {
        EXPECT_EQ(e.Number(), ado::kErrRejected);
    }
    // A device number that is not a number never reaches a statement.
    EXPECT_THROW(db->GetArtNrFromDevID(Text("1 OR 1=1")), ado::Error);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Production, SuffixOfTheLatestArticleRowIsWrittenBackUnlessNull) {
    // Device 1's latest row (10:00) stands between the two older ones. Device 2's latest row has a
    // NULL suffix although its older row holds 5, so a 5 coming back would mean that the wrong row
    // was read.
    testDb.Exec(QStringLiteral(
        "INSERT INTO device_productcode (DevID, ProductCode, Suffix, CreationDate) VALUES "
        "(1, 'A-1', 1, '2024-03-01 08:00'), (1, 'A-3', 3, '2024-03-01 10:00'), "
        "(1, 'A-2', 2, '2024-03-01 09:00'), (2, 'B-1', 5, '2024-03-01 08:00'), "
        "(2, 'B-2', NULL, '2024-03-01 09:00')"));
    struct Case {
        long device;
        ado::Variant suffixIn;
        const char* artNr;  // nullptr: no row
        ado::Variant suffixOut;
    };
    // The suffix passed in is overwritten only by a value: 7 becomes the text "3" for device 1,
    // but stays 7 for device 2 (NULL) and "x" for device 3 (no row). A caller cannot tell from the
    // suffix alone whether it was read or is still its own.
    for (const Case& c :
         {Case{1, ado::Variant(7L), "A-3", Text("3")},
          Case{2, ado::Variant(7L), "B-2", ado::Variant(7L)},
          Case{2, ado::Variant(), "B-2", ado::Variant()}, Case{3, Text("x"), nullptr, Text("x")}}) {
        SCOPED_TRACE(c.device);
        // The call writes into its argument, so each case works on a copy.
        ado::Variant suffix = c.suffixIn;
        const ado::Variant artNr = db->GetArtNrFromDevID(ado::Variant(c.device), suffix);
        EXPECT_EQ(Show(artNr), c.artNr ? Show(Text(c.artNr)) : "empty");
        EXPECT_EQ(Show(suffix), Show(c.suffixOut));
    }
}

TEST_F(Production, NthLatestProductionCode) {
    const QString pc = QStringLiteral("ProductionCode");
    At(QStringLiteral("device_productioncode"), pc, 1, QStringLiteral("c2"), 20);
    At(QStringLiteral("device_productioncode"), pc, 1, QStringLiteral(" c3 "), 30);
    At(QStringLiteral("device_productioncode"), pc, 1, QStringLiteral("c1"), 10);
    struct Case {
        ado::Variant number;
        const char* code;
    };
    // Number 1 is the latest code and higher numbers go back in time. Anything below 1, or an
    // empty number, counts as 1, while a number past the last code gives an empty text instead of
    // the oldest code.
    for (const Case& c :
         {Case{ado::Variant(1L), "c3"}, Case{ado::Variant(2L), "c2"}, Case{ado::Variant(3L), "c1"},
          Case{ado::Variant(4L), ""}, Case{ado::Variant(5L), ""}, Case{ado::Variant(0L), "c3"},
          Case{ado::Variant(-3L), "c3"}, Case{Text("2"), "c2"}, Case{ado::Variant(), "c3"}}) {
        SCOPED_TRACE(Show(c.number));
        const QString code = db->GetProdCodeXWithDevId(ado::Variant(1L), c.number);
        EXPECT_EQ(code, QString::fromUtf8(c.code));
        // Qt's comparison treats a null QString and an empty one as equal, so the line above would
        // not notice a null result.
        EXPECT_FALSE(code.isNull());
    }
    EXPECT_EQ(db->GetProdCodeXWithDevId(ado::Variant(2L), ado::Variant(1L)), QString());
}

TEST_F(Production, BillOfMaterialsReadsHighestOrLowestVariation) {
    // Inserted so that neither the first nor the last row is an answer.
    testDb.Exec(QStringLiteral(
        "INSERT INTO productioncode_count_khk (BillOfMaterials, Variation, TestRequired, "
        "SerialNumberCount, ProductionCodeCount) VALUES "
        "('BOM-A', 2, 0, 12, 22), ('BOM-A', 3, -1, 13, 23), ('BOM-A', 1, 0, 11, 21), "
        "('BOM-A', 2, 0, 12, 22), ('BOM-B', 1, 1, 2, 3), ('BOM-C', 4, 0, 0, 0)"));
    struct Case {
        const char* bill;
        bool testRequired;
        Integer serNrCount;
        Integer prodCodeCount;
    };
    // BOM-A takes the test flag and the serial count from its highest variation (3: -1 and 13) but
    // the code count from its lowest (1: 21). BOM-B's flag 1 reads as false where -1 reads as
    // true. BOM-C has a row of zeros and BOM-X no row at all, and the results are the same.
    for (const Case& c : {Case{"BOM-A", true, 13, 21}, Case{"BOM-B", false, 2, 3},
                          Case{"BOM-C", false, 0, 0}, Case{"BOM-X", false, 0, 0}}) {
        SCOPED_TRACE(c.bill);
        const QString bill = QString::fromUtf8(c.bill);
        EXPECT_EQ(db->GetTestReqiredFromBillOfMat(bill), c.testRequired);
        EXPECT_EQ(db->GetSerNrCountFromBillOfMat(bill), c.serNrCount);
        EXPECT_EQ(db->GetProdCodeCountFromBillOfMat(bill), c.prodCodeCount);
    }
}

TEST_F(Production, ProductionCodeGoesToOneDeviceOnly) {
    testDb.Exec(QStringLiteral(
        "INSERT INTO device_productioncode (DeviceID, ProductionCode, CreationDate) VALUES "
        "(6, 'P600', '2024-03-01 08:00'), (5, 'P500', '2024-03-01 08:00'), "
        "(7, 'P700', '2024-03-01 08:00'), (6, 'X1', '2024-03-01 08:00')"));
    // Devices 6 and 5 are put into different assemblies, so P600 is held in an assembly other than
    // that of device 5, which asks for it.
    testDb.Exec(QStringLiteral(
        "INSERT INTO device_assembly (ID, AssemblyNum, Device_Assembly, AssemblyType) VALUES "
        "(1, 1, 6, 'A'), (2, 2, 5, 'A')"));  // 6 and 5 are in the tree, 7 is not
    const QStringList before = Codes();
    struct Case {
        const char* name;
        const char* code;
        Long device;
        bool recorded;
        QString message;  // empty: none
    };
    // The cases run on the same tables and build on each other. X1 is already recorded for device
    // 6 and still goes to device 5, because the check for a holder is made only for texts that
    // count as production codes.
    const std::vector<Case> cases = {
        {"held in another assembly", "P600", 5, false, kInOtherAssembly},
        {"held by the device itself", "P500", 5, false, kUsedAlready},
        {"held outside the tree", "P700", 5, false, kUsedAlready},
        {"free, with blanks around it", "  P800 ", 5, true, QString()},
        {"not a production code: no holder is looked for", "X1", 5, true, QString()},
    };
    QStringList expected = before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a message from an earlier case would be counted for the next one.
        dialogs->Clear();
        // Needs to be a variable: the method trims the caller's text in place, as checked after
        // the call.
        QString code = QString::fromUtf8(c.code);
        EXPECT_EQ(db->InsertProdCodeWithDevID(code, c.device), c.recorded);
        EXPECT_EQ(code, QString::fromUtf8(c.code).trimmed());
        EXPECT_EQ(dialogs->MessageTexts(),
                  c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (c.recorded) {
            expected << QString::number(c.device) + u':' + code;
        }
        // Comparing the leading part shows which row is wrong; the size check below catches rows
        // beyond the expected ones. Together they also prove that a refused code left nothing
        // behind.
        EXPECT_EQ(Codes().mid(0, expected.size()), expected);
        EXPECT_EQ(Codes().size(), expected.size());
    }
}

TEST_F(Production, ProductionCodeErrorsEndInFalse) {
    // Too long for its column: refused by the server, no message of its own.
    QString tooLong = QStringLiteral("P") + QString(80, u'1');
    EXPECT_FALSE(db->InsertProdCodeWithDevID(tooLong, 5));
    EXPECT_TRUE(dialogs->messages.empty());

    // The server gone is no refusal: the worker reads that the link is lost.
    TestDb::KillServer();
    QString code = QStringLiteral("P900");
    // Starts as true so that a call that throws also fails the check on the result below.
    bool recorded = true;
    try {
        recorded = db->InsertProdCodeWithDevID(code, 5);
    } catch (...) {
        ADD_FAILURE() << "error passed on";
    }
    // The order matters: testDb lost its own connection with the server and can reconnect only
    // once it runs again. The row count below needs that connection.
    TestDb::StartServer();
    testDb.Reconnect();
    EXPECT_FALSE(recorded);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    // Only the fixed beginning is compared, up to the line break; what follows it is left open.
    EXPECT_TRUE(dialogs->messages[0].text.startsWith(QStringLiteral(
        "Die Verbindung zur Datenbank ist unterbrochen. Bitte erneut versuchen; besteht der "
        "Fehler weiter, die IT verständigen.\n")))
        << dialogs->messages[0].text.toStdString();
    EXPECT_EQ(testDb.Scalar(QStringLiteral("SELECT Count(*) FROM device_productioncode")),
              QStringLiteral("0"));
}

TEST_F(Production, OrderAndArticleNumbersAreRecorded) {
    // The text is trimmed in the caller's variable as well as in the table, as with the production
    // codes.
    QString paNr = QStringLiteral("  PA-77 ");
    db->InsertPaNrWithDevID(paNr, 4);
    EXPECT_EQ(paNr, QStringLiteral("PA-77"));
    EXPECT_EQ(Show(db->GetPaNrWithDevId(4)), Show(Text("PA-77")));
    // A quote inside the number must be stored as part of the value and not end the SQL text.
    QString quote = QStringLiteral("PA-'78");
    db->InsertPaNrWithDevID(quote, 4);
    EXPECT_EQ(Show(db->GetPaNrWithDevId(4)), Show(Text("PA-'78")));  // newer row counts

    struct Case {
        const char* name;
        ado::Variant suffix;
        const char* stored;
    };
    int n = 0;
    QStringList expected;
    // A missing suffix, whether empty or null, is stored as 0 and not as NULL, so the stored row
    // no longer shows that none was given.
    for (const Case& c : {Case{"0", ado::Variant(0L), "0"}, Case{"empty", ado::Variant(), "0"},
                          Case{"null", ado::Variant::Null(), "0"}, Case{"2", ado::Variant(2L), "2"},
                          Case{"text 3", Text("3"), "3"}}) {
        SCOPED_TRACE(c.name);
        QString artNr = QStringLiteral(" ART-") + QString::number(++n) + u' ';
        db->InsertArtNrWithDevID(artNr, 4, c.suffix);
        EXPECT_EQ(artNr, QStringLiteral("ART-") + QString::number(n));
        expected << QStringLiteral("4:") + artNr + u':' + QString::fromUtf8(c.stored);
        // Both sides are sorted, so the check does not depend on the order in which the rows were
        // created. The expected list grows with each case: after the third it holds ART-1 to
        // ART-3, all with suffix 0.
        QStringList rows = ArticleRows();
        rows.sort();
        QStringList sortedExpected = expected;
        sortedExpected.sort();
        EXPECT_EQ(rows, sortedExpected);
    }
    // A suffix that is no number fails, and nothing is written.
    QString artNr = QStringLiteral("ART-X");
    EXPECT_THROW(db->InsertArtNrWithDevID(artNr, 4, Text("abc")), ado::Error);
    // Still five rows: the failed conversion left no row with a missing or zero suffix.
    EXPECT_EQ(ArticleRows().size(), expected.size());

    // Overwriting: every row of the device, the text as given, suffixes kept.
    db->InsertArtNrWithDevID(artNr = QStringLiteral("OTHER"), 9, ado::Variant(6L));
    db->UpdateArtNrWithDevID(QStringLiteral(" NEU "), 4, ado::Variant(8L));
    QStringList rows = ArticleRows();
    rows.sort();
    // All five rows of device 4 change, not just the latest. The new text keeps its blanks, unlike
    // on insert, and the 8 passed as suffix appears in no row.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("4: NEU :0"), QStringLiteral("4: NEU :0"),
                                 QStringLiteral("4: NEU :0"), QStringLiteral("4: NEU :2"),
                                 QStringLiteral("4: NEU :3"), QStringLiteral("9:OTHER:6")}));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Production, ArticleOfAnOrderReportsAndEnds) {
    testDb.Exec(
        QStringLiteral("INSERT INTO productionorder_khk (ProductionOrderNumber, "
                       "ProductCode, Name) VALUES ('PA-N', NULL, 'ohne Artikel')"));
    // A null article number cannot become the text result: reported, then "".
    EXPECT_EQ(db->GetArtNrFromPaNrKHK(QStringLiteral("PA-N")), QStringLiteral(""));
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text,
              QStringLiteral("Error 94 (Invalid use of Null) in procedure GetArtNrFromPaNrKHK of "
                             "Klassenmodul AssemblyDbClass"));
    dialogs->Clear();
    // Closes db's own connection, and nothing below opens it again, so checks that need the
    // database have to stand above this line.
    db->DbCon->Close();
    EXPECT_EQ(db->GetArtNrFromPaNrKHK(QStringLiteral("PA-1")), QStringLiteral(""));
    ASSERT_EQ(dialogs->messages.size(), 1u);
    // The start of the text holds the error's number and description, so only the fixed end is
    // compared.
    EXPECT_TRUE(dialogs->messages[0].text.endsWith(
        QStringLiteral(") in procedure GetArtNrFromPaNrKHK of Klassenmodul AssemblyDbClass")));
    // The other lookups have no report: the error passes.
    dialogs->Clear();
    // These errors reach the caller as exceptions with no dialog, so unlike with
    // GetArtNrFromPaNrKHK the caller has to catch and report them.
    EXPECT_THROW(db->GetSerNrFromDeviceID(1), ado::Error);
    EXPECT_THROW(db->GetTestReqiredFromBillOfMat(QStringLiteral("BOM-A")), ado::Error);
    EXPECT_TRUE(dialogs->messages.empty());
}

}  // namespace
