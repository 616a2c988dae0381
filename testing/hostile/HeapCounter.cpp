// Counts the bytes that the C++ allocation functions hold, so that the
// hostile-peer tests can bound the memory a message costs. Every object of
// the engine's libraries is allocated through these (strings, vectors, model
// objects, pool blocks); the counts include the allocator's rounding.
#include "HostileLink.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<int64_t> gInUse{0};
std::atomic<int64_t> gPeak{0};

// Charges the block's usable size instead of the size asked for, because uncounted() gets only the
// pointer and has to subtract the same figure.
void* counted(void* p)
{
    if (!p)
        throw std::bad_alloc();
    const auto size = static_cast<int64_t>(malloc_usable_size(p));
    const int64_t now = gInUse.fetch_add(size, std::memory_order_relaxed) + size;
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored a value at
    // least as high. With now at 500 and peak at 400, a rival's 600 makes the exchange fail and
    // the comparison then stops the loop.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
    return p;
}

void uncounted(void* p) noexcept
{
    if (!p)
        return;
    // The size has to be read while the block is still allocated, so the subtraction comes before
    // free().
    gInUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

void* alignedBlock(size_t size, std::align_val_t alignment)
{
    const auto a = static_cast<size_t>(alignment);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at
    // alignment 64 become 128.
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}

} // namespace

namespace hostile {

int64_t heapInUse() { return gInUse.load(std::memory_order_relaxed); }
int64_t heapPeak() { return gPeak.load(std::memory_order_relaxed); }
// Restarts from the bytes held now, not from zero, so a later peak minus heapInUse() taken here is
// the growth in between.
void resetHeapPeak() { gPeak.store(gInUse.load(std::memory_order_relaxed), std::memory_order_relaxed); }

} // namespace hostile

// malloc(0) may answer null, which counted() would report as exhausted memory, so an empty request
// asks for one byte.
void* operator new(size_t size) { return counted(std::malloc(size ? size : 1)); }
void* operator new[](size_t size) { return counted(std::malloc(size ? size : 1)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    void* p = std::malloc(size ? size : 1);
    // Null is handled here because counted() would throw, and an exception leaving a noexcept
    // function ends the process.
    return p ? counted(p) : nullptr;
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    void* p = std::malloc(size ? size : 1);
    return p ? counted(p) : nullptr;
}
void* operator new(size_t size, std::align_val_t alignment) { return counted(alignedBlock(size, alignment)); }
void* operator new[](size_t size, std::align_val_t alignment) { return counted(alignedBlock(size, alignment)); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }
// free() also takes blocks from aligned_alloc, so the aligned forms need no path of their own.
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }
