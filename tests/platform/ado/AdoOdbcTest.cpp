// The recordset layer against the private MariaDB through the program's data sources.
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Error.h"
#include "platform/settings/Settings.h"
#include "support/GeneralLog.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

using namespace ado;

namespace {

// Runs connections and recordsets against a live MariaDB server through ODBC, from session
// settings and bound parameters to shapes, pooled links, prepared statements and block fetches.
// The string helpers take passwords read from the settings and quote them. Fixture tests share one
// open connection and its temporary table, and read through Query, which returns a static
// client-side recordset. Pool tests open their own connections and recognise a link by the id the
// server gave its session. SessionCommands then counts what the server logged for that id, so it
// has to be created after the id is known and before the statements to be counted.
QString TestLogString(const QString& password) {
    return QStringLiteral("Provider=MSDataShape;dsn=TestLogNew;uid=testlog;pwd=") +
           QuoteConnectionValue(password) + QStringLiteral(";database=testlog;Option=16387; ");
}

// The password is quoted so that a semicolon in it can't end the attribute early. The provider
// named here is the one that turns shaping on, which the shape test needs.
QString ErpString(const QString& password) {
    return QStringLiteral("Provider=MSDataShape;dsn=SageCL_Quadrel;uid=SageCL_Quadrel_U;pwd=") +
           QuoteConnectionValue(password) +
           QStringLiteral(";database=sagecl_quadrel;Option=16387; ");
}

// Works in a temporary table of the ERP account, the one account allowed to create them.
struct OdbcFixture : ::testing::Test {
    // A temporary table is visible only to the session that created it, so each statement on
    // scratch has to go through this connection.
    Connection con;
    void SetUp() override {
        // Set before Open, because the isolation level is applied to the session when the link is
        // opened.
        con.IsolationLevel = adXactReadUncommitted;
        con.CursorLocation = adUseClient;
        con.Open(ErpString(settings::Text(settings::kErpPassword)));
        // The unique k lets tests provoke a duplicate key error, n may be NULL, and t is a
        // MEDIUMTEXT because one test stores 65536 characters, one byte more than a TEXT column
        // holds.
        con.Execute(
            QStringLiteral("CREATE TEMPORARY TABLE scratch (id INT AUTO_INCREMENT PRIMARY KEY, "
                           "k VARCHAR(20) UNIQUE, t MEDIUMTEXT, n INT NULL)"));
    }
    // The recordset is returned by pointer, so a caller can read a value straight from the
    // temporary, which lives to the end of the full expression. Keep the pointer when more than
    // one statement reads from it.
    std::unique_ptr<Recordset> Query(const QString& sql, const Params& params = {}) {
        auto rs = std::make_unique<Recordset>();
        rs->CursorLocation = adUseClient;
        rs->Open(sql, con, adOpenStatic, adLockOptimistic, -1, params);
        return rs;
    }
};

// Returns the whole Error, so tests can also look at the SQL state, the driver's code and the
// description. Number 0 means nothing was thrown.
Error ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e;
    }
    return Error(0, QString());
}

}  // namespace

// Every isolation level is the one asked for (the driver's own attribute turns
// read-committed, the default, into read-uncommitted).
TEST(OdbcSession, SettingsAreApplied) {
    const std::pair<long, QString> levels[] = {
        {adXactReadCommitted, QStringLiteral("READ-COMMITTED")},
        {adXactReadUncommitted, QStringLiteral("READ-UNCOMMITTED")},
        {adXactRepeatableRead, QStringLiteral("REPEATABLE-READ")},
        {adXactSerializable, QStringLiteral("SERIALIZABLE")},
    };
    for (const auto& [level, name] : levels) {
        SCOPED_TRACE(name.toStdString());
        Connection con;
        con.IsolationLevel = level;
        con.Open(TestLogString(settings::Text(settings::kTestLogPassword)));
        EXPECT_EQ(con.State(), adStateOpen);
        EXPECT_TRUE(con.ShapeEnabled());
        Recordset rs;
        // Asks the server which level is in force, since the Connection's own property would only
        // repeat what was assigned.
        rs.Open(QStringLiteral("SELECT @@sql_auto_is_null AS a, @@tx_isolation AS i"), con);
        // With this variable on, a search for an auto-increment column IS NULL finds the row
        // inserted last, so a link without it would answer such a query differently.
        EXPECT_EQ(rs.Fields(QStringLiteral("a")).Value().ToLong(), 1);
        EXPECT_EQ(rs.Fields(QStringLiteral("i")).Value().ToText(), name);
    }
}

