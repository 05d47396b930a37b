/*
 * Drives and observes the sessions that contend for one database. A test station sends SQL over
 * its own link and turns server errors into counts and a false or 0 return, so a caller can go on
 * after a failed run. The lock watcher samples waits on a thread of its own; the station ids and
 * counts it shares with the test are guarded by a mutex, its two flags are atomic. A packing
 * station is a child process spoken to in tab-separated lines: Start must have read its box line
 * before jobs are sent, answers are then taken one by one, and Finish comes last.
 */
#include "TestStations.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace reliability {

// The text goes into the SET statement as it stands, so it must stay valid SQL.
const char* IsolationName(Isolation isolation) {
    return isolation == Isolation::RepeatableRead ? "REPEATABLE READ" : "READ COMMITTED";
}

// These statements bypass Run: an error here leaves the constructor as an exception and is not
// counted.
TestStation::TestStation(Isolation isolation, int lockWaitTimeoutSeconds) {
    m_db.Exec(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL ") +
              QString::fromLatin1(IsolationName(isolation)));
    m_db.Exec(
        QStringLiteral("SET SESSION innodb_lock_wait_timeout = %1").arg(lockWaitTimeoutSeconds));
    // The server's transaction view names sessions by this same id, which is how LockWatcher
    // recognises a station once it is registered.
    m_connectionId = m_db.Scalar(QStringLiteral("SELECT CONNECTION_ID()")).toLongLong();
}

bool TestStation::Run(const QString& sql, const TestDb::Params& params) {
    try {
        m_db.Exec(sql, params);
        return true;
    } catch (const TestDbError& e) {
        ++m_errors[e.NativeError()];
        // The flag falls before the ROLLBACK is sent, so the run counts as over even if that fails
        // too. An error in the ROLLBACK is not counted.
        if (m_inRun) {
            m_inRun = false;
            try {
                m_db.Exec(QStringLiteral("ROLLBACK"));
            } catch (const TestDbError&) {
                // the link itself is gone: the server ends the run
            }
        }
        return false;
    }
}

long long TestStation::LastInsertId() {
    try {
        return m_db.Scalar(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    } catch (const TestDbError& e) {
        ++m_errors[e.NativeError()];
        m_inRun = false;  // the link broke: the server ends the run
        return 0;
    }
}

bool TestStation::Begin() {
    // Set ahead of the statement, so that a failing START TRANSACTION takes Run's rollback path
    // like any other statement.
    m_inRun = true;
    if (!Run(QStringLiteral("START TRANSACTION"))) {
        m_inRun = false;
        return false;
    }
    return true;
}

long long TestStation::NewTestedDevice(const QString& serNr) {
    // A station checks that the number is new before it gives it out.
    if (!Run(QStringLiteral("SELECT DeviceID FROM device_serialnumber WHERE SerialNumber = ?"),
             {serNr}) ||
        !Run(QStringLiteral("INSERT INTO device (ValidFlag) VALUES (1)"))) {
        return 0;
    }
    // Read before the next insert, which may change the value the server keeps for this link.
    const long long devId = LastInsertId();
    if (devId == 0 ||
        !Run(QStringLiteral(
                 "INSERT INTO device_serialnumber (DeviceID, SerialNumber) VALUES (?, ?)"),
             {devId, serNr}) ||
        !Run(QStringLiteral(
                 "INSERT INTO device_productioncode (DeviceID, ProductionCode) VALUES (?, ?)"),
             {devId, QStringLiteral("P") + serNr}) ||
        !Run(QStringLiteral("INSERT INTO testpass (DeviceID) VALUES (?)"), {devId})) {
        return 0;
    }
    const long long pass = LastInsertId();
    if (pass == 0 ||
        !Run(QStringLiteral(
                 "INSERT INTO testitem (TestPassID, PassFailFlag) VALUES (?, -1), (?, -1)"),
             {pass, pass})) {
        return 0;
    }
    return devId;
}

bool TestStation::RecordSerialNumber(long long devId, const QString& serNr) {
    return Run(
        QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber) VALUES (?, ?)"),
        {devId, serNr});
}

