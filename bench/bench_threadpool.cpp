// ThreadPool batch latency: enqueue 28 tasks (one audio block's components),
// wake the workers and wait until idle. The budget is one 64-frame block at
// 48 kHz, 1.333 ms.
//
// Each case runs a pool of N workers against a pool of one worker in the same
// run, in alternating rounds of 32 batches (one iteration: a round on each,
// timed as the N workers' mean batch), so that both sides see the same
// machine. Counters: the median, 99th percentile and worst batch of the N
// workers in microseconds, the worst as a share of the budget, the median of
// the one-worker pool and the speedup (one-worker median / N-worker median;
// 1 or more means N workers are no slower).
//
// The warm cases submit batch after batch, as within one block; the cold
// cases leave a gap of one block period between batches, so that workers
// have gone to sleep and every batch pays the wake-up.
#include "base/core/threads/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using base::core::ThreadPool;

constexpr int kTasks = 28;
constexpr int kRound = 32;
constexpr double kBlockBudgetMicros = 64.0 / 48000.0 * 1e6;

// A small filter over one 64-frame block; owned by the benchmark. One pass is
// about 0.13 us of work on a 3 GHz core, 500 passes about 64 us.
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

// With real-time workers the submitting thread runs real-time too, above them
// (as the audio thread does), while the case runs; refused quietly.
class SubmitterPriority {
public:
    explicit SubmitterPriority(int32_t workerPriority)
    {
        if (workerPriority > 1)
            return;
        sched_param param{};
        param.sched_priority = 80;
        mRaised = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }
    ~SubmitterPriority()
    {
        if (!mRaised)
            return;
        sched_param param{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    }
    SubmitterPriority(const SubmitterPriority&) = delete;
    SubmitterPriority& operator=(const SubmitterPriority&) = delete;

private:
    bool mRaised = false;
};

struct Side {
    Side(int32_t threads, int passes, int32_t priority)
        : pool(base::core::String("bench"), threads, priority), tasks(kTasks)
    {
        for (auto& task : tasks)
            task.mPasses = passes;
        micros.reserve(1 << 16);
    }

    double runBatch()
    {
        const auto start = std::chrono::steady_clock::now();
        for (auto& task : tasks)
            (void)pool.enqueue(&task);
        pool.wakeWorkers(kTasks);
        pool.waitUntilIdle();
        const auto end = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double, std::micro>(end - start).count();
        micros.push_back(elapsed);
        return elapsed;
    }

    double at(double q) const { return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))]; }

    ThreadPool pool;
    std::vector<BlockTask> tasks;
    std::vector<double> micros;
};

void BM_ThreadPool_Batch28(benchmark::State& state)
{
    const auto threads = static_cast<int32_t>(state.range(0));
    const auto passes = static_cast<int>(state.range(1));
    const auto priority = static_cast<int32_t>(state.range(2));
    const bool cold = state.range(3) != 0;
    const auto gap = std::chrono::microseconds(static_cast<int64_t>(kBlockBudgetMicros));
    const SubmitterPriority submitterPriority(priority);
    auto many = std::make_unique<Side>(threads, passes, priority);
    auto one = std::make_unique<Side>(1, passes, priority);
    for (auto _ : state) {
        double manyMicros = 0.0;
        for (int i = 0; i < kRound; ++i) {
            if (cold)
                std::this_thread::sleep_for(gap);
            manyMicros += many->runBatch();
        }
        for (int i = 0; i < kRound; ++i) {
            if (cold)
                std::this_thread::sleep_for(gap);
            (void)one->runBatch();
        }
        // The time of one N-worker batch, the mean of this round.
        state.SetIterationTime(manyMicros / kRound * 1e-6);
    }
    if (many->micros.empty() || one->micros.empty())
        return;
    std::sort(many->micros.begin(), many->micros.end());
    std::sort(one->micros.begin(), one->micros.end());
    state.counters["p50_us"] = many->at(0.5);
    state.counters["p99_us"] = many->at(0.99);
    state.counters["max_us"] = many->micros.back();
    state.counters["max_of_budget_pct"] = many->micros.back() / kBlockBudgetMicros * 100.0;
    state.counters["one_worker_p50_us"] = one->at(0.5);
    state.counters["speedup"] = one->at(0.5) / many->at(0.5);
}

// A fixed count of rounds, 2048 batches on each side (a cold round sleeps 64
// block periods).
// (worker threads, work passes per task: 1 is about 0.13 us of work, 64 about
// 8 us, 500 about 64 us; priority kind: 4 normal, 1 real-time where permitted
// (the submitter then real-time above the workers);
// 1 for a block period's gap before each batch)
BENCHMARK(BM_ThreadPool_Batch28)
    ->ArgNames({"workers", "passes", "prio", "cold"})
    ->Args({4, 1, 4, 0})
    ->Args({8, 1, 4, 0})
    ->Args({4, 64, 4, 0})
    ->Args({8, 64, 4, 0})
    ->Args({4, 500, 4, 0})
    ->Args({8, 500, 4, 0})
    ->Args({8, 1, 1, 0})
    ->Args({8, 500, 1, 0})
    ->Iterations(64)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ThreadPool_Batch28)
    ->ArgNames({"workers", "passes", "prio", "cold"})
    ->Args({8, 1, 4, 1})
    ->Args({8, 500, 4, 1})
    ->Iterations(16)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
