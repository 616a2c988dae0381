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
#include "testing/model/EngineConfigurationModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/EnginePeer.h"
#include "testing/peer/Requests.h"
#include "testing/process/ChildProgram.h"
#ifdef VANTOR_ENGINE_CONFIGURATION_JACK
#include "testing/jack/JackServer.h"
#endif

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
#include <exception>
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

// The engine program serving the transport project over a configuration
// file, started on the peer's port with its output in `directory`.
class EngineRun {
public:
    EngineRun(const std::string& configurationFile, const fs::path& directory)
    {
        ostrel::core::Model* model = standin::engineConfigurationModel();
        std::string configuration = readText(configurationFile);
        const std::string idle = "\"active_document_service_id(863)\" : -1";
        const size_t at = configuration.find(idle);
        if (at == std::string::npos)
            return;
        configuration.replace(at, idle.size(), "\"active_document_service_id(863)\" : " + std::to_string(kProject));
        mPeer = std::make_unique<standin::EnginePeer>(standin::readJSON(configuration, model).get(), model);
        mPeer->addProject(kProject, standin::readJSONFile(VANTOR_PROJECT_DOCUMENT, model).get());
        standin::DocumentPeer& project = *mPeer->project(kProject);
        mTransport = project.mirror().withRoot([](ostrel::core::ModelObject* root) {
            std::vector<ostrel::core::ModelObject*> all;
            root->getAllContainedObjects(all);
            for (ostrel::core::ModelObject* o : all)
                if (o->getClassDefinition()->getKey().mClassId == kTransportClass)
                    return o->getObjectId();
            return -1;
        });
        project.setReceivedListener([this](ostrel::core::ModelObject* object) { mArrivals.note(object); });
        fs::create_directories(directory);
        mEngine = std::make_unique<standin::ChildProgram>(
            std::vector<std::string>{VANTOR_ENGINE_PROGRAM, std::to_string(mPeer->port())},
            standin::environmentWith({}), (directory / "out.txt").string(), (directory / "err.txt").string(),
            directory.string());
        mConnected = mTransport >= 0 && mArrivals.waitFor(kEngineConnected, 1);
    }
    ~EngineRun()
    {
        if (mPeer)
            mPeer->closeConfigurationLinks();
        if (mEngine)
            mEngine->wait(std::chrono::seconds(30));
    }
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    // The engine plays the project.
    bool connected() const { return mConnected; }
    bool invoke(int32_t operation)
    {
        return mPeer->project(kProject)->send(standin::build::invoke(mTransport, operation, {}).get());
    }
    bool waitFor(int32_t operation, int64_t n) { return mArrivals.waitFor(operation, n); }

private:
    Arrivals mArrivals; // outlives the peer's connection thread
    std::unique_ptr<standin::EnginePeer> mPeer;
    int32_t mTransport = -1;
    std::unique_ptr<standin::ChildProgram> mEngine;
    bool mConnected = false;
};

void reportFigures(benchmark::State& state, const std::vector<double>& handshake, const std::vector<double>& roundTrip)
{
    const double a = percentile(handshake, 0.5) * 1e3;
    const double b = percentile(roundTrip, 0.5) * 1e3;
    state.counters["handshake_p50_ms"] = a;
    state.counters["handshake_p90_ms"] = percentile(handshake, 0.9) * 1e3;
    state.counters["handshake_p99_ms"] = percentile(handshake, 0.99) * 1e3;
    state.counters["round_trip_p50_ms"] = b;
    state.counters["round_trip_p90_ms"] = percentile(roundTrip, 0.9) * 1e3;
    state.counters["round_trip_p99_ms"] = percentile(roundTrip, 0.99) * 1e3;
    state.counters["ratio"] = b > 0.0 ? a / b : 0.0;
}

void BM_TransportStartHandshakeAgainstLinkRoundTrip(benchmark::State& state)
{
    EngineRun run(VANTOR_ENGINE_CONFIGURATION, folder() / "dummy");
    if (!run.connected()) {
        state.SkipWithError("the engine did not play the project");
        return;
    }
    std::vector<double> handshake;
    std::vector<double> roundTrip;
    int64_t n = 0;
    for (auto _ : state) {
        ++n;
        // The baseline: a start request answered on the model thread; the
        // transport is then stopped again without having started.
        auto start = Clock::now();
        if (!run.invoke(kRequestStart) || !run.waitFor(kStarting, 2 * n - 1)) {
            state.SkipWithError("no transport_starting");
            break;
        }
        roundTrip.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        // The handshake.
        start = Clock::now();
        if (!run.invoke(kRequestStart) || !run.waitFor(kStarting, 2 * n) || !run.invoke(kReadyToStart) ||
            !run.waitFor(kStarted, n)) {
            state.SkipWithError("no transport_started");
            break;
        }
        handshake.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(handshake.back());
        if (!run.invoke(kRequestStop) || !run.waitFor(kStopped, n)) {
            state.SkipWithError("no transport_stopped");
            break;
        }
    }
    reportFigures(state, handshake, roundTrip);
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
void BM_JackTransportStartHandshakeAgainstLinkRoundTrip(benchmark::State& state)
{
    std::unique_ptr<standin::JackServer> server;
    try {
        server = std::make_unique<standin::JackServer>();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    EngineRun jack(VANTOR_ENGINE_CONFIGURATION_JACK, folder() / "jack");
    EngineRun dummy(VANTOR_ENGINE_CONFIGURATION, folder() / "dummy-beside-jack");
    if (!jack.connected() || !dummy.connected()) {
        state.SkipWithError("an engine did not play the project");
        return;
    }
    std::vector<double> handshake;
    std::vector<double> roundTrip;
    int64_t n = 0;
    for (auto _ : state) {
        ++n;
        auto start = Clock::now();
        if (!dummy.invoke(kRequestStart) || !dummy.waitFor(kStarting, n)) {
            state.SkipWithError("no transport_starting from the dummy device");
            break;
        }
        roundTrip.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        if (!jack.invoke(kRequestStart) || !jack.waitFor(kStarting, n) || !jack.invoke(kReadyToStart) ||
            !jack.waitFor(kStarted, n)) {
            state.SkipWithError("no transport_started");
            break;
        }
        handshake.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(handshake.back());
        if (!jack.invoke(kRequestStop) || !jack.waitFor(kStopped, n)) {
            state.SkipWithError("no transport_stopped");
            break;
        }
    }
    reportFigures(state, handshake, roundTrip);
}

BENCHMARK(BM_JackTransportStartHandshakeAgainstLinkRoundTrip)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
#endif

} // namespace

BENCHMARK_MAIN();
