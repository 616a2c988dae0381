// The lower engine library's per-block costs against their plain baselines:
// argument packs (pool) against malloc/free of the same 128 bytes, the event
// sort against std::stable_sort of the same records, and a block's worth of
// process callbacks against the same calls through a virtual function.
#include "base/core/threads/SmallObjectPool.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/ProcessCallback.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// --- argument packs -----------------------------------------------------------------

void BM_ArgumentsMakeFree(benchmark::State& state)
{
    // Set up ahead of the loop, so that the pool's initialisation is not timed.
    base::core::initPoolAllocator();
    int32_t i = 0;
    for (auto _ : state) {
        // The pack's pointer goes out of scope at the end of each pass, so the timing covers
        // release as well as creation.
        engine::ArgumentsPtr pack = engine::Arguments::makeInt(++i);
        benchmark::DoNotOptimize(pack.get());
    }
}
BENCHMARK(BM_ArgumentsMakeFree);

// The pool's share of a pack's cost.
void BM_PoolAllocateFree128(benchmark::State& state)
{
    base::core::initPoolAllocator();
    int32_t i = 0;
    for (auto _ : state) {
        void* block = base::core::poolAllocate(engine::Arguments::kBlockSize);
        // Writes a changing value into the block, so the memory is touched and not just handed
        // out. The malloc version does the same, which keeps the two loops comparable.
        std::memcpy(block, &++i, sizeof(i));
        benchmark::DoNotOptimize(block);
        // The pool is told the size again on free; it has to be the size used for the allocation.
        base::core::poolFree(engine::Arguments::kBlockSize, block);
    }
}
BENCHMARK(BM_PoolAllocateFree128);

void BM_MallocFree128(benchmark::State& state)
{
    int32_t i = 0;
    for (auto _ : state) {
        void* block = std::malloc(engine::Arguments::kBlockSize);
        std::memcpy(block, &++i, sizeof(i));
        // Letting the pointer escape keeps the compiler from removing the malloc and free pair
        // altogether.
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_MallocFree128);

// --- event sort -----------------------------------------------------------------------
// range(0) events; range(1) 0: random times, 1: a block's usual order (sorted
// runs from a few sources merged by appending).

std::vector<engine::NoteEvent> noteEvents(int64_t count, bool runs)
{
    // The fixed seed gives both sort benchmarks identical records for the same arguments.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int32_t> time(0, 1023 << 8);
    std::vector<engine::NoteEvent> events;
    for (int64_t i = 0; i < count; ++i) {
        // With count 64 the times in runs mode are 0, 4, ... 60, each shifted left by 8, starting
        // over at i = 16. That makes four ascending runs of 16 in which each time occurs four
        // times, so the order of equal times matters.
        const int32_t t = runs ? static_cast<int32_t>((i * 4 % count) << 8) : time(random);
        events.emplace_back(t, 0, static_cast<int32_t>(i & 127), engine::NoteEvent::NOTE_ON, 0.5f, 0);
    }
    return events;
}

void BM_EventBufferSort(benchmark::State& state)
{
    const auto events = noteEvents(state.range(0), state.range(1) != 0);
    // Sized for exactly the events pushed in one pass.
    engine::EventBuffer<engine::NoteEvent> buffer(static_cast<uint32_t>(events.size()));
    for (auto _ : state) {
        // Sorting works in place, so each pass must refill the buffer; otherwise later passes
        // would sort sorted data. The refill is timed here and in the baseline alike.
        buffer.clear();
        for (const engine::NoteEvent& e : events)
            buffer.push(e);
        buffer.sortByTime();
        benchmark::DoNotOptimize(buffer.at(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EventBufferSort)->ArgsProduct({{64, 1024}, {0, 1}});

void BM_StdStableSort(benchmark::State& state)
{
    const auto events = noteEvents(state.range(0), state.range(1) != 0);
    std::vector<engine::NoteEvent> sorted;
    sorted.reserve(events.size());
    for (auto _ : state) {
        sorted.clear();
        for (const engine::NoteEvent& e : events)
            sorted.push_back(e);
        // Compares times alone, leaving equal times in the order they were pushed.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const engine::NoteEvent& a, const engine::NoteEvent& b) { return a.time < b.time; });
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Two sizes by two orders, four cases, the same as for the event buffer.
BENCHMARK(BM_StdStableSort)->ArgsProduct({{64, 1024}, {0, 1}});

// --- process callbacks ---------------------------------------------------------------
// 64 processors of two classes, alternating (so that neither call can be
// resolved at compile time), each called once per "block" with a little work.

struct Step {
    // Needed because Steps deletes the objects through Step pointers.
    virtual ~Step() = default;
    virtual void process(engine::BlockTimeInfo* time) = 0;
};

struct Adder : Step {
    int64_t sum = 0;
    void process(engine::BlockTimeInfo* time) override { sum += time->frames; }
    // Same body as process, but not virtual: this is the function the callback binds, so the two
    // benchmarks differ only in how the call is made.
    void run(engine::BlockTimeInfo* time) noexcept { sum += time->frames; }
};

struct Subtractor : Step {
    int64_t sum = 0;
    void process(engine::BlockTimeInfo* time) override { sum -= time->frames; }
    void run(engine::BlockTimeInfo* time) noexcept { sum -= time->frames; }
};

constexpr int kSteps = 64;

struct Steps {
    // Sole owner of the objects. The other two vectors refer to them without owning, so they are
    // good only as long as this one.
    std::vector<std::unique_ptr<Step>> owned;
    std::vector<Step*> steps;
    std::vector<engine::ProcessCallback> callbacks;

    Steps()
    {
        for (int i = 0; i < kSteps; ++i) {
            // Even positions add and odd ones subtract. When the vectors grow, only the pointers
            // move, so the addresses already bound into callbacks stay valid.
            if (i % 2 == 0) {
                auto* adder = new Adder();
                owned.emplace_back(adder);
                callbacks.push_back(engine::ProcessCallback::make<&Adder::run>(adder));
            } else {
                auto* subtractor = new Subtractor();
                owned.emplace_back(subtractor);
                callbacks.push_back(engine::ProcessCallback::make<&Subtractor::run>(subtractor));
            }
            steps.push_back(owned.back().get());
        }
    }
};

void BM_ProcessCallbackInvoke(benchmark::State& state)
{
    Steps steps;
    engine::BlockTimeInfo time;
    time.frames = 128;
    for (auto _ : state) {
        for (const engine::ProcessCallback& callback : steps.callbacks)
            engine::ProcessCallback::invoke(callback, &time);
        // Makes the compiler treat the sums as read, so the work of the calls is not dropped or
        // merged across passes.
        benchmark::ClobberMemory();
    }
    // One item is one call, 64 per pass.
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_ProcessCallbackInvoke);

void BM_VirtualCall(benchmark::State& state)
{
    Steps steps;
    engine::BlockTimeInfo time;
    time.frames = 128;
    for (auto _ : state) {
        for (Step* step : steps.steps)
            step->process(&time);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_VirtualCall);

} // namespace

BENCHMARK_MAIN();
