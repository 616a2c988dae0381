// The event sequencers against plain baselines, in one run each:
// - sequencing 10^5 enum events (1024-frame blocks, a few events per block)
//   against copying the same events into an event buffer: events per second;
// - EventCursor::seek on a row of 10^5 events, the walk from the first event
//   against the binary search: seeks per second;
// - curveValue over the table against evaluating the same curve with
//   std::pow: values per second;
// - the clip sequencer playing a lane of 10^4 arrangement clips against a
//   binary search of the same sorted clip starts for each block's range:
//   time per block.

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/io/audio/Engine.h"
#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/sequencing/ClipSequencer.h"
#include "engine/nodes/sequencing/EventCursor.h"
#include "engine/nodes/sequencing/EventSequencer.h"
#include "engine/nodes/sequencing/FloatAutomation.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kBeat = int64_t{1} << 32;
constexpr int32_t kEvents = 100000;
constexpr int32_t kFrames = 1024;
constexpr int64_t kStep = kBeat / 24000; // 120 qpm at 48 kHz
// The blocks that play all events: 10^5 / 64 beats in 1024-frame blocks.
constexpr int32_t kBlocks = static_cast<int32_t>(kEvents * (kBeat / 64) / (kStep * kFrames)) + 1;

// 10^5 integer events, 1/64 beat apart.
std::unique_ptr<zrv::core::EnumAutomationEventTimelineNode> makeTimeline()
{
    auto timeline = std::make_unique<zrv::core::EnumAutomationEventTimelineNode>(nullptr, nullptr, nullptr);
    timeline->initialize();
    for (int32_t i = 0; i < kEvents; ++i)
        timeline->addChild(0, new zrv::core::IntegerValueEventNode(nullptr, {i / 64.0, 0.0}, i),
                           static_cast<uint32_t>(i));
    return timeline;
}

// A transport at 120 qpm, 48 kHz.
struct Clock {
    Clock() : positions(kFrames), cumulative(kFrames + 1), tempo(kFrames, 120.0)
    {
        info.clear();
        info.frames = kFrames;
        info.sampleRate = 48000.0;
        info.playing = 1;
        info.secondsPerBeat = 0.5;
        info.positions = positions.data();
        info.cumulativePositions = cumulative.data();
        info.tempo = tempo.data();
    }
    engine::BlockTimeInfo& block(int64_t start)
    {
        for (int32_t i = 0; i < kFrames; ++i)
            positions[static_cast<size_t>(i)] = start + i * step;
        for (int32_t i = 0; i <= kFrames; ++i)
            cumulative[static_cast<size_t>(i)] = start + i * step;
        info.beatsAdvanced = step * kFrames;
        return info;
    }
    engine::BlockTimeInfo info;
    int64_t step = kStep;
    std::vector<int64_t> positions, cumulative;
    std::vector<double> tempo;
};

void BM_SequenceEvents(benchmark::State& state)
{
    auto timeline = makeTimeline();
    Clock clock;
    engine::EventOutport commands(21, 4);
    zrv::core::EnumAutomationEventSequencerProcessor sequencer;
    sequencer.output().reserve(256);
    sequencer.connectInport(0, &commands);
    // The sequencer reads distances of the record's positions only: one
    // record serves every block.
    engine::BlockTimeInfo& time = clock.block(0);
    int64_t emitted = 0;
    for (auto _ : state) {
        engine::ClipEvent start;
        start.target = static_cast<engine::EngineNode*>(timeline.get());
        commands.buffer()->clear();
        static_cast<engine::EventBuffer<engine::ClipEvent>*>(commands.buffer())->push(start);
        for (int32_t block = 0; block < kBlocks; ++block) {
            sequencer.process(&time);
            commands.buffer()->clear();
            emitted += sequencer.output().getCount();
        }
    }
    state.SetItemsProcessed(emitted);
}
BENCHMARK(BM_SequenceEvents)->Unit(benchmark::kMillisecond);

void BM_CopyEventsBaseline(benchmark::State& state)
{
    std::vector<engine::AutomationEvent<int32_t>> source(kEvents);
    for (int32_t i = 0; i < kEvents; ++i)
        source[static_cast<size_t>(i)] = {i % kFrames << 8, i, true};
    engine::EventBuffer<engine::AutomationEvent<int32_t>> buffer(256);
    int64_t copied = 0;
    for (auto _ : state) {
        // The same events in as many blocks as the sequencer takes.
        for (int32_t block = 0; block < kBlocks; ++block) {
            buffer.clear();
            const int64_t from = int64_t{kEvents} * block / kBlocks;
            const int64_t to = int64_t{kEvents} * (block + 1) / kBlocks;
            for (int64_t j = from; j < to; ++j)
                buffer.push(source[static_cast<size_t>(j)]);
            copied += buffer.getCount();
            benchmark::DoNotOptimize(buffer.eventAt(0));
        }
    }
    state.SetItemsProcessed(copied);
}
BENCHMARK(BM_CopyEventsBaseline)->Unit(benchmark::kMillisecond);

