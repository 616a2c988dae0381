/*
 * Checks the waiting primitives with real threads, clocks and processes: anonymous and named
 * semaphores, a sleep that can be stopped, mutexes and the condition variable. A successful
 * waitFor(0) takes a unit, so the tests learn a semaphore's count by draining it.
 * Semaphore::waitUntil() takes a wall clock deadline in nanoseconds, StoppableSleep::sleepUntil()
 * a monotonic one, and the waitFor() calls take milliseconds. The names of shared semaphores carry
 * the process id, so that test runs side by side do not meet.
 */
#include "base/core/threads/Semaphore.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "base/core/threads/Mutex.h"
#include "base/core/threads/StoppableSleep.h"

#include "gtest/gtest.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <semaphore.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace base::core {
namespace {

// Nanoseconds in a millisecond. It is unsigned like the wall clock times it is added to; the
// signed monotonic sums cast it first.
constexpr uint64_t kMillis = 1000000;

TEST(Semaphore, CountsReleasedUnits)
{
    Semaphore semaphore;
    EXPECT_EQ(semaphore.getKind(), Semaphore::KIND_ANONYMOUS);
    EXPECT_TRUE(semaphore.getName().isEmpty());
    EXPECT_FALSE(semaphore.waitFor(0));
    // Three units come in and release(0) adds none. wait(), waitFor(0) and waitUntil(0) take one
    // each, so the last waitFor(0) finds nothing.
    semaphore.release(3);
    semaphore.release(0);
    semaphore.wait();
    EXPECT_TRUE(semaphore.waitFor(0));
    EXPECT_TRUE(semaphore.waitUntil(0));
    EXPECT_FALSE(semaphore.waitFor(0));
}

TEST(Semaphore, WaitUntilAPastDeadlineAnswersAtOnceAndAnAvailableUnitWins)
{
    struct Case {
        const char* what;
        int32_t units;
        uint64_t deadline;
        bool expected;
    };
    const uint64_t now = currentTimeNanos(true);
    // A unit at hand wins over a deadline that has passed. The deadline 0 lies before 1970, which
    // makes it a negative time on the system's clock; it has to count as past like any other.
    const Case cases[] = {
        {"1601 itself, no unit", 0, 0, false},
        {"a second ago, no unit", 0, now - 1000 * kMillis, false},
        {"a second ago, one unit", 1, now - 1000 * kMillis, true},
        {"1601 itself, one unit", 1, 0, true},
    };
    for (const Case& c : cases) {
        Semaphore semaphore;
        semaphore.release(c.units);
        EXPECT_EQ(semaphore.waitUntil(c.deadline), c.expected) << c.what;
    }
}

// The clock that sleepUntil() deadlines are measured on; setting the wall clock does not move it.
int64_t monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 * static_cast<int64_t>(kMillis) + now.tv_nsec;
}

// A thread asleep for the rest of an hour-long period ends when it is
// stopped, not when the period does (the join would wait the hour).
TEST(StoppableSleep, AStopWakesASleepFarFromItsDeadlineAndEveryLaterSleep)
{
    constexpr int64_t kHour = 3600 * 1000 * static_cast<int64_t>(kMillis);
    StoppableSleep sleep;
    // Starts at neither answer, so a sleeper that never stored its result would show.
    std::atomic<int> result{-1};
    std::thread sleeper([&] { result = sleep.sleepUntil(monotonicNanos() + kHour) ? 1 : 0; });
    // Gives the sleeper time to fall asleep. If it is slower than that, the stop comes first and
    // the sleep still answers false, because a stop lasts until rearm().
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sleep.stop();
    sleeper.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(sleep.isStopped());
    EXPECT_FALSE(sleep.sleepUntil(monotonicNanos() + kHour)) << "a later sleep returns at once";
    sleep.stop();
    // One rearm() undoes both stops: they set a state and are not counted.
    sleep.rearm();
    EXPECT_FALSE(sleep.isStopped());
    EXPECT_TRUE(sleep.sleepUntil(monotonicNanos() + static_cast<int64_t>(kMillis))) << "to its deadline again";
    EXPECT_TRUE(sleep.sleepUntil(0)) << "a past deadline returns at once";
    const int64_t deadline = monotonicNanos() + 30 * static_cast<int64_t>(kMillis);
    EXPECT_TRUE(sleep.sleepUntil(deadline));
    EXPECT_GE(monotonicNanos(), deadline) << "never woken early";
}

TEST(Semaphore, WaitUntilReturnsFalseOnlyOnceTheWallClockDeadlinePassed)
{
    Semaphore semaphore;
    const uint64_t deadline = currentTimeNanos(true) + 30 * kMillis;
    EXPECT_FALSE(semaphore.waitUntil(deadline));
    EXPECT_GE(currentTimeNanos(true), deadline);
}

