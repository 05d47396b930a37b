// The booking history's reads: what happened to a device or a box, newest
// first. The rows are found through the table's keys (DevID, ID) and
// (BoxID, ID), so a lookup reads the rows it shows and no others however long
// the history grows.

#include "DbClass.h"

namespace {

const char* const kHistorySelect =
    "SELECT DATE_FORMAT(box_history.CreationDate, '%d.%m.%Y %H:%i:%s') AS Zeit, "
    "box_history.Action AS Aktion, box.BoxSNr AS Kiste, box_history.SerialNumber AS "
    "Seriennummer, box_history.Station AS Platz, COALESCE(box_history.OsUser, "
    "box_history.DbUser) AS Benutzer, box_history.Way AS Art "
    "FROM box_history LEFT JOIN box ON box.BoxID = box_history.BoxID ";

}  // namespace

bool DbClass::HasBoxHistory() {
    const std::optional<QString> tables =
        FirstRow(QStringLiteral("SELECT COUNT(*) AS Tables FROM information_schema.TABLES WHERE "
                                "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'box_history';"),
                 QStringLiteral("Tables"));
    return tables && tables->toLong() > 0;
}

std::optional<QStringList> DbClass::GetCurrentBoxSNrsWithSerNr(const QString& SerNr) {
    ado::Recordset rs;
    OpenLookup(rs,
               QStringLiteral(
                   "SELECT box.BoxSNr FROM device_serialnumber LEFT JOIN device_box ON "
                   "device_box.DevID = device_serialnumber.DeviceID LEFT JOIN box ON box.BoxID = "
                   "device_box.BoxID WHERE device_serialnumber.SerialNumber = ? ORDER BY "
                   "box.BoxSNr;"),
               {ado::Variant(SerNr)});
    if (rs.IsEOF()) {
        rs.Close();
        return std::nullopt;
    }
    QStringList boxes;
    while (!rs.IsEOF()) {
        const ado::Variant v = rs.Fields(QStringLiteral("BoxSNr")).Value();
        const QString box = v.IsNull() ? QString() : v.ToText().trimmed();
        // One row per record of the number: a device recorded twice, or two
        // devices in one box, name the box once.
        if (!box.isEmpty() && !boxes.contains(box)) {
            boxes << box;
        }
        rs.MoveNext();
    }
    rs.Close();
    return boxes;
}

bool DbClass::GetHistoryWithSerNr(const QString& SerNr, ado::Recordset& rs) {
    return GetDataWithQuery(
        QString::fromLatin1(kHistorySelect) +
            QStringLiteral(
                "WHERE box_history.DevID IN (SELECT device_serialnumber.DeviceID FROM "
                "device_serialnumber WHERE device_serialnumber.SerialNumber = ?) ORDER BY "
                "box_history.ID DESC;"),
        rs, {ado::Variant(SerNr)});
}

bool DbClass::GetHistoryWithBoxID(Long BoxID, ado::Recordset& rs) {
    return GetDataWithQuery(
        QString::fromLatin1(kHistorySelect) + QStringLiteral("WHERE box_history.BoxID = ") +
            QString::number(BoxID) + QStringLiteral(" ORDER BY box_history.ID DESC;"),
        rs);
}
