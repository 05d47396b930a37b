/*
 * Builds the package report from two databases. Run() opens the box data, queries production
 * orders and current serial numbers, copies the serial numbers into a temporary table on the ERP
 * connection and joins them there to article numbers. The results become captions of the design,
 * so they must be set before Show(). Missing order numbers only leave a line empty, while missing
 * serial numbers or articles end the run with a message and no report. Captions are set once per
 * report: with several boxes, every box page shows the same combined lists.
 */
#include "boxlist/DataReportStandard.h"

#include "boxlist/BoxCondition.h"
#include "boxlist/PackageReport.h"
#include "boxlist/ThreeColumns.h"
#include "db/DbClass.h"
#include "db/LatestSerialNumbers.h"
#include "platform/ado/Error.h"
#include "platform/settings/Settings.h"
#include "platform/dialogs/DialogService.h"

namespace boxlist {

// Every production-order number of a device of the chosen boxes, once per box;
// %1 is the box condition.
const char* const kReportOrderQuery =
    "SELECT box.BoxSNr, device_productionordernumber.ProductionOrderNumber "
    "FROM (box INNER JOIN device_box ON box.BoxID = device_box.BoxID) "
    "INNER JOIN device_productionordernumber ON device_box.DevID = "
    "device_productionordernumber.DeviceID "
    "GROUP BY box.BoxSNr, device_productionordernumber.ProductionOrderNumber "
    "HAVING %1";

// The condition brings its own ? marks, so the query has to be run with the `params` that
// BoxCondition() filled for it. Unlike LatestSerNrFromClause(), this does not test for an empty
// condition; the caller has to supply one. A serial number found in two of the boxes comes back
// once.
QString ReportSerNrQuery(const QString& boxCondition) {
    return QStringLiteral("SELECT DISTINCT device_serialnumber.SerialNumber ") +
           db::LatestSerNrFrom(db::LatestSerNrWording::ReportSerNrs, boxCondition) +
           QStringLiteral(" GROUP BY device_serialnumber.SerialNumber");
}

// The ERP copy's article numbers of the serial numbers in TempPellixSerNr.
const char* const kReportArticleQuery =
    "SELECT utproductionorders.Artikelnummer  From  utProductionOrders INNER JOIN "
    "utProductionOrders_Serialnumbers ON utProductionOrders.ID = "
    "utProductionOrders_Serialnumbers.PRO_ID INNER JOIN TempPellixSerNr ON "
    "TempPellixSerNr.SerNr = utproductionorders_serialnumbers.Seriennummer Group By "
    "utproductionorders.Artikelnummer;";

// The column holds at most 50 characters of a serial number.
const char* const kReportCreateTemp = "CREATE TEMPORARY TABLE TempPellixSerNr(SerNr VARCHAR(50));";
// One mark, so each parameter list passed to Insert() carries exactly one value.
const char* const kReportInsertTemp = "INSERT INTO TempPellixSerNr (SerNr) VALUES (?)";
// TEMPORARY: never a table of the ERP copy itself, whatever its name.
const char* const kReportDropTemp = "DROP TEMPORARY TABLE IF EXISTS TempPellixSerNr";

}  // namespace boxlist

namespace {

using boxlist::Arial;
using report::Alignment;
using report::MakeLabel;
using report::MakeLine;
using report::MakeTextBox;
using report::SectionKind;

const QString kCrLf = QStringLiteral("\r\n");

const QString kNoArticlesText =
    QStringLiteral("Es wurden keine Artikeldaten zu den gebuchten Seriennummern gefunden. ") +
    kCrLf +
    QStringLiteral(
        "Eventuell müssen Sie Nach dem Buchen in KHK 15 Minuten warten bis die Daten "
        "dem Pellix programm zur Verfügung stehen. ");
const QString kBoardNumberPrompt = QStringLiteral(
    "Bitte geben sie optional eine Platinennummer ein, die im Bericht angezeigt werden soll.");

// The serial numbers for the article lookup, on the ERP connection: the
// temporary table is visible there only. It goes on every way out, so the
// next run on the same connection can create it again.
class TempSerNrTable {
  public:
    // Keeps a reference only: the connection has to outlive this object. If a statement throws
    // here, the destructor does not run, as the object was never completed.
    explicit TempSerNrTable(ado::Connection& con) : m_con(con) {
        m_con.Execute(
            QString::fromLatin1(boxlist::kReportDropTemp));  // left by a run whose drop failed
        m_con.Execute(QString::fromLatin1(boxlist::kReportCreateTemp));
        m_exists = true;
    }
    // Covers the ways out that do not reach Drop(): the early return without serial numbers, and
    // an exception from the insert or the article query. Errors stay in here because one leaving a
    // destructor would end the program.
    ~TempSerNrTable() {
        if (!m_exists) {
            return;
        }
        try {
            m_con.Execute(QString::fromLatin1(boxlist::kReportDropTemp));
        } catch (const ado::Error&) {
            // A broken link has taken the table with it.
        }
    }
    // With two owners, the first one destroyed would drop the table while the other still uses it.
    TempSerNrTable(const TempSerNrTable&) = delete;
    TempSerNrTable& operator=(const TempSerNrTable&) = delete;

