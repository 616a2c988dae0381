// The engine class of engine_analysis_helper: whether the user interface
// wants the engine to measure (should_be_updated_by_engine), for the node
// that measures. Model thread.
//
// Its node is an EngineAnalysisHelperNode. A component whose node owns the
// helper's node (an analysis atom's settings node) marks it held: the
// helper then forgets its node when it goes instead of disposing of it.
#pragma once

#include "zorva_core/EngineAnalysisHelperBase.h"

#include <cstdint>

namespace zrv::core {

class EngineAnalysisHelper : public EngineAnalysisHelperBase {
public:
    static constexpr int32_t kNoOwnerMessage = -1;

    // Stores the value; when the owner message kind is set, hands it to the
    // owning model object (the parent) as a node message of that kind; with
    // a node, sends it message 0 (bool).
    void applyShouldBeUpdatedByEngine(bool value) override;

    // An EngineAnalysisHelperNode.
    engine::EngineNodePtr createNode() override;
    // A held node goes with its owner's node.
    bool onLastReferenceReleased() override;

    int32_t getOwnerMessageKind() const noexcept { return mOwnerMessageKind; }
    void setOwnerMessageKind(int32_t kind) noexcept { mOwnerMessageKind = kind; }
    void setNodeHeldByOwner(bool held) noexcept { mNodeHeldByOwner = held; }
    bool isNodeHeldByOwner() const noexcept { return mNodeHeldByOwner; }

private:
    int32_t mOwnerMessageKind = kNoOwnerMessage;
    bool mNodeHeldByOwner = false;
};

} // namespace zrv::core
