/*
 * Two flags guarded by mMutex decide whether a waiter sleeps, and wait tests the closed flag
 * first, so closing wins even over a pending signal.
 */
#include "base/core/threads/Event.h"

namespace base::core {

bool Event::wait()
{
    std::unique_lock<std::mutex> lock(mMutex);
    mCondition.wait(lock, [&] { return mSignalled || mClosed; });
    if (mClosed)
        return false;
    // Cleared under the same lock that saw it set, so two signals before a wait let one waiter
    // through.
    if (!mManualReset)
        mSignalled = false;
    return true;
}

void Event::signal()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mClosed)
            return;
        mSignalled = true;
    }
    if (mManualReset)
        mCondition.notify_all();
    else
        mCondition.notify_one();
}

void Event::reset()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSignalled = false;
}

void Event::close()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mClosed = true;
    }
    mCondition.notify_all();
}

} // namespace base::core
