/*
 * Implements both directions of the host protocol's messages and what each request does on the
 * host. A request is written by its writeBody, rebuilt on the host as an empty object by
 * createPluginHostRequest, filled by readBody and then executed; a reply is written by write and
 * rebuilt by the readReply of the request it answers. Fields are matched by position, so each
 * reader has to take them in exactly the order and widths its writer used. Failures that a request
 * expects are answered with sendError or sendErrorMessage, followed by a return so that no
 * ordinary reply goes out as well. Creating and destroying an instance are the order-sensitive
 * parts: they decide what is in the host's registry and when the engine hears of it.
 */
#include "pluginhost/core/PluginHostRequests.h"

#include "base/core/object/Exception.h"
#include "base/core/system/FileSystem.h"
#include "base/core/system/Report.h"
#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginInstance.h"

#include <cmath>
#include <exception>

namespace pluginhost {

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;

// "<name>" and the parts joined by ", ", then ")"; name carries the "(".
template <typename... Parts>
String traceCall(const char* name, const Parts&... parts)
{
    // Called with "SetCurrentProgram(", 3 and 7 it yields "SetCurrentProgram(3, 7)"; with the name
    // alone the fold is empty and only the bracket is closed.
    NotificationTrace trace;
    trace << name;
    // Empty for the first part and ", " from then on. The comma operator evaluates left to right,
    // so the separator changes only after it has been written once.
    const char* separator = "";
    ((trace << separator << parts, separator = ", "), ...);
    trace << ")";
    return trace.take();
}

// The parameter of an index in the instance's index table; null for a
// negative index, one beyond the table or an empty entry.
PluginParameterInfo* parameterOrError(PluginInstanceRequest& request, PluginInstance& instance, int32_t index)
{
    // A null result means the request has already been answered with the error, so a caller must
    // return without sending anything else.
    if (PluginParameterInfo* info = instance.findParameterByIndex(index))
        return info;
    request.sendErrorMessage(String("Invalid parameter index ") + String::valueOf(index));
    return nullptr;
}

} // namespace

// ---- replies

CreatePluginInstanceReply::CreatePluginInstanceReply(bool hasEditor, int32_t instanceId, int32_t latency,
                                                     SmartPtr<PluginInstanceState> state,
                                                     SmartPtr<PluginIOState> ioState)
    : mHasEditor(hasEditor),
      mInstanceId(instanceId),
      mLatency(latency),
      mState(std::move(state)),
      mIOState(std::move(ioState))
{
}

// The wire order is id, latency, editor flag, which differs from the parameter order of the other
// constructor. The two states read the rest of the stream one after the other, so the instance
// state must take exactly its own bytes or the IO state starts at the wrong place.
CreatePluginInstanceReply::CreatePluginInstanceReply(base::core::AbstractInputStream& in)
{
    wire::readFields(in, mInstanceId, mLatency, mHasEditor);
    mState = makeRef<PluginInstanceState>(in);
    mIOState = makeRef<PluginIOState>(in);
}

// No flag tells whether a state is present, so both have to be set before the reply is written.
void CreatePluginInstanceReply::write(base::core::OutputStream& out) const
{
    wire::writeFields(out, mInstanceId, mLatency, mHasEditor);
    mState->write(out);
    mIOState->write(out);
}

// The instance id is not in the body; the caller passes the one of the request being answered.
ReadyToRestartProcessingReply::ReadyToRestartProcessingReply(int32_t instanceId, base::core::AbstractInputStream& in)
    : mInstanceId(instanceId)
{
    // The flag announces the optional instance state. When it is false mState stays null and the
    // IO state follows directly.
    if (in.readBool())
        mState = makeRef<PluginInstanceState>(in);
    mIOState = makeRef<PluginIOState>(in);
}

void ReadyToRestartProcessingReply::write(base::core::OutputStream& out) const
{
    // Written even when there is no state, because the reader decides by this flag what the next
    // bytes are.
    out.writeBool(static_cast<bool>(mState));
    if (mState)
        mState->write(out);
    mIOState->write(out);
}

// Takes only the fields common to both parameter answers and leaves the stream at the result,
// which the derived constructor reads next.
ParameterRelatedReply::ParameterRelatedReply(int32_t instanceId, base::core::AbstractInputStream& in)
    : mInstanceId(instanceId)
{
    wire::readFields(in, mParameterIndex, mParameterPosition, mParameterId);
}

