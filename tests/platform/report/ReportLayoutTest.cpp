// Layout of banded reports into pages: positions, page breaks, growing labels,
// keeping sections together, the date label.
#include "SampleReport.h"

#include "platform/report/Layout.h"

#include <QFontMetricsF>
#include <cmath>

#include <gtest/gtest.h>

using namespace report;
using namespace reporttest;

namespace {

// Twips, like every measure in these tests: 16838, as A4InTwips checks. It has to stand before
// kFooterTop, because constants in one file are initialised from top to bottom and kFooterTop is
// computed from it.
const int kPaperHeight = A4Portrait().height();
// The page footer fills the last kFooterHeight twips above the bottom margin, so this is both its
// upper edge and the lowest point the body may reach.
const int kFooterTop = kPaperHeight - kMargin - kFooterHeight;

// The edge just past the rectangle. QRect::bottom() would be one less by Qt's definition: for y
// 100 and height 400 it gives 499 where this gives 500, and for a rule of height 0 it would lie
// above the rule itself.
int Bottom(const QRect& r) {
    return r.y() + r.height();
}

// Every text item of a control over all pages, in order.
QStringList TextsOf(const Document& doc, const QString& control) {
    QStringList texts;
    for (const auto& page : doc.pages) {
        for (const auto* item : page.Items(control)) {
            texts << item->text;
        }
    }
    return texts;
}

// Nothing of the body may reach into the page footer or above the top margin.
void ExpectBodyWithinPage(const Document& doc) {
    for (const auto& page : doc.pages) {
        for (const auto& item : page.items) {
            // Footer items have a limit of their own and must skip the checks below, which they
            // would fail by lying under kFooterTop. Everything else counts as body here, headers
            // and the report footer included.
            if (item.section == SectionKind::PageFooter) {
                EXPECT_GE(item.rect.y(), kFooterTop) << item.control.toStdString();
                continue;
            }
            EXPECT_GE(item.rect.y(), kMargin) << item.control.toStdString();
            // Bottom is exclusive, so an item that just touches the footer still passes.
            EXPECT_LE(Bottom(item.rect), kFooterTop)
                << item.control.toStdString() << " on page " << page.number;
        }
    }
}

// Fixes the date for the scope it lives in. The previous clock comes back in the destructor, so it
// is also restored when a failed ASSERT leaves the test early, and later tests do not see the
// fixed day.
class ClockGuard {
  public:
    // The lambda holds its own copy of the date, since the installed clock is called after this
    // constructor has returned.
    explicit ClockGuard(QDate date) : m_previous(SetClock([date] { return date; })) {}
    ~ClockGuard() { SetClock(m_previous); }

  private:
    Clock m_previous;
};

}  // namespace

// A4 is 210 by 297 mm and an inch has 1440 twips: 210 / 25.4 * 1440 = 11905.5 and 297 / 25.4 *
// 1440 = 16837.8, both rounded to the nearest twip.
TEST(ReportLayout, A4InTwips) {
    EXPECT_EQ(A4Portrait(), QSize(11906, 16838));
}

