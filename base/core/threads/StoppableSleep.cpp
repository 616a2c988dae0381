/*
 * Waits for a deadline on a semaphore that holds a unit only after a stop, so getting the unit
 * means stopped and timing out means the deadline came.
 */
#include "base/core/threads/StoppableSleep.h"

#include "base/core/object/Exception.h"
#include "base/core/system/SystemError.h"
#include "base/core/text/String.h"
#include "base/core/threads/SemaphoreWait.h"

#include <ctime>

namespace base::core {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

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
    // A negative remainder would make an invalid timespec; 2500000000 splits into 2 s and
    // 500000000 ns.
    const int64_t nanos = deadlineNanos > 0 ? deadlineNanos : 0;
    const timespec due{static_cast<time_t>(nanos / kNanosPerSecond), static_cast<long>(nanos % kNanosPerSecond)};
    if (!semaphoreClockWait(&mWake, CLOCK_MONOTONIC, due))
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
    // Drained before the flag clears: a unit left behind would end the next sleep at once.
    while (sem_trywait(&mWake) == 0) {}
    mStopped.store(false, std::memory_order_release);
}

} // namespace base::core
