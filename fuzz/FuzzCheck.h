#pragma once
// What the fuzz targets share: reading the input as text two ways, and a
// check that stops the run (libFuzzer keeps the input) when a property fails.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

// The bytes as UTF-8 (what a scanner or keyboard delivers; invalid sequences
// become U+FFFD) ...
inline QString Utf8(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// ... and as raw UTF-16 units, so lone surrogates and every code unit occur.
inline QString Utf16(const std::uint8_t* data, std::size_t size) {
    QString s(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(s.data(), data, (size / 2) * 2);
    return s;
}

[[noreturn]] inline void Fail(const char* what, const QString& input) {
    std::fprintf(stderr, "property failed: %s\ninput (UTF-8): %s\n", what,
                 input.toUtf8().constData());
    std::abort();
}

inline void Require(bool condition, const char* what, const QString& input) {
    if (!condition) {
        Fail(what, input);
    }
}

}  // namespace fuzz
