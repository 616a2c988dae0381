// The engine program's start-up: from exec to engine_opened_audio_device at
// the stand-in user interface on the dummy "testing" device (48 kHz, 256
// frames), against the same binary ending at a malformed port, which runs
// the same start-up as far as the command line (the engine's tables, the
// crash handler, the processor probe, LLVM) and then ends through the crash
// handler. Both run interleaved in one process; each iteration is one
// program, timed by the wall clock.
#include "testing/model/EngineConfigurationModel.h"
#include "testing/peer/Documents.h"
#include "testing/peer/EnginePeer.h"
#include "testing/process/ChildProgram.h"

#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

ostrel::core::Model* peerModel() { return standin::engineConfigurationModel(); }

std::string configuration()
{
    std::ifstream in(VANTOR_ENGINE_CONFIGURATION, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path folder()
{
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / ("vantor-bench-engine-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return path;
}

std::unique_ptr<standin::ChildProgram> startEngine(const std::string& port)
{
    return std::make_unique<standin::ChildProgram>(std::vector<std::string>{VANTOR_ENGINE_PROGRAM, port},
                                                   standin::environmentWith({}), (folder() / "out.txt").string(),
                                                   (folder() / "err.txt").string(), folder().string());
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Each iteration runs both programs, the full start-up first; the time is
// the full start-up's, the counters the medians of both in milliseconds
// and their ratio.
void BM_EngineStartAgainstMalformedPort(benchmark::State& state)
{
    const std::string text = configuration();
    std::vector<double> full;
    std::vector<double> malformed;
    for (auto _ : state) {
        standin::EnginePeer peer(standin::readJSON(text, peerModel()).get(), peerModel());
        auto start = std::chrono::steady_clock::now();
        auto engine = startEngine(std::to_string(peer.port()));
        if (!peer.waitForInvocation("engine_opened_audio_device(48000, 256)", 30000)) {
            state.SkipWithError("the engine did not open its device");
            break;
        }
        full.push_back(secondsSince(start));
        state.SetIterationTime(full.back());
        peer.closeConfigurationLinks();
        if (engine->wait(std::chrono::seconds(30)) != 0) {
            state.SkipWithError("the engine did not end with 0");
            break;
        }
        start = std::chrono::steady_clock::now();
        auto failing = startEngine("12x");
        failing->wait(std::chrono::seconds(30));
        malformed.push_back(secondsSince(start));
    }
    const double a = median(full) * 1e3;
    const double b = median(malformed) * 1e3;
    state.counters["start_ms"] = a;
    state.counters["malformed_port_ms"] = b;
    state.counters["ratio"] = b > 0.0 ? a / b : 0.0;
}

BENCHMARK(BM_EngineStartAgainstMalformedPort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

BENCHMARK_MAIN();
