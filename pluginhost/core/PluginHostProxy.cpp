#include "pluginhost/core/PluginHostProxy.h"

#include "base/core/object/Exception.h"
#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginHostRequests.h"

namespace pluginhost {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;

PluginNotificationsHandlerTable::PluginNotificationsHandlerTable()
{
    mHandlers.max_load_factor(1.0f);
    mHandlers.rehash(8);
}

void PluginNotificationsHandlerTable::enter(int32_t instanceId, SmartPtr<PluginNotificationsHandler> handler)
{
    // The replaced handler, swapped into the argument, goes after the lock.
    const std::lock_guard<std::mutex> lock(mMutex);
    std::swap(mHandlers[instanceId], handler);
}

void PluginNotificationsHandlerTable::erase(int32_t instanceId)
{
    SmartPtr<PluginNotificationsHandler> dropped;
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mHandlers.find(instanceId);
    if (found != mHandlers.end()) {
        dropped = std::move(found->second);
        mHandlers.erase(found);
    }
}

void PluginNotificationsHandlerTable::clear()
{
    std::unordered_map<int32_t, SmartPtr<PluginNotificationsHandler>> dropped;
    const std::lock_guard<std::mutex> lock(mMutex);
    dropped.swap(mHandlers);
    mHandlers.max_load_factor(1.0f);
    mHandlers.rehash(8);
}

SmartPtr<PluginNotificationsHandler> PluginNotificationsHandlerTable::find(int32_t instanceId) const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mHandlers.find(instanceId);
    return found != mHandlers.end() ? found->second : nullptr;
}

SmartPtr<PluginHostReply> PluginHostProxy::send(SmartPtr<PluginHostRequest> request,
                                                SmartPtr<PluginHostAsyncReplyHandler> replyHandler)
{
    request->mHandler = mHandler;
    return sendRequest(std::move(request), std::move(replyHandler));
}

int32_t PluginHostProxy::createPluginInstance(int32_t api, const String& location, const String& pluginId,
                                              const String& initialState,
                                              SmartPtr<PluginHostAsyncReplyHandler> replyHandler,
                                              SmartPtr<PluginNotificationsHandler> notificationsHandler)
{
    const int32_t instanceId = mNextInstanceId++;
    auto request = makeRef<CreatePluginInstanceRequest>(instanceId, api, location, pluginId, initialState);
    request->mNotificationsHandler = std::move(notificationsHandler);
    send(std::move(request), std::move(replyHandler));
    return instanceId;
}

void PluginHostProxy::destroyPluginInstance(int32_t instanceId)
{
    forgetPluginInstance(instanceId);
    send(makeRef<DestroyPluginInstanceRequest>(instanceId));
}

void PluginHostProxy::unloadPlugin(int32_t instanceId, SmartPtr<PluginHostAsyncReplyHandler> replyHandler)
{
    send(makeRef<UnloadPluginRequest>(instanceId), std::move(replyHandler));
}

void PluginHostProxy::openGUI(int32_t instanceId, int64_t parentWindow, bool activate, const String& title,
                              bool positionKnown, int32_t x, int32_t y, bool sizeKnown, int32_t width, int32_t height,
                              double scale, int32_t displayX, int32_t displayY, int32_t displayWidth,
                              int32_t displayHeight)
{
    const auto inRange = [](int32_t extent) {
        return extent >= MINIMUM_EDITOR_EXTENT && extent <= MAXIMUM_EDITOR_EXTENT;
    };
    if (!sizeKnown || !inRange(width) || !inRange(height)) {
        sizeKnown = false;
        width = -1;
        height = -1;
    }
    send(makeRef<OpenGUIRequest>(instanceId, parentWindow, activate, title, positionKnown, x, y, sizeKnown, width,
                                 height, scale, displayX, displayY, displayWidth, displayHeight));
}

void PluginHostProxy::setWindowTitle(int32_t instanceId, const String& title)
{
    send(makeRef<SetWindowTitleRequest>(instanceId, title));
}

void PluginHostProxy::closeGUI(int32_t instanceId) { send(makeRef<CloseGUIRequest>(instanceId)); }

void PluginHostProxy::setAudioInputBusActiveState(int32_t instanceId, int32_t busIndex, bool active)
{
    send(makeRef<SetAudioInputBusActiveStateRequest>(instanceId, busIndex, active));
}

void PluginHostProxy::showAllGUIs() { send(makeRef<ShowAllGUIsRequest>()); }

void PluginHostProxy::hideAllGUIs() { send(makeRef<HideAllGUIsRequest>()); }

void PluginHostProxy::activateAppGUI() { send(makeRef<ActivateAppGUIRequest>()); }

void PluginHostProxy::deactivateAppGUI() { send(makeRef<DeactivateAppGUIRequest>()); }

void PluginHostProxy::loadPreset(int32_t instanceId, const String& path,
                                 SmartPtr<PluginHostAsyncReplyHandler> replyHandler)
{
    send(makeRef<LoadPresetRequest>(instanceId, path), std::move(replyHandler));
}

void PluginHostProxy::savePreset(int32_t instanceId, const String& path,
                                 SmartPtr<PluginHostAsyncReplyHandler> replyHandler)
{
    send(makeRef<SavePresetRequest>(instanceId, path), std::move(replyHandler));
}

void PluginHostProxy::setCurrentProgram(int32_t instanceId, int32_t program)
{
    send(makeRef<SetCurrentProgramRequest>(instanceId, program));
}

void PluginHostProxy::computeParameterTextFromNormalizedValue(int32_t instanceId, int32_t parameterIndex, double value,
                                                              SmartPtr<PluginHostAsyncReplyHandler> replyHandler)
{
    send(makeRef<ComputeParameterTextFromNormalizedValueRequest>(instanceId, parameterIndex, value),
         std::move(replyHandler));
}

void PluginHostProxy::computeParameterNormalizedValueFromText(int32_t instanceId, int32_t parameterIndex,
                                                              const String& text,
                                                              SmartPtr<PluginHostAsyncReplyHandler> replyHandler)
{
    send(makeRef<ComputeParameterNormalizedValueFromTextRequest>(instanceId, parameterIndex, text),
         std::move(replyHandler));
}

void PluginHostProxy::shutdown()
{
    try {
        send(makeRef<ShutdownRequest>());
    } catch (const base::core::IOException&) {
        // The host is gone already.
    }
}

void PluginHostProxy::readyToRestartProcessing(int32_t instanceId, SmartPtr<PluginHostAsyncReplyHandler> replyHandler)
{
    send(makeRef<ReadyToRestartProcessingRequest>(instanceId), std::move(replyHandler));
}

void PluginHostProxy::ping() { send(makeRef<PingRequest>()); }

void PluginHostProxy::updateTrackInfo(int32_t instanceId, const String& title, int32_t color, int32_t index,
                                      const String& uuid)
{
    send(makeRef<UpdateTrackInfoRequest>(instanceId, title, color, index, uuid));
}

void PluginHostProxy::updateHardwareChannelMapping(int32_t instanceId, int32_t inputLeft, int32_t inputRight)
{
    send(makeRef<UpdateHardwareChannelMappingRequest>(instanceId, inputLeft, inputRight));
}

void PluginHostProxy::createdContextMenu(int32_t instanceId, SmartPtr<ContextMenuInfo> menu)
{
    send(makeRef<CreatedContextMenuRequest>(instanceId, std::move(menu)));
}

void PluginHostProxy::invokeDebugAction(int32_t instanceId, const String& action)
{
    send(makeRef<InvokeDebugActionPluginRequest>(instanceId, action));
}

} // namespace pluginhost