    // One insert per serial number, sent as parameter arrays.
    void Insert(const std::vector<ado::Params>& serNrs) {
        m_con.ExecuteEach(QString::fromLatin1(boxlist::kReportInsertTemp), serNrs);
    }
    void Drop() {
        // Cleared before the statement runs, so if the drop fails, the caller gets the exception
        // and the destructor does not try a second time.
        m_exists = false;
        m_con.Execute(QString::fromLatin1(boxlist::kReportDropTemp));
    }

  private:
    ado::Connection& m_con;
    // True while the destructor still has a table to drop.
    bool m_exists = false;
};

// Field `column` of every row, each followed by CR LF.
QString Lines(ado::Recordset& rs, const QString& column) {
    QString text;
    // Starts from the first row wherever the cursor stood and leaves it at the end. Values 10 and
    // 20 give "10\r\n20\r\n", so the text closes with a line break as well.
    rs.MoveFirst();
    while (!rs.IsEOF()) {
        text += rs.Fields(column).Value().ToText() + kCrLf;
        rs.MoveNext();
    }
    return text;
}

report::Report StandardDesign() {
    report::Report r;
    r.title = QStringLiteral("Package Report");
    r.width = 8565;
    // The page footer sits low on the sheet, leaving the room to the serial numbers.
    r.margins = report::Margins{1440, 1440, 1440, 500};
    // The detail rows come from the chapter below each box, while the text boxes of the group read
    // fields of the box itself.
    r.detailMember = QString::fromLatin1(boxlist::kDetailsChapter);

    report::Section& title = r.section(SectionKind::ReportHeader);
    title.height = 630;
    title.controls = {MakeLabel(QStringLiteral("Bezeichnung1"), QStringLiteral("Package Report"),
                                QRect(57, 57, 8505, 570), Arial(20.25, true, true),
                                Alignment::Center)};

    report::Section& group = r.section(SectionKind::GroupHeader);
    group.height = 4860;
    group.keepTogether = true;
    group.newPage = true;
    const report::Font caption = Arial(14.25);
    const report::Font value = Arial(14.25, true);
    // For lblArtNr and lblPONr, which get one line per number from Lines(); their heights of 398
    // and 397 are only a starting size.
    const bool grows = true;
    // lblArtNr, lblPCBNr and lblPONr start out empty and Run() fills them by name, so a renamed
    // label has to be renamed there too.
    group.controls = {
        MakeLabel(QStringLiteral("Label10"), QStringLiteral("Part:"), QRect(0, 282, 3960, 398),
                  caption),
        MakeLabel(QStringLiteral("lblArtNr"), QString(), QRect(3969, 282, 4530, 398), value,
                  Alignment::Left, grows),
        MakeLabel(QStringLiteral("Bezeichnung2"), QStringLiteral("PCB.:"), QRect(0, 964, 3960, 345),
                  caption),
        MakeLabel(QStringLiteral("lblPCBNr"), QString(), QRect(3969, 963, 4530, 341), value),
        MakeLabel(QStringLiteral("Bezeichnung3"), QStringLiteral("Production Nr.:"),
                  QRect(0, 1587, 3960, 397), caption),
        MakeLabel(QStringLiteral("lblPONr"), QString(), QRect(3969, 1587, 4530, 397), value,
                  Alignment::Left, grows),
        MakeLabel(QStringLiteral("Label7"), QStringLiteral("Quantity:"), QRect(0, 2268, 3960, 397),
                  caption),
        MakeTextBox(QStringLiteral("Text4"), QStringLiteral("SerCount"),
                    QRect(3969, 2268, 4530, 397), value),
        MakeLabel(QStringLiteral("Label8"), QStringLiteral("Date:"), QRect(0, 2835, 3960, 396),
                  caption),
        MakeLabel(QStringLiteral("PrintDate"), QStringLiteral("%d"), QRect(3969, 2835, 4470, 396),
                  value),
        MakeLabel(QStringLiteral("Label1"), QStringLiteral("Package ID.:"),
                  QRect(0, 3402, 3960, 396), caption),
        MakeTextBox(QStringLiteral("Text1"), QStringLiteral("BoxSNr"), QRect(3969, 3402, 4530, 396),
                    value),
        MakeLabel(QStringLiteral("Label2"), QStringLiteral("S/N's:"), QRect(57, 4309, 2265, 345),
                  caption),
        MakeLine(QStringLiteral("Line1"), 57, 4706, 8505),
    };

    // Overwrites the section as a whole, hence NameSections() only after it.
    r.section(SectionKind::Detail) = boxlist::ThreeColumnDetail();

    report::Section& footer = r.section(SectionKind::PageFooter);
    // The footer text ends at 170 + 1305 = 1475, exactly the section height; a taller text box
    // needs a taller section.
    footer.height = 1475;
    footer.controls = {MakeLabel(QStringLiteral("Bezeichnung6"),
                                 boxlist::FooterSetting(settings::kReportCompanyFooter),
                                 QRect(3005, 170, 2550, 1305), Arial(8.25))};

    boxlist::NameSections(r);
    return r;
}

void Run(ado::Recordset& boxList, QWidget* owner) {
    const boxlist::ChosenBoxData chosen = boxlist::OpenChosenBoxData(boxList);
    if (!chosen.data) {
        return;
    }
    const QStringList& boxes = chosen.boxes;
    DbClass& db = DbClass::Instance();
    DataReportStandard report;
    report.SetDataSource(chosen.data);

    {
        // A list of its own for this query. BoxCondition() appends, so sharing one list with the
        // query below would, for two boxes, leave four values for two marks.
        ado::Params params;
        const QString query = QString::fromLatin1(boxlist::kReportOrderQuery)
                                  .arg(boxlist::BoxCondition(boxes, params));
        ado::Recordset orders;
        // No production-order number recorded: the line stays empty.
        if (db.GetDataWithQuery(query, orders, params)) {
            report.Design().SetCaption(QStringLiteral("lblPONr"),
                                       Lines(orders, QStringLiteral("ProductionOrderNumber")));
        }
        orders.Close();
    }

    ado::Params params;
    // BoxCondition() fills `params` while the text is being built, so this has to precede the
    // query call.
    const QString query = boxlist::ReportSerNrQuery(boxlist::BoxCondition(boxes, params));
    ado::Recordset serNrs;
    const bool anySerNr = db.GetDataWithQuery(query, serNrs, params);
    // Created before the result is tested, so the ERP connection is needed even when there is
    // nothing to look up. On that early return the destructor drops the empty table.
    TempSerNrTable temp(db.ErpConnection());  // reopened first when its link broke
    if (!anySerNr) {
        ui::MsgBox(boxlist::kNoReportDataText);
        return;
    }
    const QString serNrField = QStringLiteral("SerialNumber");
    std::vector<ado::Params> rows;
    rows.reserve(static_cast<std::size_t>(serNrs.RecordCount()));
    serNrs.MoveFirst();
    while (!serNrs.IsEOF()) {
        // One single-value list per serial number, the shape ExecuteEach() gets for the one-mark
        // insert.
        rows.push_back({serNrs.Fields(serNrField).Value()});
        serNrs.MoveNext();
    }
    serNrs.Close();
    temp.Insert(rows);

    ado::Recordset articles;
    const bool anyArticle =
        db.GetDataWithQueryfromSageDB(QString::fromLatin1(boxlist::kReportArticleQuery), articles);
    // Dropped before the input box opens, so the table does not linger while the worker types. The
    // article rows are read only afterwards, so `articles` must not depend on the table any more
    // once it is open.
    temp.Drop();
    if (!anyArticle) {
        ui::MsgBox(kNoArticlesText);
        return;
    }
    report.Design().SetCaption(QStringLiteral("lblArtNr"),
                               Lines(articles, QStringLiteral("Artikelnummer")));
    articles.Close();

    // Asked last, when orders, serial numbers and articles are already in place; a run that ends
    // early never asks. An empty answer leaves the line blank.
    report.Design().SetCaption(QStringLiteral("lblPCBNr"), ui::InputBox(kBoardNumberPrompt));
    report.Show(owner);
}

}  // namespace

// Each report object gets a fresh design, so captions from an earlier run cannot show up in this
// one.
DataReportStandard::DataReportStandard() : ShapedBoxReport(StandardDesign()) {}

namespace boxlist {

void SerNrReportStandart(ado::Recordset& boxList, QWidget* owner) {
    // The references captured here are valid only until this function returns, so the lambda must
    // have run by then.
    RunReportCommand([&] { Run(boxList, owner); });
}

}  // namespace boxlist