TEST(ReportLayout, TwoGroupsEachOnItsOwnPageWithFooters) {
    const Report r = SampleReport();
    // One number per group, giving its detail rows: {3, 2} makes group K1 with the rows a1-0 to
    // a1-2 and group K2 with a2-0 and a2-1.
    const MemoryDataSource data = SampleData({3, 2});
    const Document doc = Layout(r, data);

    // Fatal on purpose, because both pages are indexed below.
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(doc.paper, A4Portrait());
    EXPECT_EQ(doc.title, QStringLiteral("Sample"));

    // Page 1: the report header at the top margin, the first group below it.
    const Page& p1 = doc.pages[0];
    EXPECT_EQ(p1.number, 1);
    const PlacedItem* title = p1.Item(QStringLiteral("lblTitle"));
    ASSERT_NE(title, nullptr);
    // A placed rectangle is in page coordinates: the control's own position (57, 57) plus the left
    // margin and the top of its section, which for the first section is the top margin.
    EXPECT_EQ(title->rect, QRect(kMargin + 57, kMargin + 57, 8505, 570));
    EXPECT_EQ(title->section, SectionKind::ReportHeader);
    EXPECT_TRUE(title->font.bold && title->font.underline);
    ASSERT_EQ(title->lines.size(), 1u);
    // Centred: as much room left as right of the text.
    const double advance = QFontMetricsF(MakeQFont(title->font)).horizontalAdvance(title->text);
    // The left gap must equal the right gap to within a twip. A text 3000 wide in the box of 8505
    // would leave 2752.5 on each side.
    EXPECT_NEAR(title->lines[0].baseline.x() - title->rect.x(),
                title->rect.x() + title->rect.width() - (title->lines[0].baseline.x() + advance),
                1.0);

    // Top of the first group header, directly under the report header. The numbers added to it
    // below are the controls' offsets within that section.
    const int group1 = kMargin + kTitleHeight;
    const PlacedItem* key1 = p1.Item(QStringLiteral("txtKey"));
    ASSERT_NE(key1, nullptr);
    EXPECT_EQ(key1->text, QStringLiteral("K1"));
    EXPECT_EQ(key1->rect, QRect(kMargin + 3969, group1 + 600, 4530, 400));
    // Groups are counted from 0, although the sample's keys start at K1.
    EXPECT_EQ(key1->group, 0);
    const PlacedItem* rule = p1.Item(QStringLiteral("lnRule"));
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->kind, ItemKind::Line);
    EXPECT_EQ(rule->rect, QRect(kMargin + 57, group1 + 1400, 8505, 0));

    // Detail rows one below the other, two columns each.
    const auto a1 = p1.Items(QStringLiteral("txtA"));
    const auto b1 = p1.Items(QStringLiteral("txtB"));
    ASSERT_EQ(a1.size(), 3u);
    ASSERT_EQ(b1.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Rows follow the group header without gaps, so row 2 starts two detail heights below row
        // 0.
        const int top = group1 + kGroupHeight + i * kDetailHeight;
        EXPECT_EQ(a1[i]->rect, QRect(kMargin + 567, top, 2265, 255));
        EXPECT_EQ(b1[i]->rect, QRect(kMargin + 3118, top, 2265, 255));
        EXPECT_EQ(a1[i]->text, QStringLiteral("a1-%1").arg(i));
        EXPECT_EQ(b1[i]->text, QStringLiteral("b1-%1").arg(i));
        // The record number is the row's index within its group, not within the report.
        EXPECT_EQ(a1[i]->record, i);
        EXPECT_EQ(a1[i]->section, SectionKind::Detail);
    }

    // Page 2: the second group starts at the top margin, no report header.
    const Page& p2 = doc.pages[1];
    // Item gives a null pointer when the control has nothing on that page, which is how these
    // tests check for absence.
    EXPECT_EQ(p2.Item(QStringLiteral("lblTitle")), nullptr);
    const PlacedItem* key2 = p2.Item(QStringLiteral("txtKey"));
    ASSERT_NE(key2, nullptr);
    EXPECT_EQ(key2->text, QStringLiteral("K2"));
    EXPECT_EQ(key2->rect.y(), kMargin + 600);
    EXPECT_EQ(p2.Items(QStringLiteral("txtA")).size(), 2u);

    // The page footer at the bottom of every page.
    for (const auto& page : doc.pages) {
        const PlacedItem* footer = page.Item(QStringLiteral("lblFooter"));
        ASSERT_NE(footer, nullptr) << "page " << page.number;
        EXPECT_EQ(footer->rect, QRect(kMargin + 3005, kFooterTop + 100, 2550, 400));
        EXPECT_EQ(footer->section, SectionKind::PageFooter);
    }
    ExpectBodyWithinPage(doc);
}

