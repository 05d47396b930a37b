#pragma once
// The figures a reliability run prints: one line per test on stdout, and the
// same line appended to the file named by PELLIX_FIGURES (scripts/reliability
// builds its table from those lines).

#include <QString>
#include <utility>
#include <vector>

namespace reliability {

using Figure = std::pair<QString, long long>;

// "figures <name>: key=value key=value ..."
void PrintFigures(const QString& name, const std::vector<Figure>& figures);

}  // namespace reliability