// Another session's uncommitted row stays unseen at the default level.
TEST(OdbcSession, UncommittedRowsOfOthersAreNotRead) {
    TestDb other;
    // The transaction stays open while the other connection counts, so the inserted row exists but
    // isn't committed.
    other.Exec(QStringLiteral("START TRANSACTION"));
    other.Exec(QStringLiteral("INSERT INTO box (BoxSNr) VALUES ('B-uncommitted')"));
    Connection con;
    // No isolation level is set before this Open, so the default applies. Under read-uncommitted
    // the count below would be 1.
    con.Open(TestLogString(settings::Text(settings::kTestLogPassword)));
    Recordset rs;
    rs.Open(QStringLiteral("SELECT COUNT(*) AS n FROM box WHERE BoxSNr = 'B-uncommitted'"), con);
    EXPECT_EQ(rs.Fields(0).Value().ToLong(), 0);
    rs.Close();
    // Takes the row out again, so nothing stays behind in the shared box table.
    other.Exec(QStringLiteral("ROLLBACK"));
}

TEST_F(OdbcFixture, SnapshotCountsMovesAndReadsNulls) {
    for (int i = 1; i <= 3; ++i) {
        // Gives n the values 10, NULL and 30, so both a NULL and a number are read back below.
        con.Execute(QStringLiteral("INSERT INTO scratch (k, n) VALUES (?, ?)"),
                    {QStringLiteral("k%1").arg(i), i == 2 ? Variant::Null() : Variant(i * 10)});
    }
    auto rs = Query(QStringLiteral("SELECT k, n FROM scratch ORDER BY id"));
    EXPECT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->Fields(QStringLiteral("K")).Value().ToText(), QStringLiteral("k1"));
    rs->MoveNext();
    EXPECT_TRUE(rs->Fields(QStringLiteral("n")).Value().IsNull());
    rs->MoveLast();
    EXPECT_EQ(rs->Fields(QStringLiteral("n")).Value().ToLong(), 30);
    rs->MovePrevious();
    rs->MovePrevious();
    EXPECT_EQ(rs->Fields(0).Value().ToText(), QStringLiteral("k1"));
    // Changes stay in memory: the database keeps its rows.
    rs->Fields(0).SetValue(QStringLiteral("changed"));
    rs->Update();
    rs->DetachConnection();
    EXPECT_EQ(rs->ActiveConnection(), nullptr);
    // Asks the database again with a new query: Update changed the recordset's copy of the row,
    // not the table.
    EXPECT_EQ(Query(QStringLiteral("SELECT k FROM scratch WHERE k = 'changed'"))->RecordCount(), 0);

    auto empty = Query(QStringLiteral("SELECT k FROM scratch WHERE 1 = 0"));
    EXPECT_TRUE(empty->IsEOF() && empty->IsBOF());
}

TEST_F(OdbcFixture, BoundTextPassesUnchangedAndChangesNoStatement) {
    // Covers quotes, backslashes, wildcards, comment marks, a leading NUL character, a text
    // direction mark, a very long text and a null QString. Bound values are sent apart from the
    // statement, so none of this may be read as SQL.
    const QString hostile[] = {
        QStringLiteral("O'Brien"),
        QStringLiteral("'; DROP TABLE scratch; --"),
        QStringLiteral("a\\b\\'c"),
        QStringLiteral("100%_x"),
        QString(QChar(0)) + QStringLiteral("after nul"),
        QStringLiteral("Grüße ÄÖÜ ß € 日本 \u202Eevil"),
        QStringLiteral("\" OR \"1\"=\"1"),
        QStringLiteral("/* c */ # h"),
        QString(65536, QChar(u'x')),
        QString(),
    };
    int i = 0;
    for (const QString& text : hostile) {
        const QString key = QStringLiteral("h%1").arg(i++);
        con.Execute(QStringLiteral("INSERT INTO scratch (k, t) VALUES (?, ?)"), {key, text});
        auto rs = Query(QStringLiteral("SELECT t FROM scratch WHERE k = ?"), {key});
        ASSERT_EQ(rs->RecordCount(), 1) << key.toStdString();
        EXPECT_EQ(rs->Fields(0).Value().ToText(), text) << key.toStdString();
        // The text used as a lookup value finds exactly its own row.
        auto back = Query(QStringLiteral("SELECT k FROM scratch WHERE t = ?"), {text});
        // For the null QString this holds only if it was bound as empty text: t = NULL is true for
        // no row, so a bound NULL would find nothing.
        ASSERT_GE(back->RecordCount(), 1);
        EXPECT_EQ(back->Fields(0).Value().ToText(), key);
    }
    // One row per text shows that none of them ran as a statement and dropped or added something.
    EXPECT_EQ(
        Query(QStringLiteral("SELECT COUNT(*) AS c FROM scratch"))->Fields(0).Value().ToLong(),
        static_cast<long>(std::size(hostile)));
}

