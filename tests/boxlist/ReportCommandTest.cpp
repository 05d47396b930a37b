// "Standart Bericht" and "Kelvo Bericht" from the real box list window against
// the private database: messages, queries, the laid-out pages the preview
// shows, and the window left as it was.
#include "ReportTestSupport.h"

#include "boxlist/PackageReport.h"
#include "boxlist/ThreeColumns.h"
#include "db/DbClass.h"
#include "platform/core/Error.h"
#include "platform/report/Report.h"
#include "winhelpers/Misc.h"

#include <QHeaderView>
#include <algorithm>

using namespace reporttest;

namespace {

const QString kChoose = QStringLiteral("Bitte anzuzeigende Kisten auswählen");
const QString kNoData = QStringLiteral("Der Bericht enthält keine Daten");
const QString kNoArticles = QStringLiteral(
    "Es wurden keine Artikeldaten zu den gebuchten Seriennummern gefunden. \r\nEventuell müssen "
    "Sie Nach dem Buchen in KHK 15 Minuten warten bis die Daten dem Pellix programm zur "
    "Verfügung stehen. ");
const QString kBoardPrompt = QStringLiteral(
    "Bitte geben sie optional eine Platinennummer ein, die im Bericht angezeigt werden soll.");
const QString kKdsPrompt = QStringLiteral("Bitte Kundensachnummer für diesen Bericht eingeben");
// Must not show up on a printed page: the Kelvo test searches all page texts for it, also in the
// run where no part number is entered.
const QString kKdsSample = QStringLiteral("0123456789012345678901234");
// ScopedClock feeds this day to the report clock, so the printed date does not depend on when the
// tests run.
const QDate kPrintDay(2031, 5, 17);

// The two-digit padding makes text order equal counting order up to 99, which lets a sorted query
// result be compared with this list directly. Serials("A", 3) gives A-01, A-02, A-03.
QStringList Serials(const QString& prefix, int count) {
    QStringList s;
    for (int i = 1; i <= count; ++i) {
        s << QStringLiteral("%1-%2").arg(prefix).arg(i, 2, 10, QLatin1Char('0'));
    }
    return s;
}

// Rows of three as the report must print `serials`, short cells empty.
std::vector<QStringList> InRowsOfThree(const QStringList& serials) {
    // Seven serial numbers give three rows, the last one holding the seventh and two empty cells;
    // six give two full rows, and an empty list gives no row at all.
    std::vector<QStringList> rows;
    for (qsizetype i = 0; i < serials.size(); i += 3) {
        QStringList row;
        for (qsizetype j = i; j < i + 3; ++j) {
            row << (j < serials.size() ? serials[j] : QString(""));
        }
        rows.push_back(row);
    }
    return rows;
}

// The box's serial numbers in the order the database hands them to the report.
QStringList QueryOrder(const QString& boxSNr) {
    // Goes through the same shaped query as the report, because the tests compare the printed
    // order with what the database delivers and not with the order of insertion. Only one box is
    // asked for, so the chapter of the first parent row holds all its serial numbers.
    auto rs = boxlist::OpenShapedBoxData(DbClass::Instance(), {boxSNr});
    QStringList serials;
    // With no parent row there is no current record whose chapter could be read.
    if (rs->RecordCount() == 0) {
        return serials;
    }
    auto details = rs->Fields(QStringLiteral("cmmDetails")).Chapter();
    for (details->MoveFirst(); !details->IsEOF(); details->MoveNext()) {
        serials << details->Fields(QStringLiteral("SerialNumber")).Value().ToText();
    }
    return serials;
}

// Counts the cells that carry text, so the padding of a short last row does not count: seven
// serial numbers fill 7 of the 9 cells in their three rows.
int FilledCells(const report::Page& page) {
    int n = 0;
    for (const QStringList& row : DetailRows(page)) {
        n += static_cast<int>(
            std::count_if(row.begin(), row.end(), [](const QString& c) { return !c.isEmpty(); }));
    }
    return n;
}

// The ERP connection holds no temporary table (any more).
bool TempTableGone() {
    // Probes by selecting from the table and expecting the statement to fail. Only the two
    // SQLSTATEs for a missing table, the ODBC 2 and the ODBC 3 spelling, count as gone; a
    // successful select or a different error gives false. The probe has to use the program's own
    // ERP connection, since a temporary table is visible only to the session that created it.
    ado::Recordset rs;
    try {
        DbClass::Instance().GetDataWithQueryfromSageDB(
            QStringLiteral("SELECT SerNr FROM TempPellixSerNr"), rs);
    } catch (const ado::Error& e) {
        return e.SqlState() == QLatin1String("S0002") || e.SqlState() == QLatin1String("42S02");
    }
    return false;
}

// A table renamed out of the way while it lives, so statements on it are rejected.
class TableAway {
  public:
    explicit TableAway(QString table) : m_table(std::move(table)) {
        // Both places of %1 are filled by the one arg call: "testlog.device_box" becomes
        // "testlog.device_box_away", and the destructor swaps the names back.
        TestDb::AdminExec(QStringLiteral("RENAME TABLE %1 TO %1_away").arg(m_table));
    }
    ~TableAway() { TestDb::AdminExec(QStringLiteral("RENAME TABLE %1_away TO %1").arg(m_table)); }
    // A copy would rename the table back a second time when it is destroyed.
    TableAway(const TableAway&) = delete;
    TableAway& operator=(const TableAway&) = delete;

