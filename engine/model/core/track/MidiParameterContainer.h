// The engine class of midi_parameter_container: the nodes of its parameter
// atoms are the children of its node (container 0), in list order. Its node
// is a MidiParameterContainerNode (engine/nodes/tracks/), whose callback
// list gets more room in a message when the list of parameters outgrows
// it. Model thread.
#pragma once

#include "engine/nodes/tracks/MidiParameterContainerMessages.h"
#include "zorva_core/MidiParameterContainerBase.h"

#include <cstdint>

namespace zrv::core {

class MidiParameterContainer : public MidiParameterContainerBase {
public:
    engine::EngineNodePtr createNode() override;
    void nodeAttached(engine::EngineNode* node) override;

    void insertParameter(::zrv::core::MidiParameterAtom* item, uint64_t index) override;
    void removeParameter(::zrv::core::MidiParameterAtom* item, uint64_t index, bool deleted) override;
    void removeAllParameters() override;

private:
    // Sends the node more callback room when the parameters outgrow what it
    // was given.
    void growCallbackRoom();

    // The callback room the node has or will have once its messages arrive.
    uint64_t mCallbackRoom = 0;
};

} // namespace zrv::core
