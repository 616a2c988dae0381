// What the automation lane tests share: a block clock of a transport at one
// 256th of a beat per sample, float, bool and time-signature event
// timelines built in code with their arrangement automation timeline
// nodes, clips whose content holds clip automation of a value node, and
// commands for a lanes processor's inports.
//
// The nodes are made without model objects (a timeline node owns its
// event nodes, an automation timeline node its event timeline, a clip its
// content). Everything runs on the test's thread.
#pragma once

#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lane_rig {

inline constexpr int64_t kBeat = int64_t{1} << 32;
// 48 kHz at 11250 quarter notes per minute: 1/256 beat per sample.
inline constexpr double kSampleRate = 48000.0;
inline constexpr double kTempo = 11250.0;
inline constexpr int64_t kStep = kBeat / 256;

constexpr int64_t beats(double b) { return static_cast<int64_t>(b * static_cast<double>(kBeat)); }

// Blocks of a transport that plays (or stands) from a position.
class Clock {
public:
    explicit Clock(int32_t frames = 256)
        : mPositions(static_cast<size_t>(frames)),
          mCumulative(static_cast<size_t>(frames) + 1),
          mTempo(static_cast<size_t>(frames), kTempo)
    {
        info.clear();
        info.frames = frames;
        info.sampleRate = kSampleRate;
        info.sampleRateReciprocal = 1.0 / kSampleRate;
        info.secondsPerBeat = 60.0 / kTempo;
    }

    engine::BlockTimeInfo& block(double start, bool playing = true)
    {
        const int64_t first = beats(start);
        const int64_t s = playing ? kStep : 0;
        for (size_t i = 0; i < mPositions.size(); ++i)
            mPositions[i] = first + static_cast<int64_t>(i) * s;
        for (size_t i = 0; i < mCumulative.size(); ++i)
            mCumulative[i] = first + static_cast<int64_t>(i) * s;
        info.playing = playing ? 1 : 0;
        info.positions = mPositions.data();
        info.cumulativePositions = mCumulative.data();
        info.tempo = mTempo.data();
        info.beatsAdvanced = s * info.frames;
        info.position = first + info.beatsAdvanced;
        ++info.blockCounter;
        return info;
    }

    engine::BlockTimeInfo info;

private:
    std::vector<int64_t> mPositions;
    std::vector<int64_t> mCumulative;
    std::vector<double> mTempo;
};

// An arrangement automation timeline node over an event timeline of kind T
// whose events the test adds.
template <typename T = zrv::core::FloatAutomationEventTimelineNode>
class Automation {
public:
    Automation() : events(new T(nullptr, nullptr, nullptr))
    {
        events->initialize();
        node = std::make_unique<zrv::core::ArrangementAutomationTimelineNode>(nullptr, events);
        node->initialize();
    }
    void decimal(double at, double value) { add(new zrv::core::DecimalValueEventNode(nullptr, {at, 0.0}, value, 0.0)); }
    void boolean(double at, bool value) { add(new zrv::core::BoolValueEventNode(nullptr, {at, 0.0}, value)); }
    void signature(double at, uint32_t word, int32_t measure)
    {
        add(new zrv::core::TimeSignatureEventNode(nullptr, {at, 0.0}, {static_cast<int32_t>(word), measure, 0}));
    }
    void add(zrv::core::EventNode* event) { events->addChild(0, event, events->getRowSize(0)); }

    T* events;
    std::unique_ptr<zrv::core::ArrangementAutomationTimelineNode> node;
};

// A launcher clip whose content holds, in rows 1 to 3, clip automation of
// the value node (a constant value each; none where the value is null).
class Clip {
public:
    Clip(engine::EngineNode* target, const double* absolute, const double* additive, const double* multiplicative,
         uint32_t word = 0x10000034)
    {
        auto* cues = new zrv::core::ClipCueMarkerTimelineNode(
            nullptr, nullptr, nullptr, false, new zrv::core::LoopRegionEventNode(nullptr, {0.0, 4.0}),
            new zrv::core::CueMarkerNode(nullptr, {0.0, 0.0}), new zrv::core::CueMarkerNode(nullptr, {4.0, 0.0}));
        cues->initialize();
        zrv::core::ClipContentTimelineNode::Settings settings;
        settings.timeSignature = static_cast<int32_t>(word);
        content = new zrv::core::InstrumentNoteClipContentTimelineNode(nullptr, cues, settings, {}, nullptr);
        content->initialize();
        const double* values[3] = {absolute, additive, multiplicative};
        for (uint32_t row = 0; row < 3; ++row) {
            if (values[row] == nullptr)
                continue;
            auto* events = new zrv::core::FloatAutomationEventTimelineNode(nullptr, nullptr, nullptr);
            events->initialize();
            events->addChild(0, new zrv::core::DecimalValueEventNode(nullptr, {0.0, 0.0}, *values[row], 0.0), 0);
            zrv::core::ClipAutomationTimelineNode::Links links;
            links.events = events;
            links.valueAtom = target;
            links.clipCueMarkers = cues;
            automation[row] = new zrv::core::ClipAutomationTimelineNode(nullptr, links);
            automation[row]->initialize();
            content->addChild(row + 1, automation[row], 0);
        }
        node.reset(new zrv::core::InstrumentNoteClipEventNode(nullptr, {0.0, 4.0}, {}, content, nullptr, nullptr));
    }

    std::unique_ptr<zrv::core::NoteClipEventNode> node;
    zrv::core::ClipContentTimelineNode* content = nullptr;
    zrv::core::ClipAutomationTimelineNode* automation[3] = {};
};

// Commands on a port that a lanes processor's inport reads.
class Commands {
public:
    Commands() : port(22, 16) {}
    void clear() { port.buffer()->clear(); }
    void send(engine::ClipEventKind kind, int32_t sample, engine::EngineNode* target = nullptr, int32_t player = 0,
              bool fromArrangement = false, double position = 0.0, double start = 0.0)
    {
        engine::ClipEvent command;
        command.time = sample * 256;
        command.kind = static_cast<int32_t>(kind);
        command.target = target;
        command.playerIndex = player;
        command.fromArrangement = fromArrangement ? 1 : 0;
        command.position = beats(position);
        command.startPosition = beats(start);
        static_cast<engine::EventBuffer<engine::ClipEvent>*>(port.buffer())->push(command);
    }
    engine::EventOutport port;
};

} // namespace lane_rig
