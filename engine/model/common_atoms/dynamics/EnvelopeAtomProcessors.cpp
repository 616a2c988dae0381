/*
 * Turns gate and trigger events into envelope signals with two independent processors that keep
 * their state between blocks. The AHDSR one feeds gate events to applyGate, advances a stage and
 * its phase once per four samples and hands each value to the ramp writer; mLastValue is shared
 * with that writer, so a release can start from the level actually reached. The decay one works
 * sample by sample on a value, a peak and a fall flag. Both skip their loop for a constant output
 * when nothing moves, and those shortcuts must leave the state ready for the next event.
 */
#include "engine/model/common_atoms/dynamics/EnvelopeAtomProcessors.h"

#include "engine/model/common_atoms/dynamics/DynamicsSupport.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::common_atoms {

using engine::AudioBuffer;
using engine::BlockTimeInfo;
using namespace dynamics;

// ---- AhdsrAtomProcessor

namespace {

// Positions in mInports, so they must keep the port order of the description. Only the gate
// carries events; firstSample casts its port to an audio inport and must not be given the gate.
enum AhdsrInport : uint32_t {
    kInportGate = 0,
    kInportAttackTime = 1,
    kInportAttackShape = 2,
    kInportHoldTime = 3,
    kInportDecayTime = 4,
    kInportDecayShape = 5,
    kInportSustain = 6,
    kInportReleaseTime = 7,
    kInportReleaseShape = 8,
};

// The phase step of a stage of `seconds` for groups of `group` seconds:
// infinite (the stage ends in one group) for times that are not above 0.
float stepOf(float group, float seconds) noexcept VANTOR_NONBLOCKING
{
    // NaN fails the comparison and so takes the infinite step too. At 48 kHz a group lasts 4 /
    // 48000 s, so a 0.01 s stage steps by about 1/120 and takes about 120 groups.
    return seconds > 0.0f ? group / seconds : std::numeric_limits<float>::infinity();
}

} // namespace

AhdsrAtomProcessor::AhdsrAtomProcessor(const engine::ProcessorDescription& description)
{
    // Comes first because the outports used below are reached through mOutports.
    setup(description);
    auto& active = static_cast<engine::EventOutport&>(*mOutports[1]);
    // At most two events a group (a gate-on, an end) and the gate events
    // left after the last group: room for a block without growing.
    const uint32_t frames = engine::workFrames(description);
    if (frames > 0 && active.buffer() != nullptr)
        active.buffer()->reserve(std::min(frames + 8, engine::EventBufferBase::kMaxCapacity));
    active.pushBoolEvent(0, false);
}

void AhdsrAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback AhdsrAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&AhdsrAtomProcessor::process>(this);
}

void AhdsrAtomProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    mStage = kIdle;
    mPhase = 0.0f;
    mLastValue = 0.0f;
    mReleaseStart = 0.0f;
    // A ramp left over from before would otherwise be finished in the next block and keep process
    // off its quick paths.
    mWriter.clearCarried();
    if (mActive) {
        auto& active = static_cast<engine::EventOutport&>(*mOutports[1]);
        active.keepLastEventOnly();
        active.pushBoolEvent(0, false);
        mActive = false;
    }
    DynamicPortsProcessor::deactivate();
}

void AhdsrAtomProcessor::applyGate(bool on, int32_t time, float attackStep) noexcept VANTOR_NONBLOCKING
{
    auto& active = static_cast<engine::EventOutport&>(*mOutports[1]);
    if (on) {
        // A gate-on while already active restarts the attack but sends no second true.
        if (!mActive) {
            active.pushBoolEvent(time, true);
            mActive = true;
        }
        // Two limits meet here: process passes a step of 1 for attacks up to 0.0011 s, and at
        // 22050 Hz an attack of 0.0015 s gets past that test but steps by about 0.12, so it skips
        // to hold as well.
        mStage = attackStep > kLargestAttackStep ? kHold : kAttack;
        mPhase = 0.0f;
    } else if (mLastValue != 0.0f) {
        mStage = kRelease;
        // The release falls from the level reached, not from the sustain level: a gate-off in
        // mid-attack at 0.4 falls from 0.4.
        mReleaseStart = mLastValue;
        mPhase = 0.0f;
    } else {
        mStage = kIdle;
        mReleaseStart = 0.0f;
        mPhase = 0.0f;
        // Active at exactly 0 (an attack too slow to leave 0): it ends here,
        // or the outport would say active for good.
        if (mActive) {
            active.pushBoolEvent(time, false);
            mActive = false;
        }
    }
}

void AhdsrAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    auto& active = static_cast<engine::EventOutport&>(*mOutports[1]);
    active.keepLastEventOnly();
    AudioBuffer& out = *static_cast<engine::AudioOutport&>(*mOutports[0]).buffer();
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    NewEvents gates(*mInports[kInportGate]);
    const AudioBuffer* sustainInput = static_cast<const engine::AudioInport&>(*mInports[kInportSustain]).buffer();

    // The quick paths, unless a ramp of the last block is still to finish.
    if (gates.empty() && mWriter.carried() == 0) {
        if (mStage == kIdle) {
            engine::setConstantZero(out);
            return;
        }
        if (mStage == kSustain && (sustainInput == nullptr || sustainInput->isConstant())) {
            if (sustainInput != nullptr)
                AudioBuffer::copyFrom(out, *sustainInput, frames);
            else
                engine::setConstantZero(out);
            // The writer is bypassed here, so the level a later release starts from has to be
            // stored by hand.
            mLastValue = out.samples()[0];
            return;
        }
    }
    // Written as a negation so that a NaN rate is caught too; without a positive rate a group has
    // no duration.
    if (!(time->sampleRate > 0.0)) {
        engine::setConstantValue(out, mLastValue);
        return;
    }

    const auto group = static_cast<float>(4.0 / time->sampleRate);
    const float attackTime = firstSample(*mInports[kInportAttackTime]);
    const float attack = static_cast<double>(attackTime) > kShortestAttack ? group / attackTime : 1.0f;
    const float hold = stepOf(group, firstSample(*mInports[kInportHoldTime]));
    const float decay = stepOf(group, firstSample(*mInports[kInportDecayTime]));
    const float release = stepOf(group, firstSample(*mInports[kInportReleaseTime]));
    const float attackShape = firstSample(*mInports[kInportAttackShape]);
    const float decayShape = firstSample(*mInports[kInportDecayShape]);
    const float releaseShape = firstSample(*mInports[kInportReleaseShape]);
    const float* sustainSamples = sustainInput != nullptr ? sustainInput->samples() : nullptr;
    // A stride of 0 reads sample 0 for every group; otherwise the index lands on channel 0, so
    // frame 8 of a stereo buffer is sample 16.
    const int32_t sustainStride = sustainInput != nullptr ? sustainInput->mode : 0;

    for (int32_t j = mWriter.beginBlock(out); j < frames; j += 4) {
        // Event times count 1/256 of a frame. A gate at frame 5 (1280) is below 2048 and so acts
        // at the start of the group at frame 4; a second one at frame 6 waits for the group at
        // frame 8.
        if (!gates.empty() && gates.frontTime() < (j + 4) * 256) {
            applyGate(gates.frontAs<engine::BoolEvent>().value != 0, j * 256, attack);
            gates.pop();
        }
        const float sustain =
            sustainSamples != nullptr ? sustainSamples[static_cast<ptrdiff_t>(j) * sustainStride] : 0.0f;
        float h = 0.0f;
        switch (mStage) {
        case kAttack:
            mPhase = std::min(mPhase + attack, 1.0f);
            // curve keeps 0 at 0 and 1 at 1 whatever the finite shape, so only the path between
            // changes: shape 0 is a straight line, shape 1 takes phase 0.5 to 0.75 and then to
            // 0.9375.
            h = curve(curve(mPhase, attackShape), attackShape);
            break;
        case kHold:
            mPhase = std::min(mPhase + hold, 1.0f);
            h = 1.0f;
            break;
        case kDecay: {
            mPhase = std::min(mPhase + decay, 1.0f);
            const float e = curve(curve(1.0f - mPhase, decayShape), decayShape);
            h = e * (1.0f - sustain) + sustain;
            break;
        }
        case kSustain: h = sustain; break;
        case kRelease:
            mPhase = std::min(mPhase + release, 1.0f);
            h = curve(curve(1.0f - mPhase, releaseShape), releaseShape) * mReleaseStart;
            break;
        default: break;
        }
        // With 10 frames and a group at frame 8 only two samples fit; the writer carries the rest
        // into the next block.
        mWriter.writeRamp4(h, frames - j);
        if (mPhase >= 1.0f) {
            if (mStage == kAttack || mStage == kHold || mStage == kDecay) {
                // Relies on the numeric order of Stage. Sustain is left out, so only a gate event
                // ends it.
                ++mStage;
                mPhase = 0.0f;
            } else if (mStage == kRelease) {
                mStage = kIdle;
                mPhase = 0.0f;
                active.pushBoolEvent(j * 256, false);
                mActive = false;
            }
        }
    }
    // Events past the last group change the stage only.
    for (; !gates.empty(); gates.pop())
        applyGate(gates.frontAs<engine::BoolEvent>().value != 0, gates.frontTime(), attack);
}

