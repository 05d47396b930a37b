// Values, connection strings, shape commands and recordsets held in memory.
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Shape.h"
#include "platform/core/Error.h"
#include "platform/core/Variant.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace ado;

namespace {

// Exercises the part of the data layer that needs no server: value conversions, connection string
// parsing, error numbers, shape commands and recordsets held in memory. Failures are compared by
// number: ErrorOf runs a callable and returns the number of the Error it throws, or 0 when it
// returns normally, while an exception of another type passes through and fails the test. The list
// tests each start from a fresh open recordset made by the fixture, whose helpers add rows and
// read the current one. Handlers and listeners installed by a test write what they see into
// fixture members or locals, which the test then compares.
long ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.Number();
    }
    return 0;
}

}  // namespace

// Equality looks at the kind of a value before its content: an empty value converts to 0 and to
// empty text, yet equals neither of them, nor Null.
TEST(Variant, EmptyIsDistinctAndCountsAsZero) {
    const Variant empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty == Variant(0));
    EXPECT_FALSE(empty == Variant(QString()));
    EXPECT_FALSE(empty == Variant::Null());
    EXPECT_EQ(empty.ToLong(), 0);
    EXPECT_EQ(empty.ToText(), QString());
}

TEST(Variant, WholeNumberConversions) {
    struct Case {
        Variant value;
        long expected;  // or an error number when `error` is set
        bool error;
    };
    // Ties go to the even neighbour, so "2.5" gives 2 and "3.5" gives 4. 2147483648 is one above
    // the largest signed 32-bit number and must overflow even where long has 64 bits.
    const Case cases[] = {
        {Variant("12"), 12, false},
        {Variant(" 7 "), 7, false},
        {Variant("2.5"), 2, false},  // half to even
        {Variant("3.5"), 4, false},
        {Variant(-2.5), -2, false},
        {Variant("-17"), -17, false},
        {Variant("1e3"), 1000, false},
        {Variant("abc"), kErrTypeMismatch, true},
        {Variant(""), kErrTypeMismatch, true},
        {Variant::Null(), kErrInvalidUseOfNull, true},
        {Variant("2147483648"), kErrOverflow, true},
        {Variant(true), -1, false},
    };
    for (const Case& c : cases) {
        // The label calls ToText on the Null case as well, so that conversion has to accept a
        // value ToLong refuses.
        SCOPED_TRACE(c.value.ToText().toStdString());
        if (c.error) {
            EXPECT_EQ(ErrorOf([&] { (void)c.value.ToLong(); }), c.expected);
        } else {
            EXPECT_EQ(c.value.ToLong(), c.expected);
        }
    }
    // The 16-bit range is -32768 to 32767: 32768 is the first value too large, and the lowest
    // value on the next line still fits.
    EXPECT_EQ(ErrorOf([] { (void)Variant(32768).ToInteger(); }), kErrOverflow);
    EXPECT_EQ(Variant(-32768).ToInteger(), -32768);
    // 2^48 - 1 needs more than 32 bits and has to come out of the text exactly.
    EXPECT_EQ(Variant("281474976710655").ToInt64(), 281474976710655LL);
}

// White space around a number is accepted, tab and newline included, but not inside it. An
// exponent mark needs digits after it, and a lone point or empty text is no number.
TEST(Variant, NumericText) {
    const std::pair<const char*, bool> cases[] = {
        {"12345", true}, {" 12 ", true}, {"-1.5", true},  {"+3", true},
        {"1e5", true},   {"", false},    {"12a", false},  {"1e", false},
        {".", false},    {"1 2", false}, {"0x1F", false}, {"\t7\n", true},
    };
    for (const auto& [text, numeric] : cases) {
        EXPECT_EQ(IsNumericText(QString::fromUtf8(text)), numeric) << text;
    }
}

