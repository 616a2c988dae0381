// Automation lanes per block.
//
// AutomatedDecimals: 1,000 decimal value nodes, each automated by its lane
// (a ramp over its arrangement automation, 0 to 1 over 64 beats, so every
// block moves), run per 256-frame block: the track's lanes processor (the
// lanes' sequencers, interpolation and delivery) and then each node's step,
// which renders the automation into its block. Against it: the same 1,000
// blocks written as constant blocks with AudioBuffer alone. Counters
// (medians of interleaved blocks): lanes_us and plain_us per block of
// 1,000, and lanes_vs_plain.
#include "bench/CoreModelBench.h"
#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"
#include "engine/nodes/values/AutomationLaneNode.h"
#include "engine/nodes/values/AutomationLanesProcessor.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/threads/SmallObjectPool.h"

#include "zorva_core/ZorvaCoreModule.h"

#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using base::core::SmartPtr;
using Clock = std::chrono::steady_clock;

constexpr int32_t kFrames = 256;
constexpr int kParameters = 1000;
// Positions are fixed point with 32 fractional bits, so one beat is 4,294,967,296.
constexpr int64_t kBeat = int64_t{1} << 32;
// 120 beats a minute is two a second, so a beat lasts 48,000 / 2 = 24,000 samples. The division
// truncates to 178,956 units per sample.
constexpr int64_t kStep = kBeat / 24000; // 120 qpm at 48 kHz

struct Rig {
    Rig()
        : type(core_bench::core()->getDecimalValueTypeClass()->makeInstanceAs<zrv::core::DecimalValueType>()),
          commands(22, 4),
          positions(kFrames),
          cumulative(kFrames + 1),
          tempo(kFrames, 120.0)
    {
        (void)engine::AudioOutport::createSilentPorts();
        (void)engine::EventOutport::emptyPort();
        // Block size and rate are set before the loop below creates the value nodes.
        engine::setCurrentEngineBlockSize(kFrames);
        engine::setCurrentEngineSampleRate(48000.0);
        time.clear();
        time.frames = kFrames;
        time.sampleRate = 48000.0;
        time.sampleRateReciprocal = 1.0 / 48000.0;
        // 60 / 120 qpm; it has to agree with kStep and the tempo array.
        time.secondsPerBeat = 0.5;
        // The type's range spans the ramp's values, 0 to 1.
        type->setMinRaw(0.0);
        type->setMaxRaw(1.0);
        for (int i = 0; i < kParameters; ++i) {
            atoms.push_back(
                core_bench::core()->getDecimalValueAtomClass()->makeInstanceAs<zrv::core::DecimalValueAtom>());
            atoms.back()->setValueTypeRaw(type.get());
            nodes.push_back(static_cast<zrv::core::DecimalValueAtomNode*>(atoms.back()->provideNode()));
            auto* events = new zrv::core::FloatAutomationEventTimelineNode(nullptr, nullptr, nullptr);
            events->initialize();
            // Two events make the ramp: value 0 at beat 0 and value 1 at beat 64, so the value
            // rises by 1/64 per beat.
            events->addChild(0, new zrv::core::DecimalValueEventNode(nullptr, {0.0, 0.0}, 0.0, 0.0), 0);
            events->addChild(0, new zrv::core::DecimalValueEventNode(nullptr, {64.0, 0.0}, 1.0, 0.0), 1);
            timelines.push_back(std::make_unique<zrv::core::ArrangementAutomationTimelineNode>(nullptr, events));
            auto* lane = new zrv::core::AutomationLaneNode(nullptr);
            // The lane gets its timeline and target node before it joins the processor.
            lane->bind(timelines.back().get(), nodes.back());
            processor.insertLane(lane, static_cast<uint32_t>(i));
            plain.push_back(engine::AudioBuffer::create(kFrames, 1));
        }
        processor.connectInport(1, &commands);
        processor.refreshProcessCallback();
        // The start event is there for one block only. Clearing the buffer afterwards keeps later
        // blocks from receiving it again. That block also moves the position on, so timing begins
        // at the second block.
        engine::ClipEvent start;
        start.kind = static_cast<int32_t>(engine::ClipEventKind::ArrangementStart);
        static_cast<engine::EventBuffer<engine::ClipEvent>*>(commands.buffer())->push(start);
        runLanes(); // every lane starts on its ramp
        commands.buffer()->clear();
    }
    // The lanes point at the nodes, and the processor outlives this body, so each lane lets go of
    // its target before the nodes are deleted.
    ~Rig()
    {
        for (uint32_t i = 0; i < processor.getLaneCount(); ++i)
            processor.getLane(i)->unbindTarget();
        for (const auto& atom : atoms) {
            delete atom->getNode();
            atom->setNode(nullptr);
        }
    }

