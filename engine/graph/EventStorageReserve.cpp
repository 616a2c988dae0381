/*
 * Serves memory to threads that must not allocate, by exchanging pointers in fixed arrays of
 * atomic slots. refill() stocks the size classes up to their targets, and take() empties a slot:
 * whoever exchanges the pointer out owns the block. grow() builds on take(): it first reserves a
 * retire slot, then copies the old contents and parks the old block there until a later refill()
 * or releaseAll() frees it.
 */
#include "engine/graph/EventStorageReserve.h"

#include "base/core/system/SystemUtilities.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace engine {

namespace {

// Indexed by class: entry 7 serves 256 << 7 = 32 KiB and asks for 16 blocks. A target above
// kSlotsPerClass could not be reached.
constexpr int32_t kTargets[EventStorageReserve::kClassCount] = {32, 32, 32, 32, 32, 32, 32, 16, 16, 4, 4, 2, 2};

// Marks a retire slot claimed by a grow that has not stored its old block yet.
char gClaimMarker;
// Only the address matters: it differs from null and from every heap block, and must never reach
// freeAligned.
void* const kClaimed = &gClaimMarker;

// One reserve for the process, constant-initialised: usable before and after
// static construction and from any thread.
constinit EventStorageReserve gShared;

} // namespace

EventStorageReserve::~EventStorageReserve() { releaseAll(); }

EventStorageReserve& EventStorageReserve::shared() noexcept VANTOR_NONBLOCKING { return gShared; }

int32_t EventStorageReserve::classFor(size_t bytes) noexcept VANTOR_NONBLOCKING
{
    // 300 bytes do not fit 256 but fit 512, so they map to class 1; 0 bytes map to class 0, and
    // anything above 1 MiB gives -1.
    size_t size = kSmallestBlock;
    for (int32_t c = 0; c < kClassCount; ++c, size <<= 1)
        if (bytes <= size)
            return c;
    return -1;
}

void EventStorageReserve::refill()
{
    for (std::atomic<void*>& slot : mRetired) {
        void* block = slot.load(std::memory_order_acquire);
        // Taking the pointer out before freeing it lets just one of several concurrent callers
        // free the block.
        if (block && block != kClaimed && slot.compare_exchange_strong(block, nullptr, std::memory_order_acq_rel))
            base::core::freeAligned(block);
    }
    for (int32_t c = 0; c < kClassCount; ++c) {
        const size_t size = kSmallestBlock << c;
        int32_t held = 0;
        for (const std::atomic<void*>& slot : mBlocks[c])
            if (slot.load(std::memory_order_relaxed))
                ++held;
        for (std::atomic<void*>& slot : mBlocks[c]) {
            if (held >= kTargets[c])
                break;
            if (slot.load(std::memory_order_relaxed))
                continue;
            void* block = std::aligned_alloc(16, size);
            if (!block)
                throw std::bad_alloc();
            // A concurrent refill may have filled the slot since the load above; the surplus block
            // is then freed, as overwriting the slot would leak the other one.
            void* expected = nullptr;
            if (slot.compare_exchange_strong(expected, block, std::memory_order_acq_rel))
                ++held;
            else
                base::core::freeAligned(block);
        }
    }
}

void EventStorageReserve::releaseAll() noexcept
{
    for (auto& blocks : mBlocks)
        for (std::atomic<void*>& slot : blocks)
            base::core::freeAligned(slot.exchange(nullptr, std::memory_order_acq_rel));
    for (std::atomic<void*>& slot : mRetired) {
        void* block = slot.load(std::memory_order_acquire);
        // A claimed slot is left alone, since the grow that holds it will still store into it.
        if (block && block != kClaimed && slot.compare_exchange_strong(block, nullptr, std::memory_order_acq_rel))
            base::core::freeAligned(block);
    }
}

void* EventStorageReserve::take(size_t bytes) noexcept VANTOR_NONBLOCKING
{
    const int32_t first = classFor(bytes);
    if (first < 0)
        return nullptr;
    // An empty class falls through to larger ones: 300 bytes may get a 1024-byte block. The
    // relaxed load merely skips empty slots cheaply; the exchange decides who gets the block, and
    // null there means another thread won.
    for (int32_t c = first; c < kClassCount; ++c)
        for (std::atomic<void*>& slot : mBlocks[c])
            if (slot.load(std::memory_order_relaxed))
                if (void* block = slot.exchange(nullptr, std::memory_order_acq_rel))
                    return block;
    return nullptr;
}

void* EventStorageReserve::grow(void* old, size_t usedBytes, size_t newBytes) noexcept VANTOR_NONBLOCKING
{
    // Claim the retire slot first, so that a taken block never lacks one.
    std::atomic<void*>* claimed = nullptr;
    if (old) {
        for (std::atomic<void*>& slot : mRetired) {
            void* expected = nullptr;
            if (slot.load(std::memory_order_relaxed) == nullptr &&
                slot.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) {
                claimed = &slot;
                break;
            }
        }
        if (!claimed)
            return nullptr;
    }
    void* block = take(newBytes);
    // The claim must be undone here, or the slot would stay lost to later grows.
    if (!block) {
        if (claimed)
            claimed->store(nullptr, std::memory_order_release);
        return nullptr;
    }
    if (old) {
        // The copy has to finish before the release store: once old is visible in the slot, a
        // concurrent refill may free it. usedBytes must fit both blocks.
        std::memcpy(block, old, usedBytes);
        claimed->store(old, std::memory_order_release);
    }
    return block;
}

int32_t EventStorageReserve::availableFor(size_t bytes) const noexcept
{
    // Counts this one class, so 0 does not mean that take() fails: it may still find a larger
    // block.
    const int32_t c = classFor(bytes);
    if (c < 0)
        return 0;
    int32_t held = 0;
    for (const std::atomic<void*>& slot : mBlocks[c])
        if (slot.load(std::memory_order_relaxed))
            ++held;
    return held;
}

int32_t EventStorageReserve::retiredCount() const noexcept
{
    int32_t count = 0;
    for (const std::atomic<void*>& slot : mRetired) {
        void* block = slot.load(std::memory_order_relaxed);
        if (block && block != kClaimed)
            ++count;
    }
    return count;
}

} // namespace engine
