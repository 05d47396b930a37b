#include "Layout.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace report {

std::vector<const PlacedItem*> Page::Items(const QString& control) const {
    std::vector<const PlacedItem*> found;
    for (const auto& item : items) {
        if (item.control.compare(control, Qt::CaseInsensitive) == 0) {
            found.push_back(&item);
        }
    }
    return found;
}

const PlacedItem* Page::Item(const QString& control) const {
    const auto found = Items(control);
    return found.empty() ? nullptr : found.front();
}

QSize A4Portrait() {
    const QSizeF mm = QPageSize(QPageSize::A4).size(QPageSize::Millimeter);
    return QSize(qRound(mm.width() * kTwipsPerInch / 25.4),
                 qRound(mm.height() * kTwipsPerInch / 25.4));
}

QFont MakeQFont(const Font& font) {
    QFont f(font.name);
    // One pixel is one twip: 20 per point. Without hinting the advances are
    // the outline's, so measuring and painting agree on every device.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.size * 20.0))));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

double LineHeight(const Font& font) {
    return QFontMetricsF(MakeQFont(font)).height();
}

namespace {

QStringList WrapWith(const QString& text, const QFont& qfont, int width) {
    QString body = text;
    if (body.endsWith(QLatin1String("\r\n"))) {
        body.chop(2);
    } else if (body.endsWith(QLatin1Char('\n')) || body.endsWith(QLatin1Char('\r'))) {
        body.chop(1);
    }
    QStringList lines;
    if (body.isEmpty()) {
        return lines;
    }
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    for (const QString& paragraph : body.split(breaks)) {
        if (paragraph.isEmpty()) {
            lines.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, qfont);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            while (!piece.isEmpty() && piece.back().isSpace()) {
                piece.chop(1);
            }
            lines.append(piece);
        }
        layout.endLayout();
    }
    return lines;
}

}  // namespace

QStringList WrapText(const QString& text, const Font& font, int width) {
    return WrapWith(text, MakeQFont(font), width);
}

namespace {

int Bottom(const QRect& r) {
    return r.y() + r.height();
}

// A report font with its metrics, made once per layout: building them for
// every control of every band cost more than placing the text.
struct Face {
    explicit Face(const Font& f)
        : key(f),
          font(MakeQFont(f)),
          metrics(font),
          height(metrics.height()),
          ascent(metrics.ascent()),
          // A line this far inside the box fits whatever its last glyph's
          // overhang and the line breaker's rounding.
          margin(font.pixelSize() / 2.0 + 1.0) {}

    Font key;
    QFont font;
    QFontMetricsF metrics;
    double height;
    double ascent;
    double margin;
};

class Faces {
  public:
    const Face& Get(const Font& font) {
        for (const auto& face : m_faces) {
            if (face->key == font) {
                return *face;
            }
        }
        m_faces.push_back(std::make_unique<Face>(font));
        return *m_faces.back();
    }

  private:
    std::vector<std::unique_ptr<Face>> m_faces;  // a report has a handful of fonts
};

// Printable ASCII only: no line breaks, tabs, spaces other than U+0020 or
// characters that shape or break in special ways.
bool PlainAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// ASCII letters and digits only: the line breaker finds no break in it, so it
// stays one line however narrow the box (a word is never broken).
bool Unbreakable(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
    });
}

// A control's text broken into lines, with the lines' widths where the
// alignment needs them (centred and right-aligned controls).
struct Wrapped {
    QStringList lines;
    std::vector<double> widths;
};

