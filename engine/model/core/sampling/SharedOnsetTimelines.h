// The engine class of shared_onset_timelines and its node: the document's
// onset event timelines, mirrored in order as the children (container 0,
// owned) of one node. An inserted timeline's node (made when it has none)
// joins the container at its index after the list insert; a removed one's
// node leaves it before the list changes; clearing the list clears the
// container. Timelines whose classes make no node are left out. The node
// only keeps the timelines' nodes alive and ordered: it is never processed,
// and child edits of any other container are ignored. Model thread, the
// node's child edits on the audio thread.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/NodeChildContainer.h"

#include "zorva_core/SharedOnsetTimelinesBase.h"

#include <cstdint>

namespace zrv::core {

class SharedOnsetTimelines : public SharedOnsetTimelinesBase {
public:
    static constexpr int32_t kTimelineContainer = 0;

    engine::EngineNodePtr createNode() override;

    void insertTimeline(::zrv::core::Timeline* item, uint64_t index) override;
    void removeTimeline(::zrv::core::Timeline* item, uint64_t index, bool deleted) override;
    void removeAllTimelines() override;

    const ostrel::core::OneToManyRelationship& timelinesRelationship() const { return mTimelines; }
};

class SharedOnsetTimelinesNode final : public ComponentNodeWithChildren {
public:
    explicit SharedOnsetTimelinesNode(SharedOnsetTimelines* timelines) noexcept;

    // Adds the nodes of the current timelines. Model thread, before the node
    // joins the graph.
    void initialize() override;

    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    bool adoptsChildrenOf(uint32_t containerIndex, engine::EngineNode* child,
                          uint32_t position) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override { return {}; }

    const NodeChildContainerBase& getTimelineNodes() const noexcept VANTOR_NONBLOCKING { return mTimelineNodes; }

private:
    SharedOnsetTimelines* mTimelines;
    OwnedNodeChildContainerBase mTimelineNodes;
};

} // namespace zrv::core
