// The value atom nodes per block.
//
// ModulatedDecimals: 10,000 decimal value nodes, each modulated by one
// mapping of one modulation source (a per-sample signal), run per block,
// against the same work done with the plain AudioBuffer arithmetic on
// 10,000 buffers of their own (the base value as a constant frame, amount x
// signal added, the range applied). Counters (medians of interleaved
// blocks): nodes_us and plain_us per block of 10,000, and nodes_vs_plain.
//
// IdleNodes: 10,000 decimal value nodes gone idle, held by 20 root generic
// modules of 500 (a module's step list holds 512), per block, against the
// same 20 modules holding none. Counters: idle_us and empty_us per block,
// idle_vs_empty, and awake_nodes (those still with a callback: 0).
#include "bench/CoreModelBench.h"

#include "engine/nodes/devices/RootGenericModuleNode.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/ModulationNodes.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/devices/DeviceModulationMapping.h"
#include "engine/model/core/devices/ModulationSourceAtom.h"
#include "engine/model/core/ports/AudioPort.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/graph/ProcessorDescription.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace core_bench;
using Clock = std::chrono::steady_clock;

constexpr int32_t kFrames = 128;
constexpr int kNodes = 10000;

// Decimal atoms over -1 .. 1 at 0.25, without a node manager: the nodes are
// made and deleted here.
struct Decimals {
    // All atoms share the one value type, so its range is set once for them all.
    explicit Decimals(int count) : type(makeObject<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass()))
    {
        type->setMinRaw(-1.0);
        type->setMaxRaw(1.0);
        for (int i = 0; i < count; ++i) {
            atoms.push_back(makeObject<zrv::core::DecimalValueAtom>(core()->getDecimalValueAtomClass()));
            atoms.back()->setValueTypeRaw(type.get());
            atoms.back()->setValueRaw(0.25);
        }
    }
    // Nodes are deleted through their atoms; the pointers in nodes don't own anything and must not
    // be used after this.
    ~Decimals()
    {
        for (const auto& atom : atoms)
            deleteNode(*atom);
    }
    // Kept apart from the constructor because its users have work to do first: both set up the
    // engine, and Modulated also attaches the mappings. It appends in the order of the atoms, so
    // nodes[i] belongs to atoms[i] as long as it is called once.
    void makeNodes()
    {
        for (const auto& atom : atoms)
            nodes.push_back(static_cast<zrv::core::DecimalValueAtomNode*>(atom->provideNode()));
    }
    SmartPtr<zrv::core::DecimalValueType> type;
    std::vector<SmartPtr<zrv::core::DecimalValueAtom>> atoms;
    std::vector<zrv::core::DecimalValueAtomNode*> nodes;
};

