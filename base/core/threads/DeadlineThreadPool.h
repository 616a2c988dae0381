// Workers that run tasks in deadline order, where a task may wait for another
// one (its dependency) to finish first. Submission is lock-free: tasks go on a
// stack that a producer thread moves into the deadline-ordered list.
//
// Locks: the pool's mutex guards the list; a task's own mutex guards its done
// flag and its successors. No thread holds both at once.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace base::core {

class DeadlineThreadPool : public NonCopyable, public NonMovable {
public:
    class Task : public RefCountable {
    public:
        // The deadline orders the list (smaller runs first); the dependency,
        // when given, must finish before this task runs.
        explicit Task(uint64_t deadline = 0, Task* dependency = nullptr) : mDeadline(deadline), mDependency(dependency)
        {
        }
        ~Task() override;

        virtual void run() = 0;
        // Called when the pool lets go of the task without running it (at
        // the pool's end), before it releases the task: a task that holds
        // what holds it breaks that hold here. The pool's thread.
        virtual void discarded() noexcept {}

        uint64_t getDeadline() const { return mDeadline; }
        // Before submission only.
        void setDeadline(uint64_t deadline) { mDeadline = deadline; }
        void setDependency(Task* dependency) { mDependency.reset(dependency); }

        // Set by submit. Any thread.
        bool isQueued() const { return mQueued.load(std::memory_order_acquire); }
        // Set once run has returned. Any thread.
        bool isDone();

    private:
        friend class DeadlineThreadPool;

        uint64_t mDeadline;
        Task* mNextSubmitted = nullptr;
        Task* mNext = nullptr;
        Task* mPrev = nullptr;
        SmartPtr<Task> mDependency;
        // Guards mDone and mSuccessor: the worker that finishes this task
        // and one that parks a dependent task behind it. Never held with the
        // pool's mMutex.
        std::mutex mMutex;
        bool mDone = false;
        std::atomic<bool> mQueued{false};
        // Tasks waiting for this one, linked through mNextSuccessor.
        SmartPtr<Task> mSuccessor;
        SmartPtr<Task> mNextSuccessor;
    };

    // Workers are named after the pool, a space and their number from 1; the
    // producer after the pool and " Producer". A worker count below 1 is
    // taken as 1.
    DeadlineThreadPool(const String& name, int32_t workerCount);
    // Stops and joins every thread; tasks not yet run are released unrun.
    ~DeadlineThreadPool();

    // Takes a reference on the task and hands it to the producer. Lock-free;
    // any thread. A task is submitted once.
    void submit(Task* task)
    {
        task->mQueued.store(true, std::memory_order_release);
        task->incrementRefCount();
        Task* head = mSubmitted.load(std::memory_order_relaxed);
        do {
            task->mNextSubmitted = head;
        } while (!mSubmitted.compare_exchange_weak(head, task, std::memory_order_release, std::memory_order_relaxed));
        mSemaphore.release(1);
    }

    int32_t getWorkerCount() const { return static_cast<int32_t>(mWorkers.size()); }
    // Tasks in the deadline list now (not running, not waiting for a
    // dependency). Takes the list lock; for tests and diagnostics.
    size_t getListedTaskCount();

private:
    void producerLoop();
    void workerLoop();
    // Both under mMutex; the list takes over the caller's reference.
    void insertFromTail(Task* task);
    void insertFromHead(Task* task);
    Task* unlinkHead();
    // Runs a task, marks it done and answers its waiting successors.
    SmartPtr<Task> runTask(Task* task);
    // Releases a task that will not run, with every task waiting for it.
    static void discard(Task* task);

    SmartPtr<Thread> mProducer;
    std::vector<SmartPtr<Thread>> mWorkers;
    std::atomic<Task*> mSubmitted{nullptr};
    Semaphore mSemaphore;
    // Guards the deadline list (mHead, mTail and the tasks' mNext and mPrev):
    // the producer inserts, the workers take; idle workers wait on mReady.
    std::mutex mMutex;
    std::condition_variable mReady;
    Task* mHead = nullptr;
    Task* mTail = nullptr;
    std::atomic<bool> mStopping{false};
};

} // namespace base::core
