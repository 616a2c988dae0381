/*
 * Turns queued segments into sample values. Both render methods first test for a flat block, which
 * writeConstant handles, and otherwise share renderPerSample, which alternates writeSpan up to the
 * next segment's start with startSegment. ParameterRamp::advance walks the same state without a
 * buffer. The value, increment and remaining count carry over from call to call, so a glide may
 * span several blocks.
 */
#include "engine/graph/ParameterRamp.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Chooses the divisor: from 0 to 1 in 3 samples, PartWay adds 1/4 and ends at 0.75, Reaches adds
// 1/3. Neither snaps to the target afterwards.
enum class Arrival { PartWay, Reaches };

// Takes the next segment off the ring; the caller must have checked that one is pending.
template <int32_t N>
void startSegment(RampState<N>& ramp, Arrival arrival) noexcept VANTOR_NONBLOCKING
{
    const RampSegment segment = ramp.segments[ramp.readIndex];
    ramp.readIndex = (ramp.readIndex + 1) & (N - 1);
    if (segment.duration <= 0) {
        ramp.remaining = 0;
        ramp.value = segment.target;
        ramp.increment = 0.0f;
        return;
    }
    ramp.remaining = segment.duration;
    const float steps = static_cast<float>(arrival == Arrival::Reaches ? segment.duration : segment.duration + 1);
    // Measured from the current value, so a segment that interrupts a glide continues without a
    // jump.
    ramp.increment = (segment.target - ramp.value) / steps;
}

// Samples [from, to): each adds the increment while remaining is above 0.
// A zero increment only counts the samples down.
template <int32_t N>
void writeSpan(RampState<N>& ramp, float* out, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    int32_t i = from;
    if (ramp.increment != 0.0f) {
        // With from 10, to 20 and remaining 4, samples 10 to 13 move and 14 to 19 hold the last
        // value.
        const int32_t moving = std::min(to, from + std::max(ramp.remaining, 0));
        for (; i < moving; ++i) {
            ramp.value += ramp.increment;
            out[i] = ramp.value;
        }
    }
    ramp.remaining = std::max(ramp.remaining - (to - from), 0);
    std::fill(out + i, out + to, ramp.value);
}

void writeConstant(AudioBuffer& out, float value) noexcept VANTOR_NONBLOCKING
{
    out.mode = 0;
    std::fill(out.samples(), out.samples() + 8, value);
}

template <int32_t N>
void renderPerSample(RampState<N>& ramp, int32_t frames, AudioBuffer& out, Arrival arrival) noexcept VANTOR_NONBLOCKING
{
    out.mode = static_cast<int32_t>(out.channels);
    float* samples = out.samples();
    int32_t position = 0;
    for (;;) {
        if (!ramp.hasPendingSegments()) {
            writeSpan(ramp, samples, position, frames);
            return;
        }
        // Clamping to frames means that every pending segment is started before this returns, even
        // one that only takes effect in the next block.
        const int32_t end = std::clamp(ramp.segments[ramp.readIndex].start, position, frames);
        writeSpan(ramp, samples, position, end);
        position = end;
        startSegment(ramp, arrival);
    }
}

int32_t framesToRender(const BlockTimeInfo* time, const AudioBuffer& out) noexcept VANTOR_NONBLOCKING
{
    return std::clamp(time->frames, 0, out.frameCapacity);
}

} // namespace

void ParameterRamp::render(const BlockTimeInfo* time, AudioBuffer& out) noexcept VANTOR_NONBLOCKING
{
    // A finished glide keeps its non-zero increment, so later blocks still go per sample, holding
    // the value.
    if ((increment == 0.0f || std::isnan(increment)) && !hasPendingSegments()) {
        writeConstant(out, value);
        return;
    }
    renderPerSample(*this, framesToRender(time, out), out, Arrival::PartWay);
}

void ParameterRamp::advance(uint32_t from, uint32_t to) noexcept VANTOR_NONBLOCKING
{
    if (remaining == 0 && !hasPendingSegments())
        return;
    int64_t position = from;
    const int64_t stop = to;
    while (position < stop) {
        int64_t end = stop;
        if (hasPendingSegments())
            end = std::clamp<int64_t>(segments[readIndex].start, position, stop);
        const int64_t n = end - position;
        if (increment != 0.0f) {
            // Repeated addition, as rendering does, so both leave the same value.
            for (int64_t k = std::min<int64_t>(std::max(remaining, 0), n); k > 0; --k)
                value += increment;
        }
        remaining = static_cast<int32_t>(std::max<int64_t>(remaining - n, 0));
        // A segment starting after stop stays queued for a later call.
        if (hasPendingSegments() && segments[readIndex].start <= end)
            startSegment(*this, Arrival::PartWay);
        position = end;
    }
}

void SmallParameterRamp::render(const BlockTimeInfo* time, AudioBuffer& out) noexcept VANTOR_NONBLOCKING
{
    // Tests remaining, not the increment, so blocks after a finished glide are constant again.
    if (!hasPendingSegments() && remaining == 0) {
        writeConstant(out, value);
        return;
    }
    renderPerSample(*this, framesToRender(time, out), out, Arrival::Reaches);
}

} // namespace engine
