/*
 * Plants one kind of real-time violation at a time inside a RealtimeScope and checks both the
 * counts the scope gives and the test failure the scoped block raises. The parameterised cases
 * come from a table of Violation entries; what a case needs beforehand is done before its scope
 * opens, so only the planted call is counted. The remaining tests check that harmless work passes,
 * that marks belong to a thread and nest, and how counts are worded. The cases share one global
 * pointer, mutex, condition and semaphore, so they must not run at the same time within a process.
 */
#include "testing/realtime/RealtimeKit.h"

#include "base/core/system/Realtime.h"

#include "gtest/gtest-spi.h"
#include "gtest/gtest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <semaphore.h>
#include <string_view>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace realtime_kit {
namespace {

// The pointer itself is volatile, so storing to it is an observable effect and the compiler cannot
// drop the allocation as unused.
int* volatile gSink = nullptr;

void allocate() { gSink = new int(1); }
void release()
{
    // With the pointer set to null afterwards, a second release deletes null, which does nothing.
    delete gSink;
    gSink = nullptr;
}

// The expected counts stand in the order allocations, frees, locks, blocking calls: {0, 0, 1, 1}
// is one lock and one blocking call.
struct Violation {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> run;
    Counts expected;
    bool needsInterposition; // locks and blocking calls but semaphore waits: not counted under RealtimeSanitizer
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const Violation& violation, std::ostream* out) { *out << violation.name; }
void nothing() {}

class RealtimeKitTest : public ::testing::TestWithParam<Violation> {};

TEST_P(RealtimeKitTest, EachViolationIsCountedAndFailsTheScope)
{
    const Violation& violation = GetParam();
    if (violation.needsInterposition && VANTOR_REALTIME_SANITIZER)
        GTEST_SKIP() << "RealtimeSanitizer checks these itself";
#if defined(__SANITIZE_THREAD__)
    if (std::string_view(violation.name) == "TimedWait")
        GTEST_SKIP() << "under ThreadSanitizer the kit leaves condition waits to the sanitizer";
#endif
    // Runs before the scope opens: the Free case allocates here, and that allocation must not
    // appear in its {0, 1, 0, 0}.
    violation.prepare();
    Counts seen;
    EXPECT_NONFATAL_FAILURE(
        {
            RealtimeScope scope("the planted code");
            violation.run();
            seen = scope.counts();
        },
        "the planted code is not real-time safe");
    // Compared outside the macro, which captures the failures raised inside it; a mismatch in
    // there would be taken for part of the expected failure.
    EXPECT_EQ(seen, violation.expected);
}

std::mutex gMutex;
std::condition_variable gCondition;
sem_t gSemaphore;

// The waits return at once: on a unit, or on a deadline already past.
void semaphoreWithAUnit() { sem_init(&gSemaphore, 0, 1); }
// Without a unit the timed waits cannot succeed at once, so they take the path that looks at the
// deadline.
void emptySemaphore() { sem_init(&gSemaphore, 0, 0); }

timespec now(clockid_t clock)
{
    timespec time{};
    clock_gettime(clock, &time);
    return time;
}

// The last argument makes each case's name part of its test's name, so names must be unique and
// hold only letters and digits. TimedWait is also looked up by name in the test body.
INSTANTIATE_TEST_SUITE_P(
    Violations, RealtimeKitTest,
    ::testing::Values(
        Violation{"Allocation", nothing, [] { allocate(); }, {1, 0, 0, 0}, false},
        Violation{"Free", allocate, [] { release(); }, {0, 1, 0, 0}, false},
        Violation{"Lock", nothing, [] { std::lock_guard lock(gMutex); }, {0, 0, 1, 0}, true},
        Violation{
            "Sleep", nothing, [] { std::this_thread::sleep_for(std::chrono::microseconds(1)); }, {0, 0, 0, 1}, true},
        Violation{"Yield", nothing, [] { std::this_thread::yield(); }, {0, 0, 0, 1}, true},
        Violation{"TimedWait",
                  nothing,
                  [] {
                      // Taking the lock is the one lock expected here; the mutex being taken again
                      // when the wait ends adds none.
                      std::unique_lock lock(gMutex);
                      gCondition.wait_for(lock, std::chrono::microseconds(1));
                  },
                  {0, 0, 1, 1},
                  true},
        Violation{"Write", nothing, [] { (void)!::write(-1, "", 0); }, {0, 0, 0, 1}, true},
        // Counted in every configuration, RealtimeSanitizer's included.
        Violation{"SemaphoreWait", semaphoreWithAUnit, [] { sem_wait(&gSemaphore); }, {0, 0, 0, 1}, false},
        Violation{"SemaphoreTimedWait",
                  emptySemaphore,
                  [] {
                      // sem_timedwait measures its absolute deadline on CLOCK_REALTIME, so the
                      // time has to come from that clock.
                      const timespec deadline = now(CLOCK_REALTIME);
                      sem_timedwait(&gSemaphore, &deadline);
                  },
                  {0, 0, 0, 1},
                  false},
        Violation{"SemaphoreClockWait",
                  emptySemaphore,
                  [] {
                      // The same clock has to go to now() and to sem_clockwait, or the deadline
                      // would be compared with an unrelated time.
                      const timespec deadline = now(CLOCK_MONOTONIC);
                      sem_clockwait(&gSemaphore, CLOCK_MONOTONIC, &deadline);
                  },
                  {0, 0, 0, 1},
                  false}),
    [](const ::testing::TestParamInfo<Violation>& tested) { return tested.param.name; });

TEST(RealtimeKit, TryLocksAndPlainWorkPass)
{
    std::mutex mutex;
    float sum = 0.0f;
    RealtimeScope scope;
    for (int i = 0; i < 100; ++i)
        sum += static_cast<float>(i);
    // try_lock may fail even on a free mutex, so the unlock depends on its result.
    if (mutex.try_lock())
        mutex.unlock();
    // 0 + 1 + ... + 99 = 4950, which a float holds exactly.
    EXPECT_EQ(sum, 4950.0f);
    EXPECT_FALSE(scope.counts().any());
}

// The stage passes control along: 1 lets the marked thread allocate, 2 lets the unmarked one
// allocate and free, 3 lets the scope's thread read the counts. Only the marked thread's
// allocation may show up.
TEST(RealtimeKit, CountsWhatMarkedThreadsDoAndNothingElse)
{
    // Both threads exist before the scope opens and hand over by spinning, so
    // the scope's own thread neither allocates nor blocks.
    std::atomic<int> stage{0};
    int* volatile unmarkedSink = nullptr;
    std::thread marked([&] {
        ThreadMark mark;
        while (stage.load() < 1) {}
        allocate();
        stage = 2;
    });
    std::thread unmarked([&] {
        while (stage.load() < 2) {}
        EXPECT_FALSE(isMarked());
        unmarkedSink = new int(2);
        delete unmarkedSink;
        stage = 3;
    });
    Counts seen;
    EXPECT_NONFATAL_FAILURE(
        {
            RealtimeScope scope("the scope");
            stage = 1;
            while (stage.load() < 3) {}
            seen = scope.counts();
        },
        "the scope is not real-time safe: 1 allocation, 0 frees");
    // Joining can block and release() frees, so both wait until the scope has closed.
    marked.join();
    unmarked.join();
    release();
    EXPECT_EQ(seen, (Counts{1, 0, 0, 0}));
    EXPECT_FALSE(isMarked());
}

TEST(RealtimeKit, MarksNest)
{
    {
        ThreadMark outer;
        {
            ThreadMark inner;
            EXPECT_TRUE(isMarked());
        }
        // The end of the inner mark must leave the outer one in force; a plain flag cleared by
        // each mark would fail here.
        EXPECT_TRUE(isMarked());
    }
    EXPECT_FALSE(isMarked());
}

TEST(RealtimeKit, DescribesItsCounts)
{
    // Only a count of exactly 1 takes the singular; 0 takes the plural.
    EXPECT_EQ(describe({2, 1, 1, 0}), "2 allocations, 1 free, 1 lock, 0 blocking calls");
    EXPECT_EQ(describe({1, 0, 3, 1}), "1 allocation, 0 frees, 3 locks, 1 blocking call");
}

} // namespace
} // namespace realtime_kit
