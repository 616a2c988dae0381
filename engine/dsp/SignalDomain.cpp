// Both stages are chains of AudioBuffer's element-wise members, so constant
// and per-sample buffers, lanes and counts follow the buffer's contract; the
// pitch offset and the decibel floor are one pass each through the shared
// kernel loop, the cube root a plain loop (the signal layer has none).
#include "engine/dsp/SignalDomain.h"

#include "engine/dsp/BufferKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

namespace {

using kernels::Float4;
using kernels::In;

constexpr float kLn10Over20 = 0.115129255f;
constexpr float kLn10 = 2.3025851f;
constexpr float kLn2Over12 = 0.057762265f;
constexpr float kLnNoteZero = 2.1011784f; // ln 8.1757989
constexpr float k12OverLn2 = 17.31234f;
constexpr float kPitchOffset = -36.376316f;  // -ln 8.1757989 x 12/ln 2
constexpr float kLnThousandth = -6.9077554f; // ln 0.001
constexpr float kDecibelFloor = 1e-15f;

// x ln2/12 + ln 8.1757989: a note number to the logarithm of its frequency.
struct NoteToLogFrequency {
    Float4 operator()(Float4 x) const noexcept { return x * kLn2Over12 + kLnNoteZero; }
};

// max(x, 1e-15); a NaN gives the floor.
struct DecibelFloor {
    // The floor keeps the logarithm finite: silence comes out as -300 dB instead of minus
    // infinity.
    Float4 operator()(Float4 x) const noexcept { return x > kDecibelFloor ? x : kernels::splat(kDecibelFloor); }
};

// Folding unknown codes into linear before the domains are compared makes 0 and 99 equal, so that
// pair takes the plain copy path and the switches below meet known codes only.
uint32_t normalisedDomain(uint32_t code) noexcept
{
    return code >= kDomainDecibel && code <= kDomainDampCoefficient60 ? code : kDomainLinear;
}

void setCubeRoot(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept
{
    const int32_t perFrame = static_cast<int32_t>(src.channels);
    const int32_t n = src.isConstant() ? perFrame : std::max(frames, 0) * perFrame;
    // At least 8 floats are converted, which covers all lanes of a constant buffer: constant
    // stereo has n = 2 but converts 8, while 10 stereo frames convert 20. Both buffers therefore
    // need room for 8 floats even when frames is 0.
    const int32_t count = std::max(n, 8);
    const float* in = src.samples();
    float* out = dst.samples();
    for (int32_t i = 0; i < count; ++i)
        out[i] = std::cbrt(in[i]);
    // Set last, and needed when dst is a distinct buffer: without it a constant source could leave
    // dst marked per-sample with only its first 8 floats written.
    dst.mode = src.mode;
}

// from (not linear) to linear, src into dst.
void toLinear(uint32_t from, AudioBuffer& dst, const AudioBuffer& src, int32_t frames, float sampleRate) noexcept
{
    switch (from) {
    case kDomainDecibel:
        AudioBuffer::setProductWithScalar(dst, src, kLn10Over20, frames);
        AudioBuffer::setExp(dst, dst, frames);
        break;
    case kDomainPitch:
        // Note 69 becomes 69 x 0.057762265 + 2.1011784 = 6.08677, whose exponential is 440 Hz.
        kernels::apply(dst, dst.channels, frames, NoteToLogFrequency{}, In{src});
        AudioBuffer::setExp(dst, dst, frames);
        break;
    case kDomainLog10:
        AudioBuffer::setProductWithScalar(dst, src, kLn10, frames);
        AudioBuffer::setExp(dst, dst, frames);
        break;
    case kDomainReciprocal: AudioBuffer::setReciprocal(dst, src, frames); break;
    case kDomainCubeRoot: AudioBuffer::setPower(dst, src, 3, frames); break;
    case kDomainPitchRelative:
        AudioBuffer::setProductWithScalar(dst, src, kLn2Over12, frames);
        AudioBuffer::setExp(dst, dst, frames);
        break;
    case kDomainLog: AudioBuffer::setExp(dst, src, frames); break;
    case kDomainDampCoefficient60:
        // Solves x = e^(ln 0.001 / (v r)) for v, one factor at a time. At 48000 Hz, x = 0.99971222
        // has ln x of about -0.00028782; times the rate that is -13.8155, its reciprocal -0.07238,
        // and times ln 0.001 gives 0.5 seconds.
        AudioBuffer::setLn(dst, src, frames);
        AudioBuffer::multiplyScalarInPlace(dst, sampleRate, frames);
        AudioBuffer::reciprocalInPlace(dst, frames);
        AudioBuffer::multiplyScalarInPlace(dst, kLnThousandth, frames);
        break;
    default: break;
    }
}

// linear to `to` (not linear), input into dst (input may be dst).
void fromLinear(uint32_t to, AudioBuffer& dst, const AudioBuffer& input, int32_t frames, float sampleRate) noexcept
{
    switch (to) {
    case kDomainDecibel:
        // The floor has to come before the logarithm. A gain of 0.5 passes it unchanged, has log10
        // -0.30103 and ends at about -6.02 dB.
        kernels::apply(dst, dst.channels, frames, DecibelFloor{}, In{input});
        AudioBuffer::setLog10(dst, dst, frames);
        AudioBuffer::multiplyScalarInPlace(dst, 20.0f, frames);
        break;
    case kDomainPitch:
        AudioBuffer::setLn(dst, input, frames);
        AudioBuffer::scaleOffsetInPlace(dst, k12OverLn2, kPitchOffset, frames);
        break;
    case kDomainLog10: AudioBuffer::setLog10(dst, input, frames); break;
    case kDomainReciprocal: AudioBuffer::setReciprocal(dst, input, frames); break;
    case kDomainCubeRoot: setCubeRoot(dst, input, frames); break;
    case kDomainPitchRelative:
        AudioBuffer::setLn(dst, input, frames);
        AudioBuffer::multiplyScalarInPlace(dst, k12OverLn2, frames);
        break;
    case kDomainLog: AudioBuffer::setLn(dst, input, frames); break;
    case kDomainDampCoefficient60:
        // The inverse of the damping case above: 0.5 seconds at 48000 Hz is 24000 samples, and
        // e^(-6.9077554 / 24000) is about 0.99971222 per sample.
        AudioBuffer::setProductWithScalar(dst, input, sampleRate, frames);
        AudioBuffer::reciprocalInPlace(dst, frames);
        AudioBuffer::multiplyScalarInPlace(dst, kLnThousandth, frames);
        AudioBuffer::setExp(dst, dst, frames);
        break;
    default: break;
    }
}

} // namespace

void convertSignalDomain(uint32_t from, uint32_t to, AudioBuffer& dst, const AudioBuffer& src, uint32_t frames,
                         float sampleRate) noexcept VANTOR_NONBLOCKING
{
    from = normalisedDomain(from);
    to = normalisedDomain(to);
    // The buffer members take signed counts, so a larger frame count is held at the int32 maximum
    // rather than turning negative.
    const int32_t n = static_cast<int32_t>(std::min<uint32_t>(frames, std::numeric_limits<int32_t>::max()));
    // Equal domains skip the trip through linear, which would cost rounding and, for decibels,
    // apply the floor.
    if (from == to) {
        if (&dst != &src)
            AudioBuffer::copyFrom(dst, src, n);
        return;
    }
    // Follows where the linear values are: in src when the source is linear already, otherwise in
    // dst once toLinear has written it. From decibel to pitch, -6.02 becomes 0.5 in dst and then
    // about -48.38 in place.
    const AudioBuffer* input = &src;
    if (from != kDomainLinear) {
        toLinear(from, dst, src, n, sampleRate);
        input = &dst;
    }
    if (to != kDomainLinear)
        fromLinear(to, dst, *input, n, sampleRate);
}

NumericDomainConverter::Shaping::~Shaping() = default;

// These are shaping codes, not the numeric domains above: code 2 here calls shape2 and has nothing
// to do with pitch. An unlisted code returns the original double, without the rounding to float
// that shaped values go through.
double NumericDomainConverter::convert(int32_t code, double value, double parameter) const noexcept
{
    const float v = static_cast<float>(value);
    const float p = static_cast<float>(parameter);
    switch (code) {
    case 2: return static_cast<double>(mShaping->shape2(v, p));
    case 3: return static_cast<double>(mShaping->shape3(v, p));
    case 4: return static_cast<double>(mShaping->shape4(v, p));
    case 10: return static_cast<double>(mShaping->shape10(v, p));
    case 12: return static_cast<double>(mShaping->shape12(v, p));
    default: return value;
    }
}

} // namespace engine
