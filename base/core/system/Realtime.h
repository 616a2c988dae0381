// The mark of functions meant for the audio thread.
//
// VANTOR_NONBLOCKING goes after a function's parameter list, its qualifiers
// and noexcept, on the declaration (a definition elsewhere inherits it):
//
//     void process(const float* in, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING;
//     int32_t size() const VANTOR_NONBLOCKING { return mSize; }
//
// A marked function never allocates, frees, locks, logs or waits without a
// bound, and neither does anything it calls. Under clang the mark is
// [[clang::nonblocking]]: built with -fsanitize=realtime, every call of a
// marked function is a real-time context in which RealtimeSanitizer ends the
// process on any allocation, free, lock or blocking system call, however deep
// below the marked function it happens. Where the audio-path sources are
// built with clang's -Wfunction-effects (cmake/Warnings.cmake), the compiler
// also proves it: a marked function may call only marked functions or ones
// whose inline definitions clang can infer to be non-blocking, and may hold
// no function-local static, thread-local, new, delete, throw or catch. Under
// GCC the mark is empty.
//
// A marked function that must do something that is not non-blocking on
// purpose does it through VANTOR_REALTIME_ESCAPE, below, and nowhere else.
#pragma once

#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define VANTOR_NONBLOCKING [[clang::nonblocking]]
#endif
#endif

#ifndef VANTOR_NONBLOCKING
#define VANTOR_NONBLOCKING
#endif

// 1 in a build with RealtimeSanitizer, else 0.
#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define VANTOR_REALTIME_SANITIZER 1
#endif
#endif

#ifndef VANTOR_REALTIME_SANITIZER
#define VANTOR_REALTIME_SANITIZER 0
#endif

#include <cstddef>

#if VANTOR_REALTIME_SANITIZER
#include <sanitizer/rtsan_interface.h>
#endif

// The statements given, kept from the compile-time effect analysis.
#if defined(__clang__)
#define VANTOR_DETAIL_UNCHECKED(...)                                                                                   \
    _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wunknown-warning-option\"")                  \
        _Pragma("clang diagnostic ignored \"-Wfunction-effects\"") __VA_ARGS__ _Pragma("clang diagnostic pop")
#else
#define VANTOR_DETAIL_UNCHECKED(...) __VA_ARGS__
#endif

