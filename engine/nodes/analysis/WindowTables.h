// Window tables of the spectrum analyser: one table of 2^order floats per
// window_function value and FFT order (6-16), periodic (sample j of N at
// 2 pi j / N), built on first use and kept for the life of the process.
// Values without a family of their own (1, and any unknown value) get the
// rectangular window. Model thread (made under a lock); the tables are then
// read anywhere.
#pragma once

#include <cstdint>

namespace zrv::core {

inline constexpr int32_t kMinimumWindowOrder = 6;
inline constexpr int32_t kMaximumWindowOrder = 16;

// The table of (window, order), order held to 6-16. Throws std::bad_alloc.
const float* windowTable(int32_t window, int32_t order);

} // namespace zrv::core
