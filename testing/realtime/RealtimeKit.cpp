// Counters and the replaced entries. The counters are plain relaxed atomics:
// a scope compares totals taken on one thread, and every counted call happens
// before the scope that expects it ends (the test joins its threads first).
#include "testing/realtime/RealtimeKit.h"

#include "base/core/system/Realtime.h"

#include "gtest/gtest.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <sstream>

#if !VANTOR_REALTIME_SANITIZER
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#endif

namespace realtime_kit {
namespace {

std::atomic<int64_t> gAllocations{0};
std::atomic<int64_t> gFrees{0};
std::atomic<int64_t> gLocks{0};
std::atomic<int64_t> gBlockingCalls{0};
thread_local int tMarkDepth = 0;

void note(std::atomic<int64_t>& counter)
{
    if (tMarkDepth > 0)
        counter.fetch_add(1, std::memory_order_relaxed);
}

const char* plural(int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

} // namespace

Counts Counts::operator-(const Counts& earlier) const
{
    return {allocations - earlier.allocations, frees - earlier.frees, locks - earlier.locks,
            blockingCalls - earlier.blockingCalls};
}

std::string describe(const Counts& counts)
{
    std::ostringstream text;
    text << counts.allocations << plural(counts.allocations, " allocation, ", " allocations, ") << counts.frees
         << plural(counts.frees, " free, ", " frees, ") << counts.locks << plural(counts.locks, " lock, ", " locks, ")
         << counts.blockingCalls << plural(counts.blockingCalls, " blocking call", " blocking calls");
    return text.str();
}

std::ostream& operator<<(std::ostream& out, const Counts& counts) { return out << describe(counts); }

Counts totals()
{
    return {gAllocations.load(std::memory_order_relaxed), gFrees.load(std::memory_order_relaxed),
            gLocks.load(std::memory_order_relaxed), gBlockingCalls.load(std::memory_order_relaxed)};
}

bool isMarked() { return tMarkDepth > 0; }

ThreadMark::ThreadMark() { ++tMarkDepth; }
ThreadMark::~ThreadMark() { --tMarkDepth; }

RealtimeScope::RealtimeScope(std::string what) : mWhat(std::move(what)), mStart(totals()) {}

RealtimeScope::~RealtimeScope()
{
    const Counts seen = counts();
    if (seen.any()) {
        --tMarkDepth; // reporting allocates
        ADD_FAILURE() << mWhat << " is not real-time safe: " << seen << " on real-time threads";
        ++tMarkDepth;
    }
}

Counts RealtimeScope::counts() const { return totals() - mStart; }

} // namespace realtime_kit

// Global allocation functions of the test program.
namespace {

void* allocate(size_t size, size_t alignment)
{
    realtime_kit::note(realtime_kit::gAllocations);
    if (size == 0)
        size = 1;
    void* block = alignment > alignof(std::max_align_t)
                      ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                      : std::malloc(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void release(void* block) noexcept
{
    if (block)
        realtime_kit::note(realtime_kit::gFrees);
    std::free(block);
}

} // namespace

void* operator new(size_t size) { return allocate(size, 0); }
void* operator new[](size_t size) { return allocate(size, 0); }
void* operator new(size_t size, std::align_val_t alignment) { return allocate(size, static_cast<size_t>(alignment)); }
void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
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

#if !VANTOR_REALTIME_SANITIZER
// The C library entries: each counts, then calls the definition it hides.
namespace {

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

#define REALTIME_KIT_FORWARD(counter, version, result, name, parameters, arguments)                    \
    extern "C" result name parameters                                                                 \
    {                                                                                                 \
        static std::atomic<void*> next{nullptr};                                                      \
        realtime_kit::note(realtime_kit::counter);                                                    \
        return nextDefinition<result(*) parameters>(next, #name, version) arguments;                  \
    }

#define REALTIME_KIT_LOCK(result, name, parameters, arguments) \
    REALTIME_KIT_FORWARD(gLocks, nullptr, result, name, parameters, arguments)
#define REALTIME_KIT_BLOCKING(result, name, parameters, arguments) \
    REALTIME_KIT_FORWARD(gBlockingCalls, nullptr, result, name, parameters, arguments)
#define REALTIME_KIT_COND_WAIT(result, name, parameters, arguments) \
    REALTIME_KIT_FORWARD(gBlockingCalls, "GLIBC_2.3.2", result, name, parameters, arguments)

REALTIME_KIT_LOCK(int, pthread_mutex_lock, (pthread_mutex_t * mutex) noexcept, (mutex))
REALTIME_KIT_LOCK(int, pthread_mutex_timedlock, (pthread_mutex_t * mutex, const timespec* until) noexcept,
                  (mutex, until))
REALTIME_KIT_LOCK(int, pthread_rwlock_rdlock, (pthread_rwlock_t * lock) noexcept, (lock))
REALTIME_KIT_LOCK(int, pthread_rwlock_wrlock, (pthread_rwlock_t * lock) noexcept, (lock))
REALTIME_KIT_LOCK(int, pthread_spin_lock, (pthread_spinlock_t * lock) noexcept, (lock))

REALTIME_KIT_COND_WAIT(int, pthread_cond_wait, (pthread_cond_t * condition, pthread_mutex_t* mutex),
                       (condition, mutex))
REALTIME_KIT_COND_WAIT(int, pthread_cond_timedwait,
                       (pthread_cond_t * condition, pthread_mutex_t* mutex, const timespec* until),
                       (condition, mutex, until))
REALTIME_KIT_BLOCKING(int, pthread_cond_clockwait,
                      (pthread_cond_t * condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* until),
                      (condition, mutex, clock, until))
REALTIME_KIT_BLOCKING(int, pthread_join, (pthread_t thread, void** result), (thread, result))
REALTIME_KIT_BLOCKING(int, sem_wait, (sem_t * semaphore), (semaphore))
REALTIME_KIT_BLOCKING(int, sem_timedwait, (sem_t * semaphore, const timespec* until), (semaphore, until))
REALTIME_KIT_BLOCKING(int, sem_clockwait, (sem_t * semaphore, clockid_t clock, const timespec* until),
                      (semaphore, clock, until))
REALTIME_KIT_BLOCKING(int, nanosleep, (const timespec* duration, timespec* remaining), (duration, remaining))
REALTIME_KIT_BLOCKING(int, clock_nanosleep,
                      (clockid_t clock, int flags, const timespec* duration, timespec* remaining),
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
