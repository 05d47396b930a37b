#pragma once
// Layout of a report into pages of placed items, apart from any painting, so
// that preview, printer and PDF show the same thing and tests can check where
// everything went.

#include "DataSource.h"
#include "Report.h"

#include <QFont>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <vector>

namespace report {

enum class ItemKind { Text, Line, Fill };

struct TextLine {
    QString text;
    QPointF baseline;  // start of the baseline, twips on the paper
};

struct PlacedItem {
    ItemKind kind = ItemKind::Text;
    SectionKind section = SectionKind::Detail;
    QString control;  // name of the control it came from
    int group = -1;   // parent row it was printed for, -1 when none
    int record = -1;  // child row (detail only), -1 when none
    QRect rect;       // twips on the paper; for lines from top-left to bottom-right
    // Text items: the control's whole text, and the lines of it printed here
    // (fewer when the control clips, or the text continues on the next page).
    QString text;
    std::vector<TextLine> lines;
    Font font;
    Alignment alignment = Alignment::Left;
    LineStyle lineStyle = LineStyle::Solid;
    int lineWidth = 0;
    std::vector<QRectF> fills;  // fill items: twips on the paper
};

struct Page {
    int number = 0;  // 1-based
    std::vector<PlacedItem> items;

    // Items of one control on this page, in placing order.
    std::vector<const PlacedItem*> Items(const QString& control) const;
    // The first item of a control, or nullptr.
    const PlacedItem* Item(const QString& control) const;
};

struct Document {
    QString title;
    QSize paper;  // twips
    std::vector<Page> pages;
};

// A4 portrait in twips.
QSize A4Portrait();

Document Layout(const Report& report, const DataSource& data, QSize paper = A4Portrait());

// The font used for measuring and painting: its pixel size is the point size
// in twips, so text measures the same on every device.
QFont MakeQFont(const Font& font);

// Text broken into lines for a box of the given width: explicit line breaks
// (CR LF, LF or CR; one at the very end is dropped) and word wrap.
QStringList WrapText(const QString& text, const Font& font, int width);
// Height of one line of the font, twips.
double LineHeight(const Font& font);

}  // namespace report
