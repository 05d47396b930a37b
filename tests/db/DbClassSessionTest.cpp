// The database session: creation, query helpers, transactions and termination.
#include "DbClassTestSupport.h"

#include "db/DbClass.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/settings/Settings.h"
#include "support/SettingsFile.h"
#include "support/TestDb.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Settings that give the two passwords alone.
QByteArray Passwords(const QString& testLogPw, const QString& erpPw) {
    // The group header has to come before both keys, and each value ends with a newline so that
    // the next key starts on its own line. Passwords("a", "b") gives "[Database]",
    // "TestLogPassword=a" and "ErpPassword=b" on three lines.
    return (QStringLiteral("[Database]\nTestLogPassword=") + testLogPw +
            QStringLiteral("\nErpPassword=") + erpPw + u'\n')
        .toUtf8();
}

// Reloads first, so the answer comes from the settings in force at the call. Tests take the real
// passwords before they construct the ScopedSettingsFile that is to carry them.
QString RealPassword(const char* key) {
    settings::Reload();
    return settings::Text(key);
}

// Unlike DbClassFixture, this fixture creates no DbClass: the tests here decide themselves under
// which settings a session starts and when it ends. The scripted dialogs are set up before the
// test body, so they also catch what a constructor or destructor reports.
struct Session : ::testing::Test {
    ui::ScopedScriptedDialogs dialogs;
    TestDb testDb;
    // Runs before each test body, so several tests can insert the same box 5 without meeting each
    // other's rows.
    void SetUp() override {
        settings::Reload();
        TestDb::ResetToEmpty();
    }
};

}  // namespace

TEST_F(Session, QueryHelpersOnBothConnections) {
    testDb.Exec(QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES (5, 'B0000000005')"));
    // Written with its schema name, while the queries below name the table alone and so depend on
    // the schema that the ERP connection selects.
    TestDb::AdminExec(QStringLiteral(
        "INSERT INTO sagecl_quadrel.utProductionOrders (ID, Artikelnummer) VALUES (1, 'A-1')"));
    DbClass db;
    ASSERT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'\n').toStdString();

    ado::Recordset none;
    // False means that no row came, not that the statement failed: the recordset is still open and
    // stands at its end.
    EXPECT_FALSE(
        db.GetDataWithQuery(QStringLiteral("SELECT BoxSNr FROM box WHERE BoxID = 6"), none));
    EXPECT_EQ(none.State(), ado::adStateOpen);
    EXPECT_TRUE(none.IsEOF());

    ado::Recordset one;
    EXPECT_TRUE(db.GetDataWithQuery(QStringLiteral("SELECT BoxSNr FROM box WHERE BoxSNr = ?"), one,
                                    {QStringLiteral("B0000000005")}));
    EXPECT_EQ(one.Fields(QStringLiteral("BoxSNr")).Value().ToText(), QStringLiteral("B0000000005"));

    // The server counts the status query too. If this reads 12, the second reading must be 13; an
    // ERP query sent over the test-log connection would push it higher.
    const long before = SessionStatus(db, "Questions");
    ado::Recordset erp, erpNone;
    EXPECT_TRUE(db.GetDataWithQueryfromSageDB(
        QStringLiteral("SELECT Artikelnummer FROM utProductionOrders"), erp));
    EXPECT_EQ(erp.Fields(0).Value().ToText(), QStringLiteral("A-1"));
    // False is expected because ID 1 is the only row inserted. The table name is in lower case
    // here, unlike in the query above.
    EXPECT_FALSE(db.GetDataWithQueryfromSageDB(
        QStringLiteral("SELECT Artikelnummer FROM utproductionorders WHERE ID = 2"), erpNone));
    // Only the status query itself ran on the test-log connection.
    EXPECT_EQ(SessionStatus(db, "Questions"), before + 1);
}

