/*
 * An event filter on a line edit calls back on Tab or Backtab before Qt can use the key to move
 * the focus.
 */
#include "TabEndsEntry.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace ui {

TabEndsEntry::TabEndsEntry(QLineEdit& field, std::function<void()> ended)
    : QObject(&field), m_field(field), m_ended(std::move(ended)) {
    field.installEventFilter(this);
}

bool TabEndsEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // The text is not trimmed, so a lone blank counts as a value.
            if (!m_field.text().isEmpty()) {
                m_ended();
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
