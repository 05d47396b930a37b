// The plant's test stations beside Pellix's packing stations, on the
// program's full schema and (the run on the second server) on a database
// with the plant's tables alone.
// The test stations are plain clients of the testlog account, at REPEATABLE
// READ and at READ COMMITTED; each test run is one transaction held open for
// the length of the run. Pellix books with its real box editor, in station
// processes of its own (reliability_packing_station). What the program adds
// to the database must never make a test station fail or deadlock, and a
// Pellix booking must never wait for a test station's transaction: the lock
// waits are watched on the server and sorted by whose session waited for
// whose.
//
// Situations, each checked on counts (no deadlock, no error, no wait of
// Pellix on a station) and on what was booked; their times go to the figures:
// - a range of 16 freshly tested devices while four stations test more;
// - a scan beside a station's open run holding a new device's serial number;
// - a station recording serial numbers for the devices of a range in
//   progress, first for one the range has not reached, then for one it has;
// - two stations recording serial numbers for devices of one box, with a
//   lock wait timeout of 5 s.
// The load run: four stations testing devices without pause, two packing
// stations booking them as they come, by scans and ranges of 16, on a
// database that holds 10,000 devices packed before.
// PELLIX_TESTSTATION_SECONDS sets how long the stations test (default 4).

#include "FaultDevices.h"
#include "Figures.h"
#include "TestStations.h"

#include "support/TestDb.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using reliability::Isolation;
using reliability::LockWatcher;
using reliability::PackingStation;
using reliability::TestStation;

constexpr int kRunMs = 500;  // a test run: its transaction stays open this long

// Devices 101..140 carry 510101..510140, in no box.
constexpr int kFirstDevice = 101;
constexpr int kDevices = 40;
QString SerNrOf(long long devId) {
    return QString::number(510000 + devId);
}

void SeedDevices() {
    TestDb::ResetToEmpty();
    TestDb db;
    QStringList devices;
    QStringList serials;
    for (int id = kFirstDevice; id < kFirstDevice + kDevices; ++id) {
        devices << QStringLiteral("(%1, 1)").arg(id);
        serials << QStringLiteral("(%1, '%2')").arg(id).arg(SerNrOf(id));
    }
    db.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES ") + devices.join(u','));
    db.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber) VALUES ") +
            serials.join(u','));
}

void SleepUntil(const QElapsedTimer& since, qint64 ms) {
    const qint64 left = ms - since.elapsed();
    if (left > 0) {
        QThread::msleep(static_cast<unsigned long>(left));
    }
}

std::set<long long> DevicesInBox(long long box) {
    TestDb db;
    std::set<long long> devices;
    for (const TestDb::Row& row :
         db.Rows(QStringLiteral("SELECT DevID FROM device_box WHERE BoxID = %1").arg(box))) {
        devices.insert(row.at(0).toLongLong());
    }
    return devices;
}

int DevicesInTwoBoxes() {
    TestDb db;
    return db
        .Scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT DevID FROM device_box GROUP BY DevID "
                               "HAVING COUNT(*) > 1) AS t"))
        .toInt();
}

// The devices of the serial numbers a list shows.
std::set<long long> DevicesOf(const QStringList& serNrs) {
    TestDb db;
    std::set<long long> devices;
    for (const QString& serNr : serNrs) {
        devices.insert(db.Scalar(QStringLiteral("SELECT DeviceID FROM device_serialnumber WHERE "
                                                "SerialNumber = ? ORDER BY CreationDate DESC"),
                                 {serNr})
                           .toLongLong());
    }
    return devices;
}

std::string LevelName(const ::testing::TestParamInfo<Isolation>& info) {
    return info.param == Isolation::RepeatableRead ? "RepeatableRead" : "ReadCommitted";
}