TEST_F(Session, StatementsWithoutRowsRunAndLeaveAnOpenEmptyRecordset) {
    testDb.Exec(QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES (5, 'B0000000005')"));
    DbClass db;
    struct Case {
        const char* statement;
        bool erp;
    };
    // The UPDATE changes a row and the DELETE matches none, yet both must look the same to the
    // caller. SET runs once on each connection.
    for (const Case c : {Case{"UPDATE box SET BoxSNr = 'B0000000007' WHERE BoxID = 5", false},
                         Case{"DELETE FROM box WHERE BoxID = 99", false},
                         Case{"SET @pellix = 1", false}, Case{"SET @pellix = 1", true}}) {
        SCOPED_TRACE(c.statement);
        ado::Recordset rs;
        const QString statement = QString::fromUtf8(c.statement);
        // The result tells whether rows came back, so it is false even for the UPDATE that changed
        // box 5.
        EXPECT_FALSE(c.erp ? db.GetDataWithQueryfromSageDB(statement, rs)
                           : db.GetDataWithQuery(statement, rs));
        // An assertion that stops the test, since the position checks below need an open
        // recordset.
        ASSERT_EQ(rs.State(), ado::adStateOpen);
        EXPECT_TRUE(rs.IsEOF());
        EXPECT_TRUE(rs.IsBOF());
        EXPECT_EQ(rs.RecordCount(), 0);
        rs.Close();
    }
    // Proves that the UPDATE really ran although the helper returned false.
    EXPECT_EQ(testDb.Scalar(QStringLiteral("SELECT BoxSNr FROM box WHERE BoxID = 5")),
              QStringLiteral("B0000000007"));
    // The connection goes on as before.
    ado::Recordset after;
    EXPECT_TRUE(db.GetDataWithQuery(QStringLiteral("SELECT BoxSNr FROM box"), after));
    EXPECT_TRUE(dialogs->messages.empty());
}

// The count must return to 0 after either way of ending a transaction, since a session that ends
// with one open warns the user.
TEST_F(Session, TransCountFollowsBeginCommitRollback) {
    DbClass db;
    db.Begin();
    EXPECT_EQ(db.TransCount, 1);
    db.Commit();
    EXPECT_EQ(db.TransCount, 0);
    db.Begin();
    db.Rollback();
    EXPECT_EQ(db.TransCount, 0);
    // Without an open transaction the connection's error passes, count unchanged.
    EXPECT_THROW(db.Commit(), ado::Error);
    EXPECT_THROW(db.Rollback(), ado::Error);
    // Two failed calls must not have taken the count below zero, or the next Begin would not bring
    // it to 1.
    EXPECT_EQ(db.TransCount, 0);
    EXPECT_TRUE(dialogs->messages.empty());
}

// The inner blocks end each session before the checks, because the commit and the warning both
// happen in the destructor.
TEST_F(Session, TerminationCommitsWhatWasLeftOpenAndWarnsOnce) {
    {
        DbClass db;
        db.Begin();
        db.DbCon->Execute(
            QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES (9, 'B0000000009')"));
    }
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text,
              QStringLiteral("Achtung eine oder mehrere Transaktionen wurden nicht gültig beendet. "
                             "Bitte bei Herr Valtrek (Quadrel) melden. Sie können trotzdem weiter "
                             "Arbeiten. Danke !"));
    EXPECT_EQ(dialogs->messages[0].title, QStringLiteral("Pellix"));
    EXPECT_EQ(dialogs->messages[0].icon, ui::Icon::None);
    // The row can be read after the session is gone, so the open transaction was committed and not
    // rolled back.
    EXPECT_EQ(testDb.Scalar(QStringLiteral("SELECT BoxSNr FROM box WHERE BoxID = 9")),
              QStringLiteral("B0000000009"));

    // A balanced session ends without a message.
    dialogs->Clear();
    {
        DbClass db;
        db.Begin();
        db.Commit();
    }
    // The list was cleared after the first session, so its warning cannot be mistaken for one from
    // this balanced session.
    EXPECT_TRUE(dialogs->messages.empty());
}

// Each case spoils one password and keeps the other real, so the connection states show how far
// creation came. The constructor does not throw: it reports by dialog and leaves an object whose
// connections can still be asked for their state.
TEST_F(Session, CreationFailuresAreReportedOnceWithoutSecrets) {
    struct Case {
        const char* name;
        bool wrongTestLog;  // else the ERP password is wrong
    };
    const QString wrong = QStringLiteral("NotThePw42");
    for (const Case c : {Case{"test-log password", true}, Case{"ERP password", false}}) {
        SCOPED_TRACE(c.name);
        const QString tl = c.wrongTestLog ? wrong : RealPassword(settings::kTestLogPassword);
        const QString erp = c.wrongTestLog ? RealPassword(settings::kErpPassword) : wrong;
        // Declared before the session, so the altered settings are in force when the constructor
        // reads them and last until after its destructor.
        ScopedSettingsFile config(Passwords(tl, erp));
        dialogs->Clear();
        DbClass db;
        ASSERT_EQ(dialogs->messages.size(), 1u);
        const QString text = dialogs->messages[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Error -2147467259 ("))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(
            QStringLiteral(") in procedure Class_Initialize of Klassenmodul AssemblyDbClass")));
        EXPECT_FALSE(text.contains(wrong));
        // Every text contains the empty text, so without the second condition an empty password
        // would count as found.
        EXPECT_FALSE(text.contains(tl) && !tl.isEmpty());
        // The test-log connection is opened first. A wrong password there leaves both closed,
        // while a wrong ERP password leaves the test-log connection open.
        EXPECT_EQ(db.DbCon->State(), c.wrongTestLog ? ado::adStateClosed : ado::adStateOpen);
        EXPECT_EQ(db.DbConSage->State(), ado::adStateClosed);
        // Later methods fail with the platform's own error; no second report.
        if (c.wrongTestLog) {
            ado::Recordset rs;
            EXPECT_THROW(db.GetDataWithQuery(QStringLiteral("SELECT 1"), rs), ado::Error);
        }
        EXPECT_EQ(dialogs->messages.size(), 1u);
    }
}

// Both passwords are the real ones, so the readers of the file are the only reason left for the
// refusal.
TEST_F(Session, SettingsReadableByOthersAreRefusedBeforeAnyConnection) {
    const QString secret = RealPassword(settings::kTestLogPassword);
    ScopedSettingsFile config(Passwords(secret, RealPassword(settings::kErpPassword)),
                              Readers::Everybody);
    const QString path = config.Path();
    DbClass db;
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const QString text = dialogs->messages[0].text;
    // The message names the file in the platform's own path form, so the user can find it, but
    // must not quote the password in it.
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(path))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Class_Initialize")));
    EXPECT_FALSE(text.contains(secret));
    EXPECT_EQ(db.DbCon->State(), ado::adStateClosed);
    EXPECT_EQ(db.DbConSage->State(), ado::adStateClosed);
}

