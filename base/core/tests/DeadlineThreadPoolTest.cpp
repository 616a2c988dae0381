#include "base/core/threads/DeadlineThreadPool.h"
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/tests/ThreadTestSupport.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace base::core {
namespace {

using testing::eventually;
using testing::threadNames;

// What ran, in order, and on which thread.
struct RunLog {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<uint32_t> threads;

    void add(int id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(id);
        threads.push_back(currentThreadId());
    }
    std::vector<int> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
    uint32_t threadOf(int id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto at = std::find(order.begin(), order.end(), id);
        return at == order.end() ? 0 : threads[static_cast<size_t>(at - order.begin())];
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size();
    }
};

std::atomic<int> tasksDestroyed{0};
std::atomic<int> tasksDiscarded{0};

class LoggedTask : public DeadlineThreadPool::Task {
public:
    LoggedTask(int id, uint64_t deadline, RunLog* log, Task* dependency = nullptr)
        : Task(deadline, dependency), mId(id), mLog(log)
    {
    }
    ~LoggedTask() override { tasksDestroyed.fetch_add(1); }
    void discarded() noexcept override { tasksDiscarded.fetch_add(1); }

    // The task holds its worker until opened.
    void holdUntilOpened() { mHold = true; }
    void open() { mGate.release(1); }
    void waitUntilRunning() { mRunning.wait(); }

    void run() override
    {
        mRunning.release(1);
        if (mHold)
            mGate.wait();
        mLog->add(mId);
        if (mThrow)
            throw IOException("stretch failed");
    }

    bool mThrow = false;

private:
    int mId;
    RunLog* mLog;
    bool mHold = false;
    Semaphore mGate;
    Semaphore mRunning;
};

using TaskPtr = SmartPtr<LoggedTask>;

TaskPtr makeTask(int id, uint64_t deadline, RunLog& log, DeadlineThreadPool::Task* dependency = nullptr)
{
    return TaskPtr(new LoggedTask(id, deadline, &log, dependency));
}

TEST(DeadlineThreadPool, ThreadsAreNamedWithASpaceAndAProducer)
{
    DeadlineThreadPool pool(String("stretch"), 2);
    EXPECT_EQ(pool.getWorkerCount(), 2);
    for (const char* name : {"stretch 1", "stretch 2", "stretch Produce"}) {
        EXPECT_TRUE(eventually([&] {
            const auto names = threadNames();
            return std::count(names.begin(), names.end(), std::string(name)) == 1;
        })) << name;
    }
}

TEST(DeadlineThreadPool, RunsByDeadlineEqualDeadlinesInListOrder)
{
    RunLog log;
    DeadlineThreadPool pool(String("order"), 1);
    TaskPtr blocker = makeTask(0, 0, log);
    blocker->holdUntilOpened();
    pool.submit(blocker.get());
    blocker->waitUntilRunning();

    TaskPtr a = makeTask(1, 50, log);
    TaskPtr b = makeTask(2, 30, log);
    EXPECT_FALSE(a->isQueued());
    pool.submit(a.get());
    EXPECT_TRUE(a->isQueued());
    ASSERT_TRUE(eventually([&] { return pool.getListedTaskCount() == 1; }));
    pool.submit(b.get());
    ASSERT_TRUE(eventually([&] { return pool.getListedTaskCount() == 2; }));
    // Same deadline as b, listed after it; d overtakes every listed task.
    TaskPtr c = makeTask(3, 30, log);
    pool.submit(c.get());
    ASSERT_TRUE(eventually([&] { return pool.getListedTaskCount() == 3; }));
    TaskPtr d = makeTask(4, 10, log);
    pool.submit(d.get());
    ASSERT_TRUE(eventually([&] { return pool.getListedTaskCount() == 4; }));

    blocker->open();
    ASSERT_TRUE(eventually([&] { return log.size() == 5; }));
    EXPECT_EQ(log.snapshot(), (std::vector<int>{0, 4, 2, 3, 1}));
    EXPECT_TRUE(d->isDone());
}

TEST(DeadlineThreadPool, TaskWhoseDependencyFinishedRunsAtOnce)
{
    RunLog log;
    DeadlineThreadPool pool(String("done dep"), 2);
    TaskPtr first = makeTask(1, 5, log);
    pool.submit(first.get());
    ASSERT_TRUE(eventually([&] { return first->isDone(); }));
    TaskPtr second = makeTask(2, 1, log, first.get());
    pool.submit(second.get());
    ASSERT_TRUE(eventually([&] { return second->isDone(); }));
    EXPECT_EQ(log.snapshot(), (std::vector<int>{1, 2}));
}

// Two workers: A runs the dependency, B parks the waiting tasks on it. A
// marker task after them shows that B is done parking.
TEST(DeadlineThreadPool, WaitingTasksRunRightAfterTheirDependencyOnItsWorker)
{
    RunLog log;
    DeadlineThreadPool pool(String("deps"), 2);
    TaskPtr dependency = makeTask(1, 0, log);
    dependency->holdUntilOpened();
    pool.submit(dependency.get());
    dependency->waitUntilRunning();

    // Several tasks may wait for one unfinished task.
    TaskPtr waitingA = makeTask(2, 10, log, dependency.get());
    TaskPtr waitingB = makeTask(3, 10, log, dependency.get());
    TaskPtr marker = makeTask(4, 20, log);
    pool.submit(waitingA.get());
    pool.submit(waitingB.get());
    pool.submit(marker.get());
    ASSERT_TRUE(eventually([&] { return marker->isDone(); }));
    EXPECT_FALSE(waitingA->isDone());
    EXPECT_FALSE(waitingB->isDone());
    EXPECT_EQ(log.snapshot(), (std::vector<int>{4}));

    dependency->open();
    ASSERT_TRUE(eventually([&] { return waitingA->isDone() && waitingB->isDone(); }));
    const std::vector<int> order = log.snapshot();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(std::count(order.begin(), order.end(), 2), 1);
    EXPECT_EQ(std::count(order.begin(), order.end(), 3), 1);
    // The worker that finished the dependency went on with a waiting task.
    const uint32_t dependencyThread = log.threadOf(1);
    EXPECT_TRUE(log.threadOf(2) == dependencyThread || log.threadOf(3) == dependencyThread);
}

TEST(DeadlineThreadPool, DependencyChainRunsInChainOrderAgainstTheDeadlines)
{
    RunLog log;
    DeadlineThreadPool pool(String("chain"), 3);
    constexpr int kLength = 12;
    std::vector<TaskPtr> chain;
    for (int i = 0; i < kLength; ++i) {
        // Later links have earlier deadlines: only the dependencies keep the order.
        chain.push_back(makeTask(i, static_cast<uint64_t>(100 - i), log, i > 0 ? chain.back().get() : nullptr));
    }
    for (int i = kLength - 1; i >= 0; --i)
        pool.submit(chain[static_cast<size_t>(i)].get());
    ASSERT_TRUE(eventually([&] { return chain.back()->isDone(); }));
    std::vector<int> expected;
    for (int i = 0; i < kLength; ++i)
        expected.push_back(i);
    EXPECT_EQ(log.snapshot(), expected);
}

TEST(DeadlineThreadPool, ThrowingTaskIsLoggedAndItsSuccessorStillRuns)
{
    RunLog log;
    DeadlineThreadPool pool(String("throws"), 1);
    getErrorStream().flush();
    ::testing::internal::CaptureStderr();
    TaskPtr failing = makeTask(1, 0, log);
    failing->mThrow = true;
    TaskPtr next = makeTask(2, 0, log, failing.get());
    pool.submit(failing.get());
    pool.submit(next.get());
    ASSERT_TRUE(eventually([&] { return next->isDone(); }));
    getErrorStream().flush();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Exception in deadline pool task: stretch failed"), std::string::npos) << err;
    EXPECT_TRUE(failing->isDone());
}

// Tasks left when the pool goes away are released unrun, including a task
// parked on an unrun dependency (the pair holds each other).
TEST(DeadlineThreadPool, DestructionReleasesTasksThatDidNotRun)
{
    tasksDestroyed = 0;
    tasksDiscarded = 0;
    RunLog log;
    {
        auto* pool = new DeadlineThreadPool(String("teardown"), 2);
        TaskPtr blockerA = makeTask(100, 0, log);
        blockerA->holdUntilOpened();
        pool->submit(blockerA.get());
        blockerA->waitUntilRunning();
        // The free worker parks this task on its not yet submitted dependency,
        // then takes the second blocker.
        TaskPtr dependency = makeTask(1, 50, log);
        TaskPtr waiting = makeTask(2, 10, log, dependency.get());
        pool->submit(waiting.get());
        TaskPtr blockerB = makeTask(101, 20, log);
        blockerB->holdUntilOpened();
        pool->submit(blockerB.get());
        blockerB->waitUntilRunning();
        pool->submit(dependency.get());
        ASSERT_TRUE(eventually([&] { return pool->getListedTaskCount() == 1; }));

        std::thread destroyer([pool] { delete pool; });
        // Let the destructor stop the pool before the workers are free again;
        // if it is late, the tasks run, which the check below also accepts.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        blockerA->open();
        blockerB->open();
        destroyer.join();
    }
    EXPECT_EQ(tasksDestroyed.load(), 4);
    // Each task either ran or was told it was let go unrun.
    EXPECT_EQ(tasksDiscarded.load() + static_cast<int>(log.size()), 4);
}

} // namespace
} // namespace base::core