// The test stations' isolation level. The figures' names tell it, and the
// server: the program's full schema, or the plant's tables alone (_spec_only).
class AtLevel : public ::testing::TestWithParam<Isolation> {
  protected:
    Isolation Level() const { return GetParam(); }
    QString Name(const char* what) const {
        return QString::fromLatin1(what) +
               QLatin1String(Level() == Isolation::RepeatableRead ? "_rr" : "_rc") +
               (TestDb::SpecOnly() ? QStringLiteral("_spec_only") : QString());
    }
};

// ---------------------------------------------------------------- situations

class TestStationSituation : public AtLevel {
  protected:
    void SetUp() override {
        SeedDevices();
        ASSERT_TRUE(m_pellix.Start());
        m_deadlocksBefore = reliability::ServerCount("INNODB_DEADLOCKS");
        m_lockWaitsBefore = reliability::ServerCount("INNODB_ROW_LOCK_WAITS");
    }

    // Waits for Pellix's answer to the job it was given.
    PackingStation::Answer Answer() {
        std::optional<PackingStation::Answer> a = m_pellix.Next(120000);
        if (!a) {
            ADD_FAILURE() << "no answer from the packing station";
            return {};
        }
        return *a;
    }

    // Stations' and Pellix's counts of one situation.
    void Report(const char* name, const PackingStation::Answer& answer,
                const std::vector<const TestStation*>& stations) {
        const LockWatcher::Waits w = m_watcher.Counted();
        int deadlocks = 0;
        int errors = 0;
        for (const TestStation* s : stations) {
            deadlocks += s->Deadlocks();
            errors += s->ErrorCount();
            for (const auto& [code, count] : s->Errors()) {
                ADD_FAILURE() << "station error " << code << " (" << count << " times)";
            }
        }
        const long long pellixDeadlocks = std::max(
            0LL, reliability::ServerCount("INNODB_DEADLOCKS") - m_deadlocksBefore - deadlocks);
        EXPECT_TRUE(answer.ok) << answer.messages.toStdString();
        EXPECT_EQ(pellixDeadlocks, 0);
        EXPECT_EQ(w.pellixOnStation, 0)
            << "Pellix waited for a station, up to " << w.longestPellixOnStationMs << " ms";
        EXPECT_EQ(w.stationOnPellix + w.stationOnStation, 0)
            << "a station waited (" << w.stationOnPellix << " times for Pellix, "
            << w.stationOnStation << " for another station)";
        EXPECT_EQ(DevicesInTwoBoxes(), 0);
        reliability::PrintFigures(
            Name(name),
            {{QStringLiteral("pellix_ms"), std::llround(answer.ms)},
             {QStringLiteral("pellix_ok"), answer.ok ? 1 : 0},
             {QStringLiteral("pellix_lock_waits_on_station"), w.pellixOnStation},
             {QStringLiteral("pellix_deadlocks"), pellixDeadlocks},
             {QStringLiteral("server_lock_waits"),
              reliability::ServerCount("INNODB_ROW_LOCK_WAITS") - m_lockWaitsBefore},
             {QStringLiteral("station_lock_waits"), w.stationOnStation + w.stationOnPellix},
             {QStringLiteral("station_deadlocks"), deadlocks},
             {QStringLiteral("station_errors"), errors}});
    }

    PackingStation m_pellix;
    LockWatcher m_watcher;
    long long m_deadlocksBefore = 0;
    long long m_lockWaitsBefore = 0;
};

