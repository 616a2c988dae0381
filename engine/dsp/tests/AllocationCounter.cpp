/*
 * Replaces the global allocation functions of the binary so that allocations can be counted while
 * a NoAllocations object is alive. The operator new forms lead to counted, which bumps a shared
 * counter when the flag is set; the operator delete forms go straight to free, which accepts
 * blocks from both malloc and aligned_alloc. The flag and counter are process-wide, so allocations
 * of other threads count too.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<int> gAllocations{0};

void* counted(size_t n, size_t alignment)
{
    // Counted before the attempt, so a failed allocation is included.
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc may require: 40
    // bytes at 32 become 64. malloc(0) may return null, which would look like a failure, so it is
    // asked for 1 byte.
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment)
                  : std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(size_t n) { return counted(n, 0); }
void* operator new[](size_t n) { return counted(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return counted(n, static_cast<size_t>(a)); }
void* operator new[](size_t n, std::align_val_t a) { return counted(n, static_cast<size_t>(a)); }
// The nothrow forms too, or their blocks would reach the free below from
// another allocator.
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    try {
        return counted(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try {
        return counted(n, static_cast<size_t>(a));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new(n, a, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace engine::testing {

NoAllocations::NoAllocations()
{
    // Reset before counting starts; a second scope opened inside another would clear the outer
    // one's count.
    gAllocations = 0;
    gCounting = true;
}

NoAllocations::~NoAllocations() { gCounting = false; }

int NoAllocations::count() const { return gAllocations.load(); }

} // namespace engine::testing
