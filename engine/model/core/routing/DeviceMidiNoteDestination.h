// The engine class of device_midi_note_destination: it stands for a device's
// note input in the model only and has no node; the engine reaches the
// device through its engine_destination, whose own class makes the node.
// Model thread.
#pragma once

#include "zorva_core/DeviceMidiNoteDestinationBase.h"

namespace zrv::core {

class DeviceMidiNoteDestination : public DeviceMidiNoteDestinationBase {
public:
    // None: the object exists only in the model.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
