/*
 * Exercises an event loop that runs posted runnables in order and calls a periodic hook on the
 * object managers registered with it. Some tests start the loop on its own thread and synchronise
 * through barrier(), quit() or a semaphore before they read results; others attach it to the test
 * thread and drive it one step at a time. The period tests replace the clock with gNow, so elapsed
 * time is set by hand. The remaining tests cover exceptions, quitting, nested and bounded steps,
 * and a queue that overflows.
 */
#include "ostrel/core/manager/EventDrivenThread.h"

#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/manager/DefaultObjectManager.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel::core {
namespace {

using base::core::SmartPtr;
namespace schema = test_schema;

std::unique_ptr<FunctionRunnable> runnable(std::function<void()> f)
{
    return std::make_unique<FunctionRunnable>(std::move(f));
}

// Returns once everything posted before has run.
void barrier(EventDrivenThread& thread)
{
    base::core::Semaphore done;
    // Runnables run in posting order, so when this one releases the semaphore the earlier ones
    // have finished and the caller may read what they wrote. It must not be called on the loop
    // thread: the wait would keep the loop from ever reaching this runnable.
    thread.post(runnable([&done] { done.release(); }));
    done.wait();
}

// The fake time in milliseconds: a period of 10.0 seconds has elapsed when this goes from 0 to
// 10000. It is global because setClock() receives a plain function, which cannot carry state.
std::atomic<int64_t> gNow{0};
int64_t fakeNow() { return gNow.load(); }

// A manager whose periodic hook logs its name (or throws).
class PeriodicManager final : public DefaultObjectManager {
public:
    PeriodicManager(std::vector<std::string>& log, std::string name) : mLog(log), mName(std::move(name)) {}
    void onThreadPeriod() override
    {
        // Throws before anything is recorded, so a failing hook leaves neither a log entry nor a
        // count.
        if (mThrows)
            throw std::runtime_error(mName + " failed");
        mLog.push_back(mName);
        ++mCalls;
        if (mOnPeriod)
            mOnPeriod();
    }

    // Belongs to the test and is shared by its managers, so that the order of their hooks can be
    // seen. It has no lock: read it only where the loop cannot be running a hook.
    std::vector<std::string>& mLog;
    std::string mName;
    bool mThrows = false;
    std::atomic<int> mCalls{0};
    // Optional; it runs last, when the log and the count already include the current call.
    std::function<void()> mOnPeriod;
};

// Records crash messages in a list, so that a test can compare them without capturing the error
// stream.
class CrashRecordingThread final : public EventDrivenThread {
public:
    explicit CrashRecordingThread(int32_t capacity = QUEUE_CAPACITY) : EventDrivenThread("model", 4, capacity) {}
    void onCrash(const base::core::Exception& e) override { mCrashes.push_back(e.getMessage().toStdString()); }
    std::vector<std::string> mCrashes;
};

TEST(EventDrivenThread, TenRunnablesPostedWhileTheLoopSleepsRunInOrder)
{
    EventDrivenThread thread("model", 4);
    thread.start();
    std::vector<int> order;
    for (int i = 0; i < 10; ++i)
        thread.post(runnable([&order, i] { order.push_back(i); }));
    // The vector is filled on the loop thread without a lock; the barrier is what makes it ready
    // to be read here.
    barrier(thread);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    thread.quit();
}

// The loop runs on the test thread with a fake clock and a 10 s period: no
// step here ever waits, and the clock alone decides when the hook runs.
class PeriodTest : public ::testing::Test {
protected:
    PeriodTest()
    {
        gNow = 0;
        mThread.setClock(&fakeNow);
        mThread.setPeriod(10.0);
        mThread.attachToCurrentThread();
        // Setting a root object on the thread is also what registers the manager with it. First
        // goes before second, and the tests expect the hooks in that order.
        mFirst->setRootObjectOnThread(mRootA.get(), &mThread);
        mSecond->setRootObjectOnThread(mRootB.get(), &mThread);
    }

    // Hands over the log and leaves it empty, so each expectation sees only what happened since
    // the previous one.
    std::vector<std::string> take() { return std::exchange(mLog, {}); }

