// A fixed set of workers that run short tasks, fed by lock-free queues. Users
// enqueue a batch, wake the workers and wait until the pool is idle (the
// parallel processing of one audio block).
//
// Lanes. Each worker has a lane: a queue and the count of tasks it has
// finished, each on lines of their own. Submitters deal tasks out to the
// lanes in turn, starting again at the first lane once the pool is found
// idle, so that the same task of every block tends to run on the same worker.
// A worker runs its own lane's tasks in submission order and, when it has
// none, the oldest task of the next lane that has one. No line is written by
// every worker for every task, and a submitter's pushes do not wait for lines
// that the workers have just written.
//
// Wake-ups. A worker without work spins, while its user allows it
// (allowSpinning: a batch has tasks still to come) and for at most
// SPIN_NANOS, watching the futex word mWakeSequence; then, or at once when
// spinning is not allowed, it counts itself in mSleeping, looks at the word
// and every lane once more and sleeps on the word. wakeWorkers(n) advances
// the word, which the spinning workers see, and only when some worker sleeps
// makes one system call that wakes at most n sleepers; when a worker is
// spinning, it makes the call instead of the submitter. Each side writes its
// counter and then reads the other's (sequentially consistent), so a task
// queued before wakeWorkers is seen by an awake worker or wakes a sleeping
// one: it is never left queued while every worker sleeps.
//
// A thread that is not a worker (a submitter waiting for its batch) may run
// tasks too (runOneRealtime): it runs them as the first lane's worker, and
// takes none whose producer has not yet published it (a worker, perhaps of
// lower priority, pre-empted in the middle of its push), so that it never
// waits for another thread.
//
// The pending count is the submitted count less the sum of the finished
// counts. The idle wait spins for at most the same bound, then counts itself
// in mIdleWaiters and sleeps on mIdleSequence; after a task a worker looks for
// idleness (and advances the word and wakes the waiters) only while a waiter
// sleeps, in the same write-then-read order.
//
// A spinning thread never holds the processor of a thread it waits for: the
// idle wait sleeps early after a window (SPIN_WINDOW_NANOS) in which no task
// was taken or finished, and a worker that finds itself on the processor of a
// waiting thread (mWaitingCpu; the scheduler often puts a woken worker beside
// its waker) sleeps at once instead of spinning.
//
// Submitting, running and waking take no lock. Every worker runs with
// denormals flushed and floating-point exceptions masked.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"
#include "base/core/threads/ConcurrentQueue.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace base::core {

class ThreadPoolThread;

// The 0-based index of the pool worker running on this thread; 0 elsewhere.
extern thread_local int32_t currentWorkerIndex;

class ThreadPool : public NonCopyable, public NonMovable {
public:
    // Each submission takes a reference for the pool. A task whose run
    // answers true is released by the pool afterwards (a task handed over
    // with count 0 is deleted then); one that answers false belongs to its
    // submitter, which keeps it alive by other means (a member, say): its
    // count then only grows and never deletes it.
    class Task : public RefCountable {
    public:
        // Answers true when the pool's reference may be dropped, false when
        // the task belongs to its submitter (a task submitted several times).
        virtual bool run() = 0;
        // What the pool calls: run on processing thread `processor`, 0 for a
        // thread that is not one of the pool's workers, else 1 + the
        // worker's index. By default run().
        virtual bool runOn(int32_t processor)
        {
            (void)processor;
            return run();
        }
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
    // Reusable after completion through reset(). Method is marked: a
    // real-time submitter runs its share itself (run).
    template <typename C, void (C::*Method)(int32_t) VANTOR_NONBLOCKING>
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

        bool run() VANTOR_NONBLOCKING override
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
    // pool, a hyphen and their number from 1, and run at the priority kind
    // (Thread.h), or with the scheduling given.
    ThreadPool(const String& name, int32_t threadCount, int32_t priority);
    ThreadPool(const String& name, int32_t threadCount, const ThreadScheduling& scheduling);
    // Stops and joins every worker; tasks still queued are neither run nor
    // released. The lanes hold ConcurrentQueue::DEFAULT_CAPACITY tasks
    // between them (each lane a power of two).
    ~ThreadPool();

    // How long a worker without work (while spinning is allowed), or the idle
    // wait, spins at most before it sleeps: long enough to bridge the gaps
    // between the batches of one block.
    static constexpr int64_t SPIN_NANOS = 50000;
    // Spinning is reconsidered once per window (see above).
    static constexpr int64_t SPIN_WINDOW_NANOS = 5000;

    // Queues a task and wakes one worker. Answers false when every lane is
    // full; the task is then left to the caller as it was (not deleted, even
    // with count 0). Any thread.
    bool submit(Task* task)
    {
        if (!enqueue(task))
            return false;
        wakeWorkers(1);
        return true;
    }

    // Queues a task without waking a worker (one already awake may run it);
    // wake them afterwards with wakeWorkers(n) for a batch of n. Same failure
    // as submit. Any thread.
    bool enqueue(Task* task) VANTOR_NONBLOCKING
    {
        task->incrementRefCount();
        mSubmitted.fetch_add(1, std::memory_order_relaxed);
        // Concurrent submitters may both take one lane: any lane is right.
        const int32_t laneCount = static_cast<int32_t>(mLanes.size());
        int32_t lane = mNextLane.load(std::memory_order_relaxed);
        for (int32_t tried = 0; tried < laneCount; ++tried) {
            const int32_t next = lane + 1 == laneCount ? 0 : lane + 1;
            if (mLanes[static_cast<size_t>(lane)]->queue.push(task)) {
                mNextLane.store(next, std::memory_order_relaxed);
                return true;
            }
            lane = next;
        }
        task->revokeRefCount();
        // Wakes the idle waiters, if any (a futex wake-up).
        VANTOR_REALTIME_ESCAPE(FUTEX_WAKE, refuseOne(););
        return false;
    }

