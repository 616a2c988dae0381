// The media queue: the engine's one background worker for sample media.
//
// Other threads post jobs (creating and deleting sample streams, telling a
// stream which of its blocks must stay loaded, polling recordings); the
// "Media Queue" thread runs them, and between jobs it loads and frees the
// blocks of every sample stream of its item list. The engine releases the
// wake-up once per audio host buffer; without one the thread looks again
// after 10 ms.
//
// Every pass, and every job, runs under the media lock, a recursive mutex:
// jobs, block loading and the synchronous fall-back never overlap. Lock
// order: the media lock before a sample stream's spin lock, never the
// reverse (checked while assertions are on); a job that holds a stream's
// spin lock may enter the media lock again because its thread already owns it.
//
// Posting never overwrites and never allocates: the job ring is bounded, and
// a job that does not fit waits in an overflow list linked through the job
// itself. Once that list holds a job, later posts join it until the queue
// has drained it, so jobs run in posting order. Each pass runs the jobs that
// were queued when it began (a job that posts another, such as a polling
// job, has it run in the next pass), then refreshes the items' streams.
//
// While no thread runs, post runs the job at once on the calling thread
// under the media lock (after any job left queued by a stopped thread).
//
// Threads: post, releaseWakeUp and the statistics from any thread (the
// audio thread included); startThread, stopThread and freeJobStorage from
// the one thread that controls the engine; the item list and processOnce on
// the media thread, or under the media lock.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/threads/ConcurrentQueue.h"
#include "base/core/threads/Mutex.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace engine {

class MediaQueue;
class SampleMediaItem;

// A unit of work for the media queue. A posted job belongs to the queue,
// which deletes it right after it ran.
class MediaQueueJob {
public:
    MediaQueueJob() = default;
    MediaQueueJob(const MediaQueueJob&) = delete;
    MediaQueueJob& operator=(const MediaQueueJob&) = delete;
    virtual ~MediaQueueJob();

    // Runs on the media thread (or the posting thread while no thread
    // runs), under the media lock.
    virtual void run() = 0;

private:
    friend class MediaQueue;
    // The link of the overflow list.
    MediaQueueJob* mNextOverflow = nullptr;
};

// Time and waiting for the media queue, replaceable in tests.
class MediaClock {
public:
    virtual ~MediaClock() = default;
    // Monotonic milliseconds from an arbitrary origin, never 0 (0 asks a
    // stream to free its unwanted blocks at once); only differences are used.
    virtual int64_t nowMillis() = 0;
    // Waits at most timeoutMillis for one unit of the wake-up semaphore.
    virtual bool waitForWakeUp(base::core::Semaphore& wakeUp, int64_t timeoutMillis);
};

// The base library's monotonic clock.
MediaClock& systemMediaClock();

// Numbers for the engine's status report. Any thread may read them.
class MediaStatistics {
public:
    static constexpr int32_t UNDERRUN_COUNTDOWN = 5;

    // Bytes of sample blocks in memory.
    int64_t sampleMemoryBytes() const noexcept VANTOR_NONBLOCKING
    {
        return mSampleMemoryBytes.load(std::memory_order_relaxed);
    }
    // The load of the last 200 ms: accumulated block bytes / 5.
    int64_t mediaLoad() const noexcept VANTOR_NONBLOCKING { return mMediaLoad.load(std::memory_order_relaxed); }
    int64_t mediaLoadAccumulator() const noexcept { return mMediaLoadAccumulator.load(std::memory_order_relaxed); }
    int32_t readUnderrunCountdown() const noexcept VANTOR_NONBLOCKING
    {
        return mReadUnderrun.load(std::memory_order_relaxed);
    }
    int32_t writeUnderrunCountdown() const noexcept VANTOR_NONBLOCKING
    {
        return mWriteUnderrun.load(std::memory_order_relaxed);
    }
    // The report shows an underrun while its countdown is above 0.
    bool isReadUnderrun() const noexcept { return readUnderrunCountdown() > 0; }
    bool isWriteUnderrun() const noexcept { return writeUnderrunCountdown() > 0; }
    // Jobs that waited in the overflow list because the ring was full (or
    // because earlier jobs waited there).
    int64_t overflowedJobs() const noexcept { return mOverflowedJobs.load(std::memory_order_relaxed); }

    // A sample stream could not give frames that it should have had. Any thread.
    void reportReadUnderrun() noexcept VANTOR_NONBLOCKING;
    // The recording writer fell behind. Any thread.
    void reportWriteUnderrun() noexcept VANTOR_NONBLOCKING;

    // Block bookkeeping of the sample streams (media thread).
    void blockLoaded(uint32_t channels, int64_t frames) noexcept;
    void blockFreed(uint32_t channels, int64_t frames) noexcept;

private:
    friend class MediaQueue;
    // Every 200 ms: the load from the accumulator, one step of both countdowns.
    void tick() noexcept;

    std::atomic<int64_t> mMediaLoadAccumulator{0};
    std::atomic<int64_t> mMediaLoad{0};
    std::atomic<int64_t> mSampleMemoryBytes{0};
    std::atomic<int32_t> mReadUnderrun{0};
    std::atomic<int32_t> mWriteUnderrun{0};
    std::atomic<int64_t> mOverflowedJobs{0};
};

// The media lock: a recursive mutex that knows whether the calling thread
// owns it, and counts per thread the sample-stream spin locks held, so that
// the lock order can be checked.
class MediaLock : public base::core::NonCopyable, public base::core::NonMovable {
public:
    void lock();
    void unlock() noexcept;
    bool isHeldByCurrentThread() const noexcept;

