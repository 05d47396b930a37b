#pragma once
// The devices of the fault tests: number k (1..count) has device key 2k and
// serial number base+k, so there is a free key between any two of them (room
// for a lock's neighbours); and what the server holds of them.

#include "support/TestDb.h"

#include <QStringList>

#include <set>

namespace reliability {

struct FaultDevices {
    int count;
    int serialBase;

    int DevId(int k) const { return 2 * k; }
    QString SerNr(int k) const { return QString::number(serialBase + k); }
    // The device key after the last of them, for a device registered anew.
    int NextDevId() const { return 2 * count + 1; }

    // An empty database with the devices and their serial numbers.
    void Seed() const {
        TestDb::ResetToEmpty();
        TestDb seed;
        QStringList devices;
        QStringList serials;
        for (int k = 1; k <= count; ++k) {
            devices << QStringLiteral("(%1, 1)").arg(DevId(k));
            serials << QStringLiteral("(%1, '%2')").arg(DevId(k)).arg(SerNr(k));
        }
        seed.Exec(QStringLiteral("INSERT INTO device (ID, ValidFlag) VALUES ") +
                  devices.join(u','));
        seed.Exec(
            QStringLiteral("INSERT INTO device_serialnumber (DeviceID, SerialNumber) VALUES ") +
            serials.join(u','));
    }
};

// Devices with more than one box entry.
inline int DevicesInTwoBoxes() {
    TestDb check;
    return check
        .Scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT DevID FROM device_box GROUP BY "
                               "DevID HAVING COUNT(*) > 1) AS t"))
        .toInt();
}

// Whether the database keeps the box history (its table is there).
inline bool HistoryKept() {
    TestDb check;
    return check
               .Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                      "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'box_history'"))
               .toInt() > 0;
}

// Where box `box`'s history and its entries disagree (0 without the history):
// a device in the box has one row of coming in more than of going out, any
// other device as many of each, and every row of a device is the program's
// (a box may be made straight through DbClass). A change and its row stay or
// go together.
inline int HistoryAmiss(long long box) {
    if (!HistoryKept()) {
        return 0;
    }
    TestDb check;
    return check
        .Scalar(QStringLiteral(
                    "SELECT (SELECT COUNT(*) FROM (SELECT DevID, SUM(Action = 'gebucht') - "
                    "SUM(Action = 'entfernt') AS Net FROM box_history WHERE BoxID = %1 AND DevID "
                    "IS NOT NULL GROUP BY DevID) h WHERE h.Net <> (SELECT COUNT(*) FROM "
                    "device_box e WHERE e.BoxID = %1 AND e.DevID = h.DevID)) + (SELECT COUNT(*) "
                    "FROM device_box e WHERE e.BoxID = %1 AND NOT EXISTS (SELECT 1 FROM "
                    "box_history h WHERE h.BoxID = %1 AND h.DevID = e.DevID)) + (SELECT COUNT(*) "
                    "FROM box_history WHERE BoxID = %1 AND DevID IS NOT NULL AND (Way = "
                    "'außerhalb Pellix' OR Station IS NULL))")
                    .arg(box))
        .toInt();
}

// Records of serial number `serNr`.
inline int SerNrRecords(const QString& serNr) {
    TestDb check;
    return check
        .Scalar(QStringLiteral("SELECT COUNT(*) FROM device_serialnumber WHERE SerialNumber = ?"),
                {serNr})
        .toInt();
}

// Device keys booked into `box`.
inline std::set<int> BookedIn(int box) {
    TestDb check;
    std::set<int> keys;
    for (const TestDb::Row& row :
         check.Rows(QStringLiteral("SELECT DevID FROM device_box WHERE BoxID = %1").arg(box))) {
        keys.insert(row.at(0).toInt());
    }
    return keys;
}

// Holds a gap lock on device_box's device key `devId` in a session of its own,
// so an insert of that key waits (an insert of any other key does not: the
// keys devId-1 and devId+1 are taken by rows of box `otherBox`).
class GapLock {
  public:
    GapLock(int devId, long long otherBox) {
        m_session.Exec(
            QStringLiteral("INSERT INTO device_box (BoxID, DevID) VALUES (%1, %2), (%1, %3)")
                .arg(otherBox)
                .arg(devId - 1)
                .arg(devId + 1));
        m_session.Exec(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
        m_session.Exec(QStringLiteral("START TRANSACTION"));
        m_session.Rows(
            QStringLiteral("SELECT DevID FROM device_box WHERE DevID = %1 FOR UPDATE").arg(devId));
    }
    GapLock(const GapLock&) = delete;
    GapLock& operator=(const GapLock&) = delete;

    // The session that holds the lock, inside its transaction.
    TestDb& Session() { return m_session; }

  private:
    TestDb m_session;
};

}  // namespace reliability
