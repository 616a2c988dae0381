// What the clip and lane sequencer tests share: clip event nodes with their
// content and cue-marker nodes built in code, a transport of one 256th of a
// beat per sample (sample k of a block stands k / 256 beats after its
// start, so every time in a table is exact), beat ticks, and the command
// tables the sequencers write, field by field.
#pragma once

#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/sequencing/tests/SequencerRig.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

namespace clip_rig {

using sequencer_rig::beats;
using sequencer_rig::kBeat;

// 48 kHz at 11250 quarter notes per minute: 2^24 (1/256 beat) per sample.
inline constexpr double kSampleRate = 48000.0;
inline constexpr double kTempo = 11250.0;
inline constexpr int64_t kSampleBeats = kBeat / 256;
inline constexpr uint32_t kSignatureWord = 0x10000034; // the content's time signature in the tests

// A clip: where it lies, what it plays and how it loops (beats).
struct ClipShape {
    double at = 0.0;
    double length = 4.0;
    bool audio = false;
    bool loop = false;
    double loopStart = 0.0;
    double loopLength = 4.0;
    double startMarker = 0.0;
    double fade = 0.0;  // an audio content's loop fade time
    double shift = 0.0; // an audio clip's fade-in time (negative: it begins early)
};

// A clip event node that owns its content node, whose cue markers hold the
// loop region and the start and stop markers. The nodes' messages reach
// them directly (no model objects).
inline zrv::core::NoteClipEventNode* makeClip(const ClipShape& shape)
{
    auto* cues = new zrv::core::ClipCueMarkerTimelineNode(
        nullptr, nullptr, nullptr, shape.loop,
        new zrv::core::LoopRegionEventNode(nullptr, {shape.loopStart, shape.loopLength}),
        new zrv::core::CueMarkerNode(nullptr, {shape.startMarker, 0.0}),
        new zrv::core::CueMarkerNode(nullptr, {shape.length, 0.0}));
    cues->initialize();
    zrv::core::ClipContentTimelineNode::Settings settings;
    settings.timeSignature = static_cast<int32_t>(kSignatureWord);
    zrv::core::ClipContentTimelineNode* content = nullptr;
    if (shape.audio)
        content =
            new zrv::core::AudioNoteClipContentTimelineNode(nullptr, cues, settings, {}, nullptr, beats(shape.fade));
    else
        content = new zrv::core::InstrumentNoteClipContentTimelineNode(nullptr, cues, settings, {}, nullptr);
    content->initialize();
    const zrv::core::EventTiming timing{shape.at, shape.length};
    if (shape.audio)
        return new zrv::core::AudioNoteClipEventNode(nullptr, timing, {}, content, nullptr, nullptr, shape.shift);
    return new zrv::core::InstrumentNoteClipEventNode(nullptr, timing, {}, content, nullptr, nullptr);
}

// The transport: blocks of `frames` samples at 1/256 beat each, from a
// start position on, with the beat ticks of the whole beats they cross.
class Transport {
public:
    explicit Transport(int32_t frames = 512) : clock(frames, kSampleRate, kTempo), mTicks(64) {}

    // The block whose first sample stands at start beats; `ticks` adds the
    // whole beats it crosses (monotonic = transport).
    engine::BlockTimeInfo& block(double start, bool ticks = false)
    {
        engine::BlockTimeInfo& info = clock.block(beats(start));
        info.secondaryPositions = info.positions;
        info.secondaryPosition = info.position;
        info.tickCount = 0;
        info.beatTicks = nullptr;
        if (ticks) {
            const int64_t first = beats(start);
            int32_t n = 0;
            for (int64_t b = (first + kBeat - 1) / kBeat * kBeat; b < first + info.beatsAdvanced && n < 64;
                 b += kBeat) {
                engine::BeatTick& tick = mTicks[static_cast<size_t>(n++)];
                tick = {};
                tick.position = b;
                tick.sampleTime = (b - first) / kSampleBeats << 32;
            }
            info.tickCount = n;
            info.beatTicks = mTicks.data();
        }
        return info;
    }

    sequencer_rig::BlockClock clock;

private:
    std::vector<engine::BeatTick> mTicks;
};

// One command as the tables spell it: every field the players read.
struct Row {
    engine::ClipEventKind kind = engine::ClipEventKind::Start;
    int32_t sample = 0;    // whole samples of the block
    double position = 0.0; // beats
    double start = 0.0;    // start position, beats
    double leadIn = 0.0;   // beats
    double margin = 0.0;   // beats
    int32_t player = 0;
    int32_t arrangement = 0; // fromArrangement
    int32_t pass = 0;        // passFlag
    double fade = 0.0;       // fadeLength, beats
    const void* target = nullptr;

    bool operator==(const Row&) const = default;
};

inline double toBeats(int64_t v) { return static_cast<double>(v) / static_cast<double>(kBeat); }

inline Row rowOf(const engine::ClipEvent& e)
{
    return {static_cast<engine::ClipEventKind>(e.kind),
            e.time >> 8,
            toBeats(e.position),
            toBeats(e.startPosition),
            toBeats(e.leadIn),
            toBeats(e.earlyMargin),
            e.playerIndex,
            e.fromArrangement,
            e.passFlag,
            toBeats(e.fadeLength),
            e.target};
}

inline const char* kindName(engine::ClipEventKind kind)
{
    static const char* const names[] = {"Start",      "Stop",           "PassStart",   "PassStop", "LoopPassSig",
                                        "ArrStart",   "ArrStop",        "Returned",    "Locate",   "RecordStart",
                                        "RecordStop", "ContentChanged", "LaunchPoint", "StopPoint"};
    const auto k = static_cast<uint32_t>(kind);
    return k < 14 ? names[k] : "?";
}

inline void PrintTo(const Row& r, std::ostream* os)
{
    *os << "{" << kindName(r.kind) << " @" << r.sample << " pos " << r.position << " start " << r.start << " lead "
        << r.leadIn << " margin " << r.margin << " player " << r.player << " arr " << r.arrangement << " pass "
        << r.pass << " fade " << r.fade << " target " << r.target << "}";
}

using Table = std::vector<Row>;

// Every record of a buffer, with its time's low bits checked to be clear
// (whole samples).
inline Table tableOf(const engine::EventBuffer<engine::ClipEvent>& buffer)
{
    Table rows;
    for (uint16_t i = 0; i < buffer.getCount(); ++i) {
        rows.push_back(rowOf(*buffer.eventAt(i)));
        if ((buffer.eventAt(i)->time & 0xff) != 0)
            rows.back().sample = -1;
    }
    return rows;
}

// A command for a sequencer's inport, all fields in beats.
inline engine::ClipEvent command(engine::ClipEventKind kind, int32_t sample, double position, double start = 0.0,
                                 const void* target = nullptr, double leadIn = 0.0, double margin = 0.0)
{
    engine::ClipEvent c;
    c.kind = static_cast<int32_t>(kind);
    c.time = sample << 8;
    c.position = beats(position);
    c.startPosition = beats(start);
    c.target = const_cast<void*>(target);
    c.leadIn = beats(leadIn);
    c.earlyMargin = beats(margin);
    return c;
}

} // namespace clip_rig
