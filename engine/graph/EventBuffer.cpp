#include "engine/graph/EventBuffer.h"

#include "base/core/system/SystemUtilities.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/EventTypes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <utility>

namespace engine {

namespace {

std::atomic<uint64_t> gDroppedEvents{0};

uint16_t strideFor(uint32_t recordSize) noexcept { return static_cast<uint16_t>((recordSize + 7u) & ~7u); }

uint16_t heldCapacity(uint32_t capacity) noexcept
{
    return static_cast<uint16_t>(std::min(capacity, EventBufferBase::kMaxCapacity));
}

// Calls f with the table entry of code; false when the table has none.
template <typename F>
bool withEventType(uint32_t code, F&& f)
{
    return std::apply([&](auto... entries) { return ((entries.code == code ? (f(entries), true) : false) || ...); },
                      EventTypeTable{});
}

// The largest stride the sorts move through a stack copy, and the most
// events the radix sort handles (its scratch lives on the stack).
constexpr uint16_t kSortRecordBytes = 128;
constexpr uint16_t kKeyedSortEvents = 2048;
constexpr uint16_t kInsertionSortEvents = 16;
constexpr uint16_t kComparisonSortEvents = 256;

} // namespace

EventBufferBase::EventBufferBase(uint32_t capacity, uint32_t recordSize)
    : mCapacity(heldCapacity(capacity)),
      mStride(strideFor(recordSize)),
      mRecordSize(static_cast<uint16_t>(std::min<uint32_t>(recordSize, mStride)))
{
    mStorage = static_cast<std::byte*>(base::core::allocateAlignedZeroed(size_t{mCapacity} * mStride));
}

EventBufferBase::~EventBufferBase() { base::core::freeAligned(mStorage); }

std::unique_ptr<EventBufferBase> EventBufferBase::createForType(uint32_t code, uint32_t capacity)
{
    if (code & kCustomFlag)
        return std::make_unique<EventBufferBase>(capacity, (code & 0x7fffu) + 4u);
    std::unique_ptr<EventBufferBase> buffer;
    withEventType(code, [&](auto entry) {
        buffer = std::make_unique<EventBuffer<typename decltype(entry)::RecordType>>(capacity);
    });
    return buffer;
}

uint32_t EventBufferBase::recordSizeForType(uint32_t code) noexcept VANTOR_NONBLOCKING
{
    if (code & kCustomFlag)
        return (code & 0x7fffu) + 4u;
    uint32_t bytes = 0;
    withEventType(code, [&](auto entry) { bytes = entry.bytes; });
    return bytes;
}

void EventBufferBase::setCount(uint32_t count) noexcept VANTOR_NONBLOCKING
{
    mCount = static_cast<uint16_t>(std::min<uint32_t>(count, mCapacity));
}

int32_t EventBufferBase::timeAt(uint16_t index) const noexcept VANTOR_NONBLOCKING
{
    int32_t time;
    std::memcpy(&time, at(index), sizeof(time));
    return time;
}

void EventBufferBase::setTimeAt(uint16_t index, int32_t time) noexcept VANTOR_NONBLOCKING
{
    std::memcpy(at(index), &time, sizeof(time));
}

bool EventBufferBase::append(const void* record, size_t bytes) noexcept VANTOR_NONBLOCKING
{
    void* slot = appendSlot();
    if (!slot)
        return false;
    std::memcpy(slot, record, std::min<size_t>(bytes, mStride));
    return true;
}

bool EventBufferBase::growForAppend() noexcept VANTOR_NONBLOCKING
{
    // Capacity 0 marks a read-only buffer (the shared empty port's).
    if (mCapacity == 0 || !growFromReserve(uint32_t{mCapacity} * 2)) {
        countDropped(1);
        return false;
    }
    return true;
}

bool EventBufferBase::growFromReserve(uint32_t n) noexcept VANTOR_NONBLOCKING
{
    if (n <= mCapacity)
        return true;
    const uint16_t capacity = heldCapacity(n);
    if (capacity <= mCapacity)
        return false;
    void* block = EventStorageReserve::shared().grow(mStorage, size_t{mCount} * mStride, size_t{capacity} * mStride);
    if (!block)
        return false;
    mStorage = static_cast<std::byte*>(block);
    mCapacity = capacity;
    return true;
}

void EventBufferBase::reserve(uint32_t n)
{
    const uint16_t capacity = heldCapacity(n);
    if (capacity <= mCapacity)
        return;
    auto* storage = static_cast<std::byte*>(base::core::allocateAlignedZeroed(size_t{capacity} * mStride));
    std::memcpy(storage, mStorage, size_t{mCount} * mStride);
    base::core::freeAligned(std::exchange(mStorage, storage));
    mCapacity = capacity;
}

bool EventBufferBase::copyFrom(const EventBufferBase& source) noexcept VANTOR_NONBLOCKING
{
    if (source.mStride != mStride)
        return false;
    if (source.mCount >= mCapacity)
        growFromReserve(source.mCapacity);
    const uint16_t copied = std::min(source.mCount, mCapacity);
    std::memmove(mStorage, source.mStorage, size_t{copied} * mStride);
    mCount = copied;
    if (copied < source.mCount) {
        countDropped(source.mCount - copied);
        return false;
    }
    return true;
}

void EventBufferBase::insertionSort() noexcept VANTOR_NONBLOCKING
{
    alignas(16) std::byte held[kSortRecordBytes];
    for (uint16_t i = 1; i < mCount; ++i) {
        const int32_t time = timeAt(i);
        if (time >= timeAt(static_cast<uint16_t>(i - 1)))
            continue;
        // The first earlier event with a later time: equal times keep their order.
        uint16_t lo = 0;
        uint16_t hi = static_cast<uint16_t>(i - 1);
        while (lo < hi) {
            const uint16_t mid = static_cast<uint16_t>(lo + (hi - lo) / 2);
            if (timeAt(mid) > time)
                hi = mid;
            else
                lo = static_cast<uint16_t>(mid + 1);
        }
        std::byte* first = static_cast<std::byte*>(at(lo));
        std::byte* moved = static_cast<std::byte*>(at(i));
        if (mStride <= kSortRecordBytes) {
            std::memcpy(held, moved, mStride);
            std::memmove(first + mStride, first, static_cast<size_t>(moved - first));
            std::memcpy(first, held, mStride);
        } else {
            std::rotate(first, moved, moved + mStride);
        }
    }
}

// Sorted buffers (the usual case) cost one pass. Small or huge buffers and
// wide records take the insertion sort. The rest sort their positions by
// time, up to 256 events as (time, position) keys, above with a
// least-significant-digit radix sort (stable; a byte that all times share
// costs no pass), then move each record once along the cycles of the
// permutation. The scratch arrays live on the stack (at most 20 KiB).
void EventBufferBase::sortByTime() noexcept VANTOR_NONBLOCKING
{
    const uint16_t n = mCount;
    uint16_t firstOutOfOrder = 1;
    while (firstOutOfOrder < n && timeAt(static_cast<uint16_t>(firstOutOfOrder - 1)) <= timeAt(firstOutOfOrder))
        ++firstOutOfOrder;
    if (firstOutOfOrder >= n)
        return;
    if (n <= kInsertionSortEvents || n > kKeyedSortEvents || mStride > kSortRecordBytes) {
        insertionSort();
        return;
    }
    uint16_t orderA[kKeyedSortEvents];
    uint16_t* order = orderA;
    if (n <= kComparisonSortEvents) {
        // (time, position) pairs are unique, so any sort of them is stable.
        uint64_t keys[kComparisonSortEvents];
        for (uint16_t i = 0; i < n; ++i)
            keys[i] = (uint64_t{static_cast<uint32_t>(timeAt(i)) ^ 0x80000000u} << 16) | i;
        std::sort(keys, keys + n);
        for (uint16_t k = 0; k < n; ++k)
            order[k] = static_cast<uint16_t>(keys[k] & 0xffff);
    } else {
        // Times as unsigned keys in the same order.
        uint32_t keys[kKeyedSortEvents];
        uint32_t counts[4][256] = {};
        for (uint16_t i = 0; i < n; ++i) {
            const uint32_t key = static_cast<uint32_t>(timeAt(i)) ^ 0x80000000u;
            keys[i] = key;
            for (int digit = 0; digit < 4; ++digit)
                ++counts[digit][(key >> (8 * digit)) & 0xff];
        }
        uint16_t orderB[kKeyedSortEvents];
        uint16_t* scratch = orderB;
        for (uint16_t i = 0; i < n; ++i)
            order[i] = i;
        for (int digit = 0; digit < 4; ++digit) {
            uint32_t* count = counts[digit];
            const int shift = 8 * digit;
            if (count[(keys[0] >> shift) & 0xff] == n)
                continue;
            uint32_t start = 0;
            for (uint32_t& c : std::span<uint32_t>(count, 256)) {
                const uint32_t here = c;
                c = start;
                start += here;
            }
            for (uint16_t k = 0; k < n; ++k) {
                const uint16_t i = order[k];
                scratch[count[(keys[i] >> shift) & 0xff]++] = i;
            }
            std::swap(order, scratch);
        }
    }
    // Element k takes the record now at order[k]; a done slot holds its own index.
    alignas(16) std::byte held[kSortRecordBytes];
    for (uint16_t k = 0; k < n; ++k) {
        if (order[k] == k)
            continue;
        std::memcpy(held, at(k), mStride);
        uint16_t j = k;
        for (;;) {
            const uint16_t from = order[j];
            order[j] = j;
            if (from == k) {
                std::memcpy(at(j), held, mStride);
                break;
            }
            std::memcpy(at(j), at(from), mStride);
            j = from;
        }
    }
}

uint64_t EventBufferBase::droppedEventCount() noexcept VANTOR_NONBLOCKING
{
    return gDroppedEvents.load(std::memory_order_relaxed);
}

void EventBufferBase::countDropped(uint64_t events) noexcept VANTOR_NONBLOCKING
{
    gDroppedEvents.fetch_add(events, std::memory_order_relaxed);
}

} // namespace engine
