// DbClass: the booking's and the range entry's combined statements. Each one
// answers what several single lookups of DbClassBoxes.cpp would answer, so
// that a scan or a range costs fewer commands on the link to the server.

#include "DbClass.h"

#include "BoxEntries.h"
#include "formats/Misc.h"

#include <QScopeGuard>

#include <map>

namespace {

QString Num(long long n) {
    return QString::number(n);
}

// A counted or numbered column: 0 for null.
long long Number(ado::Recordset& rs, const QString& column) {
    const ado::Variant v = rs.Fields(column).Value();
    return v.IsNull() || v.IsEmpty() ? 0 : v.ToInt64();
}

// The newest record of a serial number and how many records share its date:
// with more than one, only the single lookup knows which one the database
// hands out first.
const QString kSameDate = QStringLiteral(
    "(SELECT COUNT(*) FROM device_serialnumber n WHERE n.SerialNumber = s.SerialNumber AND "
    "n.CreationDate = s.CreationDate) AS SameDate");
const QString kBoxEntries = QStringLiteral(
    "(SELECT COUNT(*) FROM device_box WHERE device_box.DevID = s.DeviceID) AS BoxEntries");

}  // namespace

DbClass::BookingChecks DbClass::GetBookingChecksWithSerNr(const QString& SerNr, bool withTest) {
    BookingChecks checks;
    if (!Misc::IsValidSerNr(ado::Variant(SerNr))) {
        return checks;  // no statement, as the single lookup
    }
    // The newest pass of the device, how many passes share its date, and the
    // highest flag of its items (the first in descending order).
    const QString test = QStringLiteral(
        ", (SELECT COUNT(*) FROM testpass p WHERE p.DeviceID = s.DeviceID AND p.CreationDate = "
        "(SELECT MAX(q.CreationDate) FROM testpass q WHERE q.DeviceID = s.DeviceID)) AS "
        "NewestPasses, (SELECT MAX(i.PassFailFlag) FROM testitem i WHERE i.TestPassID = (SELECT "
        "p.ID FROM testpass p WHERE p.DeviceID = s.DeviceID ORDER BY p.CreationDate DESC LIMIT "
        "1)) AS PassFlag");
    ado::Recordset rs;
    OpenLookup(rs,
               QStringLiteral("SELECT s.DeviceID, ") + kSameDate +
                   QStringLiteral(", (SELECT device_box.BoxID FROM device_box WHERE "
                                  "device_box.DevID = s.DeviceID LIMIT 1) AS BoxID, ") +
                   kBoxEntries + (withTest ? test : QString()) +
                   QStringLiteral(" FROM device_serialnumber s WHERE s.SerialNumber = ? ORDER BY "
                                  "s.CreationDate DESC LIMIT 1;"),
               {ado::Variant(SerNr)});
    if (rs.IsEOF()) {
        rs.Close();
        return checks;
    }
    const bool deviceExact = Number(rs, QStringLiteral("SameDate")) <= 1;
    checks.DevID = static_cast<Long>(Number(rs, QStringLiteral("DeviceID")));
    checks.BoxID = static_cast<Long>(Number(rs, QStringLiteral("BoxID")));
    const bool boxExact = Number(rs, QStringLiteral("BoxEntries")) <= 1;
    bool testExact = true;
    if (withTest) {
        testExact = Number(rs, QStringLiteral("NewestPasses")) <= 1;
        const ado::Variant flag = rs.Fields(QStringLiteral("PassFlag")).Value();
        checks.Tested = !flag.IsNull() && flag.ToInt64() == -1;
    }
    rs.Close();

    // What one statement cannot settle, the single lookups do, each only
    // where the booking gets that far.
    if (!deviceExact) {
        checks.DevID = GetDevIdFromProdCodeOrSerNr(QString(), SerNr).ToLong();
    }
    if (checks.DevID == 0) {
        return checks;
    }
    if (!deviceExact || !boxExact) {
        checks.BoxID = GetBoxIdWithDevID(checks.DevID);
    }
    if (withTest && checks.BoxID <= 0 && (!deviceExact || !testExact)) {
        checks.Tested = IsDeviceTested(checks.DevID);
    }
    return checks;
}

