/*
 * Runs four threads at once against a spin lock and against a shared output stream, and checks
 * after joining them that no update was lost and no line was torn.
 */
#include "base/core/io/Streams.h"
#include "base/core/object/Utilities.h"

#include "gtest/gtest.h"

#include <sstream>
#include <thread>

using namespace base::core;

namespace {

TEST(SpinLock, GuardsACounterAcrossThreads)
{
    SpinLock lock(16);
    // A plain integer on purpose: without the lock, increments would be lost and the sum would
    // miss 4 * 20000 = 80000.
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                SpinLockGuard guard(lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(ThreadSafeOutputStream, LinesFromThreadsDoNotInterleave)
{
    std::string target;
    SmartPtr<OutputStream> inner(new StdStringOutputStream(target));
    SmartPtr<OutputStream> out(new ThreadSafeOutputStream(inner));
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const String line(std::string(40, static_cast<char>('a' + t)));
            for (int i = 0; i < kLines; ++i)
                out->println(line);
        });
    }
    for (auto& t : threads)
        t.join();
    std::istringstream lines(target);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // Each thread prints 40 copies of its own letter, so a torn line shows up as a wrong
        // length or a second letter.
        ASSERT_EQ(line.size(), 40u);
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

} // namespace
