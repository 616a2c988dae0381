// From a live change sent over the link to the meter in the project's shared
// memory showing it, as the stand-in user interface sees it.
//
// The engine program plays the end-to-end document (an audio track "Audio"
// at -6 dB on the input bus, a post-fader send to a return, a VU meter on
// each mixer) on its JACK device, in a JACK server of the benchmark's own on
// the dummy back-end (48 kHz, 256 frames), with the shared memory the peer
// made; vantor-jack-probe plays 1 kHz at -12 dBFS into the inputs, so the
// track's meter reads about -18 dBFS. The dummy audio device reads silence,
// which no change of a track would move on a meter; the JACK dummy back-end
// is the silent machine's way to a signal. The change is the track's volume,
// which its meter follows (the meter sits after volume and pan, before the
// mute). Each sample: the volume goes to 0 (untimed) until the meter's peak
// has decayed below -40 dBFS and a random 0-30 ms has passed (the ticks'
// phase), then back to -6 dB, timed until the meter's peak is above
// -24 dBFS: the link, the model thread, the node manager's transaction at
// the next block, the volume's ramp and the meter's next write (the meter
// writes on the user-interface ticks, about every 15 ms).
//
// The baseline is a bare round trip of the stand-in's link to a second
// engine program run beside it on the dummy device: request_transport_start
// to transport_starting, which the dummy device answers on the model thread
// (the handshake benchmark's baseline), one round trip per sample. 200
// samples; the counters are p50, p90 and p99 in milliseconds and the ratio
// of the medians.
#include "bench/EngineProgramRig.h"

#include "testing/jack/JackServer.h"

#include "standin/zorva_core/Track.h"
#include "standin/zorva_core/TrackMixerModule.h"
#include "standin/zorva_core/VolumeValueAtom.h"

#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace bench = engine_program_bench;
using bench::Clock;
using bench::kRequestStart;
using bench::kStarting;
using bench::kTransportClass;

constexpr int32_t kDecimalValue = 712;
constexpr double kTrackVolume = 0.5011872336272722; // -6 dB
constexpr float kShown = 0.0630957f;                // -24 dBFS
constexpr float kSilent = 0.0100000f;               // -40 dBFS

// The id of the volume atom of the track with the title, or -1.
int32_t volumeOf(bench::EngineRun& run, const std::string& title)
{
    return run.find([&title](ostrel::core::ModelObject* o) {
        auto* track = dynamic_cast<standin::zrv::core::Track*>(o);
        if (track == nullptr || track->getDisplayedTitle().toStdString() != title || track->getMixer() == nullptr ||
            track->getMixer()->getVolume() == nullptr)
            return -1;
        return track->getMixer()->getVolume()->getObjectId();
    });
}

// The meter record's handle of the track with the title, or -1.
int32_t meterOf(standin::ProjectMemory& memory, const std::string& title)
{
    for (const standin::ProjectMemory::Meter& meter : memory.meters())
        if (meter.track == title)
            return meter.handle;
    return -1;
}

// The meter's peak (left) read from the record.
float peak(standin::ProjectMemory& memory, int32_t handle)
{
    const float value = memory.area().loadFloat(handle, 0);
    return std::isnan(value) ? 0.0f : value;
}

// Waits until shown answers true for the meter's peak; false after 5 s.
template <typename F>
bool waitForMeter(standin::ProjectMemory& memory, int32_t handle, F shown)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!shown(peak(memory, handle))) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void measure(benchmark::State& state, const bench::fs::path& folder)
{
    const standin::JackServer server;
    bench::EngineRun jack(VANTOR_ENGINE_CONFIGURATION_JACK, VANTOR_E2E_DOCUMENT, folder / "jack", true);
    bench::EngineRun dummy(VANTOR_ENGINE_CONFIGURATION, VANTOR_PROJECT_DOCUMENT, folder / "dummy");
    const int32_t transport = dummy.objectOfClass(kTransportClass);
    const int32_t volume = volumeOf(jack, "Audio");
    if (!jack.connected() || !dummy.connected() || transport < 0 || volume < 0) {
        state.SkipWithError("an engine did not play its project");
        return;
    }
    standin::ProjectMemory& memory = *jack.memory();
    const int32_t meter = meterOf(memory, "Audio");
    standin::ChildProgram probe(
        {VANTOR_JACK_PROBE, "--name", "probe", "--seconds", "1800", "--play", "Vantor Studio:In-L", "--play",
         "Vantor Studio:In-R", "--frequency", "1000", "--level", "-12"},
        standin::environmentWith({}), (folder / "probe.out").string(), (folder / "probe.err").string());
    if (meter < 0 || !waitForMeter(memory, meter, [](float p) { return p > kShown; })) {
        state.SkipWithError("the track's meter does not show the probe's signal");
        return;
    }
    const auto setVolume = [&](double value) {
        return jack.send(
            standin::build::attribute<bench::proto::DoubleValueChangeRequest>(volume, kDecimalValue, value).get());
    };
    std::mt19937 random(61);
    std::uniform_int_distribution<int32_t> pause(0, 30000);
    std::vector<double> change;
    std::vector<double> roundTrip;
    int64_t n = 0;
    for (auto _ : state) {
        ++n;
        auto start = Clock::now();
        if (!dummy.invoke(transport, kRequestStart) || !dummy.waitFor(kStarting, n)) {
            state.SkipWithError("no transport_starting from the dummy device");
            break;
        }
        roundTrip.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!setVolume(0.0) || !waitForMeter(memory, meter, [](float p) { return p < kSilent; })) {
            state.SkipWithError("the volume of 0 did not reach the meter");
            break;
        }
        // Away from the meter's write that showed the decay, so that the
        // change falls anywhere between two user-interface ticks.
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        start = Clock::now();
        if (!setVolume(kTrackVolume) || !waitForMeter(memory, meter, [](float p) { return p > kShown; })) {
            state.SkipWithError("the volume of -6 dB did not reach the meter");
            break;
        }
        change.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(change.back());
    }
    ::kill(probe.pid(), SIGTERM);
    probe.wait(std::chrono::seconds(10));
    bench::reportAgainstRoundTrip(state, "change", change, roundTrip);
}

void BM_ChangeToMeterAgainstLinkRoundTrip(benchmark::State& state)
{
    const bench::RunFolder folder("change-to-meter", [&state] { return state.error_occurred(); });
    bench::skipOnThrow(state, [&folder](benchmark::State& s) { measure(s, folder.path()); });
}

BENCHMARK(BM_ChangeToMeterAgainstLinkRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
