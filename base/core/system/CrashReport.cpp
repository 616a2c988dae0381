// Crash reports. Everything reachable from the signal handler is
// async-signal-safe: fixed buffers, raw system calls, no locks. backtrace()
// is called once at installation so that its unwinder is loaded before a
// crash needs it.
#include "base/core/system/CrashReport.h"

#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace base::core {

namespace {

constexpr int HANDLED_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Used for both mmap and munmap, so the two stay equal. The report's buffers live here:
// writeThreads holds 4096 bytes while copyFile below it holds another 4096.
constexpr size_t ALT_STACK_SIZE = 64 * 1024;

// Null until a filter is installed. The handlers load it at the moment of the crash, so a later
// installation takes effect without touching the handlers.
std::atomic<CrashFilter> gFilter{nullptr};
std::atomic<bool> gHandlersInstalled{false};
// The thread writing a report; other crashing threads wait for the end.
std::atomic<long> gReportingThread{0};

long currentThreadId() { return ::syscall(SYS_gettid); }

// ---------------------------------------------------------------- signal-safe text

class Text {
public:
    // Null adds nothing, and text past 511 characters is dropped silently. The terminator is
    // written on each call, so c_str() is valid after a cut as well.
    Text& add(const char* s)
    {
        while (s && *s && mLength < sizeof(mBuffer) - 1)
            mBuffer[mLength++] = *s++;
        mBuffer[mLength] = 0;
        return *this;
    }
    Text& addChar(char c)
    {
        const char s[2] = {c, 0};
        return add(s);
    }
    Text& addDecimal(int64_t value)
    {
        // Room enough for the 19 digits of the largest 64-bit magnitude; the sign goes straight to
        // the buffer.
        char digits[24];
        int n = 0;
        // Negated as unsigned, because the most negative int64_t has no positive counterpart: its
        // magnitude 9223372036854775808 fits only in uint64_t.
        uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        // Runs at least once, so that 0 gives "0". Digits come lowest first: 407 is stored as 7,
        // 0, 4 and added from the back.
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0)
            addChar('-');
        while (n > 0)
            addChar(digits[--n]);
        return *this;
    }
    // "0x" and exactly digitCount lower-case digits.
    Text& addHex(uint64_t value, int digitCount)
    {
        add("0x");
        // Highest digit first: addHex(0x1f, 4) shifts by 12, 8, 4 and 0 and adds "0x001f". Digits
        // above digitCount are dropped.
        for (int k = digitCount - 1; k >= 0; --k)
            addChar("0123456789abcdef"[(value >> (4 * k)) & 0xF]);
        return *this;
    }
    const char* c_str() const { return mBuffer; }
    size_t length() const { return mLength; }

private:
    char mBuffer[512] = {};
    size_t mLength = 0;
};

// write may take only part of the data, so the loop moves on by what was taken. A call interrupted
// by a signal is repeated; a result of 0 counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool writeText(int fd, const Text& t) { return writeAll(fd, t.c_str(), t.length()); }
bool writeText(int fd, const char* s) { return writeAll(fd, s, std::strlen(s)); }

// Copies a file (a /proc entry) into fd.
bool copyFile(const char* path, int fd)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return writeText(fd, "(not readable)\n");
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // The write comes before "&& ok", so later chunks are still tried after one has failed,
        // while the failure stays in the result.
        ok = writeAll(fd, buffer, static_cast<size_t>(n)) && ok;
    }
    ::close(in);
    return ok;
}

const char* signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Head of one record as the getdents64 system call lays it out. The name runs on past its one
// declared byte up to a terminator, so records are stepped over by length, not by sizeof.
struct LinuxDirent64 {
    uint64_t ino;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Lists the threads with the raw system call, since opendir would allocate memory inside a signal
// handler.
bool writeThreads(int fd)
{
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return writeText(fd, "(not readable)\n");
    bool ok = true;
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        // One call fills the buffer with several records of different sizes. The outer loop asks
        // again until the kernel has no more.
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            at += entry->length;
            // Leaves out "." and ".."; the other entries are named by thread id.
            if (entry->name[0] == '.')
                continue;
            Text t;
            t.add("Thread ").add(entry->name).add(": ");
            ok = writeText(fd, t) && ok;
            Text comm;
            comm.add("/proc/self/task/").add(entry->name).add("/comm");
            // The kernel ends comm with a newline, which also ends the "Thread" line begun above.
            ok = copyFile(comm.c_str(), fd) && ok;
        }
    }
    ::close(dir);
    return ok;
}

