// The preview window under the offscreen platform: paging, zoom, saving as PDF.
#include "SampleReport.h"

#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/report/Layout.h"
#include "platform/report/ReportPreview.h"
#include "support/TmpBase.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace report;
using namespace reporttest;

namespace {

// Three groups of 12, 7 and 3 rows, one page each, as the page count checked below confirms.
Document ThreePages() {
    Report r = SampleReport();
    r.SetCaption(QStringLiteral("lblList"), QStringLiteral("L-100\r\nL-200\r\n"));
    return Layout(r, SampleData({12, 7, 3}));
}

// Finds a child by both type and object name. A miss is recorded as a failure but still returns
// null, so callers assert on the pointer before they use it.
template <typename T>
T* Child(QWidget& w, const char* name) {
    T* child = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

}  // namespace

TEST(ReportPreview, PagesAndPaging) {
    ReportPreview preview(ThreePages());
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("Sample"));
    ASSERT_EQ(preview.PageCount(), 3);

    auto* label = Child<QLabel>(preview, "lblPage");
    auto* first = Child<QToolButton>(preview, "btnFirst");
    auto* previous = Child<QToolButton>(preview, "btnPrevious");
    auto* next = Child<QToolButton>(preview, "btnNext");
    auto* last = Child<QToolButton>(preview, "btnLast");
    ASSERT_TRUE(label && first && previous && next && last);

    struct Step {
        QToolButton* button;
        int page;  // 0-based, after the click
    };
    // The preview opens on its first page, where both ways back are disabled.
    EXPECT_EQ(label->text(), QStringLiteral("Seite 1 von 3"));
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_FALSE(first->isEnabled());
    // Runs through pages 1, 2, 1, 2, 0, 2, reaching the last page by both "next" and "last". It
    // has to end on page 2, because the check after the loop pages on from there.
    const Step steps[] = {{next, 1}, {next, 2}, {previous, 1}, {last, 2}, {first, 0}, {last, 2}};
    for (const Step& s : steps) {
        QTest::mouseClick(s.button, Qt::LeftButton);
        EXPECT_EQ(preview.CurrentPage(), s.page);
        // The label counts from 1 while CurrentPage counts from 0, so page 2 reads "Seite 3 von
        // 3".
        EXPECT_EQ(label->text(), QStringLiteral("Seite %1 von 3").arg(s.page + 1));
        EXPECT_EQ(previous->isEnabled(), s.page > 0);
        EXPECT_EQ(next->isEnabled(), s.page < 2);
        EXPECT_EQ(last->isEnabled(), s.page < 2);
    }
    // Paging stops at the ends.
    preview.NextPage();
    EXPECT_EQ(preview.CurrentPage(), 2);
    // The methods are called directly because a click on a disabled button does nothing and would
    // not test the limit itself.
    preview.FirstPage();
    preview.PreviousPage();
    EXPECT_EQ(preview.CurrentPage(), 0);
}

TEST(ReportPreview, ZoomFitsAndScales) {
    ReportPreview preview(ThreePages());
    // This window is flatter than an A4 sheet, whose height is about 1.41 times its width. A page
    // fitted to the width is therefore taller than the viewport, which sets FitWidth apart from
    // FitPage below.
    preview.resize(700, 800);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    auto* scroll = Child<QScrollArea>(preview, "scrollPage");
    auto* zoom = Child<QComboBox>(preview, "cboZoom");
    ASSERT_TRUE(scroll && zoom);
    QWidget* view = preview.PageWidget();
    const QSize paper = A4Portrait();

    // Default: the whole page in the window.
    EXPECT_EQ(preview.ZoomMode(), ReportPreview::Zoom::FitPage);
    EXPECT_LE(view->width(), scroll->viewport()->width());
    EXPECT_LE(view->height(), scroll->viewport()->height());

    preview.SetZoom(ReportPreview::Zoom::FitWidth);
    EXPECT_LE(view->width(), scroll->viewport()->width());
    EXPECT_GT(view->height(), scroll->viewport()->height());
    EXPECT_EQ(zoom->currentText(), QStringLiteral("Seitenbreite"));

    preview.SetZoom(ReportPreview::Zoom::Percent, 100);
    const double at100 = preview.Scale();
    // The scale is pixels per twip, with 1440 twips to the inch: at 96 dpi, 100 % is 96 / 1440, or
    // about 0.067.
    EXPECT_DOUBLE_EQ(at100, preview.logicalDpiX() / 1440.0);
    const int width100 = view->width();
    // At 96 dpi an A4 width of about 11906 twips comes to some 794 pixels. The tolerance is in
    // pixels too.
    EXPECT_NEAR(width100, paper.width() * at100, 30);
    EXPECT_EQ(zoom->currentText(), QStringLiteral("100 %"));

    // Chosen in the box, as a person would.
    const int index200 = zoom->findText(QStringLiteral("200 %"));
    ASSERT_GE(index200, 0);
    zoom->setCurrentIndex(index200);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so the
    // test emits it by hand.
    emit zoom->activated(index200);
    EXPECT_EQ(preview.ZoomMode(), ReportPreview::Zoom::Percent);
    EXPECT_EQ(preview.ZoomPercent(), 200);
    EXPECT_DOUBLE_EQ(preview.Scale(), 2 * at100);
    EXPECT_NEAR(view->width(), 2 * paper.width() * at100, 30);

    const int fit = zoom->findText(QStringLiteral("Ganze Seite"));
    zoom->setCurrentIndex(fit);
    emit zoom->activated(fit);
    EXPECT_EQ(preview.ZoomMode(), ReportPreview::Zoom::FitPage);

    // Fitting follows the window's size.
    const double before = preview.Scale();
    preview.resize(1000, 1300);
    // Lets pending layout and resize events run before the new scale is read.
    QCoreApplication::processEvents();
    EXPECT_GT(preview.Scale(), before);
    EXPECT_LE(view->height(), scroll->viewport()->height());
}

