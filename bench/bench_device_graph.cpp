// The root generic module's processing strategies and its step list.
//
// ParallelVoices/<voices>/<workers>: a module of four polyphonic steps, each
// voice's processor about 2 us of arithmetic per block, run "straight" and
// "parallel_voices" (a pool of <workers> threads) in the same iteration, so
// that both sides see the same machine. Counters (medians, microseconds):
// straight_us, parallel_us, speedup = straight / parallel and amdahl = the
// bound for equal voices on min(voices, workers) threads, voices /
// ceil(voices / threads) (the audio thread is one of them).
//
// StepList/<steps>: a module of <steps> components with empty callbacks,
// against calling the same callbacks from a plain array: list_ns and
// array_ns per component, and list_vs_array.
#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/AtomNode.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/text/String.h"
#include "base/core/threads/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A few microseconds of arithmetic per block into its own state.
class alignas(64) WorkProcessor final : public engine::DynamicPortsProcessor {
public:
    // One instance is made per voice and step by the creator that Module puts into the
    // description.
    explicit WorkProcessor(const engine::ProcessorDescription& description) { setup(description); }
    void handleMessage(int32_t, engine::Arguments*) noexcept override {}
    engine::ProcessCallback getProcessCallback() noexcept override
    {
        // The callback is bound to this object, so the processor must outlive every copy of it.
        return engine::ProcessCallback::make<&WorkProcessor::process>(this);
    }
    void process(engine::BlockTimeInfo* time) noexcept
    {
        // The sum is kept in a local and stored once at the end, so the loop does not touch memory
        // for each step. With 256 frames it makes 1,024 steps. The factor 0.999 keeps the value
        // within about 1,000, however many blocks run.
        float y = mState;
        for (int32_t i = 0; i < time->frames * 4; ++i)
            y = y * 0.999f + std::sin(static_cast<float>(i) * 0.001f);
        mState = y;
    }
    // Carrying the result into the next block keeps the arithmetic from being removed as unused.
    // The class's alignment gives each processor 64-byte blocks of its own, so voices on different
    // threads do not write to the same one.
    float mState = 0.0f;
};

// Its callback does no work, so what StepList measures is the cost of reaching it. The memory
// clobber keeps the body from being optimized away.
class alignas(64) EmptyProcessor final : public engine::DynamicPortsProcessor {
public:
    explicit EmptyProcessor(const engine::ProcessorDescription& description) { setup(description); }
    void handleMessage(int32_t, engine::Arguments*) noexcept override {}
    engine::ProcessCallback getProcessCallback() noexcept override
    {
        return engine::ProcessCallback::make<&EmptyProcessor::process>(this);
    }
    void process(engine::BlockTimeInfo*) noexcept { benchmark::ClobberMemory(); }
};

class BenchRoot final : public zrv::core::RootGenericModuleNode {
public:
    BenchRoot() : RootGenericModuleNode(nullptr) {}
    // The module must not go to sleep between blocks, or run() would measure nothing.
    bool canSleep() const noexcept override { return false; }
};

// A module of `steps` atoms of P, `voices` voices each, every voice
// allocated.
template <typename P>
struct Module {
    // Block size and voice count are set before any processor is created. Each step then gets one
    // processor per voice, is handed to its node as a message and is added to the root, and a
    // first block finishes the set-up.
    Module(int32_t steps, int32_t voices)
    {
        (void)engine::AudioOutport::createSilentPorts();
        (void)engine::EventOutport::emptyPort();
        // Has to match time.frames below, since processors are created under this block size and
        // then run with that frame count.
        engine::setCurrentEngineBlockSize(256);
        time.clear();
        time.frames = 256;
        time.sampleRate = 48000.0;
        root.initialize();
        root.setVoiceCount(voices);
        for (int32_t s = 0; s < steps; ++s) {
            auto node = std::make_unique<zrv::core::AtomNode>(nullptr, nullptr);
            auto description = std::make_unique<engine::ProcessorDescription>();
            description->outportTypes = engine::PortTypeList(1);
            description->outportTypes[0] = 0;
            description->creator = &engine::ProcessorCreatorSingleton<P>::instance();
            auto processors = std::make_unique<engine::ProcessorVector>();
            for (int32_t v = 0; v < voices; ++v)
                processors->emplace_back(description->creator->create(*description, {voices, v}));
            // Both pointers are empty after this line, so all processors have to be created from
            // the description before it.
            engine::ProcessorSetArguments pack(std::move(description), std::move(processors));
            node->handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &pack);
            node->setVoiceCount(voices);
            // The root gets a plain pointer while nodes keeps the ownership. The call comes before
            // the move below, which leaves node empty.
            root.addChild(zrv::core::RootGenericModuleNode::kExecutionList, node.get(), static_cast<uint32_t>(s));
            nodes.push_back(std::move(node));
        }
        for (int32_t v = 0; v < voices; ++v)
            root.voices().setState(v, 1);
        // Running one block here keeps that work out of the measured blocks.
        run(); // wires and builds the step list
    }
    // Members are destroyed in reverse order, so the nodes go before the root. Taking them out of
    // the root first keeps it from holding pointers to deleted nodes.
    ~Module() { root.clearChildren(zrv::core::RootGenericModuleNode::kExecutionList); }
    void setStrategy(int32_t strategy)
    {
        engine::ArgumentsPtr pack = engine::Arguments::makeInt(strategy);
        root.handleMessage(zrv::core::RootGenericModuleNode::kStrategyMessage, pack.get());
    }
    void run() { engine::ProcessCallback::invoke(root.processCallback(), &time); }

    BenchRoot root;
    engine::BlockTimeInfo time;
    std::vector<std::unique_ptr<zrv::core::AtomNode>> nodes;
};

