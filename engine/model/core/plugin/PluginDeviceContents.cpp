// What the user interface passes is checked before anything else happens.
// Every answer of a host, and every notification batch, runs here as a
// device action on the model thread; the reply handlers only post.

#include "engine/model/core/plugin/PluginDeviceContents.h"

#include "engine/model/core/plugin/PluginDeviceParameterAtom.h"
#include "engine/model/core/plugin/PluginRequestChecks.h"
#include "engine/nodes/devices/PluginDeviceContentsMessages.h"
#include "engine/nodes/devices/PluginDeviceContentsNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeManager.h"
#include "engine/model/core/routing/EngineDeviceMidiNoteDestination.h"
#include "engine/model/core/routing/PluginAudioSidechainRoutingComponent.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "engine/model/core/transport/Transport.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostProxy.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/RemoteControls.h"
#include "zorva_core/AutoSuspendMode.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>

namespace zrv::core {

namespace messages = plugin_device_contents_messages;
using base::core::SmartPtr;
using base::core::String;

namespace {

// Process-wide, not per device: the logging flag and two hooks that replace the default choice of
// provider and the default node. A null hook means managerProvider or
// makePluginDeviceContentsNode. As atomics they can be stored on one thread and loaded on another
// without a lock.
std::atomic<bool> gDebugLogging{false};
std::atomic<PluginDeviceContents::ProviderChooser> gProviderChooser{nullptr};
std::atomic<PluginDeviceContents::NodeMaker> gNodeMaker{nullptr};

constexpr const char* kWhat = "Plug-in device contents";
constexpr const char* kProxyError = "Error obtaining plugin host proxy: ";

// The default choice of provider. The in-process case ignores the other arguments;
// askEngineToLoadPlugin asks for it only when the plug-in is 64-bit and agrees with the engine in
// DPI awareness. A remote provider is looked up by bitness, DPI awareness and sandbox group.
SmartPtr<engine::PluginHostProxyProvider> managerProvider(bool inProcess, bool is64Bit, bool dpiAware,
                                                          const String& group)
{
    engine::PluginManager& manager = engine::PluginManager::getInstance();
    if (inProcess)
        return SmartPtr<engine::PluginHostProxyProvider>(&manager.getLocalProvider());
    return manager.getRemoteProvider(is64Bit ? 1 : 0, dpiAware, group);
}

// Runs only while the contents are attached.
class PluginDeviceAction : public ostrel::core::ObjectManagerAction {
public:
    // The counted reference keeps the contents alive while the action waits in the queue, so that
    // execute can still ask them whether they are detached.
    PluginDeviceAction(SmartPtr<PluginDeviceContents> contents, int32_t requestId)
        : mContents(std::move(contents)), mRequestId(requestId)
    {
    }
    // Detachment is tested when the action runs, not when it is posted: the contents may be
    // detached in between, and a late answer must then change nothing.
    void execute(ostrel::core::ObjectManager*) override
    {
        if (!mContents->isDetached())
            runOn(*mContents);
    }

protected:
    virtual void runOn(PluginDeviceContents& contents) = 0;
    int32_t requestId() const { return mRequestId; }

private:
    SmartPtr<PluginDeviceContents> mContents;
    int32_t mRequestId;
};

// Brings a reply to the model thread and calls the member routine that was picked when the request
// was made.
class PluginDeviceAsyncReplyAction final : public PluginDeviceAction {
public:
    PluginDeviceAsyncReplyAction(SmartPtr<PluginDeviceContents> contents, int32_t requestId,
                                 PluginDeviceContents::ReplyRoutine routine,
                                 SmartPtr<pluginhost::PluginHostReply> reply)
        : PluginDeviceAction(std::move(contents), requestId), mRoutine(routine), mReply(std::move(reply))
    {
    }

private:
    void runOn(PluginDeviceContents& contents) override { (contents.*mRoutine)(requestId(), mReply); }

    PluginDeviceContents::ReplyRoutine mRoutine;
    SmartPtr<pluginhost::PluginHostReply> mReply;
};

// The counterpart for a failed request: its routine gets the request id and the message in place
// of a reply.
class PluginDeviceAsyncErrorAction final : public PluginDeviceAction {
public:
    PluginDeviceAsyncErrorAction(SmartPtr<PluginDeviceContents> contents, int32_t requestId,
                                 PluginDeviceContents::ErrorRoutine routine, const String& message)
        : PluginDeviceAction(std::move(contents), requestId), mRoutine(routine), mMessage(message)
    {
    }

private:
    void runOn(PluginDeviceContents& contents) override { (contents.*mRoutine)(requestId(), mMessage); }

    PluginDeviceContents::ErrorRoutine mRoutine;
    String mMessage;
};

// Brings one batch of notifications to the model thread. A batch answers no request, so the id is
// 0 and runOn does not use it.
class PluginDeviceNotificationsAction final : public PluginDeviceAction {
public:
    PluginDeviceNotificationsAction(SmartPtr<PluginDeviceContents> contents,
                                    SmartPtr<pluginhost::PluginNotifications> batch)
        : PluginDeviceAction(std::move(contents), 0), mBatch(std::move(batch))
    {
    }

private:
    void runOn(PluginDeviceContents& contents) override { contents.runNotifications(*mBatch); }

    SmartPtr<pluginhost::PluginNotifications> mBatch;
};

// The reply handler of one request: posts the routine's action while it
// holds the contents. Any thread.
class PluginDeviceContentsAsyncReplyHandler final : public pluginhost::PluginHostAsyncReplyHandler {
public:
    // Takes a counted reference, so an open request keeps the contents alive until cancel or until
    // the handler itself goes.
    PluginDeviceContentsAsyncReplyHandler(PluginDeviceContents* contents, int32_t requestId,
                                          PluginDeviceContents::ReplyRoutine replyRoutine,
                                          PluginDeviceContents::ErrorRoutine errorRoutine)
        : mContents(contents), mRequestId(requestId), mOnReply(replyRoutine), mOnError(errorRoutine)
    {
    }

    // A reply or error that comes in afterwards finds no contents and posts nothing. An action
    // posted earlier is not taken back; for that one only the isDetached test in execute is left.
    void cancel() override
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mContents.reset();
    }
    void onReply(SmartPtr<pluginhost::PluginHostReply> reply) override
    {
        if (SmartPtr<PluginDeviceContents> contents = take())
            engine::PluginManager::getInstance().postToEngine(std::make_unique<PluginDeviceAsyncReplyAction>(
                std::move(contents), mRequestId, mOnReply, std::move(reply)));
    }
    void onError(const String& message) override
    {
        if (SmartPtr<PluginDeviceContents> contents = take())
            engine::PluginManager::getInstance().postToEngine(
                std::make_unique<PluginDeviceAsyncErrorAction>(std::move(contents), mRequestId, mOnError, message));
    }

private:
    // Copies the reference under the lock, so that a cancel on another thread comes either before
    // or after the copy. Posting then happens with the lock released.
    SmartPtr<PluginDeviceContents> take()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mContents;
    }

