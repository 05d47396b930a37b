// Eight stations at once: eight processes, each a station with its own DbClass
// and box editor (reliability_station). All of them first scan the same 200
// new serial numbers of the "75878" form, in the same order, so that they
// register the same unknown number at once; then they book shuffled lists of
// the same 2,000 devices into boxes of their own, by scans typed into the grid
// and by overlapping range entries. Afterwards every device sits in at most one
// box, no serial number is registered twice or sits in two boxes, no device
// without a serial number is in a box, every booking a station reported as
// done is in the database and every booked device was reported (or belongs to
// a range that failed after it, or was under way when the link went), every
// refused device is in some box, what each station's list shows is what its
// box holds, and every refusal was one of the program's own messages.

#include "StationsRun.h"

#include "Figures.h"

#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace reliability {

namespace {

constexpr int kStations = 8;
constexpr int kDevices = 2000;
constexpr int kFirstSerNr = 300000;  // devices 1..2000 carry 300000..301999
constexpr int kNewNumbers = 200;     // 75878  000000001 .. 75878  000000200, unknown at the start
constexpr int kSafetyMs = 15 * 60 * 1000;

int AttemptsPerStation() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PELLIX_STATION_ATTEMPTS", &ok);
    return ok && n > 0 ? n : 1000;
}

// The refusals a station may meet when others book the same devices.
bool IsProgramRefusal(const QString& text) {
    static const QRegularExpression rangeRejected(
        QStringLiteral("^Seriennummer \\d+ wurde bereits bei einer anderen Kiste verwendet$"));
    return text == QStringLiteral("Gerät existiert bereits in einer Kiste") ||
           text == QStringLiteral("Diese Seriennummer wurde bereits einer Kiste zugewiesen.") ||
           text == QStringLiteral("Seriennummer wurde bereits bei einer anderen Kiste verwendet") ||
           rangeRejected.match(text).hasMatch();
}

// The connection message of the program: the outcome of that step is not known.
const QLatin1String kLinkMessage("Die Verbindung zur Datenbank ist unterbrochen.");

bool IsLinkMessage(const QString& text) {
    return text.startsWith(kLinkMessage);
}

// A line of a station's file that reports one of its steps (the others carry
// its box, its list at the end and its transaction count).
bool IsStep(const QString& kind) {
    return kind == QLatin1String("new") || kind == QLatin1String("scan") ||
           kind == QLatin1String("range");
}

struct RefusedRange {
    int start = 0;
    int end = 0;
    std::set<QString> listedBefore;  // numbers of the range the list showed before it
};

struct StationResult {
    long long box = 0;
    int attempts = 0;
    int newScans = 0;
    int refusals = 0;
    std::set<QString> reportedDone;  // scans and complete ranges reported as booked
    std::set<QString> refusedScans;  // serial numbers of refused scans
    std::vector<RefusedRange> refusedRanges;
    std::set<QString> unknown;            // in flight when the link went: booked or not
    std::vector<RefusedRange> cutRanges;  // ranges the lost link stopped
    int linkMessages = 0;
    bool workedAfterLink = true;  // a step answered properly after the last link message
    std::set<QString> listed;     // the editor's list at the end
    QStringList unexpected;       // refusals that are not the program's messages
    int transCount = -1;
};