bool TestStation::Commit() {
    // The run still counts as open here, so a refused COMMIT is rolled back and counted by Run.
    if (!Run(QStringLiteral("COMMIT"))) {
        return false;
    }
    m_inRun = false;
    return true;
}

int TestStation::ErrorCount() const {
    int n = 0;
    for (const auto& [code, count] : m_errors) {
        n += count;
    }
    return n;
}

int TestStation::Deadlocks() const {
    const auto it = m_errors.find(1213);
    return it == m_errors.end() ? 0 : it->second;
}

// The thread starts while the object is being built. That works because m_thread is declared last:
// the mutex, sets and flags it uses exist by then.
LockWatcher::LockWatcher() : m_thread([this] { Watch(); }) {}

// The join may take one query and one sleep of 110 ms, as the flag is looked at once per round.
LockWatcher::~LockWatcher() {
    m_stop = true;
    m_thread.join();
}

// Register a station before its first run: until then its waits are sorted as the program's.
void LockWatcher::AddStation(long long connectionId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stations.insert(connectionId);
}

LockWatcher::Waits LockWatcher::Counted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waits;
}

void LockWatcher::Watch() {
    try {
        TestDb admin{TestDb::AsAdministrator{}};
        const QString sql = QStringLiteral(
            "SELECT r.trx_mysql_thread_id, b.trx_mysql_thread_id, w.requested_lock_id, "
            "TIMESTAMPDIFF(MICROSECOND, r.trx_wait_started, NOW(6)) DIV 1000 "
            "FROM information_schema.INNODB_LOCK_WAITS w "
            "JOIN information_schema.INNODB_TRX r ON r.trx_id = w.requesting_trx_id "
            "JOIN information_schema.INNODB_TRX b ON b.trx_id = w.blocking_trx_id");
        while (!m_stop) {
            const std::vector<TestDb::Row> rows = admin.Rows(sql);
            bool pellixWaiting = false;
            {
                // Held only while the rows are sorted, so that AddStation and Counted need not sit
                // out the query or the sleep.
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const TestDb::Row& row : rows) {
                    const bool stationWaits = m_stations.count(row.at(0).toLongLong()) > 0;
                    const bool stationHolds = m_stations.count(row.at(1).toLongLong()) > 0;
                    pellixWaiting = pellixWaiting || !stationWaits;
                    // Updated before the check for waits already seen, because each later sample
                    // of the same wait shows a longer time.
                    if (!stationWaits && stationHolds) {
                        m_waits.longestPellixOnStationMs =
                            std::max(m_waits.longestPellixOnStationMs, row.at(3).toLongLong());
                    }
                    // The key is the waiting session and the lock it asks for, without the holder.
                    // A wait behind two holders gives two rows but counts once, under the holder
                    // of the first.
                    if (!m_seen.insert(row.at(0) + u'/' + row.at(2)).second) {
                        continue;
                    }
                    // The conditional yields the counter itself. A registered waiter behind an
                    // unregistered holder, for example, raises stationOnPellix.
                    ++(stationWaits
                           ? (stationHolds ? m_waits.stationOnStation : m_waits.stationOnPellix)
                           : (stationHolds ? m_waits.pellixOnStation : m_waits.pellixOnPellix));
                }
            }
            m_pellixWaiting = pellixWaiting;
            // The server refreshes what these views show only when nobody read
            // them for 0.1 s: read more often, and they stand still.
            QThread::msleep(110);
        }
    } catch (const TestDbError& e) {
        // Caught here because an exception leaving a thread's function ends the whole test
        // program. Sampling stops, and the counts stay as they were.
        ADD_FAILURE() << "lock watcher: " << e.what();
    }
}

// The counter covers the whole server since its start, so callers compare two readings.
long long ServerCount(const char* status) {
    return TestDb::AdminScalar(QStringLiteral("SELECT VARIABLE_VALUE FROM "
                                              "information_schema.GLOBAL_STATUS WHERE "
                                              "VARIABLE_NAME = '%1'")
                                   .arg(QLatin1String(status)))
        .toLongLong();
}