TEST(ReportLayout, WithoutNewPageGroupsFollowEachOther) {
    Report r = SampleReport();
    r.section(SectionKind::GroupHeader).newPage = false;
    const Document doc = Layout(r, SampleData({3, 2}));
    ASSERT_EQ(doc.pages.size(), 1u);
    const auto keys = doc.pages[0].Items(QStringLiteral("txtKey"));
    ASSERT_EQ(keys.size(), 2u);
    // The same control is compared in both groups, so its offset in the header cancels out. What
    // remains is the full height of the first group: its header and three rows, with no room taken
    // by a group footer.
    EXPECT_EQ(keys[1]->rect.y() - keys[0]->rect.y(), kGroupHeight + 3 * kDetailHeight);
}

TEST(ReportLayout, SectionsPrintInTheirOrder) {
    Report r = SampleReport();
    r.section(SectionKind::GroupHeader).newPage = false;
    Section& groupFooter = r.section(SectionKind::GroupFooter);
    groupFooter.height = 300;
    // Bound to the group's Key, so the expected txtEnd=K1 also shows that the footer still reads
    // the record of the group it closes, not the one that follows.
    groupFooter.controls.push_back(MakeTextBox(QStringLiteral("txtEnd"), QStringLiteral("Key"),
                                               QRect(0, 0, 2000, 300), Arial(8.25)));
    Section& reportFooter = r.section(SectionKind::ReportFooter);
    reportFooter.height = 300;
    reportFooter.controls.push_back(MakeLabel(QStringLiteral("lblEnd"), QStringLiteral("End"),
                                              QRect(0, 0, 2000, 300), Arial(8.25)));
    const Document doc = Layout(r, SampleData({1, 2}));
    ASSERT_EQ(doc.pages.size(), 1u);

    // Top to bottom: one item per control of interest, with the record it shows.
    QStringList order;
    // Items are read in the order they are stored on the page, so this checks the order of
    // placement. Their positions are checked separately further down.
    for (const auto& item : doc.pages[0].items) {
        if (item.control == QLatin1String("lblTitle") || item.control == QLatin1String("txtKey") ||
            item.control == QLatin1String("txtA") || item.control == QLatin1String("txtEnd") ||
            item.control == QLatin1String("lblEnd") || item.control == QLatin1String("lblFooter")) {
            order << item.control + QLatin1Char('=') + item.text;
        }
    }
    EXPECT_EQ(order, (QStringList{"lblTitle=Sample Report", "txtKey=K1", "txtA=a1-0", "txtEnd=K1",
                                  "txtKey=K2", "txtA=a2-0", "txtA=a2-1", "txtEnd=K2", "lblEnd=End",
                                  "lblFooter=Page footer"}));
    // Carries the lower edge of the last footer seen. The three footers (K1, K2, then the
    // report's) must each start at or below the one before.
    int previousBottom = 0;
    for (const auto& item : doc.pages[0].items) {
        if (item.control == QLatin1String("txtEnd") || item.control == QLatin1String("lblEnd")) {
            EXPECT_GE(item.rect.y(), previousBottom);
            previousBottom = Bottom(item.rect);
        }
    }
}

