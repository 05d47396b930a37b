// Eight stations booking and registering the same devices and new serial
// numbers at once on a three-node cluster, through its proxy (see
// StationsRun.cpp). While they work, node 2 is killed, the others carry on
// without it, and it is started again: the stations that were on it see the
// connection message once and go on through the proxy on a live node,
// without a restart of the program; afterwards node 2 holds what the others
// hold.

#include "Figures.h"
#include "StationsRun.h"

#include "support/TestDb.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kKilledNode = 2;  // TestDb's checks go to node 1

long long Bookings() {
    TestDb db;
    return db.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box")).toLongLong();
}

// Sessions of the program's test-log account on `node` (asked as the node's
// administrator: an account sees only its own sessions otherwise).
int StationSessions(int node) {
    QProcess sql;
    sql.start(qEnvironmentVariable("PELLIX_SOURCE_DIR") + QStringLiteral("/scripts/cluster"),
              {QStringLiteral("sql"), qEnvironmentVariable("PELLIX_CLUSTER_DIR"),
               QString::number(node), QStringLiteral("--batch"), QStringLiteral("--skip-column-names"),
               QStringLiteral("-e"),
               QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = "
                              "'testlog'")});
    sql.waitForFinished(60000);
    return QString::fromLatin1(sql.readAllStandardOutput()).trimmed().toInt();
}

// Waits (pumping) until the stations booked `count` devices; false after `ms`.
bool WaitForBookings(long long count, int ms, const std::function<void()>& pump) {
    QElapsedTimer timer;
    timer.start();
    while (Bookings() < count) {
        if (timer.elapsed() > ms) {
            return false;
        }
        pump();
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
    bool killed = false;
    bool rejoined = false;
    reliability::StationsRun run;
    run.linkLossExpected = true;
    run.whileRunning = [&](const std::function<void()>& pump) {
        // During the registration of the shared new numbers.
        ASSERT_TRUE(WaitForBookings(60, 120000, pump)) << "the stations did not get going";
        for (int node = 1; node <= 3; ++node) {
            nodesWithStations += StationSessions(node) > 0 ? 1 : 0;
        }
        const long long atKill = Bookings();
        TestDb::KillNode(kKilledNode);
        killed = true;
        // The stations carry on on the other two nodes ...
        EXPECT_TRUE(WaitForBookings(atKill + 150, 120000, pump))
            << "no bookings without the killed node";
        // ... and the node rejoins while they work.
        TestDb::StartCluster();
        rejoined = true;
    };
    const reliability::StationsFigures f = reliability::RunStations(run);

    EXPECT_TRUE(killed);
    EXPECT_TRUE(rejoined);
    EXPECT_EQ(nodesWithStations, 3) << "the proxy did not spread the stations";
    // Only stations that were on the killed node saw the message, each once.
    EXPECT_GT(f.linkMessages, 0);
    EXPECT_LE(f.mostLinkMessages, 1);
    EXPECT_EQ(f.workingAfterLink, f.stations);
    // The rejoined node caught up: it holds what node 1 holds.
    EXPECT_EQ(TablesChecksum(kKilledNode), TablesChecksum(1));

    reliability::PrintFigures(
        QStringLiteral("cluster"),
        {{QStringLiteral("stations"), f.stations},
         {QStringLiteral("nodes"), 3},
         {QStringLiteral("nodes_with_stations"), nodesWithStations},
         {QStringLiteral("node_kills"), killed ? 1 : 0},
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
