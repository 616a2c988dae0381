// The window table of the FFT atoms and the spectrum analyser: one block of
// kWindowBlockFloats floats per window type id (0 ... 34, the enumeration's
// value ids; id 1 names no window and its block is zero). Within a block the
// window of length 2^m (m = 2 ... 16) starts at fftSizeOffset(m): 65536 at
// 0, 32768 at 65536, ..., 4 at 131064. The windows are periodic (k runs over
// 0 ... N - 1 with period N) and not normalised.
//
// createWindowTable builds the table once at start-up (the engine's ordered
// initialisation); it is read-only afterwards and read from any thread.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

inline constexpr int32_t kWindowTypes = 35;
inline constexpr int32_t kWindowMinOrder = 2;
inline constexpr int32_t kWindowMaxOrder = 16;
inline constexpr int32_t kWindowBlockFloats = 524260;

// Where the window of order m starts in its block: the sum of 2^i for
// i = m + 1 ... 16, 0 for m >= 16.
constexpr int32_t fftSizeOffset(int32_t m) noexcept
{
    return m >= kWindowMaxOrder ? 0 : (int32_t{2} << m) + fftSizeOffset(m + 1);
}
static_assert(fftSizeOffset(2) == 131064);

// w(type, k, n) in double precision, straight from the window's formula
// (0 for id 1 and ids outside 0 ... 34).
double windowValue(int32_t type, int32_t k, int32_t n) noexcept;

// Fills kWindowTypes blocks of kWindowBlockFloats floats at table.
void buildWindowTable(float* table) noexcept;

// Allocates and fills the process's table; false when it was there
// already. Throws std::bad_alloc. Start-up, one thread.
bool createWindowTable();
// Frees it (process exit, after every reader has stopped).
void destroyWindowTable() noexcept;

// The table, or null before createWindowTable. Any thread.
const float* windowTable() noexcept VANTOR_NONBLOCKING;
// The window of type id `type` and order m (2 ... 16), or null before the
// table exists or for an id or order outside the table.
const float* windowFor(int32_t type, int32_t order) noexcept VANTOR_NONBLOCKING;

} // namespace engine