  private:
    QString m_table;
};

// Replaces the report clock with a fixed day for its lifetime. SetClock returns the clock it
// displaces, which the destructor puts back, so later tests in the same process are not left with
// this day.
class ScopedClock {
  public:
    explicit ScopedClock(QDate day) : m_old(report::SetClock([day] { return day; })) {}
    ~ScopedClock() { report::SetClock(m_old); }

  private:
    report::Clock m_old;
};

// Fixture with three boxes whose sizes cover both endings of a three-column list: 7 and 4 serial
// numbers leave a last row of one, 6 end in a full row. Boxes 1 and 2 share the order FA-2, which
// shows how the report treats an order that occurs in more than one chosen box.
struct Reports : ReportWindow {
    ScopedClock clock{kPrintDay};
    const QStringList a = Serials(QStringLiteral("A"), 7);
    const QStringList b = Serials(QStringLiteral("B"), 6);
    const QStringList c = Serials(QStringLiteral("C"), 4);

    void SetUp() override {
        ReportWindow::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // boxes would be created on a half-built fixture.
        if (HasFatalFailure()) {
            return;
        }
        Box(QStringLiteral("B0000000001"), a, {QStringLiteral("FA-1"), QStringLiteral("FA-2")});
        Box(QStringLiteral("B0000000002"), b, {QStringLiteral("FA-2")});
        Box(QStringLiteral("B0000000003"), c, {QStringLiteral("FA-3")});
    }
    // Kept out of SetUp so that a test can run against an ERP side without articles. Box 1 belongs
    // to the first article, boxes 2 and 3 together to the second.
    void WithArticles() {
        ErpArticle(1, QStringLiteral("100-4711"), a);
        ErpArticle(2, QStringLiteral("200-4712"), b + c);
    }

    void ClickBoxRow(int row) {
        QHeaderView* header = w->grdDataGrid->verticalHeader();
        // The point lies 5 pixels from the left edge of the viewport and at half the row's height.
        // The header gives the row's position relative to the viewport, so scrolling is accounted
        // for, but the row must be visible for the click to hit it.
        const QPoint p(5, header->sectionViewportPosition(row) + header->sectionSize(row) / 2);
        QTest::mouseClick(w->grdDataGrid->viewport(), Qt::LeftButton, {}, p);
    }

