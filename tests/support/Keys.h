#pragma once
// Keys as a scanner in keyboard mode and a worker's keyboard give them: real
// key events to the widget that has the focus. While the application knows
// none (the offscreen platform activates a window shown again without telling
// it), they go to the window the system gives the keys, which hands them to
// the widget that has the focus inside it, as it does a scanner's.

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace keys {

// One key pressed and let go.
inline void Click(Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers) {
    if (QWidget* focus = QApplication::focusWidget()) {
        QTest::sendKeyEvent(QTest::Click, focus, key, text, modifiers);
    } else if (QWindow* window = QGuiApplication::focusWindow()) {
        QTest::sendKeyEvent(QTest::Click, window, key, text, modifiers);
    } else {
        ADD_FAILURE() << "no widget has the focus";
    }
}

// Types `text` key by key; a tab in it is the Tab key, as a scanner sends it.
inline void Type(const QString& text) {
    for (const QChar c : text) {
        if (c == u'\t') {
            Click(Qt::Key_Tab, QString(c), Qt::NoModifier);
            continue;
        }
        const ushort u = c.unicode();
        const int key = (u >= 0x20 && u < 0x7f) ? QChar(u).toUpper().unicode()
                                                : static_cast<int>(Qt::Key_unknown);
        Click(static_cast<Qt::Key>(key), QString(c), Qt::NoModifier);
    }
}

inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const char ascii = QTest::keyToAscii(key);
    Click(key, ascii ? QString(QChar::fromLatin1(ascii)) : QString(), modifiers);
}

// A scan: the characters, then Enter; many scanners end with Tab instead.
inline void Scan(const QString& text, Qt::Key end = Qt::Key_Return) {
    Type(text);
    PressKey(end);
}

}  // namespace keys
