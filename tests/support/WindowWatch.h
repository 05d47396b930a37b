#pragma once
// The windows a command opens and waits in (a report's preview, a message or
// a print dialog), answered by the test as a worker would: found from the
// event loop, which the command's own modal loop keeps running.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

// Calls `act` once each time a window of type T shows while the watch lives,
// looking every `intervalMs`. `act` may run a modal loop of its own.
template <class T>
class WindowWatch {
  public:
    explicit WindowWatch(std::function<void(T&)> act, int intervalMs = 5) : m_act(std::move(act)) {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start();
    }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

  private:
    void Look() {
        std::erase_if(m_shown, [](const QPointer<T>& w) { return !w || !w->isVisible(); });
        std::vector<QPointer<T>> found;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (T* w = qobject_cast<T*>(top); w && w->isVisible()) {
                found.emplace_back(w);
            }
        }
        for (const QPointer<T>& w : found) {
            if (w && w->isVisible() &&
                std::find(m_shown.begin(), m_shown.end(), w) == m_shown.end()) {
                m_shown.push_back(w);
                m_act(*w);
            }
        }
    }

    std::function<void(T&)> m_act;
    std::vector<QPointer<T>> m_shown;  // seen, still on the screen
    QTimer m_timer;
};
