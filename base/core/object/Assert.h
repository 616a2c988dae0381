// Assertions and orderly aborts.
//
// An assertion site tests `assertionsEnabled`, then its own skip-always flag,
// then the condition. A failed assertion reports itself through
// VANTOR_REALTIME_ESCAPE: in a marked function its report (which allocates)
// is what should be seen. The site's flag is a variable at namespace scope
// (one per site, named by the site's own closure type), not a function-local
// static, so that a marked function may hold an assertion. A broken contract ends the process through
// abortWithMessage with "Illegal state: ", "Fatal state: " or
// "Not implemented: " and the reason.
#pragma once

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstdint>

namespace base::core {

class String;

// Switched by the engine from its configuration; read by every assertion site.
extern std::atomic<bool> assertionsEnabled;
// Set once a developer attached a debugger through the dialog; watchdogs read it.
extern std::atomic<bool> debuggerAttached;
// Non-zero while an assertion or attach-debugger dialog waits for the
// developer (one count per open dialog); watchdogs read it with debuggerAttached.
extern std::atomic<int32_t> openDebugDialogs;
inline bool debugDialogOpen() { return openDebugDialogs.load() != 0; }

// Set once at start-up, before other threads run.
void setProcessTag(const String& tag);
String processTag();
// The tag as UTF-8 (at most 200 bytes), readable inside a signal handler.
const char* processTagUtf8();

// Assert modes: a process-wide stack; its top is the current mode (the
// default when empty). With ASSERT_MODE_INTERACTIVE on top every failed
// assertion shows the assertion dialog, as INTERACTIVE_ASSERTS=true does.
inline constexpr int32_t ASSERT_MODE_DEFAULT = 0;
inline constexpr int32_t ASSERT_MODE_INTERACTIVE = 3;
// Any thread.
void pushAssertMode(int32_t mode);
// Popping an empty stack is an illegal state (ends the process).
void popAssertMode();
int32_t currentAssertMode();

// The attach-debugger dialog; returns once a debugger is attached or the
// developer chose to continue. "Launch Debugger" runs the program named by
// the environment variable DEBUGGER_COMMAND with "-p" and the process id.
void attachDebuggerDialog();

String reportAssertion(const char* condition, const String& message, const char* file, int line);
// Answers true when a debugger was involved. May throw AssertionFailedException ("Throw").
bool handleAssertionFailure(const char* condition, const String& message, const char* file, int line, bool* skipAlways);
void reportIgnoredAssertion(const char* condition, const String& message, const char* file, int line);
[[noreturn]] void fatalAssertionFailed(const char* condition, const String& message, const char* file, int line);
[[noreturn]] void abortWithMessage(const String& message, const char* file, int line);

namespace detail {
// The skip-always flag of the assertion site whose closure type is Site.
template <typename Site>
inline bool assertSkipAlways = false;
} // namespace detail

} // namespace base::core

#define BASE_ASSERT_MSG(condition, message)                                                                            \
    do {                                                                                                               \
        if (::base::core::assertionsEnabled.load(std::memory_order_relaxed)) {                                         \
            bool& baseAssertSkipAlways_ = ::base::core::detail::assertSkipAlways<decltype([] {})>;                     \
            if (!baseAssertSkipAlways_ && !(condition)) {                                                              \
                VANTOR_REALTIME_ESCAPE(BROKEN_CONTRACT, /* reported, then the process ends or asks */                  \
                                       ::base::core::handleAssertionFailure(#condition, (message), __FILE__, __LINE__, \
                                                                            &baseAssertSkipAlways_);                   \
                                       if (baseAssertSkipAlways_)::base::core::reportIgnoredAssertion(                 \
                                           #condition, (message), __FILE__, __LINE__););                               \
            }                                                                                                          \
        }                                                                                                              \
    } while (false)

#define BASE_ASSERT(condition) BASE_ASSERT_MSG(condition, ::base::core::String())

#define BASE_FATAL_ASSERT(condition, message)                                                                          \
    do {                                                                                                               \
        if (::base::core::assertionsEnabled.load(std::memory_order_relaxed) && !(condition))                           \
            VANTOR_REALTIME_ESCAPE(BROKEN_CONTRACT, /* the process ends */                                             \
                                   ::base::core::fatalAssertionFailed(#condition, (message), __FILE__, __LINE__););    \
    } while (false)

// A broken contract: the process ends.
#define BASE_ILLEGAL_STATE(reason)                                                                                     \
    VANTOR_REALTIME_ESCAPE(                                                                                            \
        BROKEN_CONTRACT,                                                                                               \
        ::base::core::abortWithMessage(::base::core::String("Illegal state: ") + (reason), __FILE__, __LINE__);)
#define BASE_FATAL_STATE(reason)                                                                                       \
    VANTOR_REALTIME_ESCAPE(                                                                                            \
        BROKEN_CONTRACT,                                                                                               \
        ::base::core::abortWithMessage(::base::core::String("Fatal state: ") + (reason), __FILE__, __LINE__);)
#define BASE_NOT_IMPLEMENTED(reason)                                                                                   \
    VANTOR_REALTIME_ESCAPE(                                                                                            \
        BROKEN_CONTRACT,                                                                                               \
        ::base::core::abortWithMessage(::base::core::String("Not implemented: ") + (reason), __FILE__, __LINE__);)