TEST(ReportLayout, GrowingLabelPushesFollowingControlsDown) {
    struct Case {
        QString text;
        bool grows;
        int lines;  // printed
    };
    const Case cases[] = {
        {QStringLiteral("A1\r\n"), true, 1},  // a trailing line break adds no line
        {QStringLiteral("A1\r\nA2\r\n"), true, 2},
        {QStringLiteral("A1\r\nA2\r\nA3\r\nA4\r\nA5\r\n"), true, 5},
        {QStringLiteral("A1\r\nA2\r\nA3\r\n"), false, 2},  // clipped to its height, no push
        {QString(), true, 0},
    };
    // Has to be the font of lblList in the sample report, as the expected line distances and the
    // growth are computed from it.
    const double lineHeight = LineHeight(Arial(14.25, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Report r = SampleReport();
        r.SetCaption(QStringLiteral("lblList"), c.text);
        r.FindControl(QStringLiteral("lblList"))->grows = c.grows;
        const Document doc = Layout(r, SampleData({2}));
        const Page& page = doc.pages.at(0);
        const int group = kMargin + kTitleHeight;

        const PlacedItem* list = page.Item(QStringLiteral("lblList"));
        ASSERT_NE(list, nullptr);
        // The count must hold before the loop indexes the lines. For the empty caption the item
        // still exists, with no lines.
        ASSERT_EQ(static_cast<int>(list->lines.size()), c.lines);
        for (int i = 0; i < c.lines; ++i) {
            EXPECT_EQ(list->lines[i].text, QStringLiteral("A%1").arg(i + 1));
            EXPECT_NEAR(list->lines[i].baseline.y() - list->lines[0].baseline.y(), i * lineHeight,
                        0.01);
        }
        // Rounded up to whole twips, so that the last line is not cut by a fraction.
        const int natural = static_cast<int>(std::ceil(c.lines * lineHeight));
        // The label is designed 400 high and grows by the excess alone. If a line were 320 high,
        // two lines would need 640 and push by 240. One line or none gives a negative difference,
        // which becomes 0: a label never shrinks below its design.
        const int growth = c.grows ? std::max(0, natural - 400) : 0;
        EXPECT_EQ(list->rect, QRect(kMargin + 3969, group + 100, 4530, 400 + growth));

        // Same row: not moved; below: moved by the growth, and so is the next section.
        EXPECT_EQ(page.Item(QStringLiteral("lblListCaption"))->rect.y(), group + 100);
        EXPECT_EQ(page.Item(QStringLiteral("txtKey"))->rect.y(), group + 600 + growth);
        EXPECT_EQ(page.Item(QStringLiteral("lblDate"))->rect.y(), group + 1000 + growth);
        EXPECT_EQ(page.Item(QStringLiteral("lnRule"))->rect.y(), group + 1400 + growth);
        EXPECT_EQ(page.Items(QStringLiteral("txtA")).at(0)->rect.y(),
                  group + kGroupHeight + growth);
    }
}

TEST(ReportLayout, LabelsWrapAtWordsWithinTheirWidth) {
    const Font font = Arial(14.25, true);
    const QString text = QStringLiteral(
        "Please fill in this form when taking goods out of stock and send it to the number "
        "below");
    const QStringList lines = WrapText(text, font, 4530);
    ASSERT_GT(lines.size(), 1);
    // Joining with single spaces must restore the text, so a break replaces exactly one space and
    // no word is lost or doubled.
    EXPECT_EQ(lines.join(QLatin1Char(' ')), text);
    const QFontMetricsF fm(MakeQFont(font));
    for (const QString& line : lines) {
        EXPECT_LE(fm.horizontalAdvance(line), 4530.0) << line.toStdString();
    }
    // A word longer than the box is not broken.
    EXPECT_EQ(WrapText(QStringLiteral("0123456789012345678901234567890123456789"), font, 1000),
              QStringList{QStringLiteral("0123456789012345678901234567890123456789")});
}

TEST(ReportLayout, DetailRowsContinueOnFollowingPages) {
    const int rows = 150;
    const Document doc = Layout(SampleReport(), SampleData({rows, 1}));
    // Body of page 1 below the title and group header, then full pages.
    const int firstPage = (kFooterTop - kMargin - kTitleHeight - kGroupHeight) / kDetailHeight;
    // Integer division drops the part of a row that does not fit, since a detail row goes whole to
    // the next page.
    const int fullPage = (kFooterTop - kMargin) / kDetailHeight;
    // Ensures at least three pages of rows, so that a page in the middle, filled from margin to
    // footer, is covered as well as the first and the last.
    ASSERT_GT(rows, firstPage + fullPage);
    // Rounds the rows left after page 1 up to whole pages. With 40 rows on the first page and 50
    // on a full one, 150 rows give 1 + (110 + 49) / 50 = 4 pages.
    const int rowPages = 1 + (rows - firstPage + fullPage - 1) / fullPage;
    ASSERT_EQ(static_cast<int>(doc.pages.size()), rowPages + 1);  // + the second group

    // Runs on across the pages instead of restarting, so a row lost, repeated or out of order at a
    // page break shows up at once.
    int next = 0;
    for (int p = 0; p < rowPages; ++p) {
        const auto items = doc.pages[p].Items(QStringLiteral("txtA"));
        ASSERT_FALSE(items.empty());
        // Rows on a later page start at the top margin: no page header here.
        EXPECT_EQ(items.front()->rect.y(),
                  p == 0 ? kMargin + kTitleHeight + kGroupHeight : kMargin);
        // The last page takes what is left. In the example of 40 and 50 rows, page index 3 has 150
        // - 40 - 2 * 50 = 10.
        EXPECT_EQ(static_cast<int>(items.size()), p == 0 ? firstPage
                                                  : p + 1 < rowPages
                                                      ? fullPage
                                                      : rows - firstPage - (p - 1) * fullPage);
        for (const auto* item : items) {
            EXPECT_EQ(item->record, next);
            EXPECT_EQ(item->text, QStringLiteral("a1-%1").arg(next));
            ++next;
        }
        EXPECT_NE(doc.pages[p].Item(QStringLiteral("lblFooter")), nullptr);
    }
    EXPECT_EQ(next, rows);
    EXPECT_EQ(doc.pages.back().Item(QStringLiteral("txtKey"))->text, QStringLiteral("K2"));
    ExpectBodyWithinPage(doc);
}

// Filled rectangles (the bars of a barcode) go with their band: at every
// row's place, on the pages the rows continue on, never cut by a break.
TEST(ReportLayout, FillsMoveWithTheirBand) {
    Report r = SampleReport();
    // The fill's box is relative to the band, and its two bars are relative to the box.
    r.section(SectionKind::Detail)
        .controls.push_back(MakeFill(QStringLiteral("fillMark"), QRect(6000, 20, 300, 200),
                                     {QRectF(0, 0, 12.5, 200), QRectF(50.25, 0, 25, 200)}));
    const Document doc = Layout(r, SampleData({150, 1}));
    ASSERT_GT(doc.pages.size(), 2u);
    int placed = 0;
    for (const auto& page : doc.pages) {
        for (const auto* fill : page.Items(QStringLiteral("fillMark"))) {
            ++placed;
            ASSERT_EQ(fill->kind, ItemKind::Fill);
            const QRect& box = fill->rect;
            EXPECT_EQ(box.size(), QSize(300, 200));
            EXPECT_EQ(box.x(), kMargin + 6000);
            // Finds the text box of the same row on the same page. Group and record must both
            // match, because record numbers start again at 0 in each group. If none is found, the
            // fill was separated from its row by a page break.
            const PlacedItem* row = nullptr;
            for (const auto* a : page.Items(QStringLiteral("txtA"))) {
                if (a->group == fill->group && a->record == fill->record) {
                    row = a;
                }
            }
            ASSERT_NE(row, nullptr) << "row " << fill->record << " on page " << page.number;
            // txtA lies at the very top of the detail band, so its y is the top of the row and the
            // fill is 20 below it.
            EXPECT_EQ(box.y(), row->rect.y() + 20);
            ASSERT_EQ(fill->fills.size(), 2u);
            // Bars come out in page coordinates and keep their fractions: an offset of 50.25 must
            // not be rounded, or the widths and gaps of the bars would change.
            EXPECT_EQ(fill->fills[0], QRectF(box.x(), box.y(), 12.5, 200));
            EXPECT_EQ(fill->fills[1], QRectF(box.x() + 50.25, box.y(), 25, 200));
        }
    }
    // One for each of the 150 rows of the first group and one for the single row of the second.
    EXPECT_EQ(placed, 151);
    ExpectBodyWithinPage(doc);
}

TEST(ReportLayout, PageHeaderOnEveryPageBelowTheReportHeader) {
    Report r = SampleReport();
    Section& header = r.section(SectionKind::PageHeader);
    header.height = 500;
    header.controls.push_back(MakeLabel(QStringLiteral("lblWarning"), QStringLiteral("NOTICE"),
                                        QRect(0, 50, 8505, 400), Arial(15.75, true),
                                        Alignment::Center));
    const Document doc = Layout(r, SampleData({80, 1}));
    // Two pages or more for the 80 rows, and one for the second group, which starts a new page.
    ASSERT_GE(doc.pages.size(), 3u);
    for (const auto& page : doc.pages) {
        const auto warnings = page.Items(QStringLiteral("lblWarning"));
        ASSERT_EQ(warnings.size(), 1u) << "page " << page.number;
        // On page 1 the report header comes first and pushes the page header down by its height.
        // Later pages have no report header.
        const int top = page.number == 1 ? kMargin + kTitleHeight : kMargin;
        EXPECT_EQ(warnings[0]->rect.y(), top + 50);
        // The body starts below it.
        for (const auto& item : page.items) {
            if (item.section != SectionKind::PageHeader &&
                item.section != SectionKind::ReportHeader &&
                item.section != SectionKind::PageFooter) {
                EXPECT_GE(item.rect.y(), top + 500);
            }
        }
    }
    // A group starting a new page starts below the page header.
    EXPECT_EQ(doc.pages.back().Item(QStringLiteral("lblListCaption"))->rect.y(),
              kMargin + 500 + 100);
}

// A group header that does not fit on the rest of a page: kept together it
// moves whole to the next page, otherwise it is split between its controls.
TEST(ReportLayout, KeepTogetherMovesTheWholeSection) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept together" : "may split");
        Report r = SampleReport();
        Section& group = r.section(SectionKind::GroupHeader);
        // Without this the second group would start a new page anyway and the two cases could not
        // differ.
        group.newPage = false;
        group.keepTogether = keep;
        // Fill page 1 so that the second group header starts 800 twips above
        // the footer: room for its first two rows of controls only.
        const int body = kFooterTop - kMargin - kTitleHeight - kGroupHeight;
        // Rounded down, so the space left above the footer is at least 800 and less than 800 plus
        // one row.
        const int rows = (body - 800) / kDetailHeight;
        // Where the second group header would start on page 1, after the first group's header and
        // all its rows.
        const int groupTop = kMargin + kTitleHeight + kGroupHeight + rows * kDetailHeight;
        // These two checks guard the setup: txtKey, 400 high at offset 600, must fit, while the
        // whole header must not. If the sample's sizes change, they fail before the layout is
        // judged.
        ASSERT_GT(kFooterTop - groupTop, 600 + 400);
        ASSERT_LT(kFooterTop - groupTop, kGroupHeight);
        const Document doc = Layout(r, SampleData({rows, 2}));
        ASSERT_EQ(doc.pages.size(), 2u);

        const auto captions1 = doc.pages[0].Items(QStringLiteral("lblListCaption"));
        const PlacedItem* key2 = doc.pages[1].Item(QStringLiteral("txtKey"));
        const PlacedItem* date2 = doc.pages[1].Item(QStringLiteral("lblDate"));
        ASSERT_NE(date2, nullptr);
        if (keep) {
            // The first group's caption alone: nothing of the second header may stay behind on
            // page 1.
            ASSERT_EQ(captions1.size(), 1u);
            ASSERT_NE(key2, nullptr);
            EXPECT_EQ(key2->text, QStringLiteral("K2"));
            EXPECT_EQ(doc.pages[1].Item(QStringLiteral("lblListCaption"))->rect.y(), kMargin + 100);
        } else {
            ASSERT_EQ(captions1.size(), 2u);
            EXPECT_EQ(captions1[1]->rect.y(), groupTop + 100);
            const auto keys1 = doc.pages[0].Items(QStringLiteral("txtKey"));
            ASSERT_EQ(keys1.size(), 2u);
            EXPECT_EQ(keys1[1]->text, QStringLiteral("K2"));
            // Already printed on page 1, so it must not be repeated on the next.
            EXPECT_EQ(key2, nullptr);
            // The rest continues at the top of the next page, rows kept apart as designed.
            EXPECT_EQ(date2->rect.y(), kMargin);
            // The rule is designed at 1400, which is 400 below the date label at 1000, and that
            // distance survives the split.
            EXPECT_EQ(doc.pages[1].Item(QStringLiteral("lnRule"))->rect.y(), kMargin + 400);
        }
        // The group's rows follow its header on page 2 either way.
        EXPECT_EQ(doc.pages[1].Items(QStringLiteral("txtA")).size(), 2u);
        ExpectBodyWithinPage(doc);
    }
}

