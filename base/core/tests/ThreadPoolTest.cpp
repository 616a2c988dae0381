#include "base/core/threads/ThreadPool.h"
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/tests/ThreadTestSupport.h"
#include "base/core/threads/FloatMode.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <atomic>
#include <immintrin.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace base::core {
namespace {

using testing::eventually;
using testing::threadNames;

int countNamed(const std::string& name)
{
    const auto names = threadNames();
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

TEST(ThreadPool, WorkersAreNamedAfterThePoolWithAHyphenAndTheirNumber)
{
    ThreadPool pool(String("audio"), 4, 4);
    EXPECT_EQ(pool.getThreadCount(), 4);
    for (const char* name : {"audio-1", "audio-2", "audio-3", "audio-4"})
        EXPECT_TRUE(eventually([&] { return countNamed(name) == 1; })) << name;
    EXPECT_EQ(countNamed("audio-5"), 0);
}

TEST(ThreadPool, ThreadCountOfZeroStartsOneWorker)
{
    ThreadPool pool(String("solo"), 0, 4);
    EXPECT_EQ(pool.getThreadCount(), 1);
    EXPECT_TRUE(eventually([] { return countNamed("solo-1") == 1; }));
    EXPECT_EQ(countNamed("solo-2"), 0);
}

// One voice per index, as the engine's parallel voice processing uses it.
struct Voices {
    static constexpr int32_t kCount = 10;
    std::atomic<int> calls[kCount] = {};
    std::atomic<int> badWorkerIndex{0};
    int32_t workers = 0;

    void process(int32_t index)
    {
        calls[index].fetch_add(1);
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
    ThreadPool::ParallelFor<Voices, &Voices::process> task(&voices, Voices::kCount, &completion);
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        task.reset(Voices::kCount);
        for (int w = 0; w < 4; ++w)
            ASSERT_TRUE(pool.enqueue(&task));
        pool.wakeWorkers(4);
        completion.wait();
        pool.waitUntilIdle();
        ASSERT_FALSE(completion.waitFor(0)) << "completion released twice in round " << round;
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

std::atomic<int> methodTasksDeleted{0};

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
    pool.waitUntilIdle();
    EXPECT_EQ(counter.calls.load(), kBatch);
    EXPECT_EQ(methodTasksDeleted.load(), kBatch);
    for (int i = 0; i < kBatch; ++i)
        ASSERT_TRUE(pool.submit(new CountedMethodTask(&counter)));
    pool.waitUntilIdle();
    EXPECT_EQ(counter.calls.load(), 2 * kBatch);
    EXPECT_EQ(methodTasksDeleted.load(), 2 * kBatch);
}

// Holds a worker until the gate opens.
struct GateTask : ThreadPool::Task {
    Semaphore started;
    Semaphore gate;
    bool run() override
    {
        started.release(1);
        gate.wait();
        return false;
    }
};

TEST(ThreadPool, FullQueueIsReportedAndNothingQueuedIsLost)
{
    ThreadPool pool(String("full"), 1, 4);
    GateTask gate;
    ASSERT_TRUE(pool.submit(&gate));
    gate.started.wait();
    Counter counter;
    methodTasksDeleted = 0;
    for (int i = 0; i < ConcurrentQueue::DEFAULT_CAPACITY; ++i)
        ASSERT_TRUE(pool.enqueue(new CountedMethodTask(&counter))) << i;
    // The refused task is left to its giver, count and all.
    auto* refused = new CountedMethodTask(&counter);
    EXPECT_FALSE(pool.enqueue(refused));
    EXPECT_EQ(refused->getRefCount(), 0);
    EXPECT_EQ(methodTasksDeleted.load(), 0);
    EXPECT_EQ(pool.getPendingCount(), ConcurrentQueue::DEFAULT_CAPACITY + 1);
    delete refused;
    pool.wakeWorkers(ConcurrentQueue::DEFAULT_CAPACITY);
    gate.gate.release(1);
    pool.waitUntilIdle();
    EXPECT_EQ(counter.calls.load(), ConcurrentQueue::DEFAULT_CAPACITY);
    EXPECT_EQ(methodTasksDeleted.load(), ConcurrentQueue::DEFAULT_CAPACITY + 1);
}

struct FloatModeProbe {
    std::mutex mutex;
    std::vector<uint32_t> modes;
    std::vector<float> flushed;
    void probe()
    {
        volatile float smallest = 1.17549435e-38f; // smallest normal float
        const float half = smallest * 0.5f;        // a denormal unless flushed
        std::lock_guard<std::mutex> lock(mutex);
        modes.push_back(_mm_getcsr());
        flushed.push_back(half);
    }
};

TEST(ThreadPool, WorkersFlushDenormalsAndMaskExceptions)
{
    const uint32_t ownMode = _mm_getcsr();
    ThreadPool pool(String("fpu"), 2, 4);
    FloatModeProbe probe;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(pool.submit(new ThreadPool::MethodTask<FloatModeProbe, &FloatModeProbe::probe>(&probe)));
    pool.waitUntilIdle();
    ASSERT_EQ(probe.modes.size(), 8u);
    for (size_t i = 0; i < probe.modes.size(); ++i) {
        EXPECT_EQ(probe.modes[i] & kAudioFloatModeBits, kAudioFloatModeBits);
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
    getErrorStream().flush();
    ::testing::internal::CaptureStderr();
    // A failed task keeps the pool's reference, so this one lives on the stack.
    ThreadPool::MethodTask<Thrower, &Thrower::fail> failing(&thrower);
    ASSERT_TRUE(pool.submit(&failing));
    pool.waitUntilIdle();
    getErrorStream().flush();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Exception in thread pool task: task failed"), std::string::npos) << err;
    ASSERT_TRUE(pool.submit(new ThreadPool::MethodTask<Counter, &Counter::bump>(&counter)));
    pool.waitUntilIdle();
    EXPECT_EQ(counter.calls.load(), 1);
}

} // namespace
} // namespace base::core