TEST(Semaphore, WaitForReturnsFalseOnlyAfterTheTimeOut)
{
    Semaphore semaphore;
    const uint64_t start = currentTimeNanos();
    EXPECT_FALSE(semaphore.waitFor(30));
    // Only the lower bound is checked, since a busy machine may wake the thread late.
    EXPECT_GE(currentTimeNanos() - start, 30 * kMillis);
    // A negative time-out with no unit ends with false and does not wait for ever.
    EXPECT_FALSE(semaphore.waitFor(-5));
}

TEST(Semaphore, TimedWaitsTakeAUnitReleasedByAnotherThread)
{
    Semaphore semaphore;
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        semaphore.release(2);
    });
    // The 20 seconds are only a ceiling: both units come after about 10 ms, one for each wait,
    // which leaves none for the check after the join.
    EXPECT_TRUE(semaphore.waitUntil(currentTimeNanos(true) + 20000 * kMillis));
    EXPECT_TRUE(semaphore.waitFor(20000));
    releaser.join();
    EXPECT_FALSE(semaphore.waitFor(0));
}

TEST(Semaphore, TakesOverANamedHandle)
{
    const std::string name = "/vantor-semaphore-test-" + std::to_string(getpid());
    // O_EXCL makes a leftover of the same name fail the test instead of lending it an unknown
    // count; the new semaphore starts at 0.
    sem_t* handle = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(handle, SEM_FAILED);
    {
        Semaphore semaphore;
        // From here on the handle belongs to the Semaphore, so the test does not call sem_close()
        // on it.
        semaphore.setHandle(handle, String(name), Semaphore::KIND_CREATED);
        EXPECT_EQ(semaphore.getHandle(), handle);
        EXPECT_EQ(semaphore.getKind(), Semaphore::KIND_CREATED);
        EXPECT_EQ(semaphore.getName(), String(name));
        semaphore.release(1);
        // Another handle on the same name sees the unit.
        sem_t* other = sem_open(name.c_str(), 0);
        ASSERT_NE(other, SEM_FAILED);
        // Takes the unit through the second handle. Both handles share one count, so the Semaphore
        // itself finds none afterwards.
        EXPECT_EQ(sem_trywait(other), 0);
        sem_close(other);
        EXPECT_FALSE(semaphore.waitFor(0));
    }
    // The result is ignored, so it does not matter whether the name is already gone.
    sem_unlink(name.c_str());
}

TEST(SemaphoreDeathTest, RefusedReleaseEndsTheProcess)
{
    Semaphore semaphore;
    // The release runs in a child process that is expected to die with this text on stderr; the
    // test's own process goes on.
    EXPECT_DEATH(semaphore.release(-1), "Fatal state: Failed to release semaphore");
}

// ---------------------------------------------------------------- mutexes

TEST(Mutex, RecursiveMutexMayBeTakenAgainByItsHolder)
{
    RecursiveMutex mutex;
    MutexLock outer(mutex);
    MutexLock inner(mutex);
    // Starts as true, so that only a tryLock() that really ran and failed lets the test pass. The
    // try needs another thread: the holder itself would get a recursive mutex again.
    bool takenElsewhere = true;
    std::thread other([&] { takenElsewhere = mutex.tryLock(); });
    other.join();
    EXPECT_FALSE(takenElsewhere);
}

TEST(Mutex, LockGuardWorksThroughTheAbstractBase)
{
    Mutex mutex;
    AbstractMutex& abstract = mutex;
    {
        MutexLock lock(abstract);
        bool takenElsewhere = true;
        std::thread other([&] { takenElsewhere = mutex.tryLock(); });
        other.join();
        EXPECT_FALSE(takenElsewhere);
    }
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
}

TEST(ConditionVariable, WaitsOnAMutexUntilNotified)
{
    Mutex mutex;
    ConditionVariable condition;
    bool ready = false;
    // This thread may set ready and notify before the other one waits. The notification is then
    // lost, but the predicate is already true and the wait returns without it.
    std::thread notifier([&] {
        MutexLock lock(mutex);
        ready = true;
        condition.notifyAll();
    });
    {
        MutexLock lock(mutex);
        condition.wait(mutex, [&] { return ready; });
        EXPECT_TRUE(ready);
    }
    notifier.join();
    // The mutex was held again on return and released by the guard.
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
}

