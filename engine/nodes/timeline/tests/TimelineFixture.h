// What the timeline node tests share: the core module, a listener that
// records what an event timeline node tells it, and the bench's way of
// making model objects.
#pragma once

#include "engine/nodes/timeline/TimelineNodes.h"

#include "testing/atoms/NodeBench.h"

#include "base/core/threads/SmallObjectPool.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace timeline_test {

inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// The packs a node hands back to the model thread come from the pools, as
// in the engine (without them a pack is a heap block).
inline void makePools() { base::core::initPoolAllocator(); }

// Records what an event timeline node tells it into fixed room (its
// operations run as real-time code): calls() spells them "+i" for an added
// event, "-i" for a removed one, "disposed", "cues" and "changedK".
class RecordingListener final : public zrv::core::TimelineListener {
public:
    void timelineDisposed(zrv::core::EventTimelineNode&) noexcept override { record('d', 0, nullptr); }
    void eventAdded(uint32_t index, engine::EngineNode* event) noexcept override { record('+', index, event); }
    void eventRemoved(uint32_t index, engine::EngineNode* event) noexcept override { record('-', index, event); }
    void useCueMarkers(zrv::core::CueMarkerTimelineNode* markers) noexcept override
    {
        record('c', 0, nullptr);
        cueMarkers = markers;
    }
    void eventChanged(zrv::core::EventNode&, int32_t kind) noexcept override
    {
        record('k', static_cast<uint32_t>(kind), nullptr);
    }

    std::vector<std::string> calls() const
    {
        std::vector<std::string> text;
        for (size_t i = 0; i < mCount; ++i) {
            const Call& call = mCalls[i];
            switch (call.what) {
            case 'd': text.emplace_back("disposed"); break;
            case 'c': text.emplace_back("cues"); break;
            case 'k': text.push_back("changed" + std::to_string(call.index)); break;
            default: text.push_back(call.what + std::to_string(call.index)); break;
            }
        }
        return text;
    }
    // The event nodes of the added and removed calls, in order.
    std::vector<engine::EngineNode*> events() const
    {
        std::vector<engine::EngineNode*> nodes;
        for (size_t i = 0; i < mCount; ++i)
            if (mCalls[i].what == '+' || mCalls[i].what == '-')
                nodes.push_back(mCalls[i].event);
        return nodes;
    }
    void clear() noexcept { mCount = 0; }

    zrv::core::CueMarkerTimelineNode* cueMarkers = nullptr;

private:
    struct Call {
        char what;
        uint32_t index;
        engine::EngineNode* event;
    };
    void record(char what, uint32_t index, engine::EngineNode* event) noexcept
    {
        if (mCount < std::size(mCalls))
            mCalls[mCount++] = {what, index, event};
    }

    Call mCalls[64] = {};
    size_t mCount = 0;
};

} // namespace timeline_test
