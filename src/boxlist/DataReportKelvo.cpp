/*
 * Lays out the consignment document in code and shows it for the chosen boxes. The constructor
 * hands a finished design to ShapedBoxReport; Run() then opens the box data, passes it to
 * SetDataSource() and calls Show(). SetDataSource() has to come before Show(), because it also
 * replaces the sample digits in the part number label.
 */
#include "boxlist/DataReportKelvo.h"

#include "boxlist/PackageReport.h"
#include "boxlist/ThreeColumns.h"
#include "platform/dialogs/DialogService.h"
#include "platform/settings/Settings.h"

namespace {

using boxlist::Arial;
using report::Alignment;
using report::MakeLabel;
using report::MakeLine;
using report::MakeTextBox;
using report::SectionKind;

// Design text of lblKdsNR: the width of the longest part number. Always
// replaced before the report prints.
const QString kKdsNrSample = QStringLiteral("0123456789012345678901234");

// Coordinates are absolute within their section, so a control that moves or grows may need a
// larger section height. The title, for example, ends at 57 + 570 = 627 in a section of 630.
report::Report KelvoDesign() {
    report::Report r;
    r.title = QStringLiteral("Inhaltsbegleitpapier");
    r.width = 8565;
    r.margins = report::Margins{1440, 1440, 1440, 1440};
    r.detailMember = QString::fromLatin1(boxlist::kDetailsChapter);

    report::Section& title = r.section(SectionKind::ReportHeader);
    title.height = 630;
    title.controls = {MakeLabel(QStringLiteral("Bezeichnung1"),
                                QStringLiteral("Inhaltsbegleitpapier"), QRect(57, 57, 8505, 570),
                                Arial(20.25, true, true), Alignment::Center)};

    // A page header and not part of the group, so the notice also appears on the continuation
    // pages of a box with many serial numbers.
    report::Section& header = r.section(SectionKind::PageHeader);
    header.height = 1995;
    header.controls = {
        MakeLabel(QStringLiteral("Label3"), QStringLiteral("ACHTUNG"), QRect(0, 169, 8505, 450),
                  Arial(15.75, true), Alignment::Center),
        MakeLabel(QStringLiteral("Label4"),
                  QStringLiteral("Bitte bei Entnahme aus dem Konsignationslager dieses "
                                 "Begleitpapier ausfüllen und an unten genannte Nummer faxen !"),
                  QRect(567, 565, 7365, 1125), Arial(15.75, true), Alignment::Center),
    };

    report::Section& group = r.section(SectionKind::GroupHeader);
    group.height = 4245;
    group.keepTogether = true;
    // Starts a page for each box; keepTogether stops the block of captions and values from being
    // split across two pages.
    group.newPage = true;
    const report::Font caption = Arial(14.25);
    const report::Font value = Arial(14.25, true);
    // The rows are 567 apart (567, 1134, 1701, 2268, 2835), captions starting at x 0 and values at
    // x 3969. The dotted line at 3402 takes the next step, so an added row means shifting what
    // follows and raising the group height.
    group.controls = {
        MakeLabel(QStringLiteral("Label1"), QStringLiteral("Lfd. Nr. der Umverpackung:"),
                  QRect(0, 567, 3960, 570), caption),
        MakeTextBox(QStringLiteral("Text1"), QStringLiteral("BoxSNr"), QRect(3969, 567, 4530, 570),
                    value),
        MakeLabel(QStringLiteral("Label10"), QStringLiteral("Kunden Sachnummer:"),
                  QRect(0, 1134, 3960, 570), caption),
        MakeLabel(QStringLiteral("lblKdsNR"), kKdsNrSample, QRect(3969, 1134, 4530, 570), value),
        MakeLabel(QStringLiteral("Label7"), QStringLiteral("Anzahl Einheiten:"),
                  QRect(0, 1701, 3960, 570), caption),
        MakeTextBox(QStringLiteral("Text4"), QStringLiteral("SerCount"),
                    QRect(3969, 1701, 4530, 570), value),
        MakeLabel(QStringLiteral("Label8"), QStringLiteral("Versendedatum Zulieferer:"),
                  QRect(0, 2268, 3960, 570), caption),
        MakeLabel(QStringLiteral("PrintDate"), QStringLiteral("%d"), QRect(3969, 2268, 4470, 555),
                  value),
        MakeLabel(QStringLiteral("Label9"), QStringLiteral("Entnahmedatum Kunde:"),
                  QRect(0, 2835, 3960, 570), caption),
        // The customer writes the date of removal on it.
        MakeLine(QStringLiteral("Line3"), 3969, 3402, 3405, report::LineStyle::Dotted),
        MakeLabel(QStringLiteral("Label2"), QStringLiteral("Serienummern:"),
                  QRect(57, 3685, 2265, 345), caption),
        MakeLine(QStringLiteral("Line1"), 57, 4082, 8504),
    };

    // Replaces the whole Detail section, discarding anything set on it earlier, so NameSections()
    // has to come after this.
    r.section(SectionKind::Detail) = boxlist::ThreeColumnDetail();

    report::Section& footer = r.section(SectionKind::PageFooter);
    // Label5 ends at 569 + 1005 = 1574, just inside this height.
    footer.height = 1575;
    footer.controls = {
        MakeLabel(QStringLiteral("Label6"), QStringLiteral("Bitte faxen an:"),
                  QRect(1984, 569, 1710, 570), Arial(9.75, true)),
        MakeLabel(QStringLiteral("Label5"), boxlist::FooterSetting(settings::kReportFaxFooter),
                  QRect(3742, 569, 2835, 1005), Arial(9.75, true)),
    };

    boxlist::NameSections(r);
    return r;
}

void Run(ado::Recordset& boxList, QWidget* owner) {
    const boxlist::ChosenBoxData chosen = boxlist::OpenChosenBoxData(boxList);
    // Without data the command ends here, before the worker is asked for a part number.
    if (!chosen.data) {
        return;
    }
    DataReportKelvo report;
    report.SetDataSource(chosen.data);
    report.Show(owner);
}

}  // namespace

// The design is built anew for each object, so a part number entered for one report does not carry
// over into the next.
DataReportKelvo::DataReportKelvo() : ShapedBoxReport(KelvoDesign()) {}

// Whatever text the input box returns replaces the sample, an empty one included. Each call opens
// the dialog, so call it once per report.
void DataReportKelvo::SetDataSource(std::shared_ptr<ado::Recordset> data) {
    m_data = std::move(data);
    m_design.SetCaption(
        QStringLiteral("lblKdsNR"),
        ui::InputBox(QStringLiteral("Bitte Kundensachnummer für diesen Bericht eingeben"),
                     QStringLiteral("Kundensachnummerneingabe")));
}

namespace boxlist {

void SerNrReportKelvo(ado::Recordset& boxList, QWidget* owner) {
    // The lambda captures by reference and therefore has to run before this function returns.
    RunReportCommand([&] { Run(boxList, owner); });
}

}  // namespace boxlist
