// The stop signals as input on a pipe, in a child process of each test's
// own (the handlers are the process's).

#include "base/core/system/StopSignals.h"

#include "gtest/gtest.h"

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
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
                  if (readable(fd))
                      return 12;
                  ::raise(SIGTERM);
                  ::raise(SIGINT);
                  if (!readable(fd))
                      return 13;
                  if (takeStopSignal() != SIGTERM)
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
                  for (int i = 0; i < 200000; ++i)
                      ::raise(SIGTERM);
                  return takeStopSignal() == SIGTERM && takeStopSignal() == 0 ? 0 : 20;
              }),
              0);
}