    // Must stay above the managers: their initialisers bind a reference to it, and members are
    // destroyed in reverse order, so the log also outlives them.
    std::vector<std::string> mLog;
    CrashRecordingThread mThread;
    SmartPtr<schema::Project> mRootA = schema::newProject(1);
    SmartPtr<schema::Project> mRootB = schema::newProject(2);
    SmartPtr<PeriodicManager> mFirst{new PeriodicManager(mLog, "first")};
    SmartPtr<PeriodicManager> mSecond{new PeriodicManager(mLog, "second")};
};

TEST_F(PeriodTest, HookRunsOncePerElapsedPeriodInRegistrationOrder)
{
    // Exactly one period after the start at 0, so reaching the bound already counts as elapsed.
    gNow = 10000;
    mThread.processEvents();
    EXPECT_EQ(take(), (std::vector<std::string>{"first", "second"}));

    // A runnable wakes the loop without a hook while the period lasts.
    mThread.post(runnable([this] { mLog.push_back("runnable"); }));
    mThread.processEvents();
    EXPECT_EQ(take(), std::vector<std::string>{"runnable"});

    gNow = 20000;
    mThread.processEvents();
    EXPECT_EQ(take(), (std::vector<std::string>{"first", "second"}));

    // A runnable that outlasts the period is followed by the hook at once.
    mThread.post(runnable([this] {
        mLog.push_back("long runnable");
        // Moves the clock from 20000 to 60000 while the runnable is running, four periods at once,
        // yet each hook is called only once afterwards.
        gNow += 40000;
    }));
    mThread.processEvents();
    EXPECT_EQ(take(), (std::vector<std::string>{"long runnable", "first", "second"}));
    mThread.processEvents(); // the post's wake-up, left over: nothing else
    EXPECT_TRUE(take().empty());

    // A clock that went back counts as a period long passed.
    gNow = 5000;
    mThread.processEvents();
    EXPECT_EQ(take(), (std::vector<std::string>{"first", "second"}));

    mThread.removeObjectManager(mFirst.get());
    // Removing a manager that is no longer registered has no effect; the other one keeps its hook.
    mThread.removeObjectManager(mFirst.get());
    // Ten seconds after the hook ran at 5000: the period is now counted from the set-back time,
    // not from the earlier 60000.
    gNow = 15000;
    mThread.processEvents();
    EXPECT_EQ(take(), std::vector<std::string>{"second"});
}

// A bounded step ends at its bound without the hook while the period lasts,
// and still runs the hook once the period has elapsed.
TEST_F(PeriodTest, BoundedStepEndsAtItsBoundAndKeepsThePeriod)
{
    // The bound is measured in real time while the fake clock stands at 0, so the period cannot
    // elapse however long the step takes.
    const auto start = std::chrono::steady_clock::now();
    mThread.processEventsFor(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_TRUE(take().empty());

    mThread.post(runnable([this] { mLog.push_back("runnable"); }));
    // A bound of zero still runs what was posted before the step.
    mThread.processEventsFor(0);
    EXPECT_EQ(take(), std::vector<std::string>{"runnable"});

    gNow = 10000;
    mThread.processEventsFor(20);
    EXPECT_EQ(take(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(PeriodTest, FailingHookIsReportedAndTheOtherManagersStillRun)
{
    // The first manager in line fails, so the second one's entry proves that the round went on
    // after the exception.
    mFirst->mThrows = true;
    gNow = 10000;
    mThread.processEvents();
    EXPECT_EQ(take(), std::vector<std::string>{"second"});
    EXPECT_EQ(mThread.mCrashes, std::vector<std::string>{"first failed"});
}

TEST(EventDrivenThread, RealPeriodCallsTheHookOnTheLoopThread)
{
    std::vector<std::string> log;
    EventDrivenThread thread("Object Manager", 2);
    thread.setPeriod(0.015);
    const SmartPtr<schema::Project> root = schema::newProject(1);
    const SmartPtr<PeriodicManager> manager(new PeriodicManager(log, "hook"));
    base::core::Semaphore called;
    // Atomic because the hook writes it on the loop thread and the test reads it on its own.
    std::atomic<bool> allOnThread{true};
    // Set before start(), so the loop thread never sees this function half assigned.
    manager->mOnPeriod = [&] {
        if (!thread.isOnThread())
            allOnThread = false;
        called.release();
    };
    manager->setRootObjectOnThread(root.get(), &thread);
    thread.start();
    // Waiting for three calls, not one, shows that the hook repeats.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(called.waitFor(10000));
    // The hook uses local variables by reference, so the loop has to end before they go out of
    // scope.
    thread.quit();
    EXPECT_TRUE(allOnThread.load());
    EXPECT_FALSE(thread.isOnThread());
}

// Whatever a runnable throws is reported and the loop serves the next one.
TEST(EventDrivenThread, ThrowingRunnableIsReportedAndTheLoopGoesOn)
{
    struct Case {
        const char* name;
        std::function<void()> thrower;
        // Text to look for anywhere in the captured output, not the whole of it.
        const char* line;
    };
    const std::vector<Case> cases = {
        {"ours", [] { throw base::core::IOException("boom"); }, "EventDrivenThread crashed: boom"},
        {"standard", [] { throw std::runtime_error("bad"); }, "EventDrivenThread crashed: bad"},
        {"empty function", std::function<void()>(), "EventDrivenThread crashed: bad_function_call"},
        {"anything", [] { throw 7; }, "EventDrivenThread crashed: unknown exception"},
    };
    EventDrivenThread thread("model", 4);
    thread.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool next = false;
        // Flushed before the capture so that text buffered earlier does not land in it, and again
        // after the barrier so that the report does.
        base::core::getErrorStream().flush();
        ::testing::internal::CaptureStderr();
        thread.post(runnable(c.thrower));
        // A plain bool is enough, since the barrier below waits for this runnable before the test
        // reads it.
        thread.post(runnable([&next] { next = true; }));
        barrier(thread);
        base::core::getErrorStream().flush();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_TRUE(next);
    }
    thread.quit();
}

TEST(EventDrivenThread, QuitFromAnotherThreadReturnsOnceTheThreadHasEnded)
{
    EventDrivenThread thread("model", 4);
    std::vector<std::string> log;
    // Posted before the loop exists; it waits in the queue until start() brings up a thread to run
    // it.
    thread.post(runnable([&log] { log.push_back("before"); }));
    thread.start();
    thread.quit();
    // The state shows that quit() has joined the thread, which is why the log can be read below
    // without a barrier.
    EXPECT_EQ(thread.getThread()->getState(), base::core::Thread::STATE_JOINED);
    EXPECT_TRUE(thread.isQuitting());
    EXPECT_EQ(log, std::vector<std::string>{"before"}) << "what was posted before the quit ran";
    thread.quit(); // returns at once
}

TEST(EventDrivenThread, QuitOnTheLoopThreadLetsTheRestOfTheDrainRun)
{
    EventDrivenThread thread("model", 4);
    std::vector<std::string> log;
    thread.post(runnable([&] {
        // On the loop thread quit() cannot wait for the thread to end, so it returns and the
        // runnable carries on to its next line.
        thread.quit();
        log.push_back("quit");
    }));
    thread.post(runnable([&log] { log.push_back("after"); }));
    thread.start();
    EXPECT_TRUE(thread.getThread()->join()) << "the loop ended by itself";
    EXPECT_EQ(log, (std::vector<std::string>{"quit", "after"}));
}

TEST(EventDrivenThread, NestedStepRunsWhatWasPostedMeanwhile)
{
    EventDrivenThread thread("model", 4);
    thread.attachToCurrentThread();
    std::vector<std::string> log;
    thread.post(runnable([&] {
        log.push_back("outer starts");
        thread.post(runnable([&log] { log.push_back("inner"); }));
        // Called from inside a running step: the inner runnable is served here, before the outer
        // one finishes, instead of waiting for the outer step to continue.
        thread.processEvents();
        log.push_back("outer ends");
    }));
    thread.processEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"outer starts", "inner", "outer ends"}));
}

// Without a period a bounded step sleeps until its bound, or until a post
// from another thread wakes it (the step that follows runs what was posted).
TEST(EventDrivenThread, BoundedStepWakesForAPostOrAtItsBound)
{
    EventDrivenThread thread("model", 4);
    thread.attachToCurrentThread();
    auto start = std::chrono::steady_clock::now();
    thread.processEventsFor(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

    std::atomic<bool> ran{false};
    std::thread poster([&] {
        // Gives the step below time to fall asleep first, so that the post has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        thread.post(runnable([&ran] { ran = true; }));
    });
    start = std::chrono::steady_clock::now();
    // The bound of 60 s is twice the limit checked below, so a step that slept until its bound
    // would fail the test.
    thread.processEventsFor(60000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "woken by the post";
    thread.processEventsFor(0);
    EXPECT_TRUE(ran);
    poster.join();
}

TEST(EventDrivenThread, RunnablesLeftInTheQueueAreDeletedUnrun)
{
    struct Flagged final : Runnable {
        explicit Flagged(std::vector<std::string>& log) : mLog(log) {}
        ~Flagged() override { mLog.push_back("deleted"); }
        void run() override { mLog.push_back("ran"); }
        std::vector<std::string>& mLog;
    };
    std::vector<std::string> log;
    {
        // Neither started nor attached, so the queued runnables can only be deleted, which happens
        // when the thread object leaves this scope. The log is declared outside because their
        // destructors still write to it.
        EventDrivenThread thread("model", 4);
        thread.post(std::make_unique<Flagged>(log));
        thread.post(std::make_unique<Flagged>(log));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"deleted", "deleted"}));
}

// A full ring loses nothing: the rest waits on the overflow list, is
// reported once, and runs in posting order.
TEST(EventDrivenThread, FullQueueKeepsEveryRunnableInOrder)
{
    // A ring of 8 that nobody empties yet: of the 20 runnables posted below, 8 fit and 12 go to
    // the overflow list, the count expected further down.
    EventDrivenThread thread("model", 4, 8);
    std::vector<int> order;
    base::core::getErrorStream().flush();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i)
        thread.post(runnable([&order, i] { order.push_back(i); }));
    base::core::getErrorStream().flush();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(thread.getOverflowCount(), 12u);
    const std::string line = "EventDrivenThread queue full";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    // The first and the last match are at the same position only if the line occurs once.
    EXPECT_EQ(err.find(line), err.rfind(line)) << "one line for one overflow";

