// How hardware sources and destinations reach the device's channels: the
// channel routing of a model object, and the two steps of the document's
// root node that read the inputs and write the outputs.
//
// A routing is up to 8 device channel indices, one per byte of the model's
// channel_routing (a byte is read unsigned: 0-255). More bytes are refused
// beyond the eighth (and logged); a channel the device does not have is
// skipped when the device is read or written.
//
// Input (readHardwareInput): the source's stereo buffer is per-sample; a
// mono source reads its first channel into both buffer channels ({c0, c0}),
// a stereo source {c0, c1}; a buffer channel whose device channel is missing
// is silent; a source without channels is a constant zero.
//
// Output (HardwareOutputWriter::write): every destination that has channels
// is mixed; buffer channel i goes to routing channel i (i below both counts).
// A device channel that one destination uses gets that destination's
// channel; one that several use gets their sum. Destinations without
// channels are neither mixed nor written.
//
// Threads: parseChannelRouting and the writer's constructor on the model
// thread; the steps on the audio thread.
#pragma once

#include "engine/dsp/AudioBuffer.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace engine {
struct BlockTimeInfo;
class IoDevice;
} // namespace engine

namespace zrv::core {

class EngineHardwareAudioDestinationNode;
class EngineHardwareAudioSourceNode;

struct ChannelRouting {
    static constexpr int32_t kMaxChannels = 8;

    std::array<int32_t, kMaxChannels> channels{};
    int32_t count = 0;
    // Set once a channel the device lacks was reported (audio thread).
    mutable bool missingReported = false;
};

// The routing of the bytes; more than 8 bytes: the first 8, and a line
// naming `owner` and the count reported. Model thread.
ChannelRouting parseChannelRouting(const std::vector<int8_t>& bytes, const char* owner);

// Fills the source's buffer from the device (see above). Audio thread.
void readHardwareInput(EngineHardwareAudioSourceNode& source, engine::IoDevice& device, int32_t frames,
                       int32_t offset) noexcept VANTOR_NONBLOCKING;

class HardwareOutputWriter {
public:
    static constexpr int32_t kFrames = 1024;
    static constexpr int32_t kDeviceChannels = 256; // what a routing byte can name

    // The mono scratch buffer of the sums. Model thread.
    HardwareOutputWriter();

    // Mixes the destinations that have channels and writes them to the
    // device at the block's host offset (see above). Audio thread.
    void write(std::span<EngineHardwareAudioDestinationNode* const> destinations, engine::IoDevice& device,
               engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::AudioBufferPtr mScratch;
    std::array<uint16_t, kDeviceChannels> mUses{};
};

} // namespace zrv::core
