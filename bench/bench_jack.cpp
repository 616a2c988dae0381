// The JACK device's process callback against the probe's empty callback,
// both clients of one server: jackd on the dummy back-end (48 kHz,
// synchronous, no real-time scheduling), as the device tests run it.
//
// The device has a stereo output bus and a stereo input bus; with an engine
// attached, its root copies the inputs to the outputs through readInputs and
// writeOutputs. Before activation the benchmark puts a wrapper in place of
// the device's process callback that reads the clock around the device's own
// callback and adds the time into atomics; the probe (--cost) runs in the
// same server for the same seconds, times its own callback (no ports: the
// cheapest cycle a client can have) and counts the server's xruns.
//
// Arguments: frames per cycle, engine attached (0/1), seconds. Counters:
// the mean cycle of each in nanoseconds, their ratio, the device's slowest
// cycle, and the xruns over the run; beside them the probe alone in a server
// of its own, the xruns' control.
#include "engine/model/preferences/ConnectableAudioIoDevice.h"
#include "engine/model/preferences/JackAudioHostApi.h"
#include "engine/model/preferences/JackIoDevice.h"
#include "engine/model/preferences/PreferencesModule.h"

#include "engine/io/audio/Engine.h"
#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/graph/Processable.h"

#include "engine/dsp/AudioBuffer.h"

#include "testing/jack/JackServer.h"

#include "bench/BenchEngine.h"
#include "bench/BenchPreferences.h"

#include "zorva_preferences/JackAudioIoDevice.h"
#include "zorva_preferences/PreferencesAudioBusType.h"
#include "zorva_preferences/UserDefinedAudioBus.h"
#include "zorva_preferences/ZorvaPreferencesModule.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/object/Exception.h"
#include "base/core/threads/SmallObjectPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zrv::preferences {

// The device's process callback as libjack calls it (JackIoDevice's friend).
class JackIoDeviceBenchAccess {
public:
    static int process(jack_nframes_t frames, JackIoDevice& device) noexcept VANTOR_NONBLOCKING
    {
        return JackIoDevice::processThunk(frames, &device);
    }
};

} // namespace zrv::preferences

