/*
 * Starts Xvfb as a child process, learns from a pipe which display it chose, and ends it again.
 * The constructor prepares all arguments before the fork, and the parent then collects the number
 * byte by byte up to a line feed. stop signals the child and uses reaped to collect it; a process
 * id of zero or less means there is nothing to end.
 */
#include "testing/xvfb/XvfbServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace standin::xvfb {

namespace {

std::string findProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The comparison includes the end so that a trailing colon counts as an empty folder, which
    // stands for the current one: for "/usr/bin:" the second round starts at 9, the string's
    // length.
    while (start <= folders.size()) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    throw std::runtime_error(std::string(name) + " is not installed (Debian package xvfb)");
}

// Polls without blocking. An error other than an interruption, such as no such child, also counts
// as gone, since waiting longer could not help.
bool reaped(pid_t process, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(process, &status, WNOHANG);
        if (done == process || (done < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

XvfbServer::XvfbServer(const std::vector<std::string>& arguments)
{
    const std::string program = findProgram("Xvfb");
    std::vector<std::string> argv{program, "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of argv, which must not change from here on. The list
    // is built before the fork because the child may not allocate.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    // Taken before the fork: the death signal covers only a parent that dies after prctl, so the
    // child compares its parent with this id to notice an earlier death.
    const pid_t parent = ::getpid();
    mProcess = ::fork();
    if (mProcess < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (mProcess == 0) {
        // Only async-signal-safe calls until exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(ready[1], 3);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd fd{ready[0], POLLIN, 0};
        if (left <= 0 || (::poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR))
            break;
        char c = 0;
        const ssize_t n = ::read(ready[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 means every write end is closed, as when the child exits without reporting.
        // That needs the parent to have closed its own copy first.
        if (n <= 0 || c == '\n')
            break;
        number.push_back(c);
    }
    ::close(ready[0]);
    if (number.empty()) {
        // A constructor that throws gets no destructor call, so the child must be ended here.
        stop();
        throw std::runtime_error("Xvfb did not report a display");
    }
    mDisplay = ":" + number;
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop()
{
    // Makes repeated calls harmless and keeps 0 and -1 away from kill, where they would address a
    // whole group of processes.
    if (mProcess <= 0)
        return;
    ::kill(mProcess, SIGTERM);
    if (!reaped(mProcess, std::chrono::seconds(2))) {
        ::kill(mProcess, SIGKILL);
        reaped(mProcess, std::chrono::seconds(5));
    }
    // Once the child is reaped the system may give its id to another process, so it must not be
    // signalled again.
    mProcess = -1;
}

} // namespace standin::xvfb