TEST_F(OdbcFixture, DriverErrorsCarryTheProgramsNumbers) {
    con.Execute(QStringLiteral("INSERT INTO scratch (k) VALUES ('dup')"));
    const Error dup =
        ErrorOf([&] { con.Execute(QStringLiteral("INSERT INTO scratch (k) VALUES ('dup')")); });
    // A duplicate key is a plain failure; the state and the driver's own code stay available to
    // tell it from others.
    EXPECT_EQ(dup.Number(), kErrFailed);
    EXPECT_EQ(dup.SqlState(), QStringLiteral("23000"));
    EXPECT_EQ(dup.NativeError(), 1062);

    // Bad syntax, an unknown table and an unknown column all count as a rejected statement, a
    // different number from that of refused data.
    const Error syntax = ErrorOf([&] { Query(QStringLiteral("SELEKT 1")); });
    EXPECT_EQ(syntax.Number(), kErrRejected);
    const Error table = ErrorOf([&] { Query(QStringLiteral("SELECT * FROM no_such_table")); });
    EXPECT_EQ(table.Number(), kErrRejected);
    const Error column = ErrorOf([&] { Query(QStringLiteral("SELECT nope FROM scratch")); });
    EXPECT_EQ(column.Number(), kErrRejected);
    // Statements the server refuses must not mark the link as broken, or a healthy connection
    // would be given up.
    EXPECT_FALSE(con.Broken());
}

TEST_F(OdbcFixture, TransactionsCommitAndRollBack) {
    con.BeginTrans();
    con.Execute(QStringLiteral("INSERT INTO scratch (k) VALUES ('rolled')"));
    con.RollbackTrans();
    con.BeginTrans();
    con.Execute(QStringLiteral("INSERT INTO scratch (k) VALUES ('kept')"));
    con.CommitTrans();
    EXPECT_EQ(Query(QStringLiteral("SELECT k FROM scratch"))->RecordCount(), 1);
    // The commit above ended the transaction, so both calls find none open and throw instead of
    // passing silently.
    EXPECT_EQ(ErrorOf([&] { con.CommitTrans(); }).Number(), kErrNoTransaction);
    EXPECT_EQ(ErrorOf([&] { con.RollbackTrans(); }).Number(), kErrNoTransaction);
}

