/*
 * Allocates the ring's slots and puts them in the empty state from which push and the consumers
 * work.
 */
#include "base/core/threads/ConcurrentQueue.h"

#include <new>

namespace base::core {

namespace {
constexpr std::align_val_t kSlotAlignment{32};

int32_t roundedCapacity(int32_t request)
{
    // The limit, 2^30, also keeps the doubling below within int32_t.
    if (request > ConcurrentQueue::MAXIMUM_CAPACITY)
        throw std::bad_alloc();
    int32_t capacity = 1;
    while (capacity < request)
        capacity *= 2;
    return capacity;
}
} // namespace

ConcurrentQueue::ConcurrentQueue(int32_t capacity)
    : mSlots(nullptr), mCapacity(roundedCapacity(capacity)), mMask(static_cast<uint32_t>(mCapacity) - 1)
{
    void* memory = ::operator new(sizeof(Slot) * static_cast<size_t>(mCapacity), kSlotAlignment);
    mSlots = static_cast<Slot*>(memory);
    for (int32_t i = 0; i < mCapacity; ++i) {
        Slot* slot = new (&mSlots[i]) Slot;
        // Sequence i marks slot i free for position i, so the first lap can begin.
        slot->mSequence.store(static_cast<uint32_t>(i), std::memory_order_relaxed);
        slot->mItem.store(nullptr, std::memory_order_relaxed);
    }
}

// The delete must name the same alignment as the new.
ConcurrentQueue::~ConcurrentQueue() { ::operator delete(mSlots, kSlotAlignment); }

} // namespace base::core
