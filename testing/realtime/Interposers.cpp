// The kit's counters and the entries it replaces in the test program.
//
// This file is built without sanitizer instrumentation: its malloc runs
// inside a sanitizer's own start-up, before instrumented code may run.
#include "testing/realtime/Counters.h"

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <semaphore.h>
#include <time.h>
#if !VANTOR_REALTIME_SANITIZER
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace realtime_kit::detail {

std::atomic<int64_t> gCounts[kCounterCount];

namespace {
// Each thread starts unmarked at 0. It is a count because marks nest, and a thread reaches only
// its own through markDepth, so it needs no atomic.
thread_local int tMarkDepth = 0;
} // namespace

int& markDepth() noexcept { return tMarkDepth; }

namespace {

// Runs inside malloc and the lock entries, so it must not allocate or lock itself. It does one
// thread-local test and at most one atomic add.
void note(Counter counter) noexcept
{
    if (tMarkDepth > 0)
        gCounts[counter].fetch_add(1, std::memory_order_relaxed);
}

} // namespace
} // namespace realtime_kit::detail

using realtime_kit::detail::note;

// Global allocation functions of the test program. They take their blocks
// from malloc, so that they count where malloc does: under RealtimeSanitizer
// here (malloc stays the sanitizer's), else in the malloc below.
namespace {

// Serves the operator new forms. An alignment of 0 means none was asked for and leads to plain
// malloc. Failure throws std::bad_alloc, so callers get a non-null block.
void* allocate(size_t size, size_t alignment)
{
    // Without RealtimeSanitizer the malloc or aligned_alloc entry below counts this block, and
    // counting here too would count it twice.
    if (VANTOR_REALTIME_SANITIZER)
        note(realtime_kit::detail::kAllocations);
    // malloc(0) may return null, which the check below would take for a failure, while operator
    // new must return a non-null pointer for size 0.
    if (size == 0)
        size = 1;
    // aligned_alloc is given a multiple of the alignment: 100 bytes at alignment 64 become (100 +
    // 63) / 64 * 64 = 128.
    void* block = alignment > alignof(std::max_align_t)
                      ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                      : std::malloc(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void release(void* block) noexcept
{
    // Deleting null is legal and frees nothing, so it is not counted.
    if (VANTOR_REALTIME_SANITIZER && block)
        note(realtime_kit::detail::kFrees);
    std::free(block);
}

} // namespace

void* operator new(size_t size) { return allocate(size, 0); }
void* operator new[](size_t size) { return allocate(size, 0); }
void* operator new(size_t size, std::align_val_t alignment) { return allocate(size, static_cast<size_t>(alignment)); }
void* operator new[](size_t size, std::align_val_t alignment) { return allocate(size, static_cast<size_t>(alignment)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The size and alignment that some forms receive go unused: free takes blocks from both malloc and
// aligned_alloc.
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

// The C library entries: each counts, then calls the definition it hides.
namespace {

// RTLD_NEXT searches the objects after this one, so the lookup finds the hidden definition and not
// the entry itself, which would recurse without end. Threads that race on an empty cache each look
// the symbol up and store the same pointer.
template <typename Function>
Function nextDefinition(std::atomic<void*>& cache, const char* name, const char* version)
{
    void* symbol = cache.load(std::memory_order_acquire);
    if (!symbol) {
        // The condition-variable entries exist in two versions; the plain
        // lookup may answer the old one.
        symbol = version ? dlvsym(RTLD_NEXT, name, version) : nullptr;
        if (!symbol)
            symbol = dlsym(RTLD_NEXT, name);
        if (!symbol)
            std::abort();
        cache.store(symbol, std::memory_order_release);
    }
    return reinterpret_cast<Function>(symbol);
}

} // namespace

// The semaphore waits, in every configuration: RealtimeSanitizer does not
// report them. Their next definitions are looked up at start-up, so that the
// first wait, perhaps below a marked function, does not allocate in dlsym.
namespace {

std::atomic<void*> gNextSemWait{nullptr};
std::atomic<void*> gNextSemTimedWait{nullptr};
std::atomic<void*> gNextSemClockWait{nullptr};

using SemWait = int (*)(sem_t*);
using SemTimedWait = int (*)(sem_t*, const timespec*);
using SemClockWait = int (*)(sem_t*, clockid_t, const timespec*);

// The value is not used; the initialiser runs to fill the three caches. A wait made earlier than
// this still works, since each entry looks up its definition when its cache is empty.
[[maybe_unused]] const bool gSemaphoreEntriesFound = [] {
    nextDefinition<SemWait>(gNextSemWait, "sem_wait", nullptr);
    nextDefinition<SemTimedWait>(gNextSemTimedWait, "sem_timedwait", nullptr);
    nextDefinition<SemClockWait>(gNextSemClockWait, "sem_clockwait", nullptr);
    return true;
}();

} // namespace

// The count comes before the wait, so it is recorded even while the thread is still blocked. A
// semaphore that could be taken at once counts as well.
extern "C" int sem_wait(sem_t* semaphore)
{
    note(realtime_kit::detail::kBlockingCalls);
    return nextDefinition<SemWait>(gNextSemWait, "sem_wait", nullptr)(semaphore);
}

extern "C" int sem_timedwait(sem_t* semaphore, const timespec* until)
{
    note(realtime_kit::detail::kBlockingCalls);
    return nextDefinition<SemTimedWait>(gNextSemTimedWait, "sem_timedwait", nullptr)(semaphore, until);
}

extern "C" int sem_clockwait(sem_t* semaphore, clockid_t clock, const timespec* until)
{
    note(realtime_kit::detail::kBlockingCalls);
    return nextDefinition<SemClockWait>(gNextSemClockWait, "sem_clockwait", nullptr)(semaphore, clock, until);
}

#if !VANTOR_REALTIME_SANITIZER

// Defines one entry with its own cache. For usleep it makes an extern "C" int usleep(useconds_t
// duration) that adds to kBlockingCalls and calls the next usleep with (duration). The parameters
// and arguments carry their own parentheses, so that their commas do not split the macro's
// arguments.
#define REALTIME_KIT_FORWARD(counter, version, result, name, parameters, arguments)                                    \
    extern "C" result name parameters                                                                                  \
    {                                                                                                                  \
        static std::atomic<void*> next{nullptr};                                                                       \
        note(realtime_kit::detail::counter);                                                                           \
        return nextDefinition<result(*) parameters>(next, #name, version) arguments;                                   \
    }

#define REALTIME_KIT_LOCK(result, name, parameters, arguments)                                                         \
    REALTIME_KIT_FORWARD(kLocks, nullptr, result, name, parameters, arguments)
#define REALTIME_KIT_BLOCKING(result, name, parameters, arguments)                                                     \
    REALTIME_KIT_FORWARD(kBlockingCalls, nullptr, result, name, parameters, arguments)
#define REALTIME_KIT_COND_WAIT(result, name, parameters, arguments)                                                    \
    REALTIME_KIT_FORWARD(kBlockingCalls, "GLIBC_2.3.2", result, name, parameters, arguments)

// The allocation entries. Looking up the next malloc may itself allocate:
// what is asked meanwhile comes from a static arena that is never given back.
namespace {

alignas(64) unsigned char gBootArena[16384];
std::atomic<size_t> gBootArenaUsed{0};
// Per thread, so that one thread's lookup does not send other threads' allocations to the arena.
thread_local bool tResolving = false;

bool inBootArena(const void* block)
{
    const auto* byte = static_cast<const unsigned char*>(block);
    return byte >= gBootArena && byte < gBootArena + sizeof(gBootArena);
}

void* bootAllocate(size_t size, size_t alignment)
{
    if (alignment < 16)
        alignment = 16;
    // The extra alignment leaves room to round the start up. With 48 bytes used, a request of 100
    // at alignment 64 takes 128 + 64 = 192, from 48 to 240; the block begins at 64 and its 128
    // bytes end at 192.
    const size_t span = (size + alignment - 1) / alignment * alignment + alignment;
    const size_t start = gBootArenaUsed.fetch_add(span, std::memory_order_relaxed);
    if (start + span > sizeof(gBootArena))
        std::abort();
    const size_t offset = (start + alignment - 1) / alignment * alignment;
    return gBootArena + offset;
}

// The next definition, or null while this thread is looking it up.
template <typename Function>
Function nextAllocator(std::atomic<void*>& cache, const char* name)
{
    void* symbol = cache.load(std::memory_order_acquire);
    if (!symbol) {
        // dlsym may allocate and so re-enter these entries on the same thread. Null sends that
        // call to the arena, where another lookup would recurse without end. The flag is shared by
        // the allocation entries, but one whose cache is filled does not reach this test.
        if (tResolving)
            return nullptr;
        tResolving = true;
        symbol = dlsym(RTLD_NEXT, name);
        tResolving = false;
        if (!symbol)
            std::abort();
        cache.store(symbol, std::memory_order_release);
    }
    return reinterpret_cast<Function>(symbol);
}

} // namespace

// Declares next and forward in the entry's body, so each entry has its own cache and must handle a
// null forward.
#define REALTIME_KIT_ALLOCATOR(name, Signature)                                                                        \
    static std::atomic<void*> next{nullptr};                                                                           \
    const auto forward = nextAllocator<Signature>(next, #name)

extern "C" void* malloc(size_t size) noexcept
{
    REALTIME_KIT_ALLOCATOR(malloc, void* (*)(size_t));
    // Returning before note keeps arena blocks out of the counts.
    if (!forward)
        return bootAllocate(size, 16);
    note(realtime_kit::detail::kAllocations);
    return forward(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept
{
    REALTIME_KIT_ALLOCATOR(calloc, void* (*)(size_t, size_t));
    // The division tests the product without overflow: for 3 items of 6000 bytes, 16384 / 3 is
    // 5461, so the answer is null. A count of 0 skips the division. The arena needs no clearing,
    // being zero from the start and never reused.
    if (!forward)
        return count != 0 && size > sizeof(gBootArena) / count ? nullptr : bootAllocate(count * size, 16);
    note(realtime_kit::detail::kAllocations);
    return forward(count, size);
}

extern "C" void* realloc(void* block, size_t size) noexcept
{
    // The next realloc does not know arena blocks, so the data moves to a new block and the old
    // one stays.
    if (inBootArena(block)) {
        void* moved = malloc(size);
        // An arena block's size is not recorded, so the copy takes the new size, limited to what
        // lies between the block and the arena's end: at offset 16000 that is 384 bytes.
        const size_t available =
            static_cast<size_t>(gBootArena + sizeof(gBootArena) - static_cast<unsigned char*>(block));
        if (moved)
            std::memcpy(moved, block, size < available ? size : available);
        return moved;
    }
    REALTIME_KIT_ALLOCATOR(realloc, void* (*)(void*, size_t));
    if (!forward)
        return bootAllocate(size, 16);
    // Counts one allocation and no free, even if the next realloc moves the block.
    note(realtime_kit::detail::kAllocations);
    return forward(block, size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    REALTIME_KIT_ALLOCATOR(aligned_alloc, void* (*)(size_t, size_t));
    // bootAllocate takes the size first, the opposite of this entry's order.
    if (!forward)
        return bootAllocate(size, alignment);
    note(realtime_kit::detail::kAllocations);
    return forward(alignment, size);
}

extern "C" void* memalign(size_t alignment, size_t size) noexcept
{
    REALTIME_KIT_ALLOCATOR(memalign, void* (*)(size_t, size_t));
    if (!forward)
        return bootAllocate(size, alignment);
    note(realtime_kit::detail::kAllocations);
    return forward(alignment, size);
}

extern "C" int posix_memalign(void** block, size_t alignment, size_t size) noexcept
{
    REALTIME_KIT_ALLOCATOR(posix_memalign, int (*)(void**, size_t, size_t));
    if (!forward) {
        *block = bootAllocate(size, alignment);
        return 0;
    }
    note(realtime_kit::detail::kAllocations);
    return forward(block, alignment, size);
}

extern "C" void free(void* block) noexcept
{
    // Arena blocks must be caught before forwarding, as the next free did not hand them out.
    if (inBootArena(block))
        return;
    REALTIME_KIT_ALLOCATOR(free, void (*)(void*));
    if (!forward)
        return; // a block of the arena's time, or none
    if (block)
        note(realtime_kit::detail::kFrees);
    forward(block);
}

// noexcept stands inside the parameters argument because the C library's headers declare these
// functions as non-throwing and a redeclaration has to agree; entries below that can be
// cancellation points, such as read and pthread_join, go without it.
REALTIME_KIT_LOCK(int, pthread_mutex_lock, (pthread_mutex_t * mutex) noexcept, (mutex))
REALTIME_KIT_LOCK(int, pthread_mutex_timedlock, (pthread_mutex_t * mutex, const timespec* until) noexcept,
                  (mutex, until))
REALTIME_KIT_LOCK(int, pthread_rwlock_rdlock, (pthread_rwlock_t * lock) noexcept, (lock))
REALTIME_KIT_LOCK(int, pthread_rwlock_wrlock, (pthread_rwlock_t * lock) noexcept, (lock))
REALTIME_KIT_LOCK(int, pthread_spin_lock, (pthread_spinlock_t * lock) noexcept, (lock))

// ThreadSanitizer follows a condition wait's unlock and relock only through
// its own entries, which a forward from here would pass by: under it the
// waits are not counted (the other configurations count them).
#if !defined(VANTOR_THREAD_SANITIZER)
REALTIME_KIT_COND_WAIT(int, pthread_cond_wait, (pthread_cond_t * condition, pthread_mutex_t* mutex), (condition, mutex))
REALTIME_KIT_COND_WAIT(int, pthread_cond_timedwait,
                       (pthread_cond_t * condition, pthread_mutex_t* mutex, const timespec* until),
                       (condition, mutex, until))
REALTIME_KIT_BLOCKING(int, pthread_cond_clockwait,
                      (pthread_cond_t * condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* until),
                      (condition, mutex, clock, until))
#endif
REALTIME_KIT_BLOCKING(int, pthread_join, (pthread_t thread, void** result), (thread, result))
REALTIME_KIT_BLOCKING(int, nanosleep, (const timespec* duration, timespec* remaining), (duration, remaining))
REALTIME_KIT_BLOCKING(int, clock_nanosleep, (clockid_t clock, int flags, const timespec* duration, timespec* remaining),
                      (clock, flags, duration, remaining))
REALTIME_KIT_BLOCKING(int, usleep, (useconds_t duration), (duration))
REALTIME_KIT_BLOCKING(int, sched_yield, () noexcept, ())
REALTIME_KIT_BLOCKING(ssize_t, read, (int descriptor, void* data, size_t size), (descriptor, data, size))
REALTIME_KIT_BLOCKING(ssize_t, write, (int descriptor, const void* data, size_t size), (descriptor, data, size))
REALTIME_KIT_BLOCKING(int, poll, (pollfd * descriptors, nfds_t count, int timeout), (descriptors, count, timeout))
REALTIME_KIT_BLOCKING(ssize_t, recv, (int socket, void* data, size_t size, int flags), (socket, data, size, flags))
REALTIME_KIT_BLOCKING(ssize_t, send, (int socket, const void* data, size_t size, int flags),
                      (socket, data, size, flags))
#endif