    // Runs a report button; returns what the previews showed.
    std::vector<PreviewCatcher::Seen> Click(QPushButton* button) {
        // The catcher has to exist before the click, because the report runs and shows its preview
        // inside click().
        PreviewCatcher catcher;
        button->click();
        return catcher.seen;
    }
};

TEST_F(Reports, StandardReportOfTwoBoxes) {
    WithArticles();
    Scan(QStringLiteral("B0000000001"));
    // A box number that matches no box, among others that do, is left out.
    Scan(QStringLiteral("B0000000999"));
    Scan(QStringLiteral("B0000000002"));
    const auto before = State();
    // Three scanned numbers, the unknown one included, plus the empty new entry that waits for the
    // next scan.
    ASSERT_EQ(before.entries.size(), 4u);
    const std::map<QString, QStringList> order{{"B0000000001", QueryOrder("B0000000001")},
                                               {"B0000000002", QueryOrder("B0000000002")}};
    // Makes sure that the reference order is really filled; two empty lists would otherwise
    // compare as equal further down.
    ASSERT_EQ(QStringList(order.at("B0000000001")).size(), 7);

    for (const QString& board : {QStringLiteral("PCB-77"), QString()}) {
        SCOPED_TRACE(board.toStdString());
        // Both runs share one dialog recorder, so the prompt of the first run would be counted
        // again in the second.
        dialogs->Clear();
        dialogs->inputs = {board};  // the empty text: nothing entered or cancelled
        const auto seen = Click(w->cbtSerNrReportStandart);

        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join("|").toStdString();
        ASSERT_EQ(dialogs->prompts.size(), 1u);
        EXPECT_EQ(dialogs->prompts[0].prompt, kBoardPrompt);
        EXPECT_EQ(dialogs->prompts[0].title, QStringLiteral("Pellix"));
        EXPECT_EQ(dialogs->prompts[0].defaultText, QString());
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].owner, w.get());
        EXPECT_TRUE(seen[0].modal);
        const report::Document& doc = seen[0].document;
        ASSERT_EQ(doc.pages.size(), 2u);

        const struct {
            QString box;
            QString quantity;
            const QStringList& serials;
        } boxes[] = {{"B0000000001", "7", a}, {"B0000000002", "6", b}};
        // The index selects the page and the expected box alike: pages follow the order of
        // scanning, and the unknown number in between takes up no page.
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(p);
            const report::Page& page = doc.pages[static_cast<size_t>(p)];
            EXPECT_EQ(TextOf(page, "Text1"), boxes[p].box);
            EXPECT_EQ(TextOf(page, "Text4"), boxes[p].quantity);
            EXPECT_EQ(FilledCells(page), boxes[p].quantity.toInt());
            // All serial numbers, in the order the query gave them; 7 end in a
            // row of one, 6 in a full row.
            const QStringList& expected = order.at(boxes[p].box);
            // The sorted copy proves that exactly the box's serial numbers were read, whatever
            // their order; the unsorted list then checks the printed order cell by cell.
            QStringList sorted = expected;
            sorted.sort();
            EXPECT_EQ(sorted, boxes[p].serials);
            EXPECT_EQ(DetailRows(page), InRowsOfThree(expected));
            // The run-time labels are those of all chosen boxes together; the
            // order shared by both boxes is listed once per box.
            EXPECT_EQ(TextOf(page, "lblArtNr"), QStringLiteral("100-4711\r\n200-4712\r\n"));
            EXPECT_EQ(TextOf(page, "lblPONr"), QStringLiteral("FA-1\r\nFA-2\r\nFA-2\r\n"));
            EXPECT_EQ(TextOf(page, "lblPCBNr"), board);
            EXPECT_EQ(TextOf(page, "PrintDate"), report::ShortDateText());
            EXPECT_EQ(TextOf(page, "Label2"), QStringLiteral("S/N's:"));
            const report::PlacedItem* footer = page.Item("Bezeichnung6");
            ASSERT_NE(footer, nullptr);
            EXPECT_EQ(footer->text, kCompanyFooter);
            EXPECT_EQ(footer->lines.size(), 6u);
            // The vertical position is counted from the lower edge of the paper, 1805 twips up in
            // sum, so the footer must not move with the number of rows or the growth of the labels
            // above it.
            EXPECT_EQ(footer->rect,
                      QRect(1440 + 3005, doc.paper.height() - 500 - 1475 + 170, 2550, 1305));
        }
        // The report may not leave a trace in the window, and the second pass starts from this
        // same state.
        EXPECT_EQ(State(), before);
        EXPECT_TRUE(TempTableGone());
    }
}