// VANTOR_REALTIME_ESCAPE(REASON, statements;) runs statements in a marked
// function that the compile-time analysis cannot accept, and keeps them from
// it. It is the one escape from the mark; REASON names which of its four
// cases a use is, and each use says beside it why its work is bounded:
//   BROKEN_CONTRACT      the branch that reports a broken contract and then
//                        ends the process or asks the developer (the
//                        assertion macros, BASE_ILLEGAL_STATE and the like):
//                        its report allocates, and it should be seen rather
//                        than the sanitizer's;
//   MODEL_THREAD         what by contract is the model thread's: a graph
//                        being built before it reaches the audio thread, a
//                        pack destroyed on the dispose road, a pool's
//                        fall-back to the heap (the normal road before the
//                        pools exist; on the audio thread a fault the pools
//                        are sized against, which the real-time test kit
//                        counts outside RealtimeSanitizer). A marked function
//                        is a real-time context wherever it is called, so
//                        these parts of functions that serve both threads
//                        must not stop the model thread's calls;
//   FUTEX_WAKE           a wake-up of sleeping threads, which returns at once
//                        but which RealtimeSanitizer cannot tell from a wait;
//   RUNTIME_CHECKED      a call the compiler cannot see into that never waits
//                        without a bound (a system or library call such as
//                        sem_post or FFTW's execute of a made plan, the
//                        executor's wait for the steps of a block):
//                        RealtimeSanitizer and the
//                        real-time test kit still check it at run time.
// The first three also lift RealtimeSanitizer's checks while the statements
// run (a RealtimeChecksOff is held); RUNTIME_CHECKED leaves them on. The
// statements form one block (a do-while): `return` leaves the function,
// `break` and `continue` do not reach an enclosing loop.
#define VANTOR_REALTIME_ESCAPE(REASON, ...)                                                                            \
    do {                                                                                                               \
        VANTOR_DETAIL_UNCHECKED(VANTOR_DETAIL_ESCAPE_##REASON __VA_ARGS__)                                             \
    } while (false)
#define VANTOR_DETAIL_ESCAPE_BROKEN_CONTRACT const ::base::core::RealtimeChecksOff vantorRealtimeEscape_;
#define VANTOR_DETAIL_ESCAPE_MODEL_THREAD const ::base::core::RealtimeChecksOff vantorRealtimeEscape_;
#define VANTOR_DETAIL_ESCAPE_FUTEX_WAKE const ::base::core::RealtimeChecksOff vantorRealtimeEscape_;
#define VANTOR_DETAIL_ESCAPE_RUNTIME_CHECKED

namespace base::core {

// Lifts the sanitizer's checks on the calling thread while it lives. Only for
// the branch that reports a broken contract (the assertion macros use it: a
// failed assertion ends the process or asks the developer): its report may
// allocate, and it should be seen rather than the sanitizer's; for the
// branch of a marked function that by contract runs only before its object
// reaches the audio thread; and around a futex wake-up, which returns at once
// but which the sanitizer cannot tell from a wait.
//
// Inside a marked function use VANTOR_REALTIME_ESCAPE, which holds one of
// these for the statements it runs.
class RealtimeChecksOff {
public:
#if VANTOR_REALTIME_SANITIZER
    // The sanitizer's switches only count; its interface leaves them unmarked.
    RealtimeChecksOff() VANTOR_NONBLOCKING { VANTOR_DETAIL_UNCHECKED(__rtsan_disable();) }
    ~RealtimeChecksOff() VANTOR_NONBLOCKING { VANTOR_DETAIL_UNCHECKED(__rtsan_enable();) }
#else
    RealtimeChecksOff() VANTOR_NONBLOCKING {} // user-provided: a guard, not an unused variable
#endif
    RealtimeChecksOff(const RealtimeChecksOff&) = delete;
    RealtimeChecksOff& operator=(const RealtimeChecksOff&) = delete;
};

// Edits of a std::vector (or a container like it) that stay within the room
// it reserved, for marked functions: clang cannot see that push_back within
// the capacity never reallocates, nor that erase never allocates. The
// element's own construction, moves and destruction must be non-blocking
// (a trivial type, a moved-from owner); that part is the caller's.

// Appends an element made from args; false, and nothing done, when full.
template <typename Vector, typename... Args>
bool appendWithinCapacity(Vector& vector, Args&&... args) noexcept VANTOR_NONBLOCKING
{
    if (vector.size() == vector.capacity())
        return false;
    // Within the capacity: no reallocation.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, vector.emplace_back(static_cast<Args&&>(args)...););
    return true;
}

// Inserts an element made from args before index (at most size); false, and
// nothing done, when full or past the end.
template <typename Vector, typename... Args>
bool insertWithinCapacity(Vector& vector, std::size_t index, Args&&... args) noexcept VANTOR_NONBLOCKING
{
    if (vector.size() == vector.capacity() || index > vector.size())
        return false;
    // Within the capacity: no reallocation.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, vector.emplace(vector.begin() + static_cast<std::ptrdiff_t>(index),
                                                           static_cast<Args&&>(args)...););
    return true;
}

// Removes the element at index (below size), keeping the order of the rest.
template <typename Vector>
void eraseWithinCapacity(Vector& vector, std::size_t index) noexcept VANTOR_NONBLOCKING
{
    // Erasing never allocates.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, vector.erase(vector.begin() + static_cast<std::ptrdiff_t>(index)););
}

// Exchanges what two std::unique_ptr hold (theirs may hold a base of Mine's
// type, which the caller checked): neither object is freed, so a marked
// function may hand a store back to the model thread.
template <typename Mine, typename Theirs>
void exchangeOwners(Mine& mine, Theirs& theirs) noexcept VANTOR_NONBLOCKING
{
    auto* incoming = static_cast<typename Mine::pointer>(theirs.release());
    auto* outgoing = mine.release();
    // Both owners are empty now: the resets free nothing.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, mine.reset(incoming); theirs.reset(outgoing););
}

} // namespace base::core
