// The metronome against outside tools, which the test runs itself: 8 s of
// clicks at 120 quarter notes a minute in 4/4 and -12 dB, written as a WAV
// file with libsndfile; sox's "stat" reads their peak, and the example Vamp
// plug-ins' percussion onset detector finds one onset every half second.
// Without sox or vamp-simple-host (or the example plug-ins) on this machine
// the comparison skips. The programs are found and run by the small helpers
// below (an argument vector, no shell).
#include "engine/nodes/sequencing/tests/MetronomeRig.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using metronome_rig::MetronomeRig;

constexpr double kRate = 48000.0;
constexpr int64_t kSamples = 8 * 48000;

std::optional<fs::path> findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// The folder that holds the example Vamp plug-ins, if any.
std::optional<fs::path> findExamplePlugins()
{
    std::vector<std::string> folders;
    if (const char* path = std::getenv("VAMP_PATH")) {
        std::stringstream list(path);
        for (std::string folder; std::getline(list, folder, ':');)
            folders.push_back(folder);
    }
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/vamp", "/usr/lib/vamp", "/usr/local/lib/vamp"})
        folders.emplace_back(folder);
    for (const std::string& folder : folders)
        if (!folder.empty() && fs::exists(fs::path(folder) / "vamp-example-plugins.so"))
            return fs::path(folder);
    return std::nullopt;
}

// Runs the program with the arguments and extra environment entries; its
// standard output and error together, and whether it exited with 0.
bool runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, std::string& output)
{
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return false;
    }
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof(chunk))) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        output.append(chunk, static_cast<size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The number after "label" on its line of sox's stat report.
std::optional<double> statValue(const std::string& report, const std::string& label)
{
    const size_t at = report.find(label);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t colon = report.find(':', at);
    return colon == std::string::npos ? std::nullopt : std::optional<double>(std::strtod(&report[colon + 1], nullptr));
}

class MetronomeOutside : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "metronome-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        file = folder / "click.wav";

        // 8 s of clicks at -12 dB, beats only, written with libsndfile.
        atom_bench::NodeBench bench;
        MetronomeRig m(bench, {true, -12.0, false, 0});
        m.run(kSamples, 256);
        clicks = m.left;
        // The onset detector compares each spectral bin with the frame
        // before and counts none that rises out of digital silence: a noise
        // floor at -80 dBFS (a fixed sequence) stands in for a room.
        uint32_t seed = 12345;
        for (float& x : clicks) {
            seed = seed * 1664525u + 1013904223u;
            x += 1e-4f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
        SF_INFO info{};
        info.samplerate = static_cast<int>(kRate);
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(sf_writef_float(out, clicks.data(), static_cast<sf_count_t>(clicks.size())),
                  static_cast<sf_count_t>(clicks.size()));
        sf_close(out);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    fs::path file;
    std::vector<float> clicks;
};

TEST_F(MetronomeOutside, SoxReadsTheClicksPeakAtMinusTwelveDecibels)
{
    const std::optional<fs::path> sox = findOnPath("sox");
    if (!sox)
        GTEST_SKIP() << "sox is not on PATH";
    std::string report;
    ASSERT_TRUE(runProgram(*sox, {file.string(), "-n", "stat"}, {}, report)) << report;
    const std::optional<double> maximum = statValue(report, "Maximum amplitude");
    const std::optional<double> minimum = statValue(report, "Minimum amplitude");
    const std::optional<double> length = statValue(report, "Length (seconds)");
    ASSERT_TRUE(maximum && minimum && length) << report;
    const double level = std::pow(10.0, -12.0 / 20.0); // 0.251
    // Every click begins at its full negative level; its first positive
    // half-wave has decayed a little.
    EXPECT_NEAR(-*minimum, level, 1e-3) << report;
    EXPECT_NEAR(*maximum, level, 0.02) << report;
    EXPECT_LE(*maximum, level + 1e-4) << report;
    EXPECT_NEAR(*length, 8.0, 1e-6) << report;
}

TEST_F(MetronomeOutside, ThePercussionOnsetDetectorFindsAnOnsetEveryHalfSecond)
{
    const std::optional<fs::path> host = findOnPath("vamp-simple-host");
    const std::optional<fs::path> plugins = findExamplePlugins();
    if (!host || !plugins)
        GTEST_SKIP() << "vamp-simple-host or the example Vamp plug-ins are not on this machine";
    std::string output;
    ASSERT_TRUE(runProgram(*host, {"vamp-example-plugins:percussiononsets", file.string()},
                           {"VAMP_PATH=" + plugins->string()}, output))
        << output;
    // One line per onset: " seconds: ".
    std::vector<double> onsets;
    std::stringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        char* end = nullptr;
        const double t = std::strtod(line.c_str(), &end);
        if (end != line.c_str() && *end == ':')
            onsets.push_back(t);
    }
    ASSERT_GE(onsets.size(), 2u) << output;
    // The detector reports on its hop of 512 samples: each spacing is half a
    // second within one hop, their mean within 1 ms.
    const double hop = 512.0 / kRate;
    for (size_t k = 1; k < onsets.size(); ++k)
        EXPECT_NEAR(onsets[k] - onsets[k - 1], 0.5, hop + 1e-6) << "onset " << k << "\n" << output;
    const double mean = (onsets.back() - onsets.front()) / static_cast<double>(onsets.size() - 1);
    EXPECT_NEAR(mean, 0.5, 0.001) << output;
    // The click at 0 s has no frame before it to rise from: the onsets are
    // those at 0.5 s to 7.5 s, each within a hop of its place.
    ASSERT_EQ(onsets.size(), 15u) << output;
    for (size_t k = 0; k < onsets.size(); ++k)
        EXPECT_NEAR(onsets[k], 0.5 * static_cast<double>(k + 1), hop) << output;
}

} // namespace
