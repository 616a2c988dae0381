/*
 * Renders three low-frequency control signals on the audio thread. The first two processors keep a
 * phase in [0, 1) and, each time a countdown of kTickFrames runs out, advance it, evaluate a shape
 * and derive a per-frame step that ramps the output toward the new value. Their random shapes read
 * a RandomShapeState, a ring of points with cubic segments built from them, which moves on when
 * the phase leaves its cycle. The triangle processor instead steps and reflects its value at each
 * frame. Phase, countdown and current value are members, so a block boundary does not disturb the
 * waveform. Each getProcessCallback checks the output buffers, which process then uses without a
 * test.
 */
#include "engine/model/common_atoms/sequencing/LfoAtomProcessors.h"

#include "engine/model/common_atoms/sequencing/LfoAtom.h"
#include "engine/model/common_atoms/sequencing/StepTiming.h"

#include "engine/processors/ProcessorSupport.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/Random.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace zrv::common_atoms {

using engine::AudioBuffer;
using engine::BlockTimeInfo;

namespace {

int64_t wrapIndex(int64_t k, int64_t n) noexcept VANTOR_NONBLOCKING
{
    // The remainder takes the sign of k in C++, so a negative index needs n added: with n = 8, k =
    // -3 gives r = -3 and the result 5. n must be above 0.
    const int64_t r = k % n;
    return r < 0 ? r + n : r;
}

// floor(x) as an int32, saturated; x is finite.
int32_t wholeCycles(double x) noexcept VANTOR_NONBLOCKING
{
    // Converting a double outside the int32 range is undefined, so the clamp has to come before
    // the cast.
    return static_cast<int32_t>(std::clamp(std::floor(x), -2147483648.0, 2147483647.0));
}

// Keeps the phase in [0, 1), its fraction (not finite: 0); answers how
// often the random points move on: once per whole cycle left behind, at
// most once per point.
int32_t keepFraction(double& phase) noexcept VANTOR_NONBLOCKING
{
    // Without this a single infinite or NaN rate would stay in the accumulated phase for good.
    if (!std::isfinite(phase)) {
        phase = 0.0;
        return 0;
    }
    if (phase >= 0.0 && phase < 1.0)
        return 0;
    // Works in both directions: 2.5 leaves 0.5 and answers 2, while -0.25 has floor -1, leaves
    // 0.75 and answers 1.
    const double cycles = std::floor(phase);
    phase -= cycles;
    // A tiny negative phase such as -1e-20 rounds to exactly 1.0 after the subtraction, which is
    // outside the range, so it becomes 0.
    if (!(phase >= 0.0 && phase < 1.0))
        phase = 0.0;
    // More moves than there are points would only replace points already replaced, so the cap
    // bounds the work in one frame at no loss.
    return static_cast<int32_t>(std::min(std::fabs(cycles), static_cast<double>(RandomShapeState::kPoints)));
}

// Writes value into every channel of frame j of a per-sample buffer.
void putFrame(AudioBuffer& out, int32_t j, float value) noexcept VANTOR_NONBLOCKING
{
    float* frame = out.samples() + static_cast<ptrdiff_t>(j) * out.channels;
    for (uint32_t c = 0; c < out.channels; ++c)
        frame[c] = value;
}

} // namespace

// ---- RandomShapeState

float randomPoint() noexcept VANTOR_NONBLOCKING { return static_cast<float>(engine::randomInteger()) * 3.0518509e-05f; }

float RandomShapeState::point(int64_t k) const noexcept VANTOR_NONBLOCKING { return points[wrapIndex(k, kPoints)]; }

const float* RandomShapeState::segmentAt(int64_t n) const noexcept VANTOR_NONBLOCKING
{
    return segments[wrapIndex(n, kSegments)];
}

// Fits the cubic through four neighbouring points so that the segment runs from y1 at f = 0 to y2
// at f = 1; y0 and y3 only shape the curve. It may overshoot the points: 0, 1, 1, 0 gives the
// coefficients 0, -1, 1, 1 and the value 1.25 at f = 0.5.
void RandomShapeState::build(int64_t n, int64_t first) noexcept VANTOR_NONBLOCKING
{
    const float y0 = point(first);
    const float y1 = point(first + 1);
    const float y2 = point(first + 2);
    const float y3 = point(first + 3);
    float* c = segments[wrapIndex(n, kSegments)];
    c[0] = y3 - y2 - y0 + y1;
    c[1] = y0 - y1 - c[0];
    c[2] = y2 - y0;
    c[3] = y1;
}