void ParameterRelatedReply::write(base::core::OutputStream& out) const
{
    wire::writeFields(out, mParameterIndex, mParameterPosition, mParameterId);
}

// The derived class supplies the name, here without the bracket that traceCall expects, and a
// result that brings its own comma. Instance 3, index 5, position 2, id 40 and the text "-6 dB"
// give "ComputeParameterTextFromNormalizedValue(3, 5, 2, 40, -6 dB)".
String ParameterRelatedReply::toString() const
{
    base::core::StringBuilder text;
    text.append(getName()).append("(");
    text.appendInt(mInstanceId).append(", ").appendInt(mParameterIndex).append(", ");
    text.appendInt(mParameterPosition).append(", ").appendInt(mParameterId);
    appendResult(text);
    text.append(")");
    return text.toString();
}

// A base class is initialised before the members, so the three parameter fields are read before
// the text, matching the order in write.
ComputeParameterTextFromNormalizedValueReply::ComputeParameterTextFromNormalizedValueReply(
    int32_t instanceId, base::core::AbstractInputStream& in)
    : ParameterRelatedReply(instanceId, in), mText(wire::readString(in))
{
}

void ComputeParameterTextFromNormalizedValueReply::write(base::core::OutputStream& out) const
{
    ParameterRelatedReply::write(out);
    out.writeString(mText);
}

// Relies on the same initialisation order: base fields first, then the double.
ComputeParameterNormalizedValueFromTextReply::ComputeParameterNormalizedValueFromTextReply(
    int32_t instanceId, base::core::AbstractInputStream& in)
    : ParameterRelatedReply(instanceId, in), mValue(in.readDouble())
{
}

void ComputeParameterNormalizedValueFromTextReply::write(base::core::OutputStream& out) const
{
    ParameterRelatedReply::write(out);
    out.writeDouble(mValue);
}

// ---- the destroy sequence

void runDestroySequence(PluginHost& host, PluginInstance& instance)
{
    // The registry may hold the last other reference, so this one keeps the instance alive until
    // the function ends. After the return a caller must no longer count on the instance being
    // there.
    const SmartPtr<PluginInstance> held(&instance);
    // An exception from here goes to the caller before the instance is removed from the registry.
    // Creation uses discardInstance instead, where a failed destroy is reported and the removal
    // still follows.
    instance.destroyPlugin();
    host.removePluginInstance(instance.getInstanceId());
}

namespace {

// The destroy sequence of an instance whose creation failed; a failure of
// its own is reported, and the instance leaves the registry in any case.
void discardInstance(PluginHost& host, PluginInstance& instance)
{
    // Keeps the instance alive across its removal from the registry, whatever references the
    // caller holds.
    const SmartPtr<PluginInstance> held(&instance);
    // This runs while another error is being handled. Reporting the destroy failure instead of
    // passing it on lets the original error be the one that reaches the engine.
    try {
        instance.destroyPlugin();
    } catch (const base::core::Exception& e) {
        base::core::report(String("PluginHost: Could not destroy the failed instance: ") + e.getMessage());
    } catch (const std::exception& e) {
        base::core::report(String("PluginHost: Could not destroy the failed instance: ") + String(e.what()));
    }
    host.removePluginInstance(instance.getInstanceId());
}

} // namespace

// ---- requests

