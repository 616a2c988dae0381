// The queue, the pool and the report ring on a real-time thread: no
// allocation, free, lock or blocking call (the pool: while its classes have
// room).
#include "base/core/system/Report.h"
#include "base/core/threads/ConcurrentQueue.h"
#include "base/core/threads/SmallObjectPool.h"

#include "testing/realtime/RealtimeKit.h"

#include "gtest/gtest.h"

#include <cstdint>

namespace base::core {
namespace {

TEST(QueueRealtime, PushAndRealtimePopAreRealtimeSafe)
{
    ConcurrentQueue queue(64);
    // Each push ends in exactly one count, either as refused or later as popped, so a lost or
    // doubled item would show in the sum: 3 * (36 + 64) = 300.
    int items[100];
    int taken = 0;
    {
        realtime_kit::RealtimeScope scope("the queue's push and popRealtime");
        for (int lap = 0; lap < 3; ++lap) {
            for (int& item : items)
                taken += queue.push(&item) ? 0 : 1; // 36 refused per lap: the ring holds 64
            // Emptying the ring gives the next lap room for 64 again and makes the later laps
            // reuse its slots.
            while (queue.popRealtime() != nullptr)
                ++taken;
        }
    }
    EXPECT_EQ(taken, 300);
}

TEST(PoolRealtime, ClassBlocksComeAndGoRealtimeSafe)
{
    // Set up ahead of the scope, so that its own work is not measured.
    initPoolAllocator();
    constexpr size_t kSizes[] = {1, 8, 16, 24, 64, 100, 256};
    void* blocks[std::size(kSizes)][32] = {};
    {
        realtime_kit::RealtimeScope scope("the pool's class blocks");
        for (size_t s = 0; s < std::size(kSizes); ++s)
            for (void*& block : blocks[s])
                block = (s % 2) ? poolTryAllocate(kSizes[s]) : poolAllocate(kSizes[s]);
        for (size_t s = 0; s < std::size(kSizes); ++s)
            for (void* block : blocks[s]) {
                // A block goes back with the size it was asked for and by the matching form: sizes
                // 8, 24 and 100 use the try calls, the others the plain ones.
                if (s % 2)
                    EXPECT_TRUE(poolTryFree(kSizes[s], block));
                else
                    poolFree(kSizes[s], block);
            }
    }
    // These pointers are already freed; they are only compared here, not read through.
    for (auto& row : blocks)
        for (void* block : row)
            EXPECT_NE(block, nullptr);
}

TEST(PoolRealtime, WhatNoClassServesIsNotForTheAudioThread)
{
    initPoolAllocator();
    EXPECT_EQ(poolTryAllocate(257), nullptr);
    int onTheStack = 0;
    // Size 8 has a class, but the address is not from the pool, so the call answers false and
    // leaves the block to its owner.
    EXPECT_FALSE(poolTryFree(8, &onTheStack));
    EXPECT_FALSE(poolTryFree(4096, &onTheStack));
}

TEST(ReportRingRealtime, EnqueueIsRealtimeSafeAlsoWhenTheRingIsFull)
{
    ReportRing ring(8);
    int accepted = 0;
    {
        realtime_kit::RealtimeScope scope("the report ring's enqueue");
        for (int i = 0; i < 20; ++i)
            accepted += ring.enqueue("Buffer underrun in the audio callback") ? 1 : 0;
    }
    EXPECT_EQ(accepted, 8);
    // Nothing drains the ring, so of 20 reports the first 8 fit and the other 12 are counted as
    // drops.
    EXPECT_EQ(ring.getDropCount(), 12u);
}

} // namespace
} // namespace base::core