    std::mutex mMutex;
    SmartPtr<PluginDeviceContents> mContents;
    int32_t mRequestId;
    PluginDeviceContents::ReplyRoutine mOnReply;
    PluginDeviceContents::ErrorRoutine mOnError;
};

// The output log: what the contents do, one line each.
void outputLine(const char* line) { std::cout << line << std::endl; }

} // namespace

// ---- the notifications handler ---------------------------------------------------

void PluginDeviceContentsNotificationsHandler::onNotifications(SmartPtr<pluginhost::PluginNotifications> batch)
{
    // Read under the mutex that forgetContents also takes, so a batch sees either the contents or
    // null, and a batch after forgetContents is dropped.
    SmartPtr<PluginDeviceContents> contents;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        contents.reset(mContents);
    }
    if (contents)
        engine::PluginManager::getInstance().postToEngine(
            std::make_unique<PluginDeviceNotificationsAction>(std::move(contents), std::move(batch)));
}

// Called when the contents are destroyed, disposed of, deleted with their document or about to
// load again. Batches posted before the call stay in the queue.
void PluginDeviceContentsNotificationsHandler::forgetContents()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mContents = nullptr;
}

// ---- set-up and logging ---------------------------------------------------------

void PluginDeviceContents::setProviderChooser(ProviderChooser chooser) { gProviderChooser.store(chooser); }

// Affects nodes made from now on; null brings back the default one.
void PluginDeviceContents::setNodeMaker(NodeMaker maker) { gNodeMaker.store(maker); }

PluginDeviceContents::~PluginDeviceContents()
{
    // The handler goes first: it was handed to the host at creation, so others may hold it longer
    // than this object lives, and it must no longer lead back here. The rest is released
    // explicitly, the audio context before the proxy and the proxy before the providers, so that
    // the order does not hang on how the members are declared.
    if (mNotificationsHandler)
        mNotificationsHandler->forgetContents();
    mNotificationsHandler.reset();
    mPendingIoState.reset();
    mIoState.reset();
    mAudioContext.reset();
    mHostProxy.reset();
    mUnloadingProvider.reset();
    mHostProxyProvider.reset();
}

// The bus object takes the call when there is one. Otherwise the host is asked directly, but only
// with at least two input buses in the applied IO state: the sidechain is the second bus, so with
// one bus there is nothing to switch.
void PluginDeviceContents::setSidechainInputInUse(bool inUse)
{
    if (mInstanceBuses)
        mInstanceBuses->setAudioInputBusActiveState(PluginInstanceBuses::kSidechainInputBus, inUse);
    else if (isPluginLoaded() && mIoState && mIoState->mInputBuses.size() >= 2)
        mHostProxy->setAudioInputBusActiveState(mInstanceId, PluginInstanceBuses::kSidechainInputBus, inUse);
}

void PluginDeviceContents::setDebugLogging(bool on) { gDebugLogging.store(on, std::memory_order_relaxed); }

bool PluginDeviceContents::isDebugLogging() { return gDebugLogging.load(std::memory_order_relaxed); }

void PluginDeviceContents::reportAbout(const char* what, const ostrel::core::ModelObject& object,
                                       const std::string& text)
{
    // With kWhat and object id 42 the line reads "Plug-in device contents 42: " followed by the
    // text.
    base::core::report(String(std::string(what) + " " + std::to_string(object.getObjectId()) + ": " + text));
}

void PluginDeviceContents::logDebugAbout(const char* what, const ostrel::core::ModelObject& object,
                                         const std::string& text)
{
    if (isDebugLogging())
        reportAbout(what, object, text);
}

void PluginDeviceContents::logDebug(const std::string& text) const { logDebugAbout(kWhat, *this, text); }

void PluginDeviceContents::reportRefusal(const std::string& text) const { reportAbout(kWhat, *this, text); }

// Turns a position named by the host into an atom. With 10 parameters, 0 to 9 reach getParameter,
// while -1 and 10 give null, so callers have to test the result. The sign is tested before the
// cast to unsigned.
PluginDeviceParameterAtom* PluginDeviceContents::getParameterAt(int32_t position) const
{
    if (position < 0 || static_cast<uint64_t>(position) >= getParameterCount())
        return nullptr;
    return getParameter(static_cast<uint64_t>(position));
}

void PluginDeviceContents::sendToNode(int32_t id, engine::ArgumentsPtr arguments)
{
    sendMessageToNode(id, std::move(arguments));
}

// Ties a request id to the two routines for its outcome. Whichever one applies later runs as a
// device action with that id, so a routine can tell which request it belongs to.
SmartPtr<pluginhost::PluginHostAsyncReplyHandler>
PluginDeviceContents::replyHandler(int32_t requestId, ReplyRoutine onReply, ErrorRoutine onError)
{
    return base::core::makeRef<PluginDeviceContentsAsyncReplyHandler>(this, requestId, onReply, onError);
}

// ---- the model object --------------------------------------------------------------

engine::EngineNodePtr PluginDeviceContents::createNode()
{
    // Loaded once, so the pointer tested is also the pointer called, even if setNodeMaker runs in
    // between.
    if (NodeMaker maker = gNodeMaker.load())
        return maker(*this);
    return makePluginDeviceContentsNode(*this);
}

// Gives up the instance and its proxy at once, without the round trip through the node that
// askEngineToUnloadPlugin takes. A set provider is the sign that something is held, so a second
// call does nothing.
void PluginDeviceContents::tearDownInstance()
{
    if (!mHostProxyProvider)
        return;
    // Uses mCreatedInstanceId because onDetached sets mInstanceId to -1 while the instance still
    // exists. With mInstanceId here, an instance of deleted contents would not be destroyed.
    if (mHostProxy && mCreatedInstanceId != -1) {
        mHostProxy->destroyPluginInstance(mCreatedInstanceId);
        mCreatedInstanceId = -1;
    }
    // The provider has to be told before the reference to it is dropped below.
    mHostProxyProvider->releaseProxy(*this);
    mHostProxy.reset();
    mHostProxyProvider.reset();
    mInstanceId = -1;
}

bool PluginDeviceContents::disposeNode()
{
    // First: the node's disposal may destroy this object before it returns.
    if (mNotificationsHandler)
        mNotificationsHandler->forgetContents();
    tearDownInstance();
    return EngineObject::disposeNode();
}

