// Four single-precision lanes in one SSE register: one filter channel per
// lane, every lane computed alike. Loads and stores are explicit (unaligned
// forms: a block's frames are 16-byte aligned, state views need not be);
// the narrow forms move 8 or 4 bytes, into zeroed lanes on loading, so a
// two- or one-channel frame is read and written without touching its
// neighbours;
// min and max keep the SSE operand rule (NaN in either gives the second
// operand). No operator fuses or reorders: each is one instruction, so the
// kernels' grouping is the order of evaluation.
#pragma once

#include <cstdint>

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
    // Lanes 0 .. Width - 1 from p (Width 4, 2 or 1), the others 0.
    template <int32_t Width>
    static Lanes loadFirst(const float* p) noexcept
    {
        static_assert(Width == 4 || Width == 2 || Width == 1);
        if constexpr (Width == 4)
            return load(p);
        else if constexpr (Width == 2)
            return {_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p))};
        else
            return {_mm_load_ss(p)};
    }
    // Lanes 0 .. Width - 1 to p.
    template <int32_t Width>
    void storeFirst(float* p) const noexcept
    {
        static_assert(Width == 4 || Width == 2 || Width == 1);
        if constexpr (Width == 4)
            store(p);
        else if constexpr (Width == 2)
            _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
        else
            _mm_store_ss(p, v);
    }
    // Lanes 2 .. 1 + Width to p (Width 2 or 1).
    template <int32_t Width>
    void storeUpper(float* p) const noexcept
    {
        static_assert(Width == 2 || Width == 1);
        if constexpr (Width == 2)
            _mm_storeh_pi(reinterpret_cast<__m64*>(p), v);
        else
            _mm_store_ss(p, _mm_movehl_ps(v, v));
    }
    // Lanes 0 - 1 of a, then lanes 0 - 1 of b.
    friend Lanes lowHalves(Lanes a, Lanes b) noexcept { return {_mm_movelh_ps(a.v, b.v)}; }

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