// The provider only decides whether shaping is on and is left out of the ODBC form. The other
// attributes keep their order and spelling, while the trailing separator and blank go.
TEST(ConnectionString, ProgramStringBecomesCleanOdbc) {
    const ParsedConnectionString p = ParseConnectionString(QStringLiteral(
        "Provider=MSDataShape;dsn=TestLogNew;uid=testlog;pwd=Wrek358;database=testlog;"
        "Option=16387; "));
    EXPECT_TRUE(p.shaping);
    EXPECT_EQ(
        p.ToOdbc(),
        QStringLiteral("dsn=TestLogNew;uid=testlog;pwd=Wrek358;database=testlog;Option=16387"));

    // The keyword is recognised in upper case too, and this provider is dropped in the same way
    // without turning shaping on.
    const ParsedConnectionString plain = ParseConnectionString(
        QStringLiteral("PROVIDER=MSDASQL;dsn=TestLogNew;uid=testlog;pwd=x;database=testlog;"));
    EXPECT_FALSE(plain.shaping);
    EXPECT_EQ(plain.ToOdbc(), QStringLiteral("dsn=TestLogNew;uid=testlog;pwd=x;database=testlog"));
}

// Each password holds something the syntax gives a meaning to: a separator, braces, a leading
// blank, a quote or an equals sign.
TEST(ConnectionString, AwkwardPasswordsSurviveTheRoundTrip) {
    const QString passwords[] = {QStringLiteral("a;b"),   QStringLiteral("}x{"),
                                 QStringLiteral(" lead"), QStringLiteral("\"quoted"),
                                 QStringLiteral("k=v"),   QStringLiteral("ä€;}}")};
    for (const QString& pw : passwords) {
        const QString text = QStringLiteral("dsn=X;pwd=") + QuoteConnectionValue(pw) +
                             QStringLiteral(";database=d; ");
        const ParsedConnectionString p = ParseConnectionString(text);
        // The three are dsn, pwd and database. A semicolon escaping from the password would change
        // the count, and the index below relies on it.
        ASSERT_EQ(p.attributes.size(), 3u) << pw.toStdString();
        EXPECT_EQ(p.attributes[1].second, pw);
        // And the ODBC form reads back the same.
        const ParsedConnectionString again = ParseConnectionString(p.ToOdbc());
        // The same index holds because ToOdbc keeps the order and quotes the value again where
        // needed.
        EXPECT_EQ(again.attributes[1].second, pw);
    }
}

// The opening brace is never closed, so the parser can't tell where the password ends. The error
// must say so without quoting the text it was reading.
TEST(ConnectionString, UnreadableStringNamesNoSecret) {
    try {
        ParseConnectionString(QStringLiteral("dsn=X;pwd={Secret99;database=d"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.Number(), kErrFailed);
        EXPECT_FALSE(e.Description().contains(QStringLiteral("Secret99")));
    }
}

// HY000 is a general state, so there the driver's code decides: 2006 is a lost link, 1644 a plain
// failure. The state's class isn't enough either, as 08004 with 1040 starts like the link errors
// but counts as a plain failure.
TEST(Error, SqlStatesAndDriverCodesMapToTheirNumbers) {
    struct Case {
        const char* state;
        int native;
        long number;
    };
    // A lost link, a server gone and a timeout never pass for a refused insert.
    const Case cases[] = {
        {"08S01", 0, kErrLinkLost},    {"HYT00", 0, kErrLinkLost},    {"HYT01", 0, kErrLinkLost},
        {"08001", 2002, kErrLinkLost}, {"HY000", 2002, kErrLinkLost}, {"HY000", 2003, kErrLinkLost},
        {"HY000", 2006, kErrLinkLost}, {"HY000", 2013, kErrLinkLost}, {"23000", 1062, kErrFailed},
        {"28000", 1045, kErrFailed},   {"IM002", 0, kErrFailed},      {"08004", 1040, kErrFailed},
        {"HY000", 1644, kErrFailed},   {"42000", 1064, kErrRejected}, {"HY008", 0, kErrCancelled},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberForSqlState(QLatin1String(c.state), c.native), c.number)
            << c.state << " " << c.native;
        // Checked on the same rows so that the yes-or-no test and the number can't drift apart.
        EXPECT_EQ(IsLostConnection(QLatin1String(c.state), c.native), c.number == kErrLinkLost)
            << c.state << " " << c.native;
    }
}

