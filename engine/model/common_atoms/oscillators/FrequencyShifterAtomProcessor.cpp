/*
 * Multiplies each lane's input by a first phasor, lowpasses the two products and multiplies them
 * by a second phasor, so that the difference between the two turning angles remains as the shift.
 * A block sets both angles once per lane, then runs frame by frame. Phasor positions and filter
 * histories stay in mLanes, so the waveform continues across block borders. The callback is handed
 * out only when outport 0 owns a buffer, because process dereferences it unchecked.
 */
#include "engine/model/common_atoms/oscillators/FrequencyShifterAtomProcessor.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/oscillators/FrequencyShifterAtom.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zrv::common_atoms {

using engine::AudioBuffer;

namespace {

// Channel c of a buffer at a frame (its last channel when it has fewer); 0
// without a buffer.
float sampleOf(const AudioBuffer* buffer, int32_t frame, uint32_t c) noexcept VANTOR_NONBLOCKING
{
    if (buffer == nullptr || buffer->channels == 0)
        return 0.0f;
    // The zero-channel test has to come first: channels is unsigned, so 0 - 1 would wrap to a huge
    // index.
    const uint32_t channel = std::min(c, buffer->channels - 1);
    if (buffer->isConstant())
        return buffer->samples()[channel];
    const int32_t f = std::clamp(frame, 0, std::max(0, buffer->frameCapacity - 1));
    return buffer->samples()[static_cast<ptrdiff_t>(f) * buffer->mode + channel];
}

} // namespace

engine::ProcessorCreatorSingletonBase* FrequencyShifterAtom::getProcessorCreator() const
{
    return creatorOf<FrequencyShifterAtomProcessor>();
}

// ---- HalfBandLowpass

const std::array<float, HalfBandLowpass::kSections> HalfBandLowpass::kBranchP = {
    0.036681503f, 0.27463177f, 0.56109899f, 0.76974183f, 0.8922608f, 0.96209455f};
const std::array<float, HalfBandLowpass::kSections> HalfBandLowpass::kBranchD = {0.13654763f, 0.42313862f, 0.67754006f,
                                                                                 0.83988965f, 0.931542f,   0.9878164f};

float HalfBandLowpass::run(std::array<Section, kSections>& sections, const std::array<float, kSections>& a,
                           float x) noexcept VANTOR_NONBLOCKING
{
    for (size_t k = 0; k < sections.size(); ++k) {
        Section& s = sections[k];
        // An allpass step, y[n] = a (x[n] - y[n-2]) + x[n-2]: it changes phase but not level, and
        // is stable because a stays below 1. The histories shift oldest first, and y becomes the
        // next section's input.
        const float y = a[k] * (x - s.y2) + s.x2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        x = y;
    }
    return x;
}

float HalfBandLowpass::process(float x) noexcept VANTOR_NONBLOCKING
{
    const float p = run(mP, kBranchP, x);
    // Reading mLastD before it is overwritten gives the D branch its one-sample delay. At 0 Hz the
    // branches agree, 0.5 (1 + 1) = 1; at half the sample rate the delay flips D's sign, 0.5 (1 -
    // 1) = 0.
    const float out = 0.5f * (p + mLastD);
    mLastD = run(mD, kBranchD, x);
    return out;
}

// ---- QuadratureOscillator

void QuadratureOscillator::setAngle(double radians) noexcept VANTOR_NONBLOCKING
{
    mStep = {std::cos(radians), std::sin(radians)};
    const double length = std::abs(mZ);
    // Rounding lets the length drift as steps multiply up; dividing corrects it and keeps the
    // phase. A zero or non-finite length cannot be divided out, so the phasor restarts.
    mZ = length > 0.0 && std::isfinite(length) ? mZ / length : std::complex<double>{0.0, -1.0};
}

// ---- FrequencyShifterAtomProcessor

FrequencyShifterAtomProcessor::FrequencyShifterAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

engine::ProcessCallback FrequencyShifterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutports.empty() || !mOutports[0] || mOutports[0]->ownBuffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&FrequencyShifterAtomProcessor::process>(this);
}

void FrequencyShifterAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *static_cast<AudioBuffer*>(mOutports[0]->ownBuffer());
    out.mode = static_cast<int32_t>(out.channels);
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    const uint32_t lanes = std::min(out.channels, kMaxLanes);
    const auto inputOf = [this](size_t index) -> const AudioBuffer* {
        if (index >= mInports.size() || !mInports[index])
            return nullptr;
        return static_cast<const engine::AudioInport&>(*mInports[index]).buffer();
    };
    const AudioBuffer* signal = inputOf(0);
    const AudioBuffer* shift = inputOf(1);
    const double radiansPerHertz = time->sampleRate > 0.0 ? 2.0 * std::numbers::pi / time->sampleRate : 0.0;
    for (uint32_t c = 0; c < lanes; ++c) {
        double x = static_cast<double>(sampleOf(shift, 0, c)) * radiansPerHertz;
        // A NaN passed on from here would enter the filter histories, which feed back on
        // themselves and would keep it.
        if (!std::isfinite(x))
            x = 0.0;
        // At most one phasor turns faster than a quarter cycle. For 100 Hz at a rate of 48000, x =
        // 0.01309, so A turns 1.5708 and B 1.5839; for -100 Hz they swap.
        mLanes[c].a.setAngle(std::numbers::pi / 2.0 + std::max(-x, 0.0));
        mLanes[c].b.setAngle(std::numbers::pi / 2.0 + std::max(x, 0.0));
    }
    float* samples = out.samples();
    for (int32_t j = 0; j < frames; ++j) {
        for (uint32_t c = 0; c < lanes; ++c) {
            Lane& lane = mLanes[c];
            const float in = sampleOf(signal, j, c);
            const std::complex<double>& za = lane.a.advance();
            float i = static_cast<float>(za.real()) * in;
            float q = static_cast<float>(za.imag()) * in;
            i = lane.i.process(i);
            q = lane.q.process(q);
            const std::complex<double>& zb = lane.b.advance();
            i *= static_cast<float>(zb.real());
            q *= static_cast<float>(zb.imag());
            // The lowpass drops the mirror image, half of each product, and the factor 2 makes up
            // for it.
            samples[static_cast<ptrdiff_t>(j) * out.channels + c] = (i + q) * 2.0f;
        }
    }
}

} // namespace zrv::common_atoms
