#pragma once
// Painting of laid-out pages. Preview, printer and PDF all go through
// PaintPage, so they show the same thing.

#include "Layout.h"

#include <QString>

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace report {

// Paints one page; the painter's coordinates must be twips with the origin at
// the paper's top left corner.
void PaintPage(QPainter& painter, const Page& page);

// Paints pages first..last (0-based, inclusive) onto a paged device whose
// paint area is the whole paper. False when painting could not start.
bool PaintDocument(const Document& document, QPagedPaintDevice& device, int first = 0,
                   int last = -1);

// Writes the document as a PDF file. False when the file cannot be written.
bool WritePdf(const Document& document, const QString& path);

// Sets the printer to the document's paper, portrait, painting on the whole sheet.
void PreparePrinter(const Document& document, QPrinter& printer);
// Prints the page range chosen on the printer (all pages when none was).
bool Print(const Document& document, QPrinter& printer);

}  // namespace report
