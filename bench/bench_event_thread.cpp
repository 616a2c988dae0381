// Post-to-run latency of the event-driven thread against a hand-off through
// a std::mutex and std::condition_variable to a waiting worker.
//
// Both sides run the same heap-allocated runnable, deleted after it ran. One
// iteration: stamp the time, hand the runnable over to the sleeping thread,
// spin until it has run; the runnable stamps the time it starts. Counters:
// mean, median, 99th percentile and worst post-to-run time in nanoseconds.
// The burst cases hand over 64 runnables and wait for the last one
// (items per second).
#include "ostrel/core/manager/EventDrivenThread.h"

#include "base/core/object/Utilities.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using ostrel::core::Runnable;

int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int64_t> gRanAt{0};
std::atomic<uint64_t> gRuns{0};

class StampRunnable final : public Runnable {
public:
    void run() override
    {
        gRanAt.store(nowNanos(), std::memory_order_relaxed);
        gRuns.fetch_add(1, std::memory_order_release);
    }
};

void waitForRuns(uint64_t target)
{
    while (gRuns.load(std::memory_order_acquire) < target)
        base::core::cpuPause();
}

// A worker that sleeps on a condition variable until runnables are handed
// to it.
class ConditionVariableWorker {
public:
    ConditionVariableWorker() : mThread([this] { loop(); }) {}
    ~ConditionVariableWorker()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQuit = true;
        }
        mCondition.notify_one();
        mThread.join();
    }

    void post(Runnable* runnable)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mItems.push_back(runnable);
        }
        mCondition.notify_one();
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mCondition.wait(lock, [this] { return mQuit || !mItems.empty(); });
            if (mItems.empty())
                return;
            Runnable* runnable = mItems.front();
            mItems.pop_front();
            lock.unlock();
            runnable->run();
            delete runnable;
            lock.lock();
        }
    }

    std::mutex mMutex;
    std::condition_variable mCondition;
    std::deque<Runnable*> mItems;
    bool mQuit = false;
    std::thread mThread;
};

ostrel::core::EventDrivenThread& eventThread()
{
    static ostrel::core::EventDrivenThread* const thread = [] {
        auto* t = new ostrel::core::EventDrivenThread("Object Manager", 4);
        t->start();
        return t;
    }();
    return *thread;
}

ConditionVariableWorker& conditionWorker()
{
    static ConditionVariableWorker* const worker = new ConditionVariableWorker();
    return *worker;
}

template <typename Post>
void latency(benchmark::State& state, Post post)
{
    std::vector<int64_t> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        const uint64_t target = gRuns.load(std::memory_order_relaxed) + 1;
        // Let the receiver fall asleep again, as between real posts.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        state.ResumeTiming();
        const int64_t postedAt = nowNanos();
        post(new StampRunnable());
        waitForRuns(target);
        samples.push_back(gRanAt.load(std::memory_order_relaxed) - postedAt);
    }
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (const int64_t s : samples)
        sum += static_cast<double>(s);
    state.counters["mean_ns"] = sum / static_cast<double>(samples.size());
    state.counters["p50_ns"] = static_cast<double>(samples[samples.size() / 2]);
    state.counters["p99_ns"] = static_cast<double>(samples[samples.size() * 99 / 100]);
    state.counters["max_ns"] = static_cast<double>(samples.back());
}

template <typename Post>
void burst(benchmark::State& state, Post post)
{
    constexpr int kBurst = 64;
    for (auto _ : state) {
        const uint64_t target = gRuns.load(std::memory_order_relaxed) + kBurst;
        for (int i = 0; i < kBurst; ++i)
            post(new StampRunnable());
        waitForRuns(target);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_EventThreadPostToRun(benchmark::State& state)
{
    latency(state, [](Runnable* r) { eventThread().post(std::unique_ptr<Runnable>(r)); });
}

void BM_ConditionVariablePostToRun(benchmark::State& state)
{
    latency(state, [](Runnable* r) { conditionWorker().post(r); });
}

void BM_EventThreadBurst(benchmark::State& state)
{
    burst(state, [](Runnable* r) { eventThread().post(std::unique_ptr<Runnable>(r)); });
}

void BM_ConditionVariableBurst(benchmark::State& state)
{
    burst(state, [](Runnable* r) { conditionWorker().post(r); });
}

BENCHMARK(BM_EventThreadPostToRun)->UseRealTime()->Iterations(20000);
BENCHMARK(BM_ConditionVariablePostToRun)->UseRealTime()->Iterations(20000);
BENCHMARK(BM_EventThreadBurst)->UseRealTime();
BENCHMARK(BM_ConditionVariableBurst)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
