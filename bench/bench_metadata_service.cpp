// Command 1 of the plug-in host's metadata service over the 17 zam VST 2
// plug-ins, one round of all of them an iteration: through VantorPluginHost64
// and the stand-in user interface's peer (request, whole answer decoded),
// against the baseline in the same run, listing and createMetadata of them
// in process with each record written to memory. Both keep the libraries
// loaded after the first round. The ratio of the two is the figure to compare.
#include "base/core/io/Streams.h"
#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/vst2/Vst2Plugin.h"
#include "testing/handshake/MetadataPeer.h"
#include "testing/process/ChildProgram.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> zamLibraries()
{
    std::vector<std::string> paths;
    if (fs::is_directory("/usr/lib/vst"))
        for (const auto& entry : fs::directory_iterator("/usr/lib/vst")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Za", 0) == 0 && name.size() > 7 && name.substr(name.size() - 7) == "-vst.so")
                paths.push_back(entry.path().string());
        }
    return paths;
}

void BM_MetadataInProcess(benchmark::State& state)
{
    const std::vector<std::string> paths = zamLibraries();
    if (paths.empty()) {
        state.SkipWithError("zam-plugins is not installed");
        return;
    }
    pluginhost::vst2::Vst2PluginApi::install();
    auto host = base::core::makeRef<pluginhost::PluginHost>(true);
    base::core::VectorOutputStream out(1 << 16);
    for (auto _ : state) {
        for (const std::string& path : paths) {
            auto plugin = host->getPlugin(0, base::core::String(path));
            std::vector<base::core::String> ids;
            plugin->listPluginIds(ids);
            for (const base::core::String& id : ids)
                plugin->createMetadata(id)->write(out);
        }
        benchmark::DoNotOptimize(out.bytes().data());
        out.takeBytes();
    }
    state.counters["plugins"] = static_cast<double>(paths.size());
}
BENCHMARK(BM_MetadataInProcess)->Unit(benchmark::kMillisecond);

void BM_MetadataService(benchmark::State& state)
{
    const std::vector<std::string> paths = zamLibraries();
    if (paths.empty()) {
        state.SkipWithError("zam-plugins is not installed");
        return;
    }
    constexpr int32_t SERVICE = 5;
    standin::MetadataPeer peer(SERVICE);
    const std::string logs =
        fs::temp_directory_path().string() + "/vantor-bench-metadata-" + std::to_string(::getpid());
    standin::ChildProgram child(
        {VANTOR_PLUGIN_HOST_64, "metadata", std::to_string(peer.port()), std::to_string(SERVICE), "1"},
        standin::environmentWith({}), logs + ".out", logs + ".err");
    if (!peer.waitForConnection(20000)) {
        state.SkipWithError("the service did not connect");
        return;
    }
    size_t lines = 0;
    for (auto _ : state) {
        for (const std::string& path : paths) {
            peer.sendMetadata(0, path);
            lines += peer.readMetadataAnswer(0).size();
        }
    }
    benchmark::DoNotOptimize(lines);
    peer.sendByte(4);
    child.wait(std::chrono::seconds(30));
    fs::remove(logs + ".out");
    fs::remove(logs + ".err");
    state.counters["plugins"] = static_cast<double>(paths.size());
}
BENCHMARK(BM_MetadataService)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
