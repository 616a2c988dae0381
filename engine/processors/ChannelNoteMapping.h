// The per-event mapping of a track's note input: filter by input channel,
// rewrite the channel, track the held keys and turn channel pitch bends
// into per-note pitch expressions.
//
// A bend (a wrapped MIDI message with status 0xEn, when conversion is on)
// is not output: its value b = (w - 8192) / 8192 is stored for all channels
// and every key held on the output channel gets a pitch expression of
// r x b semitones (r the up range for b > 0, else minus the down range),
// held to -128 .. 128; a later note-on gets the stored bend at once. Note
// events of a key outside 0 .. 127 are dropped.
//
// Audio thread; the state belongs to the caller.
#pragma once

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

struct ChannelNoteMappingState {
    HeldNoteSet held;
    float bend = 0.0f; // -1 .. 1, one value for all channels
};

struct ChannelNoteMappingSettings {
    bool convertBends = false;
    int32_t bendRangeDown = -2; // semitones, -24 .. -1
    int32_t bendRangeUp = 2;    // semitones, 1 .. 24
    int32_t inputChannel = -1;  // -1: all
    int32_t outputChannel = -1; // -1: keep
};

void mapChannelMidiToNoteEvents(ChannelNoteMappingState& state, const ChannelNoteMappingSettings& settings,
                                EventBuffer<NoteEvent>& out, const NoteEvent& event) noexcept VANTOR_NONBLOCKING;

} // namespace engine
