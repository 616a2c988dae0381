// Bounded lock-free ring of non-null pointers for any number of producers and
// consumers on any threads, the audio thread included.
//
// Each slot carries a sequence number: a slot at position p is free for the
// producer of p when its sequence is p, holds that producer's item when it is
// p + 1, and is free for the next lap (p + capacity) once consumed. Positions
// are 32-bit counters that wrap; the slot of position p is p & (capacity - 1).
// A producer claims its position (compare-and-swap of the write index) and
// then publishes its item (the slot's sequence); push never blocks. A
// consumer takes the item of its position by moving the slot's sequence on
// to the next lap (compare-and-swap), which frees the slot in the same step,
// and then advances the read index; a consumer that finds the slot already
// taken advances the index for the one that took it. So push answers false
// only when capacity items are really queued (or claimed by producers), never
// because a consumer stopped in the middle of a take; nothing already queued
// is touched then. The ring is empty when no published item is at the read
// index.
//
// The consumer rule: a real-time thread takes items with popRealtime, which
// answers null when the ring is empty and also when the oldest item's
// producer has claimed its position but not yet published it (it was
// pre-empted between the two steps); that item and the ones behind it come
// with a later call. Other threads may take with pop, which waits for such a
// producer and so answers null only when the ring is empty: use it where a
// null answer would lose an item's wake-up (one take per semaphore count).
// Both kinds of consumer may share a ring.
//
// The queue does not own the items.
#pragma once

#include "base/core/object/Assert.h"
#include "base/core/object/Object.h"
#include "base/core/object/Utilities.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"

#include <atomic>
#include <cstdint>
#include <sched.h>

namespace base::core {

class ConcurrentQueue : public NonCopyable, public NonMovable {
public:
    struct Slot {
        std::atomic<uint32_t> mSequence;
        std::atomic<void*> mItem;
    };

    static constexpr int32_t DEFAULT_CAPACITY = 65536;
    static constexpr int32_t MAXIMUM_CAPACITY = 1 << 30;

    ConcurrentQueue() : ConcurrentQueue(DEFAULT_CAPACITY) {}
    // The capacity is rounded up to a power of two (1 for 1 or less). Throws
    // std::bad_alloc when the slots cannot be had or the request exceeds
    // MAXIMUM_CAPACITY.
    explicit ConcurrentQueue(int32_t capacity);
    ~ConcurrentQueue();

    // Appends ptr; answers false when the ring is full or ptr is null (which
    // is also an assertion failure). Any thread.
    [[nodiscard]] bool push(void* ptr) VANTOR_NONBLOCKING
    {
        if (ptr == nullptr) {
            // The text is the system's own: in the default assert mode the
            // failed assertion ends the process; otherwise push answers false.
            BASE_ASSERT_MSG(ptr != nullptr,
                            String("adding a null-pointer will be catastrophic for the queue, so we exit if this "
                                   "happens"));
            return false;
        }
        uint32_t position;
        if (!claim(position))
            return false;
        publish(position, ptr);
        return true;
    }

    // Removes and returns the oldest item; null when the ring is empty or the
    // oldest item is not yet published (see the consumer rule above). Never
    // waits. Any thread, the audio thread included.
    void* popRealtime() VANTOR_NONBLOCKING
    {
        uint32_t position = mReadIndex.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = mSlots[position & mMask];
            const uint32_t sequence = slot.mSequence.load(std::memory_order_acquire);
            const int32_t lag = static_cast<int32_t>(sequence - (position + 1));
            if (lag < 0)
                return nullptr; // empty, or claimed and not yet published
            void* item = nullptr;
            if (lag == 0 && takeSlot(slot, position, item)) {
                advanceRead(position);
                return item;
            }
            advanceRead(position); // taken by another consumer
        }
    }

    // Removes and returns the oldest item, or null when the ring is empty.
    // When the oldest item's producer has claimed its position and not yet
    // published, waits for it (spinning, then yielding). Any thread but the
    // audio threads.
    void* pop()
    {
        uint32_t position = mReadIndex.load(std::memory_order_relaxed);
        for (uint32_t spins = 0;;) {
            Slot& slot = mSlots[position & mMask];
            const uint32_t sequence = slot.mSequence.load(std::memory_order_acquire);
            const int32_t lag = static_cast<int32_t>(sequence - (position + 1));
            if (lag >= 0) {
                void* item = nullptr;
                if (lag == 0 && takeSlot(slot, position, item)) {
                    advanceRead(position);
                    return item;
                }
                advanceRead(position); // taken by another consumer
                continue;
            }
            // Not published: empty, unless a producer has claimed the position.
            if (position == mWriteIndex.load(std::memory_order_acquire))
                return nullptr;
            if (spins++ < 1024)
                cpuPause();
            else
                sched_yield(); // the producer was preempted
        }
    }

    // A snapshot; other threads may change it at once.
    bool isEmpty() const
    {
        return mReadIndex.load(std::memory_order_acquire) == mWriteIndex.load(std::memory_order_acquire);
    }

    int32_t getCapacity() const { return mCapacity; }
    // Position counters (see above); snapshots.
    uint32_t getReadIndex() const { return mReadIndex.load(std::memory_order_acquire); }
    uint32_t getWriteIndex() const { return mWriteIndex.load(std::memory_order_acquire); }
    const Slot* getSlots() const { return mSlots; }

private:
    // Tests: a producer stopped between claim and publish, a consumer after
    // its take and before it advances the read index.
    friend struct ConcurrentQueueSeam;

    // Reserves the next write position; false when the ring is full.
    bool claim(uint32_t& position) VANTOR_NONBLOCKING
    {
        position = mWriteIndex.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = mSlots[position & mMask];
            const uint32_t sequence = slot.mSequence.load(std::memory_order_acquire);
            const int32_t lag = static_cast<int32_t>(sequence - position);
            if (lag == 0) {
                if (mWriteIndex.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    return true;
            } else if (lag < 0) {
                return false; // full: the slot still holds the previous lap's item (or its claim)
            } else {
                position = mWriteIndex.load(std::memory_order_relaxed);
            }
        }
    }

    void publish(uint32_t position, void* ptr) VANTOR_NONBLOCKING
    {
        Slot& slot = mSlots[position & mMask];
        slot.mItem.store(ptr, std::memory_order_relaxed);
        slot.mSequence.store(position + 1, std::memory_order_release);
    }

    // Takes the published item of position: moves the slot's sequence on to
    // the next lap, which frees it for that lap's producer. False when
    // another consumer took it first.
    bool takeSlot(Slot& slot, uint32_t position, void*& item) VANTOR_NONBLOCKING
    {
        item = slot.mItem.load(std::memory_order_relaxed);
        uint32_t published = position + 1;
        // Release: the item is read before the next lap's producer may write
        // the slot.
        return slot.mSequence.compare_exchange_strong(published, position + static_cast<uint32_t>(mCapacity),
                                                      std::memory_order_acq_rel, std::memory_order_relaxed);
    }

    // Moves the read index past position when it still stands there (the
    // slot is taken); position becomes the index's current value.
    void advanceRead(uint32_t& position) VANTOR_NONBLOCKING
    {
        if (mReadIndex.compare_exchange_strong(position, position + 1, std::memory_order_relaxed))
            ++position;
    }

    Slot* mSlots;
    int32_t mCapacity;
    uint32_t mMask;
    alignas(64) std::atomic<uint32_t> mReadIndex{0};
    alignas(64) std::atomic<uint32_t> mWriteIndex{0};
};

} // namespace base::core
