// The engine class of trigger_atom: a control that fires. Every change of
// trigger_toggle from the user interface fires the node once, whatever the
// new value; the engine's own changes are recorded one by one, in order
// (the attribute is not reducible). Model thread.
#pragma once

#include "engine/nodes/values/TriggerAtomMessages.h"
#include "zorva_core/TriggerAtomBase.h"

#include <cstdint>

namespace zrv::core {

class TriggerAtom : public TriggerAtomBase {
public:
    // Stores the value when it differs, then fires the node (when there is one).
    void applyTriggerToggle(bool value) override;

    // ProcessorCreatorSingleton<TriggerProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::core
