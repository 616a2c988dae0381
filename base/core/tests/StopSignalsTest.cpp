// The stop signals as input on a pipe, in a child process of each test's
// own (the handlers are the process's).

#include "base/core/system/StopSignals.h"

#include "gtest/gtest.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace base::core;

namespace {

// Runs body in a forked child; answers its exit code (-1 when a signal
// ended it).
template <typename Body>
int inChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool readable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

} // namespace

// The signals no longer end the process: each leaves its number in the pipe,
// which the loop sees as input; taking answers the first and empties it.
TEST(StopSignals, EachSignalBecomesInputAndTheProcessGoesOn)
{
    EXPECT_EQ(inChild([] {
                  if (takeStopSignal() != 0)
                      return 10;
                  const int fd = installStopSignals();
                  if (fd < 0 || installStopSignals() != fd)
                      return 11;
                  ::raise(SIGTERM);
                  ::raise(SIGINT);
                  if (readable(fd))
                      return 12; // blocked until the loop's thread accepts them
                  acceptStopSignals();
                  if (!readable(fd))
                      return 13;
                  // Two pending signals arrive in the order the kernel (or a
                  // sanitizer's deferral) picks: either may come first.
                  if (const int taken = takeStopSignal(); taken != SIGTERM && taken != SIGINT)
                      return 14;
                  if (readable(fd) || takeStopSignal() != 0)
                      return 15;
                  ::raise(SIGINT);
                  return takeStopSignal() == SIGINT ? 0 : 16;
              }),
              0);
}

// A flood of signals that nobody takes fills the pipe and is dropped: the
// handler never blocks, and what is left still reads as one stop.
TEST(StopSignals, AFloodNeverBlocksTheHandler)
{
    EXPECT_EQ(inChild([] {
                  installStopSignals();
                  acceptStopSignals();
                  for (int i = 0; i < 200000; ++i)
                      ::raise(SIGTERM);
                  return takeStopSignal() == SIGTERM && takeStopSignal() == 0 ? 0 : 20;
              }),
              0);
}

// Waiting: a signal that another thread raises ends the wait with it; none
// coming ends it after the time-out with 0.
TEST(StopSignals, AWaitEndsWithTheSignalThatCameOrAtItsTimeOut)
{
    EXPECT_EQ(inChild([] {
                  installStopSignals();
                  acceptStopSignals();
                  const auto start = std::chrono::steady_clock::now();
                  if (waitForStopSignal(50) != 0 ||
                      std::chrono::steady_clock::now() - start < std::chrono::milliseconds(40))
                      return 30;
                  std::thread raiser([] {
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                      ::kill(::getpid(), SIGINT);
                  });
                  const int signal = waitForStopSignal(10000);
                  raiser.join();
                  return signal == SIGINT ? 0 : 31;
              }),
              0);
}

// Threads started after the installation block both signals, so that only
// the loop's thread, which accepts them, runs the handler.
TEST(StopSignals, ThreadsStartedAfterTheInstallationBlockThem)
{
    EXPECT_EQ(inChild([] {
                  installStopSignals();
                  bool blocked = false;
                  std::thread([&] {
                      sigset_t mask;
                      ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
                      blocked = sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1;
                  }).join();
                  acceptStopSignals();
                  sigset_t mask;
                  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
                  return blocked && sigismember(&mask, SIGTERM) == 0 ? 0 : 40;
              }),
              0);
}