// Four stations test devices, four to a run; Pellix books a range of 16 of
// them, tested and committed, while the stations go on testing more.
TEST_P(TestStationSituation, RangeOfFreshlyTestedDevices) {
    constexpr int kStations = 4;
    std::vector<std::unique_ptr<TestStation>> stations;
    for (int s = 0; s < kStations; ++s) {
        stations.push_back(std::make_unique<TestStation>(Level()));
        m_watcher.AddStation(stations.back()->ConnectionId());
    }
    std::atomic<bool> stop{false};
    std::atomic<int> firstStationDevices{0};  // committed by station 0
    std::vector<std::thread> threads;
    for (int s = 0; s < kStations; ++s) {
        threads.emplace_back([&, s] {
            TestStation& station = *stations[static_cast<std::size_t>(s)];
            int next = 0;
            while (!stop) {
                QElapsedTimer run;
                run.start();
                station.Begin();
                for (int d = 0; d < 4; ++d) {
                    station.NewTestedDevice(QString::number(600000 + s * 10000 + next++));
                }
                SleepUntil(run, kRunMs);
                if (station.InRun() && station.Commit() && s == 0) {
                    firstStationDevices = next;
                }
            }
        });
    }
    QElapsedTimer wait;
    wait.start();
    while (firstStationDevices < 16 && wait.elapsed() < 30000) {
        QThread::msleep(10);
    }
    ASSERT_GE(firstStationDevices, 16) << "the stations tested nothing";
    m_pellix.Range(QStringLiteral("600000"), QStringLiteral("600015"));
    const PackingStation::Answer answer = Answer();
    QThread::msleep(kRunMs);  // the stations' next runs beside the list's reload
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    std::vector<const TestStation*> all;
    for (const auto& s : stations) {
        all.push_back(s.get());
    }
    Report("test_station_fresh_range", answer, all);
    EXPECT_EQ(DevicesInBox(m_pellix.Box()).size(), 16u);
}

// A station's run holds a new device's serial number open; Pellix scans a
// device of its own meanwhile. The run ends once Pellix has answered, or
// after 8 s.
TEST_P(TestStationSituation, ScanBesideAnOpenTestRun) {
    TestStation station(Level());
    m_watcher.AddStation(station.ConnectionId());
    std::promise<void> holding;
    std::atomic<bool> answered{false};
    std::thread t([&] {
        QElapsedTimer run;
        run.start();
        station.Begin();
        station.NewTestedDevice(QStringLiteral("600000"));
        holding.set_value();
        while (!answered && run.elapsed() < 8000) {
            QThread::msleep(5);
        }
        QThread::msleep(100);
        if (station.InRun()) {
            station.Commit();
        }
    });
    holding.get_future().wait();
    m_pellix.Scan(SerNrOf(120));
    const PackingStation::Answer answer = Answer();
    answered = true;
    t.join();
    Report("test_station_open_run_scan", answer, {&station});
    EXPECT_EQ(DevicesInBox(m_pellix.Box()), std::set<long long>{120});
}

// Pellix books 114..117 as one range; a station records a serial number for
// 116 first and, while the range is under way, one for 114.
TEST_P(TestStationSituation, SerialNumbersBesideARangeInProgress) {
    TestStation station(Level());
    m_watcher.AddStation(station.ConnectionId());
    std::promise<void> first;
    std::promise<void> rangeGiven;
    std::thread t([&] {
        station.Begin();
        station.RecordSerialNumber(116, QStringLiteral("610116"));
        first.set_value();
        rangeGiven.get_future().wait();
        // Until the range waits (where it does), at most a moment.
        QElapsedTimer wait;
        wait.start();
        while (!m_watcher.PellixWaiting() && wait.elapsed() < 300) {
            QThread::msleep(2);
        }
        station.RecordSerialNumber(114, QStringLiteral("610114"));
        QThread::msleep(kRunMs);
        if (station.InRun()) {
            station.Commit();
        }
    });
    first.get_future().wait();
    m_pellix.Range(SerNrOf(114), SerNrOf(117));
    rangeGiven.set_value();
    const PackingStation::Answer answer = Answer();
    t.join();
    Report("test_station_range_crossing", answer, {&station});
    EXPECT_EQ(DevicesInBox(m_pellix.Box()), (std::set<long long>{114, 115, 116, 117}));
    TestDb db;
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_serialnumber WHERE "
                                       "SerialNumber IN ('610114', '610116')"))
                  .toInt(),
              2)
        << "the station's run was lost";
}

