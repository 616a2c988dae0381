// The engine class of polyphonic_observer_atom: an atom that observes a
// value per voice in one to three dimensions and publishes it through its
// own shared-memory helper. Model thread.
#pragma once

#include "zorva_core/PolyphonicObserverAtomBase.h"

namespace zrv::core {

class PolyphonicObserverAtom : public PolyphonicObserverAtomBase {
public:
    // No processor creator until the observer names its own.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
    // A PolyphonicObserverAtomNode, with the helper's node inside it.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
