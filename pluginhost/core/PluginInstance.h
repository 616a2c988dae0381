// The part of a plug-in instance that the host runtime drives: identity,
// readiness, the 40 ms idle and the editor window. Everything here belongs
// to the host's main thread.
#pragma once

#include "base/core/object/Object.h"
#include "pluginhost/core/PluginWindow.h"

#include <cstdint>
#include <memory>

namespace pluginhost {

class PluginHost;

class PluginInstance : public base::core::Object {
public:
    PluginInstance(PluginHost& host, int32_t instanceId, int32_t apiKind)
        : mHost(&host), mInstanceId(instanceId), mApiKind(apiKind)
    {
    }

    PluginHost& getHost() const { return *mHost; }
    int32_t getInstanceId() const { return mInstanceId; }
    int32_t getApiKind() const { return mApiKind; }

    // Initialises the plug-in after construction; throws when it cannot.
    virtual void open() = 0;
    // Final shutdown of the plug-in.
    virtual void close() = 0;
    // Every 40 ms while ready: the editor's idle when it needs one.
    virtual void idle();
    virtual void editorIdle() {}
    virtual bool needsEditorIdle() { return false; }

    // Set once the creation reply has been sent.
    bool isReady() const { return mReady; }
    virtual void onInstanceReady() { mReady = true; }

    // The open editor window, null when closed.
    PluginWindow* getWindow() const { return mWindow.get(); }

protected:
    PluginHost* mHost;
    int32_t mInstanceId;
    int32_t mApiKind;
    bool mReady = false;
    std::unique_ptr<PluginWindow> mWindow;
};

} // namespace pluginhost