// Acts only when the contents are deleted along with a ZorvaDocument as the ancestor. With
// deleting false, or another kind of ancestor, the plug-in stays loaded.
void PluginDeviceContents::onDetached(ostrel::core::ModelObject* ancestor, bool deleting)
{
    PluginDeviceContentsBase::onDetached(ancestor, deleting);
    if (!deleting || dynamic_cast<ZorvaDocument*>(ancestor) == nullptr)
        return;
    if (mNotificationsHandler)
        mNotificationsHandler->forgetContents();
    if (isPluginLoaded()) {
        // The proxy and mCreatedInstanceId are kept on purpose: tearDownInstance needs both to
        // destroy the instance when the node is disposed of.
        mHostProxy->forgetPluginInstance(mInstanceId);
        mInstanceId = -1;
    }
    // Also keeps pluginHostDied from reporting a crash for contents that have left the document.
    mIsDetached = true;
}

// The node's reports complete what a message to it began: the ready report moves a restart on, the
// released report lets the unloading go ahead, and the consumed report gives a value list back.
// Other kinds are ignored.
void PluginDeviceContents::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    switch (kind) {
    case messages::kReadyToRestartReport:
        outputLine("PluginDeviceContents ready to restart processing");
        // No request of the user interface stands behind this call, hence the id 0 and an error
        // routine that does nothing.
        if (isPluginLoaded())
            mHostProxy->readyToRestartProcessing(
                mInstanceId,
                replyHandler(0, &PluginDeviceContents::onReadyToRestartProcessing, &PluginDeviceContents::ignoreError));
        break;
    case messages::kReleasedReport:
        if (isPluginLoaded() && arguments != nullptr) {
            // The id that askEngineToUnloadPlugin sent along comes back here. Only now, with the
            // node done, is the host asked to unload, and the id goes on to the reply routine.
            const int32_t requestId = arguments->getInt(0);
            mHostProxy->unloadPlugin(mInstanceId, replyHandler(requestId, &PluginDeviceContents::onPluginUnloaded,
                                                               &PluginDeviceContents::onUnloadPluginFailed));
            // The contents count as empty from here on, before the host has answered.
            // mUnloadingProvider still holds the provider, so that onPluginUnloaded can give the
            // proxy back.
            mHostProxy.reset();
            mInstanceId = -1;
            mHostProxyProvider.reset();
        }
        break;
    case messages::kValuesConsumedReport:
        // Adopting takes over the reference that runNotifications released into the message, and
        // the temporary drops it at once. Without this the list would leak.
        if (arguments != nullptr)
            (void)SmartPtr<ValueList>::adopt(static_cast<ValueList*>(arguments->getPointer(0)));
        break;
    default: break;
    }
}

// ---- the property hooks ----------------------------------------------------------

void PluginDeviceContents::applySupportsMpe(bool value)
{
    PluginDeviceContentsBase::applySupportsMpe(value);
    sendToNode(messages::kSupportsMpeMessage, engine::Arguments::makeBool(value));
}

// The model's list changes first and the node's children follow. removeParameter works the other
// way round.
void PluginDeviceContents::insertParameter(PluginDeviceParameterAtom* item, uint64_t index)
{
    PluginDeviceContentsBase::insertParameter(item, index);
    engine::EngineNode* node = getNode();
    engine::NodeManager* manager = node ? engine::NodeManager::forModelThread() : nullptr;
    if (manager == nullptr || item == nullptr)
        return;
    // Provides the child's node before the transaction is opened; without one there is nothing to
    // add.
    if (engine::EngineNode* child = item->provideNode()) {
        const engine::NodeManager::Transaction transaction(*manager);
        manager->addChild(node, messages::kParameterContainer, child, static_cast<uint32_t>(index));
    }
}

void PluginDeviceContents::removeParameter(PluginDeviceParameterAtom* item, uint64_t index, bool deleted)
{
    // The node's child is taken out before the base call, while the item and its node can still be
    // reached: the base class may let go of the item. A parameter that has no node is only removed
    // from the model.
    engine::EngineNode* node = getNode();
    engine::NodeManager* manager = node ? engine::NodeManager::forModelThread() : nullptr;
    if (manager != nullptr && item != nullptr && item->getNode() != nullptr) {
        const engine::NodeManager::Transaction transaction(*manager);
        manager->removeChild(node, messages::kParameterContainer, item->getNode(), static_cast<uint32_t>(index));
    }
    PluginDeviceContentsBase::removeParameter(item, index, deleted);
}

void PluginDeviceContents::removeAllParameters()
{
    // Clears the container in one transaction instead of removing child by child, again before the
    // model's list is emptied.
    engine::EngineNode* node = getNode();
    if (engine::NodeManager* manager = node ? engine::NodeManager::forModelThread() : nullptr) {
        const engine::NodeManager::Transaction transaction(*manager);
        manager->clearChildren(node, messages::kParameterContainer);
    }
    PluginDeviceContentsBase::removeAllParameters();
}

void PluginDeviceContents::applySelectedProgramIndex(int32_t value)
{
    // The host is asked only for a program that differs from the stored one, so the comparison has
    // to come before the store. The value is stored in any case, also with no plug-in loaded.
    if (isPluginLoaded() && value != getSelectedProgramIndex())
        mHostProxy->setCurrentProgram(mInstanceId, value);
    setSelectedProgramIndexRaw(value);
}

void PluginDeviceContents::applyTransportTimeAlignmentDelay(int32_t value)
{
    setTransportTimeAlignmentDelayRaw(value);
    sendToNode(messages::kTimeAlignmentDelayMessage, engine::Arguments::makeInt(value));
}

void PluginDeviceContents::setMidiNoteDestination(EngineDeviceMidiNoteDestination* target)
{
    PluginDeviceContentsBase::setMidiNoteDestination(target);
    // A null target is sent as well, as a null node, so that the node hears when the destination
    // is taken away.
    engine::EngineNode* node = target != nullptr ? target->provideNode() : nullptr;
    sendToNode(messages::kNoteDestinationMessage, engine::Arguments::makeObject(node));
}

void PluginDeviceContents::applyAutoSuspend(AutoSuspendMode* value)
{
    setAutoSuspendRaw(value);
    // No mode is sent as value id 0.
    sendToNode(messages::kAutoSuspendMessage, engine::Arguments::makeInt(value ? value->getValueId() : 0));
}

void PluginDeviceContents::applyForceMpe(bool value)
{
    setForceMpeRaw(value);
    sendToNode(messages::kForceMpeMessage, engine::Arguments::makeBool(value));
}

void PluginDeviceContents::applyMpePitchBendRange(int32_t value)
{
    setMpePitchBendRangeRaw(value);
    // Sends what the getter answers after the store, not the argument, so the node gets the value
    // that the model holds.
    sendToNode(messages::kPitchBendRangeMessage, engine::Arguments::makeInt(getMpePitchBendRange()));
}

