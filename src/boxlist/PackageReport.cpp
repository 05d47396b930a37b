/*
 * Turns the chosen box numbers into shaped, in-memory report data and lays a design out over it
 * for the preview. OpenChosenBoxData drives the data side: it collects the numbers, runs one SHAPE
 * statement, then folds the child rows into three columns. ShapedBoxReport holds design and data
 * together and makes the pages afresh for each showing. Database errors raised on the way are not
 * handled in these steps; they travel up to RunReportCommand.
 */
#include "boxlist/PackageReport.h"

#include "boxlist/BoxCondition.h"
#include "boxlist/RecordsetDataSource.h"
#include "boxlist/ThreeColumns.h"
#include "db/DbClass.h"
#include "platform/dialogs/DialogService.h"
#include "platform/report/ReportPreview.h"
#include "platform/settings/Settings.h"

namespace boxlist {

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const would otherwise be private to its source file.
const QString kChooseBoxesText = QStringLiteral("Bitte anzuzeigende Kisten auswählen");
const QString kNoReportDataText = QStringLiteral("Der Bericht enthält keine Daten");

namespace {

const char* const kParentSelect =
    "SELECT device_box.BoxID, COUNT(device_serialnumber.SerialNumber) AS SerCount, "
    "NOW() AS CURDATE, box.BoxSNr ";
// The serial number is selected three times so that each child row already owns the fields
// SerialNumber2 and SerialNumber3, which the arranging then overwrites.
const char* const kChildSelect =
    "SELECT device_box.BoxID, device_serialnumber.SerialNumber, "
    "device_serialnumber.SerialNumber AS SerialNumber2, "
    "device_serialnumber.SerialNumber AS SerialNumber3, device_serialnumber.DeviceID, "
    "box.BoxSNr ";

}  // namespace

QStringList BoxNumbersInPlace(const ado::Recordset& boxList) {
    QStringList numbers;
    if (boxList.State() != ado::adStateOpen) {
        return numbers;
    }
    const int field = boxList.FieldIndex(QStringLiteral("BoxID"));
    if (field < 0) {
        return numbers;
    }
    for (int row = 0; row < boxList.RecordCount(); ++row) {
        const ado::Variant& v = boxList.ValueAt(row, field);
        if (!IsEmptyBoxNumber(v)) {
            numbers << v.ToText();
        }
    }
    return numbers;
}

QString ShapedBoxQuery(const QStringList& boxNumbers, ado::Params& params) {
    // Parent and child each select from the current serial numbers of the boxes.
    const QString parent = QString::fromLatin1(kParentSelect) +
                           LatestSerNrFromClause(boxNumbers, params) +
                           QStringLiteral(" GROUP BY device_box.BoxID");
    // A statement of its own, after the parent's: both calls append to params, and within a single
    // expression C++ would not fix which runs first. With boxes A and B, params gains A, B for the
    // parent, then A, B for the child.
    const QString child =
        QString::fromLatin1(kChildSelect) + LatestSerNrFromClause(boxNumbers, params);
    return QStringLiteral("SHAPE {") + parent + QStringLiteral("} AS cmmBoxID APPEND ({") + child +
           QStringLiteral("} cmmDetails RELATE BoxID TO BoxID) AS cmmDetails");
}

std::shared_ptr<ado::Recordset> OpenShapedBoxData(DbClass& db, const QStringList& boxNumbers) {
    ado::Params params;
    const QString query = ShapedBoxQuery(boxNumbers, params);
    auto rs = std::make_shared<ado::Recordset>();
    // The returned flag is not used; OpenChosenBoxData tells an empty result by its RecordCount.
    db.GetDataWithQuery(query, *rs, params);
    // Must come before the arranging, which deletes and updates child rows: without a connection
    // those edits stay in memory.
    rs->DetachConnection();
    rs->StayInSync = false;
    return rs;
}

ChosenBoxData OpenChosenBoxData(const ado::Recordset& boxList) {
    if (boxList.State() != ado::adStateOpen || boxList.RecordCount() == 0) {
        ui::MsgBox(kChooseBoxesText);
        return {};
    }
    ChosenBoxData chosen{BoxNumbersInPlace(boxList), nullptr};
    // A list holding just the new entry still waiting for its number has one row, so it passes the
    // check above and is caught here.
    if (chosen.boxes.isEmpty()) {
        ui::MsgBox(kChooseBoxesText);
        return {};
    }
    chosen.data = OpenShapedBoxData(DbClass::Instance(), chosen.boxes);
    if (chosen.data->RecordCount() == 0) {
        ui::MsgBox(kNoReportDataText);
        return {};
    }
    // Run once per result: seven serial numbers become rows 1-2-3, 4-5-6 and 7, and a second pass
    // would fold those into 1-4-7, losing the rest. SerCount comes from the query and still says
    // 7.
    ArrangeBoxesInThreeColumns(*chosen.data);
    return chosen;
}

report::Font Arial(double size, bool bold, bool underline) {
    report::Font f;
    f.name = QStringLiteral("Arial");
    f.size = size;
    f.bold = bold;
    f.underline = underline;
    return f;
}

void NameSections(report::Report& design) {
    using report::SectionKind;
    design.section(SectionKind::ReportHeader).name = QStringLiteral("Section4");
    design.section(SectionKind::PageHeader).name = QStringLiteral("Section2");
    design.section(SectionKind::GroupHeader).name = QStringLiteral("Section6");
    design.section(SectionKind::Detail).name = QStringLiteral("Section1");
    design.section(SectionKind::GroupFooter).name = QStringLiteral("Section7");
    design.section(SectionKind::PageFooter).name = QStringLiteral("Section3");
    design.section(SectionKind::ReportFooter).name = QStringLiteral("Section5");
}

void ShowPreview(report::Document document, QWidget* owner) {
    report::ReportPreview preview(std::move(document), owner);
    preview.setWindowModality(Qt::ApplicationModal);
    preview.exec();
}

report::Document ShapedBoxReport::Pages() const {
    if (!m_data) {
        return report::Layout(m_design, report::MemoryDataSource());
    }
    return report::Layout(m_design, RecordsetDataSource(*m_data));
}

void ShapedBoxReport::Show(QWidget* owner) const {
    ShowPreview(Pages(), owner);
}

void RunReportCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const ado::Error& e) {
        ui::MsgBox(DbClass::ErrorText(e));
    }
}

QString FooterSetting(const char* key) {
    try {
        return settings::Text(key);
    } catch (const settings::SettingsError&) {
        // The databases are reached already, so the file was usable a moment
        // ago; a report without the footer beats no report.
        return QString();
    }
}

}  // namespace boxlist
