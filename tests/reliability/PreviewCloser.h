#pragma once
// Closes every report preview that opens while it lives, after noting the
// captions of the named labels on its first page and painting that page once
// (what a person would see). Polls from the event loop the preview runs.

#include "platform/report/ReportPreview.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <map>

namespace reliability {

class PreviewCloser {
  public:
    explicit PreviewCloser(QStringList controls) : m_controls(std::move(controls)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    int shown = 0;
    std::map<QString, QString> captions;  // of the last preview

  private:
    void Poll() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<report::ReportPreview*>(top);
            if (!preview || !preview->isVisible() || preview == m_current) {
                continue;
            }
            m_current = preview;
            ++shown;
            captions.clear();
            if (!preview->document().pages.empty()) {
                const report::Page& page = preview->document().pages.front();
                for (const QString& control : m_controls) {
                    if (const report::PlacedItem* item = page.Item(control)) {
                        captions[control] = item->text;
                    }
                }
            }
            preview->PageWidget()->grab();
            if (auto* close = preview->findChild<QPushButton*>(QStringLiteral("btnClose"))) {
                close->click();
            } else {
                preview->reject();
            }
        }
    }

    QStringList m_controls;
    QTimer m_timer;
    QPointer<report::ReportPreview> m_current;
};

}  // namespace reliability
