/*
 * Submitted tasks pass from an atomic stack through the producer thread into a doubly linked list
 * sorted by deadline, and workers take its head. A worker whose task depends on an unfinished one
 * parks it in that dependency's successor slot and moves on; the worker that finishes the
 * dependency puts the parked tasks back into the list. The pool keeps a reference on a task
 * throughout and drops it once the task has run or been discarded. On destruction the threads are
 * joined before the leftovers are released.
 */
#include "base/core/threads/DeadlineThreadPool.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "base/core/threads/FloatMode.h"

#include <exception>

namespace base::core {

DeadlineThreadPool::Task::~Task() = default;

// Reading the flag under the task's mutex means that a caller who gets true also sees what run
// wrote. A task whose exception was reported counts as done; a discarded one does not.
bool DeadlineThreadPool::Task::isDone()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDone;
}

DeadlineThreadPool::DeadlineThreadPool(const String& name, int32_t workerCount)
{
    const int32_t count = workerCount < 1 ? 1 : workerCount;
    mWorkers.reserve(static_cast<size_t>(count));
    for (int32_t n = 1; n <= count; ++n) {
        StringBuilder workerName(name);
        workerName.append(U' ') << n;
        const std::string utf8 = String(workerName).toStdString();
        SmartPtr<Thread> worker(new LambdaThread([this] { workerLoop(); }, utf8.c_str(), 2));
        worker->start();
        mWorkers.push_back(worker);
    }
    const std::string producerName = (name + String(" Producer")).toStdString();
    mProducer.reset(new LambdaThread([this] { producerLoop(); }, producerName.c_str(), 2));
    mProducer->start();
}

DeadlineThreadPool::~DeadlineThreadPool()
{
    // The flag must be set before the semaphore unit is posted, so that the producer finds it when
    // it wakes and tests its loop condition.
    mStopping.store(true);
    mSemaphore.release(1);
    mProducer->join();
    {
        // Taking the mutex closes the gap between a worker testing its predicate and falling
        // asleep; a notification landing in that gap would be lost and the join would hang.
        std::lock_guard<std::mutex> lock(mMutex);
        mReady.notify_all();
    }
    for (auto& worker : mWorkers)
        worker->join();

    for (Task* task = mSubmitted.exchange(nullptr); task;) {
        Task* next = task->mNextSubmitted;
        task->mNextSubmitted = nullptr;
        discard(task);
        task = next;
    }
    while (Task* task = unlinkHead())
        discard(task);
    mWorkers.clear();
    mProducer = nullptr;
}

size_t DeadlineThreadPool::getListedTaskCount()
{
    std::lock_guard<std::mutex> lock(mMutex);
    size_t count = 0;
    for (Task* task = mHead; task; task = task->mNext)
        ++count;
    return count;
}

void DeadlineThreadPool::insertFromTail(Task* task)
{
    // Only strictly later deadlines are passed over: with 10, 20, 30 listed, a new 20 lands
    // between 20 and 30. If the walk ends at null, the task becomes the head.
    Task* after = mTail;
    while (after && after->mDeadline > task->mDeadline)
        after = after->mPrev;
    task->mPrev = after;
    task->mNext = after ? after->mNext : mHead;
    if (task->mNext)
        task->mNext->mPrev = task;
    else
        mTail = task;
    if (after)
        after->mNext = task;
    else
        mHead = task;
}

void DeadlineThreadPool::insertFromHead(Task* task)
{
    // Finds the same place as insertFromTail, behind equal deadlines, but walks from the other
    // end.
    Task* before = mHead;
    while (before && before->mDeadline <= task->mDeadline)
        before = before->mNext;
    task->mNext = before;
    task->mPrev = before ? before->mPrev : mTail;
    if (task->mPrev)
        task->mPrev->mNext = task;
    else
        mHead = task;
    if (before)
        before->mPrev = task;
    else
        mTail = task;
}

DeadlineThreadPool::Task* DeadlineThreadPool::unlinkHead()
{
    Task* task = mHead;
    if (!task)
        return nullptr;
    mHead = task->mNext;
    if (mHead)
        mHead->mPrev = nullptr;
    else
        mTail = nullptr;
    task->mNext = nullptr;
    task->mPrev = nullptr;
    return task;
}

