// The engine class of source_selector, the input of a track or a source
// routing component: the selected source, the compensation delay and whether
// to apply it reach the selector's node, every applied value whether it
// changed or not; without a node only the value is stored. Its node is a
// SourceSelectorNode. Model thread.
#pragma once

#include "engine/nodes/routing/SourceSelectorMessages.h"
#include "zorva_core/SourceSelectorBase.h"

#include <cstdint>

namespace zrv::core {

class SourceSelector : public SourceSelectorBase {
public:
    engine::EngineNodePtr createNode() override;
    void setEngineSource(::zrv::core::SourceIoBus* target) override;
    void applyCompensationDelay(int32_t value) override;
    void applyShouldCompensateDelay(bool value) override;
    // A destroyed or deleted source is deselected in the node (message 0
    // with null) before its node can be freed.
    void onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                               int64_t index) override;
};

} // namespace zrv::core
