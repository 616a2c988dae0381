// The engine class of direct_midi_note_source: its node holds the MIDI input of midi_device_index open for its life. Model thread.
#pragma once

#include "zorva_core/DirectMidiNoteSourceBase.h"

namespace zrv::core {

class DirectMidiNoteSource : public DirectMidiNoteSourceBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
