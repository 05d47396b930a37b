/*
 * Puts together the FROM clause as text; nothing is sent to the database here. The join conditions
 * are prepared once, then two wordings return their whole clause from the switch, while the other
 * two leave it and share one derived table. The caller's conditions are pasted in unchanged, so
 * they must be valid SQL that names only tables joined at that place.
 */
#include "db/LatestSerialNumbers.h"

namespace db {

QString LatestSerNrFrom(LatestSerNrWording wording, const QString& boxes, const QString& changed) {
    // Both conditions are needed: the date alone would also match another device's row with the
    // same timestamp, and the device alone would bring back its older numbers.
    const QString device = QStringLiteral("device_serialnumber.DeviceID = T1.DevID");
    const QString newest =
        QStringLiteral("device_serialnumber.CreationDate = T1.MaxvonCreationDate");
    const QString entry = QStringLiteral("device_box.DevID = device_serialnumber.DeviceID");
    const QString inBox = QStringLiteral("device_box.BoxID = box.BoxID");
    switch (wording) {
        case LatestSerNrWording::BoxEditor:
            // Only device_box is joined inside T1, so `boxes` cannot name a column of box here.
            // Grouping by BoxID too gives a device one T1 row per box.
            return QStringLiteral(
                       "From device_serialnumber INNER JOIN (SELECT device_box.DevID, "
                       "device_box.BoxID, Max(device_serialnumber.CreationDate) As "
                       "MaxvonCreationDate From device_box  INNER JOIN device_serialnumber  ON ") +
                   entry + QStringLiteral(" Where ") + boxes +
                   QStringLiteral(" Group By device_box.DevID, device_box.BoxID) AS T1  ON ") +
                   newest + QStringLiteral(" AND ") + device + QStringLiteral(" Where ") + newest +
                   QStringLiteral(" AND ") + device;
        case LatestSerNrWording::ChangedDevices:
            // STRAIGHT_JOIN makes MySQL read the left table first, so the work starts from the few
            // changed devices. The clause ends in an ON condition, so a caller's further filter
            // must open with WHERE.
            return QStringLiteral(
                       "FROM (SELECT device_box.DevID, Max(device_serialnumber.CreationDate) AS "
                       "MaxvonCreationDate FROM ") +
                   changed +
                   QStringLiteral(
                       " AS changed STRAIGHT_JOIN device_box ON device_box.DevID = changed.DevID "
                       "AND ") +
                   boxes +
                   QStringLiteral(
                       " STRAIGHT_JOIN device_serialnumber ON device_serialnumber.DeviceID = "
                       "device_box.DevID GROUP BY device_box.DevID) AS T1 INNER JOIN "
                       "device_serialnumber ON ") +
                   device + QStringLiteral(" AND ") + newest;
        // Listed by name without a default, so a compiler can warn when a new wording is not
        // handled.
        case LatestSerNrWording::BoxList:
        case LatestSerNrWording::ReportSerNrs:
            break;
    }
    // Brings its own ON part along and must therefore directly follow an INNER JOIN.
    const QString t1 =
        QStringLiteral(
            "(SELECT device_box.DevID, Max(device_serialnumber.CreationDate) AS "
            "MaxvonCreationDate, box.BoxSNr FROM (device_box INNER JOIN device_serialnumber ON ") +
        entry + QStringLiteral(") INNER JOIN box ON ") + inBox + QStringLiteral(" WHERE ") + boxes +
        QStringLiteral(" GROUP BY device_box.DevID, box.BoxSNr) AS T1 ON (") + device +
        QStringLiteral(") AND (") + newest + u')';
    if (wording == LatestSerNrWording::ReportSerNrs) {
        // Outside T1 only device_serialnumber is joined, so box data is limited to T1.BoxSNr.
        return QStringLiteral("FROM device_serialnumber INNER JOIN ") + t1 +
               QStringLiteral(" WHERE (") + device + QStringLiteral(") AND (") + newest + u')';
    }
    return QStringLiteral("FROM ((device_serialnumber INNER JOIN device_box ON ") + entry +
           QStringLiteral(") INNER JOIN box ON ") + inBox + QStringLiteral(") INNER JOIN ") + t1 +
           QStringLiteral(" WHERE (") + newest + QStringLiteral(") AND (") + device +
           QStringLiteral(") AND (") + entry + QStringLiteral(") AND (") + inBox + u')';
}

}  // namespace db
