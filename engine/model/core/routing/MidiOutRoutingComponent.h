// The engine class of midi_out_routing_component: its node points its source_to_pull at the device's notes and sets the source's MIDI channel from its channel input. Model thread.
#pragma once

#include "zorva_core/MidiOutRoutingComponentBase.h"

namespace zrv::core {

class MidiOutRoutingComponent : public MidiOutRoutingComponentBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
