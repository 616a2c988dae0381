// Child processes through posix_spawnp.
//
// A launched child is watched through a pidfd where the kernel has them, so
// that waiting and terminating never meet a recycled process id. Waiters
// first wait without reaping (WNOWAIT), then one of them reaps under the
// mutex; the mutex is never held while blocking.
#include "base/core/system/Process.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/system/SystemError.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace base::core {

namespace {

constexpr idtype_t ID_TYPE_PIDFD = static_cast<idtype_t>(3);

// Argument or environment strings with the null-terminated pointer vector
// posix_spawn takes.
class CStringVector {
public:
    void add(std::string text) { mStrings.push_back(std::move(text)); }
    char* const* pointers()
    {
        mPointers.clear();
        for (std::string& s : mStrings)
            mPointers.push_back(s.data());
        mPointers.push_back(nullptr);
        return mPointers.data();
    }
    const std::string& first() const { return mStrings.front(); }

private:
    std::vector<std::string> mStrings;
    std::vector<char*> mPointers;
};

CStringVector toArgumentVector(const std::vector<String>& arguments)
{
    CStringVector v;
    for (const String& a : arguments)
        v.add(a.toStdString());
    return v;
}

// Answers 0 or the error number of posix_spawnp.
int spawnNow(pid_t* pid, const char* file, char* const* argv, char* const* envp)
{
    posix_spawnattr_t attributes;
    if (int e = posix_spawnattr_init(&attributes))
        return e;
    // The child starts with no blocked and no ignored signals, whatever the
    // spawning thread has.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int e = posix_spawnp(pid, file, nullptr, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    return e;
}

// The long-lived thread that spawns launched children (the parent-death
// signal of a child is tied to the thread that spawned it).
class Spawner {
public:
    static Spawner& instance()
    {
        static std::mutex creation;
        static Spawner* current = nullptr;
        std::lock_guard<std::mutex> lock(creation);
        // After a fork the thread does not exist in the child: make another.
        if (!current || current->mOwner != getpid())
            current = new Spawner(); // lives until the process ends
        return *current;
    }

    // Any thread; blocks until the spawner thread has spawned.
    int spawn(pid_t* pid, const char* file, char* const* argv, char* const* envp)
    {
        Request request{pid, file, argv, envp};
        std::unique_lock<std::mutex> lock(mMutex);
        mQueue.push_back(&request);
        mWake.notify_all();
        mWake.wait(lock, [&] { return request.done; });
        return request.error;
    }

private:
    struct Request {
        pid_t* pid;
        const char* file;
        char* const* argv;
        char* const* envp;
        int error = 0;
        bool done = false;
    };

    Spawner() : mOwner(getpid())
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [&] { return !mQueue.empty(); });
            Request* r = mQueue.front();
            mQueue.pop_front();
            r->error = spawnNow(r->pid, r->file, r->argv, r->envp);
            r->done = true;
            mWake.notify_all();
        }
    }

    pid_t mOwner;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Request*> mQueue;
};

int32_t exitCodeOf(const siginfo_t& info, bool terminated, int32_t terminateCode)
{
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    if (terminated && info.si_status == SIGKILL)
        return terminateCode;
    return 128 + info.si_status;
}

int waitChild(pid_t pid, int pidFd, siginfo_t* info, int options)
{
    for (;;) {
        std::memset(info, 0, sizeof(*info));
        const int r = pidFd >= 0 ? waitid(ID_TYPE_PIDFD, static_cast<id_t>(pidFd), info, options)
                                 : waitid(P_PID, static_cast<id_t>(pid), info, options);
        if (r == 0 || errno != EINTR)
            return r;
    }
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (mProcess < 0)
        return;
    terminate(1);
    reap(true);
    if (mPidFd >= 0)
        ::close(mPidFd);
}

void ChildProcess::launch(const std::vector<String>& arguments)
{
    if (mProcess >= 0)
        BASE_ILLEGAL_STATE("ChildProcess launched twice");
    StringBuilder line("About to start the following process: ");
    for (const String& a : arguments)
        line.append(U' ').append(a);
    getOutputStream().println(line);

    if (arguments.empty())
        throw IOException("Could not launch process");
    CStringVector argv = toArgumentVector(arguments);
    CStringVector envp;
    const std::string own = std::string(PARENT_PROCESS_ID_VARIABLE) + "=";
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, own.c_str(), own.size()) != 0)
            envp.add(*e);
    }
    envp.add(own + std::to_string(getpid()));

    pid_t pid = -1;
    const int error = Spawner::instance().spawn(&pid, argv.first().c_str(), argv.pointers(), envp.pointers());
    if (error != 0)
        throw IOException("Could not launch process");
    mPidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    MutexLock lock(mMutex);
    mProcess = pid;
}

bool ChildProcess::reap(bool block)
{
    int pidFd;
    {
        MutexLock lock(mMutex);
        if (mProcess < 0 || mReaped)
            return true;
        pidFd = mPidFd;
    }
    siginfo_t info;
    const int r = waitChild(mProcess, pidFd, &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    if (r == 0 && info.si_pid == 0)
        return false; // still running
    MutexLock lock(mMutex);
    if (mReaped)
        return true;
    if (r != 0 || waitChild(mProcess, pidFd, &info, WEXITED) != 0) {
        // Reaped by someone else (SIGCHLD ignored, a stray waitpid(-1)).
        mExitCode = -1;
    } else {
        mExitCode = exitCodeOf(info, mTerminated, mTerminateCode);
    }
    mReaped = true;
    return true;
}

int32_t ChildProcess::waitForExit()
{
    if (mProcess < 0)
        return -1;
    reap(true);
    MutexLock lock(mMutex);
    return mExitCode;
}

bool ChildProcess::isRunning() { return !reap(false); }

void ChildProcess::terminate(int32_t exitCode)
{
    MutexLock lock(mMutex);
    if (mProcess < 0 || mReaped || mTerminated)
        return;
    // An unreaped child keeps its id, so the plain kill cannot hit a stranger.
    const long r =
        mPidFd >= 0 ? ::syscall(SYS_pidfd_send_signal, mPidFd, SIGKILL, nullptr, 0) : ::kill(mProcess, SIGKILL);
    if (r == 0) {
        mTerminated = true;
        mTerminateCode = exitCode;
    }
}

int32_t runProcess(const std::vector<String>& arguments)
{
    if (arguments.empty())
        throw ProcessException("Could not spawn process:  Reason: no program given");
    CStringVector argv = toArgumentVector(arguments);
    pid_t pid = -1;
    const int error = spawnNow(&pid, argv.first().c_str(), argv.pointers(), environ);
    if (error != 0) {
        errno = error;
        throw ProcessException(StringBuilder("Could not spawn process: ")
                                   .append(arguments[0])
                                   .append(" Reason: ")
                                   .append(getLastErrorMessage())
                                   .toString());
    }
    siginfo_t info;
    if (waitChild(pid, -1, &info, WEXITED) != 0)
        return -1;
    return exitCodeOf(info, false, 0);
}

void bindLifetimeToParentProcess()
{
    const char* value = std::getenv(PARENT_PROCESS_ID_VARIABLE);
    if (!value)
        return;
    char* end = nullptr;
    const long expected = std::strtol(value, &end, 10);
    const bool valid = end != value && *end == 0 && expected > 0;
    unsetenv(PARENT_PROCESS_ID_VARIABLE);
    if (!valid)
        return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the signal was armed.
    if (getppid() != static_cast<pid_t>(expected))
        _exit(1);
}

} // namespace base::core
