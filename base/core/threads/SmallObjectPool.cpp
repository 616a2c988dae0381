#include "base/core/threads/SmallObjectPool.h"

#include <bit>
#include <cstdlib>
#include <new>

namespace base::core {

namespace {

constexpr int kClassCount = 6;
constexpr uint64_t kSlotSizes[kClassCount] = {8, 16, 32, 64, 128, 256};
constexpr int32_t kSlotCounts[kClassCount] = {16384, 16384, 16384, 16384, 16384, 1024};
// Passes over the bitmap before a reservation gives up and takes a heap
// block; a pass can miss only while concurrent frees and allocations move the
// free slot behind the search.
constexpr int kSearchPasses = 3;

std::atomic<SmallObjectPool*> pools[kClassCount];
std::atomic<bool> poolsCreated{false};

int classIndexFor(size_t size) VANTOR_NONBLOCKING
{
    if (size <= 8)
        return 0;
    if (size <= 16)
        return 1;
    if (size <= 32)
        return 2;
    if (size <= 64)
        return 3;
    if (size <= 128)
        return 4;
    if (size <= 256)
        return 5;
    return -1;
}

void* heapAllocate(size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

SmallObjectPool* createPool(uint64_t slotSize, int32_t slotCount)
{
    auto* pool = new SmallObjectPool;
    pool->mSlotSize = slotSize;
    pool->mSlotCount = slotCount;
    pool->mMemory = static_cast<unsigned char*>(std::aligned_alloc(64, slotSize * static_cast<uint64_t>(slotCount)));
    if (!pool->mMemory) {
        delete pool;
        throw std::bad_alloc();
    }
    const int32_t words = slotCount / 32;
    pool->mBitmap = new std::atomic<uint32_t>[static_cast<size_t>(words)];
    for (int32_t w = 0; w < words; ++w)
        pool->mBitmap[w].store(0, std::memory_order_relaxed);
    return pool;
}

// Claims a clear bit; null when one pass over the bitmap found none.
void* claimSlot(SmallObjectPool& pool) VANTOR_NONBLOCKING
{
    const int32_t words = pool.mSlotCount / 32;
    for (int32_t w = 0; w < words; ++w) {
        std::atomic<uint32_t>& word = pool.mBitmap[w];
        uint32_t bits = word.load(std::memory_order_relaxed);
        uint32_t tried = 0;
        // Bits 0 to 31 in turn, skipping those already seen set.
        for (;;) {
            const uint32_t candidates = ~bits & ~tried;
            if (candidates == 0)
                break;
            const int bit = std::countr_zero(candidates);
            const uint32_t mask = 1u << bit;
            bits = word.fetch_or(mask, std::memory_order_acq_rel);
            if ((bits & mask) == 0)
                return pool.mMemory + (static_cast<uint64_t>(w) * 32 + static_cast<uint64_t>(bit)) * pool.mSlotSize;
            tried |= (mask << 1) - 1;
        }
    }
    return nullptr;
}

} // namespace

void initPoolAllocator()
{
    if (poolsCreated.exchange(true))
        return;
    for (int i = 0; i < kClassCount; ++i)
        pools[i].store(createPool(kSlotSizes[i], kSlotCounts[i]), std::memory_order_release);
    // The pools live as long as the process: a block freed during exit (by a
    // static destructor or a late thread) must still find its pool.
}

SmallObjectPool* getPoolForSize(size_t size) VANTOR_NONBLOCKING
{
    const int index = classIndexFor(size);
    return index < 0 ? nullptr : pools[index].load(std::memory_order_acquire);
}

void* poolTryAllocate(size_t size) VANTOR_NONBLOCKING
{
    SmallObjectPool* pool = getPoolForSize(size);
    if (!pool)
        return nullptr;
    int32_t used = pool->mUsed.load(std::memory_order_relaxed);
    do {
        if (used >= pool->mSlotCount)
            return nullptr;
    } while (!pool->mUsed.compare_exchange_weak(used, used + 1, std::memory_order_acquire, std::memory_order_relaxed));
    for (int pass = 0; pass < kSearchPasses; ++pass) {
        if (void* block = claimSlot(*pool))
            return block;
    }
    // Give the reservation back so that the count matches the blocks taken.
    pool->mUsed.fetch_sub(1, std::memory_order_release);
    return nullptr;
}

bool poolTryFree(size_t size, void* block) VANTOR_NONBLOCKING
{
    SmallObjectPool* pool = getPoolForSize(size);
    if (!pool)
        return false;
    const uint64_t offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(pool->mMemory);
    if (offset >= pool->mSlotSize * static_cast<uint64_t>(pool->mSlotCount))
        return false;
    const uint64_t slot = offset / pool->mSlotSize;
    pool->mBitmap[slot / 32].fetch_and(~(1u << (slot % 32)), std::memory_order_release);
    pool->mUsed.fetch_sub(1, std::memory_order_release);
    return true;
}

void* poolAllocate(size_t size) VANTOR_NONBLOCKING
{
    if (void* block = poolTryAllocate(size))
        return block;
    // A class's heap blocks have the class's size, so that they serve any
    // request the class serves.
    const SmallObjectPool* pool = getPoolForSize(size);
    // The class is exhausted or not made (before initPoolAllocator), or the
    // size is over 256 bytes.
    VANTOR_REALTIME_ESCAPE(MODEL_THREAD, return heapAllocate(pool ? pool->mSlotSize : size););
}

void poolFree(size_t size, void* block) VANTOR_NONBLOCKING
{
    if (!poolTryFree(size, block))
        VANTOR_REALTIME_ESCAPE(MODEL_THREAD, std::free(block);); // a block poolAllocate took from the heap
}

} // namespace base::core
