// What the envelope and dynamics processors share: reading a control's
// first sample, times held to what a one-pole can take, the one-pole
// factors of the atoms, and the new events of an event inport.
//
// Audio thread (the outport sizing: construction): no allocation, no locks.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/processors/ProcessorSupport.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zrv::common_atoms::dynamics {

// Channel 0 of the first frame an audio inport reads; 0 unconnected.
inline float firstSample(const engine::Inport& inport) noexcept VANTOR_NONBLOCKING
{
    return engine::channelZeroAt(static_cast<const engine::AudioInport&>(inport).buffer(), 0);
}

// A time in seconds as a one-pole can take it: negative and NaN give 0.
inline float heldTime(float seconds) noexcept VANTOR_NONBLOCKING { return seconds > 0.0f ? seconds : 0.0f; }

// base^(1 / float(seconds x rate)) in double, rounded to float; 0 when the
// product is 0 (an immediate change). seconds as heldTime gives it.
inline float onePoleFactor(double base, float seconds, double rate) noexcept VANTOR_NONBLOCKING
{
    const auto product = static_cast<float>(static_cast<double>(heldTime(seconds)) * rate);
    return product > 0.0f ? static_cast<float>(std::pow(base, 1.0 / static_cast<double>(product))) : 0.0f;
}

// The events of an inport that happened in this block, in order: those
// carried over from an earlier block are passed over. An unconnected inport
// has none.
class NewEvents {
public:
    explicit NewEvents(const engine::Inport& inport) noexcept VANTOR_NONBLOCKING
        : mInport(inport.isConnected() ? static_cast<const engine::EventInport*>(&inport) : nullptr),
          mCount(mInport != nullptr ? mInport->getEventCount() : uint16_t{0})
    {
        skipCarried();
    }

    bool empty() const noexcept VANTOR_NONBLOCKING { return mNext >= mCount; }
    int32_t frontTime() const noexcept VANTOR_NONBLOCKING
    {
        int32_t time;
        std::memcpy(&time, mInport->eventAt(mNext), sizeof time);
        return time;
    }
    // The front event as a record of type T ({int32 time, value}).
    template <typename T>
    T front() const noexcept VANTOR_NONBLOCKING
    {
        T record;
        std::memcpy(&record, mInport->eventAt(mNext), sizeof record);
        return record;
    }
    void pop() noexcept VANTOR_NONBLOCKING
    {
        ++mNext;
        skipCarried();
    }

private:
    void skipCarried() noexcept VANTOR_NONBLOCKING
    {
        while (mNext < mCount && frontTime() == engine::EventTime::kCarriedOver)
            ++mNext;
    }

    const engine::EventInport* mInport;
    uint16_t mCount;
    uint16_t mNext = 0;
};

} // namespace zrv::common_atoms::dynamics
