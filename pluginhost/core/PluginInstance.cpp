#include "pluginhost/core/PluginInstance.h"

#include "base/core/text/String.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequest.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/PluginWire.h"

#include <algorithm>

namespace pluginhost {

PluginInstance::PluginInstance(PluginHost& host, int32_t instanceId, int32_t apiKind)
    : mHost(&host), mInstanceId(instanceId), mApiKind(apiKind)
{
    mParametersById.max_load_factor(1.0f);
    mParametersById.rehash(8);
}

PluginInstance::~PluginInstance()
{
    mNotifications.clear();
    mIOState.reset();
    mParametersByIndex.clear();
    mParametersById.clear();
    mParameters.clear();
    mWindow.reset();
}

void PluginInstance::idle()
{
    if (mHandler)
        processPendingStateChanges();
    if (needsEditorIdle())
        editorIdle();
}

base::core::SmartPtr<NotAutomatableParameterValues> PluginInstance::getNotAutomatableParameterValues() { return {}; }

void PluginInstance::setHandler(base::core::SmartPtr<PluginHostProxyHandler> handler) { mHandler = std::move(handler); }

base::core::SmartPtr<PluginParameterInfo> PluginInstance::newParameterInfo(int32_t index, int32_t id)
{
    auto info = base::core::makeRef<PluginParameterInfo>(this, index, id);
    updateParameterInfo(*info);
    return info;
}

void PluginInstance::setParameterInfo(PluginParameterInfo& info, const base::core::String& name,
                                      const base::core::String& shortName, const base::core::String& category,
                                      const base::core::String& unit, bool isReadOnly, bool isAutomatable,
                                      bool isBoolean, bool isInteger, int32_t intMin, int32_t intMax,
                                      double defaultNormalized)
{
    info.mName = name.isEmpty() ? base::core::String("Param ") + base::core::String::valueOf(info.mId) : name;
    info.mShortName = shortName;
    info.mCategory = category;
    info.mUnit = unit;
    info.mIsReadOnly = isReadOnly;
    info.mIsAutomatable = isAutomatable;
    info.mIsBoolean = isBoolean;
    info.mIsInteger = isInteger;
    info.mIntMin = intMin;
    info.mIntMax = intMax;
    info.mDefaultNormalized = defaultNormalized;
}

void PluginInstance::addParameter(base::core::SmartPtr<PluginParameterInfo> info)
{
    info->mListPosition = static_cast<int32_t>(mParameters.size());
    // An index from the plug-in beyond what the protocol carries would size
    // the table by the plug-in's whim: such a record is found by id only.
    if (info->mIndex >= 0 && info->mIndex < wire::MAXIMUM_PARAMETERS) {
        const auto index = static_cast<size_t>(info->mIndex);
        if (mParametersByIndex.size() <= index)
            mParametersByIndex.resize(index + 1, nullptr);
        mParametersByIndex[index] = info.get();
    }
    if (!parameterIdsAreIndexes())
        mParametersById[info->mId] = info.get();
    mParameters.push_back(std::move(info));
}

PluginParameterInfo* PluginInstance::findParameterById(int32_t id) const
{
    if (mParametersById.empty())
        return findParameterByIndex(id);
    const auto found = mParametersById.find(id);
    return found == mParametersById.end() ? nullptr : found->second;
}

PluginParameterInfo* PluginInstance::findParameterByIndex(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= mParametersByIndex.size())
        return nullptr;
    return mParametersByIndex[static_cast<size_t>(index)];
}

void PluginInstance::refreshIOState()
{
    mIOState = base::core::makeRef<PluginIOState>(*this);
    mAudioContext = mIOState->mAudioContext.get();
    mNativeAudioContext = mAudioContext != nullptr ? mAudioContext->getNativeContext() : nullptr;
}

void PluginInstance::checkIOBusNames()
{
    if (auto notification = PluginIOState::findRenamedBuses(*this))
        queueNotification(std::move(notification));
}

void PluginInstance::queueNotification(base::core::SmartPtr<PluginHostNotification> notification)
{
    if (!mHandler || !mReady)
        return;
    if (!mInStateChanges)
        processPendingStateChanges();
    mNotifications.push_back(std::move(notification));
    if (mNotifications.size() == 1) {
        base::core::SmartPtr<PluginInstance> self(this);
        mHost->deferCall([self] { self->flushNotifications(); });
    }
}

void PluginInstance::flushNotifications()
{
    if (!mHandler || mProcessingState == STATE_DESTROYED || mNotifications.empty())
        return;
    auto batch = base::core::makeRef<PluginNotifications>(mInstanceId, std::move(mNotifications));
    mNotifications.clear();
    if (mHost->isTracing())
        mHost->trace(base::core::String("PluginHost: <<<< ") + batch->toString());
    mHandler->sendNotifications(std::move(batch));
}

void PluginInstance::removeQueuedParameterUpdates()
{
    std::erase_if(mNotifications, [](const base::core::SmartPtr<PluginHostNotification>& notification) {
        return notification->getType() == UpdateParameterNotification::TYPE;
    });
}

void PluginInstance::processPendingStateChanges()
{
    if (mInStateChanges || mRestartRequested ||
        !(mParameterValuesChanged || mParameterListChanged || mIOBusesChanged || mIOBusNamesChanged || mLatencyChanged))
        return;
    const bool wasInStateChanges = mInStateChanges;
    mInStateChanges = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{mInStateChanges, wasInStateChanges};

    if (mHost->isTracing()) {
        base::core::StringBuilder line("PluginHost: Processing plugin state changes:");
        if (mParameterValuesChanged)
            line.append(" param-values");
        if (mParameterListChanged)
            line.append(" param-list");
        if (mIOBusesChanged)
            line.append(" io-buses");
        if (mIOBusNamesChanged)
            line.append(" io-bus-names");
        if (mLatencyChanged)
            line.append(" latency");
        mHost->trace(line.toString());
    }
    if (mParameterListChanged) {
        removeQueuedParameterUpdates();
    } else if (!mIOBusesChanged && !mLatencyChanged) {
        if (mIOBusNamesChanged) {
            mIOBusNamesChanged = false;
            checkIOBusNames();
        }
        if (!mParameterValuesChanged)
            return;
        mParameterValuesChanged = false;
        removeQueuedParameterUpdates();
        for (const auto& info : mParameters)
            updateParameterInfo(*info);
        queueNotification(
            base::core::makeRef<UpdateAllParametersNotification>(base::core::makeRef<PluginInstanceState>(*this)));
        return;
    }
    mHost->trace(base::core::String("PluginHost: Requesting restart of audio processing"));
    mRestartRequested = true;
    queueNotification(base::core::makeRef<RequestRestartProcessingNotification>());
}

} // namespace pluginhost