template <bool Walk>
void BM_Seek(benchmark::State& state)
{
    auto timeline = makeTimeline();
    zrv::core::EventCursor cursor;
    cursor.reset(timeline.get(), 0);
    uint64_t x = 12345;
    for (auto _ : state) {
        x = x * 6364136223846793005u + 1442695040888963407u;
        const int64_t p = static_cast<int64_t>((x >> 33) % (kEvents / 64 + 1)) * kBeat;
        if constexpr (Walk)
            cursor.seekByWalking(p);
        else
            cursor.seek(p);
        benchmark::DoNotOptimize(cursor.index());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_Seek, true)->Name("BM_SeekByWalking");
BENCHMARK_TEMPLATE(BM_Seek, false)->Name("BM_SeekBySearch");

void BM_CurveValueTable(benchmark::State& state)
{
    engine::buildCurveTable();
    float sum = 0.0f;
    for (auto _ : state) {
        for (int32_t i = 0; i < 4096; ++i)
            sum += zrv::core::curveValue(0.0, 1.0, i / 4096.0, 0.5);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_CurveValueTable);

void BM_CurvePowBaseline(benchmark::State& state)
{
    // Row 795 (amount 0.5) by its formula.
    const double f = 795 * 0.0008797653958944282;
    const double exponent = std::log(0.5 - (f - 0.45)) * -1.4427;
    float sum = 0.0f;
    for (auto _ : state) {
        for (int32_t i = 0; i < 4096; ++i)
            sum += static_cast<float>(1.0 - std::pow(1.0 - i / 4096.0, exponent));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_CurvePowBaseline);

// ---- a lane of arrangement clips

constexpr int32_t kClips = 10000;
constexpr double kClipBeats = 0.5; // adjacent clips: a start and a stop every ~12 blocks

// 10^4 note clips, every third one looping over its first quarter beat.
std::unique_ptr<zrv::core::ClipEventTimelineNode> makeLane()
{
    auto lane = std::make_unique<zrv::core::ClipEventTimelineNode>(nullptr, nullptr, nullptr);
    lane->initialize();
    for (int32_t i = 0; i < kClips; ++i) {
        auto* cues = new zrv::core::ClipCueMarkerTimelineNode(nullptr, nullptr, nullptr, i % 3 == 0,
                                                              new zrv::core::LoopRegionEventNode(nullptr, {0.0, 0.25}),
                                                              new zrv::core::CueMarkerNode(nullptr, {0.0, 0.0}),
                                                              new zrv::core::CueMarkerNode(nullptr, {kClipBeats, 0.0}));
        cues->initialize();
        auto* content = new zrv::core::InstrumentNoteClipContentTimelineNode(nullptr, cues, {}, {}, nullptr);
        content->initialize();
        lane->addChild(0,
                       new zrv::core::InstrumentNoteClipEventNode(nullptr, {i * kClipBeats, kClipBeats}, {}, content,
                                                                  nullptr, nullptr),
                       static_cast<uint32_t>(i));
    }
    return lane;
}

// The blocks that play the whole lane.
constexpr int32_t kLaneBlocks = static_cast<int32_t>(kClips * kClipBeats * kBeat / (kStep * kFrames));

void BM_ClipLaneBlock(benchmark::State& state)
{
    auto lane = makeLane();
    Clock clock;
    engine::EventOutport commands(22, 4);
    zrv::core::ClipSequencerProcessor sequencer;
    sequencer.commands().reserve(256);
    sequencer.connectInport(0, &commands);
    sequencer.setArrangementTimeline(lane.get());
    // As the other sequencer benchmarks: one record of distances serves
    // every block.
    engine::BlockTimeInfo& time = clock.block(0);
    auto& input = *static_cast<engine::EventBuffer<engine::ClipEvent>*>(commands.buffer());
    int32_t block = kLaneBlocks;
    int64_t written = 0;
    for (auto _ : state) {
        input.clear();
        if (block == kLaneBlocks) {
            engine::ClipEvent start;
            start.kind = static_cast<int32_t>(engine::ClipEventKind::ArrangementStart);
            input.push(start);
            block = 0;
        }
        sequencer.process(&time);
        written += sequencer.commands().getCount();
        ++block;
    }
    benchmark::DoNotOptimize(written);
    state.counters["records"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ClipLaneBlock);

// The same clip starts, sorted, searched for each block's range.
void BM_ClipStartsSearchBaseline(benchmark::State& state)
{
    std::vector<int64_t> starts(kClips);
    for (int32_t i = 0; i < kClips; ++i)
        starts[static_cast<size_t>(i)] = static_cast<int64_t>(i * kClipBeats * kBeat);
    const int64_t blockBeats = kStep * kFrames;
    int32_t block = 0;
    int64_t found = 0;
    for (auto _ : state) {
        const int64_t from = block * blockBeats;
        const auto first = std::lower_bound(starts.begin(), starts.end(), from);
        const auto last = std::lower_bound(first, starts.end(), from + blockBeats);
        found += last - first;
        benchmark::DoNotOptimize(found);
        if (++block == kLaneBlocks)
            block = 0;
    }
}
BENCHMARK(BM_ClipStartsSearchBaseline);

} // namespace

BENCHMARK_MAIN();
