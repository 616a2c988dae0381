// The VST 3 adapter's main-thread tables and preset reads, each against a
// plain baseline in the same program (compare the medians,
// --benchmark_repetitions):
//   - buildParameterList over a scripted controller of 10,000 automatable
//     parameters (the list, id maps, not-automatable list, MIDI maps and the
//     editor queue) against filling an std::unordered_map with the same ids;
//   - reading a ZamComp ".vstpreset" (header, chunk list, every chunk's bytes
//     through the file stream) against reading the file's bytes with fread.
//     Skipped when zam-plugins is not installed.
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/vst3/Vst3Plugin.h"
#include "pluginhost/vst3/Vst3PluginInstance.h"
#include "pluginhost/vst3/Vst3PresetFile.h"
#include "testing/fixture-plugins/vst3/InstanceProbe.h"
#include "testing/plugin/ScriptedPluginInstance.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using namespace pluginhost;

constexpr int32_t PARAMETERS = 10000;
constexpr const char* ZAM_VST3 = "/usr/lib/vst3/ZamComp.vst3";

// Ids are index * 7 + 1, so 0 gives 1, 1 gives 8 and 9999 gives 69994: unique and never zero, but
// with gaps, so an id can't be used directly as an index. Resetting info first clears the rest of
// the title, which ends the one-letter string.
vst3::tresult scriptedInfo(vst3::int32 index, vst3::ParameterInfo& info)
{
    info = vst3::ParameterInfo{};
    info.id = static_cast<vst3::ParamID>(index * 7 + 1);
    info.flags = vst3::ParameterInfo::kCanAutomate;
    info.title[0] = u'P';
    return vst3::kResultOk;
}

// Everything needed to open a VST 3 instance outside the engine. A Host must outlive the instances
// it opens, since its destructor withdraws the audio memory.
struct Host {
    Host()
        : memory(audio_layout::memorySize(1) / sizeof(double) + 1),
          handler(base::core::makeRef<standin_plugin::RecordingProxyHandler>(host))
    {
        // The API is installed and the audio memory registered before open() can ask for an
        // instance.
        Vst3PluginApi::install();
        setPluginAudioMemory(memory.data(), 1);
        host.setSampleRate(48000);
        host.setBlockSize(256);
    }
    // Runs before the members are destroyed, so the registered pointer is withdrawn while the
    // vector still holds its memory.
    ~Host() { setPluginAudioMemory(nullptr, 0); }

    base::core::SmartPtr<Vst3PluginInstance> open(const std::string& path)
    {
        // The cast below relies on PluginApi::VST3 being requested here. Both users of open()
        // finish with destroyPlugin() on the instance.
        auto created = host.createPluginInstance(1, PluginApi::VST3, base::core::String(path), {});
        base::core::SmartPtr<Vst3PluginInstance> instance(static_cast<Vst3PluginInstance*>(created.get()));
        instance->setHandler(handler);
        return instance;
    }

    // Member order matters: handler is built from host, so host must be declared before it. The
    // size divides the bytes by sizeof(double) and adds one to cover a remainder; 100 bytes, for
    // example, would give 13 doubles, or 104 bytes.
    std::vector<double> memory;
    PluginHost host;
    base::core::SmartPtr<standin_plugin::RecordingProxyHandler> handler;
};

