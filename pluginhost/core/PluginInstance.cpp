// Thread rule: members are the main thread's; what other threads reach is
// atomic (readiness, processing state and thread, the debug switches the
// plug-in's callbacks read) or moves to the main thread through
// runOnMainThread, whose tasks check for the destroyed state when they run.
//
// Lines for the output stream go through the host's trace (written while
// tracing is on); lines for the error stream through base::core::report.
#include "pluginhost/core/PluginInstance.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"
#include "base/core/threads/Thread.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequest.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/PluginWire.h"
#include "pluginhost/core/RemoteControls.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <limits>
#include <thread>

namespace pluginhost {

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;

const char* const NO_OP_CHANGES_MESSAGE =
    "Plug-in reported that IO bus or latency changed 10 times in 5 seconds but in all cases nothing actually "
    "changed. This notification will be ignored in the future to prevent audio drop outs.";

// Limits a 64-bit result to the int32 range instead of letting the cast wrap: 3000000000 becomes
// 2147483647.
int32_t saturated(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Only the vendor is lowered, so name must be passed in lower case or it can never match.
bool isVendor(const String& vendor, const char* name) { return vendor.toLowerCaseAscii() == name; }

} // namespace

PluginInstance::PluginInstance(PluginHost& host, int32_t instanceId, int32_t apiKind)
    : mHost(&host), mInstanceId(instanceId), mApiKind(apiKind), mLink(base::core::makeRef<PluginInstanceLink>(this))
{
    mParametersById.max_load_factor(1.0f);
    mParametersById.rehash(8);
}

PluginInstance::~PluginInstance()
{
    // The link was given this raw pointer in the constructor and is reference counted, so it can
    // outlive the instance; it is cleared before any member goes.
    mLink->clear();
    mStoredRemoteControls.reset();
    mCurrentRemoteControl.reset();
    mCurrentRemoteControlsPage.reset();
    mRemoteControlsBuilder.reset();
    mNotifications.clear();
    mPendingMisbehaviourMessages.clear();
    mIOState.reset();
    // Both lookup tables hold raw pointers to records that mParameters owns, so they are emptied
    // before the owning list.
    mParametersByIndex.clear();
    mParametersById.clear();
    mParameters.clear();
    mWindow.reset();
}

void PluginInstance::idle()
{
    // Without a handler the change flags are left set here, because queueNotification would drop
    // whatever the processing produced.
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
    // A parameter without a name is labelled by its id, not its index: id 7 becomes "Param 7".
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

namespace {

// An index from the plug-in beyond what the protocol carries would size the
// table by the plug-in's whim: such a record is found by id only.
void storeByIndex(std::vector<PluginParameterInfo*>& table, PluginParameterInfo& info)
{
    if (info.mIndex < 0 || info.mIndex >= wire::MAXIMUM_PARAMETERS)
        return;
    const auto index = static_cast<size_t>(info.mIndex);
    // Gaps are filled with null: storing indexes 0 and 3 gives four slots, of which 1 and 2 are
    // null. A lookup within the table's size can therefore still find nothing, and a second record
    // with the same index replaces the first.
    if (table.size() <= index)
        table.resize(index + 1, nullptr);
    table[index] = &info;
}

} // namespace

// Appends one record and enters it in the lookup tables. The list position is taken before the
// append, and the raw pointers are stored before info is moved from. The id table stays empty when
// ids equal indexes, which findParameterById relies on.
void PluginInstance::addParameter(base::core::SmartPtr<PluginParameterInfo> info)
{
    info->mListPosition = static_cast<int32_t>(mParameters.size());
    storeByIndex(mParametersByIndex, *info);
    if (!parameterIdsAreIndexes())
        mParametersById[info->mId] = info.get();
    mParameters.push_back(std::move(info));
}

// Builds the list anew, then applies the debug switches to it: reversal first, hiding second. With
// A, B, C, D, reversal and one hidden parameter, the result is C, B, A at list positions 0, 1, 2.
// Every earlier PluginParameterInfo pointer taken from the tables is invalid once the list has
// been dropped.
void PluginInstance::rebuildParameterList()
{
    mParameterCount = 0;
    mParametersById.clear();
    mParametersByIndex.clear();
    mParameters.clear();
    buildParameterList();
    if (mReverseParameters)
        std::reverse(mParameters.begin(), mParameters.end());
    if (mHiddenLeadingParameters > 0) {
        // Hiding more parameters than exist empties the list instead of erasing past its end.
        const auto hidden = std::min(mParameters.size(), static_cast<size_t>(mHiddenLeadingParameters));
        mParameters.erase(mParameters.begin(), mParameters.begin() + static_cast<std::ptrdiff_t>(hidden));
    } else if (!mReverseParameters) {
        // Neither switch is on, so the positions and tables that addParameter set up are still
        // right.
        return;
    }
    // After erasing or reversing, the tables can point to released records and the list positions
    // are stale. Both are redone from the remaining records; mIndex keeps the plug-in's own
    // numbering, while mListPosition is what the notifications carry.
    mParametersByIndex.clear();
    mParametersById.clear();
    const bool byId = !parameterIdsAreIndexes();
    for (size_t i = 0; i < mParameters.size(); ++i) {
        PluginParameterInfo& info = *mParameters[i];
        info.mListPosition = static_cast<int32_t>(i);
        storeByIndex(mParametersByIndex, info);
        if (byId)
            mParametersById[info.mId] = &info;
    }
}

PluginParameterInfo* PluginInstance::findParameterById(int32_t id) const
{
    // An empty id table means that ids are the indexes or that there are no parameters; the index
    // lookup answers both cases, giving null in the second.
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

// mAudioContext and mNativeAudioContext are borrowed pointers kept alive by mIOState, so all three
// must be replaced together. The old state stays in place until the new one is fully built.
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

// Adds a notification to the batch that the next deferred flush sends. It is dropped without a
// handler or before readiness, which is why onInstanceReady sets mReady before it queues anything.
void PluginInstance::queueNotification(base::core::SmartPtr<PluginHostNotification> notification)
{
    if (!mHandler || !mReady)
        return;
    // Pending changes go ahead of this notification. With changed values waiting, the full update
    // is queued first and schedules the flush, and this notification joins the same batch as the
    // second entry. mInStateChanges stops the recursion, since the processing itself queues
    // through this method.
    if (!mInStateChanges)
        processPendingStateChanges();
    mNotifications.push_back(std::move(notification));
    // Only the step from empty to one entry schedules a flush; later entries ride along. The
    // captured reference keeps the instance alive until the deferred call runs.
    if (mNotifications.size() == 1) {
        base::core::SmartPtr<PluginInstance> self(this);
        mHost->deferCall([self] { self->flushNotifications(); });
    }
}

void PluginInstance::flushNotifications()
{
    // Checked again because the handler or the processing state may have changed between the
    // deferral and this call.
    if (!mHandler || mProcessingState == STATE_DESTROYED || mNotifications.empty())
        return;
    auto batch = base::core::makeRef<PluginNotifications>(mInstanceId, std::move(mNotifications));
    // A moved-from vector has no guaranteed content. It must be empty here so that the next
    // notification brings the size to 1 and schedules a new flush.
    mNotifications.clear();
    if (mHost->isTracing())
        mHost->trace(base::core::String("PluginHost: <<<< ") + batch->toString());
    mHandler->sendNotifications(std::move(batch));
}

// Single value updates name a parameter by its list position. They are out of date once the list
// changes, and superfluous once a full update of all values follows.
void PluginInstance::removeQueuedParameterUpdates()
{
    std::erase_if(mNotifications, [](const base::core::SmartPtr<PluginHostNotification>& notification) {
        return notification->getType() == UpdateParameterNotification::TYPE;
    });
}

void PluginInstance::processPendingStateChanges()
{
    // While a restart is requested, nothing more is handled here; the flags wait for
    // readyToRestartProcessing, which reads them and clears mRestartRequested.
    if (mInStateChanges || mRestartRequested ||
        !(mParameterValuesChanged || mParameterListChanged || mIOBusesChanged || mIOBusNamesChanged || mLatencyChanged))
        return;
    const bool wasInStateChanges = mInStateChanges;
    mInStateChanges = true;
    // Resets the flag on every way out, including the early returns below and exceptions.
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
    // Decides between two paths. Changed names or values alone are settled at once by
    // notifications; a changed list, bus layout or latency needs a restart, and then even a
    // pending value change is left for the restart to pick up.
    if (mParameterListChanged) {
        removeQueuedParameterUpdates();
    } else if (!mIOBusesChanged && !mLatencyChanged) {
        if (mIOBusNamesChanged) {
            mIOBusNamesChanged = false;
            checkIOBusNames();
        }
        if (!mParameterValuesChanged)
            return;
        // Cleared before the values are gathered: as long as it is set, parameterValueChanged
        // discards changes outside edits.
        mParameterValuesChanged = false;
        removeQueuedParameterUpdates();
        // The records are refreshed before the PluginInstanceState is built from this instance.
        for (const auto& info : mParameters)
            updateParameterInfo(*info);
        queueNotification(
            base::core::makeRef<UpdateAllParametersNotification>(base::core::makeRef<PluginInstanceState>(*this)));
        return;
    }
    mHost->trace(base::core::String("PluginHost: Requesting restart of audio processing"));
    // The change flags stay set on purpose, since readyToRestartProcessing uses them to decide
    // what to rebuild.
    mRestartRequested = true;
    queueNotification(base::core::makeRef<RequestRestartProcessingNotification>());
}

// ---- readiness, processing and destruction

void PluginInstance::runOnMainThread(std::function<void()> call)
{
    // On the main thread the call runs before this method returns, so callers there see its
    // effects at once; from other threads it runs later and out of step with the caller.
    if (mHost->isMainThread()) {
        call();
        return;
    }
    // The reference keeps the instance alive while the task waits, even if its other owners let go
    // of it.
    SmartPtr<PluginInstance> self(this);
    mHost->asyncExec([self, call = std::move(call)] {
        if (self->getProcessingState() != STATE_DESTROYED)
            call();
    });
}

void PluginInstance::onInstanceReady()
{
    // Must come first: with mReady still false, queueNotification would drop the held messages and
    // publishRemoteControls would put the controls back into storage.
    mReady.store(true, std::memory_order_release);
    std::vector<String> messages;
    messages.swap(mPendingMisbehaviourMessages);
    for (const String& message : messages)
        queueNotification(makeRef<PluginMisbehavingNotification>(message));
    SmartPtr<RemoteControls> stored = std::exchange(mStoredRemoteControls, nullptr);
    // Something is always published: if the plug-in described no controls before readiness, an
    // empty set goes out.
    publishRemoteControls(stored ? std::move(stored) : makeRef<RemoteControls>());
}

void PluginInstance::destroyPlugin()
{
    if (mHost->isTracing())
        mHost->trace(String("PluginHost: Destroying plugin with id ") + String::valueOf(mInstanceId));
    mDestroying = true;
    // Processing has to end before close. callStopProcessing sets STATE_STOPPED, and
    // STATE_DESTROYED replaces it only after close has returned, so tasks and flushes that check
    // for it see the end of the teardown, not its start.
    if (getProcessingState() == STATE_PROCESSING) {
        callStopProcessing();
        mAudioContext = nullptr;
    }
    close();
    mProcessingState.store(STATE_DESTROYED, std::memory_order_release);
}

namespace {

// The calling thread's id, asked of the system once per thread: a system
// call per processing call would cost more than an in-process call itself.
// (Nothing here forks and goes on running, which would keep a stale id.)
uint32_t callingThreadId() VANTOR_NONBLOCKING
{
    thread_local const uint32_t id = base::core::currentThreadId();
    return id;
}

// Records the calling thread in the slot while it lives.
class ProcessingThread {
public:
    explicit ProcessingThread(std::atomic<uint32_t>& slot) VANTOR_NONBLOCKING : mSlot(slot)
    {
        // The slot holds a thread id just for the length of one processing call and 0 otherwise,
        // so other threads can tell whether a call is under way and on which thread.
        mSlot.store(callingThreadId(), std::memory_order_release);
    }
    ~ProcessingThread() VANTOR_NONBLOCKING { mSlot.store(0, std::memory_order_release); }
    ProcessingThread(const ProcessingThread&) = delete;
    ProcessingThread& operator=(const ProcessingThread&) = delete;

private:
    std::atomic<uint32_t>& mSlot;
};

// The armed "simulate-audio-crash" (armed only in plug-in host processes):
// the process ends here.
void crashIfArmed(std::atomic<bool>& armed) VANTOR_NONBLOCKING
{
    if (armed.load(std::memory_order_relaxed)) [[unlikely]] {
        const base::core::RealtimeChecksOff off;
        // Raising a signal is not a realtime operation, so the checks are lifted, but only on this
        // branch.
        std::raise(SIGSEGV);
    }
}

} // namespace

void PluginInstance::callStartProcessing()
{
    const ProcessingThread thread(mProcessingThreadId);
    crashIfArmed(mSimulateAudioCrash);
    startProcessing();
    // Stored after startProcessing returns, so that no other thread sees STATE_PROCESSING while
    // the plug-in is still starting. callStopProcessing likewise reports STATE_STOPPED only once
    // the plug-in has stopped.
    mProcessingState.store(STATE_PROCESSING, std::memory_order_release);
}

int32_t PluginInstance::callProcess(int32_t frames, bool inputActive, bool realtime)
{
    const ProcessingThread thread(mProcessingThreadId);
    crashIfArmed(mSimulateAudioCrash);
    return process(frames, inputActive, realtime);
}

void PluginInstance::callStopProcessing()
{
    const ProcessingThread thread(mProcessingThreadId);
    crashIfArmed(mSimulateAudioCrash);
    stopProcessing();
    mProcessingState.store(STATE_STOPPED, std::memory_order_release);
}

// ---- vendor quirks and reports

void PluginInstance::detectVendorQuirks()
{
    String vendor;
    getVendor(vendor);
    mIgnoreEqualLatency = isVendor(vendor, "u-he");
    // Atomic, unlike the flag above, because editFromPlugin reads it on whatever thread the
    // plug-in calls from.
    mIgnoreValueChangesOutsideEdits.store(isVendor(vendor, "acqua"), std::memory_order_release);
}

// Only marks the change; the restart request follows from the next idle or queued notification.
// Reports are ignored once the plug-in has been caught sending too many empty changes, or, for the
// vendor with that quirk, when the latency equals the one in the current IO state.
void PluginInstance::onLatencyChangedByPlugin()
{
    if (mIgnoreIOChanges)
        return;
    if (mIgnoreEqualLatency && mIOState && mIOState->mLatency == getLatency())
        return;
    mLatencyChanged = true;
}

void PluginInstance::markModified()
{
    runOnMainThread([this] { queueNotification(makeRef<PluginModifiedNotification>()); });
}

void PluginInstance::requestTransportPlay()
{
    runOnMainThread([this] { queueNotification(makeRef<TransportPlayRequest>()); });
}

void PluginInstance::reportMisbehaviour(const String& message)
{
    String vendor, name;
    getVendor(vendor);
    getName(name);
    base::core::report(vendor + String(" ") + name + String(" is misbehaving: ") + message);
    // Before readiness the message is held for onInstanceReady, but only on the main thread, since
    // the pending list belongs to it. Elsewhere the line on the error stream is the only trace of
    // an early report.
    if (isReady())
        runOnMainThread([this, message] { queueNotification(makeRef<PluginMisbehavingNotification>(message)); });
    else if (mHost->isMainThread())
        mPendingMisbehaviourMessages.push_back(message);
}

// ---- parameter edits and values

void PluginInstance::beginParameterEdit(int32_t index, int32_t /*id*/) { markEdit(index, true); }

void PluginInstance::endParameterEdit(int32_t index, int32_t /*id*/) { markEdit(index, false); }

// Tracks whether a parameter is being edited and forwards only real transitions. For begin, begin,
// end, end, the first begin and the first end are queued, while the second of each is reported as
// misbehaviour.
void PluginInstance::markEdit(int32_t index, bool begin)
{
    PluginParameterInfo* info = findParameterByIndex(index);
    if (info == nullptr)
        return;
    // The edit state is updated even while notifications are suppressed, so a later end still
    // finds its begin.
    if (info->mInEdit != begin) {
        info->mInEdit = begin;
        if (!mSuppressNotifications)
            queueNotification(makeRef<BeginOrEndEditParameterNotification>(info->mListPosition, begin));
        return;
    }
    // One flag per kind of mistake keeps a plug-in that repeats it from flooding the error stream.
    bool& reported = begin ? mReportedNestedBegin : mReportedEndWithoutBegin;
    if (reported)
        return;
    reported = true;
    reportMisbehaviour(String(begin ? "Sent nested begin parameter edits" : "Sent end parameter edit without a begin"));
}

void PluginInstance::parameterValueChanged(int32_t index, int32_t /*id*/, double value)
{
    const PluginParameterInfo* info = findParameterByIndex(index);
    if (info == nullptr || mSuppressNotifications)
        return;
    // Within an edit a value always passes. Outside one it is dropped if the vendor quirk asks for
    // that, or if a pending change of all values or of the list will deliver the current values
    // anyway.
    if (!info->mInEdit && (mIgnoreValueChangesOutsideEdits.load(std::memory_order_acquire) || mParameterValuesChanged ||
                           mParameterListChanged))
        return;
    queueNotification(makeRef<UpdateParameterNotification>(info->mListPosition, value));
}

void PluginInstance::beginEditFromPlugin(int32_t index, int32_t id) { editFromPlugin(index, id, true); }

void PluginInstance::endEditFromPlugin(int32_t index, int32_t id) { editFromPlugin(index, id, false); }

void PluginInstance::editFromPlugin(int32_t index, int32_t id, bool begin)
{
    if (mDropBeginEndEdits.load(std::memory_order_acquire))
        return;
    // For the vendor with this quirk, begin and end count only when they come on the main thread.
    // Dropping them elsewhere also means that no edit opens, so parameterValueChanged filters the
    // values belonging to them.
    if (!mHost->isMainThread() && mIgnoreValueChangesOutsideEdits.load(std::memory_order_acquire))
        return;
    runOnMainThread([this, index, id, begin] {
        if (begin)
            beginParameterEdit(index, id);
        else
            endParameterEdit(index, id);
    });
}

void PluginInstance::parameterValueChangedFromPlugin(int32_t index, int32_t id, double value)
{
    runOnMainThread([this, index, id, value] { parameterValueChanged(index, id, value); });
}

// ---- remote controls

void PluginInstance::beginRemoteControls()
{
    // Starts from an empty set and discards one left unfinished. Pages and controls are then added
    // in order, and nothing is published until endRemoteControls.
    mRemoteControlsBuilder = makeRef<RemoteControls>();
    mCurrentRemoteControlsPage.reset();
    mCurrentRemoteControl.reset();
}

void PluginInstance::addRemoteControlsPage(const String& name)
{
    if (!mRemoteControlsBuilder)
        mRemoteControlsBuilder = makeRef<RemoteControls>();
    mCurrentRemoteControlsPage = makeRef<RemoteControlsPage>(name);
    // The page is shared between the set and mCurrentRemoteControlsPage, so controls added later
    // still reach it.
    mRemoteControlsBuilder->mPages.push_back(mCurrentRemoteControlsPage);
}

void PluginInstance::addRemoteControl(int32_t slot, int32_t parameterId)
{
    if (!mCurrentRemoteControlsPage)
        addRemoteControlsPage(String());
    // Becomes the current control before the checks, even if it is then ignored. A caller that
    // sets its name afterwards, as simulateRemoteControls does, thus never renames the previous
    // control.
    mCurrentRemoteControl = makeRef<RemoteControl>(slot, parameterId);
    // The cast covers negative slots with the same comparison: -1 becomes 4294967295. It also
    // keeps the check below from ever seeing an invalid slot.
    if (static_cast<uint32_t>(slot) >= RemoteControl::SLOTS) {
        base::core::report(String("Ignoring remote control in slot >= 9"));
        return;
    }
    auto& controls = mCurrentRemoteControlsPage->mControls;
    if (std::any_of(controls.begin(), controls.end(), [slot](const auto& c) { return c->mSlot == slot; })) {
        base::core::report(String("Ignoring multiple remote controls in the same slot"));
        return;
    }
    controls.push_back(mCurrentRemoteControl);
}

void PluginInstance::endRemoteControls()
{
    if (!mRemoteControlsBuilder)
        return;
    // Taking the set out of the builder makes a second end without new pages do nothing. The
    // lambda shares ownership, so the set survives until the main thread publishes it.
    SmartPtr<RemoteControls> built = std::exchange(mRemoteControlsBuilder, nullptr);
    mCurrentRemoteControlsPage.reset();
    mCurrentRemoteControl.reset();
    runOnMainThread([this, built] { publishRemoteControls(built); });
}

void PluginInstance::publishRemoteControls(SmartPtr<RemoteControls> controls)
{
    if (!controls)
        return;
    // Before readiness only the latest set is kept; a newer one replaces it, and onInstanceReady
    // publishes what is left.
    if (!isReady()) {
        mStoredRemoteControls = std::move(controls);
        return;
    }
    controls->resolveParameters(*this);
    queueNotification(makeRef<SetRemoteControlsNotification>(std::move(controls)));
}

void PluginInstance::selectRemoteControlsPage(int32_t index)
{
    if (isReady())
        queueNotification(makeRef<SetSelectedRemoteControlsPageIndexNotification>(index));
}

void PluginInstance::simulateRemoteControls(int32_t pageSize)
{
    // The page size is a divisor below, so zero must not get through.
    if (pageSize <= 0)
        return;
    beginRemoteControls();
    for (size_t i = 0; i < mParameters.size(); ++i) {
        const PluginParameterInfo& parameter = *mParameters[i];
        const auto position = static_cast<int32_t>(i);
        // With ten parameters and four per page, position 9 gives page 2 and slot 1, the second
        // control on "Page 3". Slot 0 starts each new page.
        const int32_t page = position / pageSize;
        const int32_t slot = position % pageSize;
        if (slot == 0) {
            const String number = String::valueOf(page + 1);
            addRemoteControlsPage(String("Page ") + number);
            mCurrentRemoteControlsPage->mTags.push_back(String("tag") + number);
        }
        addRemoteControl(slot, parameter.mId);
        mCurrentRemoteControl->mName = parameter.mName;
    }
    endRemoteControls();
}

// ---- the restart handshake

void PluginInstance::readyToRestartProcessing(bool& parametersChanged)
{
    // Keeps queueNotification from handling pending changes in the middle of the restart, while
    // the flags are only partly settled.
    const FlagScope inStateChanges(mInStateChanges, true);
    mHost->trace(String("PluginHost: Ready to restart audio processing"));
    // The flags are copied before the plug-in is called: one that was clear here and gets raised
    // during the restart is not cleared at the end, and so leads to another round.
    const bool listChanged = mParameterListChanged;
    const bool valuesChanged = mParameterValuesChanged;
    const bool busesChanged = mIOBusesChanged;
    const bool latencyChanged = mLatencyChanged;

    restartProcessing();
    // These point into the context owned by the current IO state, which refreshIOState is about to
    // replace.
    mAudioContext = nullptr;
    mNativeAudioContext = nullptr;
    mRestartRequested = false;
    // Holds the old state for the comparison below, after mIOState has moved on to the new one.
    const SmartPtr<PluginIOState> previous = mIOState;

    parametersChanged = listChanged || valuesChanged;
    if (parametersChanged)
        rebuildParameterList();
    refreshIOState();

    // Counts restarts that changed neither layout nor latency. A real change sets the count back
    // to 0, the first empty one records the time, and the one that reaches NO_OP_CHANGE_LIMIT is
    // judged by the time since then. If that was too short, later latency reports are ignored;
    // otherwise counting starts over. Restarts with parameter changes are left out, as they had a
    // reason of their own.
    if (!mIgnoreIOChanges && !parametersChanged && previous) {
        if (previous->mLatency != mIOState->mLatency || !PluginIOState::sameLayout(*previous, *mIOState)) {
            mNoOpChangeCount = 0;
        } else if (++mNoOpChangeCount == 1) {
            mFirstNoOpChangeTime = mHost->getMonotonicMillis();
        } else if (mNoOpChangeCount == NO_OP_CHANGE_LIMIT) {
            mNoOpChangeCount = 0;
            if (mHost->getMonotonicMillis() - mFirstNoOpChangeTime < NO_OP_CHANGE_WINDOW_MILLIS) {
                reportMisbehaviour(String(NO_OP_CHANGES_MESSAGE));
                mIgnoreIOChanges = true;
            }
        }
    }

    if (busesChanged) {
        mIOBusesChanged = false;
        // The fresh IO state already carries the current names, so a separate check for renamed
        // buses is no longer needed.
        mIOBusNamesChanged = false;
    }
    if (latencyChanged)
        mLatencyChanged = false;
    if (listChanged)
        mParameterListChanged = false;
    if (valuesChanged)
        mParameterValuesChanged = false;
}

// ---- debug actions

void PluginInstance::invokeDebugAction(const String& name)
{
    if (name == "simulate-crash") {
        simulateCrash("simulate-crash");
    } else if (name == "simulate-audio-crash") {
        // Only arms the crash; it happens on the audio thread at the next start, process or stop
        // call.
        if (PluginHost::isPluginHostProcess())
            mSimulateAudioCrash.store(true, std::memory_order_relaxed);
        else
            simulateCrash("simulate-audio-crash");
    } else if (name == "simulate-parameter-values-changed") {
        if (!mSuppressNotifications)
            mParameterValuesChanged = true;
    } else if (name == "simulate-parameter-list-changed") {
        mParameterListChanged = true;
    } else if (name == "reverse-parameters") {
        // The switch takes effect when the restart calls rebuildParameterList, not here. The same
        // holds for the count of hidden parameters.
        mReverseParameters = !mReverseParameters;
        mParameterListChanged = true;
    } else if (name == "simulate-hang") {
        simulateHang();
    } else if (name == "simulate-delete-first-param") {
        ++mHiddenLeadingParameters;
        mParameterListChanged = true;
    } else if (name == "simulate-re-add-first-param") {
        if (mHiddenLeadingParameters > 0) {
            --mHiddenLeadingParameters;
            mParameterListChanged = true;
        }
    } else if (name == "enable-tracing") {
        mHost->setTracing(true);
    } else if (name == "disable-tracing") {
        mHost->setTracing(false);
    } else if (name == "simulate-missing-begin-end-edit") {
        mDropBeginEndEdits.store(!mDropBeginEndEdits.load(std::memory_order_relaxed), std::memory_order_release);
    } else if (name == "simulate-remote-controls-for-all-params8") {
        simulateRemoteControls(8);
    } else if (name == "simulate-remote-controls-for-all-params4") {
        simulateRemoteControls(4);
    } else if (name == "simulate-select-first-remote-controls-page") {
        selectRemoteControlsPage(0);
    }
}

void PluginInstance::simulateCrash(const char* action)
{
    if (!PluginHost::isPluginHostProcess()) {
        base::core::report(String("PluginHost: Ignoring the debug action ") + String(action) +
                           String(" outside a plug-in host process"));
        return;
    }
    std::raise(SIGSEGV);
}

void PluginInstance::simulateHang()
{
    if (!PluginHost::isPluginHostProcess()) {
        base::core::report(
            String("PluginHost: Ignoring the debug action simulate-hang outside a plug-in host process"));
        return;
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// ---- editor window

void PluginInstance::setWindowTitle(const String& title)
{
    if (mWindow)
        mWindow->setTitle(title);
}

int32_t PluginInstance::centred(int32_t start, int32_t area, int32_t extent)
{
    // Start 100, area 1000 and extent 400 give 400. An extent larger than the area gives start
    // itself, so the near edge stays visible. The 64-bit arithmetic prevents overflow before the
    // clamp.
    return saturated(int64_t{start} + std::max<int64_t>(0, (int64_t{area} - extent) / 2));
}

void PluginInstance::openEditor(int64_t parent, bool activate, const String& title, bool hasPosition, int32_t x,
                                int32_t y, bool hasSize, int32_t width, int32_t height, double scale, int32_t areaX,
                                int32_t areaY, int32_t areaWidth, int32_t areaHeight)
{
    if (mWindow)
        return;
    if (mHost->convertsDpi()) {
        const DpiFunctions& dpi = mHost->getDpiFunctions();
        if (hasPosition)
            dpi.physicalToLogical(0, x, y);
        // The conversion takes points, not extents, so the far corner is computed first, while
        // areaX and areaY are still physical. If the conversion halves coordinates, x 200 with
        // width 800 becomes 100 to 500, thus width 400.
        int32_t right = saturated(int64_t{areaX} + areaWidth);
        int32_t bottom = saturated(int64_t{areaY} + areaHeight);
        dpi.physicalToLogical(0, areaX, areaY);
        dpi.physicalToLogical(0, right, bottom);
        areaWidth = saturated(int64_t{right} - areaX);
        areaHeight = saturated(int64_t{bottom} - areaY);
    }

    prepareEditor();
    const bool canResize = canResizeEditor();
    const FlagScope suppress(mSuppressWindowNotifications, true);

    int32_t size[2] = {DEFAULT_EDITOR_WIDTH, DEFAULT_EDITOR_HEIGHT};
    // The scale is set before the editor is asked for its size, so that the answer can take it
    // into account.
    setEditorScale(scale);
    int32_t editorSize[2] = {0, 0};
    // A size from the host counts only if the editor can take it on; otherwise the editor's own
    // size wins, and the defaults remain if it reports none.
    if (hasSize && canResize) {
        size[0] = width;
        size[1] = height;
    } else if (getEditorSize(editorSize)) {
        size[0] = editorSize[0];
        size[1] = editorSize[1];
    } else {
        base::core::report(String("Could not get initial size of plugin before opening window"));
    }

    bool isCentred = false;
    if (!hasPosition) {
        x = centred(areaX, areaWidth, size[0]);
        y = centred(areaY, areaHeight, size[1]);
        isCentred = true;
    }

    mWindow = PluginWindow::create(*mHost, *this, static_cast<uint64_t>(parent), x, y, size[0], size[1]);
    if (!mWindow) {
        base::core::report(String("PluginHost: Could not create a window for the plugin editor"));
        return;
    }
    // The window's real scale factor may differ from the one passed in, so it replaces that before
    // the editor is attached.
    setEditorScale(static_cast<double>(mWindow->getScaleFactor()));
    attachEditor();
    if (!mWindow->isEditorAttached()) {
        // Dropping the window lets a later openEditor try again; as long as mWindow is set, the
        // method returns at once.
        mWindow.reset();
        return;
    }

    // A resizable editor is fitted to the window. If that is impossible or refused, the window is
    // fitted to the editor instead.
    if (!canResize || !resizeEditor(mWindow->getWidth(), mWindow->getHeight())) {
        int32_t wanted[2] = {0, 0};
        if (!getEditorSize(wanted)) {
            base::core::report(String("Could not get plugin size after attaching to window"));
        } else if (wanted[0] != mWindow->getWidth() || wanted[1] != mWindow->getHeight()) {
            if (mHost->isTracing())
                mHost->trace(String("Plugin wants different window size after attaching: ") +
                             String::valueOf(wanted[0]) + String(", ") + String::valueOf(wanted[1]));
            resizeWindowFromPlugin(wanted[0], wanted[1]);
        }
        // Only a position chosen here is corrected, never one from the host. In an area 1600 wide
        // starting at 0, a guessed width of 800 gave x 400; an actual width of 600 moves it to
        // 500.
        if (isCentred && (mWindow->getWidth() != size[0] || mWindow->getHeight() != size[1]))
            mWindow->setPosition(centred(areaX, areaWidth, mWindow->getWidth()),
                                 centred(areaY, areaHeight, mWindow->getHeight()));
    }

    mWindow->setTitle(title);
    mWindow->show();
    if (activate)
        mWindow->activate();
    mHiddenByHost = false;
}

void PluginInstance::resizeWindowFromPlugin(int32_t width, int32_t height)
{
    if (!mWindow)
        return;
    // Lets onWindowResized tell this change from one made by the user: the size is not handed back
    // to the editor that asked for it, and the notification is marked accordingly.
    const FlagScope fromPlugin(mResizingFromPlugin, true);
    mWindow->storeSize(width, height);
    mWindow->setSize(width, height);
}

void PluginInstance::onWindowMoved(int32_t x, int32_t y)
{
    if (mSuppressWindowNotifications || mHiddenByHost)
        return;
    // The host works in physical coordinates, so this reverses the conversion that openEditor
    // applied to the position.
    if (mHost->convertsDpi())
        mHost->getDpiFunctions().logicalToPhysical(0, x, y);
    queueNotification(makeRef<PluginWindowMovedNotification>(x, y));
}

void PluginInstance::onWindowResized(int32_t width, int32_t height)
{
    if (mSuppressWindowNotifications)
        return;
    const auto inRange = [](int32_t extent) {
        return extent >= MINIMUM_WINDOW_EXTENT && extent <= MAXIMUM_WINDOW_EXTENT;
    };
    if (!inRange(width) || !inRange(height))
        return;
    if (!mResizingFromPlugin)
        editorSizeChanged(width, height);
    // The last argument is true when the change did not come from the plug-in. For an editor of
    // fixed size the host is told nothing.
    if (canResizeEditor())
        queueNotification(makeRef<PluginWindowSizedNotification>(width, height, !mResizingFromPlugin));
}

void PluginInstance::editorKeyFromWindow(bool down, int32_t character, int32_t keyCode, int32_t modifiers)
{
    // The character is available to the key handlers through the member only during this call. The
    // destructor clears it even if a handler throws, so a later key cannot pick up an old
    // character.
    struct Restore {
        int32_t& character;
        ~Restore() { character = 0; }
    } restore{mEditorKeyCharacter};
    mEditorKeyCharacter = character;
    if (down)
        editorKeyDown(keyCode, modifiers);
    else
        editorKeyUp(keyCode, modifiers);
}

void PluginInstance::hideEditorForHost()
{
    if (!mWindow || mHiddenByHost)
        return;
    // Set before hiding, so that moves the window reports while it disappears are not passed on as
    // the user's.
    mHiddenByHost = true;
    mWindow->hide();
}

void PluginInstance::showEditorForHost()
{
    // Reveals only what hideEditorForHost hid. The window may have gone in the meantime, in which
    // case just the flag is cleared.
    if (!mHiddenByHost)
        return;
    // Showing can make the window report its position and size again; these reports are held back
    // because nothing changed for the host.
    mSuppressWindowNotifications = true;
    if (mWindow)
        mWindow->show();
    mSuppressWindowNotifications = false;
    mHiddenByHost = false;
}

} // namespace pluginhost
