// What the benchmarks of the engine program share: the program started on
// the stand-in peer's port, serving one project document over an engine
// configuration file (made active from the start), the operations the
// engine invokes on the project counted as they arrive, optionally the
// project's shared memory (ProjectMemory.h) made before the peer serves the
// document, the run's folder, the skip on an exception of the set-up, and
// percentiles of the timed samples.
#pragma once

#include "testing/model/EngineConfigurationModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/EnginePeer.h"
#include "testing/peer/ProjectMemory.h"
#include "testing/peer/Requests.h"
#include "testing/process/ChildProgram.h"

#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Exception.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace engine_program_bench {

namespace fs = std::filesystem;
namespace proto = ostrel::protocol;
using Clock = std::chrono::steady_clock;

constexpr int32_t kProject = 5;
constexpr int32_t kEngineConnected = 97;
// The transport's class; the start request and its transport_starting.
constexpr int32_t kTransportClass = 215;
constexpr int32_t kRequestStart = 5807, kStarting = 5808;

using standin::readText;

// A folder of this run under the temporary directory, for the engines' and
// the probe's output; removed at the end unless `failed` answers true, so a
// failed run keeps its logs. Declare it before the programs that write in it.
class RunFolder {
public:
    RunFolder(const std::string& name, std::function<bool()> failed)
        : mPath(fs::temp_directory_path() / ("vantor-bench-" + name + "-" + std::to_string(::getpid()))),
          mFailed(std::move(failed))
    {
        fs::create_directories(mPath);
    }
    ~RunFolder()
    {
        if (mFailed && mFailed())
            return;
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const fs::path& path() const { return mPath; }

private:
    fs::path mPath;
    std::function<bool()> mFailed;
};

// Runs `measure(state)`; an exception from it (a program that does not
// start, a file that cannot be read) skips the benchmark with its message,
// after measure's locals (servers, programs, shared memory) have ended.
template <typename State, typename F>
void skipOnThrow(State& state, F measure)
{
    try {
        measure(state);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    } catch (const base::core::Exception& e) {
        state.SkipWithError(e.getMessage().toStdString().c_str());
    }
}

// The sample at fraction p of the sorted values (0 for none).
inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// The counters of `timed` against the bare link round trips: NAME_p50_ms,
// NAME_p90_ms and NAME_p99_ms, the same of round_trip, and ratio, the
// medians' ratio (0 without round trips).
template <typename State>
void reportAgainstRoundTrip(State& state, const std::string& name, const std::vector<double>& timed,
                            const std::vector<double>& roundTrip)
{
    const double a = percentile(timed, 0.5) * 1e3;
    const double b = percentile(roundTrip, 0.5) * 1e3;
    state.counters[name + "_p50_ms"] = a;
    state.counters[name + "_p90_ms"] = percentile(timed, 0.9) * 1e3;
    state.counters[name + "_p99_ms"] = percentile(timed, 0.99) * 1e3;
    state.counters["round_trip_p50_ms"] = b;
    state.counters["round_trip_p90_ms"] = percentile(roundTrip, 0.9) * 1e3;
    state.counters["round_trip_p99_ms"] = percentile(roundTrip, 0.99) * 1e3;
    state.counters["ratio"] = b > 0.0 ? a / b : 0.0;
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

// The engine program serving `documentFile` as project kProject over
// `configurationFile`, started on the peer's port with its output in
// `directory`. With `withMemory` the project's shared memory is made first.
// `program` names another engine program than the build's.
class EngineRun {
public:
    EngineRun(const std::string& configurationFile, const std::string& documentFile, const fs::path& directory,
              bool withMemory = false, const std::string& program = VANTOR_ENGINE_PROGRAM)
    {
        ostrel::core::Model* model = standin::engineConfigurationModel();
        std::string configuration = readText(configurationFile);
        const std::string idle = "\"active_document_service_id(863)\" : -1";
        const size_t at = configuration.find(idle);
        if (at == std::string::npos)
            return;
        configuration.replace(at, idle.size(), "\"active_document_service_id(863)\" : " + std::to_string(kProject));
        mDocument = standin::readJSONFile(documentFile, model);
        if (withMemory)
            mMemory = std::make_unique<standin::ProjectMemory>(mDocument.get());
        mPeer = std::make_unique<standin::EnginePeer>(standin::readJSON(configuration, model).get(), model);
        mPeer->addProject(kProject, mDocument.get());
        standin::DocumentPeer& project = *mPeer->project(kProject);
        project.setReceivedListener([this](ostrel::core::ModelObject* object) { mArrivals.note(object); });
        fs::create_directories(directory);
        mEngine = std::make_unique<standin::ChildProgram>(
            std::vector<std::string>{program, std::to_string(mPeer->port())}, standin::environmentWith({}),
            (directory / "out.txt").string(), (directory / "err.txt").string(), directory.string());
        mConnected = mArrivals.waitFor(kEngineConnected, 1);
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
    // The engine program's process id; -1 when it was not started.
    pid_t enginePid() const { return mEngine ? mEngine->pid() : -1; }
    // The id of the first object of the peer's mirror for which `id` (an
    // object of the mirror) answers one other than -1, or -1.
    template <typename F>
    int32_t find(F id)
    {
        if (!mPeer)
            return -1;
        return mPeer->project(kProject)->mirror().withRoot([&id](ostrel::core::ModelObject* root) {
            std::vector<ostrel::core::ModelObject*> all;
            root->getAllContainedObjects(all);
            for (ostrel::core::ModelObject* o : all)
                if (const int32_t found = id(o); found != -1)
                    return found;
            return int32_t{-1};
        });
    }
    // The id of the first object of the class in the peer's mirror, or -1.
    int32_t objectOfClass(int32_t classId)
    {
        return find([classId](ostrel::core::ModelObject* o) {
            return o->getClassDefinition()->getKey().mClassId == classId ? o->getObjectId() : -1;
        });
    }
    bool send(ostrel::core::ModelObject* request) { return mPeer->project(kProject)->send(request); }
    bool invoke(int32_t objectId, int32_t operation)
    {
        return send(standin::build::invoke(objectId, operation, {}).get());
    }
    bool waitFor(int32_t operation, int64_t n) { return mArrivals.waitFor(operation, n); }
    // The project's shared memory; null without `withMemory`.
    standin::ProjectMemory* memory() { return mMemory.get(); }

private:
    Arrivals mArrivals; // outlives the peer's connection thread
    base::core::SmartPtr<ostrel::core::ModelObject> mDocument;
    std::unique_ptr<standin::ProjectMemory> mMemory; // outlives the peer's log
    std::unique_ptr<standin::EnginePeer> mPeer;
    std::unique_ptr<standin::ChildProgram> mEngine;
    bool mConnected = false;
};

} // namespace engine_program_bench
