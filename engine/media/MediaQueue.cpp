/*
 * Carries jobs from the posting threads to one consumer at a time and keeps the listed sample
 * items refreshed. While the thread runs, post only queues, and processOnce drains the queue,
 * refreshes the items and updates the statistics; otherwise post runs the job itself. Both ways
 * end in runJob, which deletes the job. mRunning chooses between them, while mStopping only asks
 * the thread to leave, so startThread and stopThread change the two in a fixed order.
 */
#include "engine/media/MediaQueue.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "base/core/threads/FloatMode.h"
#include "engine/media/MediaItem.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <utility>

// Consumers of the ring and the overflow list always hold the media lock,
// so there is one consumer at a time: the thread's pass, a synchronous post,
// stopThread or freeJobStorage. The overflow list is a stack that producers
// push with compare-and-swap; the consumer takes it whole and reverses it.
// mOverflowPending counts jobs from their push until they have run: while it
// is above 0 every post goes to the overflow list, so a job never overtakes
// one posted before it.

namespace engine {

using base::core::String;

MediaQueueJob::~MediaQueueJob() = default;

// ---------------------------------------------------------------- clock

bool MediaClock::waitForWakeUp(base::core::Semaphore& wakeUp, int64_t timeoutMillis)
{
    return wakeUp.waitFor(timeoutMillis);
}

namespace {

class SystemMediaClock final : public MediaClock {
public:
    int64_t nowMillis() override
    {
        // Cuts to whole milliseconds and lifts 0 to 1, as 0 has its own meaning for a stream:
        // 2500000 ns gives 2, 999999 ns gives 1.
        return std::max<int64_t>(1, static_cast<int64_t>(base::core::currentTimeNanos(false) / 1000000));
    }
};

} // namespace

MediaClock& systemMediaClock()
{
    static SystemMediaClock clock;
    return clock;
}

// ---------------------------------------------------------------- statistics

void MediaStatistics::reportReadUnderrun() noexcept VANTOR_NONBLOCKING
{
    mReadUnderrun.store(UNDERRUN_COUNTDOWN, std::memory_order_relaxed);
}

void MediaStatistics::reportWriteUnderrun() noexcept VANTOR_NONBLOCKING
{
    mWriteUnderrun.store(UNDERRUN_COUNTDOWN, std::memory_order_relaxed);
}

void MediaStatistics::blockLoaded(uint32_t channels, int64_t frames) noexcept
{
    mMediaLoadAccumulator.fetch_add(int64_t{channels} * frames * 2, std::memory_order_relaxed);
    mSampleMemoryBytes.fetch_add(int64_t{channels} * frames * 4, std::memory_order_relaxed);
}

void MediaStatistics::blockFreed(uint32_t channels, int64_t frames) noexcept
{
    // Only the memory count goes down; the load keeps what was brought in during the period. The
    // arguments must match those given to blockLoaded, or the count drifts.
    mSampleMemoryBytes.fetch_sub(int64_t{channels} * frames * 4, std::memory_order_relaxed);
}

void MediaStatistics::tick() noexcept
{
    // The exchange reads and clears in one step, so a block loaded meanwhile counts for the next
    // period. An accumulated 4000 gives a load of 800.
    mMediaLoad.store(mMediaLoadAccumulator.exchange(0, std::memory_order_relaxed) / 5, std::memory_order_relaxed);
    // A reader may set a countdown to 5 at any moment: step down only what
    // was seen, never below 0.
    for (std::atomic<int32_t>* countdown : {&mReadUnderrun, &mWriteUnderrun}) {
        int32_t value = countdown->load(std::memory_order_relaxed);
        // If a reporter stores 5 after 2 was read, the exchange fails and reloads value, so the
        // result is 4 and not 1.
        while (value > 0 && !countdown->compare_exchange_weak(value, value - 1, std::memory_order_relaxed)) {}
    }
}

// ---------------------------------------------------------------- media lock

namespace {
thread_local int32_t tStreamLocksHeld = 0;
} // namespace

void MediaLock::lock()
{
    const uint32_t self = base::core::currentThreadId();
    // Taking the media lock while holding a stream's spin lock would invert
    // the lock order; entering it again on the owning thread does not.
    BASE_ASSERT_MSG(tStreamLocksHeld == 0 || mOwner.load(std::memory_order_relaxed) == self,
                    String("Lock order: the media lock is taken while a sample stream's spin lock is held"));
    mMutex.lock();
    mOwner.store(self, std::memory_order_relaxed);
    ++mDepth;
}

void MediaLock::unlock() noexcept
{
    // Only the outermost unlock clears the owner, and it does so before releasing the mutex:
    // afterwards another thread could already have stored its id, which this would wipe out.
    if (--mDepth == 0)
        mOwner.store(0, std::memory_order_relaxed);
    mMutex.unlock();
}

bool MediaLock::isHeldByCurrentThread() const noexcept
{
    return mOwner.load(std::memory_order_relaxed) == base::core::currentThreadId();
}

void MediaLock::streamLockTaken() noexcept { ++tStreamLocksHeld; }
void MediaLock::streamLockReleased() noexcept { --tStreamLocksHeld; }
int32_t MediaLock::streamLocksHeld() noexcept { return tStreamLocksHeld; }

// ---------------------------------------------------------------- thread

MediaQueueThread::MediaQueueThread(MediaQueue& queue) : Thread(String("Media Queue"), PRIORITY_KIND), mQueue(queue) {}

void MediaQueueThread::run()
{
    const base::core::ScopedAudioFloatMode floatMode;
    if (mQueue.mStopping.load(std::memory_order_acquire))
        return;
    while (mQueue.mRunning.load(std::memory_order_acquire)) {
        mQueue.processOnce();
        if (mQueue.mStopping.load(std::memory_order_acquire))
            break;
    }
}

// ---------------------------------------------------------------- queue

MediaQueue::MediaQueue(MediaClock& clock, int32_t jobCapacity)
    : mClock(clock),
      mJobCapacity(jobCapacity),
      mJobs(std::make_unique<base::core::ConcurrentQueue>(jobCapacity)),
      mLastStatisticsTime(clock.nowMillis())
{
}

MediaQueue::~MediaQueue()
{
    stopThread();
    runQueuedJobs();
}

void MediaQueue::post(MediaQueueJob* job)
{
    if (job == nullptr) {
        BASE_ASSERT_MSG(job != nullptr, String("MediaQueue::post: null job"));
        return;
    }
    if (mRunning.load(std::memory_order_acquire)) {
        if (!hasOverflow() && mJobs->push(job))
            return;
        pushOverflow(job);
        return;
    }
    MediaLockScope lock(mMediaLock);
    runQueuedJobsLocked();
    runJob(job);
}

void MediaQueue::pushOverflow(MediaQueueJob* job) noexcept
{
    // Counted before the push: the other way round, the consumer could run the job and subtract
    // first, taking the count to -1.
    mOverflowPending.fetch_add(1, std::memory_order_acq_rel);
    mStatistics.mOverflowedJobs.fetch_add(1, std::memory_order_relaxed);
    MediaQueueJob* head = mOverflowHead.load(std::memory_order_relaxed);
    do {
        // The link is written before the release exchange publishes the job, and again after a
        // failed try. Once published, the job may be run and deleted at any moment, so it is not
        // touched again.
        job->mNextOverflow = head;
    } while (!mOverflowHead.compare_exchange_weak(head, job, std::memory_order_release, std::memory_order_relaxed));
}

void MediaQueue::startThread()
{
    if (mRunning.load(std::memory_order_acquire))
        return;
    // freeJobStorage may have dropped the ring. It must exist before mRunning is set, because post
    // then uses it without the media lock.
    if (!mJobs)
        mJobs = std::make_unique<base::core::ConcurrentQueue>(mJobCapacity);
    // Both flags are set before the thread starts; with mStopping left over from an earlier stop,
    // run would return without a pass.
    mStopping.store(false, std::memory_order_release);
    mRunning.store(true, std::memory_order_release);
    mThread.reset(new MediaQueueThread(*this));
    mThread->start();
}

void MediaQueue::stopThread()
{
    mStopping.store(true, std::memory_order_release);
    if (mRunning.load(std::memory_order_acquire) && mThread) {
        // The caller must not be a job or hold the media lock: the thread needs that lock to
        // finish its pass, and join would never return.
        mThread->join();
        mThread = nullptr;
    }
    mRunning.store(false, std::memory_order_release);
    // Jobs posted during the last pass, or while it ended.
    runQueuedJobs();
}

void MediaQueue::releaseWakeUp() noexcept VANTOR_NONBLOCKING
{
    if (mRunning.load(std::memory_order_relaxed))
        mWakeUp.release(1);
}

void MediaQueue::processOnce()
{
    // Waits before taking the lock, so other threads can use it meanwhile. The result is ignored,
    // since a time-out leads to a pass too.
    mClock.waitForWakeUp(mWakeUp, WAKE_UP_TIMEOUT_MILLIS);
    MediaLockScope lock(mMediaLock);
    runQueuedJobsLocked();
    const int64_t now = mClock.nowMillis();
    for (SampleMediaItem* item : mItems)
        item->refresh(now);
    updateStatistics(now);
}

void MediaQueue::updateStatistics(int64_t now)
{
    // Strictly more than the period: after a tick at 1000, a pass at 1200 does nothing and one at
    // 1201 ticks. The next period counts from that pass.
    if (now - mLastStatisticsTime <= STATISTICS_PERIOD_MILLIS)
        return;
    mStatistics.tick();
    mLastStatisticsTime = now;
}

void MediaQueue::runQueuedJobs()
{
    MediaLockScope lock(mMediaLock);
    runQueuedJobsLocked();
}

void MediaQueue::runQueuedJobsLocked()
{
    if (mJobs) {
        // Only what is queued now: jobs that these jobs post wait for the next pass.
        for (uint32_t n = mJobs->getWriteIndex() - mJobs->getReadIndex(); n > 0; --n) {
            auto* job = static_cast<MediaQueueJob*>(mJobs->pop());
            // A job that posts while no thread runs enters this function again and drains the
            // ring, so fewer jobs may be left than n says.
            if (job == nullptr)
                break;
            runJob(job);
        }
    }
    if (!hasOverflow())
        return;
    // Jobs pushed as A, B, C are taken as C, B, A and relinked as A, B, C. The head can be null
    // here when a producer has counted its job but not yet pushed it; a later pass then finds it.
    MediaQueueJob* newestFirst = mOverflowHead.exchange(nullptr, std::memory_order_acquire);
    MediaQueueJob* oldestFirst = nullptr;
    while (newestFirst != nullptr) {
        MediaQueueJob* next = newestFirst->mNextOverflow;
        newestFirst->mNextOverflow = oldestFirst;
        oldestFirst = newestFirst;
        newestFirst = next;
    }
    while (oldestFirst != nullptr) {
        // Steps to the next job first, since runJob clears the link and deletes the job.
        MediaQueueJob* job = std::exchange(oldestFirst, oldestFirst->mNextOverflow);
        runJob(job);
        mOverflowPending.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void MediaQueue::runJob(MediaQueueJob* job)
{
    job->mNextOverflow = nullptr;
    if (mRunObserver != nullptr)
        mRunObserver(*job, mRunObserverContext);
    try {
        job->run();
    } catch (const base::core::Exception& e) {
        base::core::getOutputStream().println(String("MediaQueue exception: ") + e.getMessage());
    } catch (...) {
        base::core::getOutputStream().println("Unknown MediaQueue exception.");
    }
    delete job;
}

int32_t MediaQueue::queuedJobCount() const noexcept
{
    // A job from the ring has left this count by the time it runs; one from the overflow list
    // leaves it after its run.
    const int32_t ring = mJobs ? static_cast<int32_t>(mJobs->getWriteIndex() - mJobs->getReadIndex()) : 0;
    return ring + mOverflowPending.load(std::memory_order_acquire);
}

void MediaQueue::freeJobStorage()
{
    MediaLockScope lock(mMediaLock);
    runQueuedJobsLocked();
    // A running queue keeps its ring, because post pushes to it without the media lock.
    if (!mRunning.load(std::memory_order_acquire))
        mJobs.reset();
}

void MediaQueue::addItem(SampleMediaItem* item)
{
    BASE_ASSERT_MSG(mMediaLock.isHeldByCurrentThread(), String("MediaQueue::addItem outside the media lock"));
    mItems.push_back(item);
}

void MediaQueue::removeItem(SampleMediaItem* item)
{
    // Taking the lock waits out a pass that may be refreshing the item.
    MediaLockScope lock(mMediaLock);
    mItems.erase(std::remove(mItems.begin(), mItems.end(), item), mItems.end());
}

std::string shortTypeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    const size_t colon = name.rfind("::");
    // engine::MediaQueue gives MediaQueue; a name without a scope is returned whole.
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

namespace {

// Set while the process's queue exists (its destructor runs among the static
// destructors, before the engine's teardown at exit).
std::atomic<bool> gProcessQueueExists{false};

struct ProcessQueue {
    // The queue member is built before this body and destroyed after the destructor's body, so the
    // flag is true only while the queue is whole.
    ProcessQueue() { gProcessQueueExists.store(true, std::memory_order_release); }
    ~ProcessQueue() { gProcessQueueExists.store(false, std::memory_order_release); }
    MediaQueue queue;
};

} // namespace

MediaQueue& processMediaQueue()
{
    static ProcessQueue process;
    return process.queue;
}

bool createProcessMediaQueue()
{
    if (gProcessQueueExists.load(std::memory_order_acquire))
        return false;
    processMediaQueue();
    return true;
}

void stopProcessMediaQueue() noexcept
{
    // Without this test the call below could make a queue only to stop it, or reach one already
    // destroyed.
    if (!gProcessQueueExists.load(std::memory_order_acquire))
        return;
    try {
        MediaQueue& queue = processMediaQueue();
        queue.stopThread();
        queue.freeJobStorage();
    } catch (...) {
        // At exit: a job that fails as the queue ends is not reported.
    }
}

void MediaQueue::setRunObserver(RunObserver observer, void* context) noexcept
{
    // runJob reads these plain fields under the media lock, so set them with that lock held or
    // before other threads use the queue.
    mRunObserver = observer;
    mRunObserverContext = context;
}

} // namespace engine
