// The clip pass player playing a dense note clip against writing the same
// note events into an event buffer directly: time per 512-frame block.
// The clip holds 5,000 notes per second (120 qpm at 48 kHz, 2,500 a beat,
// channels 2-15) over 160 held keys whose sloped expressions keep all 160
// ramps running (refreshed every 128 samples). The baseline pushes, block
// by block, the events the player wrote in a first pass. Report the ratio
// of the two medians.
//
// PassPlayerStartMidClip: the start of the same clip at beat 48 (what a
// jump or a loop pass costs the audio thread), without and with chasing
// the held keys (partial notes played, the transport started): 240,000
// records before the start, the 160 held keys never released. Report the
// ratio against the build before a change of the start's scan.
#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/sequencing/ClipPassPlayer.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/model/engine_configuration/EngineSettings.h"
#include "testing/playback_events/PlaybackEventBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace zrv::core;

// Positions are fixed-point beats with 32 fractional bits: half a beat is 2^31.
constexpr int64_t kBeat = int64_t{1} << 32;
constexpr int32_t kFrames = 512;
// 120 beats a minute are 2 a second, which makes 24000 frames a beat at 48 kHz. The division drops
// the fraction: a step is 178956 units, and 24000 steps fall 23296 units short of a full beat.
constexpr int64_t kStep = kBeat / 24000; // 120 qpm at 48 kHz
constexpr double kBeats = 64.0;
constexpr int32_t kBlocks = 5000; // 53 beats

// A stretch engine that does nothing: the clip plays notes only.
class NullEngine final : public TimeStretchEngine {
public:
    void setWarpMode(int32_t, int32_t) noexcept VANTOR_NONBLOCKING override {}
    void setSample(engine::SampleStream*, bool, int32_t, int32_t, float, float) noexcept VANTOR_NONBLOCKING override {}
    void setSliceOptions(const StretchOnsetSource*, int32_t, int32_t, bool) noexcept VANTOR_NONBLOCKING override {}
    void setPitch(float, float) noexcept VANTOR_NONBLOCKING override {}
    void setFormant(float, float) noexcept VANTOR_NONBLOCKING override {}
    void setStart(double, double) noexcept VANTOR_NONBLOCKING override {}
    void setEnd(float) noexcept VANTOR_NONBLOCKING override {}
    void setFormantRelativeToPitch(bool) noexcept VANTOR_NONBLOCKING override {}
    void setElastiqueSetting(int32_t) noexcept VANTOR_NONBLOCKING override {}
    void setVolume(float, float) noexcept VANTOR_NONBLOCKING override {}
    void setGain(float, float) noexcept VANTOR_NONBLOCKING override {}
    void setPan(float, float) noexcept VANTOR_NONBLOCKING override {}
    void setLookahead(uint32_t) noexcept VANTOR_NONBLOCKING override {}
    // Writes no audio and reports false, whatever the block.
    bool process(const engine::BlockTimeInfo&, float*, uint32_t, uint32_t, bool) noexcept VANTOR_NONBLOCKING override
    {
        return false;
    }
    bool isBusy() const noexcept VANTOR_NONBLOCKING override { return false; }
    void stop(const engine::BlockTimeInfo&) noexcept VANTOR_NONBLOCKING override {}
    void setSourceStart(int64_t) noexcept VANTOR_NONBLOCKING override {}
};

