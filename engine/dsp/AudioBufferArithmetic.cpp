// The element-wise AudioBuffer members: each is one operation functor handed
// to the shared loop of BufferKernels.h with its operand descriptions.
#include "engine/dsp/AudioBuffer.h"

#include "engine/dsp/BufferKernels.h"
#include "platform/signal/VectorMath.h"

#include <xmmintrin.h>

namespace engine {

using kernels::apply;
using kernels::bits;
using kernels::Difference;
using kernels::Float4;
using kernels::fromBits;
using kernels::In;
using kernels::inOrMono;
using kernels::Int4;
using kernels::Maximum;
using kernels::Minimum;
using kernels::Mono;
using kernels::Product;
using kernels::Scalar;
using kernels::splat;
using kernels::Sum;
using kernels::Xor;

namespace {

// --- operations on groups of 4 floats ---------------------------------------

// a + b x c
struct AddProduct {
    Float4 operator()(Float4 a, Float4 b, Float4 c) const noexcept { return a + b * c; }
};
// a x b + c
struct ProductPlus {
    Float4 operator()(Float4 a, Float4 b, Float4 c) const noexcept { return a * b + c; }
};
// Equals 2a + 2b: the sum is formed first and then doubled, so lanes 0.25 and 0.5 give 1.5.
struct DoubledSum {
    Float4 operator()(Float4 a, Float4 b) const noexcept { return (a + b) * 2.0f; }
};
// Cubic crossfade: d is the destination, s the source, l the control.
struct CubicCrossfade {
    Float4 operator()(Float4 d, Float4 s, Float4 l) const noexcept
    {
        // t is l² - l - 1, which stays negative for l from 0 to 1 and is -1 at both ends. Both
        // gains share it, so it is computed once.
        const Float4 t = l * l - (l + 1.0f);
        // The source gain is t(l - 1) and the destination gain is -lt. At l = 0 they are 1 and 0,
        // so the result is s; at l = 1 they are 0 and 1, so d is kept. At l = 0.5, t is -1.25 and
        // both gains are 0.625, so they add up to 1.25 rather than 1 in the middle of the fade.
        return t * (l - 1.0f) * s - l * t * d;
    }
};
// b where the mask is set, a elsewhere.
struct Select {
    Float4 operator()(Float4 a, Float4 b, Float4 mask) const noexcept
    {
        // The choice is made bit by bit, so a mask lane has to be all ones or all zeros, as the
        // Compare functors produce. An ordinary number such as 1.0f used as a mask would mix bits
        // of a and b into an unrelated value.
        const Int4 m = bits(mask);
        return fromBits((bits(a) & ~m) | (bits(b) & m));
    }
};
// min(hi, max(x, lo))
struct Clamp {
    Float4 operator()(Float4 x, Float4 lo, Float4 hi) const noexcept
    {
        // A comparison with NaN is false, so a NaN in x selects lo here and does not reach the
        // output.
        const Float4 m = x > lo ? x : lo;
        // The upper limit is applied last and wins when the limits cross: with lo = 2 and hi = 1,
        // each lane of x ends up as 1.
        return hi < m ? hi : m;
    }
};
// Uses the SSE estimate, accurate to about 12 bits, in place of a division, so 1/x is approximate
// even for simple inputs. A zero lane gives an infinity with the sign of that zero. The bit_casts
// reinterpret the vector type and leave the lane values unchanged.
struct ReciprocalEstimate {
    Float4 operator()(Float4 x) const noexcept { return std::bit_cast<Float4>(_mm_rcp_ps(std::bit_cast<__m128>(x))); }
};
// Estimates 1/sqrt(x) to about 12 bits. A zero lane gives infinity and a negative lane gives NaN;
// no check is made beforehand.
struct ReciprocalSqrtEstimate {
    Float4 operator()(Float4 x) const noexcept { return std::bit_cast<Float4>(_mm_rsqrt_ps(std::bit_cast<__m128>(x))); }
};
// Raises each lane to one whole-number exponent shared by all lanes. Since it multiplies and never
// goes through a logarithm, negative bases work and keep the right sign: -2 to the power 3 is -8.
struct IntegerPower {
    int32_t exponent;
    Float4 operator()(Float4 x) const noexcept
    {
        // Exponents 2 to 4 are written out to skip the loop; everything else, including 0, 1 and
        // negative values, falls through to the general path below.
        switch (exponent) {
        case 2: return x * x;
        case 3: return x * x * x;
        case 4: {
            const Float4 sq = x * x;
            return sq * sq;
        }
        default: break;
        }
        // The magnitude is taken in unsigned arithmetic because negating the smallest int32_t as a
        // signed value would overflow.
        uint32_t n = exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
        // Starting from 1 makes exponent 0 return 1 in every lane, whatever x holds, since the
        // loop then never runs.
        Float4 result = splat(1.0f);
        Float4 base = x;
        // Square-and-multiply: base steps through x, x², x⁴ and so on, and result takes in those
        // whose bit is set in n. For exponent 5 (binary 101), result becomes x, the x² step is
        // skipped, and x⁴ is multiplied in to give x⁵.
        while (n != 0) {
            if (n & 1u)
                result = result * base;
            n >>= 1;
            // No squaring after the last bit has been used, as that value would go unread.
            if (n != 0)
                base = base * base;
        }
        // A negative exponent inverts the finished power, so x = 2 with exponent -2 gives 1/4. A
        // zero lane becomes an infinity, and a power that overflowed to infinity becomes 0.
        return exponent < 0 ? 1.0f / result : result;
    }
};

// Turns a predicate's integer mask into a Float4 with the same bits: all ones where it holds, all
// zeros elsewhere. An all-ones lane reads as NaN when taken as a float, so the result is meant for
// bitwise use such as Select, not for arithmetic.
template <class Predicate>
struct Compare {
    Float4 operator()(Float4 a, Float4 b) const noexcept { return fromBits(Predicate{}(a, b)); }
};
struct Equal {
    Int4 operator()(Float4 a, Float4 b) const noexcept { return a == b; }
};
struct Greater {
    Int4 operator()(Float4 a, Float4 b) const noexcept { return a > b; }
};
struct GreaterEqual {
    Int4 operator()(Float4 a, Float4 b) const noexcept { return a >= b; }
};
struct Less {
    Int4 operator()(Float4 a, Float4 b) const noexcept { return a < b; }
};
struct LessEqual {
    Int4 operator()(Float4 a, Float4 b) const noexcept { return a <= b; }
};
// Inverts the mask instead of using the opposite operator, which matters for NaN. With a NaN
// operand, Greater is false, so Not<Greater> is true, while LessEqual is false for the same pair.
template <class Predicate>
struct Not {
    Int4 operator()(Float4 a, Float4 b) const noexcept { return ~Predicate{}(a, b); }
};

// --- shortcuts ---------------------------------------------------------------

// True when a constant buffer's first `channels` lanes are all neither below
// nor above v (so equal to v, or NaN).
bool constantLanesAre(const AudioBuffer& b, float v) noexcept
{
    const float* s = b.samples();
    // Stops at 8 because that is how many lanes a constant buffer stores, even if channels is
    // larger.
    for (uint32_t i = 0; i < b.channels && i < 8; ++i)
        if (s[i] < v || s[i] > v)
            return false;
    return true;
}

// Fills all 8 lanes of a constant buffer by repeating its first channels, so code reading whole
// groups of lanes finds valid values. Two channels become L R L R L R L R; three become 0 1 2 0 1
// 2 0 1. The channel count must be at least 1, since it is used as a divisor.
void normaliseLanes(AudioBuffer& b) noexcept
{
    float* s = b.samples();
    const uint32_t c = b.channels;
    if (c >= 8)
        return;
    for (uint32_t i = c; i < 8; ++i)
        s[i] = s[i % c];
}

// Runs a whole-array math function over the interleaved samples of src into dst, bypassing the
// shared loop. The size comes from dst.channels, so dst must have its channel count set beforehand
// and src must be laid out the same way. src and dst may be the same buffer, as the in-place
// callers rely on.
template <void (*Fn)(const float*, float*, int32_t) noexcept>
void mapThrough(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    const uint32_t c = dst.channels;
    const bool constant = src.isConstant();
    // A constant source counts as one frame whatever frames says; for a varying source a negative
    // count is treated as 0.
    const int32_t n = constant ? 1 : (frames > 0 ? frames : 0);
    // At least 8 floats are processed, so both buffers need room for 8 even when fewer are asked
    // for: 3 stereo frames are 6 samples but 8 are converted, while 64 stereo frames give 128.
    const int32_t count = n * static_cast<int32_t>(c) < 8 ? 8 : n * static_cast<int32_t>(c);
    Fn(src.samples(), dst.samples(), count);
    if (constant) {
        // The result of a constant source is constant as well, so mode becomes 0 and the lanes
        // past the channel count are refilled from the first ones. A varying result gets the
        // channel count as its mode.
        dst.mode = 0;
        normaliseLanes(dst);
    } else {
        dst.mode = static_cast<int32_t>(c);
    }
}

} // namespace

// --- fixed layouts ---------------------------------------------------------------

void AudioBuffer::setSumMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    // The fixed-layout members pass their own channel count to apply. The members further down
    // pass dst.channels instead, so for those it must be set before the call.
    apply(dst, 1, frames, Sum{}, In{a}, In{b});
}
void AudioBuffer::setSumStereo(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    apply(dst, 2, frames, Sum{}, In{a}, In{b});
}
void AudioBuffer::setSumStereoMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                   int32_t frames) noexcept
{
    // b is described as a mono operand serving both output channels, while a is read with its own
    // layout.
    apply(dst, 2, frames, Sum{}, In{a}, Mono{b, 2});
}
void AudioBuffer::setDifferenceMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                    int32_t frames) noexcept
{
    apply(dst, 1, frames, Difference{}, In{a}, In{b});
}
void AudioBuffer::setDifferenceStereo(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                      int32_t frames) noexcept
{
    apply(dst, 2, frames, Difference{}, In{a}, In{b});
}
void AudioBuffer::setDifferenceStereoMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                          int32_t frames) noexcept
{
    apply(dst, 2, frames, Difference{}, In{a}, Mono{b, 2});
}
void AudioBuffer::setProductMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    apply(dst, 1, frames, Product{}, In{a}, In{b});
}
void AudioBuffer::setProductStereo(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                   int32_t frames) noexcept
{
    apply(dst, 2, frames, Product{}, In{a}, In{b});
}
void AudioBuffer::setMinimumMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    apply(dst, 1, frames, Minimum{}, In{a}, In{b});
}
void AudioBuffer::setMinimumStereo(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                   int32_t frames) noexcept
{
    apply(dst, 2, frames, Minimum{}, In{a}, In{b});
}
void AudioBuffer::setMinimumStereoMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                       int32_t frames) noexcept
{
    apply(dst, 2, frames, Minimum{}, In{a}, Mono{b, 2});
}
void AudioBuffer::setMaximumMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    apply(dst, 1, frames, Maximum{}, In{a}, In{b});
}
void AudioBuffer::setMaximumStereo(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                   int32_t frames) noexcept
{
    apply(dst, 2, frames, Maximum{}, In{a}, In{b});
}
void AudioBuffer::setMaximumStereoMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                       int32_t frames) noexcept
{
    apply(dst, 2, frames, Maximum{}, In{a}, Mono{b, 2});
}
void AudioBuffer::setXorMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    apply(dst, 1, frames, Xor{}, In{a}, In{b});
}
void AudioBuffer::multiplyAddMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    // dst is the first operand as well as the target, so this accumulates: dst + a x b. Its
    // previous contents must be valid.
    apply(dst, 1, frames, AddProduct{}, In{dst}, In{a}, In{b});
}
void AudioBuffer::multiplyAddStereoMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                        int32_t frames) noexcept
{
    apply(dst, 2, frames, AddProduct{}, In{dst}, In{a}, Mono{b, 2});
}
void AudioBuffer::multiplyAddMultiMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                       int32_t frames) noexcept
{
    apply(dst, 8, frames, AddProduct{}, In{dst}, In{a}, Mono{b, 8});
}

