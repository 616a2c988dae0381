/*
 * Starts a helper program and a few system commands through ChildProcess and runProcess, and
 * checks what arrives in the child, what exit code comes back and who ends whom. launch prints its
 * command line, so most tests capture standard output around it, while runProcess is called
 * without that. The helper's first argument picks what it does, such as recording its arguments,
 * exiting with a code or sleeping. The Event tests at the end cover a signal before the wait,
 * automatic and manual reset, and closing, with threads as the waiters.
 */
#include "base/core/system/Process.h"

#include "TestSupport.h"
#include "base/core/object/Exception.h"
#include "base/core/threads/Event.h"

#include <atomic>
#include <chrono>
#include <sched.h>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

using namespace base::core;
using testing::HasSubstr;
using testsupport::TempDir;

namespace {

std::vector<String> args(std::initializer_list<std::string> items)
{
    std::vector<String> out;
    for (const std::string& s : items)
        out.emplace_back(s);
    return out;
}

// The arguments the echo helper recorded, split at its 0 bytes.
std::vector<std::string> recorded(const std::string& path)
{
    // An argument is added when its closing 0 byte is met, so an empty one shows up as two zeros
    // in a row: "a", 0, 0, "b", 0 gives "a", "" and "b". Bytes after the last 0 are dropped.
    const std::string data = testsupport::readFile(path);
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t k = 0; k < data.size(); ++k) {
        if (data[k] == 0) {
            out.push_back(data.substr(start, k - start));
            start = k + 1;
        }
    }
    return out;
}

