// Painting of laid-out pages to PDF and to a printer, read back with poppler.
#include "SampleReport.h"

#include "platform/report/Layout.h"
#include "platform/report/Paint.h"
#include "support/HostProgram.h"
#include "support/TmpBase.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace report;
using namespace reporttest;

namespace {

// pdftotext ends each page with a form feed, so splitting on it gives one entry per page plus an
// empty piece after the last feed.
QStringList PdfPages(const QString& path) {
    QStringList pages =
        RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
            .split(QLatin1Char('\f'));
    // One trailing piece is dropped at most, so a blank page still counts: "a\f\f" splits into
    // three pieces and leaves two pages. Empty output leaves an empty list, which the callers'
    // size checks catch.
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) {
        pages.removeLast();
    }
    return pages;
}

// Each pattern must occur after the previous one.
void ExpectInOrder(const QString& text, const QStringList& patterns) {
    // Where the previous match ended. Each search starts here, so two patterns cannot be met by
    // the same text.
    qsizetype at = 0;
    for (const QString& pattern : patterns) {
        const QRegularExpression re(pattern);
        const auto match = re.match(text, at);
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(match.hasMatch())
            << "missing or out of order: " << pattern.toStdString() << "\n"
            << text.toStdString();
        at = match.capturedEnd();
    }
}

// Two groups, of three rows and two rows, which the tests expect as K1 on the first page and K2 on
// the second. The three-line caption makes the list in the header span several lines.
Document SampleDocument() {
    Report r = SampleReport();
    r.SetCaption(QStringLiteral("lblList"), QStringLiteral("L-100\r\nL-200\r\nL-300\r\n"));
    return Layout(r, SampleData({3, 2}));
}

}  // namespace

TEST(ReportOutput, PdfHoldsTheTextsPageByPageInOrder) {
    const Document doc = SampleDocument();
    const QString path = TmpBase() + QStringLiteral("/sample.pdf");
    // A file left by an earlier run must not pass for this run's output.
    QFile::remove(path);
    ASSERT_TRUE(WritePdf(doc, path));

    const QString info = RunTool(QStringLiteral("pdfinfo"), {path});
    // The word boundary keeps a count such as 20 from matching as 2.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Sample"))));

    const QStringList pages = PdfPages(path);
    ASSERT_EQ(pages.size(), 2);
    // The -layout option pads columns with blanks, so the patterns allow any run of whitespace
    // between a label and its value or between two columns.
    ExpectInOrder(pages[0], {"Sample Report", "List:\\s+L-100", "L-200", "L-300", "Key:\\s+K1",
                             "a1-0\\s+b1-0", "a1-1\\s+b1-1", "a1-2\\s+b1-2", "Page footer"});
    ExpectInOrder(pages[1],
                  {"List:\\s+L-100", "Key:\\s+K2", "a2-0\\s+b2-0", "a2-1\\s+b2-1", "Page footer"});
    // The title belongs to the first page alone, and a K1 here would mean that the first group had
    // run over onto the second page.
    EXPECT_FALSE(pages[1].contains(QStringLiteral("Sample Report")));
    EXPECT_FALSE(pages[1].contains(QStringLiteral("K1")));
}

// Painting must put each text where the layout placed it: pdftotext reports
// word boxes in points, 20 twips each.
TEST(ReportOutput, PdfWordsSitWhereTheLayoutPutThem) {
    const Document doc = SampleDocument();
    const QString path = TmpBase() + QStringLiteral("/positions.pdf");
    ASSERT_TRUE(WritePdf(doc, path));
    // Limited to page 1, since the words are compared with the items of doc.pages[0].
    const QString html =
        RunTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                 QStringLiteral("-l"), QStringLiteral("1"), path, QStringLiteral("-")});
    // Groups 1 to 4 are the box edges in the order xMin, yMin, xMax, yMax; group 5 is the word.
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    const Page& page = doc.pages[0];
    for (const QString control : {"txtKey", "txtB", "lblFooter", "lblTitle"}) {
        SCOPED_TRACE(control.toStdString());
        const PlacedItem* item = page.Item(control);
        ASSERT_NE(item, nullptr);
        const TextLine& line = item->lines.at(0);
        // pdftotext boxes single words, so a line is represented by its first one: "Sample Report"
        // is looked up as "Sample".
        const QString first = line.text.section(QLatin1Char(' '), 0, 0);
        bool found = false;
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(5) != first) {
                continue;
            }
            found = true;
            // Points times 20 give twips, so a word at 72 points is compared with 1440. The
            // tolerance of 20 twips is one point.
            EXPECT_NEAR(m.captured(1).toDouble() * 20, line.baseline.x(), 20);
            // The word box spans the baseline.
            EXPECT_LT(m.captured(2).toDouble() * 20, line.baseline.y());
            EXPECT_GT(m.captured(4).toDouble() * 20, line.baseline.y());
            break;
        }
        EXPECT_TRUE(found) << first.toStdString();
    }
}

// The parent directory does not exist, so the file cannot be created and WritePdf has to return
// false.
TEST(ReportOutput, PdfThatCannotBeWrittenIsReported) {
    const QString path = TmpBase() + QStringLiteral("/no-such-dir/x.pdf");
    EXPECT_FALSE(WritePdf(SampleDocument(), path));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ReportOutput, PrinterGetsTheChosenPages) {
    struct Case {
        int from, to;  // 0 = all
        QStringList keys;
    };
    // Each group fills one page, so the keys tell which pages came out: the range 2 to 2 must give
    // a single page with K2.
    const Case cases[] = {{0, 0, {"K1", "K2"}}, {2, 2, {"K2"}}, {1, 1, {"K1"}}};
    const Document doc = SampleDocument();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // The range is part of the name, so no case can read back the output of another.
        const QString path = TmpBase() + QStringLiteral("/printed-%1-%2.pdf").arg(c.from).arg(c.to);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        PreparePrinter(doc, printer);
        // For "all", the printer's range is left as it is instead of being set to 0.
        if (c.from > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(c.from, c.to);
        }
        ASSERT_TRUE(Print(doc, printer));
        const QStringList pages = PdfPages(path);
        // Must hold before the loop, which indexes the keys by page number.
        ASSERT_EQ(pages.size(), c.keys.size());
        for (int i = 0; i < pages.size(); ++i) {
            ExpectInOrder(pages[i], {"Key:\\s+" + c.keys[i], "Page footer"});
        }
    }
}