TEST(ReportLayout, TextTallerThanAPageIsSplitBetweenItsLines) {
    Report r = SampleReport();
    QString text;
    // Enough to overflow a page: even at the bare font size of 14.25 points, or 285 twips, 80
    // lines need 22800 twips, and the paper has 16838.
    const int count = 80;
    for (int i = 1; i <= count; ++i) {
        text += QStringLiteral("Item %1\r\n").arg(i);
    }
    r.SetCaption(QStringLiteral("lblList"), text);
    const Document doc = Layout(r, SampleData({2, 1}));
    ASSERT_GE(doc.pages.size(), 3u);

    // Each group prints the whole list once, over more than one page.
    for (int group = 0; group < 2; ++group) {
        QStringList printed;
        int pagesWithList = 0;
        for (const auto& page : doc.pages) {
            for (const auto* item : page.Items(QStringLiteral("lblList"))) {
                // Both groups print the same caption, so the pieces have to be told apart by their
                // group. Otherwise the lines of both lists would be mixed.
                if (item->group != group) {
                    continue;
                }
                // Each piece of a split label is an item of its own under the same control name,
                // holding just the lines printed there.
                ++pagesWithList;
                for (const auto& line : item->lines) {
                    printed << line.text;
                }
            }
        }
        EXPECT_GE(pagesWithList, 2);
        // Exactly 80: no line is repeated where the text is split, and the final line break adds
        // no empty line.
        ASSERT_EQ(printed.size(), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(printed[i], QStringLiteral("Item %1").arg(i + 1));
        }
    }
    // The controls below the list come after its last line, then the rows.
    EXPECT_EQ(TextsOf(doc, QStringLiteral("txtKey")), (QStringList{"K1", "K2"}));
    // Each row appears once, so splitting the label repeats nothing that follows it.
    EXPECT_EQ(TextsOf(doc, QStringLiteral("txtA")), (QStringList{"a1-0", "a1-1", "a2-0"}));
    ExpectBodyWithinPage(doc);
}

