/*
 * Joins a test's figures into one line of key=value pairs, prints it after the word "figures" and,
 * if PELLIX_FIGURES names a file, appends it there without that word.
 */
#include "Figures.h"

#include <QFile>
#include <QStringList>

#include <cstdio>

namespace reliability {

void PrintFigures(const QString& name, const std::vector<Figure>& figures) {
    QStringList parts;
    for (const Figure& f : figures) {
        parts << f.first + u'=' + QString::number(f.second);
    }
    const QString line = name + QStringLiteral(": ") + parts.join(u' ');
    std::printf("figures %s\n", qPrintable(line));
    // Flushed at once, so a later crash cannot lose the line.
    std::fflush(stdout);
    const QString path = qEnvironmentVariable("PELLIX_FIGURES");
    if (!path.isEmpty()) {
        QFile f(path);
        if (f.open(QIODevice::Append | QIODevice::Text)) {
            f.write(line.toUtf8() + '\n');
        }
    }
}

}  // namespace reliability
