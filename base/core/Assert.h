// Assertions and orderly aborts.
//
// An assertion site tests `assertionsEnabled`, then its own skip-always flag,
// then the condition. A broken contract ends the process through
// abortWithMessage with "Illegal state: ", "Fatal state: " or
// "Not implemented: " and the reason.
#pragma once

#include <atomic>

namespace base::core {

class String;

// Switched by the engine from its configuration; read by every assertion site.
extern std::atomic<bool> assertionsEnabled;
// Set once a developer attached a debugger through the dialog; watchdogs read it.
extern std::atomic<bool> debuggerAttached;

void setProcessTag(const String& tag);
String processTag();

String reportAssertion(const char* condition, const String& message, const char* file, int line);
// Answers true when a debugger was involved. May throw AssertionFailedException ("Throw").
bool handleAssertionFailure(const char* condition, const String& message, const char* file, int line,
                            bool* skipAlways);
void reportIgnoredAssertion(const char* condition, const String& message, const char* file, int line);
[[noreturn]] void fatalAssertionFailed(const char* condition, const String& message, const char* file,
                                       int line);
[[noreturn]] void abortWithMessage(const String& message, const char* file, int line);

} // namespace base::core

#define BASE_ASSERT_MSG(condition, message)                                                          \
    do {                                                                                             \
        if (::base::core::assertionsEnabled.load(std::memory_order_relaxed)) {                       \
            static bool baseAssertSkipAlways_ = false;                                               \
            if (!baseAssertSkipAlways_ && !(condition)) {                                            \
                ::base::core::handleAssertionFailure(#condition, (message), __FILE__, __LINE__,      \
                                                     &baseAssertSkipAlways_);                        \
                if (baseAssertSkipAlways_)                                                           \
                    ::base::core::reportIgnoredAssertion(#condition, (message), __FILE__, __LINE__); \
            }                                                                                        \
        }                                                                                            \
    } while (false)

#define BASE_ASSERT(condition) BASE_ASSERT_MSG(condition, ::base::core::String())

#define BASE_FATAL_ASSERT(condition, message)                                                        \
    do {                                                                                             \
        if (::base::core::assertionsEnabled.load(std::memory_order_relaxed) && !(condition))         \
            ::base::core::fatalAssertionFailed(#condition, (message), __FILE__, __LINE__);           \
    } while (false)

#define BASE_ILLEGAL_STATE(reason) \
    ::base::core::abortWithMessage(::base::core::String("Illegal state: ") + (reason), __FILE__, __LINE__)
#define BASE_FATAL_STATE(reason) \
    ::base::core::abortWithMessage(::base::core::String("Fatal state: ") + (reason), __FILE__, __LINE__)
#define BASE_NOT_IMPLEMENTED(reason) \
    ::base::core::abortWithMessage(::base::core::String("Not implemented: ") + (reason), __FILE__, __LINE__)
