/*
 * Drives a thread pool through its public calls and checks worker names, single runs, task
 * ownership, refusal when full, wake-ups, shutdown and floating-point mode. Tasks go in through
 * enqueue followed by wakeWorkers, or through submit alone; waitUntilIdle then marks the point
 * where results can be compared. The task types between the tests record what happened to them,
 * and semaphore gates hold workers still where a test needs a fixed state. Tasks owned by a test
 * are mostly declared after their pool and so destroyed before it, which is why the idle wait must
 * come before the end of the scope.
 */
#include "base/core/threads/ThreadPool.h"
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/tests/ThreadTestSupport.h"
#include "base/core/threads/FloatMode.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <immintrin.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace base::core {
namespace {

using testing::eventually;
using testing::threadNames;

// Returns a count instead of a yes or no, so that two threads sharing a name fail a check for
// exactly one. A missing name gives 0.
int countNamed(const std::string& name)
{
    const auto names = threadNames();
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

TEST(ThreadPool, WorkersAreNamedAfterThePoolWithAHyphenAndTheirNumber)
{
    ThreadPool pool(String("audio"), 4, 4);
    EXPECT_EQ(pool.getThreadCount(), 4);
    // Polled, because a worker may not carry its name yet when the constructor returns.
    for (const char* name : {"audio-1", "audio-2", "audio-3", "audio-4"})
        EXPECT_TRUE(eventually([&] { return countNamed(name) == 1; })) << name;
    // Checked after the four names were found, so a missing fifth shows that numbering runs from 1
    // to the thread count.
    EXPECT_EQ(countNamed("audio-5"), 0);
}

TEST(ThreadPool, ThreadCountOfZeroStartsOneWorker)
{
    // A count of 0 must be raised to 1: a pool without workers would leave its queued tasks lying.
    ThreadPool pool(String("solo"), 0, 4);
    EXPECT_EQ(pool.getThreadCount(), 1);
    EXPECT_TRUE(eventually([] { return countNamed("solo-1") == 1; }));
    EXPECT_EQ(countNamed("solo-2"), 0);
}

// One voice per index, as the engine's parallel voice processing uses it.
struct Voices {
    static constexpr int32_t kCount = 10;
    // Atomic, so that an index handed to two workers at once shows up as 2 instead of being lost
    // in a race.
    std::atomic<int> calls[kCount] = {};
    std::atomic<int> badWorkerIndex{0};
    // Set by the test before the first task is queued; process only reads it, as the upper bound
    // for worker indices.
    int32_t workers = 0;

    void process(int32_t index)
    {
        calls[index].fetch_add(1);
        // currentWorkerIndex has to lie in 0 to workers - 1 here, so with four workers 0 to 3
        // pass, while -1 or 4 count as bad.
        if (currentWorkerIndex < 0 || currentWorkerIndex >= workers)
            badWorkerIndex.fetch_add(1);
    }
};

TEST(ThreadPool, ParallelForCoversEachIndexOnceAndCompletesOnce)
{
    ThreadPool pool(String("voices"), 4, 4);
    Voices voices;
    voices.workers = pool.getThreadCount();
    Semaphore completion;
    // One task object serves all rounds and is queued four times per round, so up to four workers
    // draw from the same ten indices.
    ThreadPool::ParallelFor<Voices, &Voices::process> task(&voices, Voices::kCount, &completion);
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        // Arms the task for another ten indices. No worker may still be inside it, which the idle
        // wait at the end of the previous round ensures.
        task.reset(Voices::kCount);
        for (int w = 0; w < 4; ++w)
            ASSERT_TRUE(pool.enqueue(&task));
        pool.wakeWorkers(4);
        // Returns when the indices are done, but other queued copies of the task may still be
        // about to run and find nothing left. The idle wait that follows covers those, so the
        // check for a second release and the next reset come after the last copy.
        completion.wait();
        pool.waitUntilIdle();
        // A wait of 0 only polls. Success would mean that a second permit was released in addition
        // to the one just taken.
        ASSERT_FALSE(completion.waitFor(0)) << "completion released twice in round " << round;
        // exchange reads and clears in one step, so every round starts from zero and must find
        // exactly 1 again.
        for (int32_t i = 0; i < Voices::kCount; ++i)
            ASSERT_EQ(voices.calls[i].exchange(0), 1) << "index " << i << " in round " << round;
    }
    EXPECT_EQ(voices.badWorkerIndex.load(), 0);
    EXPECT_EQ(pool.getPendingCount(), 0);
}

struct Counter {
    std::atomic<int> calls{0};
    void bump() { calls.fetch_add(1); }
};

// Lives outside the tasks because it has to outlast them: it is raised from their destructors.
// Each test that reads it sets it to 0 first.
std::atomic<int> methodTasksDeleted{0};

// Behaves as a plain method task, but makes its deletion countable, which the Counter alone can't
// show.
struct CountedMethodTask : ThreadPool::MethodTask<Counter, &Counter::bump> {
    using MethodTask::MethodTask;
    ~CountedMethodTask() override { methodTasksDeleted.fetch_add(1); }
};

TEST(ThreadPool, MethodTasksRunOnceAndAreReleasedByThePool)
{
    ThreadPool pool(String("methods"), 3, 4);
    Counter counter;
    methodTasksDeleted = 0;
    constexpr int kBatch = 28;
    for (int i = 0; i < kBatch; ++i)
        ASSERT_TRUE(pool.enqueue(new CountedMethodTask(&counter)));
    pool.wakeWorkers(kBatch);
    // Both counts are read right after this without polling, so the idle wait has to cover the
    // deletion of the tasks as well as their runs.
    pool.waitUntilIdle();
    EXPECT_EQ(counter.calls.load(), kBatch);
    EXPECT_EQ(methodTasksDeleted.load(), kBatch);
    // The same batch through submit, which needs no wakeWorkers call. The totals go from 28 to 56,
    // so a leftover of the first half would show here too.
    for (int i = 0; i < kBatch; ++i)
        ASSERT_TRUE(pool.submit(new CountedMethodTask(&counter)));
    pool.waitUntilIdle();
    EXPECT_EQ(counter.calls.load(), 2 * kBatch);
    EXPECT_EQ(methodTasksDeleted.load(), 2 * kBatch);
}

// Holds a worker until the gate opens.
struct GateTask : ThreadPool::Task {
    // Two semaphores for two directions: started tells the test that a worker has taken the task,
    // gate keeps that worker until the test lets go.
    Semaphore started;
    Semaphore gate;
    bool run() override
    {
        started.release(1);
        gate.wait();
        // The task types here whose storage belongs to a test return false from run; they sit in
        // vectors or on the stack and must not be deleted by the pool.
        return false;
    }
};

// Every worker held by a gate of its own, so that nothing queued can run.
struct HeldPool {
    // The vector gets its full size here and never grows, since the pool is handed the addresses
    // of its elements.
    explicit HeldPool(int32_t workers) : pool(String("held"), workers, 4), gates(static_cast<size_t>(workers))
    {
        // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and
        // can't be used in a constructor.
        for (auto& gate : gates)
            EXPECT_TRUE(pool.submit(&gate));
        // A held worker can't take a second gate, so once all gates have started, each worker sits
        // in exactly one of them and the queues are empty.
        for (auto& gate : gates)
            gate.started.wait();
    }
    // Must be called before waiting for idleness, which the held gates would otherwise block for
    // good, and followed by that wait before the object goes away.
    void open()
    {
        for (auto& gate : gates)
            gate.gate.release(1);
    }

