#pragma once
// <windows.h> as every Windows-only part of the program includes it: without
// the min/max macros that break std::min and std::max, and without the rarely
// used parts of the API.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
