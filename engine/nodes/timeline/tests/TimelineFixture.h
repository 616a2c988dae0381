// What the timeline node tests share: the core module, a listener that
// records what an event timeline node tells it, and the bench's way of
// making model objects.
#pragma once

#include "engine/nodes/timeline/TimelineNodes.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <cstdint>
#include <string>
#include <vector>

namespace timeline_test {

inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// "+i" for an added event, "-i" for a removed one, "disposed", "cues" with
// the cue markers last named.
class RecordingListener final : public zrv::core::TimelineListener {
public:
    void timelineDisposed(zrv::core::EventTimelineNode&) noexcept override { calls.push_back("disposed"); }
    void eventAdded(uint32_t index, engine::EngineNode* event) noexcept override
    {
        calls.push_back("+" + std::to_string(index));
        events.push_back(event);
    }
    void eventRemoved(uint32_t index, engine::EngineNode* event) noexcept override
    {
        calls.push_back("-" + std::to_string(index));
        events.push_back(event);
    }
    void useCueMarkers(zrv::core::CueMarkerTimelineNode* markers) noexcept override
    {
        calls.push_back("cues");
        cueMarkers = markers;
    }
    void eventChanged(zrv::core::EventNode&, int32_t kind) noexcept override
    {
        calls.push_back("changed" + std::to_string(kind));
    }

    std::vector<std::string> calls;
    std::vector<engine::EngineNode*> events;
    zrv::core::CueMarkerTimelineNode* cueMarkers = nullptr;
};

} // namespace timeline_test