// --- any channel count -------------------------------------------------------------

void AudioBuffer::setSum(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Sum{}, In{a}, In{b});
}
void AudioBuffer::add(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    // Adding a constant zero changes nothing, so dst is left as it stands, including whether it is
    // constant.
    if (src.isConstant() && constantLanesAre(src, 0.0f))
        return;
    apply(dst, dst.channels, frames, Sum{}, In{dst}, In{src});
}
void AudioBuffer::setSumWithScalar(AudioBuffer& dst, const AudioBuffer& src, float s, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Sum{}, In{src}, Scalar{s});
}
void AudioBuffer::addScalarInPlace(AudioBuffer& dst, float s, int32_t frames) noexcept
{
    // Written as "neither below nor above" to avoid a float equality test. It is met by 0 and -0,
    // and also by NaN, which therefore leaves dst untouched.
    if (!(s < 0.0f || s > 0.0f))
        return;
    apply(dst, dst.channels, frames, Sum{}, In{dst}, Scalar{s});
}
void AudioBuffer::setDifferenceWithScalar(AudioBuffer& dst, const AudioBuffer& src, float s, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Difference{}, In{src}, Scalar{s});
}
void AudioBuffer::setScalarMinus(AudioBuffer& dst, float s, const AudioBuffer& src, int32_t frames) noexcept
{
    // The operand order carries the meaning here: the scalar comes first, giving s - src, the
    // reverse of setDifferenceWithScalar.
    apply(dst, dst.channels, frames, Difference{}, Scalar{s}, In{src});
}
void AudioBuffer::oneMinusInPlace(AudioBuffer& dst, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Difference{}, Scalar{1.0f}, In{dst});
}
void AudioBuffer::setProductMultiMono(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                      int32_t frames) noexcept
{
    const uint32_t c = dst.channels;
    // The operand type for each input is settled inside inOrMono, so apply is called from nested
    // generic lambdas, which compile a separate loop for each pairing of types.
    inOrMono(a, c, [&](const auto& opA) {
        inOrMono(b, c, [&](const auto& opB) { apply(dst, c, frames, Product{}, opA, opB); });
    });
}
void AudioBuffer::setProductWithScalar(AudioBuffer& dst, const AudioBuffer& src, float s, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Product{}, In{src}, Scalar{s});
}
void AudioBuffer::multiply(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    // Multiplying by a constant 1 is skipped before any operand is set up, the counterpart of the
    // zero test in add.
    if (src.isConstant() && constantLanesAre(src, 1.0f))
        return;
    const uint32_t c = dst.channels;
    inOrMono(src, c, [&](const auto& opSrc) { apply(dst, c, frames, Product{}, In{dst}, opSrc); });
}
void AudioBuffer::multiplyScalarInPlace(AudioBuffer& dst, float s, int32_t frames) noexcept
{
    if (!(s < 1.0f || s > 1.0f))
        return;
    apply(dst, dst.channels, frames, Product{}, In{dst}, Scalar{s});
}
void AudioBuffer::multiplyAdd(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, AddProduct{}, In{dst}, In{a}, In{b});
}
void AudioBuffer::addScaled(AudioBuffer& dst, const AudioBuffer& src, float s, int32_t frames) noexcept
{
    // dst + src x s; src itself is not changed, which suits mixing a source in at a given gain.
    apply(dst, dst.channels, frames, AddProduct{}, In{dst}, In{src}, Scalar{s});
}
void AudioBuffer::setMultiplyAdd(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, const AudioBuffer& c,
                                 int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, ProductPlus{}, In{a}, In{b}, In{c});
}
void AudioBuffer::setScaledSum(AudioBuffer& dst, const AudioBuffer& a, float s, const AudioBuffer& b,
                               int32_t frames) noexcept
{
    // Just a is scaled: the result is a x s + b, with b entering at unit gain.
    apply(dst, dst.channels, frames, ProductPlus{}, In{a}, Scalar{s}, In{b});
}
void AudioBuffer::setDoubledSum(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, DoubledSum{}, In{a}, In{b});
}
void AudioBuffer::scaleOffsetInPlace(AudioBuffer& dst, float scale, float offset, int32_t frames) noexcept
{
    // Scale is applied before offset, so scale 2 with offset -1 maps the range 0 to 1 onto -1 to
    // 1.
    apply(dst, dst.channels, frames, ProductPlus{}, In{dst}, Scalar{scale}, Scalar{offset});
}
void AudioBuffer::crossfadeCubic(AudioBuffer& dst, const AudioBuffer& src, const AudioBuffer& control,
                                 int32_t frames) noexcept
{
    const uint32_t c = dst.channels;
    // One mono control drives every channel. A control of 0 replaces dst with src and a control of
    // 1 keeps dst, so it acts as the amount of dst that remains.
    apply(dst, c, frames, CubicCrossfade{}, In{dst}, In{src}, Mono{control, c});
}
void AudioBuffer::setSelect(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, const AudioBuffer& mask,
                            int32_t frames) noexcept
{
    // Takes b where the mask is set and a elsewhere. The mask should come from one of the
    // setCompare members, whose lanes are all ones or all zeros.
    apply(dst, dst.channels, frames, Select{}, In{a}, In{b}, In{mask});
}
void AudioBuffer::minInPlace(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Minimum{}, In{dst}, In{src});
}
void AudioBuffer::setMaximum(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Maximum{}, In{a}, In{b});
}
void AudioBuffer::minScalarInPlace(AudioBuffer& dst, float s, int32_t frames) noexcept
{
    // Taking the minimum with s makes s an upper limit; maxScalarInPlace is the matching lower
    // limit.
    apply(dst, dst.channels, frames, Minimum{}, In{dst}, Scalar{s});
}
void AudioBuffer::maxScalarInPlace(AudioBuffer& dst, float s, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Maximum{}, In{dst}, Scalar{s});
}
void AudioBuffer::clampInPlace(AudioBuffer& dst, float lo, float hi, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Clamp{}, In{dst}, Scalar{lo}, Scalar{hi});
}
void AudioBuffer::setFloorAtTenth(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    // Floor means a lower bound here, not rounding: 0.02 becomes 0.1 and 0.5 stays as it is.
    apply(dst, dst.channels, frames, Maximum{}, In{src}, Scalar{0.1f});
}
void AudioBuffer::setReciprocal(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, ReciprocalEstimate{}, In{src});
}
void AudioBuffer::reciprocalInPlace(AudioBuffer& dst, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, ReciprocalEstimate{}, In{dst});
}
void AudioBuffer::reciprocalSqrtInPlace(AudioBuffer& dst, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, ReciprocalSqrtEstimate{}, In{dst});
}
void AudioBuffer::powerInPlace(AudioBuffer& dst, int32_t exponent, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, IntegerPower{exponent}, In{dst});
}
void AudioBuffer::setPower(AudioBuffer& dst, const AudioBuffer& src, int32_t exponent, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, IntegerPower{exponent}, In{src});
}

