// The message ids between the MIDI clock master, clock slave and timecode
// components (zrv::core::MidiClockMasterComponent and the others, model
// thread) and their nodes (MidiSyncNodes.h, audio thread), and the settings
// each node is built from. The nodes report nothing to their models: there
// is only the model-to-node table.
#pragma once

#include <cstdint>

namespace zrv::core::midi_sync_messages {

// --- model to node: the clock master ----------------------------------------
inline constexpr int32_t kMasterOffset = 0;       // double, milliseconds
inline constexpr int32_t kMasterSongPosition = 1; // bool
inline constexpr int32_t kMasterStartStop = 2;    // bool

// --- model to node: the clock slave -----------------------------------------
inline constexpr int32_t kSlaveSource = 0;     // pointer: the direct MIDI note source's node, or null
inline constexpr int32_t kSlaveOffset = 1;     // double, milliseconds
inline constexpr int32_t kSlaveSmoothness = 2; // double

// --- model to node: the timecode --------------------------------------------
inline constexpr int32_t kTimecodeRate = 0; // double frames per second, int32 whole frames, int32 rate value

} // namespace zrv::core::midi_sync_messages

namespace zrv::core {

// What a clock master node is built from.
struct MidiClockMasterSettings {
    double offsetMilliseconds = 0.0;
    bool sendSongPosition = false;
    bool sendStartStop = false;
};

// What a clock slave node is built from.
struct MidiClockSlaveSettings {
    double offsetMilliseconds = 0.0;
    double smoothness = 0.0;
};

// A timecode rate: 24, 25, 29.97 (29 whole) or 30 frames per second, and the
// rate's value (0 fps24, 1 fps25, 2 fps29, 3 fps30).
struct MidiTimecodeRateSettings {
    double framesPerSecond = 24.0;
    int32_t wholeFrames = 24;
    int32_t rateValue = 0;
};

// The rate of a value: 1, 2, 3 give 25, 29.97, 30 frames per second; every
// other value 24 (its rate value kept as given).
constexpr MidiTimecodeRateSettings midiTimecodeRateOf(int32_t rateValue) noexcept
{
    switch (rateValue) {
    case 1: return {25.0, 25, rateValue};
    case 2: return {29.97, 29, rateValue};
    case 3: return {30.0, 30, rateValue};
    default: return {24.0, 24, rateValue};
    }
}

} // namespace zrv::core
