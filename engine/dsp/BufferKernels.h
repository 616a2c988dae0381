// The one loop behind every element-wise AudioBuffer member.
//
// A member names its operation as a functor on groups of 4 floats and its
// operands as descriptions (a buffer with the result's layout, a mono buffer
// broadcast over the result's channels, a scalar). apply() turns each
// description into an accessor for the operand's actual form (per-sample
// samples, constant lanes, a mono per-sample stream, a splat), so the loop is
// instantiated once per combination of forms and holds no branches. When
// every accessor is constant the result is the 8 lanes computed once.
//
// Per-sample work runs over blocks of 8 floats (two groups of 4) and ends
// with up to two groups of 4, so up to 3 floats past frames x channels may be
// written (within the storage rounding of AudioBuffer). All loads of a block
// happen before its stores, so the destination may be an operand. Constant
// operands are read into registers before the first store, which is what
// lets a constant destination be read as it was.
#pragma once

#include "engine/dsp/AudioBuffer.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine::kernels {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

inline Float4 load4(const float* p) noexcept
{
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void store4(float* p, Float4 v) noexcept { std::memcpy(p, &v, sizeof(v)); }

inline Float4 splat(float v) noexcept { return Float4{v, v, v, v}; }

inline Int4 bits(Float4 v) noexcept { return std::bit_cast<Int4>(v); }
inline Float4 fromBits(Int4 v) noexcept { return std::bit_cast<Float4>(v); }

// --- the element-wise operations that several callers share ---------------
// min and max as AudioBuffer.h defines them: a NaN in either gives b.

struct Sum {
    Float4 operator()(Float4 a, Float4 b) const noexcept { return a + b; }
};
struct Difference {
    Float4 operator()(Float4 a, Float4 b) const noexcept { return a - b; }
};
struct Product {
    Float4 operator()(Float4 a, Float4 b) const noexcept { return a * b; }
};
struct Minimum {
    Float4 operator()(Float4 a, Float4 b) const noexcept { return a < b ? a : b; }
};
struct Maximum {
    Float4 operator()(Float4 a, Float4 b) const noexcept { return a > b ? a : b; }
};
struct Xor {
    Float4 operator()(Float4 a, Float4 b) const noexcept { return fromBits(bits(a) ^ bits(b)); }
};

// --- operand descriptions -------------------------------------------------

// A buffer with the result's channel count.
struct In {
    const AudioBuffer& buffer;
};

// A 1-channel buffer whose frame j serves every channel of result frame j.
struct Mono {
    const AudioBuffer& buffer;
    uint32_t channels; // the result's channel count
};

struct Scalar {
    float value;
};

// --- accessors: group H (0 or 1) of the 8-float block starting at float k ---

struct PerSample {
    static constexpr bool kConstant = false;
    const float* p;
    template <int H>
    Float4 get(size_t k) const noexcept
    {
        return load4(p + k + 4 * H);
    }
};

struct Lanes {
    static constexpr bool kConstant = true;
    Float4 lo;
    Float4 hi;
    template <int H>
    Float4 get(size_t) const noexcept
    {
        return H == 0 ? lo : hi;
    }
};

struct Splat {
    static constexpr bool kConstant = true;
    Float4 v;
    template <int H>
    Float4 get(size_t) const noexcept
    {
        return v;
    }
};

// A per-sample mono operand over C channels (C = 2, 4 or 8).
template <int C>
struct MonoPerSample {
    static constexpr bool kConstant = false;
    const float* p;
    template <int H>
    Float4 get(size_t k) const noexcept
    {
        if constexpr (C == 2) {
            const float* f = p + (k + 4 * H) / 2;
            return Float4{f[0], f[0], f[1], f[1]};
        } else if constexpr (C == 4) {
            return splat(p[(k + 4 * H) / 4]);
        } else {
            return splat(p[k / 8]);
        }
    }
};

template <class F>
void resolve(const In& o, F&& f)
{
    const float* s = o.buffer.samples();
    if (o.buffer.isConstant())
        f(Lanes{load4(s), load4(s + 4)});
    else
        f(PerSample{s});
}

template <class F>
void resolve(const Mono& o, F&& f)
{
    const float* s = o.buffer.samples();
    if (o.buffer.isConstant()) {
        f(Splat{splat(s[0])});
        return;
    }
    switch (o.channels) {
    case 1: f(PerSample{s}); break;
    case 2: f(MonoPerSample<2>{s}); break;
    case 4: f(MonoPerSample<4>{s}); break;
    default: f(MonoPerSample<8>{s}); break;
    }
}

template <class F>
void resolve(const Scalar& o, F&& f)
{
    f(Splat{splat(o.value)});
}

template <class F>
void resolveAll(F&& f)
{
    f();
}

template <class F, class First, class... Rest>
void resolveAll(F&& f, const First& first, const Rest&... rest)
{
    resolve(first, [&](const auto& acc) { resolveAll([&](const auto&... accs) { f(acc, accs...); }, rest...); });
}

// The accessors are taken by value: as locals they stay in registers, where
// references would be reloaded after every store to dst.
template <class Op, class... Acc>
void run(AudioBuffer& dst, uint32_t channels, int32_t frames, const Op op, const Acc... acc) noexcept VANTOR_NONBLOCKING
{
    float* out = dst.samples();
    if constexpr ((Acc::kConstant && ...)) {
        const Float4 lo = op(acc.template get<0>(0)...);
        const Float4 hi = op(acc.template get<1>(0)...);
        store4(out, lo);
        store4(out + 4, hi);
        dst.mode = 0;
    } else {
        dst.mode = static_cast<int32_t>(channels);
        const size_t count = frames > 0 ? static_cast<size_t>(frames) * channels : 0;
        size_t k = 0;
        for (; k + 8 <= count; k += 8) {
            const Float4 r0 = op(acc.template get<0>(k)...);
            const Float4 r1 = op(acc.template get<1>(k)...);
            store4(out + k, r0);
            store4(out + k + 4, r1);
        }
        if (k < count) {
            const Float4 r0 = op(acc.template get<0>(k)...);
            if (k + 4 < count) {
                const Float4 r1 = op(acc.template get<1>(k)...);
                store4(out + k + 4, r1);
            }
            store4(out + k, r0);
        }
    }
}

// dst = op(operands...) under the operand contract, the result having
// `channels` channels.
template <class Op, class... Operands>
void apply(AudioBuffer& dst, uint32_t channels, int32_t frames, const Op& op,
           const Operands&... operands) noexcept VANTOR_NONBLOCKING
{
    resolveAll([&](const auto&... acc) { run(dst, channels, frames, op, acc...); }, operands...);
}

// Calls f with In{b}, or with Mono{b, channels} when b has 1 channel and the
// result more.
template <class F>
void inOrMono(const AudioBuffer& b, uint32_t channels, F&& f)
{
    if (channels >= 2 && b.channels == 1)
        f(Mono{b, channels});
    else
        f(In{b});
}

} // namespace engine::kernels
