#include "base/core/threads/StoppableSleep.h"

namespace base::core {

bool StoppableSleep::sleepUntil(int64_t deadlineNanos)
{
    if (isStopped())
        return false;
    if (!mWake.waitUntilMonotonic(deadlineNanos))
        return !isStopped();
    mWake.release();
    return false;
}

void StoppableSleep::stop()
{
    if (!mStopped.exchange(true, std::memory_order_acq_rel))
        mWake.release();
}

void StoppableSleep::rearm()
{
    while (mWake.tryWait()) {}
    mStopped.store(false, std::memory_order_release);
}

} // namespace base::core
