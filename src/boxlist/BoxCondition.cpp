/*
 * Turns the chosen box numbers into SQL text in layers: the box condition goes into the FROM and
 * WHERE text, which in turn follows the SELECT of the serial-number statement. Each layer hands
 * the same parameter list down, so the marks in the text and the bound values grow together and
 * must be used together. An empty list of numbers gives empty text at every layer and leaves the
 * parameters untouched.
 */
#include "boxlist/BoxCondition.h"

namespace boxlist {

namespace {

// %1 is the box condition, inside the derived table.
const char* const kLatestSerNrFrom =
    "FROM ((device_serialnumber "
    "INNER JOIN device_box ON device_box.DevID = device_serialnumber.DeviceID) "
    "INNER JOIN box ON device_box.BoxID = box.BoxID) "
    "INNER JOIN (SELECT device_box.DevID, Max(device_serialnumber.CreationDate) AS "
    "MaxvonCreationDate, box.BoxSNr "
    "FROM (device_box INNER JOIN device_serialnumber ON device_box.DevID = "
    "device_serialnumber.DeviceID) "
    "INNER JOIN box ON device_box.BoxID = box.BoxID "
    "WHERE %1 "
    "GROUP BY device_box.DevID, box.BoxSNr) AS T1 "
    "ON (device_serialnumber.DeviceID = T1.DevID) AND (device_serialnumber.CreationDate = "
    "T1.MaxvonCreationDate) "
    "WHERE (device_serialnumber.CreationDate = T1.MaxvonCreationDate) AND "
    "(device_serialnumber.DeviceID = T1.DevID) AND "
    "(device_box.DevID = device_serialnumber.DeviceID) AND (device_box.BoxID = box.BoxID)";

}  // namespace

// Empty and null are tested before the text is asked for. The text is not trimmed, so a single
// blank counts as a box number.
bool IsEmptyBoxNumber(const ado::Variant& value) {
    return value.IsEmpty() || value.IsNull() || value.ToText().isEmpty();
}

QStringList ChosenBoxNumbers(ado::Recordset& boxList) {
    QStringList numbers;
    boxList.MoveFirst();
    while (!boxList.IsEOF()) {
        const ado::Variant v = boxList.Fields(QStringLiteral("BoxID")).Value();
        if (!IsEmptyBoxNumber(v)) {
            // Repeats are kept, and each one later gets a mark of its own.
            numbers << v.ToText();
        }
        boxList.MoveNext();
    }
    return numbers;
}

QString BoxCondition(const QStringList& boxNumbers, ado::Params& params) {
    if (boxNumbers.isEmpty()) {
        return QString();
    }
    QStringList tests;
    for (const QString& number : boxNumbers) {
        tests << QStringLiteral("box.BoxSNr = ?");
        params.emplace_back(number);
    }
    return QLatin1Char('(') + tests.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString LatestSerNrFromClause(const QStringList& boxNumbers, ado::Params& params) {
    const QString condition = BoxCondition(boxNumbers, params);
    if (condition.isEmpty()) {
        return QString();
    }
    // The condition holds only marks, no box number, so a number containing "%1" cannot disturb
    // this replacement.
    return QString::fromLatin1(kLatestSerNrFrom).arg(condition);
}

QString SerNrListQuery(const QStringList& boxNumbers, ado::Params& params) {
    const QString from = LatestSerNrFromClause(boxNumbers, params);
    if (from.isEmpty()) {
        return QString();
    }
    return QStringLiteral(
               "SELECT device_serialnumber.SerialNumber, device_box.BoxID, box.BoxSNr ") +
           from;
}

}  // namespace boxlist
