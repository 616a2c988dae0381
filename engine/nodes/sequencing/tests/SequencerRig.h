// What the event sequencer tests share: a block clock that fills the time
// record of a playing transport (per-sample and cumulative positions, the
// tempo), timelines of event nodes built in code, loop sources, and a
// command outport that feeds a sequencer's inport.
//
// The nodes are made without model objects; a timeline's row owns the event
// nodes it holds. Everything runs on the test's thread.
#pragma once

#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/sequencing/EventSequencer.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sequencer_rig {

inline constexpr int64_t kBeat = int64_t{1} << 32;

constexpr int64_t beats(double b) { return static_cast<int64_t>(b * static_cast<double>(kBeat)); }

// A transport that plays at a constant tempo: each sample advances `step`
// (32.32 beats per sample, truncated like the transport's steps).
class BlockClock {
public:
    explicit BlockClock(int32_t frames = 256, double sampleRate = 48000.0, double tempo = 120.0)
        : mPositions(static_cast<size_t>(frames)),
          mCumulative(static_cast<size_t>(frames) + 1),
          mTempo(static_cast<size_t>(frames), tempo)
    {
        info.clear();
        info.frames = frames;
        info.sampleRate = sampleRate;
        info.sampleRateReciprocal = 1.0 / sampleRate;
        info.secondsPerBeat = 60.0 / tempo;
        step = static_cast<int64_t>(tempo / 60.0 / sampleRate * static_cast<double>(kBeat));
    }

    // The record of the block whose first sample stands at start (stopped:
    // every position start).
    engine::BlockTimeInfo& block(int64_t start, bool playing = true)
    {
        const int64_t s = playing ? step : 0;
        for (size_t i = 0; i < mPositions.size(); ++i)
            mPositions[i] = start + static_cast<int64_t>(i) * s;
        for (size_t i = 0; i < mCumulative.size(); ++i)
            mCumulative[i] = start + static_cast<int64_t>(i) * s;
        info.playing = playing ? 1 : 0;
        info.positions = mPositions.data();
        info.cumulativePositions = mCumulative.data();
        info.tempo = mTempo.data();
        info.beatsAdvanced = s * info.frames;
        info.position = start + info.beatsAdvanced;
        ++info.blockCounter;
        return info;
    }

    engine::BlockTimeInfo info;
    int64_t step = 0;

private:
    std::vector<int64_t> mPositions;
    std::vector<int64_t> mCumulative;
    std::vector<double> mTempo;
};

// An event timeline node of kind T with its events in row 0.
template <typename T = zrv::core::FloatAutomationEventTimelineNode>
class TimelineRig {
public:
    TimelineRig() : node(std::make_unique<T>(nullptr, nullptr, nullptr)) { node->initialize(); }

    zrv::core::DecimalValueEventNode& decimal(double at, double value, double curvature = 0.0)
    {
        return add(new zrv::core::DecimalValueEventNode(nullptr, {at, 0.0}, value, curvature));
    }
    zrv::core::BoolValueEventNode& boolean(double at, bool value)
    {
        return add(new zrv::core::BoolValueEventNode(nullptr, {at, 0.0}, value));
    }
    zrv::core::IntegerValueEventNode& integer(double at, int32_t value)
    {
        return add(new zrv::core::IntegerValueEventNode(nullptr, {at, 0.0}, value));
    }
    zrv::core::TimeSignatureEventNode& signature(double at, uint32_t word, int32_t measure)
    {
        return add(new zrv::core::TimeSignatureEventNode(nullptr, {at, 0.0}, {static_cast<int32_t>(word), measure, 0}));
    }

    template <typename E>
    E& add(E* event)
    {
        node->addChild(0, event, node->getRowSize(0));
        return *event;
    }
    // Takes the event out of the row (the caller deletes it).
    std::unique_ptr<zrv::core::EventNode> remove(zrv::core::EventNode& event)
    {
        node->removeChild(0, &event, 0);
        return std::unique_ptr<zrv::core::EventNode>(&event);
    }

    std::unique_ptr<T> node;
};

// A cue marker timeline whose loop region runs from start for length beats.
inline std::unique_ptr<zrv::core::CueMarkerTimelineNode> loopSource(double start, double length, bool enabled = true)
{
    auto markers = std::make_unique<zrv::core::CueMarkerTimelineNode>(
        nullptr, nullptr, nullptr, enabled, new zrv::core::LoopRegionEventNode(nullptr, {start, length}));
    markers->initialize();
    return markers;
}

// Commands for a sequencer's inport.
class Commands {
public:
    Commands() : port(21, 16) {}

    void connect(engine::Processor& sequencer) { sequencer.connectInport(0, &port); }
    void clear() { port.buffer()->clear(); }

    // kind with its time (whole samples plus order), positions in beats and
    // target (a node or null).
    void send(engine::ClipEventKind kind, int32_t time, double position, double start = 0.0,
              engine::EngineNode* target = nullptr)
    {
        engine::ClipEvent command;
        command.time = time;
        command.position = beats(position);
        command.startPosition = beats(start);
        command.target = target;
        command.kind = static_cast<int32_t>(kind);
        static_cast<engine::EventBuffer<engine::ClipEvent>*>(port.buffer())->push(command);
    }
    void start(engine::EngineNode* target, double start, int32_t time = 0, double position = 0.0)
    {
        send(engine::ClipEventKind::Start, time, position, start, target);
    }
    void stop(int32_t time = 0, double position = 0.0) { send(engine::ClipEventKind::Stop, time, position); }

    engine::EventOutport port;
};

} // namespace sequencer_rig