TEST(ConditionVariable, TimedWaitAnswersFalseWithoutNotification)
{
    Mutex mutex;
    ConditionVariable condition;
    MutexLock lock(mutex);
    // The wait gives the mutex up and must hold it again when it returns, time-out included,
    // because the guard unlocks it afterwards.
    EXPECT_FALSE(condition.waitFor(mutex, 10));
}

} // namespace
} // namespace base::core

namespace {

TEST(NamedSemaphore, CreatorAndOpenerShareCountsAndTheNameGoesWithTheCreator)
{
    using base::core::Semaphore;
    using base::core::String;
    const String name(std::string("ostrel-queue-capacity-test-") + std::to_string(getpid()));
    // Linux shows a named semaphore as a file in /dev/shm with "sem." before its name, which lets
    // the test see the name come and go.
    const std::string file = "/dev/shm/sem." + name.toStdString();
    {
        Semaphore created;
        created.createNamed(name, 2);
        EXPECT_EQ(created.getKind(), Semaphore::KIND_CREATED);
        Semaphore opened;
        opened.openNamed(name);
        EXPECT_TRUE(opened.waitFor(0));
        EXPECT_TRUE(opened.waitFor(0));
        EXPECT_FALSE(opened.waitFor(0));
        created.release(1);
        EXPECT_TRUE(opened.waitFor(0));
        Semaphore twice;
        try {
            // The name is taken, so creation fails instead of joining the existing semaphore. The
            // failed attempt must leave the name alone, as the check after the catch shows.
            twice.createNamed(name, 1);
            FAIL();
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString(),
                      "Could not create named semaphore \"" + name.toStdString() + "\": File exists");
        }
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    // All holders are gone now, and the creator has taken the name with it; opening it again
    // therefore throws.
    EXPECT_FALSE(std::filesystem::exists(file));
    base::core::Semaphore missing;
    EXPECT_THROW(missing.openNamed(name), base::core::IOException);
    EXPECT_THROW(missing.openNamed(String("a/b")), base::core::IOException);
}

// A named semaphore whose creator was killed is removed by the sweep over
// its prefix; one whose creator lives, and one of another prefix, stay.
TEST(NamedSemaphore, StaleOnesOfAPrefixAreRemoved)
{
    using base::core::Semaphore;
    using base::core::String;
    const std::string prefix = "vantor-stale-test-" + std::to_string(getpid()) + "-";
    const String left(prefix + "left"), live(prefix + "live"), other("vantor-other-" + std::to_string(getpid()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child dies by SIGKILL, so no destructor runs and both names stay behind without a living
    // creator.
    if (child == 0) {
        Semaphore a;
        a.createNamed(left, 1);
        Semaphore b;
        b.createNamed(other, 1);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An ordinary exit would mean that the child never got as far as the kill, and that its names
    // may not exist.
    ASSERT_TRUE(WIFSIGNALED(status));
    Semaphore alive;
    alive.createNamed(live, 1);
    const auto exists = [](const String& name) {
        return std::filesystem::exists("/dev/shm/sem." + name.toStdString());
    };
    ASSERT_TRUE(exists(left));
    // The second argument is a minimum age in seconds. The leftover is only moments old, so an
    // hour spares it and 0 does not.
    EXPECT_EQ(Semaphore::removeStaleNamed(String(prefix), 3600), 0) << "too young yet";
    // One name goes: "left". "live" has the prefix too, but its creator is this process, and the
    // third name does not match the prefix.
    EXPECT_EQ(Semaphore::removeStaleNamed(String(prefix), 0), 1);
    EXPECT_FALSE(exists(left));
    EXPECT_TRUE(exists(live));
    EXPECT_TRUE(exists(other));
    // The sweep passed this one over and its creator is dead, so the test removes it by hand.
    EXPECT_TRUE(Semaphore::removeNamed(other));
}

TEST(NamedSemaphore, RemovingAStaleNameLetsANewCreatorInAndLeavesHoldersTheirSemaphore)
{
    using base::core::Semaphore;
    using base::core::String;
    const String name(std::string("vantor-stale-semaphore-") + std::to_string(getpid()));
    Semaphore stale;
    stale.createNamed(name, 1);
    // Only the name goes. The semaphore lives on for its holder, and a second removal finds
    // nothing.
    EXPECT_TRUE(Semaphore::removeNamed(name));
    EXPECT_FALSE(Semaphore::removeNamed(name));
    Semaphore fresh;
    // Works only because the name is free again, since createNamed() refuses an existing one. The
    // counts then prove two separate semaphores: the new one has 0 units, while the old one still
    // has its 1.
    fresh.createNamed(name, 0);
    EXPECT_FALSE(fresh.waitFor(0));
    EXPECT_TRUE(stale.waitFor(0));
    EXPECT_FALSE(Semaphore::removeNamed(String("a/b")));
}

} // namespace
