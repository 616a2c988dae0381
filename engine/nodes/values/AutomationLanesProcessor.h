// The automation lanes processor: which automation drives each automated
// value of a track at each moment, and the block of every lane's chain.
//
// Inport 0 takes the clip events of the track's clip sequencer (launcher
// and arrangement clips), inport 1 the arrangement events of its lane
// sequencer. Per block: every lane is prepared (prepareLane: its outports
// emptied, a chain built while the arrangement plays joins it, one built
// while a launcher clip plays joins the clip's automation), the two inports
// are merged in time order (a clip Stop before an arrangement event at the
// same time, an arrangement event before any other clip event at the same
// time) and routed to the lanes of every chain as start and stop commands
// (routeClipEvent, routeArrangementEvent), then every chain runs its block
// (AutomationLaneChains.h).
//
// Routing: the arrangement's automation plays on lane 0 while the track
// follows the arrangement; a launcher clip's LaunchPoint puts its absolute
// automation on lane 0 whatever the arrangement does; the additive and
// multiplicative automation of launcher and arrangement clips plays on
// lanes 1 and 2; arrangement clips never take lane 0. A Locate while
// stopped makes lane 0 evaluate the arrangement once.
//
// A clip's automation of a lane's value is found in its content node's
// rows 1 to 3 by findLanePort (ClipContentTimelineNodes.h).
//
// The current clip is kept per player (0 and 1): a Start sets the player's
// clip and its offset (the clip position at the start of each later block),
// the player's Stop clears both; the current one is that of the player that
// started last, while it plays, else the other player's.
//
// TrackAutomationLanesProcessor keeps the track's automation lane nodes in
// an owned container; inserting a lane installs its chain in its value node
// (a lane whose chain was built later has it installed by prepareLane);
// removing a lane or clearing them first detaches the lane's chain from its
// value node.
//
// Threads: construction and destruction where the graph is built; the rest
// on the audio thread. The lane list changes between blocks (node manager).
#pragma once

#include "engine/nodes/sequencing/EventSequencer.h"
#include "engine/nodes/values/AutomationLaneChains.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class AutomationLaneNode;
class ClipContentTimelineNode;

class AutomationLanesProcessor : public SequencerProcessor {
public:
    static constexpr uint32_t kClipEventsInport = 0;
    static constexpr uint32_t kArrangementEventsInport = 1;

    AutomationLanesProcessor() noexcept = default;
    ~AutomationLanesProcessor() override;

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    engine::Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t) noexcept VANTOR_NONBLOCKING override { return nullptr; }
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override { return 2; }
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override { return 0; }
    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // --- the variants' walk over their lanes --------------------------------
    virtual void beginLanes(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING = 0;
    virtual void onClipEvent(int32_t time, int64_t position, ClipContentTimelineNode* container, int64_t startPosition,
                             int32_t kind, bool fromArrangement) noexcept VANTOR_NONBLOCKING = 0;
    virtual void onArrangementEvent(int32_t time, int64_t position, int64_t startPosition,
                                    int32_t kind) noexcept VANTOR_NONBLOCKING = 0;
    virtual void endLanes(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING = 0;

    // --- the per-lane operations ---------------------------------------------
    void prepareLane(engine::BlockTimeInfo& time, AutomationLaneNode& lane) noexcept VANTOR_NONBLOCKING;
    void routeClipEvent(AutomationLaneNode& lane, int32_t time, int64_t position, ClipContentTimelineNode* container,
                        int64_t startPosition, int32_t kind, bool fromArrangement) noexcept VANTOR_NONBLOCKING;
    void routeArrangementEvent(AutomationLaneNode& lane, int32_t time, int64_t position, int64_t startPosition,
                               int32_t kind) noexcept VANTOR_NONBLOCKING;
    // The chain's block for the lane's node.
    static void endLane(engine::BlockTimeInfo& time, AutomationLaneNode& lane) noexcept VANTOR_NONBLOCKING;

    // --- state, for the variants and tests -----------------------------------
    int32_t getStarts(int32_t player) const noexcept VANTOR_NONBLOCKING
    {
        return player >= 0 && player < 2 ? mStarts[player] : 0;
    }
    // The clip of the player that started last while it plays, else the
    // other player's clip (null when neither plays).
    engine::EngineNode* getCurrentClip() const noexcept VANTOR_NONBLOCKING;
    bool isArrangementActive() const noexcept VANTOR_NONBLOCKING { return mArrangementActive; }
    // The current clip's position at the start of the block (0 without one).
    int64_t getClipOffset() const noexcept VANTOR_NONBLOCKING;
    NodeChildContainerBase& children() noexcept VANTOR_NONBLOCKING { return mChildren; }

private:
    void handleClipEvent(const engine::ClipEvent& event, const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    void handleArrangementEvent(const engine::ClipEvent& event) noexcept VANTOR_NONBLOCKING;

    engine::EventInport mClipEvents;
    engine::EventInport mArrangementEvents;
    int32_t mStarts[2] = {0, 0};
    // Per player: the clip it plays (set by a Start, cleared by its Stop)
    // and that clip's offset.
    engine::EngineNode* mClip[2] = {nullptr, nullptr};
    int64_t mClipOffset[2] = {0, 0};
    int32_t mLatestPlayer = 0;
    bool mArrangementActive = false;
    OwnedNodeChildContainerBase mChildren;
};

// The content node of a clip event node (the clip's automation container),
// or null.
ClipContentTimelineNode* clipAutomationContainer(void* clipEventNode) noexcept VANTOR_NONBLOCKING;

class TrackAutomationLanesProcessor final : public AutomationLanesProcessor {
public:
    ~TrackAutomationLanesProcessor() override;

    void beginLanes(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;
    void onClipEvent(int32_t time, int64_t position, ClipContentTimelineNode* container, int64_t startPosition,
                     int32_t kind, bool fromArrangement) noexcept VANTOR_NONBLOCKING override;
    void onArrangementEvent(int32_t time, int64_t position, int64_t startPosition,
                            int32_t kind) noexcept VANTOR_NONBLOCKING override;
    void endLanes(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;

    // The track node's edits of its lane list. A lane that joins has its
    // chain installed in its value node; a lane that leaves (removed or
    // cleared) first has its value node detach the lane's chain; it is not
    // deleted here (its model object's disposal deletes it).
    void insertLane(AutomationLaneNode* lane, uint32_t index) noexcept VANTOR_NONBLOCKING;
    void removeLane(uint32_t index) noexcept VANTOR_NONBLOCKING;
    void clearLanes() noexcept VANTOR_NONBLOCKING;
    NodeChildContainerBase& lanes() noexcept VANTOR_NONBLOCKING { return mLanes; }
    uint32_t getLaneCount() const noexcept VANTOR_NONBLOCKING { return mLanes.size(); }
    AutomationLaneNode* getLane(uint32_t index) const noexcept VANTOR_NONBLOCKING;

private:
    OwnedNodeChildContainerBase mLanes;
};

} // namespace zrv::core