// A page header taller than the paper leaves the body less than no room; a
// section without height (a rule under each group) is placed all the same.
TEST(ReportLayout, PageHeaderTallerThanThePaperStillPlacesEverySection) {
    Report r = SampleReport();
    Section& header = r.section(SectionKind::PageHeader);
    // A page break cannot make room here, since the next page has the same header. The layout has
    // to place a section regardless instead of breaking again and again. The body then lies
    // outside its usual limits, which is why ExpectBodyWithinPage is not called.
    header.height = kPaperHeight + 1000;
    Section& groupFooter = r.section(SectionKind::GroupFooter);
    groupFooter.height = 0;
    groupFooter.controls = {MakeLine(QStringLiteral("lnGroupEnd"), 0, 0, 8505)};
    const Document doc = Layout(r, SampleData({2, 1}));

    // Counted over all pages, because the page on which a rule lands does not matter here, just
    // that each of the two groups gets one.
    int rules = 0;
    for (const auto& page : doc.pages) {
        rules += static_cast<int>(page.Items(QStringLiteral("lnGroupEnd")).size());
    }
    EXPECT_EQ(rules, 2);
    EXPECT_EQ(TextsOf(doc, QStringLiteral("txtKey")), (QStringList{"K1", "K2"}));
    EXPECT_EQ(TextsOf(doc, QStringLiteral("txtA")), (QStringList{"a1-0", "a1-1", "a2-0"}));
}

