/*
 * Passes stop signals from a handler to ordinary code through one process-wide pipe.
 * installStopSignals makes the pipe and leaves the signals blocked on its caller, so nothing
 * arrives there until acceptStopSignals runs. takeStopSignal then empties the pipe, and
 * waitForStopSignal polls it first.
 */
#include "base/core/system/StopSignals.h"

#include "base/core/object/Exception.h"
#include "base/core/system/SystemError.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace base::core {

namespace {

// Written once, before the handlers are installed; read by them.
std::atomic<int> gWriteEnd{-1};
int gReadEnd = -1;
// Guards gReadEnd. The handler never takes it, as locking a mutex is not async-signal-safe; it
// reads only the atomic gWriteEnd.
std::mutex gInstallLock;

void onStopSignal(int signalNumber)
{
    // write may change errno, and the interrupted code may be about to read its own.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: a full pipe drops the byte; the loop has enough to act on.
    [[maybe_unused]] const ssize_t written = ::write(gWriteEnd.load(std::memory_order_relaxed), &byte, 1);
    errno = savedErrno;
}

sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

int readEnd()
{
    const std::lock_guard<std::mutex> guard(gInstallLock);
    return gReadEnd;
}

} // namespace

int installStopSignals()
{
    // Comes before the early return, so that a repeated call still blocks the signals on its own
    // thread.
    const sigset_t signals = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const std::lock_guard<std::mutex> guard(gInstallLock);
    if (gReadEnd >= 0)
        return gReadEnd;
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        throw IOException(String("Could not make the pipe of the stop signals: ") + getLastErrorMessage());
    // Stored before sigaction makes the handler reachable; a handler that found -1 would lose its
    // signal.
    gWriteEnd.store(ends[1], std::memory_order_release);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Set last, as a value of 0 or more marks the installation as done. When pipe2 fails it stays
    // -1, and a later call tries again.
    gReadEnd = ends[0];
    return gReadEnd;
}

void acceptStopSignals()
{
    const sigset_t signals = stopSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

int takeStopSignal()
{
    const int fd = readEnd();
    if (fd < 0)
        return 0;
    int first = 0;
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof(bytes));
        if (n < 0 && errno == EINTR)
            continue;
        // An empty pipe answers -1 at once instead of blocking, which ends the loop.
        if (n <= 0)
            return first;
        // Later bytes are read but ignored: SIGINT followed by SIGTERM answers SIGINT and leaves
        // nothing for the next call.
        if (first == 0)
            first = bytes[0];
    }
}

int waitForStopSignal(int timeoutMillis)
{
    const int fd = readEnd();
    if (fd < 0)
        return 0;
    pollfd entry{fd, POLLIN, 0};
    while (::poll(&entry, 1, timeoutMillis) < 0 && errno == EINTR) {}
    // After a timeout the pipe is empty and this answers 0.
    return takeStopSignal();
}

} // namespace base::core
