// The engine class of direct_midi_note_destination: its node sends the sources' notes to the MIDI output of midi_device_index, which it holds open for its life. Model thread.
#pragma once

#include "zorva_core/DirectMidiNoteDestinationBase.h"

namespace zrv::core {

class DirectMidiNoteDestination : public DirectMidiNoteDestinationBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
