// The engine class of engine_device_midi_note_destination, a plug-in's note input: its node merges the sources' notes and marks the MIDI channels whose sources came or went. Model thread.
#pragma once

#include "zorva_core/EngineDeviceMidiNoteDestinationBase.h"

namespace zrv::core {

class EngineDeviceMidiNoteDestination : public EngineDeviceMidiNoteDestinationBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