void CreatePluginInstanceRequest::execute(PluginHost& host)
{
    // Comes before the attempt itself, so the handler is told even when the creation then fails.
    mHandler->beginCreateInstance();
    SmartPtr<PluginInstance> instance;
    try {
        instance = host.createPluginInstance(mInstanceId, mApi, mLocation, mPluginId);
    } catch (const base::core::Exception& e) {
        // No instance was handed back, so there is nothing to discard here.
        sendError(String("Could not create plugin instance"), e);
        return;
    }
    // From here on a failure destroys the instance again before the error
    // leaves: an instance the engine never hears of must not stay behind.
    try {
        // Has to precede resume and the preset load, which can already cause changes. The engine
        // learns the result from the reply, which carries the complete state.
        instance->setNotificationsSuppressed(true);
        instance->resume();
        if (!mInitialState.isEmpty()) {
            host.trace(String("PluginHost: Loading initial plugin state: ") + mInitialState);
            try {
                // Any base Exception counts as a failed load here, whereas LoadPresetRequest
                // handles IOException only. Other exception types fall through to the outer
                // handler, which discards the instance too.
                instance->loadPreset(mInitialState);
            } catch (const base::core::Exception& e) {
                // Discarding comes first, so the instance is already out of the registry when the
                // engine receives the error. The return below then ends the request with this
                // single answer.
                discardInstance(host, *instance);
                sendError(String("Could not load initial plugin state"), e);
                return;
            }
        }
        // Resuming or loading the preset may have set these flags. The restart is done now, before
        // the parameter list and the IO state are collected, so that the reply describes the
        // plug-in after it.
        if (instance->mParameterListChanged || instance->mIOBusesChanged || instance->mLatencyChanged) {
            host.trace(String("PluginHost: Plugin needs to restart processing during initialization"));
            instance->restartProcessing();
        }
        // Must follow the preset load and the restart, since either can change which parameters
        // exist.
        instance->rebuildParameterList();
        instance->setHandler(mHandler);
        instance->refreshIOState();
    } catch (...) {
        // Covers whatever the preset handler did not take. The rethrow leaves the answer to the
        // edge of PluginHostRequest::run, so nothing is sent from here.
        discardInstance(host, *instance);
        throw;
    }
    // The reply built below already contains the names, buses, parameters and latency as they are
    // now. The flags are cleared before notifications are allowed again, so these changes do not
    // remain marked as pending.
    instance->mIOBusesChanged = false;
    instance->mIOBusNamesChanged = false;
    instance->mParameterListChanged = false;
    instance->mParameterValuesChanged = false;
    instance->mLatencyChanged = false;
    instance->setNotificationsSuppressed(false);
    // Both states are taken from the instance at this point, after all initialisation steps, and
    // the reply is sent before onInstanceReady is called.
    sendReply(makeRef<CreatePluginInstanceReply>(instance->hasEditor(), instance->getInstanceId(),
                                                 instance->getLatency(), makeRef<PluginInstanceState>(*instance),
                                                 SmartPtr<PluginIOState>(instance->getIOState())));
    instance->onInstanceReady();
}

void CreatePluginInstanceRequest::readBody(base::core::AbstractInputStream& in)
{
    // This class does not derive from PluginInstanceRequest, so it reads and writes the instance
    // id itself.
    mInstanceId = in.readInt32();
    // Kept as int32 in memory but a single byte in the body, hence read separately instead of
    // through readFields with the other members.
    mApi = in.readByte();
    wire::readFields(in, mLocation, mPluginId, mInitialState);
}

void CreatePluginInstanceRequest::writeBody(base::core::OutputStream& out) const
{
    out.writeInt32(mInstanceId);
    out.writeByte(mApi);
    wire::writeFields(out, mLocation, mPluginId, mInitialState);
}

// Unlike the other replies this one carries its instance id in the body, so nothing is taken from
// the request.
SmartPtr<PluginHostReply> CreatePluginInstanceRequest::readReply(base::core::AbstractInputStream& in)
{
    return makeRef<CreatePluginInstanceReply>(in);
}

String CreatePluginInstanceRequest::toString() const
{
    // The trace puts the initial state before the plug-in id, the reverse of the wire order, and
    // leaves out the api.
    return traceCall("CreatePluginInstance(", mInstanceId, mLocation, mInitialState, mPluginId);
}

void DestroyPluginInstanceRequest::executeOnInstance(PluginInstance& instance)
{
    runDestroySequence(mHandler->getHost(), instance);
}

String DestroyPluginInstanceRequest::toString() const { return traceCall("DestroyPluginInstance(", mInstanceId); }

OpenGUIRequest::OpenGUIRequest(int32_t instanceId, int64_t parentWindow, bool activate, const String& title,
                               bool positionKnown, int32_t x, int32_t y, bool sizeKnown, int32_t width, int32_t height,
                               double scale, int32_t displayX, int32_t displayY, int32_t displayWidth,
                               int32_t displayHeight)
    : PluginInstanceRequest(instanceId),
      mParentWindow(parentWindow),
      mActivate(activate),
      mTitle(title),
      mPositionKnown(positionKnown),
      mX(x),
      mY(y),
      mSizeKnown(sizeKnown),
      mWidth(width),
      mHeight(height),
      mScale(scale),
      mDisplayX(displayX),
      mDisplayY(displayY),
      mDisplayWidth(displayWidth),
      mDisplayHeight(displayHeight)
{
}