StationResult ReadResult(const QString& path, bool linkLossExpected) {
    StationResult r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "no result file " << path.toStdString();
        return r;
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        QStringList p = in.readLine().split(u'\t');
        const QString& kind = p.value(0);
        // A step's messages; the connection message may follow a refusal when
        // the list's reload after it met the broken link.
        const int messageField = kind == QLatin1String("range") ? 4 : 3;
        QStringList messages = p.value(messageField).split(QStringLiteral(" | "));
        bool linkLost = false;
        if (linkLossExpected && kind != QLatin1String("list") &&
            std::any_of(messages.begin(), messages.end(), IsLinkMessage)) {
            linkLost = IsLinkMessage(messages.front());
            if (!linkLost) {
                ++r.linkMessages;  // the refusal stands as the step's outcome
                r.workedAfterLink = true;
                p[messageField] = messages.front();
            }
        }
        if (IsStep(kind)) {
            if (linkLost) {
                ++r.linkMessages;
                r.workedAfterLink = false;
            } else {
                r.workedAfterLink = true;
            }
        }
        if (linkLost) {
            ++(kind == QLatin1String("new") ? r.newScans : r.attempts);
            if (kind == QLatin1String("range")) {
                r.cutRanges.push_back({p.value(1).toInt(), p.value(2).toInt(), {}});
            } else {
                r.unknown.insert(p.value(1));
            }
            continue;
        }
        if (kind == QLatin1String("box")) {
            r.box = p.value(1).toLongLong();
        } else if (kind == QLatin1String("new")) {
            ++r.newScans;
            if (p.value(2) == QLatin1String("ok")) {
                r.reportedDone.insert(p.value(1));
            } else {
                ++r.refusals;
                r.refusedScans.insert(p.value(1));
                if (!IsProgramRefusal(p.value(3))) {
                    r.unexpected << QStringLiteral("new ") + p.value(1) + QStringLiteral(": ") +
                                        p.value(3);
                }
            }
        } else if (kind == QLatin1String("scan") || kind == QLatin1String("range")) {
            ++r.attempts;
            const bool range = kind == QLatin1String("range");
            const QString outcome = p.value(range ? 3 : 2);
            const QString message = p.value(range ? 4 : 3);
            if (outcome == QLatin1String("ok")) {
                const int from = p.value(1).toInt();
                const int to = range ? p.value(2).toInt() : from;
                for (int n = from; n <= to; ++n) {
                    r.reportedDone.insert(QString::number(n));
                }
            } else {
                ++r.refusals;
                if (range) {
                    RefusedRange refused{p.value(1).toInt(), p.value(2).toInt(), {}};
                    for (const QString& n : p.value(5).split(u',', Qt::SkipEmptyParts)) {
                        refused.listedBefore.insert(n);
                    }
                    r.refusedRanges.push_back(refused);
                } else {
                    r.refusedScans.insert(p.value(1));
                }
                if (!IsProgramRefusal(message)) {
                    r.unexpected << kind + u' ' + p.value(1) + QStringLiteral(": ") + message;
                }
            }
        } else if (kind == QLatin1String("list")) {
            r.listed.insert(p.value(1));
        } else if (kind == QLatin1String("transcount")) {
            r.transCount = p.value(1).toInt();
        }
    }
    return r;
}

// Follows the stations' files as they grow: the steps written so far that
// were answered with something other than the connection message. Each call
// reads only what was added since the last.
class StepCounter {
  public:
    StepCounter(const QString& dir, int stations) {
        for (int s = 0; s < stations; ++s) {
            m_files.push_back(std::make_unique<QFile>(
                QDir(dir).filePath(QStringLiteral("station%1.txt").arg(s))));
            m_unfinished.emplace_back();
        }
    }

    int Count() {
        for (std::size_t s = 0; s < m_files.size(); ++s) {
            QFile& f = *m_files[s];
            if (!f.isOpen() && !f.open(QIODevice::ReadOnly)) {
                continue;  // the station has not made its file yet
            }
            QByteArray& text = m_unfinished[s];
            text += f.readAll();
            const qsizetype end = text.lastIndexOf('\n') + 1;
            for (const QByteArray& raw : text.first(end).split('\n')) {
                const QString line = QString::fromUtf8(raw);
                if (IsStep(line.section(u'\t', 0, 0)) && !line.contains(kLinkMessage)) {
                    ++m_steps;
                }
            }
            text.remove(0, end);  // a line still being written waits for the next call
        }
        return m_steps;
    }

  private:
    std::vector<std::unique_ptr<QFile>> m_files;
    std::vector<QByteArray> m_unfinished;
    int m_steps = 0;
};