// The session lives in an inner block, so its destructor too runs while the server is down. The
// server is then started again for the tests that follow.
TEST_F(Session, ServerDownIsReportedAndTheErpConnectionIsNotTried) {
    TestDb::KillServer();
    {
        DbClass db;
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_TRUE(
            dialogs->messages[0].text.contains(QStringLiteral("in procedure Class_Initialize")));
        EXPECT_EQ(db.DbCon->State(), ado::adStateClosed);
        EXPECT_EQ(db.DbConSage->State(), ado::adStateClosed);
    }
    TestDb::StartServer();
    // The connection held by testDb was lost with the server, so it is opened anew.
    testDb.Reconnect();
}

// A plain test without the fixture, so it sets up its own dialogs and settings. It needs a process
// in which no earlier test has left the shared instance behind.
TEST(SharedInstance, CreatedOnFirstAccessAndReleased) {
    ui::ScopedScriptedDialogs dialogs;
    settings::Reload();
    EXPECT_FALSE(DbClass::HasInstance());
    DbClass& a = DbClass::Instance();
    EXPECT_EQ(&a, &DbClass::Instance());
    EXPECT_EQ(a.DbCon->State(), ado::adStateOpen);
    // The reference taken above is not used after this point.
    DbClass::ReleaseInstance();
    EXPECT_FALSE(DbClass::HasInstance());
    EXPECT_TRUE(dialogs->messages.empty());
}

