// Storage blocks for event buffers that must grow on the audio thread.
//
// An event buffer that fills up during a block cannot ask the heap for a
// larger array there. It asks this reserve instead: blocks of 256 bytes to
// 1 MiB in powers of two, allocated beforehand by refill() on an ordinary
// thread. The buffer's old array is handed back through a bounded retire
// list; the next refill() frees it. When the reserve has no block large
// enough, or the retire list is full, the growth is refused and the buffer
// drops the event (and counts it).
//
// take/grow: any thread, the audio thread included (lock-free, bounded, no
// allocation). refill/releaseAll: ordinary threads only (they allocate and
// free); they may run concurrently with take/grow and with each other. The
// engine refills at start-up and from its model-thread hook; tests call
// refill() themselves. Every block is a 16-byte aligned heap block that
// base::core::freeAligned releases.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

class EventStorageReserve : public base::core::NonCopyable, public base::core::NonMovable {
public:
    static constexpr int32_t kClassCount = 13; // 2^8 ... 2^20 bytes
    static constexpr int32_t kSlotsPerClass = 32;
    static constexpr int32_t kRetireSlots = 256;
    static constexpr size_t kSmallestBlock = 256;
    static constexpr size_t kLargestBlock = kSmallestBlock << (kClassCount - 1);

    constexpr EventStorageReserve() noexcept = default;
    ~EventStorageReserve();

    // The reserve that event buffers grow from.
    static EventStorageReserve& shared() noexcept VANTOR_NONBLOCKING;

    // Frees the retired blocks, then tops every class up to its target count
    // (32 blocks up to 16 KiB, 16 up to 64 KiB, 4 up to 256 KiB, 2 above).
    // std::bad_alloc leaves the reserve as far as it got.
    void refill();
    // Frees every block held and every retired block.
    void releaseAll() noexcept;

    // A block of at least `bytes` bytes (from the smallest class with one),
    // or null. The caller owns it.
    void* take(size_t bytes) noexcept VANTOR_NONBLOCKING;
    // Replaces `old` (which may be null) by a block of at least newBytes:
    // copies usedBytes from old, retires old and returns the new block; null
    // (old untouched and still the caller's) when no block or no retire slot
    // is free.
    void* grow(void* old, size_t usedBytes, size_t newBytes) noexcept VANTOR_NONBLOCKING;

    // Blocks held in the class that serves `bytes` (0 above the largest).
    int32_t availableFor(size_t bytes) const noexcept;
    // Blocks waiting in the retire list.
    int32_t retiredCount() const noexcept;

private:
    static int32_t classFor(size_t bytes) noexcept VANTOR_NONBLOCKING;

    std::atomic<void*> mBlocks[kClassCount][kSlotsPerClass] = {};
    // Null: free; the claim marker: taken by a grow in progress; else a block to free.
    std::atomic<void*> mRetired[kRetireSlots] = {};
};

} // namespace engine