TEST_F(OdbcFixture, ShapeGivesEachParentItsChildren) {
    // One parameter mark stands in the parent statement and one in the child's. Values are handed
    // out in text order, so "one" goes to the parent and "b" to the child. The child with BoxID 9
    // has no parent and must appear nowhere.
    const QString shape = QStringLiteral(
        "SHAPE {SELECT 1 AS BoxID, ? AS Name UNION ALL SELECT 2, 'two' UNION ALL SELECT 3, 'none'} "
        "AS cmmBoxID APPEND ( {SELECT 1 AS BoxID, 'a' AS S UNION ALL SELECT 2, 'c' UNION ALL "
        "SELECT 1, ? UNION ALL SELECT 9, 'orphan'} cmmDetails RELATE BoxID TO BoxID) AS "
        "cmmDetails");
    auto rs = Query(shape, {QStringLiteral("one"), QStringLiteral("b")});
    ASSERT_EQ(rs->RecordCount(), 3);
    std::vector<QStringList> children;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        auto chapter = rs->Fields(QStringLiteral("cmmDetails")).Chapter();
        QStringList values;
        // The third parent has no children, so MoveFirst has to accept an empty chapter and leave
        // it at its end.
        for (chapter->MoveFirst(); !chapter->IsEOF(); chapter->MoveNext()) {
            values << chapter->Fields(QStringLiteral("S")).Value().ToText();
        }
        children.push_back(values);
    }
    rs->MoveFirst();
    EXPECT_EQ(rs->Fields(QStringLiteral("Name")).Value().ToText(), QStringLiteral("one"));
    EXPECT_EQ(children[0], (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(children[1], QStringList{QStringLiteral("c")});
    EXPECT_TRUE(children[2].isEmpty());

    // Child rows are the parent's own: deleting one changes no other parent.
    auto first = rs->Fields(QStringLiteral("cmmDetails")).Chapter();
    first->MoveFirst();
    first->Delete();
    // Parent 1 had a and b, so one child is left.
    EXPECT_EQ(first->RecordCount(), 1);
}

TEST(OdbcConnect, FailuresAreReportedWithoutTheSecret) {
    struct Case {
        const char* name;
        QString connectionString;
    };
    const QString password = QStringLiteral("WrongSecret77");
    const Case cases[] = {
        {"wrong password", TestLogString(password)},
        {"unknown data source",
         QStringLiteral("Provider=MSDataShape;dsn=NoSuchDsn;uid=testlog;pwd=") + password +
             QStringLiteral(";database=testlog; ")},
    };
    for (const Case& c : cases) {
        Connection con;
        const Error e = ErrorOf([&] { con.Open(c.connectionString); });
        // A wrong password and an unknown data source are plain failures, not lost links, so a
        // caller can tell them from a server that went away.
        EXPECT_EQ(e.Number(), kErrFailed) << c.name;
        EXPECT_FALSE(e.Description().isEmpty()) << c.name;
        EXPECT_FALSE(e.Description().contains(password)) << c.name;
        EXPECT_EQ(con.State(), adStateClosed) << c.name;
    }
}

namespace {

// The server gives each session its own id, so equal ids mean the same link. The second column
// checks the session setting as well, so a reused link is tested for it on each call. A later test
// finds this statement in the log by its first words, so keep them.
long ConnectionId(Connection& con) {
    Recordset rs;
    rs.Open(QStringLiteral("SELECT CONNECTION_ID() AS id, @@sql_auto_is_null AS a"), con);
    EXPECT_EQ(rs.Fields(QStringLiteral("a")).Value().ToLong(), 1);
    return rs.Fields(QStringLiteral("id")).Value().ToLong();
}

}  // namespace

TEST(OdbcPool, ClosedLinksAreReusedOnlyForTheSameStringAndSettings) {
    const QString cs = TestLogString(settings::Text(settings::kTestLogPassword));
    long first = 0;
    {
        Connection con;
        con.IsolationLevel = adXactReadUncommitted;
        con.Open(cs);
        first = ConnectionId(con);
        // Gives the link back to the pool; the connection opened next with the same string and
        // level gets it, as the equal id shows.
        con.Close();
    }
    Connection again;
    again.IsolationLevel = adXactReadUncommitted;
    again.Open(cs);
    EXPECT_EQ(ConnectionId(again), first);

    // Other settings, or a link still in use, never share.
    Connection other;
    // The string is the same but the level isn't, so this needs a link of its own.
    other.IsolationLevel = adXactSerializable;
    other.Open(cs);
    EXPECT_NE(ConnectionId(other), first);
    Recordset iso;
    iso.Open(QStringLiteral("SELECT @@tx_isolation AS i"), other);
    EXPECT_EQ(iso.Fields(0).Value().ToText(), QStringLiteral("SERIALIZABLE"));

    // A link whose transaction was left open is not handed on.
    again.BeginTrans();
    again.Close();
    Connection fresh;
    fresh.IsolationLevel = adXactReadUncommitted;
    fresh.Open(cs);
    EXPECT_NE(ConnectionId(fresh), first);
}

// Whether the first statement on the link is a read (which checks the link
// itself) or not (checked by a statement first), a link that died idle is
// replaced without the caller noticing.
TEST(OdbcPool, LinksThatDiedWhileIdleAreReplaced) {
    const QString cs = TestLogString(settings::Text(settings::kTestLogPassword));
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read first" : "write first");
        {
            Connection con;
            con.Open(cs);
            con.Close();  // idle in the pool
        }
        // Stopping the server ends its sessions, so the idle link in the pool is dead although
        // nobody has used it since. The restart lets a replacement connect.
        TestDb::KillServer();
        TestDb::StartServer();
        Connection con;
        con.Open(cs);
        if (!read) {
            // This is the first statement on the link in the write case, so the dead link has to
            // be noticed before it runs.
            con.Execute(QStringLiteral("SET @pellix_first = 1"));
            EXPECT_FALSE(con.Broken());
        }
        // In the read case this is the first statement, which has to get its answer although the
        // pooled link is dead.
        EXPECT_GT(ConnectionId(con), 0);
        EXPECT_FALSE(con.Broken());
    }
}