// Writes the sections in order and goes on after a failed one, so a damaged report still holds as
// much as possible. The result is true only if no step reported a failure. The short sections each
// use a fresh Text, so its length limit applies to each of them separately.
bool writeReport(int fd, const ExceptionPointers& p)
{
    bool ok = true;
    Text head;
    head.add("Crash report\nProcess: ").addDecimal(getpid());
    head.add("\nProgram tag: ").add(processTagUtf8());
    head.add("\nCrashing thread: ").addDecimal(currentThreadId());
    head.add("\nException code: ").addHex(p.exceptionCode, 8);
    head.add("\nException address: ").addHex(p.exceptionAddress, 16).add("\n");
    ok = writeText(fd, head) && ok;
    if (p.signalNumber != 0) {
        Text s;
        s.add("Signal: ").addDecimal(p.signalNumber).add(" (").add(signalName(p.signalNumber)).add(")");
        if (p.signalInfo) {
            s.add(", code ").addDecimal(p.signalInfo->si_code);
            s.add("\nFault address: ").addHex(reinterpret_cast<uintptr_t>(p.signalInfo->si_addr), 16);
        }
        s.add("\n");
        ok = writeText(fd, s) && ok;
    }
#if defined(__x86_64__)
    if (p.context) {
        const auto* uc = static_cast<const ucontext_t*>(p.context);
        const greg_t* r = uc->uc_mcontext.gregs;
        Text regs;
        regs.add("Registers: rip ").addHex(static_cast<uint64_t>(r[REG_RIP]), 16);
        regs.add(" rsp ").addHex(static_cast<uint64_t>(r[REG_RSP]), 16);
        regs.add(" rbp ").addHex(static_cast<uint64_t>(r[REG_RBP]), 16).add("\n");
        ok = writeText(fd, regs) && ok;
    }
#endif
    // Goes straight to the file, so a long description isn't cut by Text's buffer.
    if (p.description) {
        ok = writeText(fd, "Description: ") && ok;
        ok = writeText(fd, p.description) && ok;
        ok = writeText(fd, "\n") && ok;
    }
    ok = writeText(fd, "\nBacktrace:\n") && ok;
    void* frames[128];
    // Together with backtrace_symbols_fd, which writes to the descriptor itself; backtrace_symbols
    // would allocate its result.
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
    ok = writeText(fd, "\nThreads:\n") && ok;
    ok = writeThreads(fd) && ok;
    ok = writeText(fd, "\nModules:\n") && ok;
    ok = copyFile("/proc/self/maps", fd) && ok;
    return ok;
}

int openForWriting(const Text& base, const char* extension)
{
    // Works on a copy, so base stays without an extension and can serve for the next file.
    Text name = base;
    name.add(extension);
    // Owner-only, and never through a link planted at the name: the report
    // holds the process's memory map and stack contents.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::fchmod(fd, 0600); // a report left by an earlier run keeps its mode otherwise
    return fd;
}

// Opens TAG.mdmp, or TAG-PID.mdmp when that cannot be made (a link or a
// folder at its name), and leaves the name without its extension in base;
// when neither can be made, says so on the error stream and answers -1.
int openDump(Text& base)
{
    base.add(processTagUtf8());
    int dump = openForWriting(base, ".mdmp");
    if (dump >= 0)
        return dump;
    // Kept for the error line, since base changes next. With tag "app" and process 42 the names
    // tried are "app.mdmp" and then "app-42.mdmp", and base ends as "app-42".
    Text first = base;
    base.addChar('-').addDecimal(::getpid());
    dump = openForWriting(base, ".mdmp");
    if (dump < 0) {
        Text line;
        line.add("No crash report: neither ").add(first.c_str()).add(".mdmp nor ").add(base.c_str());
        writeText(STDERR_FILENO, line.add(".mdmp could be created\n"));
    }
    return dump;
}

// The file the filter removes first (setFileRemovedOnCrash).
char gRemovedOnCrash[256] = {};
// Raised only once the path is complete. The release store and the acquire load in crashFilter
// make the buffer's bytes visible along with the flag.
std::atomic<bool> gRemovesOnCrash{false};

