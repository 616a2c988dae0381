// The engine class of boolean_value_atom, the base of the special boolean
// value atoms: message 2 carries the value and the preset flag; the node
// reports automation playback (0) and the engine's values (1). Model
// thread. The special boolean atoms (generated classes) are told apart by
// class.
#pragma once

#include "engine/model/core/ValueAtom.h"

#include "zorva_core/BooleanValueAtomBase.h"

namespace zrv::core {

class BooleanValueAtom : public BooleanValueAtomBase {
public:
    void applyValue(bool value) override;
    engine::EngineNodePtr createNode() override;
    // ProcessorCreatorSingleton<BooleanValueAtomProcessor>; none for the atoms
    // that want no processor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;

    // Whether modulation switches the value at +-0.0001 rather than +-0.5:
    // true for device_enabled_value_atom only.
    virtual bool hasSensitiveThreshold() const;
    // False for the groove-enabled, groove-retrigger and device-enabled
    // atoms, whose values are read by their owners' nodes.
    bool wantsProcessor() const override;
};

} // namespace zrv::core
