// One stereo frame of a read head: the 16-tap interpolated read, or, for a
// head that steps faster than 1.2 source frames per output frame, the
// decimating read through an order-4 two-branch half-band filter (the
// gentle design of engine/dsp/PolyphaseHalfbandFilter.h) that takes the
// frames at the position and half a step further and averages the branches.
//
// Used by the repitching, slice and OLA workers on their stretch thread;
// nothing here allocates.
#pragma once

#include "engine/dsp/PolyphaseHalfbandFilter.h"
#include "engine/media/timestretch/BufferingTimeStretchReader.h"
#include "engine/media/timestretch/TimeStretch.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

// The step from which a head decimates: 1.2 in 32.32.
inline constexpr int64_t kDecimatingStep = 5153960755;

// An order-4 half-band filter of the gentle design, its state zeroed
// (construction).
engine::PolyphaseHalfbandFilter makeVoiceFilter() noexcept;
// Zeroes the sections' states; the coefficients stay.
void clearVoiceFilter(engine::PolyphaseHalfbandFilter& filter) noexcept VANTOR_NONBLOCKING;
// Copies the sections' states of `from` into `to`.
void copyVoiceFilterState(engine::PolyphaseHalfbandFilter& to,
                          const engine::PolyphaseHalfbandFilter& from) noexcept VANTOR_NONBLOCKING;
// Runs the lanes (L0, R0, L1, R1) through every section of the filter and
// answers ((L0' + L1') / 2, (R0' + R1') / 2).
StereoFrame runVoiceFilter(engine::PolyphaseHalfbandFilter& filter, float l0, float r0, float l1,
                           float r1) noexcept VANTOR_NONBLOCKING;

// The frame of the head at position (silence before 0) with its step.
template <int32_t N>
StereoFrame readVoiceFrame(BufferingTimeStretchReader<N>& buffer, TimeStretchReader& source, int64_t position,
                           int64_t step, bool decimate,
                           engine::PolyphaseHalfbandFilter& filter) noexcept VANTOR_NONBLOCKING
{
    if (!decimate)
        return position >= 0 ? buffer.interpolateFrame(source, position) : StereoFrame{};
    StereoFrame first;
    StereoFrame second;
    if (position >= 0)
        first = buffer.interpolateFrame(source, position);
    const int64_t half = position + (step >> 1);
    if (half >= 0)
        second = buffer.interpolateFrame(source, half);
    return runVoiceFilter(filter, first.left, first.right, second.left, second.right);
}

} // namespace zrv::core