// --- comparisons -------------------------------------------------------------------

void AudioBuffer::setCompareEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Compare<Equal>{}, In{a}, In{b});
}
void AudioBuffer::setCompareGreater(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                    int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Compare<Greater>{}, In{a}, In{b});
}
void AudioBuffer::setCompareGreaterEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                         int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Compare<GreaterEqual>{}, In{a}, In{b});
}
void AudioBuffer::setCompareLess(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b, int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Compare<Less>{}, In{a}, In{b});
}
void AudioBuffer::setCompareLessEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                      int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Compare<LessEqual>{}, In{a}, In{b});
}
void AudioBuffer::setCompareNotEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                     int32_t frames) noexcept
{
    // A lane where either input is NaN counts as not equal, so its mask is set.
    apply(dst, dst.channels, frames, Compare<Not<Equal>>{}, In{a}, In{b});
}
void AudioBuffer::setCompareNotGreater(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                       int32_t frames) noexcept
{
    // Differs from setCompareLessEqual when an input is NaN: the mask is set here and clear there.
    // The same holds for the other negated orderings below.
    apply(dst, dst.channels, frames, Compare<Not<Greater>>{}, In{a}, In{b});
}
void AudioBuffer::setCompareNotGreaterEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                            int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Compare<Not<GreaterEqual>>{}, In{a}, In{b});
}
void AudioBuffer::setCompareNotLess(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                    int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Compare<Not<Less>>{}, In{a}, In{b});
}
void AudioBuffer::setCompareNotLessEqual(AudioBuffer& dst, const AudioBuffer& a, const AudioBuffer& b,
                                         int32_t frames) noexcept
{
    apply(dst, dst.channels, frames, Compare<Not<LessEqual>>{}, In{a}, In{b});
}

