/*
 * Turns the rows of a lookup into a printable report or a semicolon-separated file. One column
 * table drives both: its field names fetch the values, its captions head the columns, its order
 * fixes their sequence. For the report, a design and a memory data source filled with the rows as
 * text go to the layout engine, which joins them by field name. Both entry points first turn away
 * a closed or empty recordset, and nothing is kept between calls.
 */
#include "history/HistoryOutputs.h"

#include "boxlist/OutputFile.h"
#include "boxlist/PackageReport.h"
#include "platform/core/Error.h"
#include "platform/dialogs/DialogService.h"
#include "platform/report/DataSource.h"
#include "winhelpers/FileDialogClass.h"

#include <QDir>

namespace history {

// The extern declaration in the header gives this const array external linkage, so the history
// window can build its grid from it. Widths are matched by position: a column added or moved here
// needs the same change in kWidths and in frmHistory.
const Column kColumns[7] = {
    {"Zeit", "Zeit"},   {"Aktion", "Aktion"},
    {"Kiste", "Kiste"}, {"Seriennummer", "Seriennummer"},
    {"Platz", "Platz"}, {"Benutzer", "Benutzer"},
    {"Art", "Art"},
};

namespace {

const QString kNoData = QStringLiteral("Keine Daten vorhanden");
// Ties design and data together: the detail section, its text boxes and the child records must
// name the same chapter.
const QString kRowsChapter = QStringLiteral("rows");

// Column widths of the report, twips; together the design width.
constexpr int kWidths[7] = {1750, 1250, 1500, 1900, 1350, 1350, 1340};
// 1750 + 1250 + 1500 + 1900 + 1350 + 1350 + 1340 = 10440; nothing checks the sum, so change it
// together with kWidths.
constexpr int kReportWidth = 10440;
constexpr int kRowHeight = 255;

// The state is tested first, so a recordset that was never opened counts as one without rows.
bool HasRows(const ado::Recordset& rows) {
    return rows.State() == ado::adStateOpen && rows.RecordCount() > 0;
}

// A field the recordset lacks gives an empty text, so the other columns still come out.
QString TextAt(const ado::Recordset& rows, int row, const char* field) {
    const int f = rows.FieldIndex(QLatin1String(field));
    return f < 0 ? QString() : rows.ValueAt(row, f).ToText();
}

report::Report HistoryDesign(const QString& subject, const QString& now) {
    using report::MakeLabel;
    using report::MakeTextBox;
    using report::SectionKind;
    report::Report r;
    r.title = QStringLiteral("Verlauf");
    r.width = kReportWidth;
    r.margins = report::Margins{720, 1080, 720, 1080};
    r.detailMember = kRowsChapter;

    report::Section& title = r.section(SectionKind::ReportHeader);
    title.height = 1500;
    title.controls = {
        MakeLabel(QStringLiteral("lblTitle"), QStringLiteral("Verlauf"), QRect(0, 0, 6000, 570),
                  boxlist::Arial(20.25, true, true)),
        MakeLabel(QStringLiteral("PrintDate"), QStringLiteral("%d"), QRect(8440, 120, 2000, 300),
                  boxlist::Arial(9.75), report::Alignment::Right),
        MakeLabel(QStringLiteral("lblSubject"), subject, QRect(0, 680, kReportWidth, 345),
                  boxlist::Arial(12, true)),
        MakeLabel(QStringLiteral("lblNow"), now, QRect(0, 1060, kReportWidth, 345),
                  boxlist::Arial(12)),
    };

    report::Section& header = r.section(SectionKind::PageHeader);
    header.height = 420;
    report::Section& detail = r.section(SectionKind::Detail);
    detail.height = kRowHeight;
    int left = 0;
    // Caption and value share a left edge: 0, 1750, 3000 and so on. Both are 60 twips narrower
    // than the column, which keeps neighbouring texts apart.
    for (int c = 0; c < 7; ++c) {
        const QString field = QLatin1String(kColumns[c].field);
        header.controls.push_back(
            MakeLabel(QStringLiteral("lbl") + field, QLatin1String(kColumns[c].caption),
                      QRect(left, 60, kWidths[c] - 60, 255), boxlist::Arial(9, true)));
        detail.controls.push_back(MakeTextBox(QStringLiteral("txt") + field, field,
                                              QRect(left, 0, kWidths[c] - 60, kRowHeight),
                                              boxlist::Arial(9), kRowsChapter));
        left += kWidths[c];
    }
    header.controls.push_back(report::MakeLine(QStringLiteral("Line1"), 0, 360, kReportWidth));
    boxlist::NameSections(r);
    return r;
}

}  // namespace

report::Document HistoryDocument(const ado::Recordset& rows, const QString& subject,
                                 const QString& now) {
    // One group: the looked-up number, its rows as the detail lines.
    report::MemoryDataSource data;
    const int group = data.AddParent({});
    // With HasRows in the condition an unopened recordset is accepted too: the group then has no
    // detail lines.
    for (int row = 0; HasRows(rows) && row < rows.RecordCount(); ++row) {
        report::MemoryDataSource::Record fields;
        for (const Column& c : kColumns) {
            fields.insert(QLatin1String(c.field), TextAt(rows, row, c.field));
        }
        data.AddChild(group, kRowsChapter, fields);
    }
    return report::Layout(HistoryDesign(subject, now), data);
}

void ShowHistoryReport(const ado::Recordset& rows, const QString& subject, const QString& now,
                       QWidget* owner) {
    if (!HasRows(rows)) {
        ui::MsgBox(kNoData);
        return;
    }
    boxlist::ShowPreview(HistoryDocument(rows, subject, now), owner);
}

void MkHistoryCSVFile(const ado::Recordset& rows, const QString& proposedName) {
    if (!HasRows(rows)) {
        ui::MsgBox(kNoData);
        return;
    }
    const ado::Variant chosen =
        FileDialogClass().OpenSaveFileDialog(proposedName, QStringLiteral(".csv"));
    // Keeps the text before the first NUL, or the whole text when there is none.
    const QString path = chosen.ToText().section(QChar(u'\0'), 0, 0);
    if (path.isEmpty()) {
        return;  // the dialog has told the worker already
    }
    QStringList captions;
    for (const Column& c : kColumns) {
        captions << QLatin1String(c.caption);
    }
    QByteArray content = boxlist::AnsiBytes(captions.join(u';')) + boxlist::kCrLf;
    for (int row = 0; row < rows.RecordCount(); ++row) {
        QStringList values;
        for (const Column& c : kColumns) {
            values << TextAt(rows, row, c.field);
        }
        content += boxlist::AnsiBytes(values.join(u';')) + boxlist::kCrLf;
    }
    // The count comes from the file as read back, header included: three rows give four lines, and
    // the message says three. Without a count no success is reported.
    const std::optional<long> lines = boxlist::WriteAndCountLines(path, content);
    if (!lines) {
        return;
    }
    ui::MsgBox(QStringLiteral("Es wurden ") + QString::number(*lines - 1) +
               QStringLiteral(" Zeilen des Verlaufs in die Datei ") +
               QDir::toNativeSeparators(path) + QStringLiteral(" geschrieben"));
}

}  // namespace history
