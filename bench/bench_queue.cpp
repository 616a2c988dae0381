// ConcurrentQueue against a std::mutex-guarded std::deque: one thread doing
// push + pop (also push + popRealtime), and 1, 2, 4 or 8 producer/consumer pairs on one queue (even
// benchmark threads push, odd ones pop; each moves the same item count).
#include "base/core/threads/ConcurrentQueue.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <mutex>

namespace {

using base::core::ConcurrentQueue;

// Has the push and pop of ConcurrentQueue, so the templates below take either. The deque grows as
// needed, so push has no full case and returns true.
class LockedDeque {
public:
    bool push(void* item)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mItems.push_back(item);
        return true;
    }
    void* pop()
    {
        // One lock covers both the empty check and the removal; otherwise another consumer could
        // take the last item between them.
        std::lock_guard<std::mutex> lock(mMutex);
        if (mItems.empty())
            return nullptr;
        void* item = mItems.front();
        mItems.pop_front();
        return item;
    }

private:
    std::mutex mMutex;
    std::deque<void*> mItems;
};

ConcurrentQueue& sharedQueue()
{
    // All benchmark threads get this one queue, and it lives on from one benchmark to the next.
    // Each run pops as many items as it pushes, so the next one starts with it empty.
    static ConcurrentQueue queue(65536);
    return queue;
}

LockedDeque& sharedDeque()
{
    static LockedDeque deque;
    return deque;
}

// An arbitrary address that is never dereferenced. It must not be null, because pop() returns null
// for an empty queue.
void* const kItem = reinterpret_cast<void*>(uintptr_t{0x1000});

template <typename Q>
void pushPopOneThread(benchmark::State& state, Q& queue)
{
    for (auto _ : state) {
        (void)queue.push(kItem);
        benchmark::DoNotOptimize(queue.pop());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ConcurrentQueue_PushPopRealtime(benchmark::State& state)
{
    ConcurrentQueue& queue = sharedQueue();
    for (auto _ : state) {
        (void)queue.push(kItem);
        benchmark::DoNotOptimize(queue.popRealtime());
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Q>
void producersAndConsumers(benchmark::State& state, Q& queue)
{
    // The pushes and pops balance only with an even thread count, since each thread runs the same
    // number of iterations.
    const bool producer = state.thread_index() % 2 == 0;
    for (auto _ : state) {
        if (producer) {
            // A full queue refuses the item, so the producer spins until a consumer makes room;
            // dropping it would leave a consumer waiting forever.
            while (!queue.push(kItem))
                base::core::cpuPause();
        } else {
            void* item;
            while ((item = queue.pop()) == nullptr)
                base::core::cpuPause();
            benchmark::DoNotOptimize(item);
        }
    }
    // Each thread counts its own operations, so one item handed over counts twice here, but once
    // in pushPopOneThread.
    state.SetItemsProcessed(state.iterations());
}

void BM_ConcurrentQueue_PushPop(benchmark::State& state) { pushPopOneThread(state, sharedQueue()); }
void BM_MutexDeque_PushPop(benchmark::State& state) { pushPopOneThread(state, sharedDeque()); }
void BM_ConcurrentQueue_Pairs(benchmark::State& state) { producersAndConsumers(state, sharedQueue()); }
void BM_MutexDeque_Pairs(benchmark::State& state) { producersAndConsumers(state, sharedDeque()); }

BENCHMARK(BM_ConcurrentQueue_PushPop);
BENCHMARK(BM_ConcurrentQueue_PushPopRealtime);
BENCHMARK(BM_MutexDeque_PushPop);
// Threads(2n): n producers and n consumers.
BENCHMARK(BM_ConcurrentQueue_Pairs)->Threads(2)->Threads(4)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(BM_MutexDeque_Pairs)->Threads(2)->Threads(4)->Threads(8)->Threads(16)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