// ---------------------------------------------------------------- handlers

// Answers false when another thread already writes a report; true for the
// first claim. A second claim by the same thread (a fault inside the filter)
// also answers false and sets recursive.
bool claimReport(bool& recursive)
{
    // Zero stands for no claim, as no thread has the id 0. The claim is never given back: a
    // process writes at most one report.
    long expected = 0;
    const long self = currentThreadId();
    if (gReportingThread.compare_exchange_strong(expected, self))
        return true;
    // The failed exchange has put the holder's id into expected.
    recursive = expected == self;
    return false;
}

// Parks a thread that crashed while another one reports. If it returned, the faulting instruction
// would run again or the process could end before the report is complete. The loop is needed
// because a signal can cut the sleep short.
[[noreturn]] void waitForProcessEnd()
{
    for (;;) {
        const timespec second{1, 0};
        ::nanosleep(&second, nullptr);
    }
}

void endWithSignal(int signalNumber)
{
    ::signal(signalNumber, SIG_DFL);
    // Pending until the handler returns (the signal is blocked while it
    // runs); a faulting instruction also faults again.
    ::raise(signalNumber);
}

// Claims the report, describes the signal, runs the filter and then ends the process by the same
// signal, so that the parent sees the true cause of death.
void onSignal(int signalNumber, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    bool recursive = false;
    if (!claimReport(recursive)) {
        // The filter itself has crashed on this thread. Waiting would hang for ever, as this is
        // the thread the others wait for.
        if (recursive) {
            endWithSignal(signalNumber);
            return;
        }
        waitForProcessEnd();
    }
    ExceptionPointers p;
    p.exceptionCode = exceptionCodeForSignal(signalNumber);
    p.signalNumber = signalNumber;
    p.signalInfo = info;
    p.context = context;
#if defined(__x86_64__)
    if (context)
        p.exceptionAddress = static_cast<uint64_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    if (CrashFilter filter = gFilter.load())
        filter(&p);
    errno = savedErrno;
    endWithSignal(signalNumber);
}

// Runs as an ordinary function rather than in a signal handler, so it may allocate and use
// std::string. It shares the claim with onSignal, so a terminate and a signal on two threads give
// one report.
void onTerminate()
{
    bool recursive = false;
    if (!claimReport(recursive)) {
        if (recursive)
            abortWithoutCrashReport();
        waitForProcessEnd();
    }
    char description[512] = "std::terminate without an active exception";
    uint32_t code = EXCEPTION_CODE_FAIL_FAST;
    if (std::exception_ptr current = std::current_exception()) {
        code = EXCEPTION_CODE_CPP_EXCEPTION;
        // Remains the whole text when the exception matches none of the named types below.
        std::string text = "Uncaught exception";
        try {
            // Throwing it again is the way to learn the type of an exception held in an
            // exception_ptr.
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text = std::string("Uncaught exception: ") + e.what();
        } catch (const Exception& e) {
            text = std::string("Uncaught exception: ") + e.getMessage().toStdString();
        } catch (const AssertionFailedException& e) {
            text = std::string("Uncaught assertion: ") + e.getText().toStdString();
        } catch (...) {
        }
        // strncpy adds no terminator when the text fills the space, hence the explicit zero.
        // Longer messages are cut to 511 bytes.
        std::strncpy(description, text.c_str(), sizeof(description) - 1);
        description[sizeof(description) - 1] = 0;
    }
    ExceptionPointers p;
    p.exceptionCode = code;
    p.exceptionAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    p.description = description;
    if (CrashFilter filter = gFilter.load())
        filter(&p);
    abortWithoutCrashReport();
}

// Owns the thread's alternate stack. It is disabled before its memory is unmapped; otherwise a
// signal in between would be delivered onto memory that is gone.
struct AltStack {
    void* mMemory = nullptr;
    ~AltStack()
    {
        if (!mMemory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(mMemory, ALT_STACK_SIZE);
    }
};

// Thread-local, so the destructor runs as each thread that used it ends.
thread_local AltStack tAltStack;

} // namespace

