// The transport's automation lanes processor: the lanes processor
// (AutomationLanesProcessor.h) over a single lane that it does not own.
//
// While the lane is present and has a chain (its automation sequencer),
// each block does for it exactly what TrackAutomationLanesProcessor does
// for each of its lanes: the lane is prepared, the clip and arrangement
// events are routed to it, and its chain runs its block. Without a lane, or
// with a lane without a chain, the block does nothing but read the inports.
//
// Made by its creator (ProcessorCreatorSingleton) in place or on 64-byte
// aligned storage, and destroyed by the same alignment.
//
// Threads: construction and destruction where the graph is built; the rest
// on the audio thread. The lane changes between blocks and stays valid
// while it is attached.
#pragma once

#include "engine/nodes/values/AutomationLanesProcessor.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class alignas(64) TransportAutomationLanesProcessor final : public AutomationLanesProcessor {
public:
    TransportAutomationLanesProcessor() noexcept = default;
    ~TransportAutomationLanesProcessor() override;

    // The single lane (not owned); null detaches it.
    void setLane(AutomationLaneNode* lane) noexcept VANTOR_NONBLOCKING { mLane = lane; }
    AutomationLaneNode* getLane() const noexcept VANTOR_NONBLOCKING { return mLane; }

    void beginLanes(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;
    void onClipEvent(int32_t time, int64_t position, ClipContentTimelineNode* container, int64_t startPosition,
                     int32_t kind, bool fromArrangement) noexcept VANTOR_NONBLOCKING override;
    void onArrangementEvent(int32_t time, int64_t position, int64_t startPosition,
                            int32_t kind) noexcept VANTOR_NONBLOCKING override;
    void endLanes(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;

private:
    // The lane when it is present and has a chain, else null.
    AutomationLaneNode* sequencedLane() const noexcept VANTOR_NONBLOCKING;

    AutomationLaneNode* mLane = nullptr;
};

} // namespace zrv::core
