#pragma once
// The package report ("Standart Bericht"): for every chosen box a page that
// starts with the box data (article numbers, board number, production-order
// numbers, quantity, date, box number), then the box's serial numbers in
// three columns.

#include "platform/ado/Recordset.h"
#include "platform/report/Layout.h"
#include "platform/report/Report.h"

#include <memory>

class QWidget;

class DataReportStandard {
  public:
    DataReportStandard();

    // The design; labels lblArtNr, lblPONr and lblPCBNr get their text at run time.
    report::Report& Design() { return m_design; }
    const report::Report& Design() const { return m_design; }

    // The shaped box data (cmmBoxID with chapter cmmDetails), arranged in three columns.
    void SetDataSource(std::shared_ptr<ado::Recordset> data) { m_data = std::move(data); }

    // The report laid out on A4 over its data source.
    report::Document Pages() const;
    // Shows the report in the preview, modal over `owner`, until it is closed.
    void Show(QWidget* owner) const;

  private:
    report::Report m_design;
    std::shared_ptr<ado::Recordset> m_data;
};

namespace boxlist {

// "Standart Bericht" of the box list window: the package report of the boxes
// chosen in `boxList` (field BoxID), with its messages and the board-number
// input box. The box list is only read.
void SerNrReportStandart(ado::Recordset& boxList, QWidget* owner);

}  // namespace boxlist
