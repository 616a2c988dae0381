/*
 * Checks when, where and in which order the media queue runs posted jobs. Without a thread a post
 * runs its job before returning; with one, jobs collect in a ring of fixed capacity, and behind it
 * in an overflow list, until a pass takes them. Manual and stepped clocks stand in for time, so
 * passes and statistics updates happen at known points. Further tests cover throwing jobs,
 * starting and stopping the thread, and the queue shared by the process, which has to be left
 * stopped.
 */
#include "engine/media/MediaQueue.h"
#include "engine/media/MediaItem.h"

#include "MediaQueueControlDouble.h"
#include "MediaTestSupport.h"
#include "base/core/object/Exception.h"
#include "base/core/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>
#include <xmmintrin.h>

namespace {

using engine::MediaQueue;
using mediatest::FunctionJob;
using mediatest::ManualClock;
using mediatest::OutputCapture;
using mediatest::SteppedClock;

// A queue whose thread makes a pass only when the test asks for one.
class SteppedQueue : public testing::Test {
protected:
    // The capacity is the number of ring slots, not a limit on posts. clock is declared before
    // queue because the queue is constructed with it.
    explicit SteppedQueue(int32_t capacity = MediaQueue::JOB_CAPACITY) : queue(clock, capacity) {}
    void SetUp() override
    {
        queue.startThread();
        // From here on the thread is parked, so jobs posted by a test stay queued until it calls
        // runPass().
        clock.awaitWaiting();
    }
    void TearDown() override
    {
        // Lets the thread's waits end by themselves; stopThread() could otherwise depend on a
        // runPass() that no one makes any more.
        clock.open();
        queue.stopThread();
    }

    // Posts a job that appends id to ran (read after runPass).
    void postNoting(int id)
    {
        queue.post(new FunctionJob([this, id] { ran.push_back(id); }));
    }

