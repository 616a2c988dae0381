// An event: waiters block until it is signalled.
//
// An auto-reset event lets one waiter through per signal; a manual-reset
// event stays signalled (letting every waiter through) until reset. After
// close, every wait returns false at once. Any thread may call any method.
#pragma once

#include "base/core/object/Object.h"

#include <condition_variable>
#include <mutex>

namespace base::core {

class Event : public Object {
public:
    explicit Event(bool manualReset = false, bool initiallySignalled = false)
        : mManualReset(manualReset), mSignalled(initiallySignalled)
    {
    }

    // Blocks without time limit; true when signalled, false once closed.
    bool wait();
    void signal();
    void reset();
    // Wakes every waiter; later waits and signals do nothing.
    void close();

private:
    // Guards mSignalled and mClosed; waiters wait on mCondition.
    std::mutex mMutex;
    std::condition_variable mCondition;
    const bool mManualReset;
    bool mSignalled;
    bool mClosed = false;
};

} // namespace base::core
