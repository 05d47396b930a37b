#pragma once
// What the package report and the consignment document share: the shaped box
// data (one parent row per chosen box, its devices as the cmmDetails chapter),
// the texts of their messages, the section names and the preview.

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/report/Layout.h"
#include "platform/report/Report.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
class DbClass;

namespace boxlist {

extern const QString kChooseBoxesText;   // "Bitte anzuzeigende Kisten auswählen"
extern const QString kNoReportDataText;  // "Der Bericht enthält keine Daten"

// The non-empty box numbers of the box list (field BoxID) in list order, read
// where they stand: the list keeps its current entry and a pending new entry
// stays pending, so the window looks the same after a report.
QStringList BoxNumbersInPlace(const ado::Recordset& boxList);

// The shaped box query for `boxNumbers`: parent command cmmBoxID (BoxID,
// SerCount, CURDATE, BoxSNr), child command cmmDetails (BoxID, SerialNumber,
// SerialNumber2, SerialNumber3, DeviceID, BoxSNr) related by BoxID. The box
// numbers are appended to `params` once for each command.
QString ShapedBoxQuery(const QStringList& boxNumbers, ado::Params& params);

// Runs the shaped box query through GetDataWithQuery and detaches the result:
// from here on it lives in memory only, and its child lists stay with their
// parents.
std::shared_ptr<ado::Recordset> OpenShapedBoxData(DbClass& db, const QStringList& boxNumbers);

// What both report commands start with: the box numbers chosen in `boxList`
// and their shaped data, arranged in three columns. Empty (data nullptr)
// after telling the worker that no box is chosen or that there is no data.
struct ChosenBoxData {
    QStringList boxes;
    std::shared_ptr<ado::Recordset> data;
};
ChosenBoxData OpenChosenBoxData(const ado::Recordset& boxList);

// Arial in points.
report::Font Arial(double size, bool bold = false, bool underline = false);

// Section names of a report design, in the engine's section order.
void NameSections(report::Report& design);

// Shows a laid-out report in the preview, modal over `owner`; returns when
// the preview is closed.
void ShowPreview(report::Document document, QWidget* owner);

// A report design over the shaped box data (cmmBoxID with chapter
// cmmDetails, arranged in three columns): what both documents share.
class ShapedBoxReport {
  public:
    explicit ShapedBoxReport(report::Report design) : m_design(std::move(design)) {}

    report::Report& Design() { return m_design; }
    const report::Report& Design() const { return m_design; }

    // The report laid out on A4 over its data (only its fixed texts while it has none).
    report::Document Pages() const;
    // Shows the report in the preview, modal over `owner`, until it is closed.
    void Show(QWidget* owner) const;

  protected:
    report::Report m_design;
    std::shared_ptr<ado::Recordset> m_data;
};

// Runs one of the report commands: a statement refused or a lost link is
// told in a message box instead of ending the program.
void RunReportCommand(const std::function<void()>& command);

// The company text of a report footer from the installation settings; empty
// when the setting is missing or the settings cannot be read.
QString FooterSetting(const char* key);

}  // namespace boxlist
