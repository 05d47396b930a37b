#pragma once
// Preview window of a laid-out report: one page at a time as it will print,
// with paging, zoom, printing and saving as PDF.

#include "Layout.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QScrollArea;
class QToolButton;
class QPushButton;

namespace report {

class PageView;

class ReportPreview : public QDialog {
    Q_OBJECT
  public:
    enum class Zoom { FitPage, FitWidth, Percent };

    explicit ReportPreview(Document document, QWidget* parent = nullptr);
    ~ReportPreview() override;

    const Document& document() const { return m_document; }
    int PageCount() const { return static_cast<int>(m_document.pages.size()); }
    int CurrentPage() const { return m_page; }  // 0-based
    // "Seite x von n" as the window shows it.
    QString PageText() const;

    void ShowPage(int index);
    void FirstPage() { ShowPage(0); }
    void PreviousPage() { ShowPage(m_page - 1); }
    void NextPage() { ShowPage(m_page + 1); }
    void LastPage() { ShowPage(PageCount() - 1); }

    // Percent is used with Zoom::Percent only; 100 % is the paper's real size
    // on the screen.
    void SetZoom(Zoom mode, int percent = 100);
    Zoom ZoomMode() const { return m_zoom; }
    int ZoomPercent() const { return m_percent; }
    // Screen pixels per twip at the current zoom.
    double Scale() const;
    // The widget that shows the page (for grabbing a picture of it).
    QWidget* PageWidget() const;

    // The printer the print dialog offers first; the system's default when
    // empty or when no such printer is there any more.
    void SetPrinterName(const QString& name) { m_printerName = name; }
    const QString& PrinterName() const { return m_printerName; }

    // Asks for a printer, then prints the chosen pages.
    void PrintDocument();
    // Asks for a file name and writes the report as PDF; false when cancelled
    // or the file could not be written (the latter is reported).
    bool SaveAsPdf();

  signals:
    // The pages went to this printer (not into a file) without a fault.
    void Printed(const QString& printerName);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing hands the keys back to the window that opened the preview, so
    // the next scan goes there (without a window manager nobody else does).
    void done(int result) override;

  private:
    void UpdateScale();
    void UpdateControls();
    void ZoomChosen(int index);
    QString ProposedFileName() const;

    Document m_document;
    QString m_printerName;
    int m_page = 0;
    Zoom m_zoom = Zoom::FitPage;
    int m_percent = 100;

    QToolButton* m_first = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_last = nullptr;
    QLabel* m_pageLabel = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_savePdf = nullptr;
    QPushButton* m_close = nullptr;
    QScrollArea* m_scroll = nullptr;
    PageView* m_view = nullptr;
};

}  // namespace report
