/*
 * Exercises a reserve of memory blocks sorted by size class: refill() stocks it, take() hands out
 * a block, and grow() moves a caller's bytes into a new block and sets the old one aside until the
 * next refill(). The first three tests use a reserve of their own on one thread; the last drives
 * the shared one from two threads through event buffers. Blocks that leave the reserve belong to
 * the caller, who releases them with std::free.
 */
#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/EventBuffer.h"

#include "gtest/gtest.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using engine::EventBuffer;
using engine::EventStorageReserve;
using engine::IntEvent;

TEST(EventStorageReserve, TakesFromTheSmallestClassThatHasABlock)
{
    EventStorageReserve reserve;
    EXPECT_EQ(reserve.take(100), nullptr) << "empty until refilled";
    reserve.refill();
    EXPECT_EQ(reserve.availableFor(256), 32);
    EXPECT_EQ(reserve.availableFor(1 << 20), 2);
    EXPECT_EQ(reserve.availableFor((1 << 20) + 1), 0);
    EXPECT_EQ(reserve.take((1 << 20) + 1), nullptr) << "above the largest class";

    // Empty the 1 MiB class, then a request for it finds nothing larger.
    std::vector<void*> taken;
    while (void* block = reserve.take(1 << 20))
        taken.push_back(block);
    EXPECT_EQ(taken.size(), 2u);
    // A small request still finds its own class; once that is empty it
    // takes from the next larger one.
    for (int i = 0; i < 32; ++i)
        taken.push_back(reserve.take(200));
    // availableFor() counts only the class that fits the size, not the larger ones: it gives 0 for
    // 200 here although the next take(200) still succeeds, from the class that serves 300.
    EXPECT_EQ(reserve.availableFor(200), 0);
    const int32_t larger = reserve.availableFor(300);
    taken.push_back(reserve.take(200));
    EXPECT_NE(taken.back(), nullptr);
    EXPECT_EQ(reserve.availableFor(300), larger - 1);
    for (void* block : taken)
        std::free(block);
    // Blocks freed by the caller do not return to the reserve; refill() brings the emptied class
    // back to its fixed count, here 32.
    reserve.refill();
    EXPECT_EQ(reserve.availableFor(256), 32);
}

TEST(EventStorageReserve, GrowKeepsTheBytesAndRetiresTheOldBlock)
{
    EventStorageReserve reserve;
    reserve.refill();
    auto* old = static_cast<unsigned char*>(std::malloc(64));
    for (int i = 0; i < 64; ++i)
        old[i] = static_cast<unsigned char>(i);
    // A successful grow() takes over the old block, so the test must free only the grown one.
    auto* grown = static_cast<unsigned char*>(reserve.grow(old, 64, 1000));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(grown[i], i);
    EXPECT_EQ(reserve.retiredCount(), 1);
    reserve.refill();
    EXPECT_EQ(reserve.retiredCount(), 0);
    std::free(grown);
}

TEST(EventStorageReserve, AFullRetireListRefusesTheGrowAndKeepsItsBlocks)
{
    EventStorageReserve reserve;
    reserve.refill();
    std::vector<void*> grown;
    // The reserve holds more blocks (268) than the retire list has slots (256).
    for (int32_t i = 0; i < EventStorageReserve::kRetireSlots; ++i) {
        // Growing from 8 to 8 bytes still takes a new block and retires the old one, so each pass
        // fills one slot. Once the small class is empty, the requests move on to larger ones.
        void* block = reserve.grow(std::malloc(8), 8, 8);
        ASSERT_NE(block, nullptr) << i;
        grown.push_back(block);
    }
    EXPECT_EQ(reserve.retiredCount(), EventStorageReserve::kRetireSlots);
    const int32_t left = reserve.availableFor(1 << 20);
    // 268 - 256 leaves 12 blocks. With a 1 MiB block still in stock, the null result below can
    // only come from the full retire list.
    ASSERT_GT(left, 0);
    void* old = std::malloc(8);
    EXPECT_EQ(reserve.grow(old, 8, 1 << 20), nullptr);
    EXPECT_EQ(reserve.availableFor(1 << 20), left) << "no block taken";
    std::free(old); // still the caller's
    reserve.refill();
    EXPECT_EQ(reserve.retiredCount(), 0);
    for (void* block : grown)
        std::free(block);
}

// The audio thread grows buffers from the shared reserve while a model
// thread refills it: every event either lands in its buffer or is counted.
TEST(EventStorageReserve, GrowingAndRefillingRunConcurrently)
{
    EventStorageReserve::shared().refill();
    constexpr int kBuffers = 64;
    constexpr int kEvents = 2000;
    std::vector<std::unique_ptr<EventBuffer<IntEvent>>> buffers;
    for (int i = 0; i < kBuffers; ++i)
        buffers.push_back(std::make_unique<EventBuffer<IntEvent>>(1));
    // The count is static and shared by all buffers, so only its difference over this test means
    // anything.
    const uint64_t droppedBefore = engine::EventBufferBase::droppedEventCount();
    std::atomic<bool> done{false};
    std::thread model([&] {
        while (!done.load(std::memory_order_acquire)) {
            EventStorageReserve::shared().refill();
            std::this_thread::yield();
        }
    });
    // Written by the audio thread alone and read after its join(), so it needs no atomic.
    uint64_t accepted = 0;
    std::thread audio([&] {
        for (int e = 0; e < kEvents; ++e)
            for (auto& buffer : buffers)
                if (buffer->push({e, e}))
                    ++accepted;
        done.store(true, std::memory_order_release);
    });
    audio.join();
    model.join();
    uint64_t held = 0;
    for (auto& buffer : buffers) {
        held += buffer->getCount();
        // Events kept their order: values increase along the buffer.
        for (uint16_t i = 1; i < buffer->getCount(); ++i)
            ASSERT_LT(buffer->eventAt(i - 1)->value, buffer->eventAt(i)->value);
    }
    EXPECT_EQ(held, accepted);
    EXPECT_EQ(engine::EventBufferBase::droppedEventCount() - droppedBefore, uint64_t{kBuffers} * kEvents - accepted);
    EventStorageReserve::shared().refill();
    EXPECT_EQ(EventStorageReserve::shared().retiredCount(), 0);
}

} // namespace
