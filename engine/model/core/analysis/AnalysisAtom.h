// The engine class of analysis_atom: an analysing component (meter,
// observer, LED, scope, spectrum) whose node writes into the record of its
// engine_analysis_helper. Model thread.
//
// The helper's node is the atom node's settings node; createNode makes the
// node of the concrete class (engine/nodes/analysis/).
#pragma once

#include "zorva_core/AnalysisAtomBase.h"

#include <cstdint>

namespace zrv::core {

class AnalysisAtom : public AnalysisAtomBase {
public:
    // Stores the value and sends it to the node (message 1) on every apply.
    void applyAbsoluteDelayRelativeToInput(int32_t value) override;
    // The helper.
    engine::NodeOwner* getSettingsOwner() const override;
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
