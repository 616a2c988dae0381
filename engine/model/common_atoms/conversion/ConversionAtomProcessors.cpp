/*
 * Runs the conversion atoms' processors: each reads its first inport, or inport i for outport i,
 * and fills its own output buffers once per block. Constructors take attributes from the atom,
 * process does the work, and only the integer to audio processor acts on messages. The audio
 * conversions write silence when an input is missing or its channel count differs from the
 * output's. Integer to audio and integer to Boolean also keep a first-block flag, so that a new
 * processor starts from its source's current state.
 */
#include "engine/model/common_atoms/conversion/ConversionAtomProcessors.h"

#include "engine/model/common_atoms/conversion/IntToAudioAtom.h"
#include "engine/model/common_atoms/conversion/LinearToRangedLogAtom.h"
#include "engine/model/common_atoms/events/EventAtomProcessors.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/processors/ProcessorSupport.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::common_atoms {

using engine::AudioBuffer;
using engine::BlockTimeInfo;

namespace {

// Null for a missing outport. The cast is unchecked, so this may be used on audio outports only.
AudioBuffer* ownAudio(const std::unique_ptr<engine::Outport>& outport) noexcept VANTOR_NONBLOCKING
{
    return outport ? static_cast<AudioBuffer*>(outport->ownBuffer()) : nullptr;
}

const AudioBuffer* audioIn(const std::unique_ptr<engine::Inport>& inport) noexcept VANTOR_NONBLOCKING
{
    return inport ? static_cast<const engine::AudioInport&>(*inport).buffer() : nullptr;
}

// The floats a whole-buffer map covers: every frame of every channel, or the
// 8 lanes of a constant block; whole groups of 8.
int32_t mappedFloats(const AudioBuffer& buffer, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // A constant block holds its value in 8 lanes, so mapping those is enough, whatever the frame
    // count.
    if (buffer.isConstant())
        return 8;
    const int32_t floats = std::max(frames, 0) * static_cast<int32_t>(buffer.channels);
    // Rounding up lets SIMD loops run without a tail: 5 mono frames map 8 floats, 5 stereo frames
    // 16. Even 0 frames map 8.
    return std::max((floats + 7) & ~7, 8);
}

// The pairs of inport i and outport i that read and write the same channel
// count; other outports are made constant zero.
template <typename Map>
void forEachPair(const std::vector<std::unique_ptr<engine::Inport>>& inports,
                 const std::vector<std::unique_ptr<engine::Outport>>& outports, int32_t frames,
                 Map&& map) noexcept VANTOR_NONBLOCKING
{
    for (size_t i = 0; i < outports.size(); ++i) {
        AudioBuffer* out = ownAudio(outports[i]);
        if (out == nullptr)
            continue;
        // An outport without a partner inport is treated like an unconnected one and falls to the
        // silent branch.
        const AudioBuffer* in = i < inports.size() ? audioIn(inports[i]) : nullptr;
        if (in == nullptr || in->channels != out->channels)
            engine::setConstantZero(*out);
        else
            map(*out, *in, frames);
    }
}

} // namespace

// ---- BeattimeToTimeAtomProcessor

BeattimeToTimeAtomProcessor::BeattimeToTimeAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

void BeattimeToTimeAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback BeattimeToTimeAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&BeattimeToTimeAtomProcessor::process>(this);
}

void BeattimeToTimeAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    double secondsPerBeat = time->secondsPerBeat;
    // A tempo signal takes precedence over the block's own value, and only its first sample
    // counts: 120 gives 0.5 seconds per beat, so an input of 3 beats becomes 1.5.
    if (time->tempo != nullptr)
        secondsPerBeat = 60.0 / time->tempo[0];
    // A tempo of 0 gives infinity here and a negative one a negative length; both become factor 0,
    // which selects silence below.
    const float factor =
        std::isfinite(secondsPerBeat) && secondsPerBeat > 0.0 ? static_cast<float>(secondsPerBeat) : 0.0f;
    AudioBuffer* out = ownAudio(mOutports[0]);
    const AudioBuffer* in = audioIn(mInports[0]);
    if (out == nullptr)
        return;
    if (in == nullptr || in->channels != out->channels || factor == 0.0f)
        engine::setConstantZero(*out);
    else
        AudioBuffer::setProductWithScalar(*out, *in, factor, time->frames);
}

// ---- IntToAudioAtomProcessor

