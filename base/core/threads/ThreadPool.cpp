#include "base/core/threads/ThreadPool.h"

// Where the time went (28 tasks a batch, bench/bench_threadpool.cpp): with
// one semaphore unit per task, the submitter made a futex wake-up per task
// and workers slept between tasks of one batch; the idle wait slept on a
// condition variable. Once the system calls were gone, a shared queue and
// pending count cost more than 0.1 us a task in cache-line transfers with 8
// workers, hence the lanes. On a loaded machine the scheduler often puts a
// woken worker on its waker's processor, where either one spinning starves
// the other for the whole spin; sched_yield hands the processor to unrelated
// threads for a time slice and measured worse than sleeping. Tried and not
// kept: waking one worker that wakes the next (slower for long tasks), yields.

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/object/Utilities.h"
#include "base/core/system/Report.h"
#include "base/core/threads/FloatMode.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace base::core {

thread_local int32_t currentWorkerIndex = 0;

namespace {

// The pool whose worker runs on this thread; null elsewhere.
thread_local const ThreadPool* tWorkerPool = nullptr;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Sleeps while the word holds expected (returns at once otherwise, and on any
// wake-up or signal; the callers look again).
void futexWait(std::atomic<uint32_t>& word, uint32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& word, int32_t count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Calls done() between pauses until it answers true, SPIN_NANOS have passed,
// or keepSpinning() (asked at the end of every window) answers false; answers
// done()'s last answer. The clock is read every 32 pauses.
template <typename Done, typename KeepSpinning>
bool spinUntil(Done done, KeepSpinning keepSpinning)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::nanoseconds(ThreadPool::SPIN_NANOS);
    Clock::time_point windowEnd = start + std::chrono::nanoseconds(ThreadPool::SPIN_WINDOW_NANOS);
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done())
                return true;
            cpuPause();
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return done();
        if (now >= windowEnd) {
            if (!keepSpinning())
                return done();
            windowEnd = now + std::chrono::nanoseconds(ThreadPool::SPIN_WINDOW_NANOS);
        }
    }
}

} // namespace

ThreadPool::ThreadPool(const String& name, int32_t threadCount, int32_t priority) : mName(name)
{
    startThreads(threadCount, [this, priority](const String& threadName, int32_t index) {
        return new ThreadPoolThread(this, threadName, priority, index);
    });
}

ThreadPool::ThreadPool(const String& name, int32_t threadCount, const ThreadScheduling& scheduling) : mName(name)
{
    startThreads(threadCount, [this, scheduling](const String& threadName, int32_t index) {
        return new ThreadPoolThread(this, threadName, scheduling, index);
    });
}

template <typename MakeThread>
void ThreadPool::startThreads(int32_t threadCount, MakeThread makeThread)
{
    const int32_t count = threadCount < 1 ? 1 : threadCount;
    const int32_t laneCapacity = (ConcurrentQueue::DEFAULT_CAPACITY + count - 1) / count;
    mLanes.reserve(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n)
        mLanes.push_back(std::make_unique<Lane>(laneCapacity));
    mThreads.reserve(static_cast<size_t>(count));
    for (int32_t n = 1; n <= count; ++n) {
        StringBuilder threadName(mName);
        threadName.append(U'-') << n;
        SmartPtr<ThreadPoolThread> thread(makeThread(String(threadName), n - 1));
        mThreads.push_back(thread);
        thread->start();
    }
}

ThreadPool::~ThreadPool()
{
    mStopping.exchange(true);
    mWakeSequence.fetch_add(1, std::memory_order_seq_cst);
    futexWake(mWakeSequence, INT_MAX);
    for (auto& thread : mThreads)
        thread->join();
    mThreads.clear();
}

uint32_t ThreadPool::finishedCount() const
{
    uint32_t finished = 0;
    for (const auto& lane : mLanes)
        finished += lane->finished.load(std::memory_order_seq_cst);
    return finished;
}

uint32_t ThreadPool::takenCount() const
{
    uint32_t taken = 0;
    for (const auto& lane : mLanes)
        taken += lane->queue.getReadIndex();
    return taken;
}

bool ThreadPool::isIdle() const
{
    const uint32_t finished = finishedCount();
    return mSubmitted.load(std::memory_order_seq_cst) == finished;
}

int32_t ThreadPool::getPendingCount() const
{
    const uint32_t finished = finishedCount();
    return static_cast<int32_t>(mSubmitted.load(std::memory_order_seq_cst) - finished);
}

bool ThreadPool::isAnyQueued() const VANTOR_NONBLOCKING
{
    for (const auto& lane : mLanes) {
        if (!lane->queue.isEmpty())
            return true;
    }
    return false;
}

bool ThreadPool::runOne()
{
    const int32_t worker = currentWorkerIndex;
    const int32_t lane = worker < static_cast<int32_t>(mLanes.size()) ? worker : 0;
    return runOne(lane, tWorkerPool == this ? worker + 1 : 0, false);
}

bool ThreadPool::runOneRealtime() { return runOne(0, 0, true); }

