// Crash reports.
//
// A program installs the crash filter right after setting its program tag.
// From then on a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or
// std::terminate runs the filter, which writes TAG.mdmp (our own report:
// signal, addresses, backtrace, threads, module map) and TAG.info (three
// lines: "Unhandled Exception", the exception code and the exception address
// in the codes of the original platform) in the current directory, created
// or overwritten, never through a link; when TAG.mdmp cannot be made (a link
// or a folder at the name), TAG-PID.mdmp and TAG-PID.info instead. On the
// output stream go "Crash dump created." and the information text; one line
// on the error stream always names the files written, or says that none
// could be made. Then the process ends with the original signal (SIGABRT
// after std::terminate).
//
// The signal handlers run on an alternate stack and make only
// async-signal-safe calls: no locks, no allocation, plain write(2).
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

namespace base::core {

inline constexpr uint32_t EXCEPTION_CODE_ACCESS_VIOLATION = 0xc0000005;       // SIGSEGV, SIGBUS
inline constexpr uint32_t EXCEPTION_CODE_ILLEGAL_INSTRUCTION = 0xc000001d;    // SIGILL
inline constexpr uint32_t EXCEPTION_CODE_INTEGER_DIVIDE_BY_ZERO = 0xc0000094; // SIGFPE
inline constexpr uint32_t EXCEPTION_CODE_FAIL_FAST = 0xc0000409;              // SIGABRT, std::terminate
inline constexpr uint32_t EXCEPTION_CODE_ASSERTION_FAILURE = 0xc0000420;      // fatal assertions
inline constexpr uint32_t EXCEPTION_CODE_CPP_EXCEPTION = 0xe06d7363;          // uncaught exception

struct ExceptionPointers {
    uint32_t exceptionCode = 0;
    // The instruction that faulted (or the caller for reports without a signal).
    uint64_t exceptionAddress = 0;
    int signalNumber = 0; // 0 when no signal is involved
    const siginfo_t* signalInfo = nullptr;
    const void* context = nullptr;     // the signal's ucontext_t
    const char* description = nullptr; // e.g. the uncaught exception's message
};

using CrashFilter = int32_t (*)(const ExceptionPointers* pointers);

// Writes the two crash files and answers 1. Safe inside a signal handler.
int32_t crashFilter(const ExceptionPointers* pointers);
// The same function under the name other programs use.
inline constexpr CrashFilter crashReportFilter = crashFilter;

// Installs the signal handlers (once) and the filter they call; a null
// filter leaves the handlers in place but writes nothing. Also gives the
// calling thread its alternate signal stack. Call at start-up.
void installUnhandledExceptionFilter(CrashFilter filter);

// Gives the calling thread an alternate signal stack of its own, so that a
// stack overflow on it still gets a report; freed when the thread ends.
void enableCrashReportStackForThread();

// A file that the filter removes before it writes anything, such as the name
// of a shared-memory section that must not outlive the process; an empty
// path (or one of 256 bytes or more) removes nothing. Start-up and teardown.
void setFileRemovedOnCrash(const std::string& path);

// The exception code reported for a signal.
uint32_t exceptionCodeForSignal(int signalNumber);

// Ends the process with abort() without writing a crash report.
[[noreturn]] void abortWithoutCrashReport();

} // namespace base::core