// The values are passed on together with their flags, so openEditor also receives the placeholders
// of an unknown position or size and has to go by the flags.
void OpenGUIRequest::executeOnInstance(PluginInstance& instance)
{
    instance.openEditor(mParentWindow, mActivate, mTitle, mPositionKnown, mX, mY, mSizeKnown, mWidth, mHeight, mScale,
                        mDisplayX, mDisplayY, mDisplayWidth, mDisplayHeight);
}

void OpenGUIRequest::readBody(base::core::AbstractInputStream& in)
{
    PluginInstanceRequest::readBody(in);
    wire::readFields(in, mParentWindow, mActivate, mTitle, mPositionKnown);
    // Set before the flag is tested, so a request without a position holds defined values. The
    // flag alone tells the cases apart, because 0, 0 can also be a real position.
    mX = mY = 0;
    if (mPositionKnown)
        wire::readFields(in, mX, mY);
    mSizeKnown = in.readBool();
    // With neither position nor size known the body goes from the title to two false flags and
    // then straight to the scale; x and y stay 0, width and height stay -1.
    mWidth = mHeight = -1;
    if (mSizeKnown)
        wire::readFields(in, mWidth, mHeight);
    wire::readFields(in, mScale, mDisplayX, mDisplayY, mDisplayWidth, mDisplayHeight);
}

void OpenGUIRequest::writeBody(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeBody(out);
    wire::writeFields(out, mParentWindow, mActivate, mTitle, mPositionKnown);
    // The condition must mirror the one in readBody. Writing the coordinates with a false flag
    // would make the reader take the first bytes of x as the size flag.
    if (mPositionKnown)
        wire::writeFields(out, mX, mY);
    out.writeBool(mSizeKnown);
    if (mSizeKnown)
        wire::writeFields(out, mWidth, mHeight);
    wire::writeFields(out, mScale, mDisplayX, mDisplayY, mDisplayWidth, mDisplayHeight);
}

String OpenGUIRequest::toString() const
{
    return traceCall("OpenGUI(", mInstanceId, mParentWindow, mActivate, mTitle, mPositionKnown, mX, mY, mSizeKnown,
                     mWidth, mHeight, mScale, mDisplayX, mDisplayY, mDisplayWidth, mDisplayHeight);
}

void CloseGUIRequest::executeOnInstance(PluginInstance& instance) { instance.closeEditor(); }

String CloseGUIRequest::toString() const { return traceCall("CloseGUI(", mInstanceId); }

// The base class reads the instance id, which comes first in the body, so its call must precede
// the own fields. The other instance requests with extra fields follow the same pattern, in
// writeBody as well.
void PresetRequest::readBody(base::core::AbstractInputStream& in)
{
    PluginInstanceRequest::readBody(in);
    wire::readString(in, mPath);
}

void PresetRequest::writeBody(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeBody(out);
    out.writeString(mPath);
}

void LoadPresetRequest::executeOnInstance(PluginInstance& instance)
{
    // Only IOException gets the preset error text; any other exception leaves this method and is
    // answered by the caller.
    try {
        instance.loadPreset(mPath);
    } catch (const base::core::IOException& e) {
        sendError(String("Could not load preset"), e);
        return;
    }
    sendReply(makeRef<LoadPresetReply>(instance.getInstanceId(), mPath));
}

// The reply has no body, so the stream is left untouched and the id and path come from the request
// itself.
SmartPtr<PluginHostReply> LoadPresetRequest::readReply(base::core::AbstractInputStream&)
{
    return makeRef<LoadPresetReply>(mInstanceId, mPath);
}

String LoadPresetRequest::toString() const { return traceCall("LoadPreset(", mInstanceId, mPath); }

void SavePresetRequest::executeOnInstance(PluginInstance& instance)
{
    using base::core::LocalFileSystem;
    try {
        // The converted path serves only to find and create the parent folder; savePreset receives
        // the path as it arrived. A failure to create the folders is answered with the same error
        // as a failed save.
        const String path = LocalFileSystem::fromNativePath(mPath);
        LocalFileSystem::getInstance().createDirectories(LocalFileSystem::getParentPath(path));
        instance.savePreset(mPath);
    } catch (const base::core::IOException& e) {
        sendError(String("Could not save presset ") + mPath, e);
        return;
    }
    sendReply(makeRef<SavePresetReply>(instance.getInstanceId(), mPath));
}

