#pragma once
// The plant's test stations beside Pellix's packing stations: what a test
// station does to the test-log database (as a plain client of the testlog
// account), a watcher of the server's lock waits that tells whose
// transaction waited for whose, and a packing station process driven over
// its pipe (reliability_packing_station).

#include "support/TestDb.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace reliability {

enum class Isolation { RepeatableRead, ReadCommitted };
const char* IsolationName(Isolation isolation);  // "REPEATABLE READ", "READ COMMITTED"

// One test station: its own link as the testlog account at the given
// isolation level. A test run is one transaction: the devices tested in it,
// their serial numbers, production codes and passes, held open for the length
// of the run. A failed statement ends the run (rolled back, as a station
// starts the run anew) and is counted by its server error number.
class TestStation {
  public:
    explicit TestStation(Isolation isolation, int lockWaitTimeoutSeconds = 50);
    long long ConnectionId() const { return m_connectionId; }

    // Each returns false once a statement of the run failed (the run is over).
    bool Begin();
    // A new device tested in this run with `serNr`: its device number, 0 on failure.
    long long NewTestedDevice(const QString& serNr);
    // One more serial number for a device that exists (a new label, say).
    bool RecordSerialNumber(long long devId, const QString& serNr);
    bool Commit();
    bool InRun() const { return m_inRun; }

    // Errors by the server's number (1213 deadlock, 1205 lock wait timeout,
    // 1146 missing table, ...), over every run so far.
    const std::map<int, int>& Errors() const { return m_errors; }
    int ErrorCount() const;
    int Deadlocks() const;

  private:
    bool Run(const QString& sql, const TestDb::Params& params = {});
    long long LastInsertId();
    TestDb m_db;
    long long m_connectionId = 0;
    bool m_inRun = false;
    std::map<int, int> m_errors;
};

// Samples the server's lock waits every 0.11 s on an administrator link of
// its own and sorts each wait by the sessions on both ends: a test station
// (its connection id is registered) or the program (any other session). A
// wait is counted once however many samples see it; one shorter than the
// period may be missed (the server's own count, ServerCount
// ("INNODB_ROW_LOCK_WAITS"), has every one, of all sessions together).
class LockWatcher {
  public:
    LockWatcher();
    ~LockWatcher();
    LockWatcher(const LockWatcher&) = delete;
    LockWatcher& operator=(const LockWatcher&) = delete;

    void AddStation(long long connectionId);

    struct Waits {
        int stationOnStation = 0;
        int stationOnPellix = 0;
        int pellixOnStation = 0;
        int pellixOnPellix = 0;
        // To the second: the server's start of a wait has no fraction.
        long long longestPellixOnStationMs = 0;
    };
    Waits Counted();
    // True while the program's session waits for a lock (as seen last).
    bool PellixWaiting() const { return m_pellixWaiting; }

  private:
    void Watch();
    std::mutex m_mutex;
    std::set<long long> m_stations;
    std::set<QString> m_seen;
    Waits m_waits;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_pellixWaiting{false};
    std::thread m_thread;
};

// A counter of the server's status ("INNODB_DEADLOCKS", "INNODB_ROW_LOCK_WAITS").
long long ServerCount(const char* status);

// A packing station process. Its answers come back in the order of the jobs.
class PackingStation {
  public:
    struct Answer {
        QString kind;        // "scan" or "range"
        QStringList serNrs;  // the scanned number, or the range's start and end
        bool ok = false;
        QString messages;
        double ms = 0;
    };

    PackingStation();
    ~PackingStation();
    // Starts the process and waits for its box; false on failure (a test failure is added).
    bool Start();
    long long Box() const { return m_box; }
    void Scan(const QString& serNr);
    void Range(const QString& start, const QString& end);
    int Pending() const { return m_pending; }
    // The next answer, waiting at most `ms` for it.
    std::optional<Answer> Next(int ms);
    // Quits the station and returns the list its editor shows at the end.
    QStringList Finish();

  private:
    std::optional<QString> Line(int ms);
    void Send(const QString& line);
    QProcess m_process;
    QByteArray m_buffer;
    long long m_box = 0;
    int m_pending = 0;
};

// The p-th percentile (0..100) of `values`, nearest rank; 0 for none.
double Percentile(std::vector<double> values, double p);

}  // namespace reliability