namespace {

// The commands the server logged for one session while it lives.
class SessionCommands {
  public:
    // The session id is fixed here, so commands of other sessions in the same log don't count.
    explicit SessionCommands(long session) : m_session(session) {}

    // Commands of `type` ("" for all) whose text begins with `start`.
    int Count(const QString& type, const QString& start = QString()) const {
        int count = 0;
        for (const GeneralLog::Command& c : m_log.Commands()) {
            if (c.session == m_session && (type.isEmpty() || c.type == type) &&
                c.text.startsWith(start, Qt::CaseInsensitive)) {
                ++count;
            }
        }
        return count;
    }

  private:
    long m_session;
    GeneralLog m_log;
};

}  // namespace

// A link given back and taken again: the first read checks the link itself,
// and it runs the statement the link keeps prepared.
TEST(OdbcPool, FirstReadOnAPooledLinkSendsOnlyItself) {
    const QString cs = TestLogString(settings::Text(settings::kTestLogPassword));
    long first = 0;
    {
        Connection con;
        con.Open(cs);
        first = ConnectionId(con);
        con.Close();
    }
    // Created after the first connection was closed, so the preparing done there isn't counted.
    SessionCommands log(first);
    Connection again;
    again.Open(cs);
    EXPECT_EQ(ConnectionId(again), first);
    // One command in all means that taking the link sent no check and the read prepared nothing
    // again.
    EXPECT_EQ(log.Count(QString()), 1);
    EXPECT_EQ(log.Count(QStringLiteral("Execute"), QStringLiteral("SELECT CONNECTION_ID()")), 1);
    // Gives the link back, so the connection below takes the same session and the log goes on
    // counting it.
    again.Close();

    // Not a read first: the link is checked before.
    Connection write;
    write.Open(cs);
    write.Execute(QStringLiteral("SET @pellix_first = 1"));
    // The session setting is sent ahead of the first statement that isn't a read and serves as the
    // check. The count is 1 because the read above didn't need it.
    EXPECT_EQ(log.Count(QStringLiteral("Query"), QStringLiteral("SET SESSION sql_auto_is_null")),
              1);
    EXPECT_EQ(log.Count(QStringLiteral("Query"), QStringLiteral("SET @pellix_first")), 1);
}

// A statement run again is not prepared again; the link keeps a bounded
// number of them, the oldest closed first.
TEST_F(OdbcFixture, StatementsRunAgainArePreparedOnce) {
    con.ExecuteEach(QStringLiteral("INSERT INTO scratch (k, n) VALUES (?, ?)"),
                    {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("c"), 3}});
    const long session =
        Query(QStringLiteral("SELECT CONNECTION_ID()"))->Fields(0).Value().ToLong();
    SessionCommands log(session);
    const QString lookup = QStringLiteral("SELECT n FROM scratch WHERE k = ?");
    for (const auto& [k, n] : {std::pair{"a", 1}, {"c", 3}, {"b", 2}}) {
        EXPECT_EQ(Query(lookup, {QString::fromLatin1(k)})->Fields(0).Value().ToLong(), n);
    }
    // Prepare is logged with the question mark in place, so the full text can be matched. The
    // Execute count uses a shorter start, which holds whatever values were bound.
    EXPECT_EQ(log.Count(QStringLiteral("Prepare"), lookup), 1);
    EXPECT_EQ(log.Count(QStringLiteral("Execute"), QStringLiteral("SELECT n FROM scratch")), 3);

    for (int i = 0; i < 40; ++i) {
        // The number is part of the text, so these are 40 different statements and each takes a
        // place of its own among those kept.
        EXPECT_EQ(Query(QStringLiteral("SELECT %1 AS v").arg(i))->Fields(0).Value().ToLong(), i);
    }
    // If a link keeps at most 24 statements, 40 new ones push out at least 40 - 24 = 16.
    EXPECT_GE(log.Count(QStringLiteral("Close stmt")), 40 - 24);
    EXPECT_EQ(Query(lookup, {QStringLiteral("b")})->Fields(0).Value().ToLong(), 2);
    EXPECT_EQ(log.Count(QStringLiteral("Prepare"), lookup), 2);  // it was the oldest
}

