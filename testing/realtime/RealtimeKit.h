// The real-time test kit: counts what the audio thread must never do, on the
// threads a test marks as real-time, and fails a test that does it.
//
//     {
//         realtime_kit::RealtimeScope scope("the delay line");
//         line.process(in, out, frames);
//     } // fails the test on any allocation, free, lock or blocking call
//
// Counted, on marked threads only:
// - allocations and frees: malloc, calloc, realloc, the aligned forms and
//   free, and every global operator new and delete of the test program;
// - locks: pthread mutex, read-write and spin locks taken (try-locks are
//   allowed: a real-time thread may try and keep its old state);
// - blocking calls: sleeps, yields, waits on condition variables and
//   semaphores, thread joins, and reads, writes, polls and socket transfers
//   of descriptors.
//
// The kit replaces the global operator new and delete and defines the listed C
// library entries in the program that links it; each forwards to the next
// definition (a sanitizer's or the C library's). Link it only into a test
// program of real-time tests. Under RealtimeSanitizer the sanitizer itself
// stops every C allocation, lock and blocking call below a marked function,
// and its entries must stay in place, so the kit then counts operator new and
// delete, and the semaphore waits (sem_wait, sem_timedwait, sem_clockwait),
// which the sanitizer does not report.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#if defined(__SANITIZE_THREAD__)
#define REALTIME_KIT_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define REALTIME_KIT_UNDER_TSAN 1
#endif
#endif
#ifndef REALTIME_KIT_UNDER_TSAN
#define REALTIME_KIT_UNDER_TSAN 0
#endif

namespace realtime_kit {

// Whether the program runs under ThreadSanitizer. The kit's lock entries
// forward past ThreadSanitizer's, which then sees threads unlock mutexes they
// never locked: a real-time test whose other threads wait on mutexes proves
// nothing there (such tests skip; their threads are checked by the ordinary
// tests).
inline constexpr bool kUnderThreadSanitizer = REALTIME_KIT_UNDER_TSAN != 0;

struct Counts {
    int64_t allocations = 0;
    int64_t frees = 0;
    int64_t locks = 0;
    int64_t blockingCalls = 0;

    bool any() const { return allocations != 0 || frees != 0 || locks != 0 || blockingCalls != 0; }
    Counts operator-(const Counts& earlier) const;
    friend bool operator==(const Counts&, const Counts&) = default;
};

// "2 allocations, 0 frees, 1 lock, 0 blocking calls".
std::string describe(const Counts& counts);
std::ostream& operator<<(std::ostream& out, const Counts& counts);

// What every marked thread did since the program started. Any thread.
Counts totals();

// Whether the calling thread is marked.
bool isMarked();

// Marks the calling thread as real-time while it lives; marks nest. Create it
// on the thread to mark (first thing in a real-time thread's body).
class ThreadMark {
public:
    ThreadMark();
    ~ThreadMark();
    ThreadMark(const ThreadMark&) = delete;
    ThreadMark& operator=(const ThreadMark&) = delete;
};

// Marks the calling thread and, when it ends, fails the running test if any
// marked thread (this one or another) allocated, freed, locked or blocked
// during its life, naming `what`. Set up what the code under test needs
// before the scope opens.
class RealtimeScope {
public:
    explicit RealtimeScope(std::string what = "the real-time scope");
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

    // What marked threads did since the scope opened.
    Counts counts() const;

private:
    std::string mWhat;
    Counts mStart;
    ThreadMark mMark;
};

} // namespace realtime_kit
