#pragma once
// Where the program's dialogs and windows appear. A worker's desktop has a
// window manager, under which the active window is briefly none while one
// window gives way to the next (an input box closing, the next one opening):
// a dialog takes the window that opened it as its owner, never "whatever is
// active", and so opens over it.

class QWidget;

namespace ui {

// The owner of a dialog opened now: the innermost modal window (the one whose
// command opened the dialog), else the active window, else the program's main
// window; nullptr when the program shows no window.
QWidget* DialogOwner();

// Puts a top-level `window` centred over `owner`'s window, within the screen.
// Qt does so by itself only for dialogs.
void PlaceOver(QWidget& window, const QWidget* owner);

}  // namespace ui
