// Both reports of the demo data, saved as PDF from the preview and read back
// with pdftotext: labels, box numbers and serial numbers where and in the
// order a reader finds them.
#include "ReportTestSupport.h"

#include "boxlist/PackageReport.h"
#include "db/DbClass.h"
#include "platform/report/Report.h"

using namespace reporttest;

namespace {

struct DemoReports : ReportWindow {
    void ResetDatabase() override { TestDb::ResetToDemo(); }

    // Clicks `button`; the preview saves the report as `pdf` and closes.
    void SaveReport(QPushButton* button, const QString& pdf) {
        QFile::remove(pdf);
        PreviewCatcher catcher(SaveAsPdf(dialogs->fileNames, pdf));
        button->click();
        EXPECT_EQ(catcher.seen.size(), 1u);
        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join("|").toStdString();
        ASSERT_TRUE(QFile::exists(pdf));
    }

    static QStringList PdfPages(const QString& path) {
        QStringList pages = RunTool(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-layout"), path, QStringLiteral("-")})
                                .split(QLatin1Char('\f'));
        if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) {
            pages.removeLast();
        }
        return pages;
    }

    // The box's serial numbers in the order the database hands them over.
    static QStringList QueryOrder(const QString& boxSNr) {
        auto rs = boxlist::OpenShapedBoxData(DbClass::Instance(), {boxSNr});
        QStringList serials;
        auto details = rs->Fields(QStringLiteral("cmmDetails")).Chapter();
        for (details->MoveFirst(); !details->IsEOF(); details->MoveNext()) {
            serials << details->Fields(QStringLiteral("SerialNumber")).Value().ToText();
        }
        return serials;
    }
};

// Each text must occur after the previous one; returns where the last ended.
qsizetype ExpectInOrder(const QString& text, const QStringList& expected, qsizetype at = 0) {
    for (const QString& piece : expected) {
        const qsizetype found = text.indexOf(piece, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << piece.toStdString() << "\n"
                            << text.toStdString();
        if (found < 0) {
            return at;
        }
        at = found + piece.size();
    }
    return at;
}

QStringList FooterLines() {
    return kCompanyFooter.split(QLatin1Char('\n'));
}

TEST_F(DemoReports, StandardReportAsPdf) {
    const QStringList boxes{"B0000000001", "B0000000002", "B0000000007"};
    for (const QString& box : boxes) {
        Scan(box);
    }
    ASSERT_EQ(State().serialGrid.size(), 62u);
    dialogs->inputs = {QStringLiteral("PL-2024-17")};
    const QString pdf = TmpBase() + QStringLiteral("/report-standard.pdf");
    SaveReport(w->cbtSerNrReportStandart, pdf);

    EXPECT_TRUE(RunTool(QStringLiteral("pdfinfo"), {pdf})
                    .contains(QRegularExpression(QStringLiteral("Title:\\s+Package Report"))));
    const QStringList pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Package Report")));
    const QString quantities[] = {"30", "31", "1"};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const QString& page = pages[p];
        EXPECT_EQ(page.contains(QStringLiteral("Package Report")), p == 0);
        // The data block: the same article and order lines on every page,
        // AB0001's second order among them, and the order of boxes 1 and 2 twice.
        const qsizetype at = ExpectInOrder(
            page, {"Part:", "200-4712", "500-4715", "PCB.:", "PL-2024-17",
                   "Production Nr.:", "FA-24-0005", "FA-24-0033", "FA-24-0005", "FA-24-0007",
                   "Quantity:", quantities[p], "Date:", report::ShortDateText(),
                   "Package ID.:", boxes[p], "S/N's:"});
        const QStringList serials = QueryOrder(boxes[p]);
        ASSERT_EQ(serials.size(), quantities[p].toInt());
        ExpectInOrder(page, serials + FooterLines(), at);
        // Three to a line.
        if (serials.size() >= 3) {
            EXPECT_TRUE(page.contains(
                QRegularExpression(QRegularExpression::escape(serials[0]) + QStringLiteral("\\s+") +
                                   QRegularExpression::escape(serials[1]) + QStringLiteral("\\s+") +
                                   QRegularExpression::escape(serials[2]))));
        }
        // Serial numbers of the other boxes are not on this page.
        for (int other = 0; other < 3; ++other) {
            if (other != p) {
                EXPECT_FALSE(page.contains(QueryOrder(boxes[other]).front() + QLatin1Char(' ')))
                    << boxes[other].toStdString();
            }
        }
    }
}

TEST_F(DemoReports, KelvoReportAsPdf) {
    // 100 serial numbers take a second page; the next box starts a page of its own.
    Scan(QStringLiteral("B0000000006"));
    Scan(QStringLiteral("B0000000007"));
    dialogs->inputs = {QStringLiteral("KD 0815-44")};
    const QString pdf = TmpBase() + QStringLiteral("/report-kelvo.pdf");
    SaveReport(w->cbtSerNrReportKelvo, pdf);

    const QStringList pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), 3);
    const QStringList header{"ACHTUNG", "Bitte bei Entnahme aus dem Konsignationslager"};
    const QStringList footer{"Bitte faxen an:", "Muster Elektronik GmbH", "Musterstadt, Fax"};
    auto block = [](const QString& box, const QString& count) {
        return QStringList{"Lfd. Nr. der Umverpackung:", box,
                           "Kunden Sachnummer:",         "KD 0815-44",
                           "Anzahl Einheiten:",          count,
                           "Versendedatum Zulieferer:",  report::ShortDateText(),
                           "Entnahmedatum Kunde:",       "Serienummern:"};
    };
    const QStringList six = QueryOrder(QStringLiteral("B0000000006"));
    ASSERT_EQ(six.size(), 100);
    // Where the first page ends: the serial number after which page 2 goes on.
    const qsizetype split = [&] {
        qsizetype n = 0;
        while (n < six.size() && pages[0].contains(six[n])) {
            ++n;
        }
        return n;
    }();
    EXPECT_GT(split, 30);
    EXPECT_LT(split, 100);
    EXPECT_EQ(split % 3, 0);  // whole rows

    qsizetype at = ExpectInOrder(
        pages[0], QStringList{"Inhaltsbegleitpapier"} + header + block("B0000000006", "100"));
    ExpectInOrder(pages[0], six.mid(0, split) + footer, at);
    at = ExpectInOrder(pages[1], header);
    ExpectInOrder(pages[1], six.mid(split) + footer, at);
    EXPECT_FALSE(pages[1].contains(QStringLiteral("Lfd. Nr.")));
    at = ExpectInOrder(pages[2], header + block("B0000000007", "1"));
    ExpectInOrder(pages[2], QueryOrder(QStringLiteral("B0000000007")) + footer, at);
    for (const QString& page : pages) {
        EXPECT_FALSE(page.contains(QStringLiteral("0123456789012345678901234")));
        EXPECT_EQ(page.contains(QStringLiteral("Inhaltsbegleitpapier")), &page == &pages[0]);
    }
}

}  // namespace