Wrapped Wrap(const QString& text, const Face& face, int width, Alignment alignment) {
    Wrapped w;
    const bool measure = alignment != Alignment::Left;
    if (text.isEmpty()) {
        return w;
    }
    // Most texts are one short line: find that without the line breaker,
    // which shapes the text once more than measuring it does.
    if (PlainAscii(text)) {
        if (Unbreakable(text)) {
            w.lines = QStringList{text};
            if (measure) {
                w.widths.push_back(face.metrics.horizontalAdvance(text));
            }
            return w;
        }
        QString line = text;
        while (!line.isEmpty() && line.back() == QLatin1Char(' ')) {
            line.chop(1);
        }
        const double advance = face.metrics.horizontalAdvance(line);
        if (advance + face.margin <= std::max(1, width)) {
            w.lines = QStringList{line};
            if (measure) {
                w.widths.push_back(advance);
            }
            return w;
        }
    }
    w.lines = WrapWith(text, face.font, width);
    if (measure) {
        for (const QString& line : w.lines) {
            w.widths.push_back(face.metrics.horizontalAdvance(line));
        }
    }
    return w;
}

// One printing of a section, measured: items relative to the band's top
// (x already on the paper), and where a text may be cut between its lines.
struct BandItem {
    PlacedItem item;
    std::vector<int> lineBreaks;  // band y after each line but the last
};

struct Band {
    int height = 0;
    bool keepTogether = false;
    std::vector<BandItem> items;
};

void MoveItem(PlacedItem& item, int dy) {
    item.rect.translate(0, dy);
    for (auto& line : item.lines) {
        line.baseline.ry() += dy;
    }
    for (auto& fill : item.fills) {
        fill.translate(0, dy);
    }
}