// Draws a full set of points; after kPoints writes the index is back where it began, at the oldest
// point. Segment segment + k is then built from the points starting at write + k, a relation that
// advance keeps and evaluateLfoShape relies on.
void RandomShapeState::reset() noexcept VANTOR_NONBLOCKING
{
    *this = RandomShapeState{};
    for (int32_t k = 0; k < kPoints; ++k) {
        points[write] = randomPoint();
        write = static_cast<int32_t>(wrapIndex(write + 1, kPoints));
    }
    for (int32_t k = 0; k < kSegments; ++k)
        build(segment + k, write + k);
}

// Replaces the oldest point and moves both indices by one, so that segments already built keep
// their distance to write. The new segment is built last because it reads the points relative to
// the moved index.
void RandomShapeState::advance() noexcept VANTOR_NONBLOCKING
{
    points[write] = randomPoint();
    write = static_cast<int32_t>(wrapIndex(write + 1, kPoints));
    segment = static_cast<int32_t>(wrapIndex(segment + 1, kSegments));
    build(segment + 2, write + 2);
}

// x is the position in the cycle, 0 to 1. The shapes lie in 0 to 1 too, except that the cubic
// slide can overshoot; callers stretch the result to -1 to 1 themselves. An unknown shape gives 0.
float evaluateLfoShape(double x, int32_t shape, const RandomShapeState& state) noexcept VANTOR_NONBLOCKING
{
    switch (shape) {
    case kLfoSine: return static_cast<float>((std::sin(2.0 * std::numbers::pi * x) + 1.0) * 0.5);
    case kLfoTriangle: return static_cast<float>(x <= 0.5 ? 2.0 * x : 2.0 * (1.0 - x));
    case kLfoSquare: return x < 0.5 ? 0.0f : 1.0f;
    case kLfoRampUp: return static_cast<float>(x);
    case kLfoRampDown: return static_cast<float>(1.0 - x);
    // The held point does not depend on x. The sum is formed in 64 bits because shift can be as
    // large as an int32 gets, and point wraps the result.
    case kLfoSampleAndHold: return state.point(int64_t{state.write} + state.shift + 2);
    case kLfoSampleAndSlideCubic: {
        // Segment segment + 1 starts at point write + 2, so with shift 0 the slide begins each
        // cycle on the value that sample and hold would hold.
        const float* c = state.segmentAt(int64_t{state.segment} + state.shift + 1);
        const auto f = static_cast<float>(x);
        return (f * c[0] + c[1]) * f * f + f * c[2] + c[3];
    }
    default: return 0.0f;
    }
}

// ---- LfoAtomProcessor

LfoAtomProcessor::LfoAtomProcessor(const engine::ProcessorDescription& description)
    : mOut(engine::workFrames(description), 1)
{
    // The cast gives null when the description has no atom or one of another class; the member
    // defaults then stand.
    if (const auto* atom = dynamic_cast<const LfoAtom*>(description.atom)) {
        mBipolar = atom->getBipolar();
        mDelay = clampAlignmentDelay(atom->getTransportTimeAlignmentDelay());
    }
    mRandom.reset();
}

void LfoAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() == 0)
        return;
    if (id == lfo_messages::kBipolarMessage)
        mBipolar = arguments->getBool(0);
    else if (id == lfo_messages::kAlignmentDelayMessage)
        mDelay = clampAlignmentDelay(arguments->getInt(0));
}

engine::ProcessCallback LfoAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // An empty callback stands for a processor that cannot run, which lets process dereference the
    // buffer unchecked.
    if (mOut.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&LfoAtomProcessor::process>(this);
}

void LfoAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *mOut.buffer();
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    out.mode = static_cast<int32_t>(out.channels);
    if (frames <= 0)
        return;
    const int32_t shape = engine::lastIntValue(mShape, kLfoSine);
    const bool sync = engine::lastBoolValue(mSync);
    const bool ignorePosition = engine::lastBoolValue(mIgnorePosition);
    const AudioBuffer* rate = mRate.buffer();
    const AudioBuffer* offset = mOffset.buffer();
    // Seconds between two evaluations; multiplied by a rate in cycles per second it gives the
    // phase increment.
    const double tick = kTickFrames * time->sampleRateReciprocal;
    const double tempo = tempoOf(*time);
    const DelayedTransport transport(*time, mDelay);
    const uint16_t resets = mReset.isConnected() ? mReset.getEventCount() : uint16_t{0};
    uint16_t next = 0;
    for (int32_t j = 0; j < frames; ++j) {
        bool reset = false;
        // Consumes the resets due by frame j; the upper bits of an event time, above the low 8,
        // are its frame. Carried-over events are skipped, and several resets on one frame act
        // once, so the random points move on only one place.
        while (next < resets) {
            const int32_t t = *static_cast<const int32_t*>(mReset.eventAt(next));
            if (t != engine::EventTime::kCarriedOver && (t >> 8) > j)
                break;
            if (t != engine::EventTime::kCarriedOver && !reset) {
                mPhase = 0.0;
                mRandom.advance();
                // Ends the running ramp early, so the shape is evaluated on the reset's own frame.
                mCountdown = 0;
                reset = true;
            }
            ++next;
        }
        if (mCountdown <= 0) {
            const auto f = static_cast<double>(engine::channelZeroAt(rate, j));
            if (!sync) {
                mPhase += f * tick;
            } else if (transport.playingAt(j) && !ignorePosition) {
                // While the transport plays, the phase is derived from its position, 2^32 being
                // one unit, rather than accumulated, so it follows jumps without drift. A rate of
                // 0 or below leaves the phase where it is.
                if (f > 0.0) {
                    const double g = static_cast<double>(transport.positionAt(j)) / 4294967296.0 * f;
                    const double fraction = g - std::floor(g);
                    // A fraction below the last phase means a new cycle; the added 1 lets
                    // keepFraction see it. From 0.9 to 0.1 the phase becomes 1.1, which is cut to
                    // 0.1 and moves the random points on once.
                    mPhase = fraction < mPhase ? fraction + 1.0 : fraction;
                }
            } else {
                mPhase += tempo / 60.0 * f * tick;
            }
            for (int32_t n = keepFraction(mPhase); n > 0; --n)
                mRandom.advance();
            float v = static_cast<float>(static_cast<double>(engine::channelZeroAt(offset, j)) + mPhase);
            if (!std::isfinite(v))
                v = static_cast<float>(mPhase);
            const float whole = std::floor(v);
            // Whole cycles added by the offset select later or earlier random points. Phase 0.75
            // with offset 0.5 gives 1.25, hence shift 1 and x = 0.25. When the phase itself wraps,
            // the points move on and the shift falls back to 0, so the same point is still read.
            mRandom.shift = wholeCycles(static_cast<double>(whole));
            float m = evaluateLfoShape(static_cast<double>(v - whole), shape, mRandom);
            if (mBipolar)
                m = 2.0f * m - 1.0f;
            // A reset jumps straight to the new value; otherwise the output ramps by 1/64 of the
            // gap per frame, for example 0.01 per frame from 0 toward 0.64.
            if (reset) {
                mCurrent = m;
                mStep = 0.0f;
            } else {
                mStep = (m - mCurrent) * 0.015625f;
            }
            mCountdown = kTickFrames;
        }
        out.samples()[j] = mCurrent;
        mCurrent += mStep;
        --mCountdown;
    }
}

// ---- MultiphaseLfoAtomProcessor

MultiphaseLfoAtomProcessor::MultiphaseLfoAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    const size_t phases = std::min<size_t>(mOutports.size(), kMaxPhases);
    for (size_t k = 0; k < phases; ++k)
        mOutputs[k].random.reset();
}

void MultiphaseLfoAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback MultiphaseLfoAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // Every outport is checked, even beyond kMaxPhases, and one without a buffer keeps the whole
    // processor from running.
    for (const auto& outport : mOutports)
        if (!outport || outport->ownBuffer() == nullptr)
            return {};
    return engine::ProcessCallback::make<&MultiphaseLfoAtomProcessor::process>(this);
}

void MultiphaseLfoAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const auto phases = static_cast<int32_t>(std::min<size_t>(mOutports.size(), kMaxPhases));
    int32_t frames = time->frames;
    for (int32_t k = 0; k < phases; ++k) {
        auto& out = *static_cast<AudioBuffer*>(mOutports[static_cast<size_t>(k)]->ownBuffer());
        out.mode = static_cast<int32_t>(out.channels);
        // The shortest buffer limits the block for all phases, since one loop writes them
        // together.
        frames = std::min(frames, out.frameCapacity);
    }
    if (frames <= 0)
        return;
    // The last shape is kept in a member and passed as the fallback, so it outlasts blocks that
    // bring no event.
    if (mInports[1])
        mShapeValue = engine::lastIntValue(static_cast<const engine::EventInport&>(*mInports[1]), mShapeValue);
    const AudioBuffer* rate = mInports[0] ? static_cast<const engine::AudioInport&>(*mInports[0]).buffer() : nullptr;
    const AudioBuffer* offset = mInports[2] ? static_cast<const engine::AudioInport&>(*mInports[2]).buffer() : nullptr;
    const double tick = kTickFrames * time->sampleRateReciprocal;
    for (int32_t i = 0; i < frames; ++i) {
        if (mCountdown <= 0) {
            mPhase += static_cast<double>(engine::channelZeroAt(rate, i)) * tick;
            const int32_t passed = keepFraction(mPhase);
            // Each output has its own random points, but they move on when the shared phase wraps,
            // not when the displaced one does.
            for (int32_t k = 0; k < phases; ++k)
                for (int32_t n = 0; n < passed; ++n)
                    mOutputs[static_cast<size_t>(k)].random.advance();
            const auto displacement = static_cast<double>(engine::channelZeroAt(offset, i));
            for (int32_t k = 0; k < phases; ++k) {
                Output& output = mOutputs[static_cast<size_t>(k)];
                // Output k runs k displacements ahead of the shared phase: at phase 0.9 and
                // displacement 0.25, output 1 reads 0.15. A displacement that is not finite falls
                // back to the shared phase.
                double p = k * displacement + mPhase;
                p = std::isfinite(p) ? p - std::floor(p) : mPhase;
                output.random.shift = 0;
                const float target = 2.0f * evaluateLfoShape(p, mShapeValue, output.random) - 1.0f;
                // The step is 1/128 of the remaining gap, measured afresh from the current value
                // at each evaluation, so rounding in the ramp does not build up.
                output.step = (target - output.current) * 0.0078125f;
            }
            mCountdown = kTickFrames;
        }
        for (int32_t k = 0; k < phases; ++k) {
            Output& output = mOutputs[static_cast<size_t>(k)];
            putFrame(*static_cast<AudioBuffer*>(mOutports[static_cast<size_t>(k)]->ownBuffer()), i, output.current);
            output.current += output.step;
        }
        --mCountdown;
    }
}

// ---- TriangleLfoProcessor

TriangleLfoProcessor::TriangleLfoProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    const int32_t rate = engine::processorSampleRate(description);
    // The sign of mSlope is the direction of travel. At rate input 1 the value covers 2 units per
    // second, so the 4 units of a full up and down take 2 seconds.
    if (rate > 0)
        mSlope = 2.0f / static_cast<float>(rate);
}

void TriangleLfoProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback TriangleLfoProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutports.empty() || !mOutports[0] || mOutports[0]->ownBuffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&TriangleLfoProcessor::process>(this);
}

void TriangleLfoProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    auto& out = *static_cast<AudioBuffer*>(mOutports[0]->ownBuffer());
    out.mode = static_cast<int32_t>(out.channels);
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    // Covers a description without a sample rate. Reflection only flips the sign, so a slope once
    // set is not replaced here.
    if (mSlope == 0.0f && time->sampleRate >= 1.0)
        mSlope = 2.0f / static_cast<float>(static_cast<int64_t>(time->sampleRate));
    const AudioBuffer* rate = mInports[0] ? static_cast<const engine::AudioInport&>(*mInports[0]).buffer() : nullptr;
    for (int32_t i = 0; i < frames; ++i) {
        float value = mValue + mSlope * engine::channelZeroAt(rate, i);
        if (!std::isfinite(value)) {
            value = 0.0f;
        } else if (value >= 1.0f || value <= -1.0f) {
            // Reflected at the bounds: the value folds with period 4 and
            // the direction turns at every odd bound passed.
            float u = std::fmod(value + 1.0f, 4.0f);
            if (u < 0.0f)
                u += 4.0f;
            // The first half of the fold keeps the direction, the second turns it: 1.2 gives u =
            // 2.2, value 0.8 and a flipped slope, while 3.5 gives u = 0.5 and value -0.5 after two
            // bounds, with the slope unchanged. Exactly -1 gives u = 0 and turns on the next step
            // beyond the bound.
            if (u < 2.0f) {
                value = u - 1.0f;
            } else {
                value = 3.0f - u;
                mSlope = -mSlope;
            }
        }
        mValue = value;
        putFrame(out, i, value);
    }
}

} // namespace zrv::common_atoms
