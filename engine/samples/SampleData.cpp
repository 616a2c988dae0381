/*
 * Carves one zeroed allocation into equal stripes, one per channel, and keeps a pointer to the
 * samples in each. The object owns the block and frees it when destroyed, so channel pointers must
 * not outlive it.
 */
#include "engine/samples/SampleData.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace engine {

namespace {

constexpr size_t ALIGNMENT = 32;

} // namespace

SampleData::SampleData(int64_t frames, uint32_t channels) : mFrameCapacity(frames), mChannelCount(channels)
{
    if (frames < 0 || channels > MAX_CHANNELS)
        throw std::invalid_argument("SampleData: frames must be >= 0 and channels at most 24");
    const uint64_t roundedFrames = (static_cast<uint64_t>(frames) + 7) & ~uint64_t{7};
    // Tested against the largest channel count, so neither the stripe nor stripe * channels below
    // can overflow.
    if (roundedFrames > (std::numeric_limits<size_t>::max() / 4 - 2 * GUARD_BYTES) / MAX_CHANNELS)
        throw std::bad_alloc();
    // For 5 frames: 8 x 4 + 128 = 160 bytes.
    const size_t stripe = roundedFrames * 4 + 2 * GUARD_BYTES;
    const size_t total = std::max<size_t>(stripe * channels, ALIGNMENT);
    // calloc knows when fresh pages are already zero; the block is aligned by hand.
    void* raw = std::calloc(total + ALIGNMENT, 1);
    if (!raw)
        throw std::bad_alloc();
    // free() needs the address calloc gave, not the aligned one.
    mBlock = raw;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + ALIGNMENT - 1) & ~(uintptr_t{ALIGNMENT} - 1);
    auto* base = reinterpret_cast<uint8_t*>(aligned);
    for (uint32_t c = 0; c < channels; ++c)
        mChannels[c] = reinterpret_cast<float*>(base + c * stripe + GUARD_BYTES);
}

SampleData::~SampleData() { std::free(mBlock); }

void SampleData::zeroFrames(int64_t first, int64_t count) noexcept
{
    // first is clamped before count, so the room left after it is never negative.
    first = std::clamp<int64_t>(first, 0, mFrameCapacity);
    count = std::clamp<int64_t>(count, 0, mFrameCapacity - first);
    if (count == 0)
        return;
    for (uint32_t c = 0; c < mChannelCount; ++c)
        std::memset(mChannels[c] + first, 0, static_cast<size_t>(count) * sizeof(float));
}

} // namespace engine