// The test settings with `lines` added to their [Database] group.
static QByteArray WithDatabaseLines(const QString& lines) {
    // The lines go directly behind the group header, so they belong to that group whatever
    // follows. They must end with a newline, or the last one would run into the next key; empty
    // text leaves the settings unchanged.
    return ServerSettings().replace("[Database]\n", "[Database]\n" + lines.toUtf8());
}

TEST_F(Session, TimeoutsComeFromTheSettingsWithLanDefaults) {
    struct Case {
        const char* name;
        QString lines;  // added to [Database]
        QString attributes;
        // Equals the read timeout in each case: 30, 12 and 3600. In the second case the three
        // timeouts differ (3, 12, 7), so taking the wrong one would show.
        int idleTransaction;  // what the server holds for the session
    };
    const Case cases[] = {
        {"defaults", {}, QStringLiteral(";CONN_TIMEOUT=5;READ_TIMEOUT=30;WRITE_TIMEOUT=30"), 30},
        {"set", QStringLiteral("ConnectTimeout=3\nReadTimeout=12\nWriteTimeout=7\n"),
         QStringLiteral(";CONN_TIMEOUT=3;READ_TIMEOUT=12;WRITE_TIMEOUT=7"), 12},
        {"the bounds", QStringLiteral("ConnectTimeout=1\nReadTimeout=3600\nWriteTimeout=1\n"),
         QStringLiteral(";CONN_TIMEOUT=1;READ_TIMEOUT=3600;WRITE_TIMEOUT=1"), 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSettingsFile config(WithDatabaseLines(c.lines));
        EXPECT_EQ(DbClass::TimeoutAttributes(), c.attributes);
        // The attributes must close the connection string, followed by a semicolon and a blank.
        EXPECT_TRUE(
            DbClass::TestLogConnectionString().endsWith(c.attributes + QStringLiteral("; ")));
        EXPECT_TRUE(DbClass::ErpConnectionString().endsWith(c.attributes + QStringLiteral("; ")));
        DbClass db;
        ASSERT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
        ado::Recordset rs;
        // Asks the server itself, so the value is known to have reached the session and not just
        // the connection string.
        ASSERT_TRUE(db.GetDataWithQuery(
            QStringLiteral("SELECT @@SESSION.idle_transaction_timeout AS t"), rs));
        EXPECT_EQ(rs.Fields(QStringLiteral("t")).Value().ToLong(), c.idleTransaction);
    }
}

// A timeout the driver cannot keep (too long: it overflows there; not a whole
// number of seconds from 1) is told at creation, naming the key, and no
// connection is opened with it.
TEST_F(Session, UnusableTimeoutsAreToldNamingTheKey) {
    // 3601 is one past the upper bound. 2147484 and 4294968 are the smallest whole seconds whose
    // milliseconds pass the signed and the unsigned 32-bit range (2147484000 is above 2147483647).
    const struct {
        const char* line;
        const char* key;
    } cases[] = {
        {"ConnectTimeout=0", "Database/ConnectTimeout"},
        {"ReadTimeout=soon", "Database/ReadTimeout"},
        {"WriteTimeout=-4", "Database/WriteTimeout"},
        {"ReadTimeout=3601", "Database/ReadTimeout"},
        {"ReadTimeout=2147484", "Database/ReadTimeout"},
        {"WriteTimeout=4294968", "Database/WriteTimeout"},
        {"ConnectTimeout=2.5", "Database/ConnectTimeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Adds the newline that WithDatabaseLines needs at the end of its lines.
        ScopedSettingsFile config(WithDatabaseLines(QString::fromLatin1(c.line) + u'\n'));
        dialogs->Clear();
        DbClass db;
        ASSERT_EQ(dialogs->messages.size(), 1u);
        const QString text = dialogs->messages[0].text;
        EXPECT_TRUE(text.contains(QLatin1String(c.key))) << text.toStdString();
        // The same range is named for every kind of bad value, be it text, a fraction, zero,
        // negative or too large.
        EXPECT_TRUE(text.contains(QStringLiteral("Sekunden von 1 bis 3600"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("in procedure Class_Initialize")));
        EXPECT_EQ(db.DbCon->State(), ado::adStateClosed);
    }
}
