// The engine class of midi_clock_master_component, which sends MIDI clock
// from the transport to a MIDI output: every applied offset, song-position
// and start/stop switch reaches the node, changed or not; without a node
// only the value is stored. The node comes with the MIDI clock components.
// Model thread.
#pragma once

#include "zorva_core/MidiClockMasterComponentBase.h"

#include <cstdint>

namespace zrv::core {

class MidiClockMasterComponent : public MidiClockMasterComponentBase {
public:
    static constexpr int32_t kOffsetMessage = 0;              // one Double, milliseconds
    static constexpr int32_t kSongPositionPointerMessage = 1; // one Bool
    static constexpr int32_t kStartStopMessage = 2;           // one Bool

    void applyOffsetInMilliseconds(double value) override;
    void applyEnableStartStop(bool value) override;
    void applyEnableSongPositionPointer(bool value) override;
};

} // namespace zrv::core