// Where a band may be cut: at the ends of its items and between the lines of
// a text, but nowhere else through an item. Ascending.
std::vector<int> CutCandidates(const Band& band) {
    std::vector<int> at{band.height};
    for (const auto& bi : band.items) {
        at.push_back(bi.item.rect.y());
        at.push_back(Bottom(bi.item.rect));
        at.insert(at.end(), bi.lineBreaks.begin(), bi.lineBreaks.end());
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    at.erase(at.begin(), std::upper_bound(at.begin(), at.end(), 0));
    at.erase(std::upper_bound(at.begin(), at.end(), band.height), at.end());
    // Each item rules out the places strictly inside it that are not between
    // two of its lines; a tall text has many of both, so no search per place.
    std::vector<char> allowed(at.size(), 1);
    for (const auto& bi : band.items) {
        const QRect& r = bi.item.rect;
        const auto first = std::upper_bound(at.begin(), at.end(), r.y());
        const auto last = std::lower_bound(first, at.end(), Bottom(r));
        const std::vector<int>& breaks = bi.lineBreaks;  // ascending, as the lines go down
        auto next = breaks.begin();
        for (auto it = first; it < last; ++it) {
            next = std::lower_bound(next, breaks.end(), *it);
            if (next == breaks.end() || *next != *it) {
                allowed[static_cast<size_t>(it - at.begin())] = 0;
            }
        }
    }
    std::vector<int> valid;
    for (size_t i = 0; i < at.size(); ++i) {
        if (allowed[i]) {
            valid.push_back(at[i]);
        }
    }
    return valid;
}

// Splits a band at `cut`: what lies above stays, the rest moves up to 0. The
// band is taken apart rather than copied: a text taller than a page is split
// once for every page it fills.
std::pair<Band, Band> Split(Band band, int cut) {
    Band head;
    Band tail;
    head.height = cut;
    head.keepTogether = tail.keepTogether = band.keepTogether;
    tail.height = band.height - cut;
    for (auto& bi : band.items) {
        const QRect r = bi.item.rect;
        if (r.y() >= cut) {
            MoveItem(bi.item, -cut);
            for (int& b : bi.lineBreaks) {
                b -= cut;
            }
            tail.items.push_back(std::move(bi));
        } else if (Bottom(r) <= cut) {
            head.items.push_back(std::move(bi));
        } else {
            // A text cut between two of its lines.
            const auto at = std::find(bi.lineBreaks.begin(), bi.lineBreaks.end(), cut);
            const auto split = static_cast<long>(at - bi.lineBreaks.begin()) + 1;
            std::vector<TextLine> lines = std::move(bi.item.lines);
            std::vector<int> breaks = std::move(bi.lineBreaks);
            const auto cutBreak = breaks.begin() + (split - 1);
            BandItem lower;
            lower.item = bi.item;  // without its lines, moved out above
            lower.item.rect = QRect(r.x(), cut, r.width(), Bottom(r) - cut);
            lower.item.lines.assign(std::make_move_iterator(lines.begin() + split),
                                    std::make_move_iterator(lines.end()));
            lower.lineBreaks.assign(cutBreak + 1, breaks.end());
            MoveItem(lower.item, -cut);
            for (int& b : lower.lineBreaks) {
                b -= cut;
            }
            BandItem upper;
            upper.item = std::move(bi.item);
            upper.item.rect.setHeight(cut - r.y());
            lines.resize(static_cast<size_t>(split));
            upper.item.lines = std::move(lines);
            upper.lineBreaks.assign(breaks.begin(), cutBreak);
            head.items.push_back(std::move(upper));
            tail.items.push_back(std::move(lower));
        }
    }
    return {std::move(head), std::move(tail)};
}

class Paginator {
  public:
    Paginator(const Report& report, const DataSource& data, QSize paper)
        : m_report(report), m_data(data), m_paper(paper) {
        m_doc.title = report.title;
        m_doc.paper = paper;
        for (int k = 0; k < kSectionCount; ++k) {
            const auto& controls = report.sections[static_cast<size_t>(k)].controls;
            Prepared& prepared = m_prepared[static_cast<size_t>(k)];
            prepared.faces.reserve(controls.size());
            prepared.memos.resize(controls.size());
            for (const auto& c : controls) {
                const bool text = c.kind == ControlKind::Label || c.kind == ControlKind::TextBox;
                prepared.faces.push_back(text ? &m_faces.Get(c.font) : nullptr);
                prepared.order.push_back(prepared.order.size());
            }
            // Controls top to bottom, as the growing ones push those below them.
            std::stable_sort(prepared.order.begin(), prepared.order.end(),
                             [&controls](size_t a, size_t b) {
                                 return controls[a].rect.y() < controls[b].rect.y();
                             });
        }
    }

    Document Run() {
        const int parents = m_data.ParentCount();
        m_row = parents > 0 ? 0 : -1;
        Print(SectionKind::ReportHeader, m_row, -1);
        m_reportHeaderDone = true;
        Open();
        if (!m_pageHeaderPlaced) {
            PlacePageHeader();
        }
        for (int row = 0; row < parents; ++row) {
            m_row = row;
            Print(SectionKind::GroupHeader, row, -1);
            const int children = m_data.ChildCount(row, m_report.detailMember);
            for (int child = 0; child < children; ++child) {
                Print(SectionKind::Detail, row, child);
            }
            Print(SectionKind::GroupFooter, row, -1);
        }
        m_row = parents > 0 ? parents - 1 : -1;
        Print(SectionKind::ReportFooter, m_row, -1);
        Open();
        Close();
        return std::move(m_doc);
    }

  private:
    QString Value(const Control& c, int row, int child) const {
        if (c.kind == ControlKind::Label) {
            return c.caption == QLatin1String("%d") ? ShortDateText() : c.caption;
        }
        if (row < 0) {
            return QString();
        }
        if (c.dataMember.isEmpty()) {
            return m_data.ParentField(row, c.dataField);
        }
        return child < 0 ? QString() : m_data.ChildField(row, c.dataMember, child, c.dataField);
    }

    Band Measure(SectionKind kind, int row, int child) {
        const Section& section = m_report.section(kind);
        Prepared& prepared = m_prepared[static_cast<size_t>(kind)];
        struct Measured {
            const Control* control;
            const Face* face = nullptr;
            const Wrapped* wrapped = nullptr;
            QString text;
            int growth = 0;
            int shift = 0;
        };
        std::vector<Measured> ms;
        ms.reserve(prepared.order.size());
        bool anyGrowth = false;
        for (size_t index : prepared.order) {
            const Control& c = section.controls[index];
            Measured m;
            m.control = &c;
            if (prepared.faces[index] != nullptr) {
                m.face = prepared.faces[index];
                m.text = Value(c, row, child);
                // Labels and repeated values come out the same every time.
                Memo& memo = prepared.memos[index];
                if (!memo.valid || memo.text != m.text) {
                    memo.wrapped = Wrap(m.text, *m.face, c.rect.width(), c.alignment);
                    memo.text = m.text;
                    memo.valid = true;
                }
                m.wrapped = &memo.wrapped;
                const int natural =
                    static_cast<int>(std::ceil(m.wrapped->lines.size() * m.face->height));
                if (c.grows && natural > c.rect.height()) {
                    m.growth = natural - c.rect.height();
                    anyGrowth = true;
                }
            }
            ms.push_back(std::move(m));
        }
        // A control is pushed down by every grown control that ends above it.
        int push = 0;
        if (anyGrowth) {
            for (auto& m : ms) {
                const QRect& r = m.control->rect;
                for (const auto& g : ms) {
                    const QRect& gr = g.control->rect;
                    if (&g == &m || g.growth == 0 || gr.y() >= r.y() || Bottom(gr) > r.y()) {
                        continue;
                    }
                    m.shift = std::max(m.shift, g.shift + g.growth);
                }
                push = std::max(push, m.shift + m.growth);
            }
        }

        Band band;
        band.keepTogether = section.keepTogether;
        band.height = section.height + push;
        band.items.reserve(ms.size());
        for (auto& m : ms) {
            const Control& c = *m.control;
            BandItem bi;
            PlacedItem& item = bi.item;
            item.section = kind;
            item.control = c.name;
            item.group =
                kind == SectionKind::ReportHeader || kind == SectionKind::ReportFooter ? -1 : row;
            item.record = child;
            item.rect = QRect(m_report.margins.left + c.rect.x(), c.rect.y() + m.shift,
                              c.rect.width(), c.rect.height() + m.growth);
            if (c.kind == ControlKind::Line) {
                item.kind = ItemKind::Line;
                item.lineStyle = c.lineStyle;
                item.lineWidth = c.lineWidth;
            } else if (c.kind == ControlKind::Fill) {
                item.kind = ItemKind::Fill;
                item.fills.reserve(c.fills.size());
                for (const QRectF& fill : c.fills) {
                    item.fills.push_back(fill.translated(item.rect.topLeft()));
                }
            } else {
                item.kind = ItemKind::Text;
                item.text = std::move(m.text);
                item.font = c.font;
                item.alignment = c.alignment;
                const QStringList& lines = m.wrapped->lines;
                for (int k = 0; k < lines.size(); ++k) {
                    const double top = k * m.face->height;
                    if (top >= item.rect.height()) {
                        break;  // clipped by the control
                    }
                    if (k > 0) {
                        bi.lineBreaks.push_back(item.rect.y() + static_cast<int>(std::ceil(top)));
                    }
                    double x = item.rect.x();
                    if (c.alignment == Alignment::Center) {
                        x += (item.rect.width() - m.wrapped->widths[static_cast<size_t>(k)]) / 2.0;
                    } else if (c.alignment == Alignment::Right) {
                        x += item.rect.width() - m.wrapped->widths[static_cast<size_t>(k)];
                    }
                    item.lines.push_back(
                        {lines[k], QPointF(x, item.rect.y() + top + m.face->ascent)});
                }
            }
            band.height = std::max(band.height, Bottom(item.rect));
            band.items.push_back(std::move(bi));
        }
        return band;
    }

    void Print(SectionKind kind, int row, int child) {
        const Section& section = m_report.section(kind);
        int& printed = m_printed[static_cast<int>(kind)];
        if (section.newPage && printed > 0 && m_open && m_hasBody) {
            Close();
        }
        ++printed;
        Place(Measure(kind, row, child));
    }

    // Puts a band into the body of the current page, moving it to the next
    // page or splitting it when it does not fit.
    void Place(Band band) {
        if (band.height <= 0 && band.items.empty()) {
            return;
        }
        for (;;) {
            Open();
            const int avail = m_bodyBottom - m_cursor;
            // A band of no height fits anywhere, even where the page header
            // and footer leave less than nothing.
            if (band.height <= std::max(avail, 0)) {
                Put(std::move(band), m_cursor);
                m_cursor += band.height;
                m_hasBody = true;
                return;
            }
            if (band.items.empty()) {
                m_cursor = m_bodyBottom;  // blank space fills the page, no more
                return;
            }
            const std::vector<int> cuts = CutCandidates(band);
            int cut = 0;
            if (!band.keepTogether || !m_hasBody) {
                for (int c : cuts) {
                    if (c <= avail) {
                        cut = c;
                    }
                }
            }
            if (cut <= 0) {
                if (m_hasBody) {
                    Close();
                    continue;
                }
                cut = cuts.front();  // not even the smallest piece fits an empty page
            }
            auto [head, tail] = Split(std::move(band), cut);
            Put(std::move(head), m_cursor);
            m_cursor += cut;
            m_hasBody = true;
            if (tail.items.empty()) {
                return;
            }
            Close();
            band = std::move(tail);
        }
    }

    // Every band is placed once (each page measures its footer anew): its
    // items go to the page.
    void Put(Band&& band, int y) {
        auto& items = m_doc.pages.back().items;
        for (auto& bi : band.items) {
            MoveItem(bi.item, y);
            items.push_back(std::move(bi.item));
        }
    }

    void Open() {
        if (m_open) {
            return;
        }
        m_open = true;
        m_doc.pages.push_back(Page{static_cast<int>(m_doc.pages.size()) + 1, {}});
        m_cursor = m_report.margins.top;
        m_hasBody = false;
        m_pageHeaderPlaced = false;
        m_footer = Measure(SectionKind::PageFooter, m_row, -1);
        m_bodyBottom = m_paper.height() - m_report.margins.bottom - m_footer.height;
        if (m_reportHeaderDone) {
            PlacePageHeader();
        }
    }

    void PlacePageHeader() {
        Band header = Measure(SectionKind::PageHeader, m_row, -1);
        const int height = header.height;
        Put(std::move(header), m_cursor);
        m_cursor += height;
        m_pageHeaderPlaced = true;
    }

    void Close() {
        if (!m_open) {
            return;
        }
        Put(std::move(m_footer), m_bodyBottom);
        m_open = false;
    }

    // The last text of a control and its lines.
    struct Memo {
        bool valid = false;
        QString text;
        Wrapped wrapped;
    };
    // What a section's controls need for every printing, worked out once.
    struct Prepared {
        std::vector<const Face*> faces;  // per control; none for lines
        std::vector<size_t> order;       // control indices, top to bottom
        std::vector<Memo> memos;         // per control
    };

    const Report& m_report;
    const DataSource& m_data;
    Faces m_faces;
    std::array<Prepared, kSectionCount> m_prepared;
    QSize m_paper;
    Document m_doc;
    int m_row = -1;  // parent row the page header and footer show
    bool m_open = false;
    bool m_hasBody = false;
    bool m_pageHeaderPlaced = false;
    bool m_reportHeaderDone = false;
    int m_cursor = 0;
    int m_bodyBottom = 0;
    Band m_footer;
    std::array<int, kSectionCount> m_printed{};
};

}  // namespace

Document Layout(const Report& report, const DataSource& data, QSize paper) {
    return Paginator(report, data, paper).Run();
}

}  // namespace report