void PluginDeviceContents::applyPluginWindowTitle(const String& value)
{
    PluginDeviceContentsBase::applyPluginWindowTitle(value);
    // Only the host call depends on a loaded plug-in; the title is stored either way.
    if (isPluginLoaded())
        mHostProxy->setWindowTitle(mInstanceId, value);
}

// ---- loading and unloading ----------------------------------------------------------

void PluginDeviceContents::askEngineToLoadPlugin(int32_t requestId, const String& pluginLocation, bool is64Bit,
                                                 bool isDpiAware, const String& initialPluginState,
                                                 const String& sandboxGroupName, bool canHostInEngineProcess)
{
    // Set before anything can fail: the creation routines compare their id with it to ignore
    // answers to a replaced load, and a crash is reported under it. Then the strings are checked,
    // the old instance is torn down, a provider and proxy are obtained and the instance is
    // created. A refused string ends the load before the old instance is touched.
    mLoadRequestId = requestId;
    if (const std::string fault = PluginRequestChecks::checkAbsolutePath(pluginLocation, "plugin_location");
        !fault.empty()) {
        engineFailedToLoadPlugin(requestId, String("Refused plug-in location: " + fault));
        return;
    }
    // The group name takes part in choosing the host process, so it is checked before a provider
    // sees it.
    if (!PluginRequestChecks::sandboxGroupToken(sandboxGroupName)) {
        engineFailedToLoadPlugin(requestId, String("Refused sandbox_group_name: it cannot name a host process"));
        return;
    }
    // A loaded or creating instance goes first, as on disposal: the old
    // provider must not keep these contents among its devices.
    if (mHostProxyProvider) {
        // Sent while the proxy is still held, with its address to say which one is meant. It is
        // the same message as for a dead host, since in both cases the node has to stop using this
        // proxy.
        if (mHostProxy)
            sendToNode(messages::kProxyDiedMessage, engine::Arguments::makePointer(mHostProxy.get()));
        tearDownInstance();
        mAudioContext.reset();
    }
    // A handler serves one load. Cutting off the old one keeps batches of the replaced instance
    // that arrive late from being taken for those of the new one.
    if (mNotificationsHandler) {
        mNotificationsHandler->forgetContents();
        mNotificationsHandler.reset();
    }

    const pluginhost::PluginHost* engineHost = pluginhost::PluginHost::getCurrent();
    const bool engineDpiAware = engineHost != nullptr && engineHost->isDpiAware();
    // Hosting in the engine's process needs a 64-bit plug-in, the caller's permission and equal
    // DPI awareness. With no current host the engine counts as not DPI aware, so a DPI-aware
    // plug-in then goes to a remote host even if the other two conditions hold.
    const bool inProcess = is64Bit && canHostInEngineProcess && isDpiAware == engineDpiAware;
    const ProviderChooser chooser = gProviderChooser.load();
    try {
        mHostProxyProvider = (chooser ? chooser : &managerProvider)(inProcess, is64Bit, isDpiAware, sandboxGroupName);
        mHostProxy =
            mHostProxyProvider ? mHostProxyProvider->acquireProxy(*this) : SmartPtr<pluginhost::PluginHostProxy>();
    } catch (const base::core::IOException& e) {
        const String text = String(kProxyError) + e.getMessage();
        base::core::report(text);
        // Dropped before the failure is told, because a set provider means to tearDownInstance
        // that a proxy was acquired.
        mHostProxyProvider.reset();
        engineFailedToLoadPlugin(requestId, text);
        return;
    }
    if (!mHostProxy) {
        mHostProxyProvider.reset();
        engineFailedToLoadPlugin(requestId, String("Host provider did not create a plugin host proxy"));
        return;
    }
    // Made before the instance, because the creation call below hands it to the host.
    mNotificationsHandler = base::core::makeRef<PluginDeviceContentsNotificationsHandler>(this);
    // The id is there at once, but whether the plug-in came up is only learnt later, from one of
    // the two routines passed here.
    mInstanceId =
        mHostProxy->createPluginInstance(getPluginApi(), pluginLocation, getPluginId(), initialPluginState,
                                         replyHandler(requestId, &PluginDeviceContents::onPluginInstanceCreated,
                                                      &PluginDeviceContents::onCreatePluginInstanceFailed),
                                         mNotificationsHandler);
    // A second copy that survives when onDetached clears mInstanceId.
    mCreatedInstanceId = mInstanceId;
}

void PluginDeviceContents::onPluginInstanceCreated(int32_t requestId, SmartPtr<pluginhost::PluginHostReply> reply)
{
    // A reply of a load that a later one replaced: its instance is gone.
    if (requestId != mLoadRequestId)
        return;
    // A null reply and one of another type both give null here and count as a failure. The proxy
    // may be missing because the host died between the creation and this action.
    auto* created = dynamic_cast<pluginhost::CreatePluginInstanceReply*>(reply.get());
    if (created == nullptr || !mHostProxy) {
        engineFailedToLoadPlugin(requestId, String("The plug-in host answered the creation with no instance"));
        return;
    }
    // Both states are optional. The success is told last, so that the buses, parameters and
    // programs are already defined when the user interface hears of it.
    setHasEditor(created->mHasEditor);
    setPluginLatency(created->mLatency);
    if (created->mIOState)
        applyIoState(created->mIOState);
    if (created->mState)
        applyInstanceState(requestId, *created->mState, false);
    engineLoadedPlugin(requestId);
}

// Gives the proxy back without destroying an instance, as none was created. mCreatedInstanceId is
// cleared too, so no later step tries to destroy it. The failure of a replaced load is ignored, or
// it would take down the proxy of the current one.
void PluginDeviceContents::onCreatePluginInstanceFailed(int32_t requestId, const String& message)
{
    if (requestId != mLoadRequestId)
        return;
    engineFailedToLoadPlugin(requestId, message);
    if (mHostProxyProvider)
        mHostProxyProvider->releaseProxy(*this);
    mInstanceId = -1;
    mCreatedInstanceId = -1;
    mHostProxy.reset();
    mHostProxyProvider.reset();
}

// Only starts the unloading. The node answers with kReleasedReport, receiveNodeMessage then asks
// the host, and onPluginUnloaded or onUnloadPluginFailed ends the request.
void PluginDeviceContents::askEngineToUnloadPlugin(int32_t requestId)
{
    mAudioContext.reset();
    // Kept separately because receiveNodeMessage drops mHostProxyProvider before the host has
    // answered. While it is set an unloading is under way, and the restart steps hold back.
    mUnloadingProvider = mHostProxyProvider;
    sendToNode(messages::kUnloadMessage, engine::Arguments::makeInt(requestId));
}

