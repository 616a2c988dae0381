// The block of float samples that reading a sample file produces: the unit
// in which files are decoded and streamed.
//
// One zeroed, 32-byte aligned allocation holds one stripe per channel of
// (frames rounded up to 8) x 4 + 128 bytes; a channel's samples start 64
// bytes into its stripe, so 64 zero bytes lie before and after every channel
// (kernels may read a little past either end). Room for 24 channel pointers;
// the pointers of channels past the count are null.
//
// Created and filled off the audio thread; once published, readers on any
// thread only read it (the audio thread included: the readers and
// zeroFrames are marked non-blocking). Reference counted.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <cstddef>
#include <cstdint>

namespace engine {

class SampleData final : public base::core::RefCountable {
public:
    static constexpr uint32_t MAX_CHANNELS = 24;
    static constexpr size_t GUARD_BYTES = 64;

    // frames >= 0 and channels <= MAX_CHANNELS, else std::invalid_argument;
    // std::bad_alloc when memory runs out.
    SampleData(int64_t frames, uint32_t channels);
    ~SampleData() override;

    int64_t getFrameCapacity() const noexcept VANTOR_NONBLOCKING { return mFrameCapacity; }
    uint32_t getChannelCount() const noexcept VANTOR_NONBLOCKING { return mChannelCount; }
    float* getChannel(uint32_t channel) noexcept VANTOR_NONBLOCKING { return mChannels[channel]; }
    const float* getChannel(uint32_t channel) const noexcept VANTOR_NONBLOCKING { return mChannels[channel]; }
    // MAX_CHANNELS pointers, the layout that the sample-file writers take.
    const float* const* getChannels() const noexcept VANTOR_NONBLOCKING { return mChannels; }
    float* const* getChannels() noexcept VANTOR_NONBLOCKING { return mChannels; }

    // Clears frames [first, first + count) of every channel, cut to the capacity.
    void zeroFrames(int64_t first, int64_t count) noexcept VANTOR_NONBLOCKING;

private:
    int64_t mFrameCapacity;
    uint32_t mChannelCount;
    float* mChannels[MAX_CHANNELS] = {};
    void* mBlock = nullptr;
};

} // namespace engine
