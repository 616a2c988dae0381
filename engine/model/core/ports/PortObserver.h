// The engine class of port_observer: asks the engine to watch output
// port_index of engine_object's node and to write what it sees into the
// record of engine_shared_memory_helper. All three come from the user
// interface when the observer is created and never change. createNode makes
// the node of the concrete class (audio, discrete parameter or event
// observer, PortObserverNodes.h); the document's root node runs it.
//
// port_index is the peer's number: this class only carries it. Whoever
// reads the observed output checks it against the node's outport count
// first (a negative index or one past the count observes nothing), and the
// shared-memory record is checked as EngineSharedMemoryHelper says. Model
// thread.
#pragma once

#include "engine/model/core/EngineObject.h"

#include "zorva_core/PortObserverBase.h"

namespace zrv::core {

class PortObserver : public PortObserverBase {
public:
    // The observer node of this object's class; null for another class.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
