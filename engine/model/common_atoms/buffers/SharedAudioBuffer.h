// The ring a buffer writer records into and buffer readers read back: one
// per writer voice, reference-counted (the writer atom's list holds one
// reference, each reader processor one).
//
// Layout: capacity C floats (a power of two) of interleaved frames of 1 or
// 2 channels at the writer's buffer rate, then four floats that mirror the
// first four, so that a group of four can be read or written across the
// end. The write position (below C) advances by the floats of each block,
// a whole number of frames; filled counts the
// floats written since creation or since the writer was last activated, at
// most C.
//
// Rings are sized in 64 bits, and all rings of the process together stay
// under kSharedAudioBufferCapFloats: a ring that would pass it is not made
// (create answers null and reports it once), and its writer and readers
// stay silent.
//
// create and destruction run on the model thread (the last reference is
// released there: readers hand theirs back through their message packs);
// contents, position and filled change on the audio thread only, written by
// the writer processor and read by the readers of the same module.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::common_atoms {

// Floats of all rings together: 2^28 (1 GiB).
inline constexpr int64_t kSharedAudioBufferCapFloats = int64_t{1} << 28;

class SharedAudioBuffer final : public base::core::RefCountable {
public:
    // The capacity for a length in seconds at a buffer rate (frames per
    // second) and channel count: the smallest power of two at least
    // int(seconds x rate) x channels + 32 floats (NaN and negative lengths
    // as 0).
    static int64_t capacityFor(double seconds, double rate, int32_t channels) noexcept;
    // A zeroed ring of capacityFor floats; null when it would pass the cap.
    // Model thread; std::bad_alloc when memory runs out.
    static base::core::SmartPtr<SharedAudioBuffer> create(double seconds, double rate, int32_t channels);
    // Floats of all live rings. Any thread.
    static int64_t liveFloats() noexcept;

    ~SharedAudioBuffer() override;

    float* ring() noexcept VANTOR_NONBLOCKING { return mRing; }
    const float* ring() const noexcept VANTOR_NONBLOCKING { return mRing; }
    int32_t channels() const noexcept VANTOR_NONBLOCKING { return mChannels; }
    int64_t capacity() const noexcept VANTOR_NONBLOCKING { return mCapacity; }
    int64_t mask() const noexcept VANTOR_NONBLOCKING { return mCapacity - 1; }
    int64_t writePosition() const noexcept VANTOR_NONBLOCKING { return mWritePosition; }
    int64_t filled() const noexcept VANTOR_NONBLOCKING { return mFilled; }

    // Copies m floats (whole frames) into the ring at the write
    // position, wrapping; a constant source repeats its first 8 floats
    // (float j of the block takes lane j mod 8); a null source writes zeros.
    // Then the mirror, the position and filled. Audio thread.
    void write(const float* source, bool constant, int64_t m) noexcept VANTOR_NONBLOCKING;
    // filled = 0, and the last m floats before the write position zeroed.
    // Audio thread.
    void empty(int64_t m) noexcept VANTOR_NONBLOCKING;

private:
    SharedAudioBuffer(float* ring, int64_t capacity, int32_t channels) noexcept;

    float* mRing;
    int64_t mAllocated; // capacity + 4, in whole groups of eight
    int32_t mChannels;
    int64_t mCapacity;
    int64_t mWritePosition = 0;
    int64_t mFilled = 0;
};

} // namespace zrv::common_atoms
