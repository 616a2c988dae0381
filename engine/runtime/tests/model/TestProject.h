// The project root of the runtime's tests: an engine document whose root
// node records every block it runs. The engine owns the root node once it
// has asked for it. Deleted, it writes "Test project deleted" and then runs
// the continuation it was given, as the document root does. Model thread,
// except the counters (any thread).
#pragma once

#include "engine/runtime/EngineProcess.h"
#include "engine/runtime/ZorvaEngine.h"

#include "engine/io/audio/tests/EngineFakes.h"

#include "zorva_runtime_test/TestProjectBase.h"

#include <atomic>
#include <memory>
#include <utility>

namespace zrv::runtime_test {

class TestProject : public TestProjectBase, public zrv::core::EngineDocument {
public:
    engine::RootNode* getRootNode() override { return mRoot; }
    engine::RootNode* createRootNode() override
    {
        mRoot = new audiotest::RecordingRoot();
        return mRoot;
    }
    void engineStarted() override { mStarted.fetch_add(1); }
    void deviceStoppedResponding() override {}
    int64_t transportPosition() noexcept VANTOR_NONBLOCKING override { return 0; }
    engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest&) override
    {
        return nullptr;
    }
    engine::HostTransportModel* getHostTransportModel() noexcept override { return nullptr; }
    void setDeletionContinuation(std::unique_ptr<zrv::core::DocumentDeletionContinuation> continuation) override
    {
        mContinuation = std::move(continuation);
    }
    void destroy() override
    {
        std::unique_ptr<zrv::core::DocumentDeletionContinuation> continuation = std::move(mContinuation);
        delete this;
        zrv::core::logLine("Test project deleted");
        if (continuation)
            continuation->run();
    }

    // The blocks its root node ran; 0 without one.
    size_t blocks() const { return mRoot == nullptr ? 0 : mRoot->count(); }
    int started() const { return mStarted.load(); }

private:
    audiotest::RecordingRoot* mRoot = nullptr;
    std::atomic<int> mStarted{0};
    std::unique_ptr<zrv::core::DocumentDeletionContinuation> mContinuation;
};

} // namespace zrv::runtime_test
