/*
 * Makes, fills and frees the float rings through which recorded audio passes from a writer to its
 * readers. Creation turns a length into a power-of-two capacity, reserves the padded size in a
 * process-wide atomic count and only then allocates; destruction returns that same size to the
 * count. Write and empty find their place by masking with capacity - 1, and both end by renewing
 * the four mirrored floats.
 */
#include "engine/model/common_atoms/buffers/SharedAudioBuffer.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace zrv::common_atoms {

namespace {

std::atomic<int64_t> gLiveFloats{0};
std::atomic<bool> gCapReported{false};

constexpr std::align_val_t kRingAlignment{32};

// Adds the four mirror floats and rounds up to a multiple of 8: a capacity of 131072 takes 131080
// floats.
int64_t allocatedFor(int64_t capacity) { return (capacity + 4 + 7) & ~int64_t{7}; }

} // namespace

int64_t SharedAudioBuffer::capacityFor(double seconds, double rate, int32_t channels) noexcept
{
    // std::max(NaN, 0.0) would return the NaN, so NaN inputs are caught before it.
    const double frames = std::isnan(seconds) || std::isnan(rate) ? 0.0 : std::max(seconds * rate, 0.0);
    // Beyond 2^50 floats nothing could be allocated anyway.
    const double floats = std::min(std::floor(frames) * channels, 0x1p50);
    // The 32 is added before rounding up: 1 s at 48000 Hz in stereo is 96000 + 32 = 96032 floats,
    // which gives 131072.
    return static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(floats) + 32));
}

base::core::SmartPtr<SharedAudioBuffer> SharedAudioBuffer::create(double seconds, double rate, int32_t channels)
{
    const int32_t c = channels == 2 ? 2 : 1;
    const int64_t capacity = capacityFor(seconds, rate, c);
    const int64_t allocated = allocatedFor(capacity);
    // Reserving first and comparing afterwards keeps two concurrent calls from both fitting into
    // the same remaining space; a refused call takes its reservation back.
    if (gLiveFloats.fetch_add(allocated) + allocated > kSharedAudioBufferCapFloats) {
        gLiveFloats.fetch_sub(allocated);
        if (!gCapReported.exchange(true))
            base::core::report(base::core::String("Audio buffer of ") +
                               base::core::String(std::to_string(capacity).c_str()) +
                               base::core::String(" floats not made: the buffers' memory limit is reached; its "
                                                  "writer and readers stay silent"));
        return nullptr;
    }
    float* ring = nullptr;
    try {
        ring = static_cast<float*>(::operator new(static_cast<size_t>(allocated) * sizeof(float), kRingAlignment));
    } catch (...) {
        gLiveFloats.fetch_sub(allocated);
        throw;
    }
    std::memset(ring, 0, static_cast<size_t>(allocated) * sizeof(float));
    return base::core::SmartPtr<SharedAudioBuffer>(new SharedAudioBuffer(ring, capacity, c));
}

int64_t SharedAudioBuffer::liveFloats() noexcept { return gLiveFloats.load(); }

SharedAudioBuffer::SharedAudioBuffer(float* ring, int64_t capacity, int32_t channels) noexcept
    : mRing(ring), mAllocated(allocatedFor(capacity)), mChannels(channels), mCapacity(capacity)
{
}

SharedAudioBuffer::~SharedAudioBuffer()
{
    ::operator delete(mRing, kRingAlignment);
    // mAllocated comes from the same allocatedFor as the reservation in create, so the count
    // returns to its former value.
    gLiveFloats.fetch_sub(mAllocated);
}

void SharedAudioBuffer::write(const float* source, bool constant, int64_t m) noexcept VANTOR_NONBLOCKING
{
    const int64_t mask = mCapacity - 1;
    int64_t p = mWritePosition;
    if (source == nullptr) {
        for (int64_t j = 0; j < m; ++j)
            mRing[(p + j) & mask] = 0.0f;
    } else if (constant) {
        // Masking j, not p + j, ties the lane to the position in the block, wherever in the ring
        // the block starts.
        for (int64_t j = 0; j < m; ++j)
            mRing[(p + j) & mask] = source[j & 7];
    } else {
        // Two straight runs: to the end of the ring, then from its start.
        const int64_t first = std::min(m, mCapacity - p);
        std::memcpy(mRing + p, source, static_cast<size_t>(first) * sizeof(float));
        for (int64_t j = first; j < m; j += mCapacity)
            std::memcpy(mRing, source + j, static_cast<size_t>(std::min(m - j, mCapacity)) * sizeof(float));
    }
    // Renewed after each write, whichever part of the ring was touched, since a wrapped block may
    // have changed the first floats.
    std::memcpy(mRing + mCapacity, mRing, 4 * sizeof(float));
    mWritePosition = (p + m) & mask;
    mFilled = std::min(mFilled + m, mCapacity);
}

void SharedAudioBuffer::empty(int64_t m) noexcept VANTOR_NONBLOCKING
{
    mFilled = 0;
    const int64_t mask = mCapacity - 1;
    // Limited to one turn of the ring; the write position itself stays where it is.
    const int64_t n = std::min(m, mCapacity);
    for (int64_t j = 1; j <= n; ++j)
        mRing[(mWritePosition - j) & mask] = 0.0f;
    std::memcpy(mRing + mCapacity, mRing, 4 * sizeof(float));
}

} // namespace zrv::common_atoms