void PluginDeviceContents::onPluginUnloaded(int32_t requestId, SmartPtr<pluginhost::PluginHostReply>)
{
    // May be null by now, since pluginHostDied clears it; the request is answered all the same.
    if (mUnloadingProvider) {
        mUnloadingProvider->releaseProxy(*this);
        mUnloadingProvider.reset();
    }
    engineUnloadedPlugin(requestId);
}

void PluginDeviceContents::onUnloadPluginFailed(int32_t requestId, const String& message)
{
    // The proxy is given back after a failure too, just as after a success; only the answer
    // differs.
    if (mUnloadingProvider) {
        mUnloadingProvider->releaseProxy(*this);
        mUnloadingProvider.reset();
    }
    engineFailedToUnloadPlugin(requestId, message);
}

// Drops what refers to the dead host without calling it. If the proxy was given up before, for
// example once the node had released it for unloading, there is no crash to report.
void PluginDeviceContents::pluginHostDied(pluginhost::PluginHostProxy& deadProxy)
{
    mUnloadingProvider.reset();
    if (!mHostProxy)
        return;
    // Told under the id of the last load, the only request id that the contents keep.
    if (!mIsDetached)
        pluginHostCrashed(mLoadRequestId);
    mHostProxy.reset();
    mHostProxyProvider.reset();
    mInstanceId = -1;
    mCreatedInstanceId = -1;
    mAudioContext.reset();
    // The address comes from the parameter, because mHostProxy has been reset by now.
    sendToNode(messages::kProxyDiedMessage, engine::Arguments::makePointer(&deadProxy));
}

// ---- the other requests -----------------------------------------------------------------

void PluginDeviceContents::askEngineToShowPluginWindow(int64_t parentWindowHandle, bool shouldActivate,
                                                       const String& windowTitle, bool isPositionKnown, int32_t x,
                                                       int32_t y, bool isSizeKnown, int32_t width, int32_t height,
                                                       double displayScalingFactor, int32_t displayX, int32_t displayY,
                                                       int32_t displayWidth, int32_t displayHeight)
{
    // 0 asks for a window of its own.
    if (parentWindowHandle != 0 && !PluginRequestChecks::isX11WindowId(parentWindowHandle)) {
        reportRefusal("Refused to show the plug-in window: parent_window_handle " + std::to_string(parentWindowHandle) +
                      " is no X11 window id");
        return;
    }
    // A missing plug-in is no error here: the request ends with a line in the debug log, if that
    // is on.
    if (!isPluginLoaded()) {
        logDebug("Not showing the plug-in window: no plug-in is loaded");
        return;
    }
    mHostProxy->openGUI(mInstanceId, parentWindowHandle, shouldActivate, windowTitle, isPositionKnown, x, y,
                        isSizeKnown, width, height, displayScalingFactor, displayX, displayY, displayWidth,
                        displayHeight);
    // Stays in force until windowClosed sends false.
    sendToNode(messages::kWindowOpenMessage, engine::Arguments::makeBool(true));
}

void PluginDeviceContents::askEngineToHidePluginWindow()
{
    // The node is not told here; that is left to windowClosed, when the host reports the window
    // closed.
    if (isPluginLoaded())
        mHostProxy->closeGUI(mInstanceId);
    else
        logDebug("Not hiding the plug-in window: no plug-in is loaded");
}

void PluginDeviceContents::askEngineToLoadPluginPreset(int32_t requestId, const String& presetPath)
{
    // A bad path is answered as a failed load under the caller's id, and the host does not see it.
    if (const std::string fault = PluginRequestChecks::checkAbsolutePath(presetPath, "preset_path"); !fault.empty()) {
        engineFailedToLoadPreset(requestId, String(fault));
        return;
    }
    if (isPluginLoaded())
        mHostProxy->loadPreset(
            mInstanceId, presetPath,
            replyHandler(requestId, &PluginDeviceContents::onPresetLoaded, &PluginDeviceContents::onLoadPresetFailed));
}

void PluginDeviceContents::onPresetLoaded(int32_t requestId, SmartPtr<pluginhost::PluginHostReply> reply)
{
    // That this routine runs at all means success, so a reply of another type still answers the
    // request as loaded.
    auto* loaded = dynamic_cast<pluginhost::PathReply*>(reply.get());
    engineLoadedPreset(requestId, loaded ? loaded->mPath : String(""));
}

void PluginDeviceContents::onLoadPresetFailed(int32_t requestId, const String& message)
{
    engineFailedToLoadPreset(requestId, message);
}

void PluginDeviceContents::askEngineToSavePluginState(int32_t requestId, const String& presetFilename)
{
    // The file to write gets the same check as a preset to read, before the host is asked to save
    // to it.
    if (const std::string fault = PluginRequestChecks::checkAbsolutePath(presetFilename, "preset_filename");
        !fault.empty()) {
        engineFailedToSavePluginState(requestId, String(fault));
        return;
    }
    if (isPluginLoaded())
        mHostProxy->savePreset(mInstanceId, presetFilename,
                               replyHandler(requestId, &PluginDeviceContents::onPluginStateSaved,
                                            &PluginDeviceContents::onSavePluginStateFailed));
}

void PluginDeviceContents::onPluginStateSaved(int32_t requestId, SmartPtr<pluginhost::PluginHostReply> reply)
{
    // As in onPresetLoaded, the type of the reply decides only about the path, not about the
    // success.
    auto* saved = dynamic_cast<pluginhost::PathReply*>(reply.get());
    engineSavedPluginState(requestId, saved ? saved->mPath : String(""));
}

void PluginDeviceContents::onSavePluginStateFailed(int32_t requestId, const String& message)
{
    engineFailedToSavePluginState(requestId, message);
}

// For requests whose failure nobody waits for, such as readyToRestartProcessing.
void PluginDeviceContents::ignoreError(int32_t, const String&) {}

void PluginDeviceContents::askEngineToUpdateTrackInfo(const String& trackTitle, int32_t trackColor, int32_t trackIndex,
                                                      const String& trackUuid)
{
    if (!isPluginLoaded())
        return;
    try {
        mHostProxy->updateTrackInfo(mInstanceId, trackTitle, trackColor, trackIndex, trackUuid);
    } catch (const base::core::IOException&) {
        // The host is gone; its death is reported on its own.
    }
}

void PluginDeviceContents::askEngineToUpdateHardwareChannelMapping(int32_t inputLeft, int32_t inputRight)
{
    if (!isPluginLoaded())
        return;
    // An I/O error is dropped here for the same reason as in askEngineToUpdateTrackInfo.
    try {
        mHostProxy->updateHardwareChannelMapping(mInstanceId, inputLeft, inputRight);
    } catch (const base::core::IOException&) {
    }
}

