// Eight stations booking and registering the same devices and new serial
// numbers at once on a three-node cluster, through its proxy (see
// StationsRun.cpp). While they work, the node that serves the most of them
// is killed, the others carry on without it, and it is started again: the stations that were on it
// see the connection message once and go on through the proxy on a live node, without a restart of
// the program; afterwards the node holds what the others hold.

#include "Figures.h"
#include "StationsRun.h"

#include "support/TestDb.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

long long Bookings(int node) {
    TestDb db(TestDb::Dsn::TestLogNew, node);
    return db.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box")).toLongLong();
}

// The first column of `sql` on `node`, asked as the node's administrator (an
// account sees only its own sessions otherwise).
long long AdminNumber(int node, const QString& sql) {
    QProcess client;
    client.start(qEnvironmentVariable("PELLIX_SOURCE_DIR") + QStringLiteral("/scripts/cluster"),
                 {QStringLiteral("sql"), qEnvironmentVariable("PELLIX_CLUSTER_DIR"),
                  QString::number(node), QStringLiteral("--batch"),
                  QStringLiteral("--skip-column-names"), QStringLiteral("-e"), sql});
    client.waitForFinished(60000);
    return QString::fromLatin1(client.readAllStandardOutput()).trimmed().toLongLong();
}

// Sessions of the program's test-log account on `node`.
long long StationSessions(int node) {
    return AdminNumber(node, QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                            "WHERE USER = 'testlog'"));
}

// Transactions that sessions on `node` committed so far: the stations' own
// links book and register, the box editors' list links only read. (A status
// any account may read: asked on a link of its own, without a client process.)
long long LocalCommits(int node) {
    TestDb db(TestDb::Dsn::TestLogNew, node);
    return db
        .Scalar(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                               "WHERE VARIABLE_NAME = 'WSREP_LOCAL_COMMITS'"))
        .toLongLong();
}

// Pumps the stations' output until `done` holds for the steps they have
// answered so far; false after `ms`.
bool WaitUntil(int ms, const std::function<int()>& pump, const std::function<bool(int)>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done(pump())) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

QString TablesChecksum(int node) {
    TestDb db(TestDb::Dsn::TestLogNew, node);
    QStringList sums;
    for (const TestDb::Row& row :
         db.Rows(QStringLiteral("CHECKSUM TABLE box, device, device_box, device_serialnumber, "
                                "serialnumber_registration"))) {
        sums << row.at(0) + u'=' + row.at(1);
    }
    return sums.join(u' ');
}

TEST(ClusterStations, EightStationsOnThreeNodesWithANodeKilled) {
    int nodesWithStations = 0;
    int killedNode = 0;
    bool rejoined = false;
    reliability::StationsRun run;
    run.linkLossExpected = true;
    run.whileRunning = [&](const std::function<int()>& pump) {
        // During the registration of the shared new numbers. The stations are
        // quick: what follows until the kill takes a fraction of a second.
        ASSERT_TRUE(WaitUntil(120000, pump, [](int) { return Bookings(1) >= 60; }))
            << "the stations did not get going";
        // The node where the most stations book goes (the proxy spreads the
        // links round the nodes, the box editors' list links too); the
        // sessions are counted meanwhile.
        long long before[4] = {0, 0, 0, 0};
        for (int node = 1; node <= 3; ++node) {
            before[node] = LocalCommits(node);
        }
        for (int node = 1; node <= 3; ++node) {
            nodesWithStations += StationSessions(node) > 0 ? 1 : 0;
            pump();
        }
        long long most = 0;
        for (int node = 1; node <= 3; ++node) {
            const long long commits = LocalCommits(node) - before[node];
            if (commits > most) {
                most = commits;
                killedNode = node;
            }
        }
        ASSERT_NE(killedNode, 0) << "no node committed anything";
        const int atKill = pump();
        TestDb::KillNode(killedNode);
        // The stations carry on on the other two nodes for a while: answered
        // steps, not bookings (once the shared devices are all in boxes the
        // answers are refusals) ...
        QElapsedTimer away;
        away.start();
        EXPECT_TRUE(WaitUntil(120000, pump, [&](int steps) { return steps >= atKill + 150; }))
            << "no answers without the killed node";
        WaitUntil(4000, pump, [&](int) { return away.elapsed() >= 4000; });
        // ... and the node rejoins while they work.
        TestDb::StartCluster();
        rejoined = true;
    };
    const reliability::StationsFigures f = reliability::RunStations(run);

    EXPECT_NE(killedNode, 0);
    EXPECT_TRUE(rejoined);
    EXPECT_EQ(nodesWithStations, 3) << "the proxy did not spread the stations";
    // Only stations that were on the killed node saw the message, each once.
    EXPECT_GT(f.linkMessages, 0);
    EXPECT_LE(f.mostLinkMessages, 1);
    EXPECT_EQ(f.workingAfterLink, f.stations);
    // The rejoined node caught up: it holds what node 1 holds.
    const int other = killedNode == 1 ? 2 : 1;
    EXPECT_EQ(TablesChecksum(killedNode), TablesChecksum(other));

    reliability::PrintFigures(
        QStringLiteral("cluster"),
        {{QStringLiteral("stations"), f.stations},
         {QStringLiteral("nodes"), 3},
         {QStringLiteral("nodes_with_stations"), nodesWithStations},
         {QStringLiteral("node_kills"), killedNode != 0 ? 1 : 0},
         {QStringLiteral("node_rejoined"), rejoined ? 1 : 0},
         {QStringLiteral("attempts"), f.attempts},
         {QStringLiteral("bookings"), f.bookings},
         {QStringLiteral("refusals"), f.refusals},
         {QStringLiteral("new_numbers"), f.newNumbers},
         {QStringLiteral("registered"), f.registered},
         {QStringLiteral("devices_in_two_boxes"), f.devicesInTwoBoxes},
         {QStringLiteral("registered_twice"), f.registeredTwice},
         {QStringLiteral("bookings_lost"), f.bookingsLost},
         {QStringLiteral("phantom_bookings"), f.phantomBookings},
         {QStringLiteral("false_refusals"), f.falseRefusals},
         {QStringLiteral("link_messages"), f.linkMessages},
         {QStringLiteral("most_link_messages_per_station"), f.mostLinkMessages},
         {QStringLiteral("stations_working_after_kill"), f.workingAfterLink}});
}

}  // namespace