    // Advances the transport by one block and fills the time record for it. A block covers 256 *
    // 178,956 = 45,812,736 units, about 0.0107 beats.
    void block()
    {
        for (int32_t i = 0; i < kFrames; ++i)
            positions[static_cast<size_t>(i)] = position + i * kStep;
        // One entry more than there are frames: the last is the position at the block's end.
        for (int32_t i = 0; i <= kFrames; ++i)
            cumulative[static_cast<size_t>(i)] = position + i * kStep;
        time.playing = 1;
        time.positions = positions.data();
        time.cumulativePositions = cumulative.data();
        time.tempo = tempo.data();
        time.beatsAdvanced = kStep * kFrames;
        // This is the position after the block; positions[0] holds the one at its start.
        time.position = position + time.beatsAdvanced;
        ++time.blockCounter;
        // Held at beat 60, short of the ramp's last event at 64. Reaching it takes about 5,625
        // blocks; past that the transport would stand still and the values would stop moving.
        position = std::min(position + time.beatsAdvanced, 60 * kBeat);
    }
    // The lanes processor runs first, because the node steps after it render what the lanes have
    // delivered for this block. The call to block() falls inside the caller's timing.
    void runLanes()
    {
        block();
        engine::ProcessCallback::invoke(processor.processCallback(), &time);
        for (zrv::core::DecimalValueAtomNode* node : nodes)
            engine::ProcessCallback::invoke(node->processCallback(), &time);
    }
    // Takes each value from the node and writes it as a constant block. It leaves the transport
    // alone, so it can run before or after runLanes in an iteration.
    void runPlain()
    {
        for (int i = 0; i < kParameters; ++i) {
            const float value = nodes[static_cast<size_t>(i)]->getOutputBaseValue();
            // Reads one float per channel; these buffers have one channel, so the address of a
            // single value is enough.
            engine::AudioBuffer::setConstantFrame(*plain[static_cast<size_t>(i)], &value);
        }
    }

    SmartPtr<zrv::core::DecimalValueType> type;
    std::vector<SmartPtr<zrv::core::DecimalValueAtom>> atoms;
    std::vector<zrv::core::DecimalValueAtomNode*> nodes;
    std::vector<std::unique_ptr<zrv::core::ArrangementAutomationTimelineNode>> timelines;
    // Declared after the timelines and so destroyed before them, since the lanes were bound to
    // them by raw pointer.
    zrv::core::TrackAutomationLanesProcessor processor;
    std::vector<engine::AudioBufferPtr> plain;
    engine::EventOutport commands;
    engine::BlockTimeInfo time;
    std::vector<int64_t> positions;
    std::vector<int64_t> cumulative;
    std::vector<double> tempo;
    int64_t position = 0;
};

// Sorts the caller's vector in place. With an even count it takes the upper middle: of 1,000
// values, index 500. An empty vector gives 0.
double median(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void AutomatedDecimals(benchmark::State& state)
{
    // Comes first, before the model and the rig create their objects.
    base::core::initPoolAllocator();
    core_bench::core();
    Rig rig;
    std::vector<double> lanes;
    std::vector<double> plain;
    bool lanesFirst = true; // the sides take turns at going first
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const Clock::time_point start = Clock::now();
            // Each iteration runs both sides once. With lanesFirst true, side 0 is the lanes and
            // side 1 the plain writes; with it false, the two swap.
            if ((side == 0) == lanesFirst) {
                rig.runLanes();
                lanes.push_back(microsSince(start));
            } else {
                rig.runPlain();
                plain.push_back(microsSince(start));
            }
        }
        lanesFirst = !lanesFirst;
        benchmark::DoNotOptimize(rig.nodes[17]->buffer()->samples()[5]);
        benchmark::DoNotOptimize(rig.plain[17]->samples()[0]);
    }
    const double lanesUs = median(lanes);
    const double plainUs = median(plain);
    // Reports 1 when an automated value has left 0, which shows that the lanes really drove the
    // nodes. After 1,001 blocks the ramp stands near 10.7 / 64 = 0.17.
    state.counters["moving"] = rig.nodes[17]->getAppliedValue() > 0.0f ? 1 : 0;
    state.counters["lanes_us"] = lanesUs;
    state.counters["plain_us"] = plainUs;
    state.counters["lanes_vs_plain"] = plainUs > 0.0 ? lanesUs / plainUs : 0.0;
}
// The fixed count keeps the transport well below the hold at beat 60. The time reported per
// iteration covers both sides; the counters split it.
BENCHMARK(AutomatedDecimals)->Unit(benchmark::kMicrosecond)->Iterations(1000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