// ---- ExponentialDecayAtomProcessor

ExponentialDecayAtomProcessor::ExponentialDecayAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), 1)
{
}

void ExponentialDecayAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback ExponentialDecayAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // process dereferences the outport buffer unchecked, so without one it is never handed out.
    if (mOutport.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&ExponentialDecayAtomProcessor::process>(this);
}

void ExponentialDecayAtomProcessor::activate() noexcept VANTOR_NONBLOCKING
{
    mValue = 0.0f;
    mPeak = 0.0f;
    mFallMask = -1;
    FixedPortsProcessor::activate();
}

void ExponentialDecayAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *mOutport.buffer();
    NewEvents triggers(mTrigger);
    // The negated test also catches a NaN value, which the loop below could not get rid of.
    if (!(mValue >= kSilence) && triggers.empty()) {
        mValue = 0.0f;
        mPeak = 0.0f;
        mFallMask = -1;
        engine::setConstantZero(out);
        return;
    }
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    const double rate = time->sampleRate;
    const float g = 1.0f - onePoleFactor(0.01, firstSample(mDecay), rate);
    // A third of the distance to 1.5 remains after one attack time, so a rise from 0 is then at
    // about 1.0. Unconnected, the factor 1 covers the whole distance in one sample.
    const float l = mAttack.isConnected() ? 1.0f - onePoleFactor(0.333333, firstSample(mAttack), rate) : 1.0f;

    out.mode = static_cast<int32_t>(out.channels);
    float* o = out.samples();
    float v = mValue;
    float peak = mPeak;
    bool falling = mFallMask != 0;
    for (int32_t j = 0; j < frames; ++j) {
        // A trigger between frames waits for the next one: time 1408 (frame 5.5) acts at frame 6.
        if (!triggers.empty() && triggers.frontTime() <= j * 256) {
            peak = triggers.frontAs<engine::FloatEvent>().value;
            falling = false;
            triggers.pop();
        }
        // While rising, the minimum also pulls the value down to a new peak below it: at 0.8 a
        // trigger of 0.3 gives 0.3 at once, and the fall starts with the next sample.
        if (falling)
            v -= v * g;
        else
            v = std::min(v + l * std::max(0.0f, kRiseTarget - v), peak);
        o[j] = v;
        if (peak <= v)
            falling = true;
    }
    mValue = v;
    mPeak = peak;
    mFallMask = falling ? -1 : 0;
}

} // namespace zrv::common_atoms
