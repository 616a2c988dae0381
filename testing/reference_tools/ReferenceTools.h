// The outside programs that tests compare against (sox, soxi,
// sndfile-info): found on PATH and run with an argument vector, never a
// shell, standard input from /dev/null; and the raw 32-bit float files that
// sox writes, read back. Test code only: it blocks until the program ends.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace reference_tools {

// The first executable `name` in a folder of PATH, or nothing.
inline std::optional<std::filesystem::path> findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return std::nullopt;
    std::string rest = path;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (!candidate.parent_path().empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    }
    return std::nullopt;
}

// What a run printed (standard output, and standard error where asked) and
// how it ended; `started` is false when the program could not be started.
struct RunResult {
    bool started = false;
    bool exitedWithZero = false;
    std::string output;
};

// Runs `program` with `arguments` and waits for it. Without `capture`, its
// output goes where the test's goes.
inline RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            bool capture = false, bool captureErrors = false)
{
    RunResult result;
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (capture && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        if (captureErrors)
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture)
        ::close(pipeEnds[1]);
    if (spawned != 0) {
        if (capture)
            ::close(pipeEnds[0]);
        return result;
    }
    result.started = true;
    if (capture) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
            if (n > 0)
                result.output.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        ::close(pipeEnds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return result;
    result.exitedWithZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// sox (or any program) with an argument vector; whether it exited with 0.
inline bool runSox(const std::filesystem::path& sox, const std::vector<std::string>& arguments)
{
    return runProgram(sox, arguments).exitedWithZero;
}

// The native-endian 32-bit floats of a raw file; empty when it cannot be
// read.
inline std::vector<float> readFloats(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

} // namespace reference_tools
