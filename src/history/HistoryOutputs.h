#pragma once
// The history listing's outputs, as the box list's: a report in the preview
// (print or PDF) and a CSV file wherever the worker chooses.

#include "platform/ado/Recordset.h"
#include "platform/report/Layout.h"

#include <QString>

class QWidget;

namespace history {

// The fields of a history row, in the order the grid, the report and the CSV
// file show them, with their German captions.
struct Column {
    const char* field;
    const char* caption;
};
extern const Column kColumns[7];

// The report of the rows: a heading with `subject` and `now` (the lines above
// the grid), the column captions on every page, one line per row.
report::Document HistoryDocument(const ado::Recordset& rows, const QString& subject,
                                 const QString& now);

// Shows the report in the preview, modal over `owner`, until it is closed.
// Without rows the worker is told "Keine Daten vorhanden" instead.
void ShowHistoryReport(const ado::Recordset& rows, const QString& subject, const QString& now,
                       QWidget* owner);

// Asks for the target through the save dialog (proposing `proposedName`.csv),
// writes the header line of the captions and one line per row, semicolon-
// separated, each ended by CR LF, reads the file back and tells how many rows
// it holds. Without rows: "Keine Daten vorhanden", no dialog.
void MkHistoryCSVFile(const ado::Recordset& rows, const QString& proposedName);

}  // namespace history
