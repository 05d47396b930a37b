#pragma once
// A one-line entry that takes Tab as Enter takes it: scanners are often set to
// send Tab after the code. A Tab before any character (a scanner's prefix) is
// swallowed, so that the value after it goes into the entry, not the focus to
// the next control.

#include <QObject>
#include <functional>

class QLineEdit;

namespace ui {

class TabEndsEntry : public QObject {
  public:
    // Watches `field` (and is owned by it); `ended` runs when Tab (either way)
    // ends a value that is not empty.
    TabEndsEntry(QLineEdit& field, std::function<void()> ended);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit& m_field;
    std::function<void()> m_ended;
};

}  // namespace ui