// Several causes share a code: SIGSEGV and SIGBUS give 0xc0000005, and SIGABRT falls to the
// default together with unknown signals.
uint32_t exceptionCodeForSignal(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV:
    case SIGBUS: return EXCEPTION_CODE_ACCESS_VIOLATION;
    case SIGILL: return EXCEPTION_CODE_ILLEGAL_INSTRUCTION;
    case SIGFPE: return EXCEPTION_CODE_INTEGER_DIVIDE_BY_ZERO;
    default: return EXCEPTION_CODE_FAIL_FAST;
    }
}

int32_t crashFilter(const ExceptionPointers* pointers)
{
    if (gRemovesOnCrash.load(std::memory_order_acquire))
        ::unlink(gRemovedOnCrash);
    // A null argument still gives a report, with code and address 0 and no signal section.
    const ExceptionPointers none;
    const ExceptionPointers& p = pointers ? *pointers : none;
    Text base;
    const int dump = openDump(base);
    // openDump has already told the error stream. The answer is 1 here as well, so it doesn't show
    // whether a report exists.
    if (dump < 0)
        return 1;
    const bool written = writeReport(dump, p);
    writeText(STDOUT_FILENO, written ? "Crash dump created.\n" : "Failed to create crash dump.\n");
    ::close(dump);

    Text info;
    info.add("Unhandled Exception\nExceptionCode:").addHex(p.exceptionCode, 8);
    info.add("\nExceptionAddress:").addHex(p.exceptionAddress, 16);
    // Uses the base that openDump settled on, so both files carry the process id or neither does.
    const int infoFile = openForWriting(base, ".info");
    if (infoFile >= 0) {
        writeText(infoFile, info);
        ::close(infoFile);
    }
    // Added after the file was written: the file ends without a newline, the output stream gets
    // one.
    info.add("\n");
    writeText(STDOUT_FILENO, info);

    Text line;
    // For base "app" a full success reads "Crash report written to app.mdmp and app.info"; any
    // failed step in the report turns "written to" into "cut short in".
    line.add("Crash report ").add(written ? "written to " : "cut short in ").add(base.c_str()).add(".mdmp");
    line.add(infoFile >= 0 ? " and " : "; no ")
        .add(base.c_str())
        .add(infoFile >= 0 ? ".info\n" : ".info could be created\n");
    writeText(STDERR_FILENO, line);
    return 1;
}

void setFileRemovedOnCrash(const std::string& path)
{
    // Lowered before the buffer changes, so a crash that checks it during the copy doesn't act on
    // a half-written path. It stays down when the new path is empty or too long.
    gRemovesOnCrash.store(false, std::memory_order_release);
    if (path.empty() || path.size() >= sizeof(gRemovedOnCrash))
        return;
    std::memcpy(gRemovedOnCrash, path.c_str(), path.size() + 1);
    gRemovesOnCrash.store(true, std::memory_order_release);
}

void enableCrashReportStackForThread()
{
    if (tAltStack.mMemory)
        return;
    void* memory = ::mmap(nullptr, ALT_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Failure is silent here and below: the thread goes on without an alternate stack, and its
    // handlers run on the normal one.
    if (memory == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = ALT_STACK_SIZE;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, ALT_STACK_SIZE);
        return;
    }
    // Recorded only after sigaltstack has accepted it, so the destructor never disables a stack
    // that this code didn't install.
    tAltStack.mMemory = memory;
}

void installUnhandledExceptionFilter(CrashFilter filter)
{
    // Stored before the handlers exist, so the first signal already finds it. Later calls replace
    // the filter and stop at the exchange below.
    gFilter.store(filter);
    enableCrashReportStackForThread();
    if (gHandlersInstalled.exchange(true))
        return;
    // Loads the unwinder now rather than inside a signal handler.
    void* frames[4];
    ::backtrace(frames, 4);
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    // Without SA_ONSTACK the alternate stack would go unused, and a stack overflow would leave the
    // handler no room to run.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Blocks no further signals, so a different fault inside the filter still reaches onSignal and
    // is recognised there as recursive.
    sigemptyset(&action.sa_mask);
    for (int s : HANDLED_SIGNALS)
        ::sigaction(s, &action, nullptr);
    std::set_terminate(onTerminate);
}

// The default action is restored first; otherwise abort's SIGABRT would enter onSignal.
void abortWithoutCrashReport()
{
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

} // namespace base::core
