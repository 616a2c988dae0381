// Spectrum events and the frames they point to.
//
// A spectrum event (port type code 0x8008, a custom event of 8 payload
// bytes) is 12 bytes: int32 time (24.8 fixed point), then a pointer to a
// spectrum frame, unaligned at offset 4 (read and written with memcpy).
//
// A frame of an FFT of N points is N complex values as (re, im) float pairs,
// bin k at floats 2k, 2k + 1, conjugate-symmetric, scaled by 1/N, with room
// for 2N + 2 floats. The int32 just before the frame holds N, so that a
// reader made for another size can tell (SpectrumFrameRing writes it).
//
// Frames belong to the processor that wrote them and stay valid until it
// writes as many further frames as its ring holds: at least the rest of the
// block they were written in. Readers run later in the same block, on the
// same audio thread.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/EventBuffer.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace zrv::common_atoms {

inline constexpr uint32_t kSpectrumEventType = 0x8008;
// The records' stride in an event buffer (12 bytes rounded up to 8).
inline constexpr uint16_t kSpectrumEventStride = 16;

struct SpectrumEvent {
    int32_t time = 0;
    const float* frame = nullptr;
};

// Appends {time, frame}; false when the buffer dropped it.
inline bool appendSpectrumEvent(engine::EventBufferBase& buffer, int32_t time,
                                const float* frame) noexcept VANTOR_NONBLOCKING
{
    unsigned char record[12];
    std::memcpy(record, &time, 4);
    std::memcpy(record + 4, &frame, 8);
    return buffer.append(record, sizeof record);
}

// The event record at `event` (12 bytes).
inline SpectrumEvent readSpectrumEvent(const void* event) noexcept VANTOR_NONBLOCKING
{
    SpectrumEvent e;
    std::memcpy(&e.time, event, 4);
    std::memcpy(&e.frame, static_cast<const unsigned char*>(event) + 4, 8);
    return e;
}

// The N in the header word of a frame.
inline int32_t spectrumFrameSize(const float* frame) noexcept VANTOR_NONBLOCKING
{
    int32_t n;
    std::memcpy(&n, frame - 1, sizeof n);
    return n;
}

// A ring of `count` frames of N points, each behind its header word, in one
// block (16-byte aligned frames). Made off the audio thread; next() hands
// out the frames in turn.
class SpectrumFrameRing {
public:
    SpectrumFrameRing(int32_t size, int32_t count);

    int32_t size() const noexcept VANTOR_NONBLOCKING { return mSize; }
    int32_t count() const noexcept VANTOR_NONBLOCKING { return mCount; }
    // The next frame (2N + 2 floats), the oldest one written. Audio thread.
    float* next() noexcept VANTOR_NONBLOCKING
    {
        float* frame = mFloats.get() + static_cast<ptrdiff_t>(mNext) * mStride + kHeaderFloats;
        mNext = mNext + 1 < mCount ? mNext + 1 : 0;
        return frame;
    }
    // Frame i of the ring (tests).
    const float* frame(int32_t i) const noexcept VANTOR_NONBLOCKING
    {
        return mFloats.get() + static_cast<ptrdiff_t>(i) * mStride + kHeaderFloats;
    }

private:
    static constexpr int32_t kHeaderFloats = 4;

    int32_t mSize;
    int32_t mCount;
    int32_t mStride; // header and frame, a multiple of 4 floats
    int32_t mNext = 0;
    std::unique_ptr<float[]> mFloats;
};

} // namespace zrv::common_atoms
