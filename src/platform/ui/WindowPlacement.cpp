/*
 * Picks the window a new dialog belongs to, and centres one window over another, shifted where
 * needed to stay within the usable screen area.
 */
#include "WindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace ui {

QWidget* DialogOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    // Between two windows: the visible window that no other window owns.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Dialogs, popups and tool windows have other window types and are passed over.
        if (top->isVisible() && top->isWindow() && !top->parentWidget() &&
            top->windowType() == Qt::Window) {
            return top;
        }
    }
    return nullptr;
}

void PlaceOver(QWidget& window, const QWidget* owner) {
    if (!owner) {
        return;
    }
    const QRect over = owner->window()->frameGeometry();
    QRect placed(QPoint(0, 0), window.frameGeometry().size());
    placed.moveCenter(over.center());
    if (const QScreen* screen = owner->window()->screen()) {
        const QRect area = screen->availableGeometry();
        // The lower bound is applied last, so a window larger than the area keeps its left and top
        // edges on screen.
        placed.moveLeft(
            std::max(area.left(), std::min(placed.left(), area.right() - placed.width())));
        placed.moveTop(
            std::max(area.top(), std::min(placed.top(), area.bottom() - placed.height())));
    }
    window.move(placed.topLeft());
}

}  // namespace ui
