// Eight stations at once: eight processes, each a station with its own DbClass
// and box editor (reliability_station), book shuffled lists of the same 2,000
// devices into boxes of their own, by scans typed into the grid and by
// overlapping range entries. Afterwards every device sits in at most one box,
// every booking a station reported as done is in the database, what each
// station's list shows is what its box holds, and every refusal was one of
// the program's own messages.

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

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr int kStations = 8;
constexpr int kDevices = 2000;
constexpr int kFirstSerNr = 300000;  // devices 1..2000 carry 300000..301999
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

struct StationResult {
    long long box = 0;
    int attempts = 0;
    int refusals = 0;
    std::set<QString> reportedDone;  // scans and complete ranges reported as booked
    std::set<QString> listed;        // the editor's list at the end
    QStringList unexpected;          // refusals that are not the program's messages
    int transCount = -1;
};

StationResult ReadResult(const QString& path) {
    StationResult r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "no result file " << path.toStdString();
        return r;
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList p = in.readLine().split(u'\t');
        const QString& kind = p.value(0);
        if (kind == QLatin1String("box")) {
            r.box = p.value(1).toLongLong();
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

TEST(Stations, EightStationsBookTheSameDevicesOnceEach) {
    SeedDevices();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int attempts = AttemptsPerStation();

    std::vector<std::unique_ptr<QProcess>> stations;
    for (int s = 0; s < kStations; ++s) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral(PELLIX_STATION_EXE),
                 {QString::number(s), QString::number(kFirstSerNr), QString::number(kDevices),
                  QString::number(attempts), dir.filePath(QStringLiteral("station%1.txt").arg(s))});
        ASSERT_TRUE(p->waitForStarted()) << p->errorString().toStdString();
        stations.push_back(std::move(p));
    }
    for (int s = 0; s < kStations; ++s) {
        QProcess& p = *stations[static_cast<size_t>(s)];
        if (!p.waitForFinished(kSafetyMs)) {
            p.kill();  // our own child, by its handle
            p.waitForFinished();
            ADD_FAILURE() << "station " << s << " did not finish";
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "station " << s << " crashed";
        EXPECT_EQ(p.exitCode(), 0)
            << "station " << s << ": " << QString::fromLocal8Bit(p.readAll()).toStdString();
    }

    TestDb db;
    int totalAttempts = 0;
    int refusals = 0;
    int lost = 0;
    std::set<long long> boxes;
    for (int s = 0; s < kStations; ++s) {
        SCOPED_TRACE("station " + std::to_string(s));
        const StationResult r = ReadResult(dir.filePath(QStringLiteral("station%1.txt").arg(s)));
        EXPECT_EQ(r.attempts, attempts);
        EXPECT_GT(r.box, 0);
        EXPECT_TRUE(boxes.insert(r.box).second) << "two stations got one box";
        EXPECT_EQ(r.transCount, 0);
        EXPECT_TRUE(r.unexpected.isEmpty()) << r.unexpected.join(u'\n').toStdString();
        totalAttempts += r.attempts;
        refusals += r.refusals;

        std::set<QString> inBox;
        for (const TestDb::Row& row :
             db.Rows(QStringLiteral(
                         "SELECT s.SerialNumber FROM device_box b JOIN device_serialnumber s "
                         "ON s.DeviceID = b.DevID WHERE b.BoxID = %1")
                         .arg(r.box))) {
            inBox.insert(row.at(0));
        }
        for (const QString& serNr : r.reportedDone) {
            if (!inBox.count(serNr)) {
                ++lost;
                ADD_FAILURE() << "reported as booked, not in the box: " << serNr.toStdString();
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
        db.Scalar(QStringLiteral("SELECT COUNT(*) FROM device_box WHERE DevID NOT BETWEEN 1 AND %1")
                      .arg(kDevices))
            .toInt();
    EXPECT_EQ(twoBoxes, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(bookings, 0);
    // Shuffled lists and overlapping ranges over the same devices: without
    // refusals the run did not contend at all.
    EXPECT_GT(refusals, 0);

    reliability::PrintFigures(QStringLiteral("stations"),
                              {{QStringLiteral("stations"), kStations},
                               {QStringLiteral("attempts"), totalAttempts},
                               {QStringLiteral("bookings"), bookings},
                               {QStringLiteral("refusals"), refusals},
                               {QStringLiteral("devices_in_two_boxes"), twoBoxes},
                               {QStringLiteral("bookings_lost"), lost}});
}

}  // namespace