// The brace inside the quoted '}' must not end the parent statement, and the blank before the real
// closing brace stays part of it. The child's own name stands before RELATE, the chapter's name
// after the last AS.
TEST(Shape, ReadsTheProgramsCommand) {
    const auto cmd = ParseShape(QStringLiteral(
        "SHAPE {SELECT a FROM t WHERE x = '}' } AS cmmBoxID APPEND ( {SELECT b FROM u} "
        "cmmDetails RELATE BoxID TO BoxID) AS cmmDetails"));
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->parentSql, QStringLiteral("SELECT a FROM t WHERE x = '}' "));
    EXPECT_EQ(cmd->parentName, QStringLiteral("cmmBoxID"));
    EXPECT_EQ(cmd->childSql, QStringLiteral("SELECT b FROM u"));
    EXPECT_EQ(cmd->childName, QStringLiteral("cmmDetails"));
    EXPECT_EQ(cmd->parentColumn, QStringLiteral("BoxID"));
    EXPECT_EQ(cmd->childColumn, QStringLiteral("BoxID"));
    EXPECT_EQ(cmd->chapterName, QStringLiteral("cmmDetails"));

    // Ordinary SQL yields no command and no error, so a caller can run it as it is. Text that
    // starts as a shape but can't be read throws instead.
    EXPECT_FALSE(ParseShape(QStringLiteral("SELECT 1")));
    for (const char* bad : {"SHAPE {SELECT 1", "SHAPE {a} AS p APPEND ({b} c RELATE x) AS d",
                            "SHAPE {a} AS p APPEND ({b} c RELATE x TO y) AS d trailing"}) {
        // The three texts lack a closing brace, lack the TO part, and carry a word after the
        // chapter name.
        EXPECT_EQ(ErrorOf([&] { ParseShape(QString::fromUtf8(bad)); }), kErrRejected) << bad;
    }
}

// The first text holds five marks, of which the first and the last count; the newline ends the
// comment, so d=? is code again. In the second, the backslash keeps the quote from closing the
// literal, which leaves only the mark after y.
TEST(Shape, CountsParameterMarksOutsideQuotesAndComments) {
    EXPECT_EQ(CountParameterMarks(QStringLiteral("a = ? AND b = '?' AND c = \"?\" -- ?\n OR d=?")),
              2);
    EXPECT_EQ(CountParameterMarks(QStringLiteral("x = 'it\\'s ?' /* ? */ AND y = ?")), 1);
}

namespace {

// An in-memory list with one text field, as the box list builds it.
struct ListFixture : ::testing::Test {
    Recordset rs;
    std::vector<std::pair<int, int>> events;  // reason, status given

    // The field is appended before Open, and Open gets neither command nor connection, so the rows
    // exist only in memory.
    void SetUp() override {
        rs.CursorLocation = adUseClient;
        rs.LockType = adLockBatchOptimistic;
        rs.AppendField(QStringLiteral("BoxSNr"), adChar, 25);
        rs.Open();
    }
    // Update asks the will-change handler, so with a refusing handler installed this helper throws
    // from its last line.
    void Add(const QString& text) {
        rs.AddNew();
        rs.Fields(QStringLiteral("BoxSNr")).SetValue(text);
        rs.Update();
    }
    // The field was appended as BoxSNr; the lower-case name shows that lookup ignores case.
    QString Current() { return rs.Fields(QStringLiteral("boxsnr")).Value().ToText(); }
};

}  // namespace

TEST_F(ListFixture, EmptyListIsAtBothEnds) {
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_EQ(ErrorOf([&] { (void)rs.Bookmark(); }), kErrNoCurrentRecord);
    EXPECT_EQ(ErrorOf([&] { (void)rs.Fields(QStringLiteral("BoxSNr")).Value(); }),
              kErrNoCurrentRecord);
}

TEST_F(ListFixture, MovingBothWaysAndPastTheEnds) {
    Add(QStringLiteral("A"));
    Add(QStringLiteral("B"));
    Add(QStringLiteral("C"));
    EXPECT_EQ(rs.RecordCount(), 3);
    rs.MoveFirst();
    EXPECT_EQ(Current(), QStringLiteral("A"));
    rs.MoveNext();
    rs.MoveNext();
    EXPECT_EQ(Current(), QStringLiteral("C"));
    // Stepping off the last row is allowed once and gives the end position. Another step from
    // there throws, while a step back lands on the last row again.
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_FALSE(rs.IsBOF());
    EXPECT_EQ(ErrorOf([&] { rs.MoveNext(); }), kErrNoCurrentRecord);
    rs.MovePrevious();
    EXPECT_EQ(Current(), QStringLiteral("C"));
    rs.MoveFirst();
    rs.MovePrevious();
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_EQ(ErrorOf([&] { rs.MovePrevious(); }), kErrNoCurrentRecord);
    rs.MoveLast();
    EXPECT_EQ(Current(), QStringLiteral("C"));
    // The lookup itself throws for an unknown name, before a value is read.
    EXPECT_EQ(ErrorOf([&] { (void)rs.Fields(QStringLiteral("nope")); }), kErrItemNotFound);
}

