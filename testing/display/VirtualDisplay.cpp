/*
 * Starts an Xvfb process and learns its display number through a pipe. The constructor finds the
 * program, prepares the arguments, forks, and then blocks in the parent until the child writes a
 * line or the pipe closes. The name is set only after a number has arrived; every earlier failure
 * throws. The destructor ends the process and reaps it.
 */
#include "testing/display/VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace standin {

namespace {

// The program's path on PATH, found before the fork.
std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    // The bound is inclusive so that the last entry ends the loop: for "/a:/b" (size 5) start goes
    // 0, 3, 6. Entries that don't begin with a slash are passed over.
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        start = end + 1;
        if (candidate[0] == '/' && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace

VirtualDisplay::VirtualDisplay(const DisplayOptions& options)
{
    const std::string program = onPath("Xvfb");
    if (program.empty())
        throw std::runtime_error("Xvfb is not installed");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // The server writes its display number to this descriptor when it is ready.
    const int serverFd = 3;
    std::vector<std::string> arguments{"Xvfb",
                                       "-displayfd",
                                       std::to_string(serverFd),
                                       "-nolisten",
                                       "tcp",
                                       "-noreset",
                                       "-screen",
                                       "0",
                                       std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
                                           std::to_string(options.depth),
                                       "-dpi",
                                       std::to_string(options.dpi)};
    // These pointers refer into the strings of arguments, which must stay unchanged until exec.
    // Building them before the fork keeps allocation out of the child.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    mPid = ::fork();
    if (mPid == 0) {
        // Only async-signal-safe calls until exec. The server ends with the
        // test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would come; a changed parent id
        // reveals that.
        if (::getppid() != parent)
            ::_exit(1);
        // dup2 clears close-on-exec on the copy, but does nothing when both descriptors are equal,
        // so the flag is then cleared by hand.
        if (fds[1] == serverFd)
            ::fcntl(serverFd, F_SETFD, 0);
        else
            ::dup2(fds[1], serverFd);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (mPid < 0) {
        ::close(fds[0]);
        throw std::runtime_error(std::string("Xvfb could not be started: ") + std::strerror(errno));
    }
    std::string number;
    char buffer[32];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(fds[0]);
    // A failed exec closes the pipe unwritten, leaving number empty. The child is reaped here
    // because a throwing constructor runs no destructor.
    if (number.empty() || number[0] < '0' || number[0] > '9') {
        ::kill(mPid, SIGTERM);
        ::waitpid(mPid, nullptr, 0);
        throw std::runtime_error("Xvfb gave no display number");
    }
    // atoi stops at the newline, so "7\n" gives ":7".
    mName = ":" + std::to_string(std::atoi(number.c_str()));
}

VirtualDisplay::~VirtualDisplay()
{
    ::kill(mPid, SIGTERM);
    while (::waitpid(mPid, nullptr, 0) < 0 && errno == EINTR) {}
}

} // namespace standin
