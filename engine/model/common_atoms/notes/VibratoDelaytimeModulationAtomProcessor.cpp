/*
 * Turns a vibrato's rate and depth into a triangle-shaped delay-time offset. The constructor and
 * handleMessage only set the time range; process reads both controls once per block, derives slope
 * and swing from them and walks the offset frame by frame. Offset and direction persist between
 * blocks, which keeps the triangle continuous when the controls change.
 */
#include "engine/model/common_atoms/notes/VibratoDelaytimeModulationAtomProcessor.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/notes/VibratoDelaytimeModulationAtom.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/processors/ProcessorSupport.h"

#include <algorithm>
#include <cmath>

namespace zrv::common_atoms {

engine::ProcessorCreatorSingletonBase* VibratoDelaytimeModulationAtom::getProcessorCreator() const
{
    return creatorOf<VibratoDelaytimeModulationAtomProcessor>();
}

VibratoDelaytimeModulationAtomProcessor::VibratoDelaytimeModulationAtomProcessor(
    const engine::ProcessorDescription& description)
{
    setup(description);
    // A null atom or one of another type fails the cast and leaves the default range in place.
    if (const auto* atom = dynamic_cast<const VibratoDelaytimeModulationAtom*>(description.atom))
        mTimeRange = atom->getTimeRangeInSeconds();
}

void VibratoDelaytimeModulationAtomProcessor::handleMessage(int32_t id,
                                                            engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == VibratoDelaytimeModulationAtom::kForwardedTimeRangeInSeconds && arguments != nullptr &&
        arguments->getCount() > 0)
        mTimeRange = arguments->getDouble(0);
}

engine::ProcessCallback VibratoDelaytimeModulationAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&VibratoDelaytimeModulationAtomProcessor::process>(this);
}

void VibratoDelaytimeModulationAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    auto& out = *static_cast<engine::AudioBuffer*>(mOutports[0]->ownBuffer());
    const int32_t frames = std::clamp(time->frames, 0, out.frameCapacity);
    const float rate = engine::channelZeroAt(static_cast<const engine::AudioInport&>(*mInports[0]).buffer(), 0);
    const float depth = engine::channelZeroAt(static_cast<const engine::AudioInport&>(*mInports[1]).buffer(), 0);
    const auto exponent = static_cast<float>(static_cast<double>(depth) / 24.0);
    // At a depth of 1 semitone the slope is about 1.0293 - 0.9715 = 0.0578; at 5 Hz the swing is
    // then 0.1 x 0.0578, about 0.0058 s, and the offset turns near +-0.0029 s.
    const float slope = std::fabs(std::pow(2.0f, exponent) - std::pow(2.0f, -exponent));
    float swing = std::min(0.5f / std::fabs(rate) * slope, static_cast<float>(mTimeRange));
    // A rate of 0 gives an infinite quotient, which the time range caps; with depth 0 as well the
    // product is NaN, which the negated comparison also catches.
    if (!(swing > 0.0f) || !std::isfinite(swing) || !std::isfinite(slope))
        swing = 0.0f;
    if (!std::isfinite(mOffset))
        mOffset = 0.0f;
    const auto seconds = static_cast<float>(time->sampleRateReciprocal);

    if (swing == 0.0f && mOffset == 0.0f) {
        engine::setConstantZero(out);
        return;
    }
    float* samples = out.samples();
    const uint32_t channels = out.channels;
    float offset = mOffset;
    if (swing != 0.0f) {
        const float high = swing / 2.0f;
        const float low = -swing / 2.0f;
        const float step = seconds * slope;
        for (int32_t j = 0; j < frames; ++j) {
            offset += step * mDirection;
            // Only the direction changes at a bound; the offset is not clamped, so bounds that
            // have narrowed are approached at the normal slope and not by a jump.
            if (offset >= high)
                mDirection = -1.0f;
            else if (offset <= low)
                mDirection = 1.0f;
            std::fill_n(samples + static_cast<ptrdiff_t>(j) * channels, channels, offset);
        }
    } else {
        const float step = seconds * 0.01f;
        for (int32_t j = 0; j < frames; ++j) {
            // Within one step of 0 the offset snaps to exactly 0, which the equality test of the
            // next block needs to take the constant zero path.
            if (offset - step > 0.0f)
                offset -= step;
            else if (offset + step < 0.0f)
                offset += step;
            else
                offset = 0.0f;
            std::fill_n(samples + static_cast<ptrdiff_t>(j) * channels, channels, offset);
        }
    }
    mOffset = offset;
    out.mode = static_cast<int32_t>(channels);
}

} // namespace zrv::common_atoms