SmartPtr<PluginHostReply> SavePresetRequest::readReply(base::core::AbstractInputStream&)
{
    return makeRef<SavePresetReply>(mInstanceId, mPath);
}

String SavePresetRequest::toString() const { return traceCall("SavePreset(", mInstanceId, mPath); }

void SetCurrentProgramRequest::executeOnInstance(PluginInstance& instance) { instance.setCurrentProgram(mProgram); }

void SetCurrentProgramRequest::readBody(base::core::AbstractInputStream& in)
{
    PluginInstanceRequest::readBody(in);
    wire::readFields(in, mProgram);
}

void SetCurrentProgramRequest::writeBody(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeBody(out);
    wire::writeFields(out, mProgram);
}

String SetCurrentProgramRequest::toString() const { return traceCall("SetCurrentProgram(", mInstanceId, mProgram); }

void ComputeParameterTextFromNormalizedValueRequest::executeOnInstance(PluginInstance& instance)
{
    PluginParameterInfo* info = parameterOrError(*this, instance, mParameterIndex);
    // The error has already been sent by parameterOrError.
    if (info == nullptr)
        return;
    String text;
    // -1.0 and NaN both ask for the text of the current value, while 0.25 asks for the text the
    // parameter would show at 0.25. NaN needs its own test because it compares unequal to
    // everything, itself included.
    if (mValue == CURRENT_VALUE || std::isnan(mValue))
        instance.getParameterDisplay(text, *info);
    else
        instance.getParameterDisplayForValue(text, *info, mValue);
    // The request knows only the index; the list position and the id are added from the parameter
    // that was found.
    sendReply(makeRef<ComputeParameterTextFromNormalizedValueReply>(instance.getInstanceId(), info->mIndex,
                                                                    info->mListPosition, info->mId, text));
}

void ComputeParameterTextFromNormalizedValueRequest::readBody(base::core::AbstractInputStream& in)
{
    PluginInstanceRequest::readBody(in);
    wire::readFields(in, mParameterIndex, mValue);
}

void ComputeParameterTextFromNormalizedValueRequest::writeBody(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeBody(out);
    wire::writeFields(out, mParameterIndex, mValue);
}

SmartPtr<PluginHostReply> ComputeParameterTextFromNormalizedValueRequest::readReply(base::core::AbstractInputStream& in)
{
    return makeRef<ComputeParameterTextFromNormalizedValueReply>(mInstanceId, in);
}

String ComputeParameterTextFromNormalizedValueRequest::toString() const
{
    return traceCall("ComputeParameterTextFromNormalizedValue(", mInstanceId, mParameterIndex, mValue);
}

void ComputeParameterNormalizedValueFromTextRequest::executeOnInstance(PluginInstance& instance)
{
    PluginParameterInfo* info = parameterOrError(*this, instance, mParameterIndex);
    if (info == nullptr)
        return;
    double value = 0;
    // Text that cannot be converted is answered with an error and no value, so the initial 0 is
    // never sent in its place.
    try {
        value = instance.getParameterValueFromText(*info, mText);
    } catch (const base::core::Exception& e) {
        sendError(String("Could not parse normalized value from text"), e);
        return;
    }
    sendReply(makeRef<ComputeParameterNormalizedValueFromTextReply>(instance.getInstanceId(), info->mIndex,
                                                                    info->mListPosition, info->mId, value));
}

void ComputeParameterNormalizedValueFromTextRequest::readBody(base::core::AbstractInputStream& in)
{
    PluginInstanceRequest::readBody(in);
    wire::readFields(in, mParameterIndex, mText);
}

void ComputeParameterNormalizedValueFromTextRequest::writeBody(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeBody(out);
    wire::writeFields(out, mParameterIndex, mText);
}

SmartPtr<PluginHostReply> ComputeParameterNormalizedValueFromTextRequest::readReply(base::core::AbstractInputStream& in)
{
    return makeRef<ComputeParameterNormalizedValueFromTextReply>(mInstanceId, in);
}

String ComputeParameterNormalizedValueFromTextRequest::toString() const
{
    return traceCall("ComputeParameterNormalizedValueFromText(", mInstanceId, mParameterIndex, mText);
}

