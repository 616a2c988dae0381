#include "testing/display/VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace standin {

VirtualDisplay::VirtualDisplay(const DisplayOptions& options)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // The server writes its display number to this descriptor when it is ready.
    const int serverFd = 3;
    std::vector<std::string> arguments{
        "Xvfb", "-displayfd", std::to_string(serverFd), "-nolisten", "tcp", "-noreset", "-screen", "0",
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth),
        "-dpi", std::to_string(options.dpi)};
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], serverFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&mPid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error(std::string("Xvfb could not be started: ") + std::strerror(spawned));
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
    if (number.empty() || number[0] < '0' || number[0] > '9') {
        ::kill(mPid, SIGTERM);
        ::waitpid(mPid, nullptr, 0);
        throw std::runtime_error("Xvfb gave no display number");
    }
    mName = ":" + std::to_string(std::atoi(number.c_str()));
}

VirtualDisplay::~VirtualDisplay()
{
    ::kill(mPid, SIGTERM);
    while (::waitpid(mPid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace standin
