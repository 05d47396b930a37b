/*
 * Shows a laid-out document on screen one page at a time and sends it to a printer or a PDF file.
 * The dialog owns the document, the page index and the zoom; the page widget holds a reference to
 * that document and is told page and scale through Set. Paging and zoom changes store the new
 * state first, then hand Scale() to the widget and bring buttons, label and zoom box into line.
 * While a fitted zoom is on, a resize of the scroll area's viewport works out the scale again.
 * Printing and saving leave page and zoom as they are.
 */
#include "ReportPreview.h"

#include "Paint.h"

#include "platform/dialogs/DialogService.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace report {

namespace {

constexpr int kPad = 12;  // grey border around the page, pixels
// The steps the zoom box starts with; UpdateControls adds others when they come into use.
const int kPercents[] = {25, 50, 75, 100, 150, 200, 400};

}  // namespace

// Paints one page of the document at a given scale.
class PageView : public QWidget {
  public:
    PageView(const Document& document, QWidget* parent) : QWidget(parent), m_document(document) {
        setObjectName(QStringLiteral("pageView"));
        setAutoFillBackground(false);
    }

    // The widget takes a fixed size, so the scroll area scrolls it instead of stretching it. Sizes
    // are rounded up so that no part of the sheet is cut off: paper 11906 twips wide at 1/15 pixel
    // per twip gives 793.7, so 794 + 2 * 12 = 818 pixels.
    void Set(int page, double scale) {
        m_page = page;
        m_scale = scale;
        const QSize paper = m_document.paper;
        setFixedSize(static_cast<int>(std::ceil(paper.width() * scale)) + 2 * kPad,
                     static_cast<int>(std::ceil(paper.height() * scale)) + 2 * kPad);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Dark));
        // An empty document still has page index 0, so this test is what keeps the index below
        // from running past the end; just the grey ground is painted then.
        if (m_page < 0 || m_page >= static_cast<int>(m_document.pages.size())) {
            return;
        }
        const QSizeF paper = QSizeF(m_document.paper) * m_scale;
        const QRectF sheet(kPad, kPad, paper.width(), paper.height());
        // The shadow lies 3 pixels off the sheet, well inside the 12 pixel border, and goes first
        // so that the white sheet covers all but its edge.
        painter.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 80));
        painter.fillRect(sheet, Qt::white);
        // Moving before scaling keeps the border at kPad pixels at any zoom. From here on
        // PaintPage draws in the document's own units, twips, with the origin at the sheet's
        // corner.
        painter.translate(kPad, kPad);
        painter.scale(m_scale, m_scale);
        PaintPage(painter, m_document.pages[static_cast<size_t>(m_page)]);
    }

  private:
    // Refers to the dialog's member, not to a copy, so the document must stay in place for as long
    // as this widget paints.
    const Document& m_document;
    int m_page = 0;
    double m_scale = 0.05;
};

