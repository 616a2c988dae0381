/*
 * Supplies the default bodies that devices inherit and the smoothing that turns jittery callback
 * times into steady stamps. The host-transport defaults only forward to the object they are given.
 * The smoothing lives in the caller's HostClockState: the first call seeds the prediction, and
 * later calls move it through pullTowardsClock.
 */
#include "engine/io/audio/IoDevice.h"

#include "engine/dsp/AudioBuffer.h"

#include "base/core/system/Clock.h"

#include <cstdint>

namespace engine {

namespace {

constexpr int64_t kResyncNanos = 50'000'000;

} // namespace

void IoDevice::beginBlock(const BlockTimeInfo&) noexcept VANTOR_NONBLOCKING {}

base::core::ThreadScheduling IoDevice::getCallbackScheduling() const { return base::core::getThreadScheduling(); }

void IoDevice::startHostTransport(HostTransportModel& transport) noexcept VANTOR_NONBLOCKING
{
    transport.transportStarting();
}

void IoDevice::stopHostTransport(HostTransportNode& transport) noexcept VANTOR_NONBLOCKING { transport.stop(); }

void IoDevice::playHostTransport(HostTransportNode& transport) noexcept VANTOR_NONBLOCKING { transport.play(); }

void readConstantSilence(AudioBuffer& destination) noexcept VANTOR_NONBLOCKING
{
    destination.mode = 0;
    clearFloats(destination.samples(), 8);
}

int64_t pullTowardsClock(int64_t predicted, int64_t now) noexcept VANTOR_NONBLOCKING
{
    // For example, predicted 1,000,000,000 and now 1,002,560,000 lie 2.56 ms apart, so the result
    // moves by 3,916,250 - 3,906,250 = 10,000 ns. A jump past 50 ms is taken whole, since closing
    // it in 1/256 steps would take many blocks.
    const int64_t distance = now - predicted;
    if (distance > kResyncNanos || distance < -kResyncNanos)
        return now;
    // Arithmetic shifts of the signed values: 1/256 of the way.
    return predicted + (now >> 8) - (predicted >> 8);
}

int64_t smoothHostTime(HostClockState& state, uint64_t frames, uint64_t rate, int64_t now) noexcept VANTOR_NONBLOCKING
{
    int64_t t = now;
    if (state.firstCall)
        state.firstCall = false;
    else
        t = pullTowardsClock(state.predicted, now);
    // A rate below 1 Hz has no buffer duration: the stamp is the time itself.
    const uint64_t duration = rate == 0 ? 0 : frames * 1'000'000'000ull / rate;
    // 480 frames at 48000 Hz add 10,000,000 ns. The sum is unsigned, so it wraps instead of
    // overflowing a signed value.
    state.predicted = static_cast<int64_t>(static_cast<uint64_t>(t) + duration);
    return state.predicted;
}

int64_t smoothHostTime(HostClockState& state, uint64_t frames, uint64_t rate) noexcept VANTOR_NONBLOCKING
{
    return smoothHostTime(state, frames, rate, static_cast<int64_t>(base::core::currentTimeNanos(true)));
}

} // namespace engine