// Sorts the caller's samples in place. For an even count it takes the upper of the two middle
// values, so 1, 2, 3, 4 gives 3; no samples give 0.
double median(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double microsSince(Clock::time_point start)
{
    // A floating-point duration keeps fractions of a microsecond, which a plain cast to
    // microseconds would cut off.
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void ParallelVoices(benchmark::State& state)
{
    const auto voices = static_cast<int32_t>(state.range(0));
    const auto workers = static_cast<int32_t>(state.range(1));
    // Declared before the modules, so it is destroyed after them: the parallel module holds a
    // pointer to it.
    base::core::ThreadPool pool(base::core::String("audio"), workers, 3);
    Module<WorkProcessor> straight(4, voices);
    // A module of its own, so the two sides share no processor state and do the same amount of
    // work.
    Module<WorkProcessor> parallel(4, voices);
    parallel.root.setWorkerPool(&pool);
    parallel.setStrategy(zrv::core::RootGenericModuleNode::kParallelVoices);
    std::vector<double> a;
    std::vector<double> b;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        straight.run();
        // The clock is read before the value is stored, so growth of the vector is not part of the
        // sample.
        a.push_back(microsSince(start));
        start = Clock::now();
        parallel.run();
        b.push_back(microsSince(start));
    }
    const double straightUs = median(a);
    const double parallelUs = median(b);
    const int32_t threads = std::min(voices, workers);
    state.counters["straight_us"] = straightUs;
    state.counters["parallel_us"] = parallelUs;
    state.counters["speedup"] = parallelUs > 0.0 ? straightUs / parallelUs : 0.0;
    // Dividing as doubles lets ceil round a partly filled round up: 6 voices on 4 threads need 2
    // rounds, which gives 3. For the arguments registered below the division is even, so 16 voices
    // with 4 workers give 4, and 4 voices with 8 workers give 4 as well.
    state.counters["amdahl"] = static_cast<double>(voices) / std::ceil(static_cast<double>(voices) / threads);
}
// Nine combinations of voices and workers with 2,000 samples per side. Real time is used because
// CPU time of the calling thread would miss the work done by the pool.
BENCHMARK(ParallelVoices)
    ->ArgsProduct({{4, 8, 16}, {2, 4, 8}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->UseRealTime();

void StepList(benchmark::State& state)
{
    const auto steps = static_cast<int32_t>(state.range(0));
    Module<EmptyProcessor> module(steps, 1);
    // Copies of the same callbacks the module runs, bound to processors it owns, so they are valid
    // only while module lives.
    std::vector<engine::ProcessCallback> array;
    for (const auto& node : module.nodes)
        array.push_back(node->processCallback());
    std::vector<double> list;
    std::vector<double> plain;
    // An empty callback is very short compared with reading the clock, so each sample covers 64
    // passes.
    constexpr int kRepeats = 64;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int r = 0; r < kRepeats; ++r)
            module.run();
        // Microseconds become nanoseconds per component: with 16 steps a sample covers 64 * 16 =
        // 1,024 calls, so 2.048 us gives 2 ns.
        list.push_back(microsSince(start) * 1000.0 / (kRepeats * steps));
        start = Clock::now();
        for (int r = 0; r < kRepeats; ++r)
            for (const engine::ProcessCallback& callback : array)
                engine::ProcessCallback::invoke(callback, &module.time);
        plain.push_back(microsSince(start) * 1000.0 / (kRepeats * steps));
    }
    const double listNs = median(list);
    const double arrayNs = median(plain);
    state.counters["list_ns"] = listNs;
    state.counters["array_ns"] = arrayNs;
    // A value of 1 means that the step list costs no more than the plain loop; the test avoids a
    // division by zero.
    state.counters["list_vs_array"] = arrayNs > 0.0 ? listNs / arrayNs : 0.0;
}
BENCHMARK(StepList)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
