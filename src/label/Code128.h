#pragma once
// Code 128 symbols from libzint, as bars measured in modules (the narrowest
// bar's width), so that the label can place them at any module width.

#include <QString>
#include <stdexcept>
#include <vector>

namespace label {

// The text cannot be encoded (the library's own reason, in its words).
class BarcodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Bar {
    double start = 0;  // modules from the symbol's left edge
    double width = 0;  // modules
};

struct Barcode {
    int modules = 0;  // width of the symbol without its quiet zones
    std::vector<Bar> bars;
};

// Modules of white that a reader needs on each side of a Code 128 symbol.
inline constexpr int kQuietZoneModules = 10;

// Throws BarcodeError.
Barcode Code128(const QString& text);

}  // namespace label