void SetAudioInputBusActiveStateRequest::executeOnInstance(PluginInstance& instance)
{
    // Without an IO state the request is dropped silently; it has no reply, so the engine is not
    // told.
    if (instance.getIOState() != nullptr)
        instance.setAudioInputBusActive(mBusIndex, mActive);
}

void SetAudioInputBusActiveStateRequest::readBody(base::core::AbstractInputStream& in)
{
    PluginInstanceRequest::readBody(in);
    wire::readFields(in, mBusIndex, mActive);
}

void SetAudioInputBusActiveStateRequest::writeBody(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeBody(out);
    wire::writeFields(out, mBusIndex, mActive);
}

String SetAudioInputBusActiveStateRequest::toString() const
{
    return traceCall("SetAudioInputBusActiveState(", mInstanceId, mBusIndex, mActive);
}

void ShowAllGUIsRequest::execute(PluginHost& host) { host.showAllEditors(); }

void HideAllGUIsRequest::execute(PluginHost& host) { host.hideAllEditors(); }

// Goes to the handler that received the request, not to the host object.
void ShutdownRequest::execute(PluginHost&) { mHandler->shutdown(); }

// The empty reply is the whole effect; it shows the waiting sender that requests are being
// executed.
void PingRequest::execute(PluginHost&) { sendVoidReply(); }

void SetWindowTitleRequest::executeOnInstance(PluginInstance& instance) { instance.setWindowTitle(mTitle); }

void SetWindowTitleRequest::readBody(base::core::AbstractInputStream& in)
{
    PluginInstanceRequest::readBody(in);
    wire::readFields(in, mTitle);
}

void SetWindowTitleRequest::writeBody(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeBody(out);
    wire::writeFields(out, mTitle);
}

String SetWindowTitleRequest::toString() const { return traceCall("SetWindowTitle(", mInstanceId, mTitle); }

void UpdateTrackInfoRequest::executeOnInstance(PluginInstance& instance)
{
    instance.updateTrackInfo(mTitle, mColor, mIndex, mUuid);
}

void UpdateTrackInfoRequest::readBody(base::core::AbstractInputStream& in)
{
    PluginInstanceRequest::readBody(in);
    wire::readFields(in, mTitle, mColor, mIndex, mUuid);
}

void UpdateTrackInfoRequest::writeBody(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeBody(out);
    wire::writeFields(out, mTitle, mColor, mIndex, mUuid);
}

String UpdateTrackInfoRequest::toString() const
{
    return traceCall("UpdateTrackInfo(", mInstanceId, mTitle, mColor, mIndex, mUuid);
}

void ReadyToRestartProcessingRequest::executeOnInstance(PluginInstance& instance)
{
    bool parametersChanged = false;
    // The call reports through its argument whether the parameters changed, so it has to run
    // before the reply is put together.
    instance.readyToRestartProcessing(parametersChanged);
    // The instance state is included only when the parameters changed; otherwise a null pointer
    // makes the reply write a false flag. The IO state is sent in both cases.
    sendReply(makeRef<ReadyToRestartProcessingReply>(instance.getInstanceId(),
                                                     parametersChanged ? makeRef<PluginInstanceState>(instance)
                                                                       : SmartPtr<PluginInstanceState>(),
                                                     SmartPtr<PluginIOState>(instance.getIOState())));
}

SmartPtr<PluginHostReply> ReadyToRestartProcessingRequest::readReply(base::core::AbstractInputStream& in)
{
    return makeRef<ReadyToRestartProcessingReply>(mInstanceId, in);
}

String ReadyToRestartProcessingRequest::toString() const { return traceCall("ReadyToRestartProcessing(", mInstanceId); }

void UnloadPluginRequest::executeOnInstance(PluginInstance& instance)
{
    runDestroySequence(mHandler->getHost(), instance);
    // Sent after the destroy sequence, so the reply confirms a finished unload. The id is the
    // request's own, because the instance may no longer exist here; if the sequence throws, this
    // reply is not sent.
    sendReply(makeRef<PluginUnloadedReply>(mInstanceId));
}

// The body is empty, and the id comes from the request.
SmartPtr<PluginHostReply> UnloadPluginRequest::readReply(base::core::AbstractInputStream&)
{
    return makeRef<PluginUnloadedReply>(mInstanceId);
}

String UnloadPluginRequest::toString() const { return traceCall("UnloadPlugin(", mInstanceId); }

void UpdateHardwareChannelMappingRequest::executeOnInstance(PluginInstance& instance)
{
    instance.updateHardwareChannelMapping(mInputLeft, mInputRight);
}

