// The parallel executor's cost per block: 64 and 256 independent steps and a
// chain of 64, each step about 1 us of spinning, and chains of 64 and 256
// steps of about 5 us, on a pool of four workers. The executor plans once,
// as a container does when its steps change.
//
// Every iteration runs one block through the executor and the same steps one
// after the other on the calling thread, so both sides see the same machine.
// Counters (medians over the run, microseconds): par_us (the executor's
// block), seq_us (the sequential block), ideal_us = max(seq / workers,
// critical path), and the ratios par_vs_ideal (1 would be free
// parallelism), par_vs_seq (below 1: the executor pays) and overhead_us =
// par - ideal.
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/ParallelComponentExecutor.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"
#include "base/core/threads/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWorkers = 4;

class SpinNode : public engine::EngineNode {
public:
    SpinNode() noexcept { refreshProcessCallback(); }
    engine::ProcessCallback getProcessCallback() noexcept override
    {
        return engine::ProcessCallback::make<&SpinNode::process>(this);
    }
    engine::EngineNode* const* getDependencies(int32_t& count) noexcept override
    {
        count = dependency ? 1 : 0;
        return dependency ? &dependency : nullptr;
    }
    void process(engine::BlockTimeInfo*) noexcept
    {
        const Clock::time_point end = Clock::now() + spin;
        while (Clock::now() < end) {}
    }
    engine::EngineNode* dependency = nullptr;
    std::chrono::nanoseconds spin{1000};
};

double median(std::vector<double>& values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void runCase(benchmark::State& state, int32_t steps, bool chain, int32_t stepMicros = 1)
{
    // As the engine's pool: no higher than the thread that runs the blocks.
    base::core::ThreadPool pool(base::core::String("audio"), kWorkers, base::core::getThreadScheduling());
    base::core::Semaphore done;
    std::vector<std::unique_ptr<SpinNode>> nodes;
    for (int32_t i = 0; i < steps; ++i) {
        nodes.push_back(std::make_unique<SpinNode>());
        nodes.back()->spin = std::chrono::microseconds(stepMicros);
        if (chain && i > 0)
            nodes.back()->dependency = nodes[static_cast<size_t>(i - 1)].get();
    }
    engine::BlockTimeInfo time;
    // Planned once, as a container plans when its steps change.
    auto executor = std::make_unique<zrv::core::ParallelComponentExecutor>(pool, done);
    for (const auto& node : nodes)
        executor->add(node.get(), &time);
    executor->plan();
    std::vector<double> parallel, sequential;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        executor->run();
        parallel.push_back(microsSince(start));
        start = Clock::now();
        for (const auto& node : nodes)
            engine::ProcessCallback::invoke(node->processCallback(), &time);
        sequential.push_back(microsSince(start));
    }
    const double par = median(parallel);
    const double seq = median(sequential);
    const double perStep = seq / steps;
    const double critical = chain ? seq : perStep;
    const double ideal = std::max(seq / kWorkers, critical);
    state.counters["par_us"] = par;
    state.counters["seq_us"] = seq;
    state.counters["ideal_us"] = ideal;
    state.counters["par_vs_ideal"] = par / ideal;
    state.counters["par_vs_seq"] = seq / par;
    state.counters["overhead_us"] = par - ideal;
}

void BM_Independent64(benchmark::State& state) { runCase(state, 64, false); }
void BM_Independent256(benchmark::State& state) { runCase(state, 256, false); }
void BM_Chain64(benchmark::State& state) { runCase(state, 64, true); }
BENCHMARK(BM_Independent64)->Iterations(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Independent256)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain64)->Iterations(3000)->Unit(benchmark::kMicrosecond);
// The chains of about 5 us a step: par_vs_seq is the plain loop's time over
// the executor's (1 / cost).
void BM_Chain64Of5us(benchmark::State& state) { runCase(state, 64, true, 5); }
void BM_Chain256Of5us(benchmark::State& state) { runCase(state, 256, true, 5); }
BENCHMARK(BM_Chain64Of5us)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain256Of5us)->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
