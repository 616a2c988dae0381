// Lock-free pool of small blocks (8 to 256 bytes) in six size classes, with
// the heap behind it for larger requests, exhausted classes and requests made
// before initPoolAllocator.
//
// A class reserves a slot by raising its used count (compare-and-swap) and
// then claims a bit of its bitmap; poolFree clears the bit first and lowers
// the count second, so a thread holding a reservation always finds a clear
// bit somewhere. Any thread, the audio thread included: poolTryAllocate and
// poolTryFree never allocate, free or block; poolAllocate and poolFree add
// the heap for what the classes cannot serve, which on the audio thread is a
// real-time fault (the real-time test kit counts it outside RealtimeSanitizer).
#pragma once

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace base::core {

struct SmallObjectPool {
    std::atomic<int32_t> mUsed{0};
    int32_t mSlotCount = 0;
    uint64_t mSlotSize = 0;
    unsigned char* mMemory = nullptr;
    // Bit j of word w is set while slot w * 32 + j is in use.
    std::atomic<uint32_t>* mBitmap = nullptr;
};

// Creates the six classes. Call once at start-up, before other threads use
// the pool; later calls do nothing (blocks may be in use).
void initPoolAllocator();

// The class that serves a request of size bytes, or null (over 256 bytes, or
// before initPoolAllocator).
SmallObjectPool* getPoolForSize(size_t size) VANTOR_NONBLOCKING;

// A block of at least size bytes from its class; null when no class serves
// the size, the class is exhausted or the pool is not yet created.
void* poolTryAllocate(size_t size) VANTOR_NONBLOCKING;

// Returns a block of the class that serves size; false (nothing done) when
// the block is not one of that class's.
bool poolTryFree(size_t size, void* block) VANTOR_NONBLOCKING;

// A block of at least size bytes from its class or from the heap. Throws
// std::bad_alloc when the heap has none. Marked: the operator new of a
// pool-backed class is a pool take; the heap behind it is the model thread's
// (before initPoolAllocator) and a real-time fault on the audio thread.
void* poolAllocate(size_t size) VANTOR_NONBLOCKING;

// Returns a block; size must be the one given to poolAllocate.
void poolFree(size_t size, void* block) VANTOR_NONBLOCKING;

} // namespace base::core
