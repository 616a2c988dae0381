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
#include "testing/model/EngineConfigurationModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/EnginePeer.h"
#include "testing/peer/Requests.h"
#include "testing/process/ChildProgram.h"

#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace proto = ostrel::protocol;
using Clock = std::chrono::steady_clock;

constexpr int32_t kProject = 5;
constexpr int32_t kTransportClass = 215;
constexpr int32_t kRequestStart = 5807, kStarting = 5808, kReadyToStart = 5812, kStarted = 5811, kRequestStop = 5809,
                  kStopped = 5810, kEngineConnected = 97;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path folder()
{
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / ("vantor-bench-transport-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return path;
}

// The operations the engine invokes on the project, counted as they arrive
// on the peer's connection thread.
class Arrivals {
public:
    void note(ostrel::core::ModelObject* object)
    {
        if (auto* composite = dynamic_cast<proto::CompositeRequest*>(object)) {
            for (uint64_t i = 0; i < composite->getRequestCount(); ++i)
                note(composite->getRequest(i));
            return;
        }
        if (auto* call = dynamic_cast<proto::InvokeOperationRequest*>(object)) {
            const std::lock_guard<std::mutex> guard(mMutex);
            ++mCounts[call->getOperationId()];
            mChanged.notify_all();
        }
    }
    int64_t count(int32_t operation)
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        return mCounts[operation];
    }
    // Waits until the operation has arrived n times; false after 10 s.
    bool waitFor(int32_t operation, int64_t n)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mCounts[operation] >= n; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::map<int32_t, int64_t> mCounts;
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void BM_TransportStartHandshakeAgainstLinkRoundTrip(benchmark::State& state)
{
    ostrel::core::Model* model = standin::engineConfigurationModel();
    std::string configuration = readText(VANTOR_ENGINE_CONFIGURATION);
    const std::string idle = "\"active_document_service_id(863)\" : -1";
    configuration.replace(configuration.find(idle), idle.size(),
                          "\"active_document_service_id(863)\" : " + std::to_string(kProject));
    standin::EnginePeer peer(standin::readJSON(configuration, model).get(), model);
    peer.addProject(kProject, standin::readJSONFile(VANTOR_PROJECT_DOCUMENT, model).get());
    standin::DocumentPeer& project = *peer.project(kProject);
    const int32_t transport = project.mirror().withRoot([](ostrel::core::ModelObject* root) {
        std::vector<ostrel::core::ModelObject*> all;
        root->getAllContainedObjects(all);
        for (ostrel::core::ModelObject* o : all)
            if (o->getClassDefinition()->getKey().mClassId == kTransportClass)
                return o->getObjectId();
        return -1;
    });
    Arrivals arrivals;
    project.setReceivedListener([&](ostrel::core::ModelObject* object) { arrivals.note(object); });
    const auto engine = std::make_unique<standin::ChildProgram>(
        std::vector<std::string>{VANTOR_ENGINE_PROGRAM, std::to_string(peer.port())}, standin::environmentWith({}),
        (folder() / "out.txt").string(), (folder() / "err.txt").string(), folder().string());
    if (transport < 0 || !arrivals.waitFor(kEngineConnected, 1)) {
        state.SkipWithError("the engine did not play the project");
        return;
    }
    const auto invoke = [&](int32_t operation) {
        return project.send(standin::build::invoke(transport, operation, {}).get());
    };

    std::vector<double> handshake;
    std::vector<double> roundTrip;
    int64_t n = 0;
    for (auto _ : state) {
        ++n;
        // The baseline: a start request answered on the model thread; the
        // transport is then stopped again without having started.
        auto start = Clock::now();
        if (!invoke(kRequestStart) || !arrivals.waitFor(kStarting, 2 * n - 1)) {
            state.SkipWithError("no transport_starting");
            break;
        }
        roundTrip.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        // The handshake.
        start = Clock::now();
        if (!invoke(kRequestStart) || !arrivals.waitFor(kStarting, 2 * n) || !invoke(kReadyToStart) ||
            !arrivals.waitFor(kStarted, n)) {
            state.SkipWithError("no transport_started");
            break;
        }
        handshake.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(handshake.back());
        if (!invoke(kRequestStop) || !arrivals.waitFor(kStopped, n)) {
            state.SkipWithError("no transport_stopped");
            break;
        }
    }
    peer.closeConfigurationLinks();
    engine->wait(std::chrono::seconds(30));
    const double a = percentile(handshake, 0.5) * 1e3;
    const double b = percentile(roundTrip, 0.5) * 1e3;
    state.counters["handshake_p50_ms"] = a;
    state.counters["handshake_p90_ms"] = percentile(handshake, 0.9) * 1e3;
    state.counters["handshake_p99_ms"] = percentile(handshake, 0.99) * 1e3;
    state.counters["round_trip_p50_ms"] = b;
    state.counters["round_trip_p90_ms"] = percentile(roundTrip, 0.9) * 1e3;
    state.counters["ratio"] = b > 0.0 ? a / b : 0.0;
}

BENCHMARK(BM_TransportStartHandshakeAgainstLinkRoundTrip)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

} // namespace

BENCHMARK_MAIN();
