#include "Paint.h"

#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrinter>
#include <QRawFont>
#include <QSaveFile>
#include <QTextLayout>
#include <algorithm>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace report {

namespace {

QPageLayout PaperLayout(QSize paper) {
    const bool landscape = paper.width() > paper.height();
    const QSize upright = landscape ? paper.transposed() : paper;
    const QSizeF mm(upright.width() * 25.4 / kTwipsPerInch,
                    upright.height() * 25.4 / kTwipsPerInch);
    return QPageLayout(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

// The fonts of a page's items, each made once for the painter's device: a
// QFont per text item cost more than painting the text.
class PaintFonts {
  public:
    explicit PaintFonts(const QPaintDevice* device) : m_device(device) {}

    const QFont& Get(const Font& font) {
        for (const auto& [key, qfont] : m_fonts) {
            if (key == font) {
                return qfont;
            }
        }
        const QFont qfont = MakeQFont(font);
        m_fonts.emplace_back(font, m_device != nullptr ? QFont(qfont, m_device) : qfont);
        return m_fonts.back().second;
    }

  private:
    const QPaintDevice* m_device;
    std::deque<std::pair<Font, QFont>> m_fonts;  // a report has a handful of fonts
};

// Printable Latin-1 without the soft hyphen: left to right, a glyph for each
// character, no tabs.
bool PlainLatin1(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u <= 0xff && u != 0xad);
    });
}

// One line shaped once, for the bounds of its glyphs and for painting them.
class ShapedLine {
  public:
    ShapedLine(const QString& text, const QFont& font) : m_layout(text, font) {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        m_layout.setTextOption(option);
        m_layout.setCacheEnabled(
            true);  // or endLayout() drops the glyphs and painting shapes again
        m_layout.beginLayout();
        m_line = m_layout.createLine();
        m_layout.endLayout();
    }

    // The outlines' bounds, with the start of the baseline at (0, 0).
    QRectF Ink() const {
        QRectF ink;
        const double ascent = m_line.ascent();
        for (const QGlyphRun& run : m_line.glyphRuns()) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
                ink |= font.boundingRect(glyphs[i]).translated(positions[i].x(),
                                                               positions[i].y() - ascent);
            }
        }
        return ink;
    }

    void Paint(QPainter& painter, const QPointF& baseline) const {
        m_line.draw(&painter, QPointF(baseline.x(), baseline.y() - m_line.ascent()));
    }

  private:
    QTextLayout m_layout;
    QTextLine m_line;
};

// Shapes the item's lines when clipping them to the item's box would change
// nothing: every glyph lies well inside it. Empty when the item needs the clip.
std::vector<std::unique_ptr<ShapedLine>> ShapeUnclipped(const PlacedItem& item, const QFont& font,
                                                        QPainter& painter) {
    std::vector<std::unique_ptr<ShapedLine>> shaped;
    // The underline is not among the glyphs. Other texts than plain Latin-1
    // (tabs, right to left, combining marks) keep the painter's own way, and
    // so do long texts: one clip costs less than their glyphs' bounds.
    constexpr size_t kMaxLines = 8;
    if (item.font.underline || item.lines.size() > kMaxLines ||
        !std::all_of(item.lines.begin(), item.lines.end(),
                     [](const TextLine& line) { return PlainLatin1(line.text); })) {
        return shaped;
    }
    const QTransform toDevice = painter.combinedTransform();
    const QRectF box = toDevice.mapRect(QRectF(item.rect));
    for (const auto& line : item.lines) {
        auto s = std::make_unique<ShapedLine>(line.text, font);
        // Two twips for the rounding of glyph bounds; above and below a pixel
        // at 72 dpi as well, since viewers fit glyph heights to their pixels.
        // Then a pixel of the device.
        const QRectF ink = s->Ink().translated(line.baseline).adjusted(-2, -20, 2, 20);
        if (!box.contains(toDevice.mapRect(ink).adjusted(-1, -1, 1, 1))) {
            return {};
        }
        shaped.push_back(std::move(s));
    }
    return shaped;
}

}  // namespace

void PaintPage(QPainter& painter, const Page& page) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    PaintFonts fonts(painter.device());
    for (const auto& item : page.items) {
        if (item.kind == ItemKind::Line) {
            QPen pen(Qt::black, std::max(1, item.lineWidth),
                     item.lineStyle == LineStyle::Dotted ? Qt::DotLine : Qt::SolidLine,
                     Qt::FlatCap);
            painter.setPen(pen);
            const QRect& r = item.rect;
            painter.drawLine(QPointF(r.x(), r.y()), QPointF(r.x() + r.width(), r.y() + r.height()));
            continue;
        }
        if (item.lines.empty()) {
            continue;
        }
        const QFont& font = fonts.Get(item.font);
        // A clip per item makes painting, above all into a PDF, several times
        // slower; most texts lie inside their boxes and need none.
        const auto shaped = ShapeUnclipped(item, font, painter);
        painter.setPen(Qt::black);
        if (!shaped.empty()) {
            for (size_t k = 0; k < shaped.size(); ++k) {
                shaped[k]->Paint(painter, item.lines[k].baseline);
            }
            continue;
        }
        painter.save();
        painter.setClipRect(item.rect);
        painter.setFont(font);
        for (const auto& line : item.lines) {
            painter.drawText(line.baseline, line.text);
        }
        painter.restore();
    }
    painter.restore();
}

bool PaintDocument(const Document& document, QPagedPaintDevice& device, int first, int last) {
    const int count = static_cast<int>(document.pages.size());
    if (last < 0 || last >= count) {
        last = count - 1;
    }
    first = std::max(0, first);
    QPainter painter;
    if (!painter.begin(&device)) {
        return false;
    }
    const qreal sx = device.logicalDpiX() / static_cast<qreal>(kTwipsPerInch);
    const qreal sy = device.logicalDpiY() / static_cast<qreal>(kTwipsPerInch);
    for (int i = first; i <= last; ++i) {
        if (i > first && !device.newPage()) {
            painter.end();
            return false;
        }
        painter.resetTransform();
        painter.scale(sx, sy);
        PaintPage(painter, document.pages[static_cast<size_t>(i)]);
    }
    return painter.end();
}

bool WritePdf(const Document& document, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setTitle(document.title);
        writer.setResolution(1200);
        writer.setPageLayout(PaperLayout(document.paper));
        if (!PaintDocument(document, writer)) {
            file.cancelWriting();
            return false;
        }
    }
    return file.commit();
}

void PreparePrinter(const Document& document, QPrinter& printer) {
    printer.setFullPage(true);
    printer.setPageLayout(PaperLayout(document.paper));
    printer.setDocName(document.title);
    printer.setFromTo(1, static_cast<int>(document.pages.size()));
    printer.setPrintRange(QPrinter::AllPages);
}

bool Print(const Document& document, QPrinter& printer) {
    printer.setFullPage(true);
    int first = 0;
    int last = static_cast<int>(document.pages.size()) - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        if (printer.toPage() > 0) {
            last = std::min(last, printer.toPage() - 1);
        }
    }
    if (first > last) {
        return false;
    }
    if (printer.supportsMultipleCopies() || printer.copyCount() <= 1) {
        return PaintDocument(document, printer, first, last);
    }
    // The print system cannot repeat the job itself: paint every copy.
    Document copies;
    copies.title = document.title;
    copies.paper = document.paper;
    for (int c = 0; c < printer.copyCount(); ++c) {
        for (int i = first; i <= last; ++i) {
            copies.pages.push_back(document.pages[static_cast<size_t>(i)]);
        }
    }
    return PaintDocument(copies, printer);
}

}  // namespace report