IntToAudioAtomProcessor::IntToAudioAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    // When the description's atom is of another type or null, the defaults from the class stay in
    // force.
    if (const auto* atom = dynamic_cast<const IntToAudioAtom*>(description.atom)) {
        mMultiplier = static_cast<float>(atom->getMultiplier());
        mOffset = static_cast<float>(atom->getOffset());
        mSmoothing = atom->getSmoothing();
    }
    mSmoother.rate = static_cast<float>(engine::processorSampleRate(description));
    mSmoother.curveConstant = 7.0f;
    mSmoother.minimumSpeedFraction = 0.1f;
    // The range is set only for a positive rate; without one, process never ramps and jumps to
    // each target.
    if (mSmoother.rate > 0.0f)
        mSmoother.setRange(1.0f);
    // The offset is what an integer of 0 converts to, so the smoother rests at that value before
    // the first block.
    mSmoother.target = mSmoother.value = mOffset;
}

void IntToAudioAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Guards the reads of argument 0 below. The cases only store the value and leave the smoother
    // alone, so a ramp under way keeps its target.
    if (arguments == nullptr || arguments->getCount() == 0)
        return;
    switch (id) {
    case int_to_audio_messages::kOffsetMessage: mOffset = static_cast<float>(arguments->getDouble(0)); break;
    case int_to_audio_messages::kMultiplierMessage: mMultiplier = static_cast<float>(arguments->getDouble(0)); break;
    case int_to_audio_messages::kSmoothingMessage: mSmoothing = arguments->getBool(0); break;
    default: break;
    }
}

engine::ProcessCallback IntToAudioAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&IntToAudioAtomProcessor::process>(this);
}

void IntToAudioAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const auto& integers = static_cast<const engine::EventInport&>(*mInports[0]);
    // The first block enters even without events, so that the target is computed once from the
    // attributes and any messages handled before it.
    if (mFirstBlock || integers.hasNewEvents()) {
        mLastValue = engine::lastIntValue(integers, mLastValue);
        // With multiplier 0.01 and offset 0.5, the integer 20 gives a target of 0.7.
        const float target = static_cast<float>(mLastValue) * mMultiplier + mOffset;
        // The old ramp's step and remaining count are cleared together with the change of target,
        // because they were worked out for the previous one.
        mSmoother.step = 0.0f;
        mSmoother.stepsRemaining = 0;
        mSmoother.target = target;
        // Setting value to the target as well leaves no distance to ramp over. The first block
        // does so even with smoothing on, so a new processor does not glide in from the offset.
        if (mFirstBlock || !mSmoothing || mSmoother.rate <= 0.0f)
            mSmoother.value = target;
        mFirstBlock = false;
    }
    // Runs in blocks without new integers too, since a ramp can last longer than the block that
    // started it.
    if (AudioBuffer* out = ownAudio(mOutports[0]))
        mSmoother.processBlock(*out, time->frames);
}

// ---- IntToBoolAtomProcessor

IntToBoolAtomProcessor::IntToBoolAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    sizeEventOutports(mOutports, description, 1);
}

void IntToBoolAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback IntToBoolAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&IntToBoolAtomProcessor::process>(this);
}

void IntToBoolAtomProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    auto& out = static_cast<engine::EventOutport&>(*mOutports[0]);
    // Done before the connection test, so the events of the last block are cut down to the latest
    // even when no source is connected.
    out.keepLastEventOnly();
    const auto& integers = static_cast<const engine::EventInport&>(*mInports[0]);
    if (!integers.isConnected())
        return;
    const uint16_t count = integers.getEventCount();
    for (uint16_t i = 0; i < count; ++i) {
        const auto* event = static_cast<const engine::IntEvent*>(integers.eventAt(i));
        // A negative time marks an event carried over from an earlier block, which has normally
        // been converted already.
        if (event->time < 0 && !mFirstBlock)
            continue;
        out.pushBoolEvent(event->time, event->value != 0);
        // Cleared only once an event has been converted: a processor whose first blocks bring none
        // still accepts a carried-over event later.
        mFirstBlock = false;
    }
}

// ---- KeyToFrequencyProcessor