PackingStation::PackingStation() {
    // Standard error goes straight to the test's own, which leaves standard output to the answer
    // lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

PackingStation::~PackingStation() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();  // our own child, by its handle
        m_process.waitForFinished();
    }
}

bool PackingStation::Start() {
    m_process.start(QStringLiteral(PELLIX_PACKING_STATION_EXE), {});
    if (!m_process.waitForStarted()) {
        ADD_FAILURE() << "packing station: " << m_process.errorString().toStdString();
        return false;
    }
    const std::optional<QString> line = Line(60000);
    if (!line || !line->startsWith(QStringLiteral("box\t"))) {
        ADD_FAILURE() << "packing station did not open its box: "
                      << line.value_or(QStringLiteral("(nothing)")).toStdString();
        return false;
    }
    // For "box\t17" this gives 17. Text that is no number gives 0, which counts as a failed start.
    m_box = line->section(u'\t', 1).toLongLong();
    return m_box > 0;
}

void PackingStation::Send(const QString& line) {
    m_process.write(line.toUtf8() + '\n');
    // QProcess only buffers a write; waiting here sends it without an event loop.
    m_process.waitForBytesWritten();
}

void PackingStation::Scan(const QString& serNr) {
    Send(QStringLiteral("scan\t") + serNr);
    ++m_pending;
}

void PackingStation::Range(const QString& start, const QString& end) {
    Send(QStringLiteral("range\t") + start + u'\t' + end);
    ++m_pending;
}

std::optional<QString> PackingStation::Line(int ms) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // The buffer is searched before time and process state are checked, so lines already read
        // are still handed out after the process has ended. An incomplete line stays for the next
        // call, and decoding whole lines keeps characters split between two reads intact.
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            const QString line = QString::fromUtf8(m_buffer.first(end));
            m_buffer.remove(0, end + 1);
            return line;
        }
        const qint64 left = ms - timer.elapsed();
        if (left < 0 || m_process.state() == QProcess::NotRunning) {
            return std::nullopt;
        }
        m_process.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 50)));
        m_buffer += m_process.readAllStandardOutput();
    }
}

std::optional<PackingStation::Answer> PackingStation::Next(int ms) {
    const std::optional<QString> line = Line(ms);
    if (!line) {
        return std::nullopt;
    }
    // Only an answer lowers the count; after a timeout the job is still pending and Next can be
    // called again.
    --m_pending;
    const QStringList p = line->split(u'\t');
    Answer a;
    a.kind = p.value(0);
    // A range carries two numbers, which moves the later fields by one. In
    // "range\t510114\t510117\tok\t\t2500" the result is field 3, the messages field 4 and the time
    // field 5: 2500 microseconds, or 2.5 ms. Missing fields read as empty, so a cut line is not
    // ok.
    const int args = a.kind == QLatin1String("range") ? 2 : 1;
    a.serNrs = p.mid(1, args);
    a.ok = p.value(1 + args) == QLatin1String("ok");
    a.messages = p.value(2 + args);
    a.ms = p.value(3 + args).toDouble() / 1000.0;
    return a;
}

// Answers not yet taken are read past and dropped here, so take them with Next first. If the
// station falls silent or ends early, the entries read so far are returned.
QStringList PackingStation::Finish() {
    QStringList listed;
    Send(QStringLiteral("quit"));
    while (const std::optional<QString> line = Line(60000)) {
        if (*line == QLatin1String("end")) {
            break;
        }
        if (line->startsWith(QStringLiteral("list\t"))) {
            listed << line->section(u'\t', 1);
        } else if (line->startsWith(QStringLiteral("transcount\t"))) {
            EXPECT_EQ(line->section(u'\t', 1).toInt(), 0) << "a transaction left open";
        }
    }
    if (!m_process.waitForFinished(30000)) {
        ADD_FAILURE() << "packing station did not end";
    }
    EXPECT_EQ(m_process.exitCode(), 0);
    return listed;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // For 16 values, p = 50 gives rank 8 and p = 99 gives 15.84, rounded up to 16. Rank 0, from p
    // = 0, is raised to 1 and so gives the smallest value.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace reliability