ReportPreview::ReportPreview(Document document, QWidget* parent)
    : QDialog(parent), m_document(std::move(document)) {
    setWindowTitle(m_document.title);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);

    auto makeTool = [this](const QString& name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        return b;
    };
    m_first =
        makeTool(QStringLiteral("btnFirst"), QStringLiteral("|<"), QStringLiteral("Erste Seite"));
    m_previous = makeTool(QStringLiteral("btnPrevious"), QStringLiteral("<"),
                          QStringLiteral("Vorige Seite"));
    m_next =
        makeTool(QStringLiteral("btnNext"), QStringLiteral(">"), QStringLiteral("Nächste Seite"));
    m_last =
        makeTool(QStringLiteral("btnLast"), QStringLiteral(">|"), QStringLiteral("Letzte Seite"));
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("lblPage"));

    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("cboZoom"));
    // The item data carries the meaning: 0 fits the page, -1 the width, a positive number is a
    // percentage. UpdateControls also relies on these two being items 0 and 1.
    m_zoomBox->addItem(QStringLiteral("Ganze Seite"), 0);
    m_zoomBox->addItem(QStringLiteral("Seitenbreite"), -1);
    for (int p : kPercents) {
        m_zoomBox->addItem(QStringLiteral("%1 %").arg(p), p);
    }

    m_print = new QPushButton(QStringLiteral("Drucken..."), this);
    m_print->setObjectName(QStringLiteral("btnPrint"));
    m_savePdf = new QPushButton(QStringLiteral("Als PDF speichern"), this);
    m_savePdf->setObjectName(QStringLiteral("btnSavePdf"));
    m_close = new QPushButton(QStringLiteral("Schließen"), this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    for (auto* b : {m_print, m_savePdf, m_close}) {
        // Push buttons in a dialog are auto-default, so Enter would otherwise press one of them,
        // such as the print button.
        b->setAutoDefault(false);
    }

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrollPage"));
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Takes m_document, not the constructor's parameter, which has been moved from by now.
    m_view = new PageView(m_document, m_scroll);
    m_scroll->setWidget(m_view);
    // A resize of the viewport reaches eventFilter through this, which needs m_scroll and m_view
    // to be set already.
    m_scroll->viewport()->installEventFilter(this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_first);
    bar->addWidget(m_previous);
    bar->addWidget(m_pageLabel);
    bar->addWidget(m_next);
    bar->addWidget(m_last);
    bar->addSpacing(16);
    bar->addWidget(m_zoomBox);
    bar->addStretch(1);
    bar->addWidget(m_print);
    bar->addWidget(m_savePdf);
    bar->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);

    connect(m_first, &QToolButton::clicked, this, [this] { FirstPage(); });
    connect(m_previous, &QToolButton::clicked, this, [this] { PreviousPage(); });
    connect(m_next, &QToolButton::clicked, this, [this] { NextPage(); });
    connect(m_last, &QToolButton::clicked, this, [this] { LastPage(); });
    // The activated signal comes from the user's choice alone. UpdateControls sets the index by
    // code, which would call back into SetZoom if currentIndexChanged were used here.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) { ZoomChosen(index); });
    connect(m_print, &QPushButton::clicked, this, [this] { PrintDocument(); });
    connect(m_savePdf, &QPushButton::clicked, this, [this] { SaveAsPdf(); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

    // About the paper's height on the screen, within the screen.
    QSize size(900, 1000);
    // Takes at most nine tenths of the free screen area: with 1920 x 1080 available the limit is
    // 1728 x 972, so the window becomes 900 x 972.
    if (const QScreen* s = screen()) {
        size = size.boundedTo(s->availableSize() * 9 / 10);
    }
    resize(size);
    UpdateScale();
    UpdateControls();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::done(int result) {
    // The base class hides the dialog first; only then is the owner's window activated. The close
    // button, Esc and the title bar's close all arrive here.
    QDialog::done(result);
    if (QWidget* owner = parentWidget()) {
        owner->window()->activateWindow();
    }
}

QString ReportPreview::PageText() const {
    return QStringLiteral("Seite %1 von %2")
        .arg(PageCount() == 0 ? 0 : m_page + 1)
        .arg(PageCount());
}

// The paging methods pass their target unchecked and count on the clamp here: PreviousPage on the
// first page asks for -1 and stays at 0.
void ReportPreview::ShowPage(int index) {
    // Without pages the upper bound of the clamp would be -1, below its lower bound, which
    // std::clamp does not allow.
    if (PageCount() == 0) {
        return;
    }
    m_page = std::clamp(index, 0, PageCount() - 1);
    m_view->Set(m_page, Scale());
    // A new page starts at its top, even if the last one was scrolled down.
    m_scroll->verticalScrollBar()->setValue(0);
    UpdateControls();
}

void ReportPreview::SetZoom(Zoom mode, int percent) {
    m_zoom = mode;
    // A fitted mode leaves m_percent alone, so ZoomPercent keeps giving the last percentage used.
    if (mode == Zoom::Percent) {
        m_percent = std::clamp(percent, 5, 1000);
    }
    UpdateScale();
    UpdateControls();
}

double ReportPreview::Scale() const {
    const QSize paper = m_document.paper;
    // Guards the divisions below against a paper without width or height.
    if (paper.isEmpty()) {
        return 0.05;
    }
    // The viewport's size as if no scroll bars were shown. With the current size, a bar that comes
    // or goes would change the scale, which could in turn bring the bar back.
    const QSize room = m_scroll->maximumViewportSize() - QSize(2 * kPad, 2 * kPad);
    switch (m_zoom) {
        case Zoom::FitPage:
            // The tighter side decides: room of 900 x 1000 for paper of 11906 x 16838 twips gives
            // 0.0756 and 0.0594, so 0.0594 is used. The lower limit keeps the scale positive when
            // the window is smaller than the border.
            return std::max(0.005, std::min(static_cast<double>(room.width()) / paper.width(),
                                            static_cast<double>(room.height()) / paper.height()));
        case Zoom::FitWidth: {
            // The vertical scroll bar will be needed then; leave room for it.
            const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
            return std::max(0.005, static_cast<double>(room.width() - bar) / paper.width());
        }
        case Zoom::Percent:
            break;
    }
    // Twips to inches to screen pixels: 100 % at 96 dpi is 96 / 1440, about 0.067 pixels per twip.
    return m_percent / 100.0 * logicalDpiX() / kTwipsPerInch;
}

QWidget* ReportPreview::PageWidget() const {
    return m_view;
}

void ReportPreview::UpdateScale() {
    m_view->Set(m_page, Scale());
}

void ReportPreview::UpdateControls() {
    const int n = PageCount();
    m_pageLabel->setText(PageText());
    m_first->setEnabled(m_page > 0);
    m_previous->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < n);
    m_last->setEnabled(m_page + 1 < n);
    m_print->setEnabled(n > 0);
    m_savePdf->setEnabled(n > 0);
    int index = 0;
    if (m_zoom == Zoom::FitWidth) {
        index = 1;
    } else if (m_zoom == Zoom::Percent) {
        // Percentages are at least 5 after SetZoom, so they cannot match the data 0 or -1 of the
        // two fitted items.
        index = m_zoomBox->findData(m_percent);
        if (index < 0) {
            // A percentage set by code, say 125, gets its own item at the end of the list. It
            // stays there, so the next search finds it and adds no second one.
            m_zoomBox->addItem(QStringLiteral("%1 %").arg(m_percent), m_percent);
            index = m_zoomBox->count() - 1;
        }
    }
    m_zoomBox->setCurrentIndex(index);
}

void ReportPreview::ZoomChosen(int index) {
    const int value = m_zoomBox->itemData(index).toInt();
    if (value == 0) {
        SetZoom(Zoom::FitPage);
    } else if (value < 0) {
        SetZoom(Zoom::FitWidth);
    } else {
        SetZoom(Zoom::Percent, value);
    }
}

bool ReportPreview::eventFilter(QObject* watched, QEvent* event) {
    // A percentage does not depend on the window's size, so only the fitted modes need a new
    // scale. The event is passed on in either case, as the scroll area has to see it too.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize &&
        m_zoom != Zoom::Percent) {
        UpdateScale();
    }
    return QDialog::eventFilter(watched, event);
}

