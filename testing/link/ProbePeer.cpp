/*
 * Starts the probe as a child process and talks to it one text line at a time over two pipes. The
 * constructor forks, wires the pipes to the child's standard input and output, and returns once
 * the line "ready" has come. After that ask() writes a line and readLine() collects the answer,
 * while report() parses one such answer into numbers. Bytes read past a newline wait in mBuffered
 * for the next call.
 */
#include "testing/link/ProbePeer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_link {

std::string probePath() { return VANTOR_LINK_PROBE_PATH; }

ProbePeer::ProbePeer(const std::string& path)
{
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of the new program; the dup2 copies on 0 and 1 do not
    // inherit the flag, so those two stay open.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("probe: no pipes");
    mPid = ::fork();
    if (mPid < 0)
        throw std::runtime_error("probe: fork failed");
    if (mPid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
        ::execv(path.c_str(), argv);
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    mIn = toChild[1];
    mOut = fromChild[0];
    if (readLine(std::chrono::seconds(5)) != "ready")
        throw std::runtime_error("probe: not ready");
}

ProbePeer::~ProbePeer()
{
    if (mIn >= 0) {
        static const char quit[] = "quit\n";
        (void)!::write(mIn, quit, sizeof quit - 1);
        ::close(mIn);
    }
    if (mPid > 0) {
        int status = 0;
        // Waits up to about 2 s (200 times 10 ms) for the child to end by itself. Once the loop
        // has reaped it, the next waitpid returns -1, not 0, so the kill only goes to a child that
        // still runs.
        for (int i = 0; i < 200 && ::waitpid(mPid, &status, WNOHANG) == 0; ++i)
            ::usleep(10000);
        if (::waitpid(mPid, &status, WNOHANG) == 0) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, &status, 0);
        }
    }
    if (mOut >= 0)
        ::close(mOut);
}

std::string ProbePeer::ask(const std::string& line, std::chrono::milliseconds timeout)
{
    const std::string text = line + "\n";
    if (::write(mIn, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return {};
    return readLine(timeout);
}

std::optional<ProbeReport> ProbePeer::report()
{
    const std::string line = ask("report");
    ProbeReport r;
    int playing = 0;
    // After a time-out the line is empty and sscanf matches nothing, so a missing answer gives
    // nullopt just as a malformed one does.
    if (std::sscanf(line.c_str(), "peers %d tempo %lf beat %lf phase %lf playing %d", &r.peers, &r.tempo, &r.beat,
                    &r.phase, &playing) != 5)
        return std::nullopt;
    r.playing = playing != 0;
    return r;
}

std::string ProbePeer::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is searched before polling: if one read brought two lines, the second is
        // returned by the next call without waiting.
        const size_t end = mBuffered.find('\n');
        if (end != std::string::npos) {
            std::string line = mBuffered.substr(0, end);
            mBuffered.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The rest is cut to whole milliseconds, so less than 1 ms left counts as expired.
        if (left.count() <= 0)
            return {};
        pollfd p{mOut, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[256];
        const ssize_t got = ::read(mOut, chunk, sizeof chunk);
        // Zero means the probe closed its output; the caller gets the same empty line as after a
        // time-out.
        if (got <= 0)
            return {};
        mBuffered.append(chunk, static_cast<size_t>(got));
    }
}

} // namespace testing_link