TEST(ReportLayout, DateLabelPrintsTodayInTheGermanShortFormat) {
    // Day and month differ and both have one digit, so a swapped order or a missing leading zero
    // would show.
    const QDate day(2024, 3, 7);
    // Must be in place before the report is built and laid out, because the document holds the
    // finished text of the label.
    ClockGuard clock(day);
    Report r = SampleReport();
    r.section(SectionKind::PageFooter)
        .controls.push_back(MakeLabel(QStringLiteral("lblNotADate"), QStringLiteral("Date %d"),
                                      QRect(0, 100, 2000, 400), Arial(8.25)));
    const Document doc = Layout(r, SampleData({1, 1}));
    // German whatever the machine's language (tests run with LANG=C.UTF-8 too).
    const QString expected = QStringLiteral("07.03.24");
    // The label is in the group header, so two groups print it twice.
    EXPECT_EQ(TextsOf(doc, QStringLiteral("lblDate")), (QStringList{expected, expected}));
    // Only a caption that is exactly the code is replaced.
    EXPECT_EQ(doc.pages[0].Item(QStringLiteral("lblNotADate"))->text, QStringLiteral("Date %d"));
}

TEST(ReportLayout, ReportWithoutRecordsIsOnePageWithHeaderAndFooter) {
    // An empty source has no groups, so the group header and its key are left out, but a page is
    // still made for the report header and the page footer.
    const Document doc = Layout(SampleReport(), MemoryDataSource());
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_NE(doc.pages[0].Item(QStringLiteral("lblTitle")), nullptr);
    EXPECT_NE(doc.pages[0].Item(QStringLiteral("lblFooter")), nullptr);
    EXPECT_EQ(doc.pages[0].Item(QStringLiteral("txtKey")), nullptr);
}

