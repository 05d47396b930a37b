#pragma once
// The design of a banded report: seven sections printed in a fixed order over
// a two-level data source (parent records, each with child records of one
// chapter). All positions and sizes are twips (1/1440 inch), font sizes points.

#include <QDate>
#include <QRect>
#include <QRectF>
#include <QString>
#include <array>
#include <functional>
#include <vector>

namespace report {

inline constexpr int kTwipsPerInch = 1440;

enum class SectionKind {
    ReportHeader,  // once at the start
    PageHeader,    // top of every page
    GroupHeader,   // once per parent record
    Detail,        // once per child record of the parent
    GroupFooter,   // after each parent record
    PageFooter,    // bottom of every page
    ReportFooter,  // once at the end
};
inline constexpr int kSectionCount = 7;

enum class ControlKind { Label, TextBox, Line, Fill };
enum class Alignment { Left, Center, Right };
enum class LineStyle { Solid, Dotted };

struct Font {
    QString name = QStringLiteral("Arial");
    double size = 8.25;  // points; fractional sizes such as 14.25 are common
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const Font&) const = default;
};

// One control of a section. Labels print their caption, text boxes a field of
// the current parent record or, with a data member, of the current child
// record; lines run from (left, top) to (left + width, top + height); fills
// paint black rectangles (bars of a barcode, say) inside their rect.
struct Control {
    QString name;
    ControlKind kind = ControlKind::Label;
    QRect rect;       // relative to the left margin and the section's top
    QString caption;  // labels; exactly "%d" prints the date of printing
    QString dataField;
    QString dataMember;  // child chapter of dataField; empty = parent field
    Alignment alignment = Alignment::Left;
    // Grows downwards to show all lines of its text, pushing the controls
    // below it and the end of the section down by the same amount.
    bool grows = false;
    Font font;
    LineStyle lineStyle = LineStyle::Solid;
    int lineWidth = 15;  // twips; one pixel at 96 dpi
    // Fills: the rectangles, twips relative to the control's top left. Not
    // rounded to whole twips, so that narrow bars keep their exact widths.
    std::vector<QRectF> fills;
};

Control MakeLabel(QString name, QString caption, QRect rect, Font font,
                  Alignment alignment = Alignment::Left, bool grows = false);
Control MakeTextBox(QString name, QString dataField, QRect rect, Font font,
                    QString dataMember = QString(), Alignment alignment = Alignment::Left);
// A horizontal line of the given width.
Control MakeLine(QString name, int left, int top, int width, LineStyle style = LineStyle::Solid);
// Black rectangles inside `rect`; the control is never split across pages.
Control MakeFill(QString name, QRect rect, std::vector<QRectF> fills);

struct Section {
    QString name;
    int height = 0;
    // Never split across pages: a section that does not fit on the rest of the
    // page moves to the next one as a whole. Without it a section that does
    // not fit is split between its controls (or between the lines of a text).
    bool keepTogether = false;
    // Starts a new page every time it prints except the first, so that with a
    // report header every group starts at the top of a page of its own.
    bool newPage = false;
    std::vector<Control> controls;

    Control* FindControl(const QString& controlName);
    const Control* FindControl(const QString& controlName) const;
};

struct Margins {
    int left = 1440;
    int top = 1440;
    int right = 1440;
    int bottom = 1440;
};

struct Report {
    QString title;  // window title of the preview, document title of a PDF
    int width = 0;  // design width of the sections
    Margins margins;
    // Chapter whose records the detail section repeats for each parent record.
    QString detailMember;
    std::array<Section, kSectionCount> sections;

    Section& section(SectionKind kind) { return sections[static_cast<int>(kind)]; }
    const Section& section(SectionKind kind) const { return sections[static_cast<int>(kind)]; }
    Section* FindSection(const QString& sectionName);
    // Controls are looked up by name over all sections.
    Control* FindControl(const QString& controlName);
    const Control* FindControl(const QString& controlName) const;
    // Sets a label's caption at run time; false when there is no such control.
    bool SetCaption(const QString& controlName, const QString& caption);
};

// Today's date as the reports print it. Tests install a fixed clock.
using Clock = std::function<QDate()>;
QDate Today();
// Installs a clock and returns the previous one; an empty clock means the
// system clock.
Clock SetClock(Clock clock);

// The text a "%d" caption prints: today's date in the workstation's short
// format where the workstation is set to German, else in the German one.
QString ShortDateText();

}  // namespace report
