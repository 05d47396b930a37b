#include "formats/ScannedBoxSNr.h"

#include <QRegularExpression>

namespace label {

QString ScannedBoxSNr(const QString& entry) {
    // \s: blanks, tabs, CR and LF; the identifier as AIM defines it.
    static const QRegularExpression scanned(
        QStringLiteral("\\A\\s*(?:\\][A-Za-z][0-9A-Za-z])?\\s*[Bb]([0-9]{10})\\s*\\z"));
    const QRegularExpressionMatch m = scanned.match(entry);
    if (!m.hasMatch()) {
        return entry;
    }
    return QLatin1Char('B') + m.captured(1);
}

}  // namespace label