TEST(ReportLayout, BindsParentAndChildFieldsIgnoringCase) {
    MemoryDataSource data;
    // The name is written KEY here while the sample report binds Key. The returned index is what
    // ties the child rows to this parent.
    const int row = data.AddParent({{QStringLiteral("KEY"), QStringLiteral("Box 7")}});
    data.AddChild(row, QStringLiteral("Children"),
                  {{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b"), QString()}});
    EXPECT_EQ(data.ChildCount(row, QStringLiteral("children")), 1);
    // An unknown child list counts as empty. The two lines after it ask for a child and a parent
    // beyond the last one, and both give an empty string instead of failing.
    EXPECT_EQ(data.ChildCount(row, QStringLiteral("other")), 0);
    EXPECT_EQ(data.ChildField(row, QStringLiteral("children"), 1, QStringLiteral("A")), QString());
    EXPECT_EQ(data.ParentField(5, QStringLiteral("Key")), QString());

    const Document doc = Layout(SampleReport(), data);
    EXPECT_EQ(TextsOf(doc, QStringLiteral("txtKey")), QStringList{"Box 7"});
    EXPECT_EQ(TextsOf(doc, QStringLiteral("txtA")), QStringList{"x"});
    // An empty value still takes its place, printing nothing.
    const PlacedItem* b = doc.pages[0].Item(QStringLiteral("txtB"));
    // The item must exist even though its value is empty. That differs from a control that was not
    // placed, for which Item gives null.
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->lines.empty());
}