TEST_F(ListFixture, BookmarksSurviveDeletesAndDeleteLeavesAHole) {
    Add(QStringLiteral("A"));
    Add(QStringLiteral("B"));
    Add(QStringLiteral("C"));
    rs.MoveLast();
    // Taken while C is the third row. Deleting B makes it the second, so the bookmark has to stand
    // for the row and not for its position.
    const Variant markC = rs.Bookmark();
    rs.MoveFirst();
    rs.MoveNext();  // B
    rs.Delete();
    EXPECT_EQ(rs.RecordCount(), 2);
    // The position stays on the hole left by the row: the count has already dropped, but there is
    // nothing to read until the next move.
    EXPECT_EQ(ErrorOf([&] { (void)rs.Fields(0).Value(); }), kErrNoCurrentRecord);
    rs.MoveNext();  // the row after the deleted one
    EXPECT_EQ(Current(), QStringLiteral("C"));
    rs.MoveFirst();
    rs.SetBookmark(markC);
    EXPECT_EQ(Current(), QStringLiteral("C"));
    // Deleting the last row: the next move reaches the end.
    rs.Delete();
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
}

TEST_F(ListFixture, CancelledStoreFailsAndKeepsTheRowPending) {
    rs.WillChangeRecord = [&](int reason, long, int& status, Recordset&) {
        events.emplace_back(reason, status);
        // Only the store is refused; the undo that CancelUpdate announces later passes.
        if (reason == adRsnUpdate) {
            status = adStatusCancel;
        }
    };
    rs.AddNew();
    rs.Fields(0).SetValue(QStringLiteral("X"));
    EXPECT_EQ(ErrorOf([&] { rs.UpdateBatch(); }), kErrCancelled);
    EXPECT_EQ(rs.EditMode(), adEditAdd);
    // The pending row counts although its store was refused, and it goes only with CancelUpdate.
    EXPECT_EQ(rs.RecordCount(), 1);
    // Moving off the pending row tries to store it again, and fails the same way.
    EXPECT_EQ(ErrorOf([&] { rs.MoveFirst(); }), kErrCancelled);
    rs.CancelUpdate();
    EXPECT_EQ(rs.RecordCount(), 0);
    // One event each from UpdateBatch, MoveFirst and CancelUpdate. AddNew and setting the value
    // ask nothing.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, adRsnUpdate);
    EXPECT_EQ(events[1].first, adRsnUpdate);
    EXPECT_EQ(events[2].first, adRsnUndoAddNew);
}

TEST_F(ListFixture, HandlerMayGiveUpThePendingRowWhileRefusingTheStore) {
    int undoCount = 0;
    rs.WillChangeRecord = [&](int reason, long, int& status, Recordset& self) {
        if (reason == adRsnUpdate) {
            status = adStatusCancel;
            // This runs inside the Update that called the handler and calls the handler again with
            // the undo reason. When control returns to Update its row is gone, yet it still has to
            // report the cancellation and must not undo a second time.
            self.CancelUpdate();  // the empty row disappears
        } else if (reason == adRsnUndoAddNew) {
            ++undoCount;
        }
    };
    EXPECT_EQ(ErrorOf([&] { Add(QStringLiteral("kept")); }), kErrCancelled);
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_EQ(undoCount, 1);
    EXPECT_EQ(rs.EditMode(), adEditNone);
}

TEST_F(ListFixture, EditsOfExistingRowsCanBeUndone) {
    Add(QStringLiteral("A"));
    rs.MoveFirst();
    // Setting a value on a stored row starts an edit by itself and keeps the old value for
    // CancelUpdate.
    rs.Fields(0).SetValue(QStringLiteral("changed"));
    EXPECT_EQ(rs.EditMode(), adEditInProgress);
    rs.CancelUpdate();
    EXPECT_EQ(Current(), QStringLiteral("A"));
}

