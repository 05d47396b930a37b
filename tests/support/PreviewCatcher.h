#pragma once
// Every report preview that opens while the catcher lives: what it showed,
// its first page painted once (what a person would see), then a click on
// "Schließen" (after `action`, when given).

#include "WindowWatch.h"
#include "platform/report/ReportPreview.h"

#include <QPushButton>

#include <deque>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

class PreviewCatcher {
  public:
    struct Seen {
        report::Document document;
        QWidget* owner = nullptr;
        bool modal = false;
        QString title;
    };

    explicit PreviewCatcher(std::function<void(report::ReportPreview&)> action = {})
        : m_watch([this, action = std::move(action)](report::ReportPreview& preview) {
              seen.push_back({preview.document(), preview.parentWidget(), preview.isModal(),
                              preview.windowTitle()});
              preview.PageWidget()->grab();
              if (action) {
                  action(preview);
              }
              if (auto* close = preview.findChild<QPushButton*>(QStringLiteral("btnClose"))) {
                  close->click();
              } else {
                  ADD_FAILURE() << "the preview has no \"Schließen\"";
                  preview.reject();
              }
          }) {}

    std::vector<Seen> seen;

    // What `control` printed on the first page of the last preview; a null
    // QString when it printed nothing there or no preview showed.
    QString LastText(const QString& control) const;

  private:
    WindowWatch<report::ReportPreview> m_watch;
};

// A catcher's action: the preview saves its report as `pdf`, the file dialog
// answered from `fileNames` (the scripted dialogs' answers).
inline std::function<void(report::ReportPreview&)> SaveAsPdf(std::deque<QString>& fileNames,
                                                             const QString& pdf) {
    return [&fileNames, pdf](report::ReportPreview& preview) {
        fileNames = {pdf};
        auto* save = preview.findChild<QPushButton*>(QStringLiteral("btnSavePdf"));
        ASSERT_NE(save, nullptr);
        save->click();
    };
}

// The text a control prints on a page; a null QString when it is not there.
inline QString TextOf(const report::Page& page, const QString& control) {
    const report::PlacedItem* item = page.Item(control);
    return item ? item->text : QString();
}

inline QString PreviewCatcher::LastText(const QString& control) const {
    if (seen.empty() || seen.back().document.pages.empty()) {
        return QString();
    }
    return TextOf(seen.back().document.pages.front(), control);
}