// The rig for both sides of ModulatedDecimals: the node side and the plain side read the same
// signal buffer, and neither of the two run methods writes to it.
struct Modulated {
    Modulated()
        : decimals(kNodes),
          source(makeObject<zrv::core::ModulationSourceAtom>(core()->getModulationSourceAtomClass())),
          in(makeObject<zrv::core::Port>(core()->getAudioPortClass())),
          out(makeObject<zrv::core::Port>(core()->getAudioPortClass())),
          signal(kFrames, 1)
    {
        setUpEngine(time, kFrames);
        source->insertInPort(in.get(), 0);
        source->insertOutPort(out.get(), 0);
        engine::AudioBuffer& s = *signal.buffer();
        s.mode = 1;
        for (int32_t i = 0; i < kFrames; ++i)
            s.samples()[i] = 0.01f * static_cast<float>((i * 13) % 50) - 0.25f;
        for (const auto& atom : decimals.atoms) {
            // Each decimal has a mapping of its own, while all mappings share the one source. A
            // mapping is linked from three places: its own source field, the source's list and the
            // atom's list.
            mappings.push_back(
                makeObject<zrv::core::DeviceModulationMapping>(core()->getDeviceModulationMappingClass()));
            mappings.back()->setAmountRaw(0.5);
            mappings.back()->setSourceRaw(source.get());
            source->insertMapping(mappings.back().get(), source->getMappingCount());
            atom->insertModulationMapping(mappings.back().get(), 0);
        }
        sourceNode = static_cast<zrv::core::ModulationSourceAtomNode*>(source->provideNode());
        sourceNode->connectInport(0, &signal);
        decimals.makeNodes();
        for (int i = 0; i < kNodes; ++i) {
            plain.push_back(engine::AudioBuffer::create(kFrames, 1));
            // Taken after the nodes are made and stored by value, so the timed loop only walks
            // this list.
            callbacks.push_back(decimals.nodes[static_cast<size_t>(i)]->processCallback());
        }
    }
    // This body runs before the members are destroyed, so the source's node goes first and the
    // decimals' nodes follow in ~Decimals.
    ~Modulated()
    {
        deleteNode(*source); // and the mapping nodes it lists
    }
    // Advances the block counter once, then invokes the decimals' callbacks alone; the source's
    // node isn't called from here.
    void runNodes()
    {
        ++time.blockCounter;
        for (const engine::ProcessCallback& callback : callbacks)
            engine::ProcessCallback::invoke(callback, &time);
    }
    // The three steps must keep this order: base value, scaled signal, range. The first overwrites
    // the last block's result, so nothing builds up. At frame 5 it is 0.25 + 0.5 * -0.10 = 0.20.
    void runPlain()
    {
        const float base[1] = {0.25f};
        const engine::AudioBuffer& s = *signal.buffer();
        for (const engine::AudioBufferPtr& buffer : plain) {
            engine::AudioBuffer::setConstantFrame(*buffer, base);
            engine::AudioBuffer::addScaled(*buffer, s, 0.5f, kFrames);
            engine::AudioBuffer::clampInPlace(*buffer, -1.0f, 1.0f, kFrames);
        }
    }

    // Declared first and so destroyed last: the engine was set up with this object, and it
    // outlasts the nodes.
    engine::BlockTimeInfo time;
    Decimals decimals;
    SmartPtr<zrv::core::ModulationSourceAtom> source;
    SmartPtr<zrv::core::Port> in;
    SmartPtr<zrv::core::Port> out;
    std::vector<SmartPtr<zrv::core::DeviceModulationMapping>> mappings;
    engine::AudioOutport signal;
    zrv::core::ModulationSourceAtomNode* sourceNode = nullptr;
    std::vector<engine::AudioBufferPtr> plain;
    std::vector<engine::ProcessCallback> callbacks;
};

// Sorts the caller's vector in place, so the order of the blocks is lost. For an even count it
// takes the upper of the two middle values: of 500, the 251st smallest. An empty vector gives 0,
// which the ratios test for before dividing.
double median(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void ModulatedDecimals(benchmark::State& state)
{
    core();
    Modulated rig;
    std::vector<double> nodes;
    std::vector<double> plain;
    bool nodesFirst = true; // the sides take turns at going first
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const Clock::time_point start = Clock::now();
            // With nodesFirst true, side 0 runs the nodes and side 1 the plain work; with false
            // the comparison turns round and side 0 is the plain one. Either way each side is
            // timed once per iteration.
            if ((side == 0) == nodesFirst) {
                rig.runNodes();
                nodes.push_back(microsSince(start));
            } else {
                rig.runPlain();
                plain.push_back(microsSince(start));
            }
        }
        nodesFirst = !nodesFirst;
        benchmark::DoNotOptimize(rig.decimals.nodes[17]->buffer()->samples()[5]);
        benchmark::DoNotOptimize(rig.plain[17]->samples()[5]);
    }
    const double nodesUs = median(nodes);
    const double plainUs = median(plain);
    // Both sides computed the same signal (1 when they agree at sample 5).
    const engine::AudioBuffer& a = *rig.decimals.nodes[17]->buffer();
    const engine::AudioBuffer& b = *rig.plain[17];
    // Compares the last block of one pair, number 17, and asks for exact equality of the float and
    // of the buffer mode. A change in the order of the arithmetic on one side can therefore turn
    // this to 0.
    state.counters["same_output"] = a.mode == b.mode && a.samples()[5] == b.samples()[5] ? 1 : 0;
    state.counters["nodes_us"] = nodesUs;
    state.counters["plain_us"] = plainUs;
    state.counters["nodes_vs_plain"] = plainUs > 0.0 ? nodesUs / plainUs : 0.0;
}
BENCHMARK(ModulatedDecimals)->Unit(benchmark::kMicrosecond)->Iterations(500)->UseRealTime();