// The transport for the benchmarks: one time record and its two position arrays, reused for every
// block. The tempo fields must agree with kStep: 0.5 seconds a beat and 1/48000 second a frame are
// what give 24000 frames a beat.
struct Clock {
    // The cumulative array has one entry more than the positions, because it also holds the
    // position at the end of the block.
    Clock() : positions(kFrames), cumulative(kFrames + 1)
    {
        info.clear();
        info.frames = kFrames;
        info.sampleRate = 48000.0;
        info.sampleRateReciprocal = 1.0 / 48000.0;
        info.secondsPerBeat = 0.5;
        info.playing = 1;
    }
    // Positions are computed from n and not carried over, so a caller may jump back to block 0 or
    // repeat a block. For n = 2 the block starts at 1024 steps and ends at 1536. The returned
    // reference is to the shared record, and the next call overwrites it.
    engine::BlockTimeInfo& block(int32_t n)
    {
        const int64_t start = int64_t{n} * kFrames * kStep;
        for (int32_t i = 0; i < kFrames; ++i)
            positions[static_cast<size_t>(i)] = start + i * kStep;
        for (int32_t i = 0; i <= kFrames; ++i)
            cumulative[static_cast<size_t>(i)] = start + i * kStep;
        info.positions = positions.data();
        info.cumulativePositions = cumulative.data();
        info.beatsAdvanced = kStep * kFrames;
        // This is the position at the end of the block, equal to the last cumulative entry, and
        // not the position of its first frame.
        info.position = start + info.beatsAdvanced;
        // The counter grows with every call, even when n goes back to 0, so a restarted pass does
        // not repeat earlier block numbers.
        ++info.blockCounter;
        return info;
    }
    engine::BlockTimeInfo info;
    std::vector<int64_t> positions;
    std::vector<int64_t> cumulative;
};

std::unique_ptr<NoteClipEventNode> denseClip()
{
    playback_events::Builder b;
    // The held keys fill channel 0 and go on in channel 1: i = 130 gives channel 1, key 2. They
    // get no note-off.
    for (int32_t i = 0; i < 160; ++i)
        b.noteOn(0.0, static_cast<uint8_t>(i / 128), static_cast<uint8_t>(i % 128), 0.8f);
    for (int32_t i = 0; i < 160; ++i)
        b.expression(0.0, static_cast<uint8_t>(i / 128), static_cast<uint8_t>(i % 128), 0, 0.0f, 0.01f);
    const int32_t notes = static_cast<int32_t>(kBeats * 2500.0);
    for (int32_t i = 0; i < notes; ++i) {
        // Notes start 0.0004 beats apart and end 0.0002 beats after their start, so each is
        // released before the next begins. The offset of 0.001 puts the first one after the held
        // notes and their expressions at 0.
        const double at = 0.001 + i / 2500.0;
        // Channels 2 to 15 keep the short notes away from the held keys on channels 0 and 1, so
        // their note-offs cannot release a held key. For example i = 15 gives channel 3, key 15.
        const auto channel = static_cast<uint8_t>(2 + i % 14);
        const auto key = static_cast<uint8_t>(i % 128);
        b.noteOn(at, channel, key, 0.7f).noteOff(at + 0.0002, channel, key);
    }
    auto* cues = new ClipCueMarkerTimelineNode(
        nullptr, nullptr, nullptr, false, new LoopRegionEventNode(nullptr, {0.0, kBeats}),
        new CueMarkerNode(nullptr, {0.0, 0.0}), new CueMarkerNode(nullptr, {kBeats, 0.0}));
    // The cue timeline is initialized before the content that is built on it, and the content in
    // turn before the clip node.
    cues->initialize();
    ClipContentTimelineNode::Settings settings;
    settings.shuffle = false;
    auto* content = new InstrumentNoteClipContentTimelineNode(
        nullptr, cues, settings, base::core::SmartPtr<EnginePlaybackEvents>(new EnginePlaybackEvents(b.bytes())),
        nullptr);
    content->initialize();
    return std::unique_ptr<NoteClipEventNode>(
        new InstrumentNoteClipEventNode(nullptr, EventTiming{0.0, kBeats}, {}, content, nullptr, nullptr));
}

// The members are built in this order and destroyed in reverse, so the player goes before the clip
// it plays. Keep the clip declared above the player.
struct Fixture {
    Fixture()
        : clip(denseClip()),
          player(kFrames, 48000.0f, [](float) { return base::core::SmartPtr<TimeStretchEngine>(new NullEngine); })
    {
        // The shared event storage is filled here, ahead of the timed loops, since each benchmark
        // builds its fixture before its loop.
        engine::EventStorageReserve::shared().refill();
    }
    // Starts the clip at position 0 within block 0 and renders nothing. Like block(), it keeps the
    // player's call between beginBlock() and endBlock(), with the same time record for all three.
    void start()
    {
        engine::BlockTimeInfo& T = clock.block(0);
        player.beginBlock(T);
        player.startAt(T, clip.get(), 0, 0, 0, 0, false);
        player.endBlock(T);
    }
    void block(int32_t n)
    {
        engine::BlockTimeInfo& T = clock.block(n);
        player.beginBlock(T);
        // The end of the range is the frame count shifted left by 8, which is 131072 for 512
        // frames.
        player.render(T, 0, kFrames << 8);
        player.endBlock(T);
    }

