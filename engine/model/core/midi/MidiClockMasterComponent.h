// The engine class of midi_clock_master_component, which sends MIDI clock
// from the transport to a MIDI output: every applied offset, song-position
// and start/stop switch reaches the node, changed or not; without a node
// only the value is stored. Its node is a MidiClockMasterComponentNode
// (MidiSyncNodes.h). Model thread.
#pragma once

#include "engine/nodes/sequencing/MidiSyncMessages.h"

#include "zorva_core/MidiClockMasterComponentBase.h"

#include <cstdint>

namespace zrv::core {

class MidiClockMasterComponent : public MidiClockMasterComponentBase {
public:
    static constexpr int32_t kOffsetMessage = midi_sync_messages::kMasterOffset;
    static constexpr int32_t kSongPositionPointerMessage = midi_sync_messages::kMasterSongPosition;
    static constexpr int32_t kStartStopMessage = midi_sync_messages::kMasterStartStop;

    void applyOffsetInMilliseconds(double value) override;
    void applyEnableStartStop(bool value) override;
    void applyEnableSongPositionPointer(bool value) override;
    // Built from the current settings, its output on source_to_pull's node.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
