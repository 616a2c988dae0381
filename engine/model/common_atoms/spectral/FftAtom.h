// The engine class of fft_atom: its node reports spectrum outports, its
// processor is FftAtomProcessor. A changed window_function posts message 0
// (the value id, an int32), a changed overlap message 1 (a double); a
// changed fft_order takes effect with the next processors. Model thread.
#pragma once

#include "zorva_common_atoms/FftAtomBase.h"

namespace zrv::common_atoms {

class FftAtom : public FftAtomBase {
public:
    // An FftAtomNode with the resolved order.
    engine::EngineNodePtr createNode() override;
    void applyOverlap(double value) override;
    // ProcessorCreatorSingleton<FftAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;

protected:
    // Every outport carries spectrum events.
    void addArguments(engine::ProcessorDescription& description) override;
};

} // namespace zrv::common_atoms
