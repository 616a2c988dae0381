// The transport's start handshake through the engine program on the dummy
// "testing" device (48 kHz, 256 frames), as the stand-in user interface
// sees it: from sending request_transport_start to receiving
// transport_started, the peer answering transport_starting with
// transport_ready_to_start at once (two link round trips and the engine
// block that starts the node). The baseline is a bare round trip of the
// same link: request_transport_start to transport_starting, which the
// device answers on the model thread without a block. One engine serves
// 200 starts, each followed by an untimed stop; the counters are the
// medians and percentiles in milliseconds and the ratio of the medians.
// The second benchmark runs the handshake on the JACK device (below).
#include "bench/EngineProgramRig.h"
#ifdef VANTOR_ENGINE_CONFIGURATION_JACK
#include "testing/jack/JackServer.h"
#endif

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using engine_program_bench::Clock;
using engine_program_bench::kRequestStart;
using engine_program_bench::kStarting;
using engine_program_bench::kTransportClass;

constexpr int32_t kReadyToStart = 5812, kStarted = 5811, kRequestStop = 5809, kStopped = 5810;

// The engine program playing the transport project, and its transport.
class EngineRun {
public:
    EngineRun(const std::string& configurationFile, const engine_program_bench::fs::path& directory)
        : mRun(configurationFile, VANTOR_PROJECT_DOCUMENT, directory), mTransport(mRun.objectOfClass(kTransportClass))
    {
    }
    bool connected() const { return mTransport >= 0 && mRun.connected(); }
    bool invoke(int32_t operation) { return mRun.invoke(mTransport, operation); }
    bool waitFor(int32_t operation, int64_t n) { return mRun.waitFor(operation, n); }

private:
    engine_program_bench::EngineRun mRun;
    int32_t mTransport;
};

// Each iteration: a bare round trip on `baseline` (a start request answered
// with transport_starting on the model thread), then the timed handshake on
// `subject`, then an untimed stop. One engine may be both: it then sees two
// transport_starting an iteration.
void measureStarts(benchmark::State& state, EngineRun& baseline, EngineRun& subject)
{
    const int64_t startsPerIteration = &baseline == &subject ? 2 : 1;
    std::vector<double> handshake;
    std::vector<double> roundTrip;
    int64_t n = 0;
    for (auto _ : state) {
        ++n;
        auto start = Clock::now();
        if (!baseline.invoke(kRequestStart) ||
            !baseline.waitFor(kStarting, startsPerIteration * n - (startsPerIteration - 1))) {
            state.SkipWithError("no transport_starting for the round trip");
            break;
        }
        roundTrip.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        if (!subject.invoke(kRequestStart) || !subject.waitFor(kStarting, startsPerIteration * n) ||
            !subject.invoke(kReadyToStart) || !subject.waitFor(kStarted, n)) {
            state.SkipWithError("no transport_started");
            break;
        }
        handshake.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(handshake.back());
        if (!subject.invoke(kRequestStop) || !subject.waitFor(kStopped, n)) {
            state.SkipWithError("no transport_stopped");
            break;
        }
    }
    engine_program_bench::reportAgainstRoundTrip(state, "handshake", handshake, roundTrip);
}

void measureHandshake(benchmark::State& state, const engine_program_bench::fs::path& folder)
{
    EngineRun run(VANTOR_ENGINE_CONFIGURATION, folder / "dummy");
    if (!run.connected()) {
        state.SkipWithError("the engine did not play the project");
        return;
    }
    measureStarts(state, run, run);
}

void BM_TransportStartHandshakeAgainstLinkRoundTrip(benchmark::State& state)
{
    const engine_program_bench::RunFolder folder("transport", [&state] { return state.error_occurred(); });
    engine_program_bench::skipOnThrow(state, [&folder](benchmark::State& s) { measureHandshake(s, folder.path()); });
}

BENCHMARK(BM_TransportStartHandshakeAgainstLinkRoundTrip)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

#ifdef VANTOR_ENGINE_CONFIGURATION_JACK
// The same handshake with the engine on its JACK device in a JACK server of
// the benchmark's own: the start request starts the JACK transport, its sync
// callback announces transport_starting and holds the transport until the
// engine's transport is ready, and transport_started follows the cycle that
// rolls it; the stop goes through the JACK transport too. The JACK device
// answers no start request on the model thread, so the bare round trip is
// the dummy device's, from a second engine program run beside it, one
// round trip before each start.
void measureJackHandshake(benchmark::State& state, const engine_program_bench::fs::path& folder)
{
    const standin::JackServer server;
    EngineRun jack(VANTOR_ENGINE_CONFIGURATION_JACK, folder / "jack");
    EngineRun dummy(VANTOR_ENGINE_CONFIGURATION, folder / "dummy-beside-jack");
    if (!jack.connected() || !dummy.connected()) {
        state.SkipWithError("an engine did not play the project");
        return;
    }
    measureStarts(state, dummy, jack);
}

void BM_JackTransportStartHandshakeAgainstLinkRoundTrip(benchmark::State& state)
{
    const engine_program_bench::RunFolder folder("transport", [&state] { return state.error_occurred(); });
    engine_program_bench::skipOnThrow(state,
                                      [&folder](benchmark::State& s) { measureJackHandshake(s, folder.path()); });
}

BENCHMARK(BM_JackTransportStartHandshakeAgainstLinkRoundTrip)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
#endif

} // namespace

BENCHMARK_MAIN();