void PluginDeviceContents::askEngineToInvokeDebugAction(const String& name)
{
    // The name is checked before the test for a loaded plug-in, so an unlisted one is reported in
    // either case and does not reach the host.
    if (!PluginRequestChecks::isListedDebugAction(name, getListedDebugActions())) {
        // The name is the peer's: at most 64 characters of it go into the line.
        reportRefusal("Refused debug action \"" + name.substring(0, std::min(name.length(), 64)).toStdString() +
                      "\": the plug-in host does not list it");
        return;
    }
    if (!isPluginLoaded())
        return;
    try {
        mHostProxy->invokeDebugAction(mInstanceId, name);
    } catch (const base::core::IOException&) {
    }
}

// ---- restarting processing --------------------------------------------------------------

void PluginDeviceContents::askEngineToRestartProcessingAfterParametersUpdated()
{
    // The last step of a restart that brought new parameters: the IO state set aside by
    // onReadyToRestartProcessing is applied now. It is skipped while an unloading is under way or
    // when the host is gone.
    outputLine("Restarting processing after parameters updated");
    if (mPendingIoState && mHostProxy && !mUnloadingProvider)
        applyIoState(mPendingIoState);
    // Cleared whether it was applied or not, so that a state skipped here cannot reach a later
    // instance.
    mPendingIoState.reset();
}

void PluginDeviceContents::onReadyToRestartProcessing(int32_t, SmartPtr<pluginhost::PluginHostReply> reply)
{
    outputLine("Ready to restart processing");
    auto* ready = dynamic_cast<pluginhost::ReadyToRestartProcessingReply*>(reply.get());
    if (mUnloadingProvider || ready == nullptr || !mHostProxy)
        return;
    // With no new parameters there is nothing to wait for, so the IO state is applied at once.
    if (!ready->mState) {
        if (ready->mIOState)
            applyIoState(ready->mIOState);
        return;
    }
    applyInstanceState(mLoadRequestId, *ready->mState, true);
    // Set aside until askEngineToRestartProcessingAfterParametersUpdated, so the new parameters
    // are defined before the new buses are used. It may be null, and then nothing is applied
    // there.
    mPendingIoState = ready->mIOState;
}

// ---- applying the host's state ---------------------------------------------------------------

void PluginDeviceContents::mergeNotAutomatable(int32_t parameterIndex, float value)
{
    // Gathers values into one list, made on first need, until runNotifications hands it over. A
    // later value for the same parameter replaces the earlier one: 0.2 and then 0.7 for parameter
    // 5 leave a single entry with 0.7.
    if (!mPendingNotAutomatableValues)
        mPendingNotAutomatableValues = base::core::makeRef<ValueList>();
    for (ValueList::Value& entry : mPendingNotAutomatableValues->mValues)
        if (entry.parameterIndex == parameterIndex) {
            entry.value = value;
            return;
        }
    mPendingNotAutomatableValues->mValues.push_back({parameterIndex, value});
}

String PluginDeviceContents::keyNamesText(const pluginhost::PluginInstanceState& state)
{
    using State = pluginhost::PluginInstanceState;
    // Each key adds its name and a tab, so a key without a name still takes its place: "Kick"
    // followed by an unnamed key gives Kick and two tabs. If all channels have the same text it is
    // written once, otherwise the channels follow one another. Provided that no name contains a
    // tab, the result has KEYS tabs in the first case and CHANNELS times KEYS in the second.
    std::array<std::u32string, State::CHANNELS> channels;
    for (int32_t channel = 0; channel < State::CHANNELS; ++channel) {
        std::u32string& text = channels[static_cast<size_t>(channel)];
        for (int32_t key = 0; key < State::KEYS; ++key) {
            const String& name = state.getKeyName(channel, key);
            for (int32_t i = 0; i < name.length(); ++i)
                text.push_back(static_cast<char32_t>(name.charAt(i)));
            text.push_back(U'\t');
        }
    }
    // Compared by text: a hash alone could take two different channels for one.
    const bool alike = std::all_of(channels.begin() + 1, channels.end(),
                                   [&](const std::u32string& text) { return text == channels[0]; });
    std::u32string joined;
    if (alike) {
        joined = channels[0];
    } else {
        for (const std::u32string& text : channels)
            joined += text;
    }
    return String(joined.data(), static_cast<int32_t>(joined.size()));
}

void PluginDeviceContents::applyInstanceState(int32_t requestId, const pluginhost::PluginInstanceState& state,
                                              bool isRestartingAudio)
{
    // Defines the parameters and programs afresh, each list between a begin call with its count
    // and an end call. Calls that come from a notification or a restart pass the id of the last
    // load, as they have no request of their own.
    outputLine("Applying plugin instance state");
    beginDefineParameters(requestId, static_cast<int32_t>(state.mParameters.size()));
    for (const SmartPtr<pluginhost::PluginParameterState>& parameter : state.mParameters) {
        const pluginhost::PluginParameterInfo& info = *parameter->mInfo;
        defineParameter(info.mId, info.mIndex, info.mName, parameter->mValue, parameter->mText, info.mUnit,
                        info.mIsAutomatable, info.mCategory, info.mShortName, info.mIsBoolean, info.mIsInteger,
                        info.mIntMin, info.mIntMax, info.mDefaultNormalized);
    }
    endDefineParameters(requestId, isRestartingAudio);
    // Only merged here. The list goes to the node when runNotifications next finishes a batch.
    if (state.mNotAutomatableValues)
        for (const ValueList::Value& entry : state.mNotAutomatableValues->mValues)
            mergeNotAutomatable(entry.parameterIndex, entry.value);
    beginDefinePrograms(static_cast<int32_t>(state.mPrograms.size()));
    // The position in the list serves as the program's index.
    for (size_t i = 0; i < state.mPrograms.size(); ++i)
        setProgramName(static_cast<int32_t>(i), state.mPrograms[i]->mName);
    endDefinePrograms();
    if (state.mHasKeyNames)
        setKeyNames(true, keyNamesText(state));
    else
        setKeyNames(false, String(""));
    setSupportsMpe(state.mSupportsMpe);
    // Both switches are sent here explicitly, whether or not the model's value changed.
    sendToNode(messages::kSupportsMpeMessage, engine::Arguments::makeBool(state.mSupportsMpe));
    setSupportsVst3NoteExpressions(state.mSupportsNoteExpressions);
    sendToNode(messages::kNoteExpressionsMessage, engine::Arguments::makeBool(state.mSupportsNoteExpressions));
}

