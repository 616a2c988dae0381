// The engine class of ifft_atom: its node reports spectrum inports, its
// processor is IfftAtomProcessor. A changed window_function posts message 0
// (the value id, an int32); a changed fft_order takes effect with the next
// processors. Model thread.
#pragma once

#include "zorva_common_atoms/IfftAtomBase.h"

namespace zrv::common_atoms {

class IfftAtom : public IfftAtomBase {
public:
    // An IfftAtomNode with the resolved order.
    engine::EngineNodePtr createNode() override;
    // ProcessorCreatorSingleton<IfftAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;

protected:
    // Every inport carries spectrum events.
    void addArguments(engine::ProcessorDescription& description) override;
};

} // namespace zrv::common_atoms
