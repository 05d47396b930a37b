/*
 * Builds the fixed report definition and the matching rows that the report tests lay out, paint
 * and preview. SampleReport describes the sections and their controls, SampleData supplies parents
 * with child rows, and a test passes both to Layout. The two are tied together by names alone: the
 * fields Key, A and B and the member "children" must be spelled alike on both sides. Positions and
 * sizes are in twips, 1440 to the inch.
 */
#pragma once
// A small two-level report and data for the engine's tests: a title, a group
// header per parent with a growing list label, two columns of child rows and
// a page footer.

#include "platform/report/DataSource.h"
#include "platform/report/Report.h"

#include <QString>

namespace reporttest {

inline constexpr int kTitleHeight = 630;
inline constexpr int kGroupHeight = 1500;
// Equal to the height of the row's text boxes, so rows follow each other without a gap.
inline constexpr int kDetailHeight = 255;
inline constexpr int kFooterHeight = 600;
inline constexpr int kMargin = 1440;

// Sets size and style and leaves the family at the default of report::Font.
inline report::Font Arial(double size, bool bold = false, bool underline = false) {
    report::Font f;
    f.size = size;
    f.bold = bold;
    f.underline = underline;
    return f;
}

inline report::Report SampleReport() {
    using namespace report;
    Report r;
    r.title = QStringLiteral("Sample");
    r.width = 8565;
    r.detailMember = QStringLiteral("children");

    // section hands out a reference into r, so filling it in changes the report itself.
    Section& title = r.section(SectionKind::ReportHeader);
    title.name = QStringLiteral("Title");
    title.height = kTitleHeight;
    // Reaches from 57 to 8562, just inside the report width of 8565, and down to 627 of the 630
    // twips of the section.
    title.controls.push_back(MakeLabel(QStringLiteral("lblTitle"), QStringLiteral("Sample Report"),
                                       QRect(57, 57, 8505, 570), Arial(20.25, true, true),
                                       Alignment::Center));

    Section& group = r.section(SectionKind::GroupHeader);
    group.name = QStringLiteral("Group");
    group.height = kGroupHeight;
    group.keepTogether = true;
    // Puts each parent on a page of its own. The tests count on this when they expect as many
    // pages as parents.
    group.newPage = true;
    // lblList starts without text; a test gives it lines through SetCaption before the layout. Its
    // final true lets it grow beyond its 400 twips when there are several lines.
    group.controls = {
        MakeLabel(QStringLiteral("lblListCaption"), QStringLiteral("List:"),
                  QRect(0, 100, 3960, 400), Arial(14.25)),
        MakeLabel(QStringLiteral("lblList"), QString(), QRect(3969, 100, 4530, 400),
                  Arial(14.25, true), Alignment::Left, true),
        MakeLabel(QStringLiteral("lblKeyCaption"), QStringLiteral("Key:"), QRect(0, 600, 3960, 400),
                  Arial(14.25)),
        MakeTextBox(QStringLiteral("txtKey"), QStringLiteral("Key"), QRect(3969, 600, 4530, 400),
                    Arial(14.25, true)),
        MakeLabel(QStringLiteral("lblDate"), QStringLiteral("%d"), QRect(3969, 1000, 4470, 400),
                  Arial(14.25, true)),
        MakeLine(QStringLiteral("lnFill"), 3969, 1350, 3405, report::LineStyle::Dotted),
        MakeLine(QStringLiteral("lnRule"), 57, 1400, 8505),
    };

    Section& detail = r.section(SectionKind::Detail);
    detail.name = QStringLiteral("Rows");
    detail.height = kDetailHeight;
    // Column A ends at 567 + 2265 = 2832 and B starts at 3118, so 286 twips keep the texts apart.
    detail.controls = {
        MakeTextBox(QStringLiteral("txtA"), QStringLiteral("A"), QRect(567, 0, 2265, 255),
                    Arial(8.25), QStringLiteral("children")),
        MakeTextBox(QStringLiteral("txtB"), QStringLiteral("B"), QRect(3118, 0, 2265, 255),
                    Arial(8.25), QStringLiteral("children")),
    };

    Section& footer = r.section(SectionKind::PageFooter);
    footer.name = QStringLiteral("Footer");
    footer.height = kFooterHeight;
    footer.controls.push_back(MakeLabel(QStringLiteral("lblFooter"), QStringLiteral("Page footer"),
                                        QRect(3005, 100, 2550, 400), Arial(8.25)));
    return r;
}

// Parents K1, K2, ... with `children[i]` rows each, A = "a<parent>-<row>",
// B = "b<parent>-<row>".
inline report::MemoryDataSource SampleData(std::initializer_list<int> children) {
    report::MemoryDataSource data;
    // Raised before use, so keys start at K1 while child rows count from 0: {3, 2} gives K1 with
    // a1-0 to a1-2 and K2 with a2-0 and a2-1.
    int parent = 0;
    for (int count : children) {
        ++parent;
        // AddParent returns the index its children are attached to. A count of 0 leaves a parent
        // without rows.
        const int row =
            data.AddParent({{QStringLiteral("Key"), QStringLiteral("K%1").arg(parent)}});
        for (int c = 0; c < count; ++c) {
            data.AddChild(row, QStringLiteral("children"),
                          {{QStringLiteral("A"), QStringLiteral("a%1-%2").arg(parent).arg(c)},
                           {QStringLiteral("B"), QStringLiteral("b%1-%2").arg(parent).arg(c)}});
        }
    }
    return data;
}

}  // namespace reporttest
