// The WASAPI device's buffer pass (padding query, GetBuffer, the engine's
// block written in the negotiated format, ReleaseBuffer) against a memcpy
// of the same bytes, in one run.
//
// The device is open on a simulated exclusive-mode endpoint (one block per
// buffer) with an engine whose root writes a stereo block; between passes
// the endpoint plays the buffer out at once (SimulatedEndpoints::consume,
// its capture off), so every pass writes exactly one block. Arguments:
// frames per block, sample format (0: 16-bit PCM, 1: float).
#include "engine/model/preferences/AudioIoDevice.h"
#include "engine/model/preferences/WasapiAudioHostApi.h"
#include "engine/model/preferences/WindowsAudioIoDevice.h"

#include "engine/io/audio/Engine.h"
#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/dsp/AudioBuffer.h"

#include "bench/BenchEngine.h"
#include "bench/BenchPreferences.h"

#include "platform/wasapi/SimulatedEndpoints.h"

#include "zorva_preferences/ZorvaPreferencesModule.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using platform::wasapi::SimulatedEndpoints;
namespace prefs = zrv::preferences;

class ToneRoot final : public audiotest::PlainRoot<ToneRoot> {
public:
    ToneRoot(prefs::WindowsAudioIoDevice& device, int32_t capacity)
        : mDevice(device), mOut(engine::AudioBuffer::create(capacity, 2))
    {
        mOut->mode = 2;
        for (int32_t i = 0; i < 2 * capacity; ++i)
            mOut->samples()[i] = 0.001f * static_cast<float>(i % 500) - 0.25f;
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        static constexpr int32_t kChannels[2] = {0, 1};
        mDevice.writeOutputs(*mOut, kChannels, 2, time->frames, time->hostOffset);
    }

private:
    prefs::WindowsAudioIoDevice& mDevice;
    engine::AudioBufferPtr mOut;
};

prefs::ZorvaPreferencesModule* module() { return bench::preferencesModule(); }

using bench::makeObject;

void BM_WasapiBufferPass(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    const bool isFloat = state.range(1) != 0;
    SimulatedEndpoints::reset();
    SimulatedEndpoints::loadText(
        std::string("endpoint bench render\nproperty friendly_name \"Out\"\n") +
            (isFloat ? "accept exclusive float 2 48000 32\n" : "accept exclusive pcm 2 48000 16\n"),
        "bench");
    const auto host = makeObject<prefs::WasapiAudioHostApi>(module()->getWasapiAudioHostApiClass());
    const auto output = makeObject<prefs::AudioIoDevice>(module()->getAudioIoDeviceClass());
    output->setIdentifierRaw(String("bench"));
    output->setSelectedSampleRateRaw(48000.0);
    output->setSelectedBlockSizeRaw(frames);
    host->setExclusiveModeRaw(true);
    host->setSelectedAudioOutputDeviceRaw(output.get());
    host->load();
    SmartPtr<prefs::WindowsAudioIoDevice> device(dynamic_cast<prefs::WindowsAudioIoDevice*>(host->createDevice(0)));
    device->open();
    if (device->getBlockSize() != frames)
        throw std::runtime_error("the device runs another block size");
    bench::BenchEngine engineObject(device.get());
    auto* root = new ToneRoot(*device, frames);
    engineObject.setRootNode(root);
    root->refreshProcessCallback();
    engineObject.open();
    engineObject.setState(engine::kEngineRunning);
    device->attachEngine(&engineObject);
    for (auto _ : state) {
        SimulatedEndpoints::consume("bench", static_cast<uint32_t>(frames));
        benchmark::DoNotOptimize(device->processBuffer());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    device->attachEngine(nullptr);
    device->close();
    device = nullptr;
    host->unload();
    SimulatedEndpoints::reset();
}
BENCHMARK(BM_WasapiBufferPass)->ArgsProduct({{128, 512}, {0, 1}});

// The baseline: the block's bytes copied once.
void BM_MemcpyBlock(benchmark::State& state)
{
    const auto frames = static_cast<size_t>(state.range(0));
    const size_t bytes = frames * 2 * (state.range(1) != 0 ? 4 : 2);
    std::vector<uint8_t> from(bytes, 7);
    std::vector<uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
}
BENCHMARK(BM_MemcpyBlock)->ArgsProduct({{128, 512}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