TEST_F(Reports, StandardReportPositions) {
    WithArticles();
    Scan(QStringLiteral("B0000000001"));
    Scan(QStringLiteral("B0000000002"));
    dialogs->inputs = {QStringLiteral("PCB-1")};
    const auto seen = Click(w->cbtSerNrReportStandart);
    ASSERT_EQ(seen.size(), 1u);
    const report::Document& doc = seen[0].document;
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(seen[0].title, QStringLiteral("Package Report"));

    const report::Page& first = doc.pages[0];
    const report::PlacedItem* title = first.Item("Bezeichnung1");
    ASSERT_NE(title, nullptr);
    // Rectangles are in twips, 1440 to the inch.
    EXPECT_EQ(title->rect, QRect(1440 + 57, 1440 + 57, 8505, 570));
    EXPECT_EQ(title->text, QStringLiteral("Package Report"));
    EXPECT_TRUE(title->font.bold && title->font.underline);
    EXPECT_EQ(title->font.size, 20.25);
    EXPECT_EQ(title->alignment, report::Alignment::Center);
    EXPECT_EQ(doc.pages[1].Item("Bezeichnung1"), nullptr);

    // Each box's block starts at the top of its page (below the title on the first).
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const report::Page& page = doc.pages[static_cast<size_t>(p)];
        // The title takes 630 twips on the first page only, so its block begins at 2070 and that
        // of the second page at 1440. The offsets below are the same for both pages.
        const int top = p == 0 ? 1440 + 630 : 1440;
        const auto* part = page.Item("Label10");
        const auto* articles = page.Item("lblArtNr");
        const auto* pcbCaption = page.Item("Bezeichnung2");
        const auto* pcb = page.Item("lblPCBNr");
        const auto* orders = page.Item("lblPONr");
        const auto* quantity = page.Item("Text4");
        const auto* rule = page.Item("Line1");
        // The pointers are dereferenced from here on, so a missing item has to end the test now.
        ASSERT_TRUE(part && articles && pcbCaption && pcb && orders && quantity && rule);
        EXPECT_EQ(part->rect, QRect(1440, top + 282, 3960, 398));
        EXPECT_EQ(part->text, QStringLiteral("Part:"));
        EXPECT_EQ(part->font.size, 14.25);
        EXPECT_FALSE(part->font.bold);
        EXPECT_EQ(articles->rect.topLeft(), QPoint(1440 + 3969, top + 282));
        EXPECT_TRUE(articles->font.bold);
        // Two article lines: the label grew and pushed everything below it down.
        EXPECT_EQ(articles->lines.size(), 2u);
        EXPECT_GT(articles->rect.height(), 398);
        // What the label gained over its design height of 398 moves everything beneath it. If it
        // were 796 high, grown would be 398 and the caption on the first page would sit at 2070 +
        // 964 + 398 = 3432.
        const int grown = articles->rect.height() - 398;
        EXPECT_EQ(pcbCaption->rect, QRect(1440, top + 964 + grown, 3960, 345));
        EXPECT_EQ(pcb->rect, QRect(1440 + 3969, top + 963 + grown, 4530, 341));
        EXPECT_EQ(orders->lines.size(), 3u);
        // Items below the order label are pushed by both labels, so its own gain over 397 is added
        // to that of the article label.
        const int grownToo = grown + orders->rect.height() - 397;
        EXPECT_EQ(quantity->rect, QRect(1440 + 3969, top + 2268 + grownToo, 4530, 397));
        EXPECT_EQ(rule->kind, report::ItemKind::Line);
        EXPECT_EQ(rule->rect.x(), 1440 + 57);
        EXPECT_EQ(rule->rect.width(), 8505);
        EXPECT_EQ(rule->rect.y(), top + 4706 + grownToo);

        // Serial numbers below the block, three columns, a row every 255 twips.
        const auto col1 = page.Items("Text2");
        const auto col2 = page.Items("Text3");
        const auto col3 = page.Items("Text6");
        ASSERT_FALSE(col1.empty());
        // The three columns are indexed together below, so each must have an item in every row,
        // even where its cell is empty.
        ASSERT_EQ(col2.size(), col1.size());
        ASSERT_EQ(col3.size(), col1.size());
        for (size_t r = 0; r < col1.size(); ++r) {
            // The first row lies 4860 below the top of the block plus the growth of both labels;
            // the third row, r = 2, follows 510 twips further down.
            const int y = top + 4860 + grownToo + static_cast<int>(r) * 255;
            EXPECT_EQ(col1[r]->rect, QRect(1440 + 567, y, 2265, 255));
            EXPECT_EQ(col2[r]->rect, QRect(1440 + 3118, y, 2265, 255));
            EXPECT_EQ(col3[r]->rect, QRect(1440 + 5669, y, 2265, 255));
            EXPECT_EQ(col1[r]->font.size, 8.25);
        }
    }
}

