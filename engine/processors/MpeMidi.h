// MIDI Polyphonic Expression as MIDI bytes, shared by the writers that turn
// note events into MPE: velocities, the configuration, member channels and
// a member channel's expression messages.
//
// Values are scaled as v x up from zero upwards and v x down below it (plus
// an offset), rounded to the nearest integer with halves away from zero;
// tuning becomes a 14-bit pitch bend over the range in semitones (the scaled
// value divided by the range, truncating toward zero, held to -8192..8191,
// plus 8192), pan and timbre controllers 10 and 74 (64 at rest), pressure
// channel pressure. A value goes out only when its integer differs from the
// one last sent.
//
// Audio thread; no allocation.
#pragma once

#include "base/core/system/Realtime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace engine::mpe_midi {

inline constexpr uint32_t kNoteOff = 0x80;
inline constexpr uint32_t kNoteOn = 0x90;
inline constexpr uint32_t kControlChange = 0xB0;
inline constexpr uint32_t kChannelPressure = 0xD0;
inline constexpr uint32_t kPitchBend = 0xE0;
inline constexpr uint32_t kPanController = 10;
inline constexpr uint32_t kTimbreController = 74;
inline constexpr int32_t kMemberChannels = 15;
inline constexpr uint8_t kFree = 0xFF;

// The expressions of a member channel, in the order they go out.
enum Expression : size_t { kPitch = 0, kPan = 1, kTimbre = 2, kPressure = 3 };
// The values last sent for a channel before anything was: the rest values.
inline constexpr std::array<int32_t, 4> kRestValues{0, 64, 64, 0};

// x rounded to the nearest integer, halves away from zero; NaN gives 0 and
// values past a billion are held there first.
inline int64_t rounded(double x) noexcept VANTOR_NONBLOCKING
{
    if (std::isnan(x))
        return 0;
    return std::lround(std::clamp(x, -1e9, 1e9));
}

inline int64_t scaled(float value, double up, double down, double offset) noexcept VANTOR_NONBLOCKING
{
    const auto v = static_cast<double>(value);
    return rounded((v >= 0.0 ? v * up : v * down) + offset);
}

// q = int(v x 126 + 0.5): 1 when q is below 1 (or NaN), q + 1 below 127,
// else 127.
inline uint32_t velocityByte(float value) noexcept VANTOR_NONBLOCKING
{
    const double x = static_cast<double>(value) * 126.0 + 0.5;
    if (!(x > 0.0))
        return 1;
    return 1 + static_cast<uint32_t>(std::min(x, 126.0));
}

inline uint32_t dataByte(int64_t value) noexcept VANTOR_NONBLOCKING
{
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 127));
}

// RPN 6 (the MPE configuration: a lower zone of 15 member channels) on
// channel 0, then RPN 0 (the pitch-bend range) on channels 0 and 1:
// emit(status, data1, data2) twelve times.
template <typename Emit>
void writeConfiguration(uint32_t range, Emit&& emit) noexcept VANTOR_NONBLOCKING
{
    emit(kControlChange, 100u, 6u);
    emit(kControlChange, 101u, 0u);
    emit(kControlChange, 6u, static_cast<uint32_t>(kMemberChannels));
    emit(kControlChange, 38u, 0u);
    for (uint32_t channel = 0; channel < 2; ++channel) {
        emit(kControlChange | channel, 100u, 0u);
        emit(kControlChange | channel, 101u, 0u);
        emit(kControlChange | channel, 6u, range & 0x7F);
        emit(kControlChange | channel, 38u, 0u);
    }
}

// The expression messages of a member channel whose values changed since
// `last` (updated): emit(status, data1, data2). The range is at least 1.
template <typename Emit>
void writeExpressions(const std::array<float, 4>& values, std::array<int32_t, 4>& last, int32_t range, uint32_t channel,
                      Emit&& emit) noexcept VANTOR_NONBLOCKING
{
    const int64_t bend = scaled(values[kPitch], 8191.0, 8192.0, 0.0);
    if (bend != last[kPitch]) {
        last[kPitch] = static_cast<int32_t>(bend);
        const int64_t b = std::clamp<int64_t>(std::clamp<int64_t>(bend / range, -8192, 8191) + 8192, 0, 16383);
        emit(kPitchBend | channel, static_cast<uint32_t>(b & 0x7F), static_cast<uint32_t>((b >> 7) & 0x7F));
    }
    const int64_t pan = scaled(values[kPan], 63.0, 64.0, 64.0);
    if (pan != last[kPan]) {
        last[kPan] = static_cast<int32_t>(pan);
        emit(kControlChange | channel, kPanController, dataByte(pan));
    }
    const int64_t timbre = scaled(values[kTimbre], 63.0, 64.0, 64.0);
    if (timbre != last[kTimbre]) {
        last[kTimbre] = static_cast<int32_t>(timbre);
        emit(kControlChange | channel, kTimbreController, dataByte(timbre));
    }
    const int64_t pressure = scaled(values[kPressure], 127.0, 128.0, 0.0);
    if (pressure != last[kPressure]) {
        last[kPressure] = static_cast<int32_t>(pressure);
        emit(kChannelPressure | channel, dataByte(pressure), 0u);
    }
}

// Member channels over an array of 16 records with uint8 `key` and `source`
// (kFree when the channel is free): the member carrying {key, source}, else
// 0.
template <typename Channels>
int32_t memberOf(const Channels& channels, int32_t key, int32_t source) noexcept VANTOR_NONBLOCKING
{
    for (int32_t m = 1; m <= kMemberChannels; ++m) {
        const auto& channel = channels[static_cast<size_t>(m)];
        if (channel.key == key && channel.source == source)
            return m;
    }
    return 0;
}

// The member for a note on: the one that carries it already, else its own
// channel when that is a free member, else the lowest free member; 0 when
// all are busy.
template <typename Channels>
int32_t chooseMember(const Channels& channels, int32_t key, int32_t source) noexcept VANTOR_NONBLOCKING
{
    if (const int32_t kept = memberOf(channels, key, source); kept > 0)
        return kept;
    if (source >= 1 && source <= kMemberChannels && channels[static_cast<size_t>(source)].key == kFree)
        return source;
    for (int32_t m = 1; m <= kMemberChannels; ++m)
        if (channels[static_cast<size_t>(m)].key == kFree)
            return m;
    return 0;
}

} // namespace engine::mpe_midi