void SeedDevices() {
    TestDb::ResetToEmpty();
    TestDb db;
    for (int from = 1; from <= kDevices; from += 500) {
        QStringList devices;
        QStringList serials;
        for (int id = from; id < from + 500 && id <= kDevices; ++id) {
            devices << QStringLiteral("(%1, 1)").arg(id);
            serials << QStringLiteral("(%1, '%2')").arg(id).arg(kFirstSerNr + id - 1);
        }
        db.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES ") + devices.join(u','));
        db.Exec(QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber) VALUES ") +
                serials.join(u','));
    }
}

}  // namespace

StationsFigures RunStations(const StationsRun& run) {
    StationsFigures figures;
    SeedDevices();
    QTemporaryDir dir;
    if (!dir.isValid()) {
        ADD_FAILURE() << "no temporary directory";
        return figures;
    }
    const int attempts = AttemptsPerStation();

    std::vector<std::unique_ptr<QProcess>> stations;
    for (int s = 0; s < kStations; ++s) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral(PELLIX_STATION_EXE),
                 {QString::number(s), QString::number(kFirstSerNr), QString::number(kDevices),
                  QString::number(attempts), QString::number(kNewNumbers),
                  dir.filePath(QStringLiteral("station%1.txt").arg(s))});
        EXPECT_TRUE(p->waitForStarted()) << p->errorString().toStdString();
        stations.push_back(std::move(p));
    }
    if (run.whileRunning) {
        // The stations' output is read meanwhile, so no station waits on a full pipe.
        StepCounter steps(dir.path(), kStations);
        run.whileRunning([&] {
            for (auto& p : stations) {
                p->waitForReadyRead(0);
            }
            return steps.Count();
        });
    }
    for (int s = 0; s < kStations; ++s) {
        QProcess& p = *stations[static_cast<size_t>(s)];
        if (p.state() != QProcess::NotRunning && !p.waitForFinished(kSafetyMs)) {
            p.kill();  // our own child, by its handle
            p.waitForFinished();
            ADD_FAILURE() << "station " << s << " did not finish";
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "station " << s << " crashed";
        EXPECT_EQ(p.exitCode(), 0)
            << "station " << s << ": " << QString::fromLocal8Bit(p.readAll()).toStdString();
    }

    TestDb db;
    // Where each serial number sits at the end: serial -> boxes.
    std::map<QString, std::set<long long>> boxesOf;
    for (const TestDb::Row& row : db.Rows(QStringLiteral(
             "SELECT s.SerialNumber, b.BoxID FROM device_box b JOIN device_serialnumber s "
             "ON s.DeviceID = b.DevID"))) {
        boxesOf[row.at(0)].insert(row.at(1).toLongLong());
    }
    int totalAttempts = 0;
    int refusals = 0;
    int lost = 0;
    int falseRefusals = 0;
    int phantoms = 0;
    std::set<long long> boxes;
    for (int s = 0; s < kStations; ++s) {
        SCOPED_TRACE("station " + std::to_string(s));
        const StationResult r =
            ReadResult(dir.filePath(QStringLiteral("station%1.txt").arg(s)), run.linkLossExpected);
        figures.linkMessages += r.linkMessages;
        figures.mostLinkMessages = std::max(figures.mostLinkMessages, r.linkMessages);
        figures.workingAfterLink += r.workedAfterLink ? 1 : 0;
        EXPECT_EQ(r.attempts, attempts);
        EXPECT_EQ(r.newScans, kNewNumbers);
        EXPECT_GT(r.box, 0);
        EXPECT_TRUE(boxes.insert(r.box).second) << "two stations got one box";
        EXPECT_EQ(r.transCount, 0);
        EXPECT_TRUE(r.unexpected.isEmpty()) << r.unexpected.join(u'\n').toStdString();
        totalAttempts += r.attempts + r.newScans;
        refusals += r.refusals;

        std::set<QString> inBox;
        for (const auto& [serNr, in] : boxesOf) {
            if (in.count(r.box)) {
                inBox.insert(serNr);
            }
        }
        for (const QString& serNr : r.reportedDone) {
            if (!inBox.count(serNr)) {
                ++lost;
                ADD_FAILURE() << "reported as booked, not in the box: " << serNr.toStdString();
            }
        }
        // A refused scan: the device sits in some box.
        for (const QString& serNr : r.refusedScans) {
            if (!boxesOf.count(serNr)) {
                ++falseRefusals;
                ADD_FAILURE() << "refused, but in no box: " << serNr.toStdString();
            }
        }
        // A refused range booked its numbers up to the one it stopped at: the
        // first that it did not book itself (already listed before, or not in
        // this box now). That one sits in some box.
        std::set<QString> fromFailedRanges;
        for (const RefusedRange& range : r.refusedRanges) {
            for (int n = range.start; n <= range.end; ++n) {
                const QString serNr = QString::number(n);
                if (range.listedBefore.count(serNr) || !inBox.count(serNr)) {
                    if (!boxesOf.count(serNr)) {
                        ++falseRefusals;
                        ADD_FAILURE() << "range refused at " << n << ", which is in no box";
                    }
                    break;
                }
                fromFailedRanges.insert(serNr);
            }
        }
        // A range the lost link stopped booked a first part of its numbers.
        for (const RefusedRange& range : r.cutRanges) {
            for (int n = range.start; n <= range.end && inBox.count(QString::number(n)); ++n) {
                fromFailedRanges.insert(QString::number(n));
            }
        }
        for (const QString& serNr : inBox) {
            if (!r.reportedDone.count(serNr) && !fromFailedRanges.count(serNr) &&
                !r.unknown.count(serNr)) {
                ++phantoms;
                ADD_FAILURE() << "booked, never reported: " << serNr.toStdString();
            }
        }
        EXPECT_EQ(r.listed, inBox) << "the station's list is not its box";
    }

    const int twoBoxes =
        db.Scalar(
              QStringLiteral("SELECT COUNT(*) FROM (SELECT DevID FROM device_box GROUP BY DevID "
                             "HAVING COUNT(*) > 1) AS t"))
            .toInt();
    const int bookings = db.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box")).toInt();
    const int outside =
        db.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box b WHERE b.DevID NOT BETWEEN 1 "
                                 "AND %1 AND NOT EXISTS (SELECT 1 FROM device_serialnumber s "
                                 "WHERE s.DeviceID = b.DevID AND s.SerialNumber LIKE '75878  %')")
                      .arg(kDevices))
            .toInt();
    // The history, where the database keeps it: every change of the run (a
    // box created, a device booked or taken out) with exactly one row, those
    // of the devices made by the program's windows, and no row without its
    // change (the stations create their boxes straight through DbClass).
    const bool historyKept =
        db.Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                 "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'box_history'"))
            .toInt() > 0;
    int historyRows = 0;
    int historyAmiss = 0;
    if (historyKept) {
        historyRows = db.Scalar(QStringLiteral("SELECT COUNT(*) FROM box_history")).toInt();
        historyAmiss =
            db
                .Scalar(QStringLiteral(
                    "SELECT (SELECT COUNT(*) FROM box_history WHERE DevID IS NOT NULL AND (Way "
                    "= 'außerhalb Pellix' OR Station IS NULL)) + (SELECT COUNT(*) FROM device_box "
                    "b WHERE (SELECT "
                    "COUNT(*) FROM box_history h WHERE h.BoxID = b.BoxID AND h.DevID = b.DevID "
                    "AND h.Action = 'gebucht') <> 1 + (SELECT COUNT(*) FROM box_history h WHERE "
                    "h.BoxID = b.BoxID AND h.DevID = b.DevID AND h.Action = 'entfernt')) + "
                    "(SELECT COUNT(*) FROM (SELECT BoxID, DevID FROM box_history WHERE DevID "
                    "IS NOT NULL GROUP BY BoxID, DevID HAVING SUM(Action = 'gebucht') - "
                    "SUM(Action = 'entfernt') NOT IN (0, 1)) t) + (SELECT COUNT(*) FROM "
                    "box_history h WHERE h.Action = 'gebucht' AND NOT EXISTS (SELECT 1 FROM "
                    "device_box b WHERE b.BoxID = h.BoxID AND b.DevID = h.DevID) AND (SELECT "
                    "COUNT(*) FROM box_history g WHERE g.BoxID = h.BoxID AND g.DevID = h.DevID "
                    "AND g.Action = 'entfernt') = 0) + (SELECT COUNT(*) FROM box x WHERE (SELECT "
                    "COUNT(*) FROM box_history h WHERE h.BoxID = x.BoxID AND h.Action = 'Kiste "
                    "angelegt') <> 1) + (SELECT COUNT(*) FROM box_history h WHERE h.Action = "
                    "'Kiste angelegt' AND NOT EXISTS (SELECT 1 FROM box x WHERE x.BoxID = "
                    "h.BoxID))"))
                .toInt();
        EXPECT_EQ(historyAmiss, 0) << "changes without exactly one history row of their own";
    }
    int serNrInTwoBoxes = 0;
    for (const auto& [serNr, in] : boxesOf) {
        serNrInTwoBoxes += in.size() > 1 ? 1 : 0;
    }
    const int registeredTwice =
        db.Scalar(
              QStringLiteral("SELECT COUNT(*) FROM (SELECT SerialNumber FROM "
                             "device_serialnumber GROUP BY SerialNumber HAVING COUNT(*) > 1) t"))
            .toInt();
    const int withoutSerNr =
        db.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box b WHERE NOT EXISTS (SELECT 1 "
                                 "FROM device_serialnumber s WHERE s.DeviceID = b.DevID)"))
            .toInt();
    const int registered =
        db.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_serialnumber WHERE SerialNumber "
                                 "LIKE '75878  %'"))
            .toInt();
    int newBooked = 0;
    for (int n = 1; n <= kNewNumbers; ++n) {
        const auto it = boxesOf.find(QStringLiteral("75878  %1").arg(n, 9, 10, QChar(u'0')));
        newBooked += it != boxesOf.end() && it->second.size() == 1 ? 1 : 0;
    }
    EXPECT_EQ(twoBoxes, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(serNrInTwoBoxes, 0);
    EXPECT_EQ(registeredTwice, 0);
    for (const TestDb::Row& row : db.Rows(
             QStringLiteral("SELECT SerialNumber, GROUP_CONCAT(DeviceID, '@', CreationDate) FROM "
                            "device_serialnumber GROUP BY SerialNumber HAVING COUNT(*) > 1"))) {
        ADD_FAILURE() << "registered twice: " << row.at(0).toStdString() << " for "
                      << row.at(1).toStdString();
    }
    EXPECT_EQ(withoutSerNr, 0);
    EXPECT_EQ(falseRefusals, 0);
    EXPECT_EQ(phantoms, 0);
    EXPECT_EQ(registered, kNewNumbers);
    EXPECT_EQ(newBooked, kNewNumbers) << "every new number is booked into exactly one box";
    EXPECT_GT(bookings, 0);
    // Shuffled lists and overlapping ranges over the same devices: without
    // refusals the run did not contend at all.
    EXPECT_GT(refusals, 0);

    if (::testing::Test::HasFailure()) {
        dir.setAutoRemove(false);  // the stations' files, for a look at what went wrong
        ADD_FAILURE() << "the stations' files are kept in " << dir.path().toStdString();
    }
    figures.stations = kStations;
    figures.attempts = totalAttempts;
    figures.bookings = bookings;
    figures.refusals = refusals;
    figures.devicesInTwoBoxes = twoBoxes;
    figures.bookingsLost = lost;
    figures.falseRefusals = falseRefusals;
    figures.phantomBookings = phantoms;
    figures.newNumbers = kNewNumbers;
    figures.registered = registered;
    figures.registeredTwice = registeredTwice;
    figures.serNrInTwoBoxes = serNrInTwoBoxes;
    figures.withoutSerNrInBox = withoutSerNr;
    figures.historyRows = historyRows;
    figures.historyComplete = historyKept && historyAmiss == 0 ? 1 : 0;
    return figures;
}

}  // namespace reliability
