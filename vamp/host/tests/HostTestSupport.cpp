/*
 * Makes the inputs of the host's tests and takes their outputs apart. Test signals are float
 * vectors in steps of 2^-15; clickTrack shapes them from noise, and writeWav builds the whole file
 * in memory before storing it. For the way back, parseFeatures turns result text into records
 * whose times fMeasure can compare with the known ones. runProgram runs a child with both outputs
 * captured. VAMP_PATH is set during static initialisation, ahead of the tests that load plug-ins.
 */
#include "HostTestSupport.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vamp::host::testing {

namespace {

// The plug-ins of this build, the test plug-ins and the system's, for the
// SDK's loader inside the test process.
const bool vampPathSet = setenv("VAMP_PATH", VANTOR_VAMP_PATH, 1) == 0;

// Low byte first, as WAV files need it, whatever the byte order of the machine. Bits above the
// lower 16 are dropped.
void put16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

} // namespace

void writeWav(const std::string& path, const std::vector<float>& interleaved, uint32_t channels, uint32_t rate,
              bool asFloat)
{
    const uint32_t bytesPerSample = asFloat ? 4 : 2;
    const auto dataBytes = static_cast<uint32_t>(interleaved.size() * bytesPerSample);
    std::string s = "RIFF";
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data header make 36.
    put32(s, 36 + dataBytes);
    s += "WAVEfmt ";
    put32(s, 16);
    // Format tag 3 is IEEE float, 1 is PCM.
    put16(s, asFloat ? 3 : 1);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * channels * bytesPerSample);
    put16(s, channels * bytesPerSample);
    put16(s, bytesPerSample * 8);
    s += "data";
    put32(s, dataBytes);
    for (float x : interleaved) {
        if (asFloat) {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            put32(s, bits);
        } else {
            // The upper limit is one step below 1, because 1.0 x 32768 = 32768 doesn't fit a
            // signed 16-bit sample; -1.0 does, as -32768.
            const float clipped = std::fmax(-1.0f, std::fmin(x, 32767.0f / 32768.0f));
            put16(s, static_cast<uint32_t>(static_cast<int32_t>(std::lrint(clipped * 32768.0f))) & 0xFFFF);
        }
    }
    writeFile(path, s);
}

std::vector<float> noise(size_t n, uint32_t seed)
{
    std::vector<float> v(n);
    uint32_t s = seed;
    for (float& x : v) {
        // Unsigned arithmetic wraps at 2^32 by definition, so a seed gives the same sequence on
        // every platform. The upper 16 bits become the sample.
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(s >> 16) - 32768) / 32768.0f;
    }
    return v;
}

std::vector<float> clickTrack(size_t frames, const std::vector<size_t>& starts, float level, size_t halfLife)
{
    std::vector<float> x(frames, 0.0f);
    // The seed is fixed, so equal arguments give an equal track.
    const auto n = noise(frames, 99);
    const auto steps = static_cast<int32_t>(std::lrint(level * 32768.0f));
    for (size_t start : starts)
        for (size_t i = 0; start + i < frames && i < 11025; ++i) {
            // level x 2^-(i / halfLife), in whole steps of 2^-15
            const double gain = std::ldexp(static_cast<double>(steps), -static_cast<int>(i / halfLife));
            // The cast cuts to a whole step. With level 0.5 and one half-life gone, gain is 8192,
            // and a noise value of 0.5 gives 16384 x 8192 / 32768 = 4096 steps, or 0.125.
            const auto sample = static_cast<int32_t>(static_cast<double>(n[start + i] * 32768.0f) * gain / 32768.0);
            // Added and not assigned, so a burst that starts inside another one sums with it.
            x[start + i] += static_cast<float>(sample) / 32768.0f;
        }
    return x;
}

ProcessResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // Inherited variables that env names are left out, so that the child sees one entry per
        // name, with the value from env.
        if (!env.count(entry.substr(0, entry.find('='))))
            environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
        environment.push_back(name + "=" + value);
    // These arrays point into the strings of argv and environment, which must stay unchanged until
    // the spawn.
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write ends, or read would never report the end of the output
    // and the loop below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessResult result;
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        // posix_spawnp returns the error number itself. The exit code stays -1.
        result.err = std::string("spawn failed: ") + std::strerror(spawned);
        return result;
    }
    // Both pipes are watched together: reading one to its end first could block for good while the
    // child waits for room in the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the closed pipe drops out while the other
                // goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::map<std::string, std::string> uninstrumentedHostEnvironment()
{
    std::map<std::string, std::string> env;
#ifdef VANTOR_SANITIZER_PRELOAD
    env["LD_PRELOAD"] = VANTOR_SANITIZER_PRELOAD;
    // Leaks in a program that isn't ours must not change its exit code.
    env["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
    return env;
}

std::vector<ParsedFeature> parseFeatures(const std::string& text)
{
    std::vector<ParsedFeature> features;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const char* p = line.c_str();
        char* end = nullptr;
        ParsedFeature f;
        f.time = std::strtod(p, &end);
        // strtod leaves end at p when it finds no number. The character after the time must also
        // fit, so a line such as "12abc" is skipped.
        if (end == p || (*end != ':' && *end != ',' && *end != ' '))
            continue;
        p = end;
        if (*p == ',') {
            f.hasDuration = true;
            f.duration = std::strtod(p + 1, &end);
            p = end;
        }
        // For " 1.000000000 a label" p stands at the space, and the label starts one character
        // later.
        if (*p != ':') { // no values: the label follows one space
            f.label = *p == ' ' ? p + 1 : p;
            features.push_back(std::move(f));
            continue;
        }
        ++p;
        for (;;) {
            const double v = std::strtod(p, &end);
            if (end == p)
                break;
            f.values.push_back(v);
            p = end;
        }
        while (*p == ' ')
            ++p;
        f.label = p;
        features.push_back(std::move(f));
    }
    return features;
}

double fMeasure(const std::vector<double>& found, const std::vector<double>& known, double tolerance)
{
    std::vector<bool> used(known.size(), false);
    size_t hits = 0;
    // Each found time takes the first free known time in reach. Two finds at 1.0 and 1.01 s for
    // one known onset at 1.0 s make one hit: precision 0.5, recall 1, result 0.667.
    for (double t : found)
        for (size_t k = 0; k < known.size(); ++k)
            if (!used[k] && std::fabs(t - known[k]) <= tolerance) {
                used[k] = true;
                ++hits;
                break;
            }
    // Avoids a division by zero; two empty lists also score 0.
    if (found.empty() || known.empty())
        return 0.0;
    const double precision = static_cast<double>(hits) / static_cast<double>(found.size());
    const double recall = static_cast<double>(hits) / static_cast<double>(known.size());
    return precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
}

} // namespace vamp::host::testing
