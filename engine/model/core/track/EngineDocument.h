// What the project's engine needs of its document's root object: the root
// node, the start and stall notices, the transport's position, the
// real-time bounce task, the transport's host-transport entry, and the
// continuation a disconnected project's document runs once deleted. The
// model's document root implements it; the engine program's engine
// (ZorvaEngine) plays any object that does.
#pragma once

#include "engine/model/core/track/DocumentServices.h"

#include "engine/io/audio/Engine.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

class EngineDocument {
public:
    // The object's root node, or null when it has none yet. Model thread.
    virtual engine::RootNode* getRootNode() = 0;
    // Creates the root node, initialises it and attaches it to the object;
    // the engine owns it from then on. Model thread.
    virtual engine::RootNode* createRootNode() = 0;
    // The engine runs (open's last step). Model thread.
    virtual void engineStarted() = 0;
    // The stall watchdog stopped the engine. Model thread.
    virtual void deviceStoppedResponding() = 0;
    // The transport node's 32.32 beat position. Audio thread.
    virtual int64_t transportPosition() noexcept VANTOR_NONBLOCKING = 0;
    // A new real-time bounce task (the caller owns it). Model thread.
    virtual engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest& request) = 0;
    // The transport's host-transport entry, for a device that follows a host
    // transport; null without a transport. Model thread, while the device
    // attaches the engine.
    virtual engine::HostTransportModel* getHostTransportModel() noexcept = 0;
    // Takes the continuation the engine configuration leaves the document of
    // a project it disconnects: run once, right after the object is deleted
    // (a previous one is dropped unrun). Model thread.
    virtual void setDeletionContinuation(std::unique_ptr<DocumentDeletionContinuation> continuation) = 0;

protected:
    ~EngineDocument() = default;
};

} // namespace zrv::core