// A process id that is gone (or only a zombie of someone else's).
bool processGone(pid_t pid)
{
    // Signal 0 is never delivered; the call just checks that the process exists. Any error other
    // than ESRCH, such as a lack of permission, means that it is still there.
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one is searched for. In "812 (a) b) Z 1" the state letter is two places after it.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Polls up to 1000 times with 10 ms between, so about 10 seconds at most, and returns as soon as
// the process is gone.
bool waitUntilGone(pid_t pid)
{
    for (int k = 0; k < 1000; ++k) {
        if (processGone(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Spaces, quotes, a tab, a backslash, an empty string and letters outside ASCII: what a shell, or
// joining and splitting again, would change or lose.
const std::vector<std::string> TRICKY_ARGUMENTS = {"plain",   "with space", "\"quoted\"",  "say \"hi\" there",
                                                   "it's",    "",           "back\\slash", "tab\there",
                                                   "ünïcødé", "--flag=a b"};

} // namespace

TEST(ChildProcess, LaunchLogsTheCommandLine)
{
    TempDir dir;
    ChildProcess child;
    // The capture has to begin before launch, which writes the line, and be fetched before the
    // comparison.
    testing::internal::CaptureStdout();
    child.launch(args({PROCESS_TEST_HELPER, "echo", dir.file("out"), "C:\\Program Files\\Host\\host.exe", "-p"}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(child.waitForExit(), 0);
    // The log joins the arguments with single spaces and adds no quotes, so the path with a space
    // in it appears bare. It is for reading, not for running again.
    EXPECT_EQ(out, std::string("About to start the following process:  ") + PROCESS_TEST_HELPER + " echo " +
                       dir.file("out") + " C:\\Program Files\\Host\\host.exe -p\n");
}

TEST(ChildProcess, ArgumentsArriveVerbatim)
{
    TempDir dir;
    std::vector<String> a = args({PROCESS_TEST_HELPER, "echo", dir.file("launched")});
    for (const std::string& s : TRICKY_ARGUMENTS)
        a.emplace_back(s);
    {
        ChildProcess child;
        testing::internal::CaptureStdout();
        child.launch(a);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(child.waitForExit(), 0);
    }
    EXPECT_EQ(recorded(dir.file("launched")), TRICKY_ARGUMENTS);

    // The third argument is the file to record into. A new one for runProcess makes sure that the
    // second check can't pass on the first recording.
    a[2] = String(dir.file("run"));
    EXPECT_EQ(runProcess(a), 0);
    EXPECT_EQ(recorded(dir.file("run")), TRICKY_ARGUMENTS);
}

TEST(ChildProcess, ExitCodes)
{
    // 255 is the largest code that fits, since a process hands on just 8 bits of its exit status.
    for (int code : {0, 1, 3, 103, 255}) {
        EXPECT_EQ(runProcess(args({PROCESS_TEST_HELPER, "exit", std::to_string(code)})), code);
        ChildProcess child;
        testing::internal::CaptureStdout();
        child.launch(args({PROCESS_TEST_HELPER, "exit", std::to_string(code)}));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(child.waitForExit(), code);
        EXPECT_EQ(child.waitForExit(), code); // asking again gives the same
        EXPECT_FALSE(child.isRunning());
    }
    // A program on PATH.
    EXPECT_EQ(runProcess(args({"sh", "-c", "exit 7"})), 7);
    // The shell sends the signal to itself. Death by a signal is reported as 128 plus its number,
    // so SIGTERM, which is 15, gives 143.
    EXPECT_EQ(runProcess(args({"sh", "-c", "kill -TERM $$"})), 128 + SIGTERM);
}

// A child started from a thread confined to some of the processors counts
// those alone (posix_spawn hands the thread's mask on).
TEST(ChildProcess, NumberOfProcessorsFollowsTheAffinityMask)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    // Starts from the processors this process may use, which can be fewer than the machine has,
    // for example in a container.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all))
            allowed.push_back(cpu);
    ASSERT_FALSE(allowed.empty());

    // On a machine with one allowed processor, 2 is skipped and 1 is tried twice, which does no
    // harm.
    for (size_t count : {size_t{1}, size_t{2}, allowed.size()}) {
        if (count > allowed.size() || count > 255) // an exit code holds 0-255
            continue;
        int exitCode = -1;
        // The mask is narrowed on a thread of its own because sched_setaffinity with 0 changes the
        // calling thread alone; the test's main thread keeps its processors. A failed ASSERT
        // leaves just the lambda, exitCode stays -1 and the check after the join fails too.
        std::thread confined([&] {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            for (size_t k = 0; k < count; ++k)
                CPU_SET(allowed[k], &mask);
            ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
            exitCode = runProcess(args({PROCESS_TEST_HELPER, "processors"}));
        });
        confined.join();
        EXPECT_EQ(exitCode, static_cast<int>(count)) << "processors allowed: " << count;
    }
}

TEST(ChildProcess, MissingProgram)
{
    ChildProcess child;
    testing::internal::CaptureStdout();
    try {
        child.launch(args({"/nonexistent/program", "x"}));
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Could not launch process");
    }
    testing::internal::GetCapturedStdout();
    // After a failed launch there is no process: the id stays -1, and waitForExit returns -1 at
    // once and doesn't block.
    EXPECT_EQ(child.getProcessId(), -1);
    EXPECT_EQ(child.waitForExit(), -1);

    // runProcess reports the same failure with another exception type, and its message names the
    // program and the system's reason.
    try {
        runProcess(args({"/nonexistent/program"}));
        FAIL() << "no exception";
    } catch (const ProcessException& e) {
        EXPECT_EQ(e.getMessage().toStdString(),
                  "Could not spawn process: /nonexistent/program Reason: No such file or directory");
    }
}

TEST(ChildProcess, TerminateAndDestructionEndARunningChild)
{
    // Declared outside the blocks, as it is needed after the ChildProcess objects are gone.
    pid_t pid;
    {
        ChildProcess child;
        testing::internal::CaptureStdout();
        child.launch(args({PROCESS_TEST_HELPER, "sleep", "60000"}));
        testing::internal::GetCapturedStdout();
        pid = child.getProcessId();
        EXPECT_TRUE(child.isRunning());
        child.terminate(1);
        // The code is the one handed to terminate, not 128 plus a signal number.
        EXPECT_EQ(child.waitForExit(), 1);
        EXPECT_FALSE(child.isRunning());
    }
    EXPECT_TRUE(processGone(pid));
    {
        ChildProcess child;
        testing::internal::CaptureStdout();
        child.launch(args({PROCESS_TEST_HELPER, "sleep", "60000"}));
        testing::internal::GetCapturedStdout();
        pid = child.getProcessId();
    } // destroyed while running: terminated and waited for
    // Checked once and without polling: the destructor must not return before the child has ended.
    EXPECT_TRUE(processGone(pid));
}

TEST(ChildProcess, TerminateAfterExitKeepsTheRealCode)
{
    ChildProcess child;
    testing::internal::CaptureStdout();
    child.launch(args({PROCESS_TEST_HELPER, "exit", "5"}));
    testing::internal::GetCapturedStdout();
    // Let it end (unreaped) before terminating.
    siginfo_t info{};
    // WNOWAIT waits for the end but leaves the child uncollected, so ChildProcess can still fetch
    // the real code afterwards.
    waitid(P_PID, static_cast<id_t>(child.getProcessId()), &info, WEXITED | WNOWAIT);
    child.terminate(1);
    // The child had already ended with 5, so the 1 given to terminate must not replace it.
    EXPECT_EQ(child.waitForExit(), 5);
}

TEST(ChildProcess, WaitersOnSeveralThreads)
{
    ChildProcess child;
    testing::internal::CaptureStdout();
    child.launch(args({PROCESS_TEST_HELPER, "sleep", "200"}));
    testing::internal::GetCapturedStdout();
    // A waiter that gets 0 adds 1, any other result adds 100. Four good answers make 4, a single
    // wrong one would make 103.
    std::atomic<int> sum{0};
    std::vector<std::thread> waiters;
    for (int k = 0; k < 4; ++k)
        waiters.emplace_back([&] { sum += child.waitForExit() == 0 ? 1 : 100; });
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(sum.load(), 4);
}

// Three processes take part: the test, a forked parent, and the helper which that parent launches
// and which binds itself to it. The test has to learn the helper's id through a pipe, because the
// helper isn't its own child.
TEST(ChildProcess, LaunchedChildOutlivesTheLaunchingThreadButNotTheParent)
{
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // The parent of the helper: launches it from a short-lived thread,
        // checks it survived that thread, reports, and ends abruptly.
        close(report[0]);
        // Never deleted, because the destructor would end the helper itself and hide whether the
        // binding works.
        auto* child = new ChildProcess();
        // On Linux a parent death signal is tied to the thread that created the child, not just to
        // its process. Launching from a thread that ends at once shows whether launch copes with
        // that.
        std::thread([&] { child->launch(args({PROCESS_TEST_HELPER, "bind-parent", "60000"})); }).join();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int32_t state[2] = {child->getProcessId(), child->isRunning() ? 1 : 0};
        [[maybe_unused]] ssize_t n = write(report[1], state, sizeof(state));
        // _exit skips destructors and exit handlers, so the forked copy of the test program
        // doesn't run the framework's shutdown a second time.
        _exit(0);
    }
    // With its own copy of the write end closed, the test reads end of file if the forked parent
    // dies without reporting, and doesn't hang.
    close(report[1]);
    int32_t state[2] = {-1, 0};
    ASSERT_EQ(read(report[0], state, sizeof(state)), static_cast<ssize_t>(sizeof(state)));
    close(report[0]);
    int status = 0;
    waitpid(parent, &status, 0);
    ASSERT_GT(state[0], 0);
    EXPECT_EQ(state[1], 1) << "the child died with the thread that launched it";
    // The end of the helper follows its parent's with some delay, so this check polls.
    EXPECT_TRUE(waitUntilGone(state[0])) << "the child outlived its parent";
    if (!processGone(state[0]))
        ::kill(state[0], SIGKILL);
}

TEST(ChildProcess, BindingToAParentThatIsGoneExits)
{
    // The id is far above the largest that Linux gives out, so it can't match the real parent, and
    // the helper exits with 1.
    testsupport::ScopedEnv wrongParent(PARENT_PROCESS_ID_VARIABLE, "999999999");
    EXPECT_EQ(runProcess(args({PROCESS_TEST_HELPER, "bind-parent", "60000"})), 1);
    // Malformed or missing: no binding, the helper runs to its end.
    testsupport::ScopedEnv malformed(PARENT_PROCESS_ID_VARIABLE, "12abc");
    // "12abc" must not be taken for process 12. With no binding, a time of "0" lets the helper
    // finish straight away with 0.
    EXPECT_EQ(runProcess(args({PROCESS_TEST_HELPER, "bind-parent", "0"})), 0);
}

TEST(ChildProcess, LaunchingTwiceIsIllegal)
{
    ChildProcess child;
    testing::internal::CaptureStdout();
    child.launch(args({PROCESS_TEST_HELPER, "exit", "0"}));
    testing::internal::GetCapturedStdout();
    child.waitForExit();
    // This misuse ends the process and doesn't throw, so the framework runs it in a child process.
    // It is illegal even though the first child has already ended.
    EXPECT_DEATH(child.launch(args({PROCESS_TEST_HELPER, "exit", "0"})), HasSubstr("Illegal state: "));
}

// ---------------------------------------------------------------- Event

TEST(Event, SignalledBeforeWaitPassesOnce)
{
    SmartPtr<Event> e(new Event());
    e->signal();
    EXPECT_TRUE(e->wait());
    // Auto-reset: the next wait needs another signal.
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        e->wait();
        passed = true;
    });
    // Gives the waiter time to run past wait if the first signal were still in force. The second
    // signal is then needed to let the thread be joined.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(passed.load());
    e->signal();
    waiter.join();
    EXPECT_TRUE(passed.load());
}

TEST(Event, ManualResetReleasesEveryWaiter)
{
    // With true the signal stays on until reset, so it doesn't matter whether the three threads
    // reach wait before or after it.
    Event e(true);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int k = 0; k < 3; ++k)
        waiters.emplace_back([&] { passed += e.wait() ? 1 : 0; });
    e.signal();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(passed.load(), 3);
    EXPECT_TRUE(e.wait()); // still signalled
    // The signal is cleared first, so the false below comes from close and a plain wait would have
    // blocked.
    e.reset();
    e.close();
    EXPECT_FALSE(e.wait());
}

TEST(Event, CloseWakesAWaiter)
{
    Event e;
    // -1 is neither result, so a waiter that never stored anything can't pass for one that was
    // closed.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = e.wait() ? 1 : 0; });
    // close may come before or after the thread has reached wait; either way the wait has to
    // return false.
    e.close();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    e.signal(); // ignored once closed
    EXPECT_FALSE(e.wait());
}
