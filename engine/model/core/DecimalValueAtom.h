// The engine class of decimal_value_atom, the base of the settable and the
// special decimal value atoms: message 2 carries the value (double) and the
// preset flag; the node reports automation playback (0) and the engine's
// values (1). The settable kind's node has a value inport. Model thread.
#pragma once

#include "engine/model/core/ValueAtom.h"

#include "zorva_core/DecimalValueAtomBase.h"

namespace zrv::core {

class DecimalValueAtom : public DecimalValueAtomBase {
public:
    void applyValue(double value) override;
    engine::EngineNodePtr createNode() override;
    // ProcessorCreatorSingleton<DecimalValueProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;
};

} // namespace zrv::core
