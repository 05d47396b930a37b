// The program's end logs every database link off the server: a run of Pellix
// (shell_end_child) leaves no aborted client behind.
#include "support/TestDb.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

long GlobalStatus(TestDb& db, const char* name) {
    const auto rows =
        db.Rows(QStringLiteral("SHOW GLOBAL STATUS LIKE '%1'").arg(QLatin1String(name)));
    return rows.empty() ? -1 : rows[0][1].toLong();
}

// Sessions of the account other than `db`'s own (an account sees only its own).
long OtherSessions(TestDb& db) {
    return db
        .Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                               "USER = SUBSTRING_INDEX(USER(), '@', 1) AND ID <> "
                               "CONNECTION_ID()"))
        .toLong();
}

TEST(ProgramEnd, LeavesNoAbortedClientBehind) {
    TestDb::ResetToEmpty();
    TestDb testLog;
    TestDb erp(TestDb::Dsn::SageCL_Quadrel);
    testLog.Exec(QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES (5, 'B0000000005')"));
    ASSERT_EQ(OtherSessions(testLog), 0);
    ASSERT_EQ(OtherSessions(erp), 0);
    const long aborted = GlobalStatus(testLog, "Aborted_clients");
    const long connections = GlobalStatus(testLog, "Connections");

    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QStringLiteral(SHELL_END_CHILD), {QStringLiteral("B0000000005")});
    ASSERT_TRUE(run.waitForFinished(120'000));
    ASSERT_EQ(run.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(run.exitCode(), 0);
    // The test-log and ERP connections and the box editor's own.
    EXPECT_GE(GlobalStatus(testLog, "Connections") - connections, 3);

    // The server counts a dropped link once it has seen it go.
    const QDeadlineTimer patience(60'000);
    while ((OtherSessions(testLog) > 0 || OtherSessions(erp) > 0) && !patience.hasExpired()) {
        QThread::msleep(20);
    }
    EXPECT_EQ(OtherSessions(testLog), 0);
    EXPECT_EQ(OtherSessions(erp), 0);
    EXPECT_EQ(GlobalStatus(testLog, "Aborted_clients"), aborted);
}

}  // namespace
