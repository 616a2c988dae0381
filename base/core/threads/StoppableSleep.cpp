#include "base/core/threads/StoppableSleep.h"

#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/system/SystemError.h"
#include "base/core/text/String.h"

#include <cerrno>
#include <ctime>

namespace base::core {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

// Takes the unit, or waits for it until the absolute CLOCK_MONOTONIC
// deadline; answers whether it was taken.
bool takeUntil(sem_t& semaphore, int64_t deadlineNanos)
{
    const int64_t nanos = deadlineNanos > 0 ? deadlineNanos : 0;
    timespec due{};
    due.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond);
    due.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    for (;;) {
        if (sem_clockwait(&semaphore, CLOCK_MONOTONIC, &due) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == ETIMEDOUT)
            return false;
        BASE_FATAL_STATE("Failed to wait for semaphore");
    }
}

} // namespace

StoppableSleep::StoppableSleep()
{
    if (sem_init(&mWake, 0, 0) != 0)
        throw IOException(String("Could not initialize semaphore: ") + getLastErrorMessage());
}

StoppableSleep::~StoppableSleep() { sem_destroy(&mWake); }

bool StoppableSleep::sleepUntil(int64_t deadlineNanos)
{
    if (isStopped())
        return false;
    if (!takeUntil(mWake, deadlineNanos))
        return !isStopped();
    sem_post(&mWake);
    return false;
}

void StoppableSleep::stop()
{
    if (!mStopped.exchange(true, std::memory_order_acq_rel))
        sem_post(&mWake);
}

void StoppableSleep::rearm()
{
    while (sem_trywait(&mWake) == 0) {}
    mStopped.store(false, std::memory_order_release);
}

} // namespace base::core
