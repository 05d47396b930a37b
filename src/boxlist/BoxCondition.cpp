/*
 * Turns the entries of the box list into SQL text and a matching list of bound values. The text
 * grows in layers: the OR condition, the FROM and WHERE around it, then the SELECT in front. Empty
 * text passes through every layer, so a caller needs to test only the final string.
 */
#include "boxlist/BoxCondition.h"

#include "db/LatestSerialNumbers.h"

namespace boxlist {

bool IsEmptyBoxNumber(const ado::Variant& value) {
    return value.IsEmpty() || value.IsNull() || value.ToText().isEmpty();
}

QStringList ChosenBoxNumbers(ado::Recordset& boxList) {
    QStringList numbers;
    boxList.MoveFirst();
    while (!boxList.IsEOF()) {
        const ado::Variant v = boxList.Fields(QStringLiteral("BoxID")).Value();
        if (!IsEmptyBoxNumber(v)) {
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
        // Mark and value are added in the same pass: A and B give "(box.BoxSNr = ? OR box.BoxSNr =
        // ?)", with A and B appended behind whatever `params` already held.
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
    return db::LatestSerNrFrom(db::LatestSerNrWording::BoxList, condition);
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
