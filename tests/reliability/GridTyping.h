#pragma once
// Input as a worker gives it: text into a data grid's current cell and Enter,
// through the real widgets (the window must be shown and active).

#include <QString>

class QWidget;

namespace reliability {

// Types `text` into the focused grid's current cell and presses Enter. Short
// printable text goes key by key as a scanner sends it; anything else (control
// characters, very long text) is put into the cell editor at once, as a paste
// would. The empty text is just Enter. Returns false when no cell editor opened.
bool TypeAndEnter(QWidget* grid, const QString& text);

// Shows `window`, makes it the active window and waits until it is.
bool ShowActive(QWidget* window);

}  // namespace reliability