    // Declared before the gates, so it is built first and destroyed last: the gates vanish while
    // the pool still exists and must be finished by then.
    ThreadPool pool;
    std::vector<GateTask> gates;
};

// Notes the processor the pool names and the worker it ran on.
struct ProcessorTask : ThreadPool::Task {
    // -1 stands for a task that never ran; the values expected from a run start at 0.
    std::atomic<int32_t> processor{-1};
    std::atomic<int32_t> worker{-1};
    // Passes -2, which no check accepts, so a pool that called run instead of runOn with a
    // processor would be noticed.
    bool run() override { return runOn(-2); }
    bool runOn(int32_t on) override
    {
        worker.store(currentWorkerIndex);
        processor.store(on);
        return false;
    }
};

// A task learns its processor: 1 + the worker's index on a worker, 0 on a
// thread that is not one of the pool's workers.
TEST(ThreadPool, ATaskRunsOnItsWorkersProcessorOrZeroElsewhere)
{
    {
        ThreadPool pool(String("processors"), 3, 4);
        std::vector<ProcessorTask> tasks(24);
        for (auto& task : tasks)
            ASSERT_TRUE(pool.enqueue(&task));
        pool.wakeWorkers(3);
        pool.waitUntilIdle();
        // With three workers the pairs of worker and processor are 0 and 1, 1 and 2, 2 and 3. How
        // the 24 tasks are spread among them is left open.
        for (const auto& task : tasks) {
            ASSERT_GE(task.worker.load(), 0);
            ASSERT_LT(task.worker.load(), 3);
            EXPECT_EQ(task.processor.load(), task.worker.load() + 1);
        }
    }
    // With both workers held, the two tasks can only run on the test's own thread, through the
    // calls below.
    HeldPool held(2);
    ProcessorTask realtime, plain;
    ASSERT_TRUE(held.pool.enqueue(&realtime));
    ASSERT_TRUE(held.pool.enqueue(&plain));
    // Each call runs one queued task on the calling thread and reports that it found one. Which of
    // the two tasks it picks doesn't matter, as both must end with processor 0.
    EXPECT_TRUE(held.pool.runOneRealtime());
    EXPECT_TRUE(held.pool.runOne());
    EXPECT_EQ(realtime.processor.load(), 0);
    EXPECT_EQ(plain.processor.load(), 0);
    held.open();
    held.pool.waitUntilIdle();
}

// The workers' queues hold DEFAULT_CAPACITY tasks between them: a task is
// refused only when every one is full.
TEST(ThreadPool, FullQueueIsReportedAndNothingQueuedIsLost)
{
    for (const int32_t workers : {1, 2}) {
        SCOPED_TRACE(workers);
        HeldPool held(workers);
        Counter counter;
        methodTasksDeleted = 0;
        // The gates have already left the queues, so the whole capacity is free and every one of
        // these must be accepted, with one worker as with two.
        for (int i = 0; i < ConcurrentQueue::DEFAULT_CAPACITY; ++i)
            ASSERT_TRUE(held.pool.enqueue(new CountedMethodTask(&counter))) << i;
        // The refused task is left to its giver, count and all.
        auto* refused = new CountedMethodTask(&counter);
        // One task beyond the capacity. It must come back without a reference taken, so that the
        // test can still delete it itself.
        EXPECT_FALSE(held.pool.enqueue(refused));
        EXPECT_EQ(refused->getRefCount(), 0);
        EXPECT_EQ(methodTasksDeleted.load(), 0);
        // The pending count includes running tasks: with two workers it is the capacity plus the
        // two gates. The refused task isn't part of it.
        EXPECT_EQ(held.pool.getPendingCount(), ConcurrentQueue::DEFAULT_CAPACITY + workers);
        delete refused;
        held.pool.wakeWorkers(ConcurrentQueue::DEFAULT_CAPACITY);
        held.open();
        held.pool.waitUntilIdle();
        EXPECT_EQ(counter.calls.load(), ConcurrentQueue::DEFAULT_CAPACITY);
        // The extra one is the refused task, deleted by hand above; the rest were deleted by the
        // pool.
        EXPECT_EQ(methodTasksDeleted.load(), ConcurrentQueue::DEFAULT_CAPACITY + 1);
        EXPECT_EQ(held.pool.getPendingCount(), 0);
    }
}

TEST(ThreadPool, TasksDealtToABusyWorkerAreRunByTheOthers)
{
    ThreadPool pool(String("steal"), 3, 4);
    GateTask gate;
    ASSERT_TRUE(pool.submit(&gate));
    gate.started.wait();
    Counter counter;
    // Whichever queue these twelve land in, the two free workers have to finish them while the
    // third is still in its gate. The one task left pending is then the gate itself.
    constexpr int kBatch = 12;
    for (int i = 0; i < kBatch; ++i)
        ASSERT_TRUE(pool.enqueue(new ThreadPool::MethodTask<Counter, &Counter::bump>(&counter)));
    pool.wakeWorkers(kBatch);
    // A task counts as finished just after its run returns.
    EXPECT_TRUE(eventually([&] { return counter.calls.load() == kBatch && pool.getPendingCount() == 1; }));
    // Opened only after the check, so the held worker can't have helped with the batch.
    gate.gate.release(1);
    pool.waitUntilIdle();
    EXPECT_EQ(pool.getPendingCount(), 0);
}

// Writes its own slot without atomics: the idle wait must order the write
// before the submitter's read (ThreadSanitizer checks it).
struct SlotTask : ThreadPool::Task {
    int runs = 0;
    // 0 skips the sleep entirely, which gives the shortest task possible.
    int32_t sleepMicros = 0;
    bool run() override
    {
        if (sleepMicros > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(sleepMicros));
        ++runs;
        return false;
    }
};

// Workers asleep (the gap outlasts the spin, or spinning is not allowed) or
// still spinning, tasks shorter or longer than the idle wait's spin, batches
// smaller and larger than the pool: every task runs once and the idle wait
// returns.
TEST(ThreadPool, EveryBatchIsRunWhetherWorkersSleepOrSpin)
{
    struct Case {
        int32_t workers;
        int32_t batch;
        int32_t gapMicros;
        int32_t taskMicros;
        bool spinning;
    };
    // The times are derived from the pool's own spin limit, so four times this value stays longer
    // than the spin if that constant changes.
    const int32_t spinMicros = static_cast<int32_t>(ThreadPool::SPIN_NANOS / 1000);
    const Case cases[] = {
        {1, 1, 4 * spinMicros, 0, true},
        {4, 1, 4 * spinMicros, 0, true},
        {4, 3, 4 * spinMicros, 0, true},
        {4, 28, 4 * spinMicros, 0, true},
        {4, 28, 0, 0, true},
        {4, 28, 0, 0, false},
        {8, 28, 0, 0, true},
        {8, 28, 0, 0, false},
        {3, 7, 0, 4 * spinMicros, true},
        {3, 7, 0, 4 * spinMicros, false},
        {3, 7, 4 * spinMicros, 4 * spinMicros, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.workers << " workers, batch " << c.batch << ", gap " << c.gapMicros << " us, task "
                     << c.taskMicros << " us" << (c.spinning ? ", spinning" : ", no spinning"));
        // A fresh pool for every case, so no worker carries its sleeping or spinning state from
        // one case into the next.
        ThreadPool pool(String("batches"), c.workers, 4);
        pool.allowSpinning(c.spinning);
        std::vector<SlotTask> tasks(static_cast<size_t>(c.batch));
        for (auto& task : tasks)
            task.sleepMicros = c.taskMicros;
        // The same tasks are queued again in each round, so runs must equal the round number:
        // after round 3 a lost run leaves 2 and a double one gives 4.
        for (int round = 1; round <= 20; ++round) {
            if (c.gapMicros > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(c.gapMicros));
            for (auto& task : tasks)
                ASSERT_TRUE(pool.enqueue(&task));
            pool.wakeWorkers(c.batch);
            // The polling has a time limit and comes before the unbounded idle wait, so a lost
            // task is reported with its round instead of blocking there.
            ASSERT_TRUE(eventually([&] { return pool.getPendingCount() == 0; })) << "round " << round;
            pool.waitUntilIdle();
            for (const auto& task : tasks)
                ASSERT_EQ(task.runs, round);
        }
    }
}

// Several threads submit at once, by submit and by batches, while another
// waits for idleness over and over; each submitter waits for its own tasks.
TEST(ThreadPool, ConcurrentSubmittersAndIdleWaitersStress)
{
    ThreadPool pool(String("stress"), 4, 4);
    constexpr int kSubmitters = 4;
    constexpr int kRounds = 200;
    struct CountingTask : ThreadPool::Task {
        int runs = 0;
        Semaphore* done = nullptr;
        bool run() override
        {
            ++runs;
            done->release(1);
            return false;
        }
    };
    // Stays true until the submitters are joined, so the waiter keeps calling waitUntilIdle while
    // work is coming in.
    std::atomic<bool> submitting{true};
    std::atomic<int> idleWaits{0};
    std::thread waiter([&] {
        while (submitting.load()) {
            pool.waitUntilIdle();
            idleWaits.fetch_add(1);
        }
    });
    std::vector<std::thread> submitters;
    // One slot per submitter, written by that thread alone and read after its join, so no lock is
    // needed.
    std::vector<int> failures(kSubmitters, 0);
    for (int t = 0; t < kSubmitters; ++t) {
        // t is captured by value, since the loop goes on changing it while the thread runs.
        submitters.emplace_back([&, t] {
            Semaphore done;
            std::vector<CountingTask> tasks(40);
            for (auto& task : tasks)
                task.done = &done;
            // Each submitter has its own generator with a fixed seed, 12345 to 12348, so the batch
            // sizes are the same in every run.
            uint32_t random = 12345u + static_cast<uint32_t>(t);
            for (int round = 1; round <= kRounds; ++round) {
                random = random * 1103515245u + 12345u;
                // Gives 1 to 40. The upper half is used because the low bits of such a generator
                // repeat quickly. The first step of submitter 0 yields 3554416254; shifted by 16
                // that is 54236, modulo 40 it is 36, so the batch has 37 tasks.
                const int batch = 1 + static_cast<int>((random >> 16) % tasks.size());
                for (int i = 0; i < batch; ++i) {
                    // Odd rounds use submit, even rounds enqueue, and only the latter need the
                    // wakeWorkers call after the loop.
                    const bool queued = round % 2 ? pool.submit(&tasks[static_cast<size_t>(i)])
                                                  : pool.enqueue(&tasks[static_cast<size_t>(i)]);
                    failures[static_cast<size_t>(t)] += queued ? 0 : 1;
                }
                if (round % 2 == 0)
                    pool.wakeWorkers(batch);
                // Takes one permit per task of this batch. The semaphore belongs to this
                // submitter, so tasks of the other threads neither delay nor satisfy the wait.
                for (int i = 0; i < batch; ++i)
                    done.wait();
                for (int i = 0; i < batch; ++i)
                    tasks[static_cast<size_t>(i)].runs = 0;
            }
        });
    }
    for (auto& submitter : submitters)
        submitter.join();
    // Cleared only after the submitters have ended and before the waiter is joined, whose loop
    // would otherwise never stop.
    submitting = false;
    waiter.join();
    pool.waitUntilIdle();
    EXPECT_EQ(pool.getPendingCount(), 0);
    EXPECT_GT(idleWaits.load(), 0);
    for (int t = 0; t < kSubmitters; ++t)
        EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << t;
}

// Returns once all of its round have started (or after a hang guard).
struct RendezvousTask : ThreadPool::Task {
    std::atomic<int>* arrived = nullptr;
    int expected = 0;
    bool met = false;
    bool run() override
    {
        arrived->fetch_add(1);
        // Occupies the worker until the others have arrived. Four tasks can therefore only meet on
        // four workers at once; with three awake, the limit of five seconds ends the wait and met
        // stays false.
        met = eventually([&] { return arrived->load() >= expected; }, std::chrono::seconds(5));
        return false;
    }
};

// wakeWorkers(n) wakes enough sleeping workers to run n tasks at once, both
// when it makes the system call itself and when it leaves it to a spinning
// worker (the one that just ran the lone task).
TEST(ThreadPool, AWokenBatchRunsOnAsManyWorkersAsItHasTasks)
{
    constexpr int32_t kWorkers = 4;
    const int32_t spinMicros = static_cast<int32_t>(ThreadPool::SPIN_NANOS / 1000);
    ThreadPool pool(String("wide"), kWorkers, 4);
    Counter counter;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Longer than the spin, so the workers have gone to sleep before each round begins.
        std::this_thread::sleep_for(std::chrono::microseconds(4 * spinMicros));
        const bool leaveItToASpinner = round % 2 == 1;
        pool.allowSpinning(leaveItToASpinner);
        int32_t batch = kWorkers;
        if (leaveItToASpinner) {
            // The lone task leaves a worker that has just finished and may still be spinning when
            // the batch arrives. These rounds then use three tasks instead of four.
            ASSERT_TRUE(pool.submit(new ThreadPool::MethodTask<Counter, &Counter::bump>(&counter)));
            pool.waitUntilIdle();
            batch = kWorkers - 1;
        }
        std::atomic<int> arrived{0};
        std::vector<RendezvousTask> tasks(static_cast<size_t>(batch));
        for (auto& task : tasks) {
            task.arrived = &arrived;
            task.expected = batch;
            ASSERT_TRUE(pool.enqueue(&task));
        }
        pool.wakeWorkers(batch);
        // Also keeps arrived and the tasks alive long enough: both are locals of this round and
        // the workers hold pointers to them.
        pool.waitUntilIdle();
        for (const auto& task : tasks)
            EXPECT_TRUE(task.met);
    }
}