void DeadlineThreadPool::producerLoop()
{
    while (!mStopping.load()) {
        Task* taken = mSubmitted.exchange(nullptr, std::memory_order_acquire);
        if (taken) {
            std::lock_guard<std::mutex> lock(mMutex);
            // Most recently submitted first.
            while (taken) {
                Task* next = taken->mNextSubmitted;
                taken->mNextSubmitted = nullptr;
                insertFromTail(taken);
                taken = next;
            }
            mReady.notify_all();
        }
        // Units are counted, so a submit that falls between the exchange and this wait is not
        // missed. Surplus units from a batch only cause passes that find the stack empty.
        mSemaphore.wait();
    }
}

SmartPtr<DeadlineThreadPool::Task> DeadlineThreadPool::runTask(Task* task)
{
    // Dropped before the run, so a finished dependency is not kept alive by the task that waited
    // for it.
    task->mDependency = nullptr;
    try {
        task->run();
    } catch (const Exception& e) {
        report(String("Exception in deadline pool task: ") + e.getMessage());
    } catch (const std::exception& e) {
        report(String("Exception in deadline pool task: ") + String(e.what()));
    }
    // Setting the flag and taking the successors share one lock: a worker parking a dependent task
    // either links it before this point or finds mDone set and runs it itself, so none is left
    // behind.
    std::lock_guard<std::mutex> lock(task->mMutex);
    task->mDone = true;
    return std::move(task->mSuccessor);
}

void DeadlineThreadPool::workerLoop()
{
    const ScopedAudioFloatMode floatMode;
    Task* current = nullptr; // holds the list's reference
    for (;;) {
        if (!current) {
            std::unique_lock<std::mutex> lock(mMutex);
            mReady.wait(lock, [this] { return mHead != nullptr || mStopping.load(); });
            if (mStopping.load())
                return;
            current = unlinkHead();
        }
        if (Task* dependency = current->mDependency.get()) {
            std::unique_lock<std::mutex> lock(dependency->mMutex);
            if (!dependency->mDone) {
                // Wait for the dependency: its successor chain takes over the reference.
                current->mNextSuccessor = std::move(dependency->mSuccessor);
                dependency->mSuccessor.reset(current);
                lock.unlock();
                // The list's reference goes only after the successor slot holds its own. Since the
                // unlock another worker may already be running this task, so nothing else in it is
                // touched.
                current->decrementRefCount();
                current = nullptr;
                continue;
            }
        }
        SmartPtr<Task> successors = runTask(current);
        current->decrementRefCount();
        current = nullptr;
        if (successors) {
            std::lock_guard<std::mutex> lock(mMutex);
            while (successors) {
                SmartPtr<Task> next = std::move(successors->mNextSuccessor);
                insertFromHead(successors.release());
                successors = std::move(next);
            }
            // Takes the earliest deadline, which need not be one of the successors. The list
            // cannot be empty, since at least one task was inserted under this same lock.
            current = unlinkHead();
            if (mHead)
                mReady.notify_all();
        }
    }
}

void DeadlineThreadPool::discard(Task* task)
{
    // A waiting task and its dependency hold each other (successor slot and
    // dependency): take the successors out, or the pair keeps itself alive.
    std::vector<Task*> pending{task};
    // A work list stands in for recursion along chains of waiting tasks. With B and then C parked
    // behind A, the slot links C to B; both are pushed and B is popped first, so the order is A,
    // B, C.
    while (!pending.empty()) {
        Task* t = pending.back();
        pending.pop_back();
        SmartPtr<Task> waiting;
        {
            std::lock_guard<std::mutex> lock(t->mMutex);
            waiting = std::move(t->mSuccessor);
        }
        while (waiting) {
            SmartPtr<Task> next = std::move(waiting->mNextSuccessor);
            waiting->mDependency = nullptr;
            pending.push_back(waiting.release());
            waiting = std::move(next);
        }
        t->discarded();
        t->decrementRefCount();
    }
}

} // namespace base::core