void BM_Vst3BuildParameterList(benchmark::State& state)
{
    Host setup;
    const std::string path = std::string(VANTOR_VST3_FIXTURE_DIR) + "/FixtureCombined.vst3";
    auto plugin = setup.host.getPlugin(PluginApi::VST3, base::core::String(path));
    // The probe is a symbol exported by the loaded module. It is reset and then scripted before
    // open(), so the 10,000 parameters are in place when the instance is created.
    auto* probe = static_cast<vst3_fixture::InstanceProbe*>(dlsym(plugin->getModuleHandle(), "vantorVst3Probe"));
    *probe = vst3_fixture::InstanceProbe{};
    probe->parameterInfo = scriptedInfo;
    probe->parameterCount = PARAMETERS;
    auto instance = setup.open(path);
    for (auto _ : state) {
        instance->rebuildParameterList();
        benchmark::DoNotOptimize(instance->getParameters().data());
    }
    state.SetItemsProcessed(state.iterations() * PARAMETERS);
    // Called while setup is still alive; the Host goes only at the end of the scope.
    instance->destroyPlugin();
}
BENCHMARK(BM_Vst3BuildParameterList)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapOfTheSameIds(benchmark::State& state)
{
    std::unordered_map<uint32_t, int32_t> map;
    for (auto _ : state) {
        // The map is reused, so growing the bucket array falls mainly on the first pass, while the
        // elements are freed and allocated again each time.
        map.clear();
        for (int32_t i = 0; i < PARAMETERS; ++i) {
            vst3::ParameterInfo info;
            // The ids come from the same function the scripted controller uses, so filling a
            // ParameterInfo is part of this baseline too. They are unique, so each emplace inserts
            // and the map ends with 10,000 entries.
            scriptedInfo(i, info);
            map.emplace(info.id, i);
        }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * PARAMETERS);
}
BENCHMARK(BM_UnorderedMapOfTheSameIds)->Unit(benchmark::kMicrosecond);

// A ZamComp preset saved once per run, in a folder of its own.
struct ZamPreset {
    // The process id in the folder name keeps two runs at the same time from sharing, and
    // deleting, each other's preset.
    ZamPreset()
        : directory(std::filesystem::temp_directory_path() / ("vantor-bench-vst3-" + std::to_string(::getpid())))
    {
        // Leaving path empty is the signal for a missing plug-in; both preset benchmarks test it
        // and skip.
        if (!std::filesystem::exists(ZAM_VST3))
            return;
        std::filesystem::create_directories(directory);
        path = (directory / "zamcomp.vstpreset").string();
        Host setup;
        auto instance = setup.open(ZAM_VST3);
        instance->savePreset(base::core::String(path));
        instance->destroyPlugin();
    }
    // remove_all accepts a folder that doesn't exist, so this also holds when the constructor
    // returned early.
    ~ZamPreset() { std::filesystem::remove_all(directory); }

    std::filesystem::path directory;
    std::string path;
};

ZamPreset& zamPreset()
{
    // The preset is saved on the first call, which both benchmarks make before their loops, so
    // loading the plug-in and saving are not timed.
    static ZamPreset preset;
    return preset;
}

void BM_Vst3PresetReadOfZamComp(benchmark::State& state)
{
    const std::string& path = zamPreset().path;
    if (path.empty()) {
        state.SkipWithError("zam-plugins (VST 3) is not installed");
        return;
    }
    // Declared outside the loop so its storage can be reused from chunk to chunk and from one
    // iteration to the next.
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        FileStreamWithCloseMethod* stream = openFileStreamForReading(base::core::String(path));
        Vst3PresetFile file;
        if (!file.read(*stream))
            state.SkipWithError("the preset does not parse");
        for (const Vst3PresetFile::Chunk& chunk : file.getChunks())
            Vst3PresetFile::readChunk(*stream, chunk, bytes);
        // Reached after a failed parse as well, so each opened stream is closed and its reference
        // given back.
        stream->close();
        stream->release();
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_Vst3PresetReadOfZamComp)->Unit(benchmark::kMicrosecond);

void BM_ReadTheSameFilesBytes(benchmark::State& state)
{
    const std::string& path = zamPreset().path;
    if (path.empty()) {
        state.SkipWithError("zam-plugins (VST 3) is not installed");
        return;
    }
    std::vector<uint8_t> bytes(1u << 16);
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        size_t total = 0;
        // fread returns 0 at end of file, which ends the loop. A file of 100,000 bytes would take
        // three calls: 65,536, then 34,464, then 0.
        while (const size_t got = std::fread(bytes.data(), 1, bytes.size(), file))
            total += got;
        std::fclose(file);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadTheSameFilesBytes)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