void PluginDeviceContents::defineIo(const pluginhost::PluginIOState& ioState)
{
    // Tells the user interface the counts first, then each input bus and each output bus in order;
    // a note port counts as 0 or 1. busNamesChanged calls this as well, so it must not touch the
    // host or the audio context.
    beginDefineIo(static_cast<int32_t>(ioState.mInputBuses.size()), static_cast<int32_t>(ioState.mOutputBuses.size()),
                  ioState.mHasNoteInput ? 1 : 0, ioState.mHasNoteOutput ? 1 : 0);
    for (const SmartPtr<pluginhost::PluginAudioBus>& bus : ioState.mInputBuses)
        defineAudioInputBus(bus->mName, bus->mChannels);
    for (const SmartPtr<pluginhost::PluginAudioBus>& bus : ioState.mOutputBuses)
        defineAudioOutputBus(bus->mName, bus->mChannels);
    endDefineIo();
}

void PluginDeviceContents::applyIoState(SmartPtr<pluginhost::PluginIOState> ioState)
{
    outputLine("Applying plugin IO state");
    // Kept for later use: busNamesChanged edits this very object, and setSidechainInputInUse reads
    // its bus count.
    mIoState = ioState;
    defineIo(*ioState);
    // The sidechain is the second input bus, so a single bus needs no call. The host is told again
    // for each new IO state whether the sidechain has a source.
    if (ioState->mInputBuses.size() >= 2 && isPluginLoaded()) {
        PluginAudioSidechainRoutingComponent* sidechain = getAudioSidechainRoutingComponent();
        mHostProxy->setAudioInputBusActiveState(mInstanceId, PluginInstanceBuses::kSidechainInputBus,
                                                sidechain != nullptr && sidechain->getHasSource());
    }
    if (mHostProxy) {
        mAudioContext = mHostProxy->createAudioContext(mInstanceId, *ioState);
        // The message carries bare pointers. Each release gives away the reference of a fresh
        // copy, which the receiver has to adopt, while mHostProxy and mAudioContext keep their
        // own. The order is proxy, context, note output.
        engine::ArgumentsPtr attach = engine::Arguments::makePointer(SmartPtr(mHostProxy).release());
        attach->addPointer(SmartPtr(mAudioContext).release());
        attach->addBool(ioState->mHasNoteOutput);
        // Tested beforehand, because a message without a receiver would leave the two references
        // with no owner.
        if (getNode() != nullptr && engine::NodeManager::forModelThread() != nullptr) {
            sendToNode(messages::kAudioContextMessage, std::move(attach));
        } else {
            // No node takes the references over.
            (void)SmartPtr<pluginhost::PluginHostProxy>::adopt(
                static_cast<pluginhost::PluginHostProxy*>(attach->getPointer(0)));
            (void)SmartPtr<pluginhost::PluginAudioContext>::adopt(
                static_cast<pluginhost::PluginAudioContext*>(attach->getPointer(1)));
        }
    }
    // Answers -1 for a channel that does not exist. With one main channel numbered 0 and no
    // sidechain bus, the node gets (0, -1) for the main input and (-1, -1) for the sidechain.
    const auto channel = [&](size_t bus, size_t index) {
        if (bus >= ioState->mInputBuses.size() || index >= ioState->mInputBuses[bus]->mChannels.size())
            return -1;
        return ioState->mInputBuses[bus]->mChannels[index];
    };
    sendToNode(messages::kMainInputChannelsMessage, engine::Arguments::makeIntPair(channel(0, 0), channel(0, 1)));
    sendToNode(messages::kSidechainChannelsMessage, engine::Arguments::makeIntPair(channel(1, 0), channel(1, 1)));
    setPluginLatency(ioState->mLatency);
}

// ---- the notifications ---------------------------------------------------------------------

void PluginDeviceContents::runNotifications(const pluginhost::PluginNotifications& batch)
{
    // Calls the matching method below for each notification. Values of parameters that cannot be
    // automated are gathered during this call and leave as one list afterwards.
    batch.dispatchTo(*this);
    if (!mPendingNotAutomatableValues)
        return;
    // Moved out first, so that the next batch starts a new list. With a node, release hands the
    // reference to the message and kValuesConsumedReport brings it back; without one, the local
    // pointer drops it.
    SmartPtr<ValueList> values = std::move(mPendingNotAutomatableValues);
    if (getNode() != nullptr && engine::NodeManager::forModelThread() != nullptr)
        sendToNode(messages::kNotAutomatableValuesMessage, engine::Arguments::makePointer(values.release()));
}

void PluginDeviceContents::updateAllParameters(const pluginhost::UpdateAllParametersNotification& n)
{
    // Passes false, as only the description is renewed and no restart follows. Without a state the
    // contents are still marked as modified.
    if (n.getState())
        applyInstanceState(mLoadRequestId, *n.getState(), false);
    markAsModified();
}

void PluginDeviceContents::updateParameter(const pluginhost::UpdateParameterNotification& n)
{
    const float value = static_cast<float>(n.getValue());
    // Neither -1 nor NaN is taken as a value. NaN needs a test of its own because it compares
    // unequal to everything.
    if (value == -1.0f || std::isnan(value))
        return;
    if (PluginDeviceParameterAtom* atom = getParameterAt(n.getParameterPosition()))
        atom->updateValueFromPluginChange(static_cast<double>(value));
}

void PluginDeviceContents::beginOrEndEditParameter(const pluginhost::BeginOrEndEditParameterNotification& n)
{
    // The atom, if the position names one, notes that the plug-in is editing it; the begin or end
    // is then passed on by position as well.
    if (PluginDeviceParameterAtom* atom = getParameterAt(n.getParameterPosition()))
        atom->setPluginIsEditing(n.isBegin());
    if (n.isBegin())
        beginParameterEdit(n.getParameterPosition());
    else
        endParameterEdit(n.getParameterPosition());
}

void PluginDeviceContents::windowMoved(const pluginhost::PluginWindowMovedNotification& n)
{
    pluginWindowMoved(n.getX(), n.getY());
}

void PluginDeviceContents::windowSized(const pluginhost::PluginWindowSizedNotification& n)
{
    pluginWindowSized(n.getWidth(), n.getHeight(), n.isResizedByUser());
}

void PluginDeviceContents::windowClosed(const pluginhost::PluginWindowClosedNotification&)
{
    pluginWindowClosed();
    // Takes back the true that askEngineToShowPluginWindow sent.
    sendToNode(messages::kWindowOpenMessage, engine::Arguments::makeBool(false));
}

void PluginDeviceContents::modified(const pluginhost::PluginModifiedNotification&) { markAsModified(); }

