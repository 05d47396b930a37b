#pragma once
// A worker at the desktop of the `desktop` fixture (scripts/xsession): keys and
// clicks go through the X server, to whichever window the window manager has
// given the focus, as a scanner's and a mouse's do; windows are found as the
// worker sees them, by their title on the screen.
//
// The program's commands block in modal dialogs of their own, so the worker
// runs beside the test on a thread of its own (Worker), using nothing but the
// X server, while the test calls the command.

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace desktop {

inline QString Xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000)) {
        ADD_FAILURE() << "xdotool " << args.join(u' ').toStdString() << " did not end";
        return QString();
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Types `text` as a scanner in keyboard mode does; "\t" and "\n" are Tab and Enter.
inline void Type(const QString& text) {
    QString run;
    const auto flush = [&] {
        if (!run.isEmpty()) {
            Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("2"),
                     QStringLiteral("--"), run});
            run.clear();
        }
    };
    for (const QChar c : text) {
        if (c == u'\t' || c == u'\n') {
            flush();
            Xdotool({QStringLiteral("key"),
                     c == u'\t' ? QStringLiteral("Tab") : QStringLiteral("Return")});
        } else {
            run += c;
        }
    }
    flush();
}

inline void Click(QPoint global) {
    Xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// A window on the screen: its X id and where it is.
struct Window {
    QString id;
    QRect geometry;
    explicit operator bool() const { return !id.isEmpty(); }
};

inline QRect GeometryOf(const QString& id) {
    QRect r;
    const QString shell =
        Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    for (const QString& line : shell.split(u'\n')) {
        const int eq = static_cast<int>(line.indexOf(u'='));
        const QString key = line.left(eq);
        const int value = line.mid(eq + 1).toInt();
        if (key == u"X") {
            r.moveLeft(value);
        } else if (key == u"Y") {
            r.moveTop(value);
        } else if (key == u"WIDTH") {
            r.setWidth(value);
        } else if (key == u"HEIGHT") {
            r.setHeight(value);
        }
    }
    return r;
}

// Waits until a window titled exactly `title` shows (the newest of them).
inline Window WaitForWindow(const QString& title, int ms = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const QStringList ids =
            Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"),
                     QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')})
                .split(u'\n', Qt::SkipEmptyParts);
        if (!ids.isEmpty()) {
            return {ids.last(), GeometryOf(ids.last())};
        }
        QThread::msleep(50);
    }
    ADD_FAILURE() << "no window \"" << title.toStdString() << "\" within " << ms << " ms";
    return {};
}

// Whether `dialog` opened over `window`: its middle within the window.
inline bool Over(const Window& dialog, const Window& window) {
    return window.geometry.contains(dialog.geometry.center());
}

// Message and input boxes still open a while after the worker is done were
// not answered as they should be: closed with a failure, again and again
// while `guard` lives, so that the command waiting in them ends instead of
// the test hanging.
inline void CloseDialogsLeftOpen(QObject* guard) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() &&
            (qobject_cast<QMessageBox*>(top) || qobject_cast<QInputDialog*>(top))) {
            ADD_FAILURE() << "left open: \"" << top->windowTitle().toStdString() << "\"";
            static_cast<QDialog*>(top)->reject();
        }
    }
    QTimer::singleShot(1000, guard, [guard] { CloseDialogsLeftOpen(guard); });
}

// The worker's steps, on a thread of their own; Finish() runs the program's
// events until they are done.
class Worker {
  public:
    explicit Worker(std::function<void()> steps)
        : m_thread([this, steps = std::move(steps)] {
              steps();
              m_done = true;
              QObject* guard = m_guard.get();
              QMetaObject::invokeMethod(
                  guard,
                  [guard] {
                      QTimer::singleShot(3000, guard, [guard] { CloseDialogsLeftOpen(guard); });
                  },
                  Qt::QueuedConnection);
          }) {}
    ~Worker() {
        Finish();
        if (m_thread.joinable()) {
            m_thread.join();  // its waits are bounded
        }
    }
    bool Finish(int ms = 60000) {
        const bool done = QTest::qWaitFor([this] { return m_done.load(); }, ms);
        if (done && m_thread.joinable()) {
            m_thread.join();
        }
        return done;
    }

  private:
    std::atomic<bool> m_done{false};
    std::unique_ptr<QObject> m_guard =
        std::make_unique<QObject>();  // the check goes with the worker
    std::thread m_thread;
};

}  // namespace desktop
