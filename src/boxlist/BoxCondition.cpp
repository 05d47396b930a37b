#include "boxlist/BoxCondition.h"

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
        tests << QStringLiteral("box.BoxSNr = ?");
        params.emplace_back(number);
    }
    return QLatin1Char('(') + tests.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

}  // namespace boxlist
