// A fixed pool of Count blocks for objects of type T, in one array that is
// part of the pool object (a static pool takes no heap at all).
//
// Blocks are claimed through a bitmap, one bit per block in 32-bit words (a
// set bit means in use), starting at a shared rotating counter: allocate
// takes the counter's value masked to the block count, advances the counter
// and sets the block's bit; a block already in use sends it on to the next
// value. After Count attempts without a free block tryAllocate answers null
// and allocate ends the process with
// "MemoryPool ran out of blocks."; releasing a pointer that is not one of the
// pool's blocks ends it with "Tried to release chunk from MemoryPool with
// invalid pointer.". Both are broken contracts, not states to recover from.
//
// Any thread, the audio thread included: allocate and release never
// allocate, lock or wait.
#pragma once

#include "base/core/object/Assert.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

template <typename T, uint32_t Count>
class MemoryPool {
    static_assert(Count >= 32 && (Count & (Count - 1)) == 0, "a power of two of at least 32 blocks");

public:
    static constexpr uint32_t kBlockCount = Count;

    constexpr MemoryPool() noexcept = default;
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Room for one T, aligned for it.
    void* allocate() noexcept VANTOR_NONBLOCKING
    {
        if (void* block = tryAllocate())
            return block;
        VANTOR_REALTIME_ESCAPE(
            BROKEN_CONTRACT, // the process ends
            base::core::abortWithMessage(base::core::String("MemoryPool ran out of blocks."), __FILE__, __LINE__););
    }

    // As allocate, but null after Count attempts without a free block, for
    // users to whom an exhausted pool is a state to live with.
    void* tryAllocate() noexcept VANTOR_NONBLOCKING
    {
        for (uint32_t attempt = 0; attempt < Count; ++attempt) {
            const uint32_t index = mCounter.fetch_add(1, std::memory_order_relaxed) & (Count - 1);
            const uint32_t bit = 1u << (index & 31);
            if ((mBitmap[index >> 5].fetch_or(bit, std::memory_order_acquire) & bit) == 0)
                return &mBlocks[index];
        }
        return nullptr;
    }

    // Gives a block of allocate back.
    void release(void* block) noexcept VANTOR_NONBLOCKING
    {
        // Unsigned: a pointer below the array wraps to a large offset.
        const uintptr_t offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(&mBlocks[0]);
        if (offset >= sizeof(mBlocks) || offset % sizeof(Block) != 0) {
            VANTOR_REALTIME_ESCAPE(
                BROKEN_CONTRACT, // the process ends
                base::core::abortWithMessage(
                    base::core::String("Tried to release chunk from MemoryPool with invalid pointer."), __FILE__,
                    __LINE__););
        }
        const auto index = static_cast<uint32_t>(offset / sizeof(Block));
        mBitmap[index >> 5].fetch_and(~(1u << (index & 31)), std::memory_order_release);
    }

    // Blocks in use now (a snapshot; for tests and diagnostics). Any thread.
    uint32_t usedCount() const noexcept VANTOR_NONBLOCKING
    {
        uint32_t used = 0;
        for (const auto& word : mBitmap)
            used += static_cast<uint32_t>(__builtin_popcount(word.load(std::memory_order_relaxed)));
        return used;
    }

private:
    struct Block {
        alignas(T) unsigned char bytes[sizeof(T)];
    };

    Block mBlocks[Count];
    std::atomic<uint32_t> mBitmap[Count / 32] = {};
    alignas(64) std::atomic<uint32_t> mCounter{0};
};

} // namespace engine
