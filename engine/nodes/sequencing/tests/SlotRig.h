// A track's launcher column built in code for the navigation and track
// sequencer tests: a slots node whose slot nodes hold the given clip nodes
// (null: an empty slot). The slot nodes are owned by the slots node's
// container; the clips stay the caller's (each slot's clip is let go of
// before the slots go).
#pragma once

#include "engine/nodes/timeline/MatrixSlotNodes.h"

#include "engine/graph/Arguments.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace slot_rig {

class Column {
public:
    explicit Column(const std::vector<engine::EngineNode*>& clips)
        : mSlots(std::make_unique<zrv::core::MatrixTrackSlotsNode>(nullptr, nullptr))
    {
        for (engine::EngineNode* clip : clips)
            append(clip);
    }
    ~Column()
    {
        for (uint32_t i = 0; i < mSlots->getSlotCount(); ++i)
            set(static_cast<int32_t>(i), nullptr);
    }

    void append(engine::EngineNode* clip)
    {
        auto* slot = new zrv::core::MatrixSlotNode(nullptr, nullptr);
        mSlots->addChild(zrv::core::MatrixTrackSlotsNode::kSlotContainer, slot, mSlots->getSlotCount());
        set(static_cast<int32_t>(mSlots->getSlotCount()) - 1, clip);
    }
    // Slot i's clip := clip (null empties it).
    void set(int32_t i, engine::EngineNode* clip)
    {
        engine::ArgumentsPtr pack = engine::Arguments::makePointer(clip);
        mSlots->getSlot(static_cast<uint32_t>(i))->handleMessage(zrv::core::MatrixSlotNode::kClipMessage, pack.get());
    }

    zrv::core::MatrixTrackSlotsNode& slots() { return *mSlots; }
    zrv::core::MatrixSlotNode* slot(int32_t i) { return mSlots->getSlot(static_cast<uint32_t>(i)); }

private:
    std::unique_ptr<zrv::core::MatrixTrackSlotsNode> mSlots;
};

} // namespace slot_rig
