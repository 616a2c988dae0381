// The track lane sequencer: between a track's sequencer and the clip
// sequencer of one of its lanes. It forwards the playback commands that the
// clip sequencer and the automation lanes understand and drops the rest
// (recording, information and content commands), and it points arrangement
// playback at the lane's own arrangement timeline.
//
// Per command on the inport, in order, at most one command on the outport,
// at the input's time and position; every field not named stays as a new
// ClipEvent has it (zero, no target, no time signature):
//   Start            startPosition, leadIn, earlyMargin, target
//   Stop             startPosition, leadIn, earlyMargin
//   ArrangementStart startPosition, target = the lane's arrangement
//                    timeline, fromArrangement 1
//   ArrangementStop  startPosition, fromArrangement 1
//   Locate           startPosition, fromArrangement 1
//
// Threads: construction, destruction and setArrangementContent on the
// thread that builds the graph (the track node); process on the audio
// thread.
#pragma once

#include "engine/nodes/sequencing/EventSequencer.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class alignas(64) TrackLaneSequencerProcessor final : public SequencerProcessor {
public:
    static constexpr uint32_t kOutputType = 22;
    static constexpr uint32_t kOutputCapacity = 32;

    TrackLaneSequencerProcessor();
    ~TrackLaneSequencerProcessor() override;

    engine::Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}

    // The block: the outport emptied, then the inport's commands filtered.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The lane's arrangement timeline node (the target of ArrangementStart),
    // or null.
    void setArrangementContent(engine::EngineNode* content) noexcept VANTOR_NONBLOCKING
    {
        mArrangementContent = content;
    }
    engine::EngineNode* getArrangementContent() const noexcept VANTOR_NONBLOCKING { return mArrangementContent; }

    engine::EventBuffer<engine::ClipEvent>& output() noexcept VANTOR_NONBLOCKING
    {
        return *static_cast<engine::EventBuffer<engine::ClipEvent>*>(mOutport.buffer());
    }

private:
    engine::EventInport mInport;
    engine::EventOutport mOutport;
    engine::EngineNode* mArrangementContent = nullptr;
};

} // namespace zrv::core