void fastPow2InPlace(float* data, int32_t count) noexcept VANTOR_NONBLOCKING
{
    // 127 is the exponent bias of a 32-bit float. With it added, the whole part of s is the
    // exponent field itself, and truncation equals floor as long as s is not negative.
    const __m128 bias = _mm_set1_ps(127.0f);
    const __m128 c3 = _mm_set1_ps(0.079125218f);
    const __m128 c2 = _mm_set1_ps(0.22494631f);
    const __m128 c1 = _mm_set1_ps(0.69592845f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128i exponentMask = _mm_set1_epi32(0x7F800000);
    const __m128 mantissaMask = _mm_castsi128_ps(_mm_set1_epi32(~0x7F800000));
    // Fewer than four floats left at the end would stay unconverted, hence the whole groups from
    // mappedFloats.
    for (int32_t i = 0; i + 4 <= count; i += 4) {
        const __m128 s = _mm_add_ps(_mm_loadu_ps(data + i), bias);
        const __m128i n = _mm_cvttps_epi32(s);
        const __m128 f = _mm_sub_ps(s, _mm_cvtepi32_ps(n));
        // Horner form of 1 + c1 f + c2 f^2 + c3 f^3. The coefficients c1 to c3 add up to about 1,
        // so p runs from 1 towards 2 and joins the next octave without a visible step.
        __m128 p = _mm_add_ps(_mm_mul_ps(c3, f), c2);
        p = _mm_add_ps(_mm_mul_ps(p, f), c1);
        p = _mm_add_ps(_mm_mul_ps(p, f), one);
        // For a normal result n must lie in 1 to 254, that is y from -126 to below 128. y = 0.5
        // gives s = 127.5, n = 127, f = 0.5 and p of about 1.4141, which is the result, as the
        // exponent 127 stands for 2^0.
        const __m128 exponent = _mm_castsi128_ps(_mm_and_si128(_mm_slli_epi32(n, 23), exponentMask));
        // p's own exponent bits are masked off, since it lies between 1 and 2, and those from n
        // take their place.
        _mm_storeu_ps(data + i, _mm_or_ps(exponent, _mm_and_ps(p, mantissaMask)));
    }
}

KeyToFrequencyProcessor::KeyToFrequencyProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

void KeyToFrequencyProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback KeyToFrequencyProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&KeyToFrequencyProcessor::process>(this);
}

void KeyToFrequencyProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    forEachPair(mInports, mOutports, time->frames,
                [](AudioBuffer& out, const AudioBuffer& in, int32_t frames) noexcept VANTOR_NONBLOCKING {
                    // All steps after this one work in place on out, so the input stays unchanged
                    // for its other readers. Key 81 becomes 12, then 1, then 2 and finally 880;
                    // key 69 gives exactly 440.
                    AudioBuffer::setSumWithScalar(out, in, -69.0f, frames);
                    AudioBuffer::multiplyScalarInPlace(out, 0.083333336f, frames);
                    // The count is taken from out, so this has to follow the sum that fills it.
                    fastPow2InPlace(out.samples(), mappedFloats(out, frames));
                    AudioBuffer::multiplyScalarInPlace(out, 440.0f, frames);
                });
}

// ---- LinearToRangedLogAtomProcessor

LinearToRangedLogAtomProcessor::LinearToRangedLogAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    if (const auto* atom = dynamic_cast<const LinearToRangedLogAtom*>(description.atom))
        mRange = static_cast<float>(atom->getRangeInDecibels());
    // A range of 0 would divide by zero, a negative or NaN one is no scale.
    if (!(mRange >= kMinimumRange))
        mRange = kMinimumRange;
    // Held to the smallest normal float, so that very wide ranges stay finite.
    mFloor = std::max(static_cast<float>(std::pow(10.0, -static_cast<double>(mRange) * 0.05)),
                      std::numeric_limits<float>::min());
    // Derived from the held floor, not from the range, so that the floor maps to 0 even where it
    // was raised. A range of 60 gives floor 0.001, ln of about -6.908 and scale of about 0.1448.
    mScale = -1.0f / std::log(mFloor);
}

void LinearToRangedLogAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback LinearToRangedLogAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&LinearToRangedLogAtomProcessor::process>(this);
}

void LinearToRangedLogAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const float floor = mFloor;
    const float scale = mScale;
    forEachPair(mInports, mOutports, time->frames,
                [floor, scale](AudioBuffer& out, const AudioBuffer& in, int32_t frames) noexcept VANTOR_NONBLOCKING {
                    AudioBuffer::copyFrom(out, in, frames);
                    // Clamping has to come before the logarithm: it keeps zero and negative
                    // samples out of ln, and bounds the result to 0 to 1.
                    AudioBuffer::clampInPlace(out, floor, 1.0f, frames);
                    AudioBuffer::setLn(out, out, frames);
                    // With range 60, an input of 0.1 (-20 dB) has ln of about -2.303; times 0.1448
                    // plus 1 gives about 0.667, two thirds of the way up.
                    AudioBuffer::scaleOffsetInPlace(out, scale, 1.0f, frames);
                });
}

} // namespace zrv::common_atoms