    // Wakes the workers for tasks already queued: the spinning ones and at
    // most count sleeping ones. Any thread.
    void wakeWorkers(int32_t count) VANTOR_NONBLOCKING
    {
        if (count <= 0)
            return;
        mWakeSequence.fetch_add(1, std::memory_order_seq_cst);
        if (const int32_t sleeping = mSleeping.load(std::memory_order_seq_cst); sleeping > 0)
            VANTOR_REALTIME_ESCAPE(FUTEX_WAKE, wakeSleeping(count < sleeping ? count : sleeping););
    }

    // Lets the spinning workers see tasks already queued, waking no sleeping
    // one. Any thread.
    void wakeSpinningWorkers() VANTOR_NONBLOCKING { mWakeSequence.fetch_add(1, std::memory_order_seq_cst); }

    // Whether workers without work spin (see above); off at first. One user
    // at a time: the one whose batch is running. Any thread.
    void allowSpinning(bool allowed) VANTOR_NONBLOCKING { mSpinAllowed.store(allowed, std::memory_order_relaxed); }

    // Waits until every submitted task has finished. Any thread but a worker.
    void waitUntilIdle()
    {
        if (!isIdle())
            waitForIdle();
        mNextLane.store(0, std::memory_order_relaxed);
    }

    // One worker step: runs the oldest task of the calling worker's lane (the
    // first lane's on a thread that is not a worker), or else of the next
    // lane that has one, on the caller's processor (Task::runOn). Answers
    // whether one ran.
    bool runOne();
    // The same for a thread that is not a worker, taking only tasks that are
    // published (see above).
    bool runOneRealtime();

    // Whether a lane holds a task, counting one whose push is not finished.
    // A snapshot. Any thread.
    bool isAnyQueued() const VANTOR_NONBLOCKING;

    const String& getName() const { return mName; }
    int32_t getThreadCount() const { return static_cast<int32_t>(mThreads.size()); }
    int32_t getPendingCount() const;

private:
    friend class ThreadPoolThread;

    struct Lane {
        explicit Lane(int32_t capacity) : queue(capacity) {}
        ConcurrentQueue queue;
        // Tasks that this lane's worker has finished, its own or taken from
        // other lanes; written by that worker (the first lane's also by the
        // threads that are not workers).
        alignas(64) std::atomic<uint32_t> finished{0};
    };

    // The finished counts are read before the submitted count: every task
    // they count was submitted before, so the two agree only at a moment when
    // nothing was pending.
    uint32_t finishedCount() const;
    uint32_t takenCount() const;
    bool isIdle() const;
    template <typename MakeThread>
    void startThreads(int32_t threadCount, MakeThread makeThread);
    // Takes from lane worker's queue first; the task runs on processor
    // (Task::runOn).
    bool runOne(int32_t worker, int32_t processor, bool realtime);
    // A refused task leaves the submitted count again.
    void refuseOne();
    void wakeIdleWaitersIfIdle();
    void wakeSleeping(int32_t count);
    // Makes the wake-ups left to the spinning workers, if any are left.
    void doWakes();
    void waitForIdle();
    // Worker side, after finding no task: returns when one may be there (a
    // lane is not empty, or a wake-up came) or the pool stops.
    void waitForWork();

    String mName;
    std::vector<SmartPtr<ThreadPoolThread>> mThreads;
    std::vector<std::unique_ptr<Lane>> mLanes;
    // Written by submitters only.
    alignas(64) std::atomic<uint32_t> mSubmitted{0};
    std::atomic<int32_t> mNextLane{0};
    // Read by every worker after each task; written when the idle wait sleeps
    // and when it is woken.
    alignas(64) std::atomic<int32_t> mIdleWaiters{0};
    std::atomic<uint32_t> mIdleSequence{0};
    // Read by every spinning worker and each wake; written when a worker
    // falls asleep or wakes.
    alignas(64) std::atomic<uint32_t> mWakeSequence{0};
    std::atomic<int32_t> mSleeping{0};
    // Workers spinning, and wake-ups left to them by wakeWorkers.
    std::atomic<int32_t> mSpinning{0};
    std::atomic<int32_t> mWakesToDo{0};
    std::atomic<bool> mStopping{false};
    // Read by every spinning worker; written twice a batch.
    alignas(64) std::atomic<bool> mSpinAllowed{false};
    // The processor of a thread that waits for the workers, or -1.
    std::atomic<int32_t> mWaitingCpu{-1};
};

class ThreadPoolThread : public Thread {
public:
    ThreadPoolThread(ThreadPool* pool, const String& name, int32_t priority, int32_t index);
    ThreadPoolThread(ThreadPool* pool, const String& name, const ThreadScheduling& scheduling, int32_t index);
    void run() override;

    int32_t getIndex() const { return mIndex; }

private:
    ThreadPool* mPool;
    int32_t mIndex;
};

} // namespace base::core
