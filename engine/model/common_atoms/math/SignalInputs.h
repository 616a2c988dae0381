// How the math, logic and shaping processors read their audio inputs.
//
// A routine reads each signal input in one layout (the output's, or mono
// for a scalar operand). An input in another layout, or unconnected, reads
// as the silent buffer of the layout, so no read leaves a buffer. Control
// inputs (times, amounts, positions, rates) are read as one value per
// frame, from their channel 0: engine::channelZeroAt (ProcessorSupport.h)
// frame by frame, or controlChannelZero for the buffer kernels.
//
// Audio thread: no allocation, no locks.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::common_atoms {

// The silent buffer of the channel count of a description's outport 0; looked
// up when a processor is built.
inline const engine::AudioBuffer* silenceOf(const engine::ProcessorDescription& description)
{
    return engine::silentOutport(engine::outportChannels(description, 0))->buffer();
}

// The buffer an audio inport reads when it has silence's channel count, else
// silence.
inline const engine::AudioBuffer& signalOrSilence(const engine::Inport* inport,
                                                  const engine::AudioBuffer& silence) noexcept VANTOR_NONBLOCKING
{
    const engine::AudioBuffer* buffer =
        inport != nullptr ? static_cast<const engine::AudioInport*>(inport)->buffer() : nullptr;
    return buffer != nullptr && buffer->channels == silence.channels ? *buffer : silence;
}

// The buffer of an audio inport, or null when it reads nothing.
inline const engine::AudioBuffer* audioOf(const engine::Inport* inport) noexcept VANTOR_NONBLOCKING
{
    return inport != nullptr ? static_cast<const engine::AudioInport*>(inport)->buffer() : nullptr;
}

// Channel 0 of a control input as a mono buffer: the input itself when it
// is mono, else channel 0 (or the constant) written into work (mono, room
// for the frames); the constant zero for no input.
const engine::AudioBuffer& controlChannelZero(const engine::AudioBuffer* control, engine::AudioBuffer& work,
                                              int32_t frames) noexcept VANTOR_NONBLOCKING;

} // namespace zrv::common_atoms
