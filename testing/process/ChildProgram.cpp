/*
 * Starts a program with posix_spawn and collects its exit status. The constructor spawns the child
 * and stores its pid, wait polls until the child ends or the time runs out, and the destructor
 * kills and reaps a child whose status was not collected. mStatus ties these together: once it is
 * set the child has been reaped, so its pid may belong to another process and must not be
 * signalled or waited for again.
 */
#include "testing/process/ChildProgram.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace standin {

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> values;
    for (char** e = environ; *e; ++e) {
        // An entry without '=' is skipped, and a repeated name keeps its last value.
        const char* eq = std::strchr(*e, '=');
        if (eq)
            values[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : overrides) {
        if (value.empty())
            values.erase(name);
        else
            values[name] = value;
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : values)
        out.push_back(name + "=" + value);
    return out;
}

ChildProgram::ChildProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const std::string& outPath, const std::string& errPath, const std::string& workingDirectory)
{
    if (arguments.empty())
        throw std::runtime_error("no program given");
    // posix_spawn takes writable char pointers, so they point into copies that must not change
    // until the call returns.
    std::vector<std::string> argv = arguments;
    std::vector<std::string> envv = environment;
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envv)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // The error comes back as the return value, not in errno, and args[0] is not searched for in
    // PATH.
    const int spawned = posix_spawn(&mPid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("Could not start " + arguments[0] + ": " + std::strerror(spawned));
}

ChildProgram::~ChildProgram()
{
    if (mStatus)
        return;
    ::kill(mPid, SIGKILL);
    while (::waitpid(mPid, nullptr, 0) < 0 && errno == EINTR) {}
}

int ChildProgram::wait(std::chrono::seconds timeout)
{
    if (mStatus)
        return *mStatus;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // With WNOHANG a result of 0 means the child still runs.
        const pid_t done = ::waitpid(mPid, &status, WNOHANG);
        if (done == mPid)
            break;
        if (done < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(mPid, SIGKILL);
            while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR) {}
            mTimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by SIGKILL, signal 9, gives 137; exit code 3 gives 3.
    mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *mStatus;
}

} // namespace standin
