// One process command of a VST 2 fixture (inputs to outputs, 256 frames)
// through each real plug-in host program (VantorPluginHost64, and
// VantorPluginHost32 where its tree is built): begin, the worker pipe's
// command and answer, end. Baseline in the same run: the in-process call of
// the same plug-in through its local context. Each reports the median and
// the 99.9th percentile of the per-call times in microseconds; the ratios to
// the baseline are the figures to compare.
#include "pluginhost/core/LocalPluginHostProxy.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/core/RemotePluginHostProxy.h"
#include "pluginhost/vst2/Vst2Plugin.h"
#include "testing/fake-plugin-host/FakePluginHostRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;

constexpr int32_t FRAMES = 256;

// Takes the list by value because it sorts it in place; the counters are in microseconds, the
// samples in nanoseconds.
void reportPercentiles(benchmark::State& state, std::vector<int64_t> nanos)
{
    // Without samples, size() - 1 would wrap round to a huge unsigned number and index far past
    // the end.
    if (nanos.empty())
        return;
    std::sort(nanos.begin(), nanos.end());
    // Nearest lower rank, no interpolation: of 20,000 samples, q = 0.999 gives 0.999 * 19,999 =
    // 19,979.001, so index 19,979, which leaves 20 slower calls above it.
    const auto at = [&](double q) {
        return static_cast<double>(nanos[static_cast<size_t>(q * static_cast<double>(nanos.size() - 1))]) / 1000.0;
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p999_us"] = at(0.999);
}

// Both the remote and the in-process benchmark time their calls here, so their figures cover the
// same steps. The context must belong to an instance that is already created but not yet started.
std::vector<int64_t> timeCalls(benchmark::State& state, pluginhost::PluginAudioContext& context, int32_t block)
{
    // Starting takes a begin and end pair of its own and stays outside the samples.
    context.beginProcessing(block);
    context.startProcessing();
    context.endProcessing();
    std::vector<int64_t> nanos;
    // Room for 65,536 samples, more than the 20,000 iterations registered below, so the vector
    // does not reallocate between calls.
    nanos.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        context.beginProcessing(block);
        benchmark::DoNotOptimize(context.process(FRAMES, true, true));
        context.endProcessing();
        // The clock is read before the sample is stored, so storing is not part of the sample,
        // though it does count in the library's own time per iteration.
        nanos.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    }
    context.beginProcessing(block);
    context.stopProcessing();
    context.endProcessing();
    return nanos;
}

class NullDeathManager final : public pluginhost::RemotePluginHostProxyManager {
public:
    void hostDied(pluginhost::RemotePluginHostProxy&, const String&, bool) override {}
};

void remoteProcess(benchmark::State& state, const char* program, const char* fixture)
{
    standin::FakePluginHostRun run(2);
    auto proxy = makeRef<pluginhost::RemotePluginHostProxy>();
    proxy->setLog([](const String&) {});
    proxy->startHostProcess(makeRef<NullDeathManager>(), String(program), String("bench"), 48000, FRAMES, false, 8,
                            String("a"), String("b"));
    auto created = makeRef<standin::RecordingReplyHandler>();
    // The reply arrives through the handler, so the list of replies may only be read after the
    // wait.
    const int32_t id = proxy->createPluginInstance(0, String(fixture), String(), String(), created, {});
    created->waitForAnswer();
    // Null covers both an absent reply and one of another type; the pointer is borrowed from the
    // handler's list, so created has to outlive its use.
    auto* reply = created->replies().empty()
                      ? nullptr
                      : dynamic_cast<pluginhost::CreatePluginInstanceReply*>(created->replies()[0].get());
    if (reply == nullptr) {
        // The host process has been started by now, so this early exit shuts the proxy down as
        // well.
        state.SkipWithError("the instance was not created");
        proxy->shutdown();
        return;
    }
    const auto context = proxy->createAudioContext(id, *reply->mIOState);
    reportPercentiles(state, timeCalls(state, *context, 0));
    proxy->destroyPluginInstance(id);
    proxy->shutdown();
}

void BM_HostProgram64Process(benchmark::State& state) { remoteProcess(state, VANTOR_PLUGIN_HOST_64, VST2_FIXTURE_MDA); }

#ifdef VANTOR_PLUGIN_HOST_32
void BM_HostProgram32Process(benchmark::State& state)
{
    remoteProcess(state, VANTOR_PLUGIN_HOST_32, VST2_FIXTURE_PLAIN32);
}
#endif

void BM_InProcessProcess(benchmark::State& state)
{
    pluginhost::vst2::Vst2PluginApi::install();
    standin::FakePluginHostRun run(2);
    auto host = makeRef<pluginhost::PluginHost>(false);
    // Same rate and block size as the remote run passes to its host process.
    host->setSampleRate(48000);
    host->setBlockSize(FRAMES);
    auto proxy = makeRef<pluginhost::LocalPluginHostProxy>(*host);
    auto instance = host->createPluginInstance(1, 0, String(VST2_FIXTURE_MDA), String());
    instance->setHandler(SmartPtr<pluginhost::PluginHostProxyHandler>(host->getHandler()));
    instance->refreshIOState();
    reportPercentiles(state, timeCalls(state, *instance->getAudioContext(), 1));
    // The host drops the instance first; the local reference keeps it alive for the destroy
    // sequence.
    host->removePluginInstance(1);
    pluginhost::runDestroySequence(*host, *instance);
}

// The fixed count gives each run the same number of samples behind its 99.9th percentile; each
// repetition runs the whole function again, setup included.
BENCHMARK(BM_InProcessProcess)->Iterations(20000)->Repetitions(3);
BENCHMARK(BM_HostProgram64Process)->Iterations(20000)->Repetitions(3);
#ifdef VANTOR_PLUGIN_HOST_32
BENCHMARK(BM_HostProgram32Process)->Iterations(20000)->Repetitions(3);
#endif

} // namespace

BENCHMARK_MAIN();
