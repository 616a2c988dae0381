// The small-object pool against malloc/free: one block at a time, and a
// burst of 64 blocks taken and returned, on 1, 4 and 8 threads.
#include "base/core/threads/SmallObjectPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Both allocators offer the same two static functions, so the templates below call them directly,
// with no virtual call in the measured path. The pool needs the block's size again on release; the
// heap ignores it.
struct PoolAllocator {
    static void* allocate(size_t size) { return base::core::poolAllocate(size); }
    static void release(size_t size, void* block) { base::core::poolFree(size, block); }
};

struct HeapAllocator {
    static void* allocate(size_t size) { return std::malloc(size); }
    static void release(size_t, void* block) { std::free(block); }
};

template <typename A>
void singleBlock(benchmark::State& state)
{
    // Each benchmark thread runs this function, and so do all sizes in turn, so the call has to
    // bear being repeated and made from several threads at once.
    base::core::initPoolAllocator();
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = A::allocate(size);
        // Makes the pointer count as used; otherwise the compiler may drop a malloc and free pair
        // whose block nobody touches.
        benchmark::DoNotOptimize(block);
        A::release(size, block);
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename A>
void burst(benchmark::State& state)
{
    base::core::initPoolAllocator();
    const auto size = static_cast<size_t>(state.range(0));
    constexpr int kBurst = 64;
    // The array is local to the thread, so a block goes back on the thread that took it. With 8
    // threads and 256 bytes, up to 512 blocks (131072 bytes) are out at once.
    void* blocks[kBurst];
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = A::allocate(size);
            benchmark::DoNotOptimize(block);
        }
        for (void* block : blocks)
            A::release(size, block);
    }
    // Counts blocks, not bursts, so the rate compares directly with the single-block runs.
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_Pool_Single(benchmark::State& state) { singleBlock<PoolAllocator>(state); }
void BM_Malloc_Single(benchmark::State& state) { singleBlock<HeapAllocator>(state); }
void BM_Pool_Burst64(benchmark::State& state) { burst<PoolAllocator>(state); }
void BM_Malloc_Burst64(benchmark::State& state) { burst<HeapAllocator>(state); }

// 112 bytes: the engine's argument packs.
BENCHMARK(BM_Pool_Single)->Arg(8)->Arg(112)->Arg(256)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc_Single)->Arg(8)->Arg(112)->Arg(256)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Pool_Burst64)->Arg(8)->Arg(112)->Arg(256)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc_Burst64)->Arg(8)->Arg(112)->Arg(256)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
