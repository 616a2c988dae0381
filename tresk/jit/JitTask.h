// One compilation of the JIT pool: the cache entry, the prototype the worker
// fills, the task's place in the pool's pending or running list, and the
// state that waiters sleep on.
//
// Threads: the requester creates it (under the pool's locks), one worker
// compiles it, any number of threads wait on it. The state and the error text
// are written by the worker alone, the error before the state (release);
// waitUntilFinished reads the state under the task's mutex, and the worker
// wakes waiters under that mutex after the pool filed the outcome, so a
// waiter that saw an unfinished state and went to sleep is always woken.
#pragma once

#include "tresk/lang/ComponentInterface.h"

#include "base/core/object/Object.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace tresk_cache {
class TreskCompilerCacheEntry;
}

namespace tresk::jit {

class JitTask : public base::core::RefCountable {
public:
    static constexpr int32_t STATE_QUEUED = 0;
    static constexpr int32_t STATE_COMPILING = 1;
    static constexpr int32_t STATE_DONE = 2;
    static constexpr int32_t STATE_FAILED = 3;

    // A queued task for the entry, whose IR text (UTF-8) is irText, with a
    // fresh prototype without Descriptor.
    JitTask(tresk_cache::TreskCompilerCacheEntry* entry, std::string irText);
    ~JitTask() override;

    tresk_cache::TreskCompilerCacheEntry* getEntry() const { return mEntry.get(); }
    const std::string& getIrText() const { return mIrText; }
    tresk::lang::ComponentInterface* getComponent() const { return mComponent.get(); }

    // Any thread; acquire.
    int32_t getState() const { return mState.load(std::memory_order_acquire); }
    bool isFinished() const { return getState() >= STATE_DONE; }
    // Valid once the state is STATE_FAILED: the compiler's message.
    const std::string& getError() const { return mError; }

    // Worker thread only.
    void setState(int32_t state) { mState.store(state, std::memory_order_release); }
    void fail(std::string error)
    {
        mError = std::move(error);
        setState(STATE_FAILED);
    }

    // Blocks until the task is done or failed; answers the final state. Never
    // called while a pool mutex is held.
    int32_t waitUntilFinished();
    // Wakes every waiter (worker, after the pool filed the outcome).
    void wakeWaiters();

private:
    friend class JitPool;

    base::core::SmartPtr<tresk_cache::TreskCompilerCacheEntry> mEntry;
    std::string mIrText;
    base::core::SmartPtr<tresk::lang::ComponentInterface> mComponent;
    // Links of the pool list that holds the task; guarded by the pool's queue
    // mutex.
    base::core::SmartPtr<JitTask> mNext;
    base::core::SmartPtr<JitTask> mPrevious;
    std::mutex mMutex;
    std::condition_variable_any mCondition;
    std::atomic<int32_t> mState{STATE_QUEUED};
    std::string mError;
};

} // namespace tresk::jit