TEST(ReportPreview, SavesAsPdfThroughTheFileDialog) {
    // Stands in for the real dialogs while in scope: names queued in fileNames answer file
    // requests, and requests and messages are recorded for the checks.
    ui::ScopedScriptedDialogs dialogs;
    ReportPreview preview(ThreePages());
    const QString chosen = TmpBase() + QStringLiteral("/saved");  // no suffix typed
    QFile::remove(chosen + QStringLiteral(".pdf"));
    dialogs->fileNames.push_back(chosen);
    auto* save = Child<QPushButton>(preview, "btnSavePdf");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), QStringLiteral("Als PDF speichern"));
    // click() runs the connected slots before it returns, so the request and the file can be
    // checked straight away.
    save->click();
    ASSERT_EQ(dialogs->fileRequests.size(), 1u);
    EXPECT_EQ(dialogs->fileRequests[0].kind, QStringLiteral("save"));
    EXPECT_EQ(dialogs->fileRequests[0].title, QStringLiteral("Als PDF speichern"));
    // The suggested name is the report's title, "Sample", with the suffix added.
    EXPECT_EQ(dialogs->fileRequests[0].nameOrFilter, QStringLiteral("Sample.pdf"));
    // The suffix missing from the chosen name has to be added on saving: "/saved" becomes
    // "/saved.pdf".
    QFile pdf(chosen + QStringLiteral(".pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Every PDF starts with these five bytes, so an empty or foreign file fails here.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_TRUE(dialogs->messages.empty());

    // Cancelled: nothing written, nothing said.
    EXPECT_FALSE(preview.SaveAsPdf());
    EXPECT_TRUE(dialogs->messages.empty());

    // A file that cannot be written is reported, not passed over.
    dialogs->fileNames.push_back(TmpBase() + QStringLiteral("/no-such-dir/x.pdf"));
    EXPECT_FALSE(preview.SaveAsPdf());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    // The message has to name the path, so that the user learns which file failed.
    EXPECT_TRUE(dialogs->messages[0].text.contains(QStringLiteral("no-such-dir/x.pdf")));
}

// Leaves two PNG files in the temporary directory to be looked at. The test itself checks only
// that they can be made and saved and that the page is not blank.
TEST(ReportPreview, PictureOfAPageForPeople) {
    ReportPreview preview(ThreePages());
    preview.resize(900, 1200);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    preview.SetZoom(ReportPreview::Zoom::FitWidth);
    const QImage page = preview.PageWidget()->grab().toImage();
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(page.save(TmpBase() + QStringLiteral("/preview-page1.png")));
    EXPECT_TRUE(preview.grab().save(TmpBase() + QStringLiteral("/preview-window.png")));
    // Something was painted on the white sheet: dark pixels in the text area.
    int dark = 0;
    // Scans the band from a tenth to a third of the height: rows 120 to 399 of a page 1200 pixels
    // high.
    for (int y = page.height() / 10; y < page.height() / 3; ++y) {
        for (int x = 0; x < page.width(); ++x) {
            // qGray runs from 0 for black to 255 for white, so white paper and light greys are not
            // counted.
            dark += qGray(page.pixel(x, y)) < 100 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 100);
}