void UpdateHardwareChannelMappingRequest::readBody(base::core::AbstractInputStream& in)
{
    PluginInstanceRequest::readBody(in);
    wire::readFields(in, mInputLeft, mInputRight);
}

void UpdateHardwareChannelMappingRequest::writeBody(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeBody(out);
    wire::writeFields(out, mInputLeft, mInputRight);
}

String UpdateHardwareChannelMappingRequest::toString() const
{
    return traceCall("UpdateHardwareChannelMapping(", mInputLeft, mInputRight);
}

void InvokeDebugActionPluginRequest::executeOnInstance(PluginInstance& instance)
{
    instance.invokeDebugAction(mAction);
}

void InvokeDebugActionPluginRequest::readBody(base::core::AbstractInputStream& in)
{
    PluginInstanceRequest::readBody(in);
    wire::readFields(in, mAction);
}

void InvokeDebugActionPluginRequest::writeBody(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeBody(out);
    wire::writeFields(out, mAction);
}

String InvokeDebugActionPluginRequest::toString() const
{
    return traceCall("InvokeDebugAction(", mInstanceId, mAction);
}

// Picks the class by type code alone and leaves every field at its default until readBody runs. A
// new request needs a case here besides its own TYPE, and PLUGIN_HOST_REQUEST_TYPES has to be
// raised with it, since the switch does not consult that constant.
SmartPtr<PluginHostRequest> createPluginHostRequest(int32_t type)
{
    switch (type) {
    case CreatePluginInstanceRequest::TYPE: return makeRef<CreatePluginInstanceRequest>();
    case DestroyPluginInstanceRequest::TYPE: return makeRef<DestroyPluginInstanceRequest>();
    case OpenGUIRequest::TYPE: return makeRef<OpenGUIRequest>();
    case CloseGUIRequest::TYPE: return makeRef<CloseGUIRequest>();
    case LoadPresetRequest::TYPE: return makeRef<LoadPresetRequest>();
    case SavePresetRequest::TYPE: return makeRef<SavePresetRequest>();
    case SetCurrentProgramRequest::TYPE: return makeRef<SetCurrentProgramRequest>();
    case ComputeParameterTextFromNormalizedValueRequest::TYPE:
        return makeRef<ComputeParameterTextFromNormalizedValueRequest>();
    case ComputeParameterNormalizedValueFromTextRequest::TYPE:
        return makeRef<ComputeParameterNormalizedValueFromTextRequest>();
    case SetAudioInputBusActiveStateRequest::TYPE: return makeRef<SetAudioInputBusActiveStateRequest>();
    case ShowAllGUIsRequest::TYPE: return makeRef<ShowAllGUIsRequest>();
    case HideAllGUIsRequest::TYPE: return makeRef<HideAllGUIsRequest>();
    // This request and the next do nothing when executed, but they need their cases so that codes
    // 12 and 13 are accepted instead of ending in the exception below.
    case ActivateAppGUIRequest::TYPE: return makeRef<ActivateAppGUIRequest>();
    case DeactivateAppGUIRequest::TYPE: return makeRef<DeactivateAppGUIRequest>();
    case ShutdownRequest::TYPE: return makeRef<ShutdownRequest>();
    case PingRequest::TYPE: return makeRef<PingRequest>();
    case SetWindowTitleRequest::TYPE: return makeRef<SetWindowTitleRequest>();
    case UpdateTrackInfoRequest::TYPE: return makeRef<UpdateTrackInfoRequest>();
    case ReadyToRestartProcessingRequest::TYPE: return makeRef<ReadyToRestartProcessingRequest>();
    case UnloadPluginRequest::TYPE: return makeRef<UnloadPluginRequest>();
    case UpdateHardwareChannelMappingRequest::TYPE: return makeRef<UpdateHardwareChannelMappingRequest>();
    case CreatedContextMenuRequest::TYPE: return makeRef<CreatedContextMenuRequest>();
    case InvokeDebugActionPluginRequest::TYPE: return makeRef<InvokeDebugActionPluginRequest>();
    // Code 23, for example, gives "Unknown request type 23". Throwing means a caller never
    // receives a null request from here.
    default:
        throw base::core::IOException(base::core::StringBuilder("Unknown request type ").appendInt(type).toString());
    }
}

} // namespace pluginhost