    // Bookkeeping of sample-stream spin locks on the calling thread.
    static void streamLockTaken() noexcept;
    static void streamLockReleased() noexcept;
    static int32_t streamLocksHeld() noexcept;

private:
    base::core::RecursiveMutex mMutex;
    std::atomic<uint32_t> mOwner{0};
    int32_t mDepth = 0;
};

class MediaLockScope {
public:
    explicit MediaLockScope(MediaLock& lock) : mLock(lock) { mLock.lock(); }
    ~MediaLockScope() { mLock.unlock(); }
    MediaLockScope(const MediaLockScope&) = delete;
    MediaLockScope& operator=(const MediaLockScope&) = delete;

private:
    MediaLock& mLock;
};

class MediaQueueThread final : public base::core::Thread {
public:
    static constexpr int32_t PRIORITY_KIND = 4;

    explicit MediaQueueThread(MediaQueue& queue);
    // Audio float mode on entry (restored at exit); passes while the queue
    // runs, until it is asked to stop.
    void run() override;

private:
    MediaQueue& mQueue;
};

// What the engine does with the media queue: it starts the thread when it
// opens a real-time device (and again after a document reload), stops it,
// and releases the wake-up at the end of every audio host buffer. Tests of
// the engine put a double in the queue's place.
class MediaQueueControl {
public:
    virtual ~MediaQueueControl() = default;
    virtual void startThread() = 0;
    virtual void stopThread() = 0;
    virtual bool isRunning() const noexcept = 0;
    // The audio thread, once per host buffer.
    virtual void releaseWakeUp() noexcept VANTOR_NONBLOCKING = 0;
};

class MediaQueue final : public MediaQueueControl, public base::core::NonCopyable, public base::core::NonMovable {
public:
    static constexpr int32_t JOB_CAPACITY = 16384;
    static constexpr int64_t WAKE_UP_TIMEOUT_MILLIS = 10;
    static constexpr int64_t STATISTICS_PERIOD_MILLIS = 200;

    // Called with every job just before it runs (tests and diagnostics).
    using RunObserver = void (*)(const MediaQueueJob& job, void* context);

    // jobCapacity is rounded up to a power of two (tests use small rings).
    explicit MediaQueue(MediaClock& clock = systemMediaClock(), int32_t jobCapacity = JOB_CAPACITY);
    // Stops the thread and runs what is still queued.
    ~MediaQueue() override;

    // Takes the job. Running: queues it (the ring, else the overflow list)
    // and returns at once, without waking the thread. Not running: runs it
    // now under the media lock and deletes it before returning. Any thread.
    void post(MediaQueueJob* job);

    // Starts the "Media Queue" thread unless it runs. Controlling thread.
    void startThread() override;
    // Asks the thread to stop, joins it (at most one wake-up time-out plus
    // the current pass) and runs what it left queued. Controlling thread.
    void stopThread() override;
    bool isRunning() const noexcept override { return mRunning.load(std::memory_order_acquire); }

    // The engine's audio callback, once per host buffer: lets the thread
    // make its next pass. Does nothing while no thread runs.
    void releaseWakeUp() noexcept VANTOR_NONBLOCKING override;

    // One pass of the thread: wait for the wake-up (10 ms at most), run the
    // jobs queued at its start, refresh every item's stream, and every
    // 200 ms the statistics. Media thread.
    void processOnce();

    // Runs every job queued now, on the calling thread, under the media lock.
    void runQueuedJobs();
    // Jobs in the ring and the overflow list; a snapshot.
    int32_t queuedJobCount() const noexcept;

    // At program exit: runs what is queued and frees the ring; later posts
    // run synchronously until a thread is started again.
    void freeJobStorage();

    // The queue's item list: the streams that its passes refresh. Media
    // thread or media lock only.
    void addItem(SampleMediaItem* item);
    void removeItem(SampleMediaItem* item);

    MediaLock& mediaLock() noexcept { return mMediaLock; }
    MediaClock& clock() noexcept { return mClock; }
    MediaStatistics& statistics() noexcept { return mStatistics; }
    const MediaStatistics& statistics() const noexcept { return mStatistics; }

    void setRunObserver(RunObserver observer, void* context) noexcept;

private:
    friend class MediaQueueThread;

    void runQueuedJobsLocked();
    void runJob(MediaQueueJob* job);
    bool hasOverflow() const noexcept { return mOverflowPending.load(std::memory_order_acquire) != 0; }
    void pushOverflow(MediaQueueJob* job) noexcept;
    void updateStatistics(int64_t now);

    MediaClock& mClock;
    int32_t mJobCapacity;
    std::unique_ptr<base::core::ConcurrentQueue> mJobs;
    // Overflow: a stack of jobs (newest first) and the count of jobs that
    // went to it and have not run yet.
    std::atomic<MediaQueueJob*> mOverflowHead{nullptr};
    std::atomic<int32_t> mOverflowPending{0};

    base::core::SmartPtr<MediaQueueThread> mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStopping{false};
    base::core::Semaphore mWakeUp;

    MediaLock mMediaLock;
    std::vector<SampleMediaItem*> mItems;
    MediaStatistics mStatistics;
    int64_t mLastStatisticsTime;
    RunObserver mRunObserver = nullptr;
    void* mRunObserverContext = nullptr;
};

// The unqualified name of a class (jobs and exceptions in diagnostics).
std::string shortTypeName(const std::type_info& type);

// The process's media queue, on the system clock: made by the engine's
// ordered initialisation at start-up (or on first use), it runs jobs
// synchronously until the engine starts its thread.
MediaQueue& processMediaQueue();
// Makes the process's queue unless it exists; answers whether it was
// missing. Start-up thread.
bool createProcessMediaQueue();
// At process exit: stops the process's queue's thread and frees its job
// storage (what is queued runs first); nothing once the queue is gone.
void stopProcessMediaQueue() noexcept;

} // namespace engine
