// The steps of the coefficient preparation, in their fixed order. Built with
// -ffp-contract=off like the rest of the filter: no step may fuse a multiply
// into an add, or layouts and chunkings would round differently.
//
// Each control chunk is first loaded into the block that will hold its
// result (g takes the cutoff, k the resonance, m the gain), so every later
// step works in place on blocks of the chunk's own frames; a constant
// control loads as constant lanes and keeps its block constant.
#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::common_atoms::svf {

using engine::AudioBuffer;

namespace {

constexpr double kPi = 3.14159265358979323846;

// 0.99 pi/2 over n, as single-precision constants.
constexpr float kCutoffLimits[4] = {1.5550884f, 0.7775442f, 0.51836282f, 0.3887721f};

// The floor of max(R, 0.1)^2 G before the bell's reciprocal square root: a
// gain of 0 or below gives k = 1e10 instead of infinity or NaN.
constexpr float kBellProductFloor = 1e-20f;

template <Reciprocals R>
void reciprocal(AudioBuffer& b, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if constexpr (R == Reciprocals::estimated)
        AudioBuffer::reciprocalInPlace(b, frames);
    else
        AudioBuffer::powerInPlace(b, -1, frames); // 1 / x, one division
}

template <Reciprocals R>
void reciprocalSqrt(AudioBuffer& b, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if constexpr (R == Reciprocals::estimated) {
        AudioBuffer::reciprocalSqrtInPlace(b, frames);
    } else {
        const int32_t n = b.isConstant() ? 8 : frames;
        float* s = b.samples();
        for (int32_t i = 0; i < n; ++i)
            s[i] = 1.0f / std::sqrt(s[i]);
    }
}

} // namespace

void loadControl(AudioBuffer& dst, const AudioBuffer& src, int32_t offset, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    float* d = dst.samples();
    const float* s = src.samples();
    if (src.isConstant()) {
        for (int32_t i = 0; i < 8; ++i)
            d[i] = s[0];
        dst.mode = 0;
        return;
    }
    const ptrdiff_t stride = src.mode;
    const int32_t available = std::clamp(src.frameCapacity - offset, 0, frames);
    if (stride == 1) {
        std::memcpy(d, s + offset, static_cast<size_t>(available) * sizeof(float));
    } else {
        for (int32_t i = 0; i < available; ++i)
            d[i] = s[(offset + i) * stride];
    }
    if (available < frames) {
        const int32_t last = src.frameCapacity - 1;
        const float held = last >= 0 ? s[last * stride] : 0.0f;
        for (int32_t i = available; i < frames; ++i)
            d[i] = held;
    }
    dst.mode = 1;
}

float cutoffLimit(int32_t n) noexcept VANTOR_NONBLOCKING { return kCutoffLimits[std::clamp(n, 1, 4) - 1]; }

template <Family F, int32_t N, bool Limited, Reciprocals R>
requires kPrepared<F, N, Limited>
void prepareCoefficients(const Controls& controls, int32_t offset, int32_t frames,
                         CoefficientBlocks& blocks) noexcept VANTOR_NONBLOCKING
{
    frames = std::clamp(frames, 0, kChunkFrames);
    AudioBuffer& g = blocks.g.buffer();
    AudioBuffer& k = blocks.k.buffer();
    AudioBuffer& a1 = blocks.a1.buffer();

    // g = tan(min(C T pi/n, limit)), floored at 0 before the tangent.
    const auto step = static_cast<float>(controls.period * (kPi / N));
    loadControl(g, *controls.cutoff, offset, frames);
    AudioBuffer::setProductWithScalar(g, g, step, frames);
    AudioBuffer::minScalarInPlace(g, kCutoffLimits[N - 1], frames);
    AudioBuffer::maxScalarInPlace(g, 0.0f, frames);
    AudioBuffer::tanInPlace(g, frames);

    // k
    if constexpr (F == Family::shelf) {
        const float one[1] = {1.0f};
        AudioBuffer::setConstantFrame(k, one);
    } else if constexpr (F == Family::bell) {
        AudioBuffer& m = blocks.m.buffer();
        loadControl(k, *controls.resonance, offset, frames);
        AudioBuffer::setFloorAtTenth(k, k, frames);
        AudioBuffer::powerInPlace(k, 2, frames);
        loadControl(m, *controls.gain, offset, frames);
        AudioBuffer::multiply(k, m, frames);
        AudioBuffer::maxScalarInPlace(k, kBellProductFloor, frames);
        reciprocalSqrt<R>(k, frames);
    } else {
        loadControl(k, *controls.resonance, offset, frames);
        if (controls.resonanceMode == kResonanceQ) {
            AudioBuffer::setFloorAtTenth(k, k, frames);
            reciprocal<R>(k, frames);
        }
    }

    // a1 = g / (1 + g (g + k))
    if constexpr (F == Family::shelf)
        AudioBuffer::setSumWithScalar(a1, g, 1.0f, frames);
    else
        AudioBuffer::setSum(a1, g, k, frames);
    AudioBuffer::multiply(a1, g, frames);
    AudioBuffer::addScalarInPlace(a1, 1.0f, frames);
    reciprocal<R>(a1, frames);
    AudioBuffer::multiply(a1, g, frames);

    // m = (G - 1) k; m holds G since k was computed.
    if constexpr (F == Family::bell) {
        AudioBuffer& m = blocks.m.buffer();
        AudioBuffer::setSumWithScalar(m, m, -1.0f, frames);
        AudioBuffer::multiply(m, k, frames);
    }

    // d = g max(1 - k, 0.1) (0.1 r), the product 0.1 r formed once.
    if constexpr (Limited) {
        AudioBuffer& d = blocks.d.buffer();
        AudioBuffer::setScalarMinus(d, 1.0f, k, frames);
        AudioBuffer::maxScalarInPlace(d, 0.1f, frames);
        AudioBuffer::multiplyScalarInPlace(d, 0.1f * controls.reciprocalClipGain, frames);
        AudioBuffer::multiply(d, g, frames);
    }
}

#define SVF_PREPARATION(F, N, LIMITED)                                                                                 \
    template void prepareCoefficients<Family::F, N, LIMITED, Reciprocals::estimated>(                                  \
        const Controls&, int32_t, int32_t, CoefficientBlocks&) noexcept VANTOR_NONBLOCKING;                            \
    template void prepareCoefficients<Family::F, N, LIMITED, Reciprocals::exact>(                                      \
        const Controls&, int32_t, int32_t, CoefficientBlocks&) noexcept VANTOR_NONBLOCKING;

SVF_PREPARATION(twoPole, 1, false)
SVF_PREPARATION(twoPole, 2, false)
SVF_PREPARATION(twoPole, 3, false)
SVF_PREPARATION(twoPole, 4, false)
SVF_PREPARATION(twoPole, 1, true)
SVF_PREPARATION(twoPole, 2, true)
SVF_PREPARATION(twoPole, 3, true)
SVF_PREPARATION(twoPole, 4, true)
SVF_PREPARATION(bell, 1, false)
SVF_PREPARATION(bell, 1, true)
SVF_PREPARATION(shelf, 1, false)
SVF_PREPARATION(shelf, 2, false)
SVF_PREPARATION(shelf, 3, false)
SVF_PREPARATION(shelf, 4, false)

#undef SVF_PREPARATION

} // namespace zrv::common_atoms::svf
