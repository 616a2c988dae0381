// The thread on which models live.
//
// It runs posted runnables one after another and, when it has a period,
// calls onThreadPeriod of every registered object manager once per period.
// Other threads hand work to it only by posting; the models are used only
// on it.
//
// Posting: the runnable goes onto a bounded lock-free ring and the semaphore
// is released once. When the ring is full (the loop has stalled behind
// 65,536 waiting runnables) the runnable goes onto an overflow list under a
// mutex instead, and from then on every post does, until the loop has
// drained that list, so that each poster's runnables still run in posting
// order. The first runnable of each overflow writes one line to the error
// stream; getOverflowCount counts them all. Nothing posted is ever dropped.
// The ring keeps posting lock-free in normal work; the list is the fallback
// of a loop that is already far behind, and no real-time thread posts here.
//
// The loop: drain (ring, then overflow list), then wait on the semaphore,
// with a period at most until the period has elapsed, then call the periodic
// hook. A runnable that throws is reported through onCrash, deleted, and the
// loop goes on with the next one. Periods are measured on a monotonic clock.
#pragma once

#include "ostrel/core/manager/MillisClock.h"
#include "ostrel/core/manager/Runnable.h"

#include "base/core/object/Object.h"
#include "base/core/threads/ConcurrentQueue.h"
#include "base/core/threads/Mutex.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace base::core {
class Exception;
}

namespace ostrel::core {

class DefaultObjectManager;

class EventDrivenThread : public base::core::NonCopyable, public base::core::NonMovable {
public:
    static constexpr int32_t QUEUE_CAPACITY = 65536;

    // The thread is created, not started. A smaller ring is for tests.
    EventDrivenThread(const char* name, int32_t priorityKind, int32_t queueCapacity = QUEUE_CAPACITY);
    // Quits the loop when it still runs (waiting for the thread to end),
    // then deletes the runnables still queued without running them; managers
    // still registered forget the thread. Never from a runnable of the loop
    // itself; an owner that ran the loop on its own thread may.
    virtual ~EventDrivenThread();

    // Writes "EventDrivenThread crashed: " and the message to the error
    // stream. Loop thread.
    virtual void onCrash(const base::core::Exception& exception);
    // Under the manager mutex, onThreadPeriod of every registered manager in
    // registration order; one that throws is reported through onCrash and
    // the others still run. Loop thread.
    virtual void onPeriod();

    // Seconds; 0 (the default) means no period. Owner, before the loop runs.
    void setPeriod(double seconds) { mPeriod = seconds; }
    double getPeriod() const { return mPeriod; }
    // Replaces the clock of the periods. Tests only; before the loop runs.
    void setClock(MillisClock clock) { mClock = clock; }
    MillisClock getClock() const { return mClock; }

    // Starts the owned thread, which runs the loop. Owner, once.
    void start() { mThread->start(); }
    // Makes the calling thread the loop's thread, for an owner that runs the
    // loop itself (then calls run).
    void attachToCurrentThread();
    // The loop: until quit, processEvents. Loop thread.
    void run();
    // One step of the loop; also called nested, by a runnable on the loop's
    // thread that waits for something other runnables bring. Loop thread.
    void processEvents() { step(-1); }
    // As processEvents, sleeping at most maxWaitMillis for a post; a step
    // that ends its sleep at this bound before the period has elapsed skips
    // the periodic hook. Loop thread.
    void processEventsFor(int64_t maxWaitMillis) { step(maxWaitMillis < 0 ? 0 : maxWaitMillis); }
    // Queues the runnable and wakes the loop, which runs and then destroys
    // it. Any thread; never drops a runnable (see above).
    void post(std::unique_ptr<Runnable> runnable);

    // Under the manager mutex. Any thread; not from onThreadPeriod.
    void addObjectManager(DefaultObjectManager* manager);
    // Removes the first occurrence; nothing when absent.
    void removeObjectManager(DefaultObjectManager* manager);

    // On the loop's thread: the loop ends after the current step. Elsewhere:
    // queues the end (once) behind what is queued and waits until the owned
    // thread has ended. Any thread.
    void quit();
    bool isQuitting() const { return mQuit.load(std::memory_order_acquire); }
    // Deletes, without running them, the runnables still queued. Only after
    // the loop has ended (its thread joined), from another thread.
    void discardPending();
    // Whether the calling thread runs this loop. Any thread.
    bool isOnThread() const;

    base::core::Thread* getThread() const { return mThread.get(); }
    // Runnables that went onto the overflow list. Any thread.
    uint64_t getOverflowCount() const { return mOverflowCount.load(std::memory_order_relaxed); }

private:
    friend class QuitRunnable;

    static void threadMain(void* self);
    // One step of the loop; a negative bound sleeps until a post or the
    // period.
    void step(int64_t maxWaitMillis);
    // The next runnable, from the ring, else from the overflow list; null
    // when both are empty.
    Runnable* takeNext();
    void runOne(Runnable* runnable);
    // Hands the exception being handled to onCrash. Inside a catch block.
    void reportCurrentException();

    base::core::Semaphore mSemaphore;
    // The manager mutex: guards mManagers (any thread registers) and is held
    // while onPeriod calls the managers' hooks (loop thread).
    base::core::Mutex mMutex;
    base::core::ConcurrentQueue mQueue;
    // Loop thread only.
    int64_t mLastPeriodTime = 0;
    double mPeriod = 0.0;
    std::atomic<bool> mQuit{false};
    // Under mMutex.
    std::vector<DefaultObjectManager*> mManagers;
    base::core::SmartPtr<base::core::GenericThread> mThread;
    std::atomic<uint32_t> mThreadId{0};
    MillisClock mClock = &monotonicMillis;

    // True while the overflow list holds runnables: posts go there too.
    std::atomic<bool> mOverflowing{false};
    // Guards mOverflow: posters append, the loop takes.
    base::core::Mutex mOverflowMutex;
    std::deque<Runnable*> mOverflow;
    std::atomic<uint64_t> mOverflowCount{0};
};

// Ends the loop of its thread when it runs.
class QuitRunnable final : public Runnable {
public:
    explicit QuitRunnable(EventDrivenThread* thread) : mThread(thread) {}
    void run() override { mThread->mQuit.store(true, std::memory_order_release); }

private:
    // Not owned.
    EventDrivenThread* mThread;
};

} // namespace ostrel::core