void DbClass::InsertBoxIDWithFreeDevID(Long DevID, Long BoxID, const HistoryNote& note,
                                       const QString& SerNr) {
    // The count of the device's box entries and the insert as one statement:
    // nothing is written when the device sits in a box.
    long inserted = 0;
    // Without the key on the device, its lock guards check and insert (the
    // insert commits by itself before the lock is given back).
    LockDevices({DevID});
    const auto release = qScopeGuard([this] { ReleaseDeviceLocks(); });
    try {
        NoteHistory(note, {DevID}, {SerNr});
        Execute(QStringLiteral("INSERT INTO device_box ( BoxID, DevID ) SELECT ") + Num(BoxID) +
                    QStringLiteral(" , ") + Num(DevID) +
                    QStringLiteral(" FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM device_box WHERE "
                                   "device_box.DevID = ") +
                    Num(DevID) + QStringLiteral(");"),
                {}, &inserted);
    } catch (const ado::Error& e) {
        if (box_entries::IsDuplicateKey(e)) {
            Raise(box_entries::kAlreadyInBox);  // another station was quicker
        }
        if (box_entries::IsWriteConflict(e)) {
            // Another node's booking came first and the server rolled this
            // one back: looked at again, and booked when the device is free.
            InsertBoxIDWithDevID(DevID, BoxID, note, SerNr);
            return;
        }
        throw;
    }
    if (inserted == 0) {
        Raise(box_entries::kAlreadyInBox);
    }
}

std::vector<DbClass::SerNrDevice> DbClass::GetDevIDsWithSerNrs(const QStringList& SerNrs) {
    std::vector<SerNrDevice> devices(static_cast<std::size_t>(SerNrs.size()));
    if (SerNrs.isEmpty()) {
        return devices;
    }
    ado::Params params;
    params.reserve(static_cast<std::size_t>(SerNrs.size()));
    QStringList marks;
    for (const QString& serNr : SerNrs) {
        params.emplace_back(serNr);
        marks << QStringLiteral("?");
    }
    // Every record of the newest date of each serial number.
    ado::Recordset rs;
    OpenLookup(rs,
               QStringLiteral("SELECT s.SerialNumber, s.DeviceID, ") + kSameDate +
                   QStringLiteral(", ") + kBoxEntries +
                   QStringLiteral(" FROM device_serialnumber s WHERE s.SerialNumber IN (") +
                   marks.join(QStringLiteral(", ")) +
                   QStringLiteral(") AND s.CreationDate = (SELECT MAX(m.CreationDate) FROM "
                                  "device_serialnumber m WHERE m.SerialNumber = s.SerialNumber);"),
               params);
    std::map<QString, SerNrDevice> found;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        SerNrDevice d;
        d.DevID = static_cast<Long>(Number(rs, QStringLiteral("DeviceID")));
        d.BoxEntries = static_cast<Integer>(Number(rs, QStringLiteral("BoxEntries")));
        d.Exact = Number(rs, QStringLiteral("SameDate")) <= 1;
        const auto [it, fresh] =
            found.emplace(rs.Fields(QStringLiteral("SerialNumber")).Value().ToText(), d);
        if (!fresh) {
            it->second.Exact = false;
        }
    }
    rs.Close();
    for (qsizetype i = 0; i < SerNrs.size(); ++i) {
        const auto it = found.find(SerNrs[i]);
        if (it != found.end()) {
            devices[static_cast<std::size_t>(i)] = it->second;
        }
    }
    return devices;
}

void DbClass::InsertBoxIDWithDevIDs(const std::vector<Long>& DevIDs, Long BoxID,
                                    const HistoryNote& note, const QStringList& SerNrs) {
    if (DevIDs.empty()) {
        return;
    }
    QStringList rows;
    QStringList devices;
    for (const Long devID : DevIDs) {
        rows << QStringLiteral("( ") + Num(BoxID) + QStringLiteral(" , ") + Num(devID) +
                    QStringLiteral(")");
        devices << Num(devID);
    }
    // Without the key, under the devices' locks: none of them may have come
    // into a box since they were looked up.
    LockDevices(DevIDs);
    const auto release = qScopeGuard([this] { ReleaseDeviceLocks(); });
    if (!m_lockedDevices.empty() &&
        FirstRow(QStringLiteral("SELECT COUNT(*) AS BoxEntries FROM device_box WHERE DevID IN (") +
                     devices.join(QStringLiteral(", ")) + QStringLiteral(");"),
                 QStringLiteral("BoxEntries"))
                .value_or(QStringLiteral("0"))
                .toInt() != 0) {
        Raise(box_entries::kAlreadyInBox);
    }
    NoteHistory(note, DevIDs, SerNrs);
    Execute(QStringLiteral("INSERT INTO device_box ( BoxID, DevID )VALUES ") +
            rows.join(QStringLiteral(", ")) + QStringLiteral(";"));
}
