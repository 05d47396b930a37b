#include "Paint.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrinter>
#include <QSaveFile>
#include <algorithm>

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

}  // namespace

void PaintPage(QPainter& painter, const Page& page) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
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
        painter.save();
        painter.setClipRect(item.rect);
        painter.setPen(Qt::black);
        painter.setFont(MakeQFont(item.font));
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
