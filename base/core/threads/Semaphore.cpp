/*
 * Wraps a POSIX semaphore that is either the object's own unnamed one or a named one that
 * processes can share; mHandle points at whichever is in use, and posts and waits go through it.
 * The timed waits turn their argument into an absolute deadline and meet in semaphoreClockWait. A
 * creator of a named semaphore also tries to hold a shared file lock on it, which removeStaleNamed
 * probes to find abandoned ones. No lock guards mHandle, so createNamed and openNamed must not run
 * while another thread is using the object.
 */
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/SemaphoreWait.h"

#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "base/core/system/SystemError.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define VANTOR_SEMAPHORE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTOR_SEMAPHORE_TSAN 1
#endif
#endif
#ifdef VANTOR_SEMAPHORE_TSAN
// ThreadSanitizer follows sem_post (a release on the semaphore's address)
// but has no entry for sem_clockwait: the wait's acquire is told by hand.
extern "C" void __tsan_acquire(void* address);
#endif

namespace base::core {

namespace {
constexpr int64_t kNanosPerSecond = 1000000000;
} // namespace

// Because the deadline is absolute, starting over after a signal handler interrupts the wait does
// not lengthen it.
bool semaphoreClockWait(sem_t* handle, clockid_t clock, const timespec& deadline)
{
    for (;;) {
        if (sem_clockwait(handle, clock, &deadline) == 0) {
#ifdef VANTOR_SEMAPHORE_TSAN
            __tsan_acquire(handle);
#endif
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno == ETIMEDOUT)
            return false;
        BASE_FATAL_STATE("Failed to wait for semaphore");
    }
}

Semaphore::Semaphore()
{
    if (sem_init(&mAnonymous, 0, 0) != 0)
        throw IOException(String("Could not initialize semaphore: ") + getLastErrorMessage());
    mHandle = &mAnonymous;
}

Semaphore::~Semaphore() { releaseHandle(); }

// The creator of a named semaphore also unlinks its name, while an opener just closes its handle.
// The null handle left at the end makes a second call do nothing.
void Semaphore::releaseHandle() noexcept
{
    if (!mHandle)
        return;
    if (mHandle == &mAnonymous) {
        sem_destroy(mHandle);
    } else {
        sem_close(mHandle);
        if (mKind == KIND_CREATED && !mName.isEmpty())
            sem_unlink(std::string(1, '/').append(mName.toStdString()).c_str());
    }
    // Closing the descriptor gives up the shared lock, which happens only after the name has been
    // unlinked.
    if (mLockFd >= 0)
        ::close(mLockFd);
    mLockFd = -1;
    mHandle = nullptr;
}

void Semaphore::release(int32_t count) VANTOR_NONBLOCKING
{
    if (count < 0 || !mHandle)
        BASE_FATAL_STATE("Failed to release semaphore");
    // Units are posted one by one, so waiters may run before the last is out; a count of 0 posts
    // nothing.
    for (int32_t i = 0; i < count; ++i) {
        int posted = 0;
        // sem_post wakes a waiter, if any, and returns at once.
        VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, posted = sem_post(mHandle););
        if (posted != 0)
            BASE_FATAL_STATE("Failed to release semaphore");
    }
}

void Semaphore::wait()
{
    while (sem_wait(mHandle) != 0) {
        if (errno != EINTR)
            BASE_FATAL_STATE("Failed to wait for semaphore");
    }
}

bool Semaphore::tryWait() noexcept VANTOR_NONBLOCKING
{
    // EAGAIN: no unit; EINTR: none taken either, the caller asks again.
    // sem_trywait never sleeps.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, return sem_trywait(mHandle) == 0;);
}

bool Semaphore::waitFor(int64_t timeoutMillis)
{
    if (timeoutMillis < 0)
        timeoutMillis = 0;
    // Larger values would overflow the multiplication, so they saturate to INT64_MAX nanoseconds,
    // about 292 years.
    constexpr int64_t kMaxMillis = INT64_MAX / 1000000;
    return waitForNanos(timeoutMillis > kMaxMillis ? INT64_MAX : timeoutMillis * 1000000);
}

bool Semaphore::waitForNanos(int64_t timeoutNanos)
{
    if (timeoutNanos < 0)
        timeoutNanos = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Only the remainder below one second is added here, so the sum cannot overflow. At 5 s
    // 900000000 ns with a time-out of 1300000000 ns, nanos is 1200000000; one second carries over
    // and the deadline is 7 s 200000000 ns.
    const int64_t nanos = static_cast<int64_t>(now.tv_nsec) + timeoutNanos % kNanosPerSecond;
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(timeoutNanos / kNanosPerSecond + nanos / kNanosPerSecond);
    deadline.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    return semaphoreClockWait(mHandle, CLOCK_MONOTONIC, deadline);
}

