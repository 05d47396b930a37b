/*
 * Feeds a grid through key events sent to whichever widget holds the focus, so ShowActive has to
 * come before TypeAndEnter.
 */
#include "GridTyping.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace reliability {

namespace {

bool KeyByKey(const QString& text) {
    if (text.size() > 64) {
        return false;
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ShowActive(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

bool TypeAndEnter(QWidget* grid, const QString& text) {
    grid->setFocus(Qt::OtherFocusReason);
    if (!text.isEmpty()) {
        // Any printable key opens the cell editor with that character.
        const QString first = KeyByKey(text) ? text.left(1) : QStringLiteral("0");
        QTest::keyClicks(grid, first);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!editor || editor == grid) {
            return false;
        }
        if (KeyByKey(text)) {
            // The grid passed on the first character already: of "100001" only "00001" is still to
            // come.
            QTest::keyClicks(editor, text.mid(1));
        } else {
            // Replaces the "0" that was typed just to open the editor.
            editor->setText(text);
        }
    }
    // Looked up again, since with empty text no editor was opened and Enter goes to the grid.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
    QTest::keyClick(target, Qt::Key_Return);
    return true;
}

}  // namespace reliability