TEST(ThreadPool, PoolsAreDestroyedWhileTheirWorkersSpinOrSleep)
{
    const int32_t spinMicros = static_cast<int32_t>(ThreadPool::SPIN_NANOS / 1000);
    for (int i = 0; i < 20; ++i) {
        ThreadPool pool(String("stop"), 4, 4);
        // Together with the sleep for odd i this covers four states, five times each: i = 0 spins
        // without a pause, 1 spins and pauses, 2 and 3 do the same with spinning off.
        pool.allowSpinning(i % 4 < 2);
        Counter counter;
        ASSERT_TRUE(pool.submit(new ThreadPool::MethodTask<Counter, &Counter::bump>(&counter)));
        pool.waitUntilIdle();
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(4 * spinMicros));
        // The real check follows at the end of the loop body, where the pool is destroyed: a
        // worker that missed the stop signal would hang the test there.
        EXPECT_EQ(counter.calls.load(), 1);
    }
}

struct FloatModeProbe {
    std::mutex mutex;
    std::vector<uint32_t> modes;
    std::vector<float> flushed;
    void probe()
    {
        // volatile keeps the compiler from working out the product itself, which would ignore the
        // float mode of the thread that runs this.
        volatile float smallest = 1.17549435e-38f; // smallest normal float
        const float half = smallest * 0.5f;        // a denormal unless flushed
        std::lock_guard<std::mutex> lock(mutex);
        // Reads the control register of the calling thread. Both values are stored under one lock,
        // so equal positions in the two vectors belong to the same run.
        modes.push_back(_mm_getcsr());
        flushed.push_back(half);
    }
};