TEST_F(Reports, KelvoReportOfTwoBoxes) {
    // No ERP data at all: this document reads nothing from there.
    Scan(QStringLiteral("B0000000002"));
    Scan(QStringLiteral("B0000000003"));
    const auto before = State();
    const std::map<QString, QStringList> order{{"B0000000002", QueryOrder("B0000000002")},
                                               {"B0000000003", QueryOrder("B0000000003")}};

    for (const QString& partNo : {QStringLiteral("KD-4711-A"), QString()}) {
        SCOPED_TRACE(partNo.toStdString());
        dialogs->Clear();
        dialogs->inputs = {partNo};
        const auto seen = Click(w->cbtSerNrReportKelvo);

        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join("|").toStdString();
        ASSERT_EQ(dialogs->prompts.size(), 1u);
        EXPECT_EQ(dialogs->prompts[0].prompt, kKdsPrompt);
        EXPECT_EQ(dialogs->prompts[0].title, QStringLiteral("Kundensachnummerneingabe"));
        EXPECT_EQ(dialogs->prompts[0].defaultText, QString());
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].owner, w.get());
        EXPECT_EQ(seen[0].title, QStringLiteral("Inhaltsbegleitpapier"));
        const report::Document& doc = seen[0].document;
        ASSERT_EQ(doc.pages.size(), 2u);
        EXPECT_EQ(TextOf(doc.pages[0], "Bezeichnung1"), QStringLiteral("Inhaltsbegleitpapier"));

        const QString boxes[] = {"B0000000002", "B0000000003"};
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(p);
            const report::Page& page = doc.pages[static_cast<size_t>(p)];
            EXPECT_EQ(TextOf(page, "Label3"), QStringLiteral("ACHTUNG"));
            EXPECT_EQ(TextOf(page, "Label4"),
                      QStringLiteral("Bitte bei Entnahme aus dem Konsignationslager dieses "
                                     "Begleitpapier ausfüllen und an unten genannte Nummer "
                                     "faxen !"));
            EXPECT_EQ(TextOf(page, "Text1"), boxes[p]);
            EXPECT_EQ(TextOf(page, "lblKdsNR"), partNo);
            // Checked for both inputs: when the prompt is left empty, the label has to be blank
            // instead of showing the sample digits.
            EXPECT_FALSE(Texts(page).join("|").contains(kKdsSample));
            // "Anzahl Einheiten:" is the count of the serial numbers printed.
            EXPECT_EQ(TextOf(page, "Text4").toInt(), FilledCells(page));
            // 6: two full rows, the sixth printed; 4: a full row and a row of one.
            EXPECT_EQ(DetailRows(page), InRowsOfThree(order.at(boxes[p])));
            EXPECT_EQ(TextOf(page, "PrintDate"), report::ShortDateText());
            EXPECT_EQ(TextOf(page, "Label6"), QStringLiteral("Bitte faxen an:"));
            const report::PlacedItem* fax = page.Item("Label5");
            ASSERT_NE(fax, nullptr);
            EXPECT_EQ(fax->text, kFaxFooter);
            EXPECT_GT(fax->lines.size(), 1u);  // wraps in its label
            // Counted from the lower edge of the paper like the footer of the standard report,
            // here 2446 twips up in sum.
            EXPECT_EQ(fax->rect,
                      QRect(1440 + 3742, doc.paper.height() - 1440 - 1575 + 569, 2835, 1005));

            // The fill-in line for the date of removal, dotted, below its caption.
            const int top = 1440 + (p == 0 ? 630 : 0) + 1995;
            const report::PlacedItem* fill = page.Item("Line3");
            ASSERT_NE(fill, nullptr);
            EXPECT_EQ(fill->lineStyle, report::LineStyle::Dotted);
            EXPECT_EQ(fill->rect.topLeft(), QPoint(1440 + 3969, top + 3402));
            EXPECT_EQ(fill->rect.width(), 3405);
            EXPECT_EQ(page.Item("Line1")->lineStyle, report::LineStyle::Solid);
            EXPECT_EQ(page.Item("lblKdsNR")->rect, QRect(1440 + 3969, top + 1134, 4530, 570));
            EXPECT_EQ(page.Items("Text2").front()->rect.y(), top + 4245);
        }
        EXPECT_EQ(State(), before);
    }

    // The file commands still work on the same boxes.
    dialogs->Clear();
    w->cbtMkKHKFile->click();
    // The file name contains the computer name, so it is built with the same helper instead of a
    // fixed text and the test runs on any machine.
    QFile khk(Share() + QStringLiteral("/SNC/DAT/0") + Misc::GetLocalComputerName() +
              QStringLiteral("_SNR.txt"));
    ASSERT_TRUE(khk.open(QIODevice::ReadOnly));
    QByteArray expected;
    // The file must repeat the window's serial grid as it was before the reports ran, row by row
    // in the same order, each line ended by CR LF.
    for (const auto& row : before.serialGrid) {
        expected += row.second.toLatin1() + "\r\n";
    }
    EXPECT_EQ(khk.readAll(), expected);
    // Six serial numbers of box 2 and four of box 3. The count also rules out that an empty grid
    // and an empty file pass as equal.
    EXPECT_EQ(expected.count("\r\n"), 10);
}

