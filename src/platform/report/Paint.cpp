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
#include <memory>
#include <optional>
#include <unordered_map>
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
        // Without the cache endLayout() drops the glyphs and painting shapes again.
        m_layout.setCacheEnabled(true);
        m_layout.beginLayout();
        m_line = m_layout.createLine();
        m_layout.endLayout();
    }

    // The outlines' bounds, with the start of the baseline at (0, 0).
    const QRectF& Ink() const {
        if (!m_ink) {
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
            m_ink = ink;
        }
        return *m_ink;
    }

    void Paint(QPainter& painter, const QPointF& baseline) const {
        m_line.draw(&painter, QPointF(baseline.x(), baseline.y() - m_line.ascent()));
    }

  private:
    QTextLayout m_layout;
    QTextLine m_line;
    mutable std::optional<QRectF> m_ink;
};

// Paints the pages of a document on one device. Fonts are made once, and a
// line printed more than once (captions, a label on every page) is shaped
// once.
class PagePainter {
  public:
    explicit PagePainter(QPainter& painter) : m_painter(painter) {}

    // Counts the lines of a page that is going to be painted.
    void Expect(const Page& page) {
        for (const auto& item : page.items) {
            if (item.kind != ItemKind::Text) {
                continue;
            }
            Face& face = GetFace(item.font);
            for (const auto& line : item.lines) {
                ++face.lines[line.text].count;
            }
        }
    }

    void Paint(const Page& page) {
        QPainter& painter = m_painter;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        m_toDevice = painter.combinedTransform();
        for (const auto& item : page.items) {
            if (item.kind == ItemKind::Fill) {
                for (const QRectF& fill : item.fills) {
                    painter.fillRect(fill, Qt::black);
                }
                continue;
            }
            if (item.kind == ItemKind::Line) {
                QPen pen(Qt::black, std::max(1, item.lineWidth),
                         item.lineStyle == LineStyle::Dotted ? Qt::DotLine : Qt::SolidLine,
                         Qt::FlatCap);
                painter.setPen(pen);
                const QRect& r = item.rect;
                painter.drawLine(QPointF(r.x(), r.y()),
                                 QPointF(r.x() + r.width(), r.y() + r.height()));
                continue;
            }
            if (!item.lines.empty()) {
                PaintText(item);
            }
        }
        painter.restore();
    }

  private:
    struct Line {
        int count = 0;
        std::unique_ptr<ShapedLine> shaped;
    };
    struct Face {
        Face(const Font& f, const QPaintDevice* device)
            : key(f), font(device != nullptr ? QFont(MakeQFont(f), device) : MakeQFont(f)) {}
        Font key;
        QFont font;
        std::unordered_map<QString, Line> lines;
    };

    Face& GetFace(const Font& font) {
        for (auto& face : m_faces) {
            if (face->key == font) {
                return *face;
            }
        }
        m_faces.push_back(std::make_unique<Face>(font, m_painter.device()));
        return *m_faces.back();
    }

    const ShapedLine& Shape(Face& face, const QString& text) {
        const auto it = face.lines.find(text);
        if (it == face.lines.end() || it->second.count < 2 || m_kept >= kMaxKept) {
            m_scratch.push_back(std::make_unique<ShapedLine>(text, face.font));
            return *m_scratch.back();
        }
        if (!it->second.shaped) {
            it->second.shaped = std::make_unique<ShapedLine>(text, face.font);
            ++m_kept;
        }
        return *it->second.shaped;
    }

    // Clipping to the box changes nothing when every glyph lies well inside it.
    bool InsideBox(const PlacedItem& item, const std::vector<const ShapedLine*>& shaped) const {
        const QRectF box = m_toDevice.mapRect(QRectF(item.rect));
        for (size_t k = 0; k < shaped.size(); ++k) {
            // Two twips for the rounding of glyph bounds; above and below a
            // pixel at 72 dpi as well, since viewers fit glyph heights to their
            // pixels. Then a pixel of the device.
            const QRectF ink =
                shaped[k]->Ink().translated(item.lines[k].baseline).adjusted(-2, -20, 2, 20);
            if (!box.contains(m_toDevice.mapRect(ink).adjusted(-1, -1, 1, 1))) {
                return false;
            }
        }
        return true;
    }

    void PaintText(const PlacedItem& item) {
        QPainter& painter = m_painter;
        Face& face = GetFace(item.font);
        painter.setPen(Qt::black);
        // The underline is not among the glyphs, and other texts than plain
        // Latin-1 (tabs, right to left, combining marks): the painter's own way.
        const bool own = !item.font.underline &&
                         std::all_of(item.lines.begin(), item.lines.end(),
                                     [](const TextLine& line) { return PlainLatin1(line.text); });
        if (!own) {
            painter.save();
            painter.setClipRect(item.rect);
            painter.setFont(face.font);
            for (const auto& line : item.lines) {
                painter.drawText(line.baseline, line.text);
            }
            painter.restore();
            return;
        }
        m_scratch.clear();
        std::vector<const ShapedLine*> shaped;
        shaped.reserve(item.lines.size());
        for (const auto& line : item.lines) {
            shaped.push_back(&Shape(face, line.text));
        }
        // A clip per item makes painting, above all into a PDF, several times
        // slower; most texts lie inside their boxes and need none. For a long
        // text one clip costs less than the bounds of all its glyphs.
        constexpr size_t kMaxMeasured = 8;
        const bool clip = shaped.size() > kMaxMeasured || !InsideBox(item, shaped);
        if (clip) {
            painter.save();
            painter.setClipRect(item.rect);
        }
        for (size_t k = 0; k < shaped.size(); ++k) {
            shaped[k]->Paint(painter, item.lines[k].baseline);
        }
        if (clip) {
            painter.restore();
        }
    }

    // Shaped lines kept for reuse at most; more would hold memory for little.
    static constexpr int kMaxKept = 4096;

    QPainter& m_painter;
    QTransform m_toDevice;
    std::vector<std::unique_ptr<Face>> m_faces;          // a report has a handful of fonts
    std::vector<std::unique_ptr<ShapedLine>> m_scratch;  // lines of the current item not kept
    int m_kept = 0;
};

}  // namespace

void PaintPage(QPainter& painter, const Page& page) {
    PagePainter pages(painter);
    pages.Expect(page);
    pages.Paint(page);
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
    PagePainter pages(painter);
    for (int i = first; i <= last; ++i) {
        pages.Expect(document.pages[static_cast<size_t>(i)]);
    }
    for (int i = first; i <= last; ++i) {
        if (i > first && !device.newPage()) {
            painter.end();
            return false;
        }
        painter.resetTransform();
        painter.scale(sx, sy);
        pages.Paint(document.pages[static_cast<size_t>(i)]);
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