TEST_F(OdbcFixture, ExecuteEachRunsTheStatementForEveryRowInBatches) {
    std::vector<Params> rows;
    for (int i = 0; i < 2500; ++i) {  // more than one batch
        rows.push_back({QStringLiteral("e%1").arg(i), i % 7 == 0 ? Variant::Null() : Variant(i)});
    }
    // Index 3 is no multiple of 7, so the replaced row doesn't change the number of NULLs counted
    // below.
    rows[3] = {QStringLiteral("it's; \\ %_ ä"), 3};
    con.ExecuteEach(QStringLiteral("INSERT INTO scratch (k, n) VALUES (?, ?)"), rows);
    auto count = Query(QStringLiteral("SELECT COUNT(*), SUM(n IS NULL) FROM scratch"));
    EXPECT_EQ(count->Fields(0).Value().ToLong(), 2500);
    // The last multiple is 357 * 7 = 2499, and 0 counts too, which makes 358.
    EXPECT_EQ(count->Fields(1).Value().ToLong(), 358);  // multiples of 7 below 2500
    EXPECT_EQ(Query(QStringLiteral("SELECT n FROM scratch WHERE k = ?"),
                    {QStringLiteral("it's; \\ %_ ä")})
                  ->Fields(0)
                  .Value()
                  .ToLong(),
              3);

    // A text column takes numbers among its texts whole, and a stray half of
    // a surrogate pair as U+FFFD, as single statements do.
    con.ExecuteEach(QStringLiteral("INSERT INTO scratch (k, t) VALUES (?, ?)"),
                    {{QStringLiteral("mixed1"), QStringLiteral("a")},
                     {QStringLiteral("mixed2"), Variant(1234567890123456789LL)},
                     {QStringLiteral("stray"), QString(QChar(0xD800)) + QStringLiteral("x")}});
    auto mixed =
        Query(QStringLiteral("SELECT t FROM scratch WHERE k IN ('mixed1', 'mixed2', "
                             "'stray') ORDER BY k"));
    ASSERT_EQ(mixed->RecordCount(), 3);
    EXPECT_EQ(mixed->ValueAt(0, 0).ToText(), QStringLiteral("a"));
    // This number has more digits than a double can hold exactly, so a detour through floating
    // point would change the last ones.
    EXPECT_EQ(mixed->ValueAt(1, 0).ToText(), QStringLiteral("1234567890123456789"));
    EXPECT_EQ(mixed->ValueAt(2, 0).ToText(), QStringLiteral("\uFFFDx"));

    // A refused row stops the run with the server's error.
    const std::vector<Params> dup = {{QStringLiteral("fresh"), 1}, {QStringLiteral("e5"), 2}};
    const Error e = ErrorOf(
        [&] { con.ExecuteEach(QStringLiteral("INSERT INTO scratch (k, n) VALUES (?, ?)"), dup); });
    EXPECT_EQ(e.Number(), kErrFailed);
    EXPECT_EQ(e.SqlState(), QStringLiteral("23000"));
}

