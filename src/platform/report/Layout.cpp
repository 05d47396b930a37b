#include "Layout.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <set>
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

QStringList WrapText(const QString& text, const Font& font, int width) {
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
    const QFont qfont = MakeQFont(font);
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

namespace {

int Bottom(const QRect& r) {
    return r.y() + r.height();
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
}

bool CutAllowed(const Band& band, int cut) {
    for (const auto& bi : band.items) {
        const QRect& r = bi.item.rect;
        if (r.y() < cut && Bottom(r) > cut &&
            std::find(bi.lineBreaks.begin(), bi.lineBreaks.end(), cut) == bi.lineBreaks.end()) {
            return false;
        }
    }
    return true;
}

std::vector<int> CutCandidates(const Band& band) {
    std::set<int> at{band.height};
    for (const auto& bi : band.items) {
        at.insert(bi.item.rect.y());
        at.insert(Bottom(bi.item.rect));
        at.insert(bi.lineBreaks.begin(), bi.lineBreaks.end());
    }
    std::vector<int> valid;
    for (int y : at) {
        if (y > 0 && y <= band.height && CutAllowed(band, y)) {
            valid.push_back(y);
        }
    }
    return valid;  // ascending
}

// Splits a band at `cut`: what lies above stays, the rest moves up to 0.
std::pair<Band, Band> Split(const Band& band, int cut) {
    Band head;
    Band tail;
    head.height = cut;
    head.keepTogether = tail.keepTogether = band.keepTogether;
    tail.height = band.height - cut;
    for (const auto& bi : band.items) {
        const QRect& r = bi.item.rect;
        if (r.y() >= cut) {
            BandItem moved = bi;
            MoveItem(moved.item, -cut);
            for (int& b : moved.lineBreaks) {
                b -= cut;
            }
            tail.items.push_back(std::move(moved));
        } else if (Bottom(r) <= cut) {
            head.items.push_back(bi);
        } else {
            // A text cut between two of its lines.
            const auto at = std::find(bi.lineBreaks.begin(), bi.lineBreaks.end(), cut);
            const auto split = static_cast<size_t>(at - bi.lineBreaks.begin()) + 1;
            BandItem upper = bi;
            upper.item.rect.setHeight(cut - r.y());
            upper.item.lines.resize(split);
            upper.lineBreaks.assign(bi.lineBreaks.begin(), at);
            BandItem lower = bi;
            lower.item.rect = QRect(r.x(), cut, r.width(), Bottom(r) - cut);
            lower.item.lines.assign(bi.item.lines.begin() + static_cast<long>(split),
                                    bi.item.lines.end());
            lower.lineBreaks.assign(at + 1, bi.lineBreaks.end());
            MoveItem(lower.item, -cut);
            for (int& b : lower.lineBreaks) {
                b -= cut;
            }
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

    Band Measure(SectionKind kind, int row, int child) const {
        const Section& section = m_report.section(kind);
        struct Measured {
            const Control* control;
            QString text;
            QStringList lines;
            double lineHeight = 0;
            double ascent = 0;
            int growth = 0;
            int shift = 0;
        };
        std::vector<Measured> ms;
        for (const auto& c : section.controls) {
            Measured m{&c, {}, {}};
            if (c.kind != ControlKind::Line) {
                m.text = Value(c, row, child);
                m.lines = WrapText(m.text, c.font, c.rect.width());
                const QFontMetricsF fm(MakeQFont(c.font));
                m.lineHeight = fm.height();
                m.ascent = fm.ascent();
                const int natural = static_cast<int>(std::ceil(m.lines.size() * m.lineHeight));
                if (c.grows && natural > c.rect.height()) {
                    m.growth = natural - c.rect.height();
                }
            }
            ms.push_back(std::move(m));
        }
        std::stable_sort(ms.begin(), ms.end(), [](const Measured& a, const Measured& b) {
            return a.control->rect.y() < b.control->rect.y();
        });
        // A control is pushed down by every grown control that ends above it.
        int push = 0;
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

        Band band;
        band.keepTogether = section.keepTogether;
        band.height = section.height + push;
        for (const auto& m : ms) {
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
            } else {
                item.kind = ItemKind::Text;
                item.text = m.text;
                item.font = c.font;
                item.alignment = c.alignment;
                const QFontMetricsF fm(MakeQFont(c.font));
                for (int k = 0; k < m.lines.size(); ++k) {
                    const double top = k * m.lineHeight;
                    if (top >= item.rect.height()) {
                        break;  // clipped by the control
                    }
                    if (k > 0) {
                        bi.lineBreaks.push_back(item.rect.y() + static_cast<int>(std::ceil(top)));
                    }
                    const double w = fm.horizontalAdvance(m.lines[k]);
                    double x = item.rect.x();
                    if (c.alignment == Alignment::Center) {
                        x += (item.rect.width() - w) / 2.0;
                    } else if (c.alignment == Alignment::Right) {
                        x += item.rect.width() - w;
                    }
                    item.lines.push_back({m.lines[k], QPointF(x, item.rect.y() + top + m.ascent)});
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
            if (band.height <= avail) {
                Put(band, m_cursor);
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
            auto [head, tail] = Split(band, cut);
            Put(head, m_cursor);
            m_cursor += cut;
            m_hasBody = true;
            if (tail.items.empty()) {
                return;
            }
            Close();
            band = std::move(tail);
        }
    }

    void Put(const Band& band, int y) {
        auto& items = m_doc.pages.back().items;
        for (const auto& bi : band.items) {
            PlacedItem item = bi.item;
            MoveItem(item, y);
            items.push_back(std::move(item));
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
        const Band header = Measure(SectionKind::PageHeader, m_row, -1);
        Put(header, m_cursor);
        m_cursor += header.height;
        m_pageHeaderPlaced = true;
    }

    void Close() {
        if (!m_open) {
            return;
        }
        Put(m_footer, m_bodyBottom);
        m_open = false;
    }

    const Report& m_report;
    const DataSource& m_data;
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