bool ThreadPool::runOne(int32_t worker, int32_t processor, bool realtime)
{
    const auto laneCount = static_cast<int32_t>(mLanes.size());
    const auto take = [realtime](ConcurrentQueue& queue) {
        return static_cast<Task*>(realtime ? queue.popRealtime() : queue.pop());
    };
    auto* task = take(mLanes[static_cast<size_t>(worker)]->queue);
    // Another lane is looked at only when it holds a task (two lines read
    // instead of three).
    for (int32_t k = 1, lane = worker; k < laneCount && !task; ++k) {
        lane = lane + 1 == laneCount ? 0 : lane + 1;
        ConcurrentQueue& queue = mLanes[static_cast<size_t>(lane)]->queue;
        if (!queue.isEmpty())
            task = take(queue);
    }
    if (!task)
        return false;
    bool finished = false;
    try {
        finished = task->runOn(processor);
    } catch (const Exception& e) {
        // A task that failed keeps the pool's reference: who owns it is unknown.
        report(String("Exception in thread pool task: ") + e.getMessage());
    } catch (const std::exception& e) {
        report(String("Exception in thread pool task: ") + String(e.what()));
    }
    if (finished)
        task->decrementRefCount();
    mLanes[static_cast<size_t>(worker)]->finished.fetch_add(1, std::memory_order_seq_cst);
    if (mIdleWaiters.load(std::memory_order_seq_cst) > 0)
        wakeIdleWaitersIfIdle();
    return true;
}

void ThreadPool::refuseOne()
{
    mSubmitted.fetch_sub(1, std::memory_order_seq_cst);
    if (mIdleWaiters.load(std::memory_order_seq_cst) > 0)
        wakeIdleWaitersIfIdle();
}

void ThreadPool::wakeIdleWaitersIfIdle()
{
    if (!isIdle())
        return;
    mIdleSequence.fetch_add(1, std::memory_order_release);
    futexWake(mIdleSequence, INT_MAX);
}

void ThreadPool::waitForIdle()
{
    mWaitingCpu.store(sched_getcpu(), std::memory_order_relaxed);
    uint32_t progress = finishedCount() + takenCount();
    const bool idle = spinUntil([this] { return isIdle(); },
                                [&] {
                                    mWaitingCpu.store(sched_getcpu(), std::memory_order_relaxed);
                                    const uint32_t seen = finishedCount() + takenCount();
                                    const bool moved = seen != progress;
                                    progress = seen;
                                    return moved;
                                });
    if (!idle) {
        mIdleWaiters.fetch_add(1, std::memory_order_seq_cst);
        for (;;) {
            const uint32_t sequence = mIdleSequence.load(std::memory_order_seq_cst);
            if (isIdle())
                break;
            futexWait(mIdleSequence, sequence);
        }
        mIdleWaiters.fetch_sub(1, std::memory_order_relaxed);
    }
    mWaitingCpu.store(-1, std::memory_order_relaxed);
}

void ThreadPool::wakeSleeping(int32_t count)
{
    // A spinning worker sees the new sequence at once and makes the system
    // call instead of the submitter. Whoever of the two comes last (by the
    // order of the count and the spinner count) finds the wake-ups to do.
    mWakesToDo.fetch_add(count, std::memory_order_seq_cst);
    if (mSpinning.load(std::memory_order_seq_cst) > 0)
        return;
    // The woken workers may land on this processor; they must not spin there.
    mWaitingCpu.store(sched_getcpu(), std::memory_order_relaxed);
    doWakes();
}

void ThreadPool::doWakes()
{
    const int32_t count = mWakesToDo.exchange(0, std::memory_order_seq_cst);
    if (count > 0)
        futexWake(mWakeSequence, std::min(count, mSleeping.load(std::memory_order_relaxed)));
}

void ThreadPool::waitForWork()
{
    const uint32_t sequence = mWakeSequence.load(std::memory_order_acquire);
    if (isAnyQueued() || mStopping.load(std::memory_order_relaxed))
        return;
    // The stop advances the sequence as well.
    const auto woken = [&] { return mWakeSequence.load(std::memory_order_acquire) != sequence; };
    const auto alone = [&] { return sched_getcpu() != mWaitingCpu.load(std::memory_order_relaxed); };
    const auto spinAllowed = [&] { return mSpinAllowed.load(std::memory_order_relaxed); };
    bool wakeUp = false;
    if (spinAllowed() && alone()) {
        mSpinning.fetch_add(1, std::memory_order_seq_cst);
        spinUntil([&] { return woken() || !spinAllowed(); }, alone);
        mSpinning.fetch_sub(1, std::memory_order_seq_cst);
        doWakes();
        wakeUp = woken();
    }
    if (wakeUp)
        return;
    mSleeping.fetch_add(1, std::memory_order_seq_cst);
    if (mWakeSequence.load(std::memory_order_seq_cst) == sequence && !isAnyQueued() &&
        !mStopping.load(std::memory_order_relaxed))
        futexWait(mWakeSequence, sequence);
    mSleeping.fetch_sub(1, std::memory_order_relaxed);
}

ThreadPoolThread::ThreadPoolThread(ThreadPool* pool, const String& name, int32_t priority, int32_t index)
    : Thread(name, priority), mPool(pool), mIndex(index)
{
}

ThreadPoolThread::ThreadPoolThread(ThreadPool* pool, const String& name, const ThreadScheduling& scheduling,
                                   int32_t index)
    : Thread(name, 4), mPool(pool), mIndex(index)
{
    setScheduling(scheduling);
}

void ThreadPoolThread::run()
{
    const ScopedAudioFloatMode floatMode;
    currentWorkerIndex = mIndex;
    tWorkerPool = mPool;
    for (;;) {
        if (mPool->runOne(mIndex, mIndex + 1, false))
            continue;
        if (mPool->mStopping.load())
            break;
        mPool->waitForWork();
    }
}

} // namespace base::core
