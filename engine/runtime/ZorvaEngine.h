// The project's engine: engine::Engine tied to one project document.
//
// It owns the document's node manager, takes the document's root node when
// it opens, tells the plug-in host the audio format, and ticks the user
// interface's publishers about every 15 ms of audio: a block ticks when the
// countdown has run out (and no offline render runs elsewhere), which adds
// (int)(rate x 0.015f) frames to it; every block subtracts the frames of the
// block before it. The stall watchdog, run from the model thread's 15 ms
// hook, stops an engine whose device has not called for more than 5 s and,
// timed 1 s longer, does not tolerate the stall.
//
// Threads: construction, open, the watchdog and destruction on the model
// thread; beginBlock, the transport position and the overload notice on
// the audio thread.
#pragma once

#include "engine/model/core/track/EngineDocument.h"

#include "engine/io/audio/Engine.h"

#include "engine/graph/NodeManager.h"

#include <cstdint>
#include <memory>

namespace ostrel::core {
class ObjectManager;
} // namespace ostrel::core

namespace pluginhost {
class PluginHost;
} // namespace pluginhost

namespace zrv::core {

class ZorvaEngine final : public engine::Engine {
public:
    // The blocks an overload report lasts.
    static constexpr int32_t kOverloadBlocks = 50;
    static constexpr int64_t kStallMillis = 5000;
    static constexpr int64_t kStallGraceMillis = 1000;

    // The process's services the engine drives; null: none.
    struct Services {
        engine::MediaQueueControl* mediaQueue = nullptr;
        pluginhost::PluginHost* pluginHost = nullptr;
    };

    // A node manager for the document whose model thread objectManager runs;
    // unless a transaction is open, it becomes the current manager with a
    // transaction begun (the document client commits it). Model thread.
    ZorvaEngine(EngineDocument& document, ostrel::core::ObjectManager* objectManager, engine::IoDevice* device,
                const Services& services);
    ZorvaEngine(EngineDocument& document, ostrel::core::ObjectManager* objectManager, engine::IoDevice* device)
        : ZorvaEngine(document, objectManager, device, Services())
    {
    }
    // Deletes the node manager first.
    ~ZorvaEngine() override;

    // Engine::open, the format to the plug-in host, the root node (a
    // document root prepared for the device first: its channel sums, and its
    // hardware-event ring registered with the current engine configuration
    // through the registry open installs), the running flag, the device
    // attached, state 1, the document told.
    void open() override;
    engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest& request) override;
    int32_t internalBlockSize(int32_t deviceBlockSize) override;
    int64_t* transportPosition(int64_t* cell) noexcept VANTOR_NONBLOCKING override;
    void overloadNotice() noexcept VANTOR_NONBLOCKING override;
    void beginBlock() noexcept VANTOR_NONBLOCKING override;
    // The document's transport entry (EngineDocument::getHostTransportModel).
    engine::HostTransportModel* getHostTransportModel() noexcept override;

    // The stall watchdog at wall-clock milliseconds now (checkStall(): the
    // present time). Model thread, every 15 ms.
    void checkStall();
    void checkStall(int64_t nowMillis);

    engine::NodeManager& getNodeManager() noexcept { return *mNodeManager; }
    int32_t getTickCountdown() const noexcept { return mTickCountdown; }

private:
    std::unique_ptr<engine::NodeManager> mNodeManager;
    EngineDocument& mDocument;
    pluginhost::PluginHost* mPluginHost;
    int32_t mTickCountdown = 0;
};

} // namespace zrv::core