// A partial re-read puts rows in and takes them out where the caller says:
// each one announced to the views, nothing asked of the will-change handler,
// and the current row stays the row it was.
TEST_F(ListFixture, RowsPutInAndTakenOutKeepTheCurrentRowAndAskNothing) {
    struct Log : Recordset::Listener {
        QStringList seen;
        void RowAboutToBeInserted(int row) override { seen << QStringLiteral("+%1").arg(row); }
        void RowAboutToBeRemoved(int row) override { seen << QStringLiteral("-%1").arg(row); }
        void RowChanged(int row) override { seen << QStringLiteral("~%1").arg(row); }
        void RecordsetReset() override { seen << QStringLiteral("reset"); }
    } log;
    Add(QStringLiteral("A"));
    Add(QStringLiteral("C"));
    rs.MoveFirst();
    rs.MoveNext();  // C
    // Added after both rows are in, so the log starts with the first InsertRow.
    rs.AddListener(&log);
    rs.WillChangeRecord = [&](int reason, long, int& status, Recordset&) {
        events.emplace_back(reason, status);
    };

    // Starting from A, C with C current, the two inserts give A, B, C, D. Position 3 equals the
    // row count at that point and so appends. C moves from index 1 to 2 and stays current.
    rs.InsertRow(1, {Variant(QStringLiteral("B"))});
    rs.InsertRow(3, {Variant(QStringLiteral("D"))});
    EXPECT_EQ(Current(), QStringLiteral("C"));
    rs.RemoveRow(0);
    EXPECT_EQ(Current(), QStringLiteral("C"));
    // Removing A left B, C, D, so index 1 is C. The hole keeps its place, and the next move goes
    // on to D.
    rs.RemoveRow(1);  // the current row: none until the next move
    EXPECT_EQ(ErrorOf([&] { (void)rs.Fields(0).Value(); }), kErrNoCurrentRecord);
    rs.MoveNext();
    EXPECT_EQ(Current(), QStringLiteral("D"));

    // A pending edit given up: the new row goes, an edited row gets its value back.
    rs.AddNew();
    rs.Fields(0).SetValue(QStringLiteral("typed"));
    rs.DiscardEdit();
    EXPECT_EQ(rs.EditMode(), adEditNone);
    EXPECT_EQ(rs.RecordCount(), 2);
    rs.MoveFirst();
    rs.Fields(0).SetValue(QStringLiteral("changed"));
    rs.DiscardEdit();
    EXPECT_EQ(Current(), QStringLiteral("B"));
    EXPECT_EQ(rs.EditMode(), adEditNone);

    // Numbers are positions at the time of each call. The typed row gives +2, ~2 and -2 for added,
    // set and discarded; the changed one gives ~0 twice, for the edit and for putting the value
    // back.
    EXPECT_EQ(log.seen,
              (QStringList{QStringLiteral("+1"), QStringLiteral("+3"), QStringLiteral("-0"),
                           QStringLiteral("-1"), QStringLiteral("+2"), QStringLiteral("~2"),
                           QStringLiteral("-2"), QStringLiteral("~0"), QStringLiteral("~0")}));
    EXPECT_TRUE(events.empty());  // AddNew asks nothing either
    // The recordset belongs to the fixture and outlives this local listener, so it must not keep
    // the pointer.
    rs.RemoveListener(&log);
}

TEST(Recordset, ReadOnlyRefusesChangesAndMoveCompleteFollowsMoves) {
    Recordset rs;
    rs.AppendField(QStringLiteral("F"), adVarWChar);
    rs.LockType = adLockOptimistic;
    rs.Open();
    int moves = 0;
    rs.MoveComplete = [&](int, Recordset&) { ++moves; };
    rs.AddNew();
    rs.Update();
    rs.AddNew();
    rs.Update();
    // Taken as a baseline, so the test doesn't fix how many moves adding rows reports.
    const int afterAdds = moves;
    rs.MoveFirst();
    rs.MoveNext();
    EXPECT_EQ(moves, afterAdds + 2);
    // The lock type is changed while the recordset is open and has to take effect at once, for
    // edits and new rows alike.
    rs.LockType = adLockReadOnly;
    EXPECT_NE(ErrorOf([&] { rs.Fields(0).SetValue(1); }), 0);
    EXPECT_NE(ErrorOf([&] { rs.AddNew(); }), 0);
    rs.Close();
    // A closed recordset throws even for a position query instead of claiming to be at its end.
    EXPECT_EQ(ErrorOf([&] { (void)rs.IsEOF(); }), kErrObjectClosed);
}
