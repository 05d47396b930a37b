#pragma once
// A command button whose caption wraps onto further lines when it is wider
// than the button, as the classic command buttons do.

#include <QPushButton>

namespace ui {

class CommandButton : public QPushButton {
    Q_OBJECT
  public:
    explicit CommandButton(const QString& caption, QWidget* parent = nullptr)
        : QPushButton(caption, parent) {}

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The program's look: the classic dialog font (substituted where it is
// missing), for every window.
void ApplyProgramFont();

}  // namespace ui