// Values read many rows at a time into bound buffers are the same as values
// read piece by piece (a column too long for a buffer forces that way), over
// more rows than one fetch call takes.
TEST_F(OdbcFixture, BlockFetchReadsTheSameValuesAsPieceByPiece) {
    // The values stay valid for all 600 rows: 10 + i % 18 gives days 10 to 27, and the decimal
    // runs from -12344.67 to -11745.67, within seven digits. The time -838:59:59 is the lowest the
    // column type allows, and 255 letters é take 510 bytes in UTF-8.
    const QString expressions[] = {
        QStringLiteral("CAST(CONCAT('2026-12-', 10 + i % 18, ' 08:15:30') AS DATETIME)"),
        QStringLiteral("CAST('2026-12-18' AS DATE)"),
        QStringLiteral("CAST(IF(i % 2 = 0, '-838:59:59', '07:05:00') AS TIME)"),
        QStringLiteral("CAST(-12345.67 + i AS DECIMAL(7,2))"),
        QStringLiteral("CONCAT('Prüfgerät-€-', i)"),
        QStringLiteral("IF(i % 3 = 0, NULL, CONCAT('x', i))"),
        QStringLiteral("IF(i % 2 = 0, '', 'a')"),
        QStringLiteral("i * 7"),
        QStringLiteral("CAST(i AS DOUBLE) / 4"),
        QStringLiteral("CAST(REPEAT('é', 255) AS CHAR(255))"),
    };
    const QString rows = QStringLiteral(
        "WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 600) ");
    for (const QString& e : expressions) {
        SCOPED_TRACE(e.toStdString());
        auto block = Query(rows + QStringLiteral("SELECT %1 AS v FROM seq ORDER BY i").arg(e));
        // The second column is empty in each row, but its declared length is too long for a
        // buffer, which forces the other way of reading for the whole row.
        auto piece = Query(rows + QStringLiteral("SELECT %1 AS v, CAST('' AS CHAR(5000)) AS w "
                                                 "FROM seq ORDER BY i")
                                      .arg(e));
        ASSERT_EQ(block->RecordCount(), 600);
        ASSERT_EQ(piece->RecordCount(), 600);
        for (int r = 0; r < 600; ++r) {
            const Variant a = block->ValueAt(r, 0);
            const Variant b = piece->ValueAt(r, 0);
            // Null and number kinds are compared as well as the text, because the same text could
            // come from a number or from a string.
            ASSERT_EQ(a.IsNull(), b.IsNull()) << "row " << r;
            ASSERT_EQ(a.IsNumber(), b.IsNumber()) << "row " << r;
            ASSERT_EQ(a.ToText(), b.ToText()) << "row " << r;
        }
    }
    // The loop only shows that both ways agree. This checks the last row against a known text, so
    // a fault common to both would show.
    auto text = Query(rows + QStringLiteral("SELECT CONCAT('Prüfgerät-€-', i) AS v FROM seq "
                                            "ORDER BY i"));
    text->MoveLast();
    EXPECT_EQ(text->Fields(0).Value().ToText(), QStringLiteral("Prüfgerät-€-600"));
}

// Statements on one connection share a statement handle: whatever one left
// behind (parameter arrays, bound columns, an error, unread rows) never
// reaches the next.
TEST_F(OdbcFixture, EachStatementStartsFromACleanHandle) {
    con.ExecuteEach(QStringLiteral("INSERT INTO scratch (k, n) VALUES (?, ?)"),
                    {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("c"), 3}});
    auto one = Query(QStringLiteral("SELECT k, n FROM scratch WHERE k = ?"), {QStringLiteral("b")});
    ASSERT_EQ(one->RecordCount(), 1) << "one parameter set, not the array's three";
    EXPECT_EQ(one->Fields(1).Value().ToLong(), 2);

    // Fails with a parameter already bound, so both the error and the binding are left for the
    // next statement to get past.
    EXPECT_EQ(ErrorOf([&] { Query(QStringLiteral("SELEKT ?"), {1}); }).Number(), kErrRejected);
    con.Execute(QStringLiteral("SELECT k FROM scratch"));  // rows nobody reads
    // Only b and c have n of 2 or more. This statement also starts while the rows of the one
    // before are still unread.
    auto wide = Query(QStringLiteral("SELECT k, CAST(REPEAT('w', 3000) AS CHAR(5000)) AS t "
                                     "FROM scratch WHERE n >= ? ORDER BY k"),
                      {2});  // read piece by piece after a block fetch
    ASSERT_EQ(wide->RecordCount(), 2);
    EXPECT_EQ(wide->Fields(0).Value().ToText(), QStringLiteral("b"));
    EXPECT_EQ(wide->Fields(1).Value().ToText().size(), 3000);
    // A short result after the piecewise read shows that the handle went back to ordinary
    // fetching, and that the failed statement left the three rows alone.
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM scratch"))->Fields(0).Value().ToLong(), 3);
}
