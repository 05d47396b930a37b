#pragma once
// The consignment document ("Kelvo Bericht", "Inhaltsbegleitpapier") for boxes
// delivered into the customer's consignment stock: per box a page with the
// box number, the customer's part number, the quantity, the shipping date and
// a line for the date of removal, then the serial numbers in three columns.
// The customer fills it in when taking goods and faxes it back.

#include "platform/ado/Recordset.h"
#include "platform/report/Layout.h"
#include "platform/report/Report.h"

#include <memory>

class QWidget;

class DataReportKelvo {
  public:
    DataReportKelvo();

    // The design; label lblKdsNR gets the customer part number.
    report::Report& Design() { return m_design; }
    const report::Report& Design() const { return m_design; }

    // The shaped box data (cmmBoxID with chapter cmmDetails), arranged in
    // three columns. Asks for the customer part number, as the report needs
    // it from here on.
    void SetDataSource(std::shared_ptr<ado::Recordset> data);

    // The report laid out on A4 over its data source.
    report::Document Pages() const;
    // Shows the report in the preview, modal over `owner`, until it is closed.
    void Show(QWidget* owner) const;

  private:
    report::Report m_design;
    std::shared_ptr<ado::Recordset> m_data;
};

namespace boxlist {

// "Kelvo Bericht" of the box list window: the consignment document of the
// boxes chosen in `boxList` (field BoxID). The box list is only read.
void SerNrReportKelvo(ado::Recordset& boxList, QWidget* owner);

}  // namespace boxlist
