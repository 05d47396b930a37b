#pragma once
// The program's integer types: Long, a 32-bit signed number (device and box
// numbers), and Integer, a 16-bit signed number (counts).

#include <cstdint>

using Long = std::int32_t;
using Integer = std::int16_t;