// The first step of a restart. The node is asked to prepare and reports when it is ready, the host
// is then told, and its reply brings the new states to onReadyToRestartProcessing.
void PluginDeviceContents::requestRestartProcessing(const pluginhost::RequestRestartProcessingNotification&)
{
    outputLine("Requesting restart of processing because IO buses or latency have changed");
    if (mUnloadingProvider) {
        outputLine("Plugin is being unloaded so request restart processing will be ignored");
        return;
    }
    // An IO state still set aside from an earlier restart is outdated by this request and must not
    // be applied.
    mPendingIoState.reset();
    sendToNode(messages::kPrepareRestartMessage, nullptr);
    // applyIoState makes a new context from the new IO state.
    mAudioContext.reset();
}

void PluginDeviceContents::misbehaving(const pluginhost::PluginMisbehavingNotification& n)
{
    pluginIsMisbehaving(n.getMessage());
}

void PluginDeviceContents::busNamesChanged(const pluginhost::BusNamesChangedNotification& n)
{
    // Before the first IO state there is no bus to rename. Afterwards only names change, so the
    // stored state is edited in place and defined again, without a new audio context or a message
    // to the node.
    if (!mIoState)
        return;
    const auto rename = [](pluginhost::PluginAudioBuses& buses, const pluginhost::RenamedBuses& renamed) {
        // An index outside the list is skipped and the remaining entries still count. The sign is
        // tested before the cast to size_t.
        for (const SmartPtr<pluginhost::RenamedBus>& entry : renamed)
            if (entry->mBusIndex >= 0 && static_cast<size_t>(entry->mBusIndex) < buses.size())
                buses[static_cast<size_t>(entry->mBusIndex)]->mName = entry->mName;
    };
    rename(mIoState->mInputBuses, n.getInputs());
    rename(mIoState->mOutputBuses, n.getOutputs());
    defineIo(*mIoState);
}

void PluginDeviceContents::updateNotAutomatableParameterValue(
    const pluginhost::UpdateNotAutomatableParameterValueNotification& n)
{
    // Not sent right away: several values in one batch reach the node together.
    mergeNotAutomatable(n.getParameterIndex(), n.getValue());
}

void PluginDeviceContents::transportPlayRequest(const pluginhost::TransportPlayRequest&)
{
    // Climbs to the nearest ZorvaDocument and asks its transport to start. Contents outside a
    // document ignore the request.
    for (ostrel::core::ModelObject* o = getParent(); o != nullptr; o = o->getParent())
        if (auto* document = dynamic_cast<ZorvaDocument*>(o)) {
            if (Transport* transport = document->getTransport())
                transport->requestTransportStart();
            return;
        }
}

void PluginDeviceContents::createParameterContextMenu(const pluginhost::CreateParameterContextMenuNotification& n)
{
    // The atom builds the menu if there is one at this position. If not, the host is answered with
    // a menu that has had nothing added to it, so that its request does not stay open.
    if (PluginDeviceParameterAtom* atom = getParameterAt(n.getParameterPosition())) {
        atom->createContextMenu();
        return;
    }
    if (isPluginLoaded())
        mHostProxy->createdContextMenu(mInstanceId, base::core::makeRef<pluginhost::ContextMenuInfo>());
}

void PluginDeviceContents::showParameterContextMenu(const pluginhost::ShowParameterContextMenuNotification& n)
{
    // Unlike the creation above, an unknown position gets no answer here.
    if (PluginDeviceParameterAtom* atom = getParameterAt(n.getParameterPosition()))
        atom->showContextMenu(n.getScreenX(), n.getScreenY());
}

void PluginDeviceContents::invokeParameterMenuItemAction(const pluginhost::InvokeParameterMenuItemActionNotification& n)
{
    if (PluginDeviceParameterAtom* atom = getParameterAt(n.getParameterPosition()))
        atom->invokeContextMenuItemAction(n.getActionId());
}

void PluginDeviceContents::setRemoteControls(const pluginhost::SetRemoteControlsNotification& n)
{
    if (!n.getRemoteControls())
        return;
    // The controls are written to bytes, which the setter for the model's property takes as signed
    // values. The copy changes the type and not the bits: 255 becomes -1.
    base::core::VectorOutputStream out(512);
    n.getRemoteControls()->write(out);
    const std::vector<uint8_t>& bytes = out.bytes();
    setRemoteControls(std::vector<int8_t>(bytes.begin(), bytes.end()));
}

void PluginDeviceContents::setSelectedRemoteControlsPageIndex(
    const pluginhost::SetSelectedRemoteControlsPageIndexNotification& n)
{
    // Calls the overload that takes the index, not this method again.
    setSelectedRemoteControlsPageIndex(n.getPageIndex());
}

// ---- the parameter conversions' answers -------------------------------------------------------

namespace {

// The atom the reply names, while it still carries the reply's parameter.
PluginDeviceParameterAtom* replyAtom(const PluginDeviceContents& contents, const pluginhost::PluginHostReply* reply)
{
    // Position and id both have to match, because the parameters may have been defined anew
    // between question and answer. If position 3 now holds another parameter, the reply is dropped
    // instead of reaching the wrong atom.
    auto* related = dynamic_cast<const pluginhost::ParameterRelatedReply*>(reply);
    if (related == nullptr)
        return nullptr;
    PluginDeviceParameterAtom* atom = contents.getParameterAt(related->mParameterPosition);
    return atom != nullptr && atom->getPluginParameterId() == related->mParameterId ? atom : nullptr;
}

} // namespace

void PluginDeviceContents::onParameterTextComputed(int32_t requestId, SmartPtr<pluginhost::PluginHostReply> reply)
{
    // A reply of another type gives null and is dropped in the same way as one whose atom no
    // longer matches.
    auto* text = dynamic_cast<pluginhost::ComputeParameterTextFromNormalizedValueReply*>(reply.get());
    if (PluginDeviceParameterAtom* atom = text ? replyAtom(*this, text) : nullptr)
        atom->engineComputedTextFromNormalizedValue(requestId, text->mText);
}

void PluginDeviceContents::onComputeParameterTextFailed(int32_t, const String& message)
{
    // The failure is only reported; the atom that asked is not told.
    base::core::report(String("Could not compute parameter text from normalized value: ") + message);
}

void PluginDeviceContents::onParameterValueComputed(int32_t requestId, SmartPtr<pluginhost::PluginHostReply> reply)
{
    // The opposite conversion, text to value, with the same two checks before the atom gets the
    // result.
    auto* value = dynamic_cast<pluginhost::ComputeParameterNormalizedValueFromTextReply*>(reply.get());
    if (PluginDeviceParameterAtom* atom = value ? replyAtom(*this, value) : nullptr)
        atom->engineComputedNormalizedValueFromText(requestId, value->mValue);
}

void PluginDeviceContents::onComputeParameterValueFailed(int32_t, const String& message)
{
    base::core::report(String("Could not compute parameter normalized value from text: ") + message);
}

} // namespace zrv::core
