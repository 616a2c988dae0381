// In the RealtimeSanitizer configuration a marked function that allocates,
// locks or sleeps ends the process with the sanitizer's report, so that the
// configuration cannot pass with the sanitizer or the marks switched off.
// A failed assertion in a marked function reports its own message in every
// configuration (the assertion lifts the sanitizer's checks to report).
#include "base/core/object/Assert.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"

#include "gtest/gtest.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

[[gnu::noinline]] int firstOf(const int* values) VANTOR_NONBLOCKING
{
    if (values == nullptr) {
        BASE_ASSERT_MSG(values != nullptr, base::core::String("firstOf needs values"));
        return 0;
    }
    return values[0];
}

#if VANTOR_EXPECT_REALTIME_SANITIZER
int* volatile gSink = nullptr;
std::mutex gMutex;

[[gnu::noinline]] void allocateWhenMarked() VANTOR_NONBLOCKING { gSink = new int(7); }

[[gnu::noinline]] void lockWhenMarked() VANTOR_NONBLOCKING
{
    gMutex.lock();
    gMutex.unlock();
}

[[gnu::noinline]] void sleepWhenMarked() VANTOR_NONBLOCKING
{
    std::this_thread::sleep_for(std::chrono::microseconds(1));
}
#endif

TEST(RealtimeSanitizerDeathTest, PlantedViolationsAreReported)
{
#if !VANTOR_EXPECT_REALTIME_SANITIZER
    GTEST_SKIP() << "not the RealtimeSanitizer configuration";
#else
    EXPECT_TRUE(VANTOR_REALTIME_SANITIZER) << "built without -fsanitize=realtime";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(allocateWhenMarked(), "RealtimeSanitizer.*\n.*unsafe function `malloc` in real-time context");
    EXPECT_DEATH(lockWhenMarked(), "unsafe function `pthread_mutex_lock` in real-time context");
    EXPECT_DEATH(sleepWhenMarked(), "unsafe function `[a-z_]*sleep` in real-time context");
#endif
}

TEST(RealtimeSanitizerDeathTest, AFailedAssertionInAMarkedFunctionReportsItsOwnMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int values[] = {5};
    EXPECT_EQ(firstOf(values), 5);
    EXPECT_DEATH((void)firstOf(nullptr), "values != nullptr\nfirstOf needs values");
}

} // namespace
