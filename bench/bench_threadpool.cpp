// ThreadPool batch latency: submit 28 tasks (one audio block's components),
// wake the workers and wait until idle. The budget is one 64-frame block at
// 48 kHz, 1.333 ms; the counters give the median, the 99th percentile and
// the worst batch in microseconds and the worst as a share of the budget.
#include "base/core/threads/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using base::core::ThreadPool;

constexpr int kTasks = 28;
constexpr double kBlockBudgetMicros = 64.0 / 48000.0 * 1e6;

// A small filter over one 64-frame block; owned by the benchmark.
class BlockTask : public ThreadPool::Task {
public:
    bool run() override
    {
        float z = mState;
        for (int i = 0; i < 64 * mPasses; ++i) {
            z = 0.99f * z + 0.01f * static_cast<float>(i & 63);
            mOut[i & 63] = z;
        }
        mState = z;
        return false;
    }
    int mPasses = 1;

private:
    float mState = 0.0f;
    float mOut[64] = {};
};

void BM_ThreadPool_Batch28(benchmark::State& state)
{
    const auto threads = static_cast<int32_t>(state.range(0));
    const auto passes = static_cast<int>(state.range(1));
    const auto priority = static_cast<int32_t>(state.range(2));
    ThreadPool pool(base::core::String("bench"), threads, priority);
    std::vector<BlockTask> tasks(kTasks);
    for (auto& task : tasks)
        task.mPasses = passes;
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (auto& task : tasks)
            (void)pool.enqueue(&task);
        pool.wakeWorkers(kTasks);
        pool.waitUntilIdle();
        const auto end = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double, std::micro>(end - start).count();
        micros.push_back(elapsed);
        state.SetIterationTime(elapsed * 1e-6);
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
    state.counters["max_of_budget_pct"] = micros.back() / kBlockBudgetMicros * 100.0;
}

// (worker threads, work passes per task: 1 is about 0.1 us of work, 64 several
// us; priority kind: 4 normal, 1 real-time where permitted)
BENCHMARK(BM_ThreadPool_Batch28)
    ->Args({1, 1, 4})
    ->Args({4, 1, 4})
    ->Args({8, 1, 4})
    ->Args({4, 64, 4})
    ->Args({8, 64, 4})
    ->Args({4, 64, 1})
    ->Args({8, 64, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