// Devices 101 and 102 lie in Pellix's box; two stations record a serial
// number each for them, the first holding its run open until the second is
// done (or 6 s, longer than the second's lock wait timeout of 5 s).
TEST_P(TestStationSituation, TwoStationsOnDevicesOfOneBox) {
    m_pellix.Scan(SerNrOf(101));
    ASSERT_TRUE(Answer().ok);
    m_pellix.Scan(SerNrOf(102));
    const PackingStation::Answer answer = Answer();
    TestStation holder(Level());
    TestStation second(Level(), 5);
    m_watcher.AddStation(holder.ConnectionId());
    m_watcher.AddStation(second.ConnectionId());
    std::promise<void> holding;
    std::atomic<bool> done{false};
    std::thread t([&] {
        QElapsedTimer run;
        run.start();
        holder.Begin();
        holder.RecordSerialNumber(101, QStringLiteral("610101"));
        holding.set_value();
        while (!done && run.elapsed() < 6000) {
            QThread::msleep(5);
        }
        if (holder.InRun()) {
            holder.Commit();
        }
    });
    holding.get_future().wait();
    QElapsedTimer secondRun;
    secondRun.start();
    if (second.Begin() && second.RecordSerialNumber(102, QStringLiteral("610102"))) {
        second.Commit();
    }
    const qint64 secondMs = secondRun.elapsed();
    done = true;
    t.join();
    Report("test_station_same_box", answer, {&holder, &second});
    reliability::PrintFigures(Name("test_station_same_box_second"),
                              {{QStringLiteral("station_ms"), secondMs}});
    TestDb db;
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_serialnumber WHERE "
                                       "SerialNumber IN ('610101', '610102')"))
                  .toInt(),
              2);
}

INSTANTIATE_TEST_SUITE_P(, TestStationSituation,
                         ::testing::Values(Isolation::RepeatableRead, Isolation::ReadCommitted),
                         LevelName);

// ---------------------------------------------------------------- load run

int LoadSeconds() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PELLIX_TESTSTATION_SECONDS", &ok);
    return ok && n > 0 ? n : 4;
}

// What the test stations committed, station by station, in the order of
// their serial numbers: each station numbers its devices on from a start of its own.
struct Tested {
    long long devId = 0;
    int number = 0;
};

class TestStationLoad : public AtLevel {};

// What a plant's database holds already: devices tested and packed before, so
// that the server plans the statements for tables of a plant's size. On the
// empty tables of a fresh test its statistics lag behind the growing tables,
// and the plan of a box's list turns into a scan of every serial number.
constexpr int kBacklogDevices = 10000;
constexpr int kBacklogPerBox = 50;

void SeedBacklog() {
    TestDb::ResetToEmpty();
    TestDb db;
    QStringList boxes;
    for (int box = 1; box <= kBacklogDevices / kBacklogPerBox; ++box) {
        boxes << QStringLiteral("(%1, 'B%2')").arg(box).arg(box, 10, 10, QChar(u'0'));
    }
    db.Exec(QStringLiteral("INSERT INTO box (BoxID, BoxSNr) VALUES ") + boxes.join(u','));
    for (int from = 1; from <= kBacklogDevices; from += 1000) {
        QStringList devices;
        QStringList serials;
        QStringList entries;
        for (int id = from; id < from + 1000; ++id) {
            devices << QStringLiteral("(%1, 1)").arg(id);
            serials << QStringLiteral("(%1, '%2')").arg(id).arg(1000000 + id);
            entries << QStringLiteral("(%1, %2)").arg((id - 1) / kBacklogPerBox + 1).arg(id);
        }
        db.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES ") + devices.join(u','));
        db.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber) VALUES ") +
                serials.join(u','));
        db.Exec(QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES ") +
                entries.join(u','));
    }
    TestDb::AdminExec(
        QStringLiteral("ANALYZE TABLE testlog.box, testlog.device, testlog.device_box, "
                       "testlog.device_serialnumber"));
}

