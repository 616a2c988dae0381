// Child processes.
//
// Arguments travel to the child verbatim (no shell, no quoting). A child
// started with ChildProcess::launch is spawned from one long-lived thread of
// the base library, so that a child which binds its lifetime to its parent
// (bindLifetimeToParentProcess) is not ended when the launching thread ends.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "base/core/threads/Mutex.h"

#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace base::core {

// The environment variable through which a launched child learns its
// parent's process id.
inline constexpr const char* PARENT_PROCESS_ID_VARIABLE = "VANTOR_PARENT_PROCESS_ID";

class ChildProcess : public Object {
public:
    ChildProcess() = default;
    // Terminates a child that still runs (exit code 1) and waits for it.
    ~ChildProcess() override;

    // arguments[0] is the program (searched on PATH when it has no '/').
    // Logs "About to start the following process: " and each argument after
    // a space on the output stream. Raises IOException "Could not launch
    // process" when the program cannot be started. Launching twice is an
    // illegal state.
    void launch(const std::vector<String>& arguments);

    // Blocks until the child ends and answers its exit code: the code it
    // exited with, the code given to terminate when it was terminated, 128
    // plus the signal number when a signal ended it otherwise, -1 when no
    // child was started. Any thread; several may wait.
    int32_t waitForExit();
    // Any thread.
    bool isRunning();
    // Ends a running child (SIGKILL); waitForExit then answers exitCode.
    // Does nothing once the child has ended. Any thread.
    void terminate(int32_t exitCode = 1);

    // -1 when starting failed or nothing was started.
    pid_t getProcessId() const { return mProcess; }
    // A descriptor that polls readable once the child has ended (the child
    // stays unreaped until waited for); -1 where the kernel has none.
    // Launching thread, while the object lives.
    int getExitHandle() const { return mPidFd; }

private:
    // Reaps the child when it has ended; with block set waits for that.
    // Answers whether it has ended.
    bool reap(bool block);

    pid_t mProcess = -1;
    int mPidFd = -1;
    // Guards the reaping: mPidFd, mReaped, mTerminated, mTerminateCode and
    // mExitCode, which waitForExit, isRunning and terminate share from any
    // thread.
    Mutex mMutex;
    bool mReaped = false;
    bool mTerminated = false;
    int32_t mTerminateCode = 1;
    int32_t mExitCode = -1;
};

// Starts the program and waits for it; answers its exit code (as
// ChildProcess::waitForExit). Raises ProcessException "Could not spawn
// process: " + program + " Reason: " + the system's text.
int32_t runProcess(const std::vector<String>& arguments);

// Called first thing by a child program that must not outlive the process
// that launched it: when PARENT_PROCESS_ID_VARIABLE is set, the child is
// killed when its parent ends, and exits at once (code 1) when the parent has
// already ended. The variable is removed so that the child's own children do
// not see it. Does nothing when the variable is not set.
void bindLifetimeToParentProcess();

} // namespace base::core