    Clock clock;
    std::unique_ptr<NoteClipEventNode> clip;
    ClipPassPlayer player;
};

void BM_PassPlayerDenseNotes(benchmark::State& state)
{
    Fixture f;
    f.start();
    int32_t n = 0;
    int64_t events = 0;
    for (auto _ : state) {
        f.block(n++ % kBlocks);
        events += f.player.notes().getCount();
        benchmark::DoNotOptimize(f.player.notes().eventAt(0));
        // n is already advanced here, so after block 4999 the clip is started again before block 0
        // comes round. The restart is not timed.
        if (n % kBlocks == 0) {
            state.PauseTiming();
            f.start();
            state.ResumeTiming();
        }
    }
    // The maximum with 1 avoids a division by zero if the loop did not run.
    state.counters["events_per_block"] = static_cast<double>(events) / static_cast<double>(std::max<int64_t>(n, 1));
    state.counters["ramps"] = f.player.expressionCount();
}

// The first pass plays every block once, untimed, and keeps its events by value, because the
// player's own buffer is used again for the next block. The timed loop then pushes the same events
// in the same block sizes.
void BM_WriteSameNoteEvents(benchmark::State& state)
{
    Fixture f;
    f.start();
    std::vector<std::vector<engine::NoteEvent>> blocks(kBlocks);
    for (int32_t n = 0; n < kBlocks; ++n) {
        f.block(n);
        const auto& notes = f.player.notes();
        for (uint16_t i = 0; i < notes.getCount(); ++i)
            blocks[static_cast<size_t>(n)].push_back(*notes.eventAt(i));
    }
    engine::EventBuffer<engine::NoteEvent> buffer(32);
    buffer.reserve(4096);
    int32_t n = 0;
    for (auto _ : state) {
        // Clearing each time keeps the buffer at one block's events instead of letting it grow
        // over the run.
        buffer.clear();
        for (const engine::NoteEvent& e : blocks[static_cast<size_t>(n++ % kBlocks)])
            buffer.push(e);
        benchmark::DoNotOptimize(buffer.eventAt(0));
    }
}

// arg 0: no chase; 1: the held keys chased.
void BM_PassPlayerStartMidClip(benchmark::State& state)
{
    const bool chase = state.range(0) != 0;
    namespace settings = zrv::engine_configuration::settings;
    // The setting is global, so the old value is kept and put back after the loop; otherwise the
    // benchmarks that run later would inherit it.
    const bool partial = settings::playPartialNotes.exchange(chase);
    Fixture f;
    f.start();
    const int64_t at = 48 * kBeat;
    // Block 0 was used by f.start(), so the loop goes on from block 1.
    int32_t n = 1;
    for (auto _ : state) {
        engine::BlockTimeInfo& T = f.clock.block(n++);
        T.started = chase ? 1 : 0;
        f.player.beginBlock(T);
        // The transport position moves on with each block while the start inside the clip stays at
        // beat 48, so every iteration repeats the same mid-clip start.
        f.player.startAt(T, f.clip.get(), 0, T.beatPositionAt(0), at, at, false);
        f.player.endBlock(T);
        benchmark::DoNotOptimize(f.player.notes().getCount());
    }
    // The counters are read once after the loop and so describe the last start only.
    state.counters["notes"] = f.player.notes().getCount();
    state.counters["ramps"] = f.player.expressionCount();
    settings::playPartialNotes.store(partial);
}

BENCHMARK(BM_PassPlayerStartMidClip)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// As many iterations as blocks make each repetition go through the whole set exactly once. The two
// benchmarks then cover the same blocks, and their medians can be compared.
BENCHMARK(BM_PassPlayerDenseNotes)->Iterations(kBlocks)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteSameNoteEvents)->Iterations(kBlocks)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
