#pragma once
// The package report ("Standart Bericht"): for every chosen box a page that
// starts with the box data (article numbers, board number, production-order
// numbers, quantity, date, box number), then the box's serial numbers in
// three columns.

#include "boxlist/PackageReport.h"
#include "platform/ado/Recordset.h"

#include <memory>

class QWidget;

class DataReportStandard : public boxlist::ShapedBoxReport {
  public:
    DataReportStandard();

    // In Design(), labels lblArtNr, lblPONr and lblPCBNr get their text at run time.
    // The shaped box data (cmmBoxID with chapter cmmDetails), arranged in three columns.
    void SetDataSource(std::shared_ptr<ado::Recordset> data) { m_data = std::move(data); }
};

namespace boxlist {

// The report's statements: production-order numbers of the chosen boxes (%1:
// the box condition), and on the ERP copy the temporary serial-number table and
// the article numbers of its entries.
extern const char* const kReportOrderQuery;
extern const char* const kReportCreateTemp;
extern const char* const kReportInsertTemp;
extern const char* const kReportDropTemp;
extern const char* const kReportArticleQuery;
// Each current serial number of the chosen boxes once.
QString ReportSerNrQuery(const QString& boxCondition);

// "Standart Bericht" of the box list window: the package report of the boxes
// chosen in `boxList` (field BoxID), with its messages and the board-number
// input box. The box list is only read.
void SerNrReportStandart(ado::Recordset& boxList, QWidget* owner);

}  // namespace boxlist