// Refuses to sleep, so the root itself goes on being run when its children are idle or when it has
// none; otherwise the empty modules would be no baseline for the cost of a running module.
class BenchRoot final : public zrv::core::RootGenericModuleNode {
public:
    BenchRoot() : RootGenericModuleNode(nullptr) {}
    bool canSleep() const noexcept override { return false; }
};

// A module holding the decimals' nodes (none for count 0), run until they
// have gone idle.
struct IdleModule {
    explicit IdleModule(int count) : decimals(count)
    {
        setUpEngine(time, kFrames);
        decimals.makeNodes();
        root.initialize();
        for (size_t i = 0; i < decimals.nodes.size(); ++i)
            root.addChild(zrv::core::RootGenericModuleNode::kExecutionList, decimals.nodes[i],
                          static_cast<uint32_t>(i));
        // Blocks outside the timed loop, in which the nodes can go idle. Nothing is checked here;
        // the awake_nodes counter shows whether four were enough.
        for (int block = 0; block < 4; ++block)
            run();
    }
    // The root lets go of its children while the nodes still exist. The members then go in reverse
    // order, the root before the decimals that delete the nodes.
    ~IdleModule() { root.clearChildren(zrv::core::RootGenericModuleNode::kExecutionList); }
    void run()
    {
        ++time.blockCounter;
        engine::ProcessCallback::invoke(root.processCallback(), &time);
    }
    // Each module has its own block time, so its counter advances only with its own runs.
    engine::BlockTimeInfo time;
    Decimals decimals;
    BenchRoot root;
};

constexpr int kModules = 20;

void IdleNodes(benchmark::State& state)
{
    core();
    std::vector<std::unique_ptr<IdleModule>> idle;
    std::vector<std::unique_ptr<IdleModule>> empty;
    int32_t awake = 0;
    for (int m = 0; m < kModules; ++m) {
        // 10,000 / 20 puts 500 nodes in a module. The division drops a remainder, and fewer
        // modules mean more nodes in each: 19 would make it 526, more than a step list holds. Held
        // by pointer, a module keeps its address when the vector grows.
        idle.push_back(std::make_unique<IdleModule>(kNodes / kModules));
        empty.push_back(std::make_unique<IdleModule>(0));
        for (const zrv::core::DecimalValueAtomNode* node : idle.back()->decimals.nodes)
            awake += node->processCallback().isEmpty() ? 0 : 1;
    }
    std::vector<double> idleUs;
    std::vector<double> emptyUs;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (const auto& module : idle)
            module->run();
        idleUs.push_back(microsSince(start));
        // The clock is read afresh, so the bookkeeping for the idle side isn't charged to the
        // empty one.
        start = Clock::now();
        for (const auto& module : empty)
            module->run();
        emptyUs.push_back(microsSince(start));
    }
    const double a = median(idleUs);
    const double b = median(emptyUs);
    state.counters["idle_us"] = a;
    state.counters["empty_us"] = b;
    state.counters["idle_vs_empty"] = b > 0.0 ? a / b : 0.0;
    state.counters["awake_nodes"] = awake;
}
BENCHMARK(IdleNodes)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