void ReportPreview::PrintDocument() {
    if (PageCount() == 0) {
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    // A printer that has since been removed is passed over, which leaves the system's default in
    // place.
    if (!m_printerName.isEmpty() && QPrinterInfo::availablePrinterNames().contains(m_printerName)) {
        printer.setPrinterName(m_printerName);
    }
    // Comes after the choice of printer and before the dialog, so that the dialog opens with the
    // printer as prepared.
    PreparePrinter(m_document, printer);
#ifdef Q_OS_WIN
    // Without a printer the system's print dialog does not open, and says nothing.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        ui::MsgBox(QStringLiteral("Es ist kein Drucker eingerichtet: „%1“ kann nicht gedruckt "
                                  "werden. Bitte einen Drucker einrichten lassen oder das Dokument "
                                  "als PDF speichern.")
                       .arg(m_document.title));
        return;
    }
#endif
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, PageCount());
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Print is given just the document and the printer and cannot know which page is on show. The
    // choice is therefore turned into a range of one page, counted from 1: index 2 becomes 3 to 3.
    if (printer.printRange() == QPrinter::CurrentPage) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(m_page + 1, m_page + 1);
    }
    if (!Print(m_document, printer)) {
        ui::MsgBox(QStringLiteral("Der Druck ist fehlgeschlagen: „%1“ wurde nicht "
                                  "gedruckt. Bitte den Drucker prüfen (eingeschaltet, Papier, "
                                  "Verbindung) und noch einmal drucken.")
                       .arg(m_document.title));
        return;
    }
    // Output into a file is not remembered. A real printer is offered first the next time, and the
    // signal lets the owner keep its name beyond this window.
    if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty()) {
        m_printerName = printer.printerName();
        emit Printed(m_printerName);
    }
}

QString ReportPreview::ProposedFileName() const {
    QString name = m_document.title.trimmed();
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (QChar& c : name) {
        // Characters that Windows forbids in file names, and control characters, become
        // underscores: "Liste 1/2: A" gives "Liste 1_2_ A.pdf". A title that is blank after
        // trimming falls back to "Bericht.pdf".
        if (forbidden.contains(c) || c.unicode() < 0x20) {
            c = QLatin1Char('_');
        }
    }
    if (name.isEmpty()) {
        name = QStringLiteral("Bericht");
    }
    return name + QStringLiteral(".pdf");
}

bool ReportPreview::SaveAsPdf() {
    if (PageCount() == 0) {
        return false;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path =
        ui::Service().SaveFileName(QStringLiteral("Als PDF speichern"), folder, ProposedFileName());
    // An empty path means that the user cancelled, so no message is shown.
    if (path.isEmpty()) {
        return false;
    }
    // A name typed without an ending gets one: "Liste" becomes "Liste.pdf", while "Liste.txt" is
    // kept as typed.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".pdf");
    }
    if (!WritePdf(m_document, path)) {
        ui::MsgBox(QStringLiteral("Die PDF-Datei konnte nicht geschrieben werden:\n") + path);
        return false;
    }
    return true;
}

}  // namespace report