TEST(ThreadPool, WorkersFlushDenormalsAndMaskExceptions)
{
    // The register exists per thread. It is compared again at the end to show that the pool
    // changes its workers only, not the thread that creates it.
    const uint32_t ownMode = _mm_getcsr();
    ThreadPool pool(String("fpu"), 2, 4);
    FloatModeProbe probe;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(pool.submit(new ThreadPool::MethodTask<FloatModeProbe, &FloatModeProbe::probe>(&probe)));
    pool.waitUntilIdle();
    ASSERT_EQ(probe.modes.size(), 8u);
    for (size_t i = 0; i < probe.modes.size(); ++i) {
        EXPECT_EQ(probe.modes[i] & kAudioFloatModeBits, kAudioFloatModeBits);
        // Zero in the rounding field means rounding to nearest.
        EXPECT_EQ(probe.modes[i] & kFloatRoundingBits, 0u);
        EXPECT_EQ(probe.flushed[i], 0.0f);
    }
    EXPECT_EQ(_mm_getcsr(), ownMode);
}

struct Thrower {
    void fail() { throw IOException("task failed"); }
};

TEST(ThreadPool, ThrowingTaskIsLoggedAndThePoolRunsOn)
{
    ThreadPool pool(String("throws"), 2, 4);
    Thrower thrower;
    Counter counter;
    // Empties the stream before the capture begins, so that older output doesn't end up in it; the
    // flush after the idle wait brings the logged message in before the capture ends.
    getErrorStream().flush();
    ::testing::internal::CaptureStderr();
    // A failed task keeps the pool's reference, so this one lives on the stack.
    ThreadPool::MethodTask<Thrower, &Thrower::fail> failing(&thrower);
    ASSERT_TRUE(pool.submit(&failing));
    pool.waitUntilIdle();
    getErrorStream().flush();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Exception in thread pool task: task failed"), std::string::npos) << err;
    // A second task after the failure shows that the pool still takes and runs work, and that its
    // idle count wasn't upset by the exception.
    ASSERT_TRUE(pool.submit(new ThreadPool::MethodTask<Counter, &Counter::bump>(&counter)));
    pool.waitUntilIdle();
    EXPECT_EQ(counter.calls.load(), 1);
}

} // namespace
} // namespace base::core
