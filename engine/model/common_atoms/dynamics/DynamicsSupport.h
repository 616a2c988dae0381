// What the envelope and dynamics processors share: reading a control's
// first sample, times held to what a one-pole can take, the one-pole
// factors of the atoms, and the new events of an event inport.
//
// Audio thread (the outport sizing: construction): no allocation, no locks.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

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

using engine::NewEvents;

} // namespace zrv::common_atoms::dynamics
