// The xruns the engine program adds to a real-time JACK server.
//
// A jackd of the benchmark's own ("vantor-bench-xruns", not a name of the
// test pool; the dummy back-end at 48 kHz and 128 frames, real-time
// scheduling at priority 70, asynchronous: a late client costs an xrun)
// runs through alternating stretches of 30 s: bare, the server with
// vantor-jack-probe alone (playing into the playback ports and recording
// the capture ports), then with the engine program playing a document of 32
// audio tracks on the input bus, four devices each, all into the master
// (TrackDocument.h), the probe playing into the engine's inputs and
// recording its outputs. Each engine stretch starts the engine, waits until
// it plays the project and a second more, and ends it afterwards; the xruns
// are those the probe counts during its 30 s. While the engine plays, the
// policy and priority of each of its real-time threads and of the "audio"
// pool's workers are read from /proc and printed (libjack's process thread,
// the block thread, carries the name of the thread that activated the
// client). Counters: the xruns of the bare and of the engine stretches, and
// the engine's added xruns per minute.
//
// With VANTOR_XRUNS_BASELINE naming another engine program (another build's)
// every second engine stretch plays that one instead, so that the two stand
// side by side in one run on the same load: baseline_xruns and its added
// xruns per minute beside the engine's (each against the bare stretches'
// rate).
//
// Not part of any automatic run: it takes minutes (10 of alternating
// stretches by default, VANTOR_XRUNS_MINUTES) and wants quiet processors.
// VANTOR_XRUNS_ENGINE names another engine program than the build's.
#include "bench/EngineProgramRig.h"
#include "bench/TrackDocument.h"

#include "testing/process/ChildProgram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace bench = engine_program_bench;

constexpr const char* kServer = "vantor-bench-xruns";
constexpr int32_t kTracks = 32;
constexpr int32_t kDevices = 4;
constexpr int kStretchSeconds = 30;

std::string environmentValue(const char* name, const std::string& otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : otherwise;
}

