// The engine class of integer_value_atom. Model thread.
#pragma once

#include "engine/model/core/ValueAtom.h"

#include "zorva_core/IntegerValueAtomBase.h"

#include <cstdint>

namespace zrv::core {

class IntegerValueAtom : public IntegerValueAtomBase {
public:
    // The node's value message: the value (int32), then the assigning-preset
    // flag (bool).

    // Stores the value when it differs, then posts it to the node, also when
    // it did not change; without a node the pack is released.
    void applyValue(int32_t value) override;

    engine::EngineNodePtr createNode() override;
    // ProcessorCreatorSingleton<AbstractIntegerValueAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
    // 0: automation playback; 1: the engine's value, stored without
    // recording; others as ValueAtom.
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;
};

} // namespace zrv::core
