// Four single-precision lanes in one SSE register: one filter channel per
// lane, every lane computed alike. Loads and stores are explicit (unaligned
// forms: a block's frames are 16-byte aligned, state views need not be);
// min and max keep the SSE operand rule (NaN in either gives the second
// operand). No operator fuses or reorders: each is one instruction, so the
// kernels' grouping is the order of evaluation.
#pragma once

#include <xmmintrin.h>

namespace zrv::common_atoms::svf {

struct Lanes {
    __m128 v;

    static Lanes load(const float* p) noexcept { return {_mm_loadu_ps(p)}; }
    // One value on every lane.
    static Lanes splat(float x) noexcept { return {_mm_set1_ps(x)}; }
    static Lanes broadcast(const float* p) noexcept { return {_mm_load1_ps(p)}; }
    static Lanes zero() noexcept { return {_mm_setzero_ps()}; }
    void store(float* p) const noexcept { _mm_storeu_ps(p, v); }

    friend Lanes operator+(Lanes a, Lanes b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
    friend Lanes operator-(Lanes a, Lanes b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
    friend Lanes operator*(Lanes a, Lanes b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
    // a < b ? a : b, lane by lane.
    friend Lanes min(Lanes a, Lanes b) noexcept { return {_mm_min_ps(a.v, b.v)}; }
    // a > b ? a : b, lane by lane.
    friend Lanes max(Lanes a, Lanes b) noexcept { return {_mm_max_ps(a.v, b.v)}; }
    // Whether every lane compares equal to 0.
    friend bool allZero(Lanes a) noexcept { return _mm_movemask_ps(_mm_cmpeq_ps(a.v, _mm_setzero_ps())) == 0xF; }
};

} // namespace zrv::common_atoms::svf