bool Semaphore::waitUntil(uint64_t deadline)
{
    // The deadline counts nanoseconds from 1601. The offset to 1970 is about 1.16e19, too large
    // for int64_t, hence the cast before the multiplication. The wait uses the real-time clock, so
    // it follows changes to the system time.
    constexpr uint64_t kEpochOffset = static_cast<uint64_t>(kSecondsFrom1601To1970) * kNanosPerSecond;
    // A deadline before 1970 is long past: the epoch itself stands for it.
    const uint64_t unixNanos = deadline > kEpochOffset ? deadline - kEpochOffset : 0;
    timespec due{};
    due.tv_sec = static_cast<time_t>(unixNanos / kNanosPerSecond);
    due.tv_nsec = static_cast<long>(unixNanos % kNanosPerSecond);
    return semaphoreClockWait(mHandle, CLOCK_REALTIME, due);
}

void Semaphore::setHandle(sem_t* handle, const String& name, int32_t kind)
{
    // Must come first: releaseHandle reads the old mKind and mName to decide whether to unlink.
    releaseHandle();
    mHandle = handle;
    mName = name;
    mKind = kind;
}

namespace {
// Where the C library keeps named semaphores: one file each, "sem." + name.
constexpr const char* kSemaphoreDirectory = "/dev/shm/";

std::string namedSemaphorePath(const String& name)
{
    const std::string text = name.toStdString();
    // One path component under /dev/shm: no slashes of its own.
    if (text.empty() || text.find('/') != std::string::npos || text.size() > 240)
        throw IOException(String("Invalid semaphore name: ") + name);
    return std::string(1, '/').append(text);
}
} // namespace

void Semaphore::createNamed(const String& name, int32_t initialCount)
{
    const std::string path = namedSemaphorePath(name);
    // O_EXCL makes an existing name fail instead of being shared. A throw here leaves the current
    // handle in place.
    sem_t* handle = sem_open(path.c_str(), O_CREAT | O_EXCL, 0600, static_cast<unsigned>(initialCount));
    if (handle == SEM_FAILED)
        throw IOException(String("Could not create named semaphore \"") + name + "\": " + getLastErrorMessage());
    setHandle(handle, name, KIND_CREATED);
    // The creator's lock tells a live semaphore from one a killed process
    // left behind.
    mLockFd = ::open((std::string(kSemaphoreDirectory) + "sem." + path.substr(1)).c_str(), O_RDONLY | O_CLOEXEC);
    if (mLockFd >= 0)
        ::flock(mLockFd, LOCK_SH | LOCK_NB);
}

int32_t Semaphore::removeStaleNamed(const String& prefix, int64_t minimumAgeSeconds)
{
    const std::string start = "sem." + prefix.toStdString();
    DIR* directory = ::opendir(kSemaphoreDirectory);
    if (!directory)
        return 0;
    int32_t removed = 0;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string file = entry->d_name;
        if (file.compare(0, start.size(), start) != 0)
            continue;
        // O_NOFOLLOW refuses a symbolic link, so the checks below look at the directory entry
        // itself.
        const int fd = ::openat(::dirfd(directory), file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
        // The age leaves time between the creation and its lock.
        // Appending rather than "/" + substr: GCC 12 warns falsely of overlapping copies (-Wrestrict).
        std::string semaphore = "/";
        // Skips the four characters of "sem.": the file "sem.jobs" gives "/jobs", the form
        // sem_unlink takes.
        semaphore.append(file, 4);
        // The tests run left to right, so the name is unlinked only once the exclusive lock is
        // held. That lock fails at once while a creator's shared lock stands; the kernel drops the
        // shared one when its process ends.
        if (ours && now - st.st_ctime >= minimumAgeSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            sem_unlink(semaphore.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(directory);
    return removed;
}

bool Semaphore::removeNamed(const String& name)
{
    try {
        // An invalid name throws in namedSemaphorePath and is answered with false, just like a
        // name that cannot be unlinked.
        return sem_unlink(namedSemaphorePath(name).c_str()) == 0;
    } catch (const IOException&) {
        return false;
    }
}

void Semaphore::openNamed(const String& name)
{
    const std::string path = namedSemaphorePath(name);
    // Without O_CREAT a missing name fails and throws, and the object keeps its previous
    // semaphore.
    sem_t* handle = sem_open(path.c_str(), 0);
    if (handle == SEM_FAILED)
        throw IOException(String("Could not open named semaphore \"") + name + "\": " + getLastErrorMessage());
    setHandle(handle, name, KIND_OPENED);
}

} // namespace base::core