TEST_P(TestStationLoad, FourTestStationsBesideTwoPackingStations) {
    constexpr int kStations = 4;
    constexpr int kPerRun = 4;
    constexpr int kPacking = 2;
    constexpr int kRangeLength = 16;
    SeedBacklog();
    LockWatcher watcher;
    std::vector<std::unique_ptr<TestStation>> stations;
    for (int s = 0; s < kStations; ++s) {
        stations.push_back(std::make_unique<TestStation>(Level()));
        watcher.AddStation(stations.back()->ConnectionId());
    }
    std::vector<std::unique_ptr<PackingStation>> packing;
    for (int p = 0; p < kPacking; ++p) {
        packing.push_back(std::make_unique<PackingStation>());
        ASSERT_TRUE(packing.back()->Start());
    }
    const long long deadlocksBefore = reliability::ServerCount("INNODB_DEADLOCKS");
    const long long lockWaitsBefore = reliability::ServerCount("INNODB_ROW_LOCK_WAITS");

    std::mutex mutex;
    std::vector<std::deque<Tested>> tested(kStations);  // committed, not yet handed out
    std::vector<long long> booked;                      // devices Pellix reported as booked
    int committedSerNrs = 0;
    int runs = 0;
    int failedRuns = 0;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int s = 0; s < kStations; ++s) {
        threads.emplace_back([&, s] {
            TestStation& station = *stations[static_cast<std::size_t>(s)];
            const int first = 400000 + s * 20000;
            int next = 0;
            int relabels = 0;
            for (int run = 0; !stop; ++run) {
                QElapsedTimer timer;
                timer.start();
                station.Begin();
                std::vector<Tested> devices;
                for (int d = 0; d < kPerRun && station.InRun(); ++d) {
                    const int number = first + next++;
                    const long long devId = station.NewTestedDevice(QString::number(number));
                    devices.push_back({devId, number});
                }
                // Every other run also gives a packed device a new label.
                long long relabelled = 0;
                if (run % 2 == 1) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!booked.empty()) {
                        relabelled = booked[static_cast<std::size_t>(run / 2) % booked.size()];
                    }
                }
                if (relabelled != 0 && station.InRun()) {
                    station.RecordSerialNumber(relabelled,
                                               QString::number(900000 + s * 20000 + relabels++));
                }
                SleepUntil(timer, kRunMs);
                const bool committed = station.InRun() && station.Commit();
                std::lock_guard<std::mutex> lock(mutex);
                ++(committed ? runs : failedRuns);
                if (committed) {
                    tested[static_cast<std::size_t>(s)].insert(
                        tested[static_cast<std::size_t>(s)].end(), devices.begin(), devices.end());
                    committedSerNrs += static_cast<int>(devices.size()) + (relabelled != 0 ? 1 : 0);
                }
            }
        });
    }

    // Each packing station gets the next job once it answered the last. Its
    // devices come from two test stations: one's it scans as they come, the
    // other's it books as ranges of 16 once that many follow each other.
    std::vector<std::map<int, long long>> handed(kPacking);  // serial number -> device
    std::vector<std::set<long long>> reportedBooked(kPacking);
    std::vector<double> scanMs;
    std::vector<double> rangeMs;
    int pellixRefusals = 0;
    std::vector<int> jobs(kPacking, 0);
    std::vector<int> rangesGiven(kPacking, 0);
    auto nextJob = [&](int p) {
        std::lock_guard<std::mutex> lock(mutex);
        PackingStation& station = *packing[static_cast<std::size_t>(p)];
        std::map<int, long long>& given = handed[static_cast<std::size_t>(p)];
        std::deque<Tested>& forScans = tested[static_cast<std::size_t>(2 * p)];
        std::deque<Tested>& forRanges = tested[static_cast<std::size_t>(2 * p + 1)];
        const bool scanTurn = jobs[static_cast<std::size_t>(p)] % 2 == 0;
        if (forRanges.size() >= static_cast<std::size_t>(kRangeLength) &&
            (!scanTurn || forScans.empty())) {
            const int start = forRanges.front().number;
            if (forRanges[kRangeLength - 1].number != start + kRangeLength - 1) {
                // A failed run left a gap: its neighbours go by scans.
                forScans.push_back(forRanges.front());
                forRanges.pop_front();
                return;
            }
            for (int i = 0; i < kRangeLength; ++i) {
                given[forRanges.front().number] = forRanges.front().devId;
                forRanges.pop_front();
            }
            station.Range(QString::number(start), QString::number(start + kRangeLength - 1));
            ++jobs[static_cast<std::size_t>(p)];
            ++rangesGiven[static_cast<std::size_t>(p)];
        } else if (!forScans.empty()) {
            given[forScans.front().number] = forScans.front().devId;
            station.Scan(QString::number(forScans.front().number));
            forScans.pop_front();
            ++jobs[static_cast<std::size_t>(p)];
        }
    };
    auto take = [&](int p, const PackingStation::Answer& a) {
        std::vector<long long> devices;
        const int from = a.serNrs.value(0).toInt();
        const int to = a.kind == QLatin1String("range") ? a.serNrs.value(1).toInt() : from;
        for (int n = from; n <= to; ++n) {
            devices.push_back(handed[static_cast<std::size_t>(p)][n]);
        }
        (a.kind == QLatin1String("range") ? rangeMs : scanMs).push_back(a.ms);
        if (!a.ok) {
            ++pellixRefusals;
            ADD_FAILURE() << "Pellix " << a.kind.toStdString() << ' '
                          << a.serNrs.join(u'-').toStdString() << ": " << a.messages.toStdString();
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        for (const long long devId : devices) {
            reportedBooked[static_cast<std::size_t>(p)].insert(devId);
            booked.push_back(devId);
        }
    };

    // On a slow machine the stations go on until each packing station had a range.
    QElapsedTimer load;
    load.start();
    while (load.elapsed() < LoadSeconds() * 1000 ||
           (std::count(rangesGiven.begin(), rangesGiven.end(), 0) > 0 && load.elapsed() < 120000)) {
        for (int p = 0; p < kPacking; ++p) {
            PackingStation& station = *packing[static_cast<std::size_t>(p)];
            if (station.Pending() == 0) {
                nextJob(p);
            }
            if (station.Pending() > 0) {
                if (const std::optional<PackingStation::Answer> a = station.Next(2)) {
                    take(p, *a);
                }
            }
        }
    }
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    for (int p = 0; p < kPacking; ++p) {
        PackingStation& station = *packing[static_cast<std::size_t>(p)];
        while (station.Pending() > 0) {
            const std::optional<PackingStation::Answer> a = station.Next(120000);
            if (!a) {
                ADD_FAILURE() << "packing station " << p << " did not answer";
                break;
            }
            take(p, *a);
        }
    }

    // What the database holds: each packing station's box is what it was told,
    // what its list shows, and nothing it was not given; the stations' runs
    // are all there.
    int lost = 0;
    int phantoms = 0;
    int bookings = 0;
    int historyAmiss = 0;
    for (int p = 0; p < kPacking; ++p) {
        SCOPED_TRACE("packing station " + std::to_string(p));
        PackingStation& station = *packing[static_cast<std::size_t>(p)];
        const std::set<long long> inBox = DevicesInBox(station.Box());
        bookings += static_cast<int>(inBox.size());
        historyAmiss += reliability::HistoryAmiss(station.Box());
        std::set<long long> given;
        for (const auto& [serNr, devId] : handed[static_cast<std::size_t>(p)]) {
            given.insert(devId);
        }
        for (const long long devId : reportedBooked[static_cast<std::size_t>(p)]) {
            lost += inBox.count(devId) ? 0 : 1;
        }
        for (const long long devId : inBox) {
            phantoms += given.count(devId) ? 0 : 1;
        }
        EXPECT_EQ(DevicesOf(station.Finish()), inBox) << "the station's list is not its box";
    }
    const int twoBoxes = DevicesInTwoBoxes();
    TestDb db;
    EXPECT_EQ(
        db.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_serialnumber WHERE DeviceID > %1")
                      .arg(kBacklogDevices))
            .toInt(),
        committedSerNrs)
        << "the stations' committed runs are not all there";
    EXPECT_EQ(lost, 0) << "reported as booked, not in the box";
    EXPECT_EQ(phantoms, 0) << "booked, never given to the station";
    EXPECT_EQ(twoBoxes, 0);
    EXPECT_EQ(historyAmiss, 0) << "a change without its history row, or a row without it";
    EXPECT_GT(bookings, 0);
    EXPECT_FALSE(rangeMs.empty()) << "no range in the run";

    int stationErrors = 0;
    int stationDeadlocks = 0;
    for (const auto& s : stations) {
        stationErrors += s->ErrorCount();
        stationDeadlocks += s->Deadlocks();
        for (const auto& [code, count] : s->Errors()) {
            ADD_FAILURE() << "station error " << code << " (" << count << " times)";
        }
    }
    const LockWatcher::Waits w = watcher.Counted();
    const long long pellixDeadlocks = std::max(
        0LL, reliability::ServerCount("INNODB_DEADLOCKS") - deadlocksBefore - stationDeadlocks);
    const long long serverLockWaits =
        reliability::ServerCount("INNODB_ROW_LOCK_WAITS") - lockWaitsBefore;
    EXPECT_EQ(stationErrors, 0);
    EXPECT_EQ(pellixRefusals, 0);
    EXPECT_EQ(w.pellixOnStation, 0)
        << "Pellix waited for a station, up to " << w.longestPellixOnStationMs << " ms";
    EXPECT_EQ(pellixDeadlocks, 0);

    std::vector<double> all = scanMs;
    all.insert(all.end(), rangeMs.begin(), rangeMs.end());
    auto micro = [](double ms) { return std::llround(ms * 1000); };
    reliability::PrintFigures(
        Name("test_stations"),
        {{QStringLiteral("stations"), kStations},
         {QStringLiteral("packing_stations"), kPacking},
         {QStringLiteral("seconds"), LoadSeconds()},
         {QStringLiteral("runs"), runs},
         {QStringLiteral("failed_runs"), failedRuns},
         {QStringLiteral("scans"), static_cast<long long>(scanMs.size())},
         {QStringLiteral("ranges"), static_cast<long long>(rangeMs.size())},
         {QStringLiteral("bookings"), bookings},
         {QStringLiteral("server_lock_waits"), serverLockWaits},
         {QStringLiteral("station_lock_waits"), w.stationOnStation + w.stationOnPellix},
         {QStringLiteral("station_deadlocks"), stationDeadlocks},
         {QStringLiteral("station_errors"), stationErrors},
         {QStringLiteral("pellix_lock_waits"), w.pellixOnStation + w.pellixOnPellix},
         {QStringLiteral("pellix_lock_waits_on_station"), w.pellixOnStation},
         {QStringLiteral("pellix_deadlocks"), pellixDeadlocks},
         {QStringLiteral("pellix_errors"), pellixRefusals},
         {QStringLiteral("devices_in_two_boxes"), twoBoxes},
         {QStringLiteral("bookings_lost"), lost},
         {QStringLiteral("phantom_bookings"), phantoms},
         {QStringLiteral("history_complete"),
          reliability::HistoryKept() && historyAmiss == 0 ? 1 : 0},
         {QStringLiteral("scan_p50_us"), micro(reliability::Percentile(scanMs, 50))},
         {QStringLiteral("scan_p99_us"), micro(reliability::Percentile(scanMs, 99))},
         {QStringLiteral("range_p50_us"), micro(reliability::Percentile(rangeMs, 50))},
         {QStringLiteral("range_p99_us"), micro(reliability::Percentile(rangeMs, 99))},
         {QStringLiteral("booking_p50_us"), micro(reliability::Percentile(all, 50))},
         {QStringLiteral("booking_p99_us"), micro(reliability::Percentile(all, 99))},
         {QStringLiteral("booking_max_us"), micro(reliability::Percentile(all, 100))}});
}

INSTANTIATE_TEST_SUITE_P(, TestStationLoad,
                         ::testing::Values(Isolation::RepeatableRead, Isolation::ReadCommitted),
                         LevelName);

}  // namespace
