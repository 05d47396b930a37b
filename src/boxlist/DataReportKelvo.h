#pragma once
// The consignment document ("Kelvo Bericht", "Inhaltsbegleitpapier") for boxes
// delivered into the customer's consignment stock: per box a page with the
// box number, the customer's part number, the quantity, the shipping date and
// a line for the date of removal, then the serial numbers in three columns.
// The customer fills it in when taking goods and faxes it back.

#include "boxlist/PackageReport.h"
#include "platform/ado/Recordset.h"

#include <memory>

class QWidget;

class DataReportKelvo : public boxlist::ShapedBoxReport {
  public:
    DataReportKelvo();

    // In Design(), label lblKdsNR gets the customer part number.
    // The shaped box data (cmmBoxID with chapter cmmDetails), arranged in
    // three columns. Asks for the customer part number, as the report needs
    // it from here on.
    void SetDataSource(std::shared_ptr<ado::Recordset> data);
};

namespace boxlist {

// "Kelvo Bericht" of the box list window: the consignment document of the
// boxes chosen in `boxList` (field BoxID). The box list is only read.
void SerNrReportKelvo(ado::Recordset& boxList, QWidget* owner);

}  // namespace boxlist
