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
// below the marked function it happens. Under GCC the mark is empty.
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

#if VANTOR_REALTIME_SANITIZER
#include <sanitizer/rtsan_interface.h>
#endif

namespace base::core {

// Lifts the sanitizer's checks on the calling thread while it lives. Only for
// the branch that reports a broken contract (the assertion macros use it: a
// failed assertion ends the process or asks the developer): its report may
// allocate, and it should be seen rather than the sanitizer's; for the
// branch of a marked function that by contract runs only before its object
// reaches the audio thread; and around a futex wake-up, which returns at once
// but which the sanitizer cannot tell from a wait.
class RealtimeChecksOff {
public:
#if VANTOR_REALTIME_SANITIZER
    RealtimeChecksOff() { __rtsan_disable(); }
    ~RealtimeChecksOff() { __rtsan_enable(); }
#else
    RealtimeChecksOff() {} // user-provided: a guard, not an unused variable
#endif
    RealtimeChecksOff(const RealtimeChecksOff&) = delete;
    RealtimeChecksOff& operator=(const RealtimeChecksOff&) = delete;
};

} // namespace base::core
