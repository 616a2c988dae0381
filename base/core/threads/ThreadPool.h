// A fixed set of workers that run short tasks in submission order, fed by a
// lock-free queue and a semaphore. Users submit a batch and wait until the
// pool is idle (the parallel processing of one audio block).
//
// Submitting and running take no lock; only the pending count's fall to zero
// and the idle wait use the mutex. Every worker runs with denormals flushed
// and floating-point exceptions masked.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "base/core/threads/ConcurrentQueue.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace base::core {

class ThreadPoolThread;

// The 0-based index of the pool worker running on this thread; 0 elsewhere.
extern thread_local int32_t currentWorkerIndex;

class ThreadPool : public NonCopyable, public NonMovable {
public:
    // Each submission takes a reference for the queue. A task whose run
    // answers true is released by the pool afterwards (a task handed over
    // with count 0 is deleted then); one that answers false belongs to its
    // submitter, which keeps it alive by other means (a member, say): its
    // count then only grows and never deletes it.
    class Task : public RefCountable {
    public:
        // Answers true when the pool's reference may be dropped, false when
        // the task belongs to its submitter (a task submitted several times).
        virtual bool run() = 0;
    };

    // Calls one member function without arguments; the pool drops its
    // reference afterwards.
    template <typename C, void (C::*Method)()>
    class MethodTask : public Task {
    public:
        explicit MethodTask(C* object) : mObject(object) {}
        bool run() override
        {
            (mObject->*Method)();
            return true;
        }

    private:
        C* mObject;
    };

    // Calls a member function once for each index 0 .. count - 1, shared by
    // every worker it is submitted to; the worker that completes the last
    // index releases the completion semaphore once. Owned by its submitter.
    // Reusable after completion through reset().
    template <typename C, void (C::*Method)(int32_t)>
    class ParallelFor : public Task {
    public:
        ParallelFor(C* object, int32_t count, Semaphore* completion)
            : mObject(object), mCount(count), mCompletion(completion)
        {
        }

        // Before the next round; no worker may be running it.
        void reset(int32_t count)
        {
            mCount = count;
            mNextIndex.store(0, std::memory_order_relaxed);
            mDoneCount.store(0, std::memory_order_relaxed);
        }

        bool run() override
        {
            for (;;) {
                const int32_t index = mNextIndex.fetch_add(1, std::memory_order_relaxed);
                if (index >= mCount)
                    break;
                (mObject->*Method)(index);
                if (mDoneCount.fetch_add(1, std::memory_order_acq_rel) + 1 == mCount)
                    mCompletion->release(1);
            }
            return false;
        }

    private:
        C* mObject;
        int32_t mCount;
        std::atomic<int32_t> mNextIndex{0};
        std::atomic<int32_t> mDoneCount{0};
        Semaphore* mCompletion;
    };

    // A thread count of 0 (or less) is taken as 1. Workers are named after the
    // pool, a hyphen and their number from 1.
    ThreadPool(const String& name, int32_t threadCount, int32_t priority);
    // Stops and joins every worker; tasks still queued are neither run nor
    // released.
    ~ThreadPool();

    // Queues a task and wakes one worker. Answers false when the queue is
    // full; the task is then left to the caller as it was (not deleted, even
    // with count 0). Any thread.
    bool submit(Task* task)
    {
        if (!enqueue(task))
            return false;
        mSemaphore.release(1);
        return true;
    }

    // Queues a task without waking a worker; wake them afterwards with
    // wakeWorkers(n) for a batch of n. Same failure as submit. Any thread.
    bool enqueue(Task* task)
    {
        task->incrementRefCount();
        mPending.fetch_add(1, std::memory_order_relaxed);
        if (mQueue.push(task))
            return true;
        task->revokeRefCount();
        finishOne();
        return false;
    }

    void wakeWorkers(int32_t count)
    {
        if (count > 0)
            mSemaphore.release(count);
    }

    // Waits until every submitted task has finished. Any thread but a worker.
    void waitUntilIdle()
    {
        if (mPending.load(std::memory_order_acquire) == 0)
            return;
        std::unique_lock<std::mutex> lock(mMutex);
        mIdle.wait(lock, [this] { return mPending.load(std::memory_order_acquire) == 0; });
    }

    // One worker step: runs the oldest queued task. Answers whether one ran.
    bool runOne();

    const String& getName() const { return mName; }
    int32_t getThreadCount() const { return static_cast<int32_t>(mThreads.size()); }
    int32_t getPendingCount() const { return mPending.load(std::memory_order_acquire); }

private:
    friend class ThreadPoolThread;

    void finishOne()
    {
        if (mPending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mMutex);
            mIdle.notify_all();
        }
    }

    String mName;
    std::vector<SmartPtr<ThreadPoolThread>> mThreads;
    ConcurrentQueue mQueue;
    Semaphore mSemaphore;
    // Only for mIdle: mPending is atomic, and the lock orders its last
    // decrement (a worker) with the check of a waiter in waitUntilIdle.
    std::mutex mMutex;
    std::condition_variable mIdle;
    std::atomic<int32_t> mPending{0};
    std::atomic<bool> mStopping{false};
};

class ThreadPoolThread : public Thread {
public:
    ThreadPoolThread(ThreadPool* pool, const String& name, int32_t priority, int32_t index);
    void run() override;

    int32_t getIndex() const { return mIndex; }

private:
    ThreadPool* mPool;
    int32_t mIndex;
};

} // namespace base::core