    SteppedClock clock;
    MediaQueue queue;
    // Written by jobs on the queue's thread without a lock. That works because the test reads it
    // while the thread is parked. Jobs left over run during stopThread() in TearDown, when the
    // vector still exists.
    std::vector<int> ran;
};

class SmallRingQueue : public SteppedQueue {
protected:
    // Four slots, so the fifth post without a pass in between is the first to overflow.
    SmallRingQueue() : SteppedQueue(4) {}
};

TEST(MediaQueueSynchronous, PostRunsTheJobUnderTheMediaLockAndDeletesItBeforeReturning)
{
    ManualClock clock;
    MediaQueue queue(clock);
    bool ran = false;
    bool lockHeld = false;
    bool deleted = false;
    uint32_t thread = 0;
    // The job may capture locals by reference, since it has run and been deleted by the time
    // post() returns.
    queue.post(new FunctionJob(
        [&] {
            ran = true;
            lockHeld = queue.mediaLock().isHeldByCurrentThread();
            thread = base::core::currentThreadId();
        },
        &deleted));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(lockHeld);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(thread, base::core::currentThreadId());
    EXPECT_FALSE(queue.mediaLock().isHeldByCurrentThread());
    EXPECT_EQ(queue.queuedJobCount(), 0);
}

TEST(MediaQueueSynchronous, AThrowingJobIsLoggedOnceAndDeletedAndTheNextJobRuns)
{
    // An Exception is logged with its message. The other two cases share one fixed line, so the
    // text "bad" of the runtime_error does not appear.
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* line;
    };
    const Case cases[] = {
        {"Exception", [] { throw base::core::IOException("disk gone"); }, "MediaQueue exception: disk gone"},
        {"std::exception", [] { throw std::runtime_error("bad"); }, "Unknown MediaQueue exception."},
        {"int", [] { throw 7; }, "Unknown MediaQueue exception."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        MediaQueue queue(clock);
        bool deleted = false;
        bool nextRan = false;
        OutputCapture output;
        queue.post(new FunctionJob(c.thrower, &deleted));
        // Shows that the throw did not leave the queue stuck. The job adds no output, so the one
        // expected line belongs to the thrower.
        queue.post(new FunctionJob([&] { nextRan = true; }));
        const std::vector<std::string> lines = output.lines();
        EXPECT_TRUE(deleted);
        EXPECT_TRUE(nextRan);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
}

TEST(MediaQueueSynchronous, StatisticsStepEveryTwoHundredMilliseconds)
{
    ManualClock clock(5000);
    MediaQueue queue(clock);
    engine::MediaStatistics& stats = queue.statistics();
    // Counts two blocks' worth of values at 4 bytes: 2 * 65536 * 4 = 524288 bytes. The same amount
    // also enters the load accumulator.
    stats.blockLoaded(2, 65536);
    stats.reportReadUnderrun();
    stats.reportWriteUnderrun();
    EXPECT_EQ(stats.sampleMemoryBytes(), 2 * 65536 * 4);

    // Exactly 200 ms is not more than 200 ms.
    clock.advance(200);
    queue.processOnce();
    EXPECT_EQ(stats.readUnderrunCountdown(), 5);
    EXPECT_EQ(stats.mediaLoad(), 0);

    // After an underrun the report shows it for five updates (1 s), then not.
    struct Step {
        int32_t countdown;
        bool shown;
    };
    // Steps of 201 ms each cause one update. The countdown goes from 5 to 4 on the first, reaches
    // 0 on the fifth and stays there on the sixth instead of turning negative.
    const Step steps[] = {{4, true}, {3, true}, {2, true}, {1, true}, {0, false}, {0, false}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        clock.advance(201);
        queue.processOnce();
        EXPECT_EQ(stats.readUnderrunCountdown(), steps[i].countdown);
        EXPECT_EQ(stats.writeUnderrunCountdown(), steps[i].countdown);
        EXPECT_EQ(stats.isReadUnderrun(), steps[i].shown);
        if (i == 0) {
            // The first update turns the accumulated amount into a load, 262144 / 5 = 52428 in
            // integer division, and clears the accumulator. Nothing is loaded afterwards, so later
            // updates report 0.
            EXPECT_EQ(stats.mediaLoad(), 2 * 65536 * 2 / 5);
            EXPECT_EQ(stats.mediaLoadAccumulator(), 0);
        } else {
            EXPECT_EQ(stats.mediaLoad(), 0);
        }
    }
    stats.blockFreed(2, 65536);
    EXPECT_EQ(stats.sampleMemoryBytes(), 0);
}

TEST(MediaQueueSynchronous, AFreedRingRunsPostsAtOnceAndAStartedThreadMakesANewOne)
{
    SteppedClock clock;
    MediaQueue queue(clock);
    // Posts without a thread do not need the ring, so they keep working after it is freed.
    queue.freeJobStorage();
    bool ran = false;
    queue.post(new FunctionJob([&] { ran = true; }));
    EXPECT_TRUE(ran);

    queue.startThread();
    clock.awaitWaiting();
    ran = false;
    queue.post(new FunctionJob([&] { ran = true; }));
    // A count of 1 proves that the job went into a new ring rather than running at once.
    EXPECT_EQ(queue.queuedJobCount(), 1);
    clock.runPass();
    EXPECT_TRUE(ran);
    clock.open();
    queue.stopThread();
}

TEST_F(SteppedQueue, PostQueuesWithoutWakingAndThePassRunsTheJobs)
{
    for (int i = 0; i < 3; ++i)
        postNoting(i);
    EXPECT_EQ(queue.queuedJobCount(), 3);
    EXPECT_TRUE(ran.empty());
    clock.runPass();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(queue.queuedJobCount(), 0);
    EXPECT_EQ(queue.statistics().overflowedJobs(), 0);
}

TEST_F(SteppedQueue, TheThreadIsNamedWaitsTenMillisecondsAndFlushesDenormals)
{
    std::string name;
    uint32_t mxcsr = 0;
    // The name and the MXCSR register belong to a thread, so they have to be read by a job that
    // runs on the queue's thread. Linux limits a thread name to 16 bytes with its terminator,
    // which the buffer matches.
    queue.post(new FunctionJob([&] {
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
        name = buffer;
        mxcsr = _mm_getcsr();
    }));
    clock.runPass();
    // This pass has no job to run; it adds a further wait to the timeouts checked below.
    clock.runPass();
    EXPECT_EQ(name, "Media Queue");
    // Only the control bits are compared. The low six bits are sticky flags that arithmetic may
    // set, so testing the whole register would be unreliable.
    EXPECT_EQ(mxcsr & 0x8040u, 0x8040u); // flush-to-zero and denormals-are-zero
    EXPECT_EQ(mxcsr & 0x1F80u, 0x1F80u); // every exception masked
    EXPECT_EQ(mxcsr & 0x6000u, 0u);      // round to nearest
    for (int64_t timeout : clock.timeouts())
        EXPECT_EQ(timeout, MediaQueue::WAKE_UP_TIMEOUT_MILLIS);
}

TEST_F(SteppedQueue, AJobPostedByAJobRunsInTheNextPass)
{
    // Posts itself again until it has run three times.
    int runs = 0;
    // The function captures itself and runs by reference, so both must live until the last repeat
    // has run. It stops posting at 3, which leaves no job behind when the test ends.
    std::function<void()> again = [&] {
        if (++runs < 3)
            queue.post(new FunctionJob(again));
    };
    queue.post(new FunctionJob(again));
    // A pass leaves alone what its own jobs post. Otherwise a job that keeps posting itself could
    // hold the pass forever.
    clock.runPass();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(queue.queuedJobCount(), 1);
    clock.runPass();
    EXPECT_EQ(runs, 2);
    clock.runPass();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(queue.queuedJobCount(), 0);
}

TEST_F(SteppedQueue, AThrowingJobOnTheThreadIsLoggedAndTheNextJobRuns)
{
    OutputCapture output;
    queue.post(new FunctionJob([] { throw base::core::IOException("no disk"); }));
    postNoting(1);
    clock.runPass();
    const std::vector<std::string> lines = output.lines();
    EXPECT_EQ(ran, (std::vector<int>{1}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "MediaQueue exception: no disk");
}

TEST_F(SmallRingQueue, AFullRingOverflowsInPostingOrderAndLosesNothing)
{
    for (int i = 0; i < 10; ++i)
        postNoting(i);
    // The count covers both places: jobs 0 to 3 fill the ring and 4 to 9 go to the overflow list,
    // 4 + 6 = 10.
    EXPECT_EQ(queue.queuedJobCount(), 10);
    EXPECT_EQ(queue.statistics().overflowedJobs(), 6);
    clock.runPass();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(queue.queuedJobCount(), 0);

    // Drained: the ring takes posts again.
    postNoting(10);
    clock.runPass();
    // overflowedJobs() is a running total that draining does not reset; it stays at 6 because job
    // 10 found room in the ring.
    EXPECT_EQ(queue.statistics().overflowedJobs(), 6);
    EXPECT_EQ(ran.back(), 10);
}

TEST_F(SmallRingQueue, PostsJoinTheOverflowWhileItHoldsJobsEvenWithRoomInTheRing)
{
    // The first job frees a ring slot and posts while job 4 still waits in
    // the overflow list: its post must wait behind job 4.
    queue.post(new FunctionJob([this] {
        ran.push_back(0);
        postNoting(5);
    }));
    for (int i = 1; i <= 4; ++i)
        postNoting(i);
    // Jobs 0 to 3 take the four slots, so job 4 is the one that overflows.
    EXPECT_EQ(queue.statistics().overflowedJobs(), 1);
    clock.runPass();
    // Job 5 was posted during the first pass and so runs in this one. Had it taken the slot freed
    // by job 0, it could have run before job 4.
    clock.runPass();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(queue.statistics().overflowedJobs(), 2);
}

TEST(MediaQueueThread, StopWhileTheThreadWaitsReturnsAndRunsWhatWasPosted)
{
    SteppedClock clock;
    clock.open(); // real waits of 10 ms, no wake-up released
    MediaQueue queue(clock);
    queue.startThread();
    ASSERT_TRUE(queue.isRunning());
    clock.awaitWaiting();
    bool ran = false;
    queue.post(new FunctionJob([&] { ran = true; }));
    queue.stopThread();
    EXPECT_FALSE(queue.isRunning());
    // stopThread() has returned, so the job is finished and the plain bool can be read. No
    // runPass() was needed for it.
    EXPECT_TRUE(ran);
    for (int64_t timeout : clock.timeouts())
        EXPECT_EQ(timeout, MediaQueue::WAKE_UP_TIMEOUT_MILLIS);

    // Stopped: posts run at once again, and the thread can start anew.
    ran = false;
    queue.post(new FunctionJob([&] { ran = true; }));
    EXPECT_TRUE(ran);
    queue.startThread();
    EXPECT_TRUE(queue.isRunning());
    // A wake-up released just before the stop must not keep the thread from ending.
    queue.releaseWakeUp();
    queue.stopThread();
    EXPECT_FALSE(queue.isRunning());
}

// The engine's tests put the double where the queue would be.
static_assert(!std::is_abstract_v<mediatest::MediaQueueControlDouble>);

// The engine's use of the process's queue: synchronous until it starts the
// thread through the control, which its audio callback then wakes.
TEST(MediaQueueThread, TheProcessQueueRunsJobsAtOnceUntilItsControlStartsTheThread)
{
    MediaQueue& queue = engine::processMediaQueue();
    EXPECT_EQ(&engine::processMediaQueue(), &queue);
    EXPECT_EQ(&engine::processMediaManager().getQueue(), &queue);
    EXPECT_EQ(engine::processMediaManager().acquireSampleMediaItem(base::core::String(), 0), nullptr);

    engine::MediaQueueControl& control = queue;
    // The process's queue is shared with other tests in the same program, so this holds as long as
    // they stop the thread they start.
    ASSERT_FALSE(control.isRunning());
    bool ranAtOnce = false;
    queue.post(new FunctionJob([&] { ranAtOnce = true; }));
    EXPECT_TRUE(ranAtOnce);

    control.startThread();
    EXPECT_TRUE(control.isRunning());
    // ranOn is written before this flag is stored and read after it was seen true, so the atomic
    // also makes the plain thread id visible to the test.
    std::atomic<bool> ranOnThread{false};
    std::thread::id ranOn;
    queue.post(new FunctionJob([&] {
        ranOn = std::this_thread::get_id();
        ranOnThread.store(true);
    }));
    // No stepped clock controls this queue, so the test keeps releasing wake-ups and yields until
    // the job has run.
    while (!ranOnThread.load()) {
        control.releaseWakeUp();
        std::this_thread::yield();
    }
    EXPECT_NE(ranOn, std::this_thread::get_id());
    // Ends the thread before the captured locals go away and puts the shared queue back to running
    // posts at once.
    control.stopThread();
    EXPECT_FALSE(control.isRunning());
}

} // namespace
