/*
 * Checks how the launcher keeps hold of the processes below it: listing them, ending them with a
 * grace period, and catching orphans. The tests start real shells whose sleeps serve as
 * descendants, and look at them through the test process's own pid. Counts are exact, so no test
 * may leave a child behind for the next one. Creating the job changes the whole test process,
 * which then adopts orphans.
 */
#include "launcher/JobObject.h"

#include "launcher/tests/LauncherTestSupport.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <sys/prctl.h>

namespace launcher {
namespace {

using launchertest::eventually;
using launchertest::processIsAlive;

pid_t startShell(const std::string& script)
{
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the shell's standard output to /dev/null, so that a leftover sleep does not hold the
    // test program's output open.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("could not start sh");
    return pid;
}

bool contains(const std::vector<pid_t>& pids, pid_t pid)
{
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

TEST(JobObject, DescendantsAreChildrenAndTheirChildrenParentsFirst)
{
    const pid_t shell = startShell("sleep 30 & sleep 30 & wait");
    // The shell starts its children a little later than this line runs, so the test waits for all
    // three: the shell and two sleeps.
    ASSERT_TRUE(eventually([&] { return listDescendants(::getpid()).size() == 3; }, std::chrono::seconds(10)));
    const std::vector<pid_t> found = listDescendants(::getpid());
    EXPECT_EQ(found.front(), shell);
    EXPECT_EQ(listDescendants(shell).size(), 2u);

    // The shell and its sleeps end on SIGTERM: nothing needs SIGKILL.
    EXPECT_EQ(terminateDescendants(std::chrono::seconds(10)), 0u);
    EXPECT_TRUE(listDescendants(::getpid()).empty());
    for (const pid_t pid : found)
        EXPECT_FALSE(processIsAlive(pid)) << pid;
}

TEST(JobObject, WhatIgnoresSigtermIsKilledAfterTheGracePeriod)
{
    // The ignored disposition passes on to the sleep.
    const pid_t shell = startShell("trap '' TERM; sleep 30; exit 0");
    ASSERT_TRUE(eventually([&] { return listDescendants(::getpid()).size() == 2; }, std::chrono::seconds(10)));
    const auto start = std::chrono::steady_clock::now();
    // Answers how many processes needed SIGKILL: here both the shell and its sleep.
    EXPECT_EQ(terminateDescendants(std::chrono::milliseconds(300)), 2u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_FALSE(processIsAlive(shell));
    EXPECT_TRUE(listDescendants(::getpid()).empty());
}

TEST(JobObject, OrphansAreHandedToTheJobAndEndWhenItCloses)
{
    ASSERT_TRUE(createJobObject());
    int subreaper = 0;
    ASSERT_EQ(::prctl(PR_GET_CHILD_SUBREAPER, &subreaper, 0, 0, 0), 0);
    EXPECT_EQ(subreaper, 1);

    // The shell ends at once and leaves its sleep without a parent.
    const testsupport::TempDir folder;
    const pid_t shell = startShell("sleep 30 & echo $! > " + folder.file("orphan"));
    // Once the shell has ended, its echo has too, so the file with the pid is complete.
    ASSERT_EQ(::waitpid(shell, nullptr, 0), shell);
    const pid_t orphan = static_cast<pid_t>(std::stol(testsupport::readFile(folder.file("orphan"))));
    ASSERT_TRUE(processIsAlive(orphan));
    // The orphan has become a child of this process, which is why a walk from its own pid finds
    // it.
    EXPECT_TRUE(contains(listDescendants(::getpid()), orphan));

    closeJobObject(std::chrono::seconds(10));
    EXPECT_FALSE(processIsAlive(orphan));

    // Closed once: a later close leaves new children alone.
    const pid_t later = startShell("sleep 30");
    closeJobObject(std::chrono::seconds(10));
    EXPECT_TRUE(processIsAlive(later));
    ::kill(later, SIGKILL);
    ::waitpid(later, nullptr, 0);
}

} // namespace
} // namespace launcher