    thread.attachToCurrentThread();
    thread.processEvents();
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);

    thread.post(runnable([&order] { order.push_back(20); }));
    // The count is a running total, not the present length of the list: it stays at 12 after the
    // list has been drained and does not grow for a post that fits the ring.
    EXPECT_EQ(thread.getOverflowCount(), 12u) << "the ring serves again once the list is drained";
    thread.processEvents();
    EXPECT_EQ(order.back(), 20);
}

// Posters on several threads against a small ring and a running loop: each
// poster's runnables all run, in its order (ThreadSanitizer checks the rest).
TEST(EventDrivenThread, ConcurrentPostersOverflowWithoutLossOrReordering)
{
    constexpr int kPosters = 4;
    constexpr int kEach = 3000;
    EventDrivenThread thread("model", 4, 16);
    // Sized before any thread starts, so the outer vector never moves. The inner vectors need no
    // lock, because the runnables that fill them all run on the loop thread.
    std::vector<std::vector<int>> seen(kPosters);
    // Holds the loop for 20 ms while the posters push 12000 runnables at a ring of 16, so that the
    // overflow path is really taken.
    thread.post(runnable([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); })); // let the ring fill
    thread.start();
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&thread, &seen, p] {
            for (int i = 0; i < kEach; ++i)
                thread.post(runnable([&seen, p, i] { seen[static_cast<size_t>(p)].push_back(i); }));
        });
    }
    // The posters are joined before the barrier is posted, so that the barrier stands behind every
    // one of their runnables.
    for (std::thread& poster : posters)
        poster.join();
    barrier(thread);
    thread.quit();
    for (int p = 0; p < kPosters; ++p) {
        const std::vector<int>& s = seen[static_cast<size_t>(p)];
        ASSERT_EQ(s.size(), static_cast<size_t>(kEach)) << "poster " << p;
        // Order is checked within one poster only; how the posters interleave is left open.
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(s[static_cast<size_t>(i)], i) << "poster " << p;
    }
    EXPECT_GT(thread.getOverflowCount(), 0u);
}

} // namespace
} // namespace ostrel::core
