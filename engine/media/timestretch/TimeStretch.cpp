/*
 * Writes stereo frames into an interleaved ring, either as they are or shaped by volume, gain and
 * pan ramps. Both writers start at the stored write index and save it once at the end, so
 * successive calls join without a gap. The ramp values live in the writer too and carry on from
 * one shaped write to the next.
 */
#include "engine/media/timestretch/TimeStretch.h"

#include "engine/media/timestretch/StretchMath.h"

#include <algorithm>
#include <cstring>

namespace zrv::core {

using stretch_detail::storeRing;

void StretchOutputWriter::write(int32_t frameCount, const float* left, const float* right) noexcept VANTOR_NONBLOCKING
{
    // Masking wraps correctly only because ringSize is a power of two: with 8 floats, index 6
    // fills 6 and 7, then wraps to 0. While writeIndex is even, index + 1 needs no mask.
    const int32_t mask = ringSize - 1;
    int32_t index = writeIndex & mask;
    if (neutral()) {
        for (int32_t i = 0; i < frameCount; ++i) {
            storeRing(ring, index, left[i]);
            storeRing(ring, index + 1, right[i]);
            index = (index + 2) & mask;
        }
        writeIndex = index;
        return;
    }
    const bool shapeVolume = volume != 1.0f || volumeSlope != 0.0f;
    const bool shapePan = pan != 0.0f || panSlope != 0.0f;
    // At 120 beats per minute and 48000 frames per second this is 1/24000, so a slope of 0.5 adds
    // 0.5 over 24000 frames.
    const auto beats = static_cast<float>(static_cast<double>(beatsPerSample) * 0x1p-32);
    for (int32_t i = 0; i < frameCount; ++i) {
        // Only the value in use is clamped; the ramp itself runs on and may leave the range and
        // return.
        float g = std::clamp(gain, 0.0f, 1.0f);
        if (shapeVolume)
            g = volume * volume * volume * g;
        float leftGain = g;
        float rightGain = g;
        if (shapePan) {
            const float a = 1.0f - pan;
            const float b = 1.0f + pan;
            // Pan 0 gives both sides about 1.0002; pan 1 gives left 0 and right about 1.64.
            leftGain = g * (1.1805121f * a - 0.180356f * a * a);
            rightGain = g * (1.1805121f * b - 0.180356f * b * b);
        }
        storeRing(ring, index, left[i] * leftGain);
        storeRing(ring, index + 1, right[i] * rightGain);
        index = (index + 2) & mask;
        volume += beats * volumeSlope;
        gain += beats * gainSlope;
        pan += beats * panSlope;
    }
    writeIndex = index;
}

void StretchOutputWriter::writeSilence(int32_t frameCount) noexcept VANTOR_NONBLOCKING
{
    const int32_t mask = ringSize - 1;
    int32_t index = writeIndex & mask;
    for (int32_t i = 0; i < frameCount; ++i) {
        storeRing(ring, index, 0.0f);
        storeRing(ring, index + 1, 0.0f);
        index = (index + 2) & mask;
    }
    writeIndex = index;
}

void TimeStretchWorker::setEnd(int64_t) noexcept VANTOR_NONBLOCKING {}

} // namespace zrv::core