// --- vector mathematics ------------------------------------------------------------

void AudioBuffer::setExp(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    mapThrough<platform::signal::vectorExp>(dst, src, frames);
}
void AudioBuffer::setLn(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    // No lower limit is applied first, so zero or negative samples reach the logarithm as they
    // are; linearToDecibelsInPlace does apply one.
    mapThrough<platform::signal::vectorLn>(dst, src, frames);
}
void AudioBuffer::setLog10(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    mapThrough<platform::signal::vectorLog10>(dst, src, frames);
}
void AudioBuffer::setSin(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    mapThrough<platform::signal::vectorSin>(dst, src, frames);
}
void AudioBuffer::setTanh(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    mapThrough<platform::signal::vectorTanh>(dst, src, frames);
}
void AudioBuffer::tanInPlace(AudioBuffer& dst, int32_t frames) noexcept
{
    // The same samples serve as input and output, so the vector function has to work with
    // identical source and destination pointers.
    mapThrough<platform::signal::vectorTan>(dst, dst, frames);
}
void AudioBuffer::linearToDecibelsInPlace(AudioBuffer& dst, int32_t frames) noexcept
{
    // The limit must come before the logarithm, since log10 of 0 is minus infinity. With it,
    // silence becomes 20 x -15 = -300 dB, while 1.0 gives 0 dB and 0.1 gives -20 dB. No magnitude
    // is taken, so negative samples are also raised to the limit and read as -300 dB.
    maxScalarInPlace(dst, 1e-15f, frames);
    mapThrough<platform::signal::vectorLog10>(dst, dst, frames);
    multiplyScalarInPlace(dst, 20.0f, frames);
}

} // namespace engine
