/*
 * Advances one envelope level per group of four samples and hands each new level to a writer that
 * ramps to it. Gate, level, attack flag and leftover ramp samples persist from block to block, so
 * a block first lets the writer place what it carried and starts its own groups behind that. The
 * block's last gate value is looked up before the loop, because the active output depends on it
 * from the first group on.
 */
#include "engine/processors/AnalogAdsrProcessor.h"

#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine {

namespace {

constexpr uint32_t kBoolCode = 25;
constexpr uint32_t kMonoCode = 0;

// Input value at a frame; 0 when unconnected.
float valueAt(const Inport* port, int32_t frame) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer* buffer = static_cast<const AudioInport*>(port)->buffer();
    // The mode serves as the stride: at 1, frame 12 reads sample 12; at 0, every frame reads
    // sample 0.
    return buffer != nullptr ? buffer->samples()[static_cast<ptrdiff_t>(frame) * buffer->mode] : 0.0f;
}

} // namespace

AnalogAdsrProcessor::AnalogAdsrProcessor(const ProcessorDescription& description)
{
    if (!hasPortCodes(description.inportTypes, {kBoolCode, kMonoCode, kMonoCode, kMonoCode, kMonoCode}) ||
        !hasPortCodes(description.outportTypes, {kMonoCode, kBoolCode}))
        throw std::invalid_argument(
            "An analog ADSR takes a boolean gate and four mono inputs, and gives a mono envelope and a boolean");
    setup(description);
    static_cast<EventOutport&>(*mOutports[1]).pushBoolEvent(0, false);
}

void AnalogAdsrProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback AnalogAdsrProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&AnalogAdsrProcessor::process>(this);
}

void AnalogAdsrProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    mGate = 0.0f;
    mLevel = 0.0f;
    mPreviousLevel = 0.0f;
    mAttackDone = false;
    mLastValue = 0.0f;
    mWriter.clearCarried();
    // Pushing only when active means a repeated call adds no further event.
    if (mActive) {
        auto& active = static_cast<EventOutport&>(*mOutports[1]);
        active.keepLastEventOnly();
        active.pushBoolEvent(0, false);
        mActive = false;
    }
    DynamicPortsProcessor::deactivate();
}

float AnalogAdsrProcessor::coefficient(float x) const noexcept VANTOR_NONBLOCKING
{
    // At 48000 Hz mLogTerm is about -3.39, so x = 0 gives about 0.0336 per group.
    return std::exp(-8.0f * x + mLogTerm);
}

void AnalogAdsrProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (time->sampleRate != mRate) {
        mRate = time->sampleRate;
        mLogTerm = static_cast<float>(6.0 - std::log(mRate * 0.25));
    }
    const int32_t frames = time->frames;
    AudioBuffer& out = *static_cast<AudioOutport&>(*mOutports[0]).buffer();
    const int32_t frameLimit = std::min(frames, out.frameCapacity);
    auto& active = static_cast<EventOutport&>(*mOutports[1]);
    active.keepLastEventOnly();
    const int32_t carried = mWriter.beginBlock(out);

    const auto& gateInport = static_cast<const EventInport&>(*mInports[0]);
    const uint16_t gateEvents = gateInport.getEventCount();
    // The gate at the block's end decides whether a quiet envelope is done.
    float finalGate = mGate;
    if (gateEvents > 0)
        finalGate = static_cast<const BoolEvent*>(gateInport.lastEvent())->value != 0 ? kGateOn : 0.0f;

    uint16_t next = 0;
    for (int32_t start = carried; start < frameLimit; start += 4) {
        float groupGate = mGate;
        bool taken = false;
        // Event times count 1/256 samples: the group at 4 takes events below 2048.
        for (; next < gateEvents && static_cast<const BoolEvent*>(gateInport.eventAt(next))->time < (start + 4) * 256;
             ++next) {
            mGate = static_cast<const BoolEvent*>(gateInport.eventAt(next))->value != 0 ? kGateOn : 0.0f;
            if (!taken) {
                // The first event sets this group's gate and the last one the next group's, so an
                // on and off within one group still gives one attack step.
                groupGate = mGate;
                taken = true;
            }
        }
        const float attack = coefficient(valueAt(mInports[1].get(), start));
        const float decay = coefficient(valueAt(mInports[2].get(), start));
        const float sustainInput = valueAt(mInports[3].get(), start);
        const float sustain = sustainInput * sustainInput;
        const float release = coefficient(valueAt(mInports[4].get(), start));

        // Tested before mPreviousLevel is renewed, so the switch lags: a level first above 1.0
        // after group 5 starts the decay in group 7.
        mAttackDone = (mAttackDone || mPreviousLevel > 1.0f) && groupGate > 0.0f;
        mPreviousLevel = mLevel;
        const float attackTarget = mAttackDone ? 0.0f : groupGate;
        const float decayTarget = mAttackDone ? sustain : kGateOn;
        // At most one term normally acts. In the decay, a sustain raised above the level leaves
        // the level where it is.
        mLevel += std::max(0.0f, attackTarget - mLevel) * attack + std::min(0.0f, decayTarget - mLevel) * decay +
                  std::min(0.0f, groupGate - mLevel) * release;
        mWriter.writeRamp4(mLevel, frameLimit - start);

        // Counts as 1 after the attack, so a held note with sustain 0 stays active.
        const float v = mAttackDone ? 1.0f : mLevel;
        if (mActive && v <= kActiveThreshold && finalGate == 0.0f) {
            active.pushBoolEvent(start * 256, false);
            mActive = false;
        } else if (!mActive && (v > kActiveThreshold || finalGate > 0.0f)) {
            active.pushBoolEvent(start * 256, true);
            mActive = true;
        }
    }
    // Also covers gate events that no group reached.
    mGate = finalGate;
}

} // namespace engine