// The server, ended (SIGTERM, then SIGKILL) when it goes.
class Server {
public:
    explicit Server(const bench::fs::path& folder)
    {
        const std::map<std::string, std::string> variables = {
            {"JACK_DEFAULT_SERVER", kServer}, {"JACK_NO_START_SERVER", "1"}, {"JACK_NO_AUDIO_RESERVATION", "1"}};
        for (const auto& [key, value] : variables)
            ::setenv(key.c_str(), value.c_str(), 1);
        mServer = std::make_unique<standin::ChildProgram>(
            std::vector<std::string>{VANTOR_JACKD, "-n", kServer, "-R", "-P", "70", "-d", "dummy", "-r", "48000", "-p",
                                     "128"},
            standin::environmentWith({}), (folder / "jackd.out").string(), (folder / "jackd.err").string());
        const auto deadline = bench::Clock::now() + std::chrono::seconds(10);
        while (bench::Clock::now() < deadline) {
            standin::ChildProgram lsp({VANTOR_JACK_LSP}, standin::environmentWith({}), (folder / "lsp.out").string(),
                                      (folder / "lsp.err").string());
            if (lsp.wait(std::chrono::seconds(5)) == 0) {
                mAnswers = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~Server()
    {
        ::kill(mServer->pid(), SIGTERM);
        mServer->wait(std::chrono::seconds(5));
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool answers() const { return mAnswers; }

private:
    std::unique_ptr<standin::ChildProgram> mServer;
    bool mAnswers = false;
};

// The probe for one stretch: plays 1 kHz at -12 dBFS into `play`, records
// `record`; the xruns it counted, or -1 when it failed.
int probeStretch(const bench::fs::path& folder, const std::vector<std::string>& play,
                 const std::vector<std::string>& record)
{
    std::vector<std::string> arguments{VANTOR_JACK_PROBE,
                                       "--name",
                                       "xruns-probe",
                                       "--seconds",
                                       std::to_string(kStretchSeconds),
                                       "--level",
                                       "-12",
                                       "--out",
                                       (folder / "probe.rec").string()};
    for (const std::string& port : play) {
        arguments.emplace_back("--play");
        arguments.push_back(port);
    }
    for (const std::string& port : record) {
        arguments.emplace_back("--record");
        arguments.push_back(port);
    }
    int code = -1;
    {
        standin::ChildProgram probe(arguments, standin::environmentWith({}), (folder / "probe.out").string(),
                                    (folder / "probe.err").string());
        code = probe.wait(std::chrono::seconds(kStretchSeconds + 30));
    }
    std::error_code ignored;
    bench::fs::remove(folder / "probe.rec", ignored);
    std::smatch match;
    const std::string out = bench::readText((folder / "probe.out").string());
    if (code != 0 || !std::regex_search(out, match, std::regex("xruns (\\d+)")))
        return -1;
    return std::stoi(match[1]);
}

std::string policyName(int policy)
{
    switch (policy) {
    case 0: return "SCHED_OTHER";
    case 1: return "SCHED_FIFO";
    case 2: return "SCHED_RR";
    case 3: return "SCHED_BATCH";
    case 5: return "SCHED_IDLE";
    default: return "policy " + std::to_string(policy);
    }
}

// Each real-time thread of the process and each "audio" pool worker, as
// /proc/PID/task/TID/stat has them (rt_priority and policy, its fields 40 and
// 41; nice, 19): "name: policy priority", with a count for repeated lines.
std::map<std::string, int> threadPolicies(pid_t pid)
{
    std::map<std::string, int> lines;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (folder == nullptr)
        return lines;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string stat = bench::readText(tasks + "/" + entry->d_name + "/stat");
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> field;
        for (std::string f; fields >> f;)
            field.push_back(f);
        // field[0] is the stat file's third field.
        if (field.size() < 39)
            continue;
        const int nice = std::stoi(field[16]);
        const int priority = std::stoi(field[37]);
        const int policy = std::stoi(field[38]);
        if (policy != 1 && policy != 2 && name.rfind("audio-", 0) != 0)
            continue;
        const std::string shown = name.rfind("audio-", 0) == 0 ? "audio-N" : name;
        const std::string line =
            shown + ": " + policyName(policy) + " " +
            (policy == 1 || policy == 2 ? std::to_string(priority) : "nice " + std::to_string(nice));
        ++lines[line];
    }
    ::closedir(folder);
    return lines;
}

void measure(benchmark::State& state, const bench::fs::path& folder)
{
    const Server server(folder);
    if (!server.answers()) {
        state.SkipWithError("the real-time JACK server did not answer (see jackd.err)");
        return;
    }
    const std::string engine = environmentValue("VANTOR_XRUNS_ENGINE", VANTOR_ENGINE_PROGRAM);
    const std::string baseline = environmentValue("VANTOR_XRUNS_BASELINE", "");
    const int minutes = std::max(1, std::atoi(environmentValue("VANTOR_XRUNS_MINUTES", "10").c_str()));
    std::string document = track_document::documentText(kTracks, 0, kDevices, true);
    // A shared-memory name of its own (the end-to-end runs use the template's).
    document = std::regex_replace(document, std::regex("vantor-e2e"), "vantor-bench-xruns");
    const std::string documentFile = (folder / "document.json").string();
    std::ofstream(documentFile) << document;

    int bare = 0;
    int withEngine = 0;
    int withBaseline = 0;
    int bareStretches = 0;
    int engineStretches = 0;
    int baselineStretches = 0;
    std::map<std::string, int> policies;
    for (auto _ : state) {
        for (int stretch = 0; stretch < 2 * minutes; ++stretch) {
            if (stretch % 2 == 0) {
                std::fflush(stdout);
                const int xruns = probeStretch(folder, {"system:playback_1", "system:playback_2"},
                                               {"system:capture_1", "system:capture_2"});
                if (xruns < 0) {
                    state.SkipWithError("the probe failed in a bare stretch");
                    return;
                }
                std::printf("stretch %2d bare:   %d xruns\n", stretch + 1, xruns);
                bare += xruns;
                ++bareStretches;
                continue;
            }
            const bool isBaseline = !baseline.empty() && stretch % 4 == 3;
            bench::EngineRun run(VANTOR_ENGINE_CONFIGURATION_JACK, documentFile,
                                 folder / ("engine" + std::to_string(stretch)), true, isBaseline ? baseline : engine);
            if (!run.connected()) {
                state.SkipWithError("the engine did not play the document");
                return;
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::thread reader([&] {
                std::this_thread::sleep_for(std::chrono::seconds(kStretchSeconds / 2));
                policies = threadPolicies(run.enginePid());
            });
            const int xruns = probeStretch(folder, {"Vantor Studio:In-L", "Vantor Studio:In-R"},
                                           {"Vantor Studio:Main-L", "Vantor Studio:Main-R"});
            reader.join();
            if (xruns < 0) {
                state.SkipWithError("the probe failed in an engine stretch");
                return;
            }
            std::printf("stretch %2d %s %d xruns\n", stretch + 1, isBaseline ? "baseline:" : "engine:  ", xruns);
            for (const auto& [line, count] : policies)
                std::printf("    %s (%d threads)\n", line.c_str(), count);
            std::fflush(stdout);
            (isBaseline ? withBaseline : withEngine) += xruns;
            ++(isBaseline ? baselineStretches : engineStretches);
        }
    }
    const double minute = 60.0 / kStretchSeconds; // stretches a minute
    const double barePerMinute = bareStretches > 0 ? bare * minute / bareStretches : 0.0;
    const auto added = [&](int xruns, int stretches) {
        return stretches > 0 ? xruns * minute / stretches - barePerMinute : 0.0;
    };
    state.counters["bare_xruns"] = bare;
    state.counters["engine_xruns"] = withEngine;
    state.counters["added_per_minute"] = added(withEngine, engineStretches);
    if (baselineStretches > 0) {
        state.counters["baseline_xruns"] = withBaseline;
        state.counters["baseline_added_per_minute"] = added(withBaseline, baselineStretches);
    }
}

void Xruns(benchmark::State& state)
{
    const bench::RunFolder folder("xruns", [&state] { return state.error_occurred(); });
    bench::skipOnThrow(state, [&folder](benchmark::State& s) { measure(s, folder.path()); });
}
BENCHMARK(Xruns)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
