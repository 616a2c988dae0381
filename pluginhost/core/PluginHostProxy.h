// The engine's handle on one plug-in host, in process or in a host process.
// Each control operation builds its request (with the proxy's handler, no
// reply handler yet, async id -1) and hands it to sendRequest, which the two
// kinds of proxy implement; the answer reaches the operation's reply handler
// later, on a thread of the proxy.
//
// Model thread: the operations, and the instance-id counter (from 1, one per
// createPluginInstance, not shared between proxies). The audio thread uses
// only the contexts of createAudioContext.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginHostRequest.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace pluginhost {

class ContextMenuInfo;
class PluginAudioContext;
class PluginIOState;

// Where each instance's notification batches go, under a lock of its own
// (never held while a handler runs, nor while a dropped handler goes). Any
// thread.
class PluginNotificationsHandlerTable {
public:
    PluginNotificationsHandlerTable();
    // Replaces the instance's handler.
    void enter(int32_t instanceId, base::core::SmartPtr<PluginNotificationsHandler> handler);
    void erase(int32_t instanceId);
    void clear();
    // Null when the instance has none.
    base::core::SmartPtr<PluginNotificationsHandler> find(int32_t instanceId) const;
    bool contains(int32_t instanceId) const { return find(instanceId) != nullptr; }

private:
    std::unordered_map<int32_t, base::core::SmartPtr<PluginNotificationsHandler>> mHandlers;
    mutable std::mutex mMutex;
};

class PluginHostProxy : public base::core::Object {
public:
    // Editor extents outside this range go as an unknown size.
    static constexpr int32_t MINIMUM_EDITOR_EXTENT = 10;
    static constexpr int32_t MAXIMUM_EDITOR_EXTENT = 16000;

    // Answers the new instance's id before the host has made anything; the
    // reply handler learns of success or failure.
    virtual int32_t createPluginInstance(int32_t api, const base::core::String& location,
                                         const base::core::String& pluginId, const base::core::String& initialState,
                                         base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler,
                                         base::core::SmartPtr<PluginNotificationsHandler> notificationsHandler);
    // Forgets the instance (its pending handlers hear cancel()), then asks
    // the host to destroy it.
    virtual void destroyPluginInstance(int32_t instanceId);
    virtual void unloadPlugin(int32_t instanceId, base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler);
    // Cancels the instance's pending requests and drops its notification
    // handler.
    virtual void forgetPluginInstance(int32_t instanceId) = 0;
    // A size goes only when known and both extents lie in 10..16000; else
    // as unknown (-1 x -1).
    virtual void openGUI(int32_t instanceId, int64_t parentWindow, bool activate, const base::core::String& title,
                         bool positionKnown, int32_t x, int32_t y, bool sizeKnown, int32_t width, int32_t height,
                         double scale, int32_t displayX, int32_t displayY, int32_t displayWidth, int32_t displayHeight);
    virtual void setWindowTitle(int32_t instanceId, const base::core::String& title);
    virtual void closeGUI(int32_t instanceId);
    // The context through which the audio thread drives the instance.
    virtual base::core::SmartPtr<PluginAudioContext> createAudioContext(int32_t instanceId, PluginIOState& ioState) = 0;
    virtual void setAudioInputBusActiveState(int32_t instanceId, int32_t busIndex, bool active);
    virtual void showAllGUIs();
    virtual void hideAllGUIs();
    virtual void activateAppGUI();
    virtual void deactivateAppGUI();
    virtual void loadPreset(int32_t instanceId, const base::core::String& path,
                            base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler);
    virtual void savePreset(int32_t instanceId, const base::core::String& path,
                            base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler);
    virtual void setCurrentProgram(int32_t instanceId, int32_t program);
    // value -1.0 asks for the current text.
    virtual void
    computeParameterTextFromNormalizedValue(int32_t instanceId, int32_t parameterIndex, double value,
                                            base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler);
    virtual void
    computeParameterNormalizedValueFromText(int32_t instanceId, int32_t parameterIndex, const base::core::String& text,
                                            base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler);
    // An IOException while sending is ignored (the host may be gone).
    virtual void shutdown();
    virtual void readyToRestartProcessing(int32_t instanceId,
                                          base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler);
    // Returns once the host has answered; PluginException on an error answer.
    virtual void ping();
    virtual void updateTrackInfo(int32_t instanceId, const base::core::String& title, int32_t color, int32_t index,
                                 const base::core::String& uuid);
    virtual void updateHardwareChannelMapping(int32_t instanceId, int32_t inputLeft, int32_t inputRight);
    virtual void createdContextMenu(int32_t instanceId, base::core::SmartPtr<ContextMenuInfo> menu);
    virtual void invokeDebugAction(int32_t instanceId, const base::core::String& action);
    // Delivers the request and routes its answer. The reply of a synchronous
    // request is returned; null otherwise.
    virtual base::core::SmartPtr<PluginHostReply>
    sendRequest(base::core::SmartPtr<PluginHostRequest> request,
                base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler) = 0;

    PluginHostProxyHandler* getHandler() const { return mHandler.get(); }
    int32_t getNextInstanceId() const { return mNextInstanceId; }

protected:
    // Sets the request's handler and sends it.
    base::core::SmartPtr<PluginHostReply> send(base::core::SmartPtr<PluginHostRequest> request,
                                               base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler = {});

    base::core::SmartPtr<PluginHostProxyHandler> mHandler;
    int32_t mNextInstanceId = 1;
};

} // namespace pluginhost
