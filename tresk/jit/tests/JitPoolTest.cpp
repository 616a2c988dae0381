// The pool: one compilation per IR text, joining queued and running
// compilations, failures remembered, the worker count and names, and four
// compilations at a time in arrival order. A gate around the workers'
// compile step holds compilations while the test looks at the lists.
#include "tresk/jit/JitPool.h"
#include "tresk/jit/tests/JitFixtures.h"

#include "base/core/threads/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tresk::jit {
namespace {

using base::core::SmartPtr;
using testing::EntrySpec;
using testing::makeEntry;
using testing::readFixture;

// Holds every compilation until released, one at a time or all.
class Gate {
public:
    void arrive(JitWorker& worker, JitTask& task)
    {
        std::unique_lock lock(mMutex);
        mStarted.push_back(task.getEntry()->getName().toStdString());
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen || mPasses > 0; });
        if (!mOpen)
            --mPasses;
        lock.unlock();
        worker.compile(task);
    }
    void letOneThrough()
    {
        const std::lock_guard lock(mMutex);
        ++mPasses;
        mChanged.notify_all();
    }
    void open()
    {
        const std::lock_guard lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    // Waits (bounded) until count compilations started; answers their names.
    std::vector<std::string> waitForStarted(size_t count)
    {
        std::unique_lock lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mStarted.size() >= count; });
        return mStarted;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mStarted;
    int mPasses = 0;
    bool mOpen = false;
};

// A pool whose workers pass the gate; leaked with its threads, as the
// process's pool is.
JitPool& gatedPool(Gate& gate, int32_t processors)
{
    return *new JitPool(processors, [&gate](JitWorker& worker, JitTask& task) { gate.arrive(worker, task); });
}

// A finished task leaves the running list only after its waiters may have
// seen its state: waits (bounded) until the pool holds no task.
bool waitUntilIdle(JitPool& pool)
{
    for (int i = 0; i < 3000; ++i) {
        if (pool.pendingCount() + pool.runningCount() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Distinct IR for each n: gain.ll with a comment line that names n.
EntrySpec gain(int n)
{
    EntrySpec spec{readFixture("gain.ll") + "; variant " + std::to_string(n) + "\n", "gain"};
    spec.name = "gain-" + std::to_string(n);
    return spec;
}

TEST(JitPoolTest, EqualIrFromTwoEntriesCompilesOnceIntoOnePrototype)
{
    Gate* gate = new Gate();
    JitPool& pool = gatedPool(*gate, 1);
    EntrySpec second = gain(0);
    second.name = "other-name";
    const JitRequest a = pool.request(makeEntry(gain(0)).get());
    ASSERT_NE(a.task, nullptr);
    EXPECT_EQ(a.prototype, nullptr);
    const JitRequest b = pool.request(makeEntry(second).get());
    EXPECT_EQ(b.task, a.task);
    EXPECT_EQ(b.prototype, nullptr);
    EXPECT_EQ(pool.pendingCount() + pool.runningCount(), 1u);
    gate->open();
    EXPECT_EQ(a.task->waitUntilFinished(), JitTask::STATE_DONE);
    ASSERT_TRUE(waitUntilIdle(pool));

    const JitRequest c = pool.request(makeEntry(second).get());
    EXPECT_EQ(c.task, nullptr);
    EXPECT_EQ(c.prototype.get(), a.task->getComponent());
    EXPECT_EQ(gate->waitForStarted(1), (std::vector<std::string>{"gain-0"}));
}

TEST(JitPoolTest, AFailedIrAnswersNeitherAndIsNeverCompiledAgain)
{
    Gate* gate = new Gate();
    gate->open();
    JitPool& pool = gatedPool(*gate, 2);
    EntrySpec bad = gain(0);
    bad.ir = readFixture("bad.ll");
    const JitRequest first = pool.request(makeEntry(bad).get());
    ASSERT_NE(first.task, nullptr);
    EXPECT_EQ(first.task->waitUntilFinished(), JitTask::STATE_FAILED);
    // Until the pool filed it, a request may still meet the failed task.
    const JitRequest meanwhile = pool.request(makeEntry(bad).get());
    EXPECT_EQ(meanwhile.prototype, nullptr);
    EXPECT_TRUE(meanwhile.task == nullptr || meanwhile.task == first.task);
    ASSERT_TRUE(waitUntilIdle(pool));
    for (int i = 0; i < 3; ++i) {
        const JitRequest again = pool.request(makeEntry(bad).get());
        EXPECT_EQ(again.task, nullptr);
        EXPECT_EQ(again.prototype, nullptr);
    }
    EXPECT_EQ(gate->waitForStarted(1).size(), 1u);
}

TEST(JitPoolTest, EightIrsOnFourWorkersCompileFourAtATimeInArrivalOrder)
{
    Gate* gate = new Gate();
    JitPool& pool = gatedPool(*gate, 16);
    ASSERT_EQ(pool.getWorkerCount(), 4u);
    std::vector<JitRequest> requests;
    for (int n = 0; n < 8; ++n)
        requests.push_back(pool.request(makeEntry(gain(n)).get()));
    std::vector<std::string> started = gate->waitForStarted(4);
    ASSERT_EQ(started.size(), 4u);
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{"gain-0", "gain-1", "gain-2", "gain-3"}));
    EXPECT_EQ(pool.runningCount(), 4u);
    EXPECT_EQ(pool.pendingCount(), 4u);
    // A request for a queued IR joins its task; the list does not grow.
    EXPECT_EQ(pool.request(makeEntry(gain(6)).get()).task, requests[6].task);
    EXPECT_EQ(pool.pendingCount(), 4u);
    for (size_t n = 4; n < 8; ++n) {
        gate->letOneThrough();
        const std::vector<std::string> now = gate->waitForStarted(n + 1);
        ASSERT_EQ(now.size(), n + 1);
        EXPECT_EQ(now.back(), "gain-" + std::to_string(n));
    }
    gate->open();
    for (const JitRequest& r : requests)
        EXPECT_EQ(r.task->waitUntilFinished(), JitTask::STATE_DONE) << r.task->getError();
    EXPECT_TRUE(waitUntilIdle(pool));
    EXPECT_EQ(gate->waitForStarted(8).size(), 8u);
}

TEST(JitPoolTest, OneWorkerPerProcessorUpToFourNamedJitOneToFour)
{
    struct Case {
        int32_t processors;
        size_t workers;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{16, 4}}) {
        Gate* gate = new Gate();
        JitPool& pool = gatedPool(*gate, c.processors);
        ASSERT_EQ(pool.getWorkerCount(), c.workers) << c.processors;
        for (size_t i = 0; i < c.workers; ++i)
            EXPECT_EQ(pool.getWorkerThread(i).getName().toStdString(), "JIT-" + std::to_string(i + 1));
    }
}

TEST(JitPoolTest, ThePoolOfTheProcessIsMadeOnceUnderConcurrentFirstCalls)
{
    std::vector<JitPool*> seen(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &JitPool::instance(); });
    for (std::thread& t : threads)
        t.join();
    for (JitPool* pool : seen)
        EXPECT_EQ(pool, seen[0]);
    // Compiled by an earlier run of this case in the same process: the
    // prototype at once.
    const JitRequest r = JitPool::instance().request(makeEntry(gain(100)).get());
    if (r.prototype == nullptr) {
        ASSERT_NE(r.task, nullptr);
        EXPECT_EQ(r.task->waitUntilFinished(), JitTask::STATE_DONE);
    }
}

} // namespace
} // namespace tresk::jit