namespace {

using base::core::SmartPtr;
using base::core::String;
namespace prefs = zrv::preferences;
using bench::BenchEngine;

using audiotest::monotonicNanos;

// What the wrapper adds up on JACK's thread; read from the benchmark's.
struct CallbackCost {
    prefs::JackIoDevice* device = nullptr;
    std::atomic<int64_t> nanos{0};
    std::atomic<int64_t> cycles{0};
    std::atomic<int64_t> slowest{0};
};

int timedProcess(jack_nframes_t frames, void* arg) noexcept VANTOR_NONBLOCKING
{
    auto& cost = *static_cast<CallbackCost*>(arg);
    const int64_t begin = monotonicNanos();
    const int result = prefs::JackIoDeviceBenchAccess::process(frames, *cost.device);
    const int64_t took = monotonicNanos() - begin;
    cost.nanos.fetch_add(took, std::memory_order_relaxed);
    cost.cycles.fetch_add(1, std::memory_order_relaxed);
    if (took > cost.slowest.load(std::memory_order_relaxed))
        cost.slowest.store(took, std::memory_order_relaxed);
    return result;
}

// Copies device channels 0 and 1 in to 0 and 1 out.
class PassThroughRoot final : public audiotest::PlainRoot<PassThroughRoot> {
public:
    PassThroughRoot(prefs::JackIoDevice& device, int32_t capacity)
        : mDevice(device), mBuffer(engine::AudioBuffer::create(capacity, 2))
    {
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        static constexpr int32_t kChannels[2] = {0, 1};
        mBuffer->mode = 2;
        mDevice.readInputs(*mBuffer, kChannels, 2, time->frames, time->hostOffset);
        mDevice.writeOutputs(*mBuffer, kChannels, 2, time->frames, time->hostOffset);
    }

private:
    prefs::JackIoDevice& mDevice;
    engine::AudioBufferPtr mBuffer;
};

prefs::ZorvaPreferencesModule* module() { return bench::preferencesModule(); }

using bench::makeObject;

SmartPtr<prefs::UserDefinedAudioBus> stereoBus(const char* name)
{
    auto bus = makeObject<prefs::UserDefinedAudioBus>(module()->getUserDefinedAudioBusClass());
    bus->setNameRaw(String(name));
    bus->setBusTypeRaw(prefs::PreferencesAudioBusType::stereo());
    bus->setChannelMappingRaw({0, 1});
    return bus;
}

// A server of its own, the host interface loaded, the device open and
// started with the timing wrapper as its process callback.
struct JackRig {
    explicit JackRig(int frames, bool withEngine) : server(frames)
    {
        host = makeObject<prefs::JackAudioHostApi>(module()->getJackAudioHostApiClass());
        model = makeObject<prefs::JackAudioIoDevice>(module()->getJackAudioIoDeviceClass());
        host->setAudioDeviceRaw(model.get());
        model->insertUserDefinedAudioOutputBus(stereoBus("Main").get(), 0);
        model->insertUserDefinedAudioInputBus(stereoBus("In").get(), 0);
        // The server can refuse a client for a moment while other servers
        // of the machine start.
        for (int attempt = 0;; ++attempt) {
            try {
                host->load();
                break;
            } catch (const base::core::IOException&) {
                if (attempt == 4)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        device = SmartPtr<prefs::JackIoDevice>(dynamic_cast<prefs::JackIoDevice*>(host->createDevice(0)));
        if (!device)
            throw std::runtime_error("no JACK device");
        device->open();
        cost.device = device.get();
        host->getLibrary().api().jack_set_process_callback(host->getClient(), &timedProcess, &cost);
        if (withEngine) {
            engineObject = std::make_unique<BenchEngine>(device.get());
            auto* root = new PassThroughRoot(*device, device->getBlockSize());
            engineObject->setRootNode(root);
            root->refreshProcessCallback();
            engineObject->open();
            engineObject->setState(engine::kEngineRunning);
            device->attachEngine(engineObject.get());
        }
        device->start();
        // The ports carry signal: system capture in, system playback out.
        for (const char* pair : {"system:capture_1 Vantor Studio:In-L", "system:capture_2 Vantor Studio:In-R",
                                 "Vantor Studio:Main-L system:playback_1", "Vantor Studio:Main-R system:playback_2"}) {
            const std::string text(pair);
            const size_t space = text.find(' ');
            host->getLibrary().api().jack_connect(host->getClient(), text.substr(0, space).c_str(),
                                                  text.substr(space + 1).c_str());
        }
    }
    ~JackRig()
    {
        standin::releaseDevice(device, engineObject);
        host->unload();
    }

    standin::JackServer server;
    SmartPtr<prefs::JackAudioHostApi> host;
    SmartPtr<prefs::JackAudioIoDevice> model;
    SmartPtr<prefs::JackIoDevice> device;
    std::unique_ptr<BenchEngine> engineObject;
    CallbackCost cost;
};

struct ProbeFigures {
    double cycleNanos = 0;
    int xruns = -1;
};

ProbeFigures parseProbe(const std::string& out)
{
    ProbeFigures figures;
    long long frames = 0;
    long long nanos = 0;
    if (std::sscanf(out.c_str(), "frames %lld xruns %d cycle-ns %lld", &frames, &figures.xruns, &nanos) == 3)
        figures.cycleNanos = static_cast<double>(nanos);
    return figures;
}

void BM_JackProcessCallbackAgainstEmptyProbe(benchmark::State& state)
{
    const auto frames = static_cast<int>(state.range(0));
    const bool withEngine = state.range(1) != 0;
    const auto seconds = static_cast<int>(state.range(2));
    double deviceNanos = 0;
    double probeNanos = 0;
    double slowest = 0;
    double cycles = 0;
    int xruns = 0;
    for (auto _ : state) {
        JackRig rig(frames, withEngine);
        standin::JackServer::Result probe;
        std::thread prober([&] {
            probe = rig.server.run(
                {VANTOR_JACK_PROBE, "--name", "empty-probe", "--cost", "--seconds", std::to_string(seconds)},
                std::chrono::seconds(seconds + 30));
        });
        // The device's window lies inside the probe's: the probe measures
        // from its second cycle after connecting.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int64_t nanos0 = rig.cost.nanos.load();
        const int64_t cycles0 = rig.cost.cycles.load();
        rig.cost.slowest.store(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 1000 - 700));
        const int64_t nanos1 = rig.cost.nanos.load();
        const int64_t cycles1 = rig.cost.cycles.load();
        slowest = std::max(slowest, static_cast<double>(rig.cost.slowest.load()));
        prober.join();
        const ProbeFigures figures = parseProbe(probe.out);
        if (probe.code != 0 || figures.xruns < 0 || cycles1 == cycles0) {
            state.SkipWithError(("the probe failed: " + probe.err).c_str());
            return;
        }
        deviceNanos += static_cast<double>(nanos1 - nanos0) / static_cast<double>(cycles1 - cycles0);
        probeNanos += figures.cycleNanos;
        cycles += static_cast<double>(cycles1 - cycles0);
        xruns += figures.xruns;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["device_ns"] = deviceNanos / runs;
    state.counters["probe_ns"] = probeNanos / runs;
    state.counters["times_probe"] = probeNanos > 0 ? deviceNanos / probeNanos : 0;
    state.counters["device_max_ns"] = slowest;
    state.counters["cycles"] = cycles;
    state.counters["xruns"] = xruns;
}
BENCHMARK(BM_JackProcessCallbackAgainstEmptyProbe)
    ->ArgNames({"frames", "engine", "seconds"})
    ->Args({64, 0, 5})
    ->Args({256, 0, 5})
    ->Args({64, 1, 30})
    ->Args({256, 1, 30})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The control of the xruns: the probe alone in a server of its own, for
// the same seconds. On a loaded machine the dummy back-end without
// real-time scheduling misses deadlines whoever its clients are.
void BM_JackProbeAlone(benchmark::State& state)
{
    const auto frames = static_cast<int>(state.range(0));
    const auto seconds = static_cast<int>(state.range(1));
    ProbeFigures figures;
    for (auto _ : state) {
        standin::JackServer server(frames);
        const standin::JackServer::Result probe =
            server.run({VANTOR_JACK_PROBE, "--name", "empty-probe", "--cost", "--seconds", std::to_string(seconds)},
                       std::chrono::seconds(seconds + 30));
        figures = parseProbe(probe.out);
        if (probe.code != 0 || figures.xruns < 0) {
            state.SkipWithError(("the probe failed: " + probe.err).c_str());
            return;
        }
    }
    state.counters["probe_ns"] = figures.cycleNanos;
    state.counters["xruns"] = figures.xruns;
}
BENCHMARK(BM_JackProbeAlone)
    ->ArgNames({"frames", "seconds"})
    ->Args({64, 30})
    ->Args({256, 30})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
