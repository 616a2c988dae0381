// Element-wise mathematics over float arrays.
//
// Every routine evaluates in double precision and rounds once to float, so
// results are within about half a unit in the last place of the exact value
// (the measured worst case against the C library's scalar functions is given
// by the benchmark and pinned by the tests). src and dst may be the same
// array; other overlaps are not allowed. No allocation, no locks: safe on the
// audio thread. A count of 0 or less does nothing.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace platform::signal {

// e^x; overflow gives +inf, underflow 0.
void vectorExp(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING;
// ln x; 0 gives -inf, negative values NaN.
void vectorLn(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING;
// log10 x; 0 gives -inf, negative values NaN.
void vectorLog10(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING;
// sin x, x in radians; infinities give NaN.
void vectorSin(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING;
// tan x, x in radians; infinities give NaN. No float is an odd multiple of
// pi/2, so every finite argument has a finite result.
void vectorTan(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING;
// tanh x.
void vectorTanh(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING;

} // namespace platform::signal