// Runs each way a report can end without a preview. Whatever the cause, exactly one message
// appears, no prompt comes before it, and the window keeps its state; the cases differ only in the
// preparation and the expected text.
TEST_F(Reports, MessagePaths) {
    WithArticles();
    enum class Setup {
        OnlyNewEntry,
        NoEntries,
        BoxEmptiedMeanwhile,
        NoArticles,
        BoxTableAway,
        ArticleTableAway
    };
    struct Case {
        const char* name;
        Setup setup;
        bool standard;
        QString message;  // empty: the error's own description, whatever it is
    };
    const Case cases[] = {
        {"standard, nothing chosen", Setup::OnlyNewEntry, true, kChoose},
        {"kelvo, nothing chosen", Setup::OnlyNewEntry, false, kChoose},
        {"standard, no entries", Setup::NoEntries, true, kChoose},
        {"kelvo, no entries", Setup::NoEntries, false, kChoose},
        {"standard, box emptied", Setup::BoxEmptiedMeanwhile, true, kNoData},
        {"kelvo, box emptied", Setup::BoxEmptiedMeanwhile, false, kNoData},
        {"standard, no article in the ERP copy", Setup::NoArticles, true, kNoArticles},
        {"standard, box query rejected", Setup::BoxTableAway, true, QString()},
        {"kelvo, box query rejected", Setup::BoxTableAway, false, QString()},
        {"standard, article query rejected", Setup::ArticleTableAway, true, QString()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Declared inside the loop so that the table gets its name back even when an assertion
        // leaves the test early.
        std::unique_ptr<TableAway> away;
        SetUp();  // an empty database, a fresh window and boxes
        if (k.setup != Setup::NoArticles) {
            WithArticles();
        }
        switch (k.setup) {
            case Setup::OnlyNewEntry:
                break;
            case Setup::NoEntries:
                ClickBoxRow(0);  // takes the empty new entry away
                ASSERT_EQ(w->adoPrimaryRS().RecordCount(), 0);
                break;
            case Setup::BoxEmptiedMeanwhile:
                Scan(QStringLiteral("B0000000001"));
                // The rows vanish after the scan, so the window still has a chosen box while the
                // query finds nothing in it. That leads to the message about missing data and not
                // to the one asking for a choice.
                testDb.Exec(QStringLiteral("DELETE FROM device_box"));
                break;
            case Setup::NoArticles:
                Scan(QStringLiteral("B0000000001"));
                break;
            case Setup::BoxTableAway:
                Scan(QStringLiteral("B0000000001"));
                // Renamed only after the scan, since the boxes and the scan must still work; the
                // first statement to fail is then one of the report's.
                away = std::make_unique<TableAway>(QStringLiteral("testlog.device_box"));
                break;
            case Setup::ArticleTableAway:
                Scan(QStringLiteral("B0000000001"));
                away = std::make_unique<TableAway>(
                    QStringLiteral("sagecl_quadrel.utProductionOrders"));
                break;
        }
        // Taken after the preparation, so that the comparison below shows only what the report
        // button changed.
        const auto before = State();
        dialogs->Clear();
        // An answer lies ready although none may be fetched; a prompt that does appear is caught
        // by the check on prompts.
        dialogs->inputs = {QStringLiteral("never asked")};
        const auto seen = Click(k.standard ? w->cbtSerNrReportStandart : w->cbtSerNrReportKelvo);

        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(dialogs->prompts.empty());
        // Must be fatal, because messages[0] is read right after it.
        ASSERT_EQ(dialogs->messages.size(), 1u);
        if (k.message.isEmpty()) {
            EXPECT_FALSE(dialogs->messages[0].text.isEmpty());
        } else {
            EXPECT_EQ(dialogs->messages[0].text, k.message);
        }
        EXPECT_EQ(dialogs->messages[0].title, QStringLiteral("Pellix"));
        EXPECT_EQ(dialogs->messages[0].buttons, ui::Buttons::Ok);
        EXPECT_EQ(dialogs->messages[0].icon, ui::Icon::None);
        // As it was, but with a new entry for the next scan where none waited.
        auto expected = before;
        // The preparation had removed the new entry, and the report command puts one back: a
        // single empty line that is current and in add mode. In the other cases the state has to
        // match completely.
        if (k.setup == Setup::NoEntries) {
            expected.entries = {QString()};
            expected.current = 0;
            expected.editMode = ado::adEditAdd;
        }
        EXPECT_EQ(State(), expected);
        // These are the two cases that fail at the article data, where the temporary table is in
        // play; it has to go after an empty result as well as after a rejected statement.
        if (k.standard && (k.setup == Setup::NoArticles || k.setup == Setup::ArticleTableAway)) {
            EXPECT_TRUE(TempTableGone());
        }
        // The table has to be back before the next pass calls SetUp, which creates the boxes
        // again, and the old window goes before a new one is built.
        away.reset();
        w.reset();
    }
}

TEST_F(Reports, TemporaryTableGoesOnEveryPath) {
    // The first run finds no article and stops; the ones after it create the
    // table again on the same connection.
    Scan(QStringLiteral("B0000000001"));
    // Stopping for want of articles is the path under test here: the table has to be dropped
    // although no report follows.
    EXPECT_TRUE(Click(w->cbtSerNrReportStandart).empty());
    EXPECT_EQ(dialogs->MessageTexts(), QStringList{kNoArticles});
    EXPECT_TRUE(TempTableGone());

    WithArticles();
    // Two runs are needed because the second one can only succeed if the first, complete one also
    // removed its table.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        dialogs->Clear();
        const auto seen = Click(w->cbtSerNrReportStandart);
        EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join("|").toStdString();
        ASSERT_EQ(seen.size(), 1u);
        // The ERP side now holds two articles, but only the one with serial numbers of the chosen
        // box may be listed.
        EXPECT_EQ(TextOf(seen[0].document.pages[0], "lblArtNr"), QStringLiteral("100-4711\r\n"));
        EXPECT_TRUE(TempTableGone());
    }
}

TEST_F(Reports, NoProductionOrderLeavesItsLineEmpty) {
    WithArticles();
    // Deleted after SetUp has booked the boxes, so box 3 keeps its serial numbers and its article
    // and lacks only the order FA-3.
    testDb.Exec(QStringLiteral("DELETE FROM device_productionordernumber"));
    Scan(QStringLiteral("B0000000003"));
    dialogs->inputs = {QStringLiteral("PCB-2")};
    const auto seen = Click(w->cbtSerNrReportStandart);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join("|").toStdString();
    ASSERT_EQ(seen.size(), 1u);
    // The bounds-checked at() throws if the document has no page, which fails the test instead of
    // reading past the end.
    const report::Page& page = seen[0].document.pages.at(0);
    // A missing order leaves its label blank; the page and the labels filled from other sources
    // must still appear.
    EXPECT_EQ(TextOf(page, "lblPONr"), QString());
    EXPECT_EQ(TextOf(page, "lblArtNr"), QStringLiteral("200-4712\r\n"));
    EXPECT_EQ(TextOf(page, "lblPCBNr"), QStringLiteral("PCB-2"));
}

}  // namespace
