// The requests and replies of the plug-in host protocol.
//
// Requests (type code, class, base, answer; "instance" requests derive from
// PluginInstanceRequest and their body starts with int32 instanceId; every
// request is asynchronous except Ping):
//    0 CreatePluginInstance           host      reply 0   instanceId, byte api, location, pluginId, initialState
//    1 DestroyPluginInstance          destroy   -         instanceId
//    2 OpenGUI                        instance  -         instanceId, int64 parent, bool activate, title,
//                                                         bool positionKnown, [x, y], bool sizeKnown, [width,
//                                                         height], double scale, displayX, displayY,
//                                                         displayWidth, displayHeight
//    3 CloseGUI                       instance  -         instanceId
//    4 LoadPreset                     instance  reply 2   instanceId, path
//    5 SavePreset                     instance  reply 1   instanceId, path
//    6 SetCurrentProgram              instance  -         instanceId, program
//    7 ComputeParameterTextFromNormalizedValue  reply 4   instanceId, parameterIndex, double value
//    8 ComputeParameterNormalizedValueFromText  reply 5   instanceId, parameterIndex, text
//    9 SetAudioInputBusActiveState    instance  -         instanceId, busIndex, bool active
//   10 ShowAllGUIs, 11 HideAllGUIs, 12 ActivateAppGUI, 13 DeactivateAppGUI, 14 Shutdown   host, no body
//   15 Ping                           host      void reply, synchronous
//   16 SetWindowTitle                 instance  -         instanceId, title
//   17 UpdateTrackInfo                instance  -         instanceId, title, color, index, uuid
//   18 ReadyToRestartProcessing       instance  reply 3   instanceId
//   19 UnloadPlugin                   destroy   reply 6   instanceId
//   20 UpdateHardwareChannelMapping   instance  -         instanceId, inputLeft, inputRight
//   21 CreatedContextMenu (ContextMenuInfo.h)  -          instanceId, menu
//   22 InvokeDebugAction              instance  -         instanceId, action
// Numbers are int32 and texts Strings unless said. OpenGUI read without a
// position holds x = y = 0, without a size width = height = -1.
//
// Replies (kind, class, body; the pipe's status byte goes before it; the
// engine reads a body with the readReply of the request it answers, taking
// what the body lacks from the request):
//    0 CreatePluginInstanceReply      instanceId, latency, bool hasEditor, instance state, IO state
//    1 SavePresetReply, 2 LoadPresetReply, 6 PluginUnloadedReply   none
//    3 ReadyToRestartProcessingReply  bool stateIncluded, [instance state], IO state
//    4 ComputeParameterTextFromNormalizedValueReply   parameterIndex, parameterPosition, parameterId, text
//    5 ComputeParameterNormalizedValueFromTextReply   parameterIndex, parameterPosition, parameterId, double
//
// Error texts sent back: "Could not create plugin instance", "Could not load
// initial plugin state" (create), "Could not load preset" (IOException
// only), "Could not save presset <path>" (IOException only), "Could not parse
// normalized value from text", each followed by ": " and the exception's
// message; "Invalid parameter index N" as it stands. Whatever else a request
// throws is answered by the edge of PluginHostRequest::run.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginHostRequest.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/PluginWire.h"

#include <cstdint>

namespace pluginhost {

// ---- replies ----------------------------------------------------------------

class CreatePluginInstanceReply final : public PluginHostReply {
public:
    static constexpr int32_t TYPE = 0;
    CreatePluginInstanceReply(bool hasEditor, int32_t instanceId, int32_t latency,
                              base::core::SmartPtr<PluginInstanceState> state,
                              base::core::SmartPtr<PluginIOState> ioState);
    // The whole body; IOException on a short or malformed one.
    explicit CreatePluginInstanceReply(base::core::AbstractInputStream& in);

    int32_t getType() const override { return TYPE; }
    void write(base::core::OutputStream& out) const override;
    base::core::String toString() const override { return base::core::String("CreatePluginInstanceReply"); }

    bool mHasEditor = false;
    int32_t mInstanceId = -1;
    int32_t mLatency = -1;
    base::core::SmartPtr<PluginInstanceState> mState;
    base::core::SmartPtr<PluginIOState> mIOState;
};

// The replies without a body: a preset saved or loaded, an instance unloaded.
class PathReply : public PluginHostReply {
public:
    PathReply(int32_t instanceId, const base::core::String& path) : mInstanceId(instanceId), mPath(path) {}
    void write(base::core::OutputStream&) const override {}

    const int32_t mInstanceId;
    const base::core::String mPath;
};

class SavePresetReply final : public PathReply {
public:
    static constexpr int32_t TYPE = 1;
    using PathReply::PathReply;
    int32_t getType() const override { return TYPE; }
    base::core::String toString() const override { return base::core::String("SavePresetReply"); }
};

class LoadPresetReply final : public PathReply {
public:
    static constexpr int32_t TYPE = 2;
    using PathReply::PathReply;
    int32_t getType() const override { return TYPE; }
    base::core::String toString() const override { return base::core::String("LoadPresetReply"); }
};

class ReadyToRestartProcessingReply final : public PluginHostReply {
public:
    static constexpr int32_t TYPE = 3;
    ReadyToRestartProcessingReply(int32_t instanceId, base::core::SmartPtr<PluginInstanceState> state,
                                  base::core::SmartPtr<PluginIOState> ioState)
        : mInstanceId(instanceId), mState(std::move(state)), mIOState(std::move(ioState))
    {
    }
    ReadyToRestartProcessingReply(int32_t instanceId, base::core::AbstractInputStream& in);

    int32_t getType() const override { return TYPE; }
    void write(base::core::OutputStream& out) const override;
    base::core::String toString() const override { return base::core::String("ReadyToRestartProcessing"); }

    int32_t mInstanceId;
    // Null when the parameters did not change.
    base::core::SmartPtr<PluginInstanceState> mState;
    base::core::SmartPtr<PluginIOState> mIOState;
};

// The answers about one parameter: the instance and the parameter's index,
// list position and id, then the result.
class ParameterRelatedReply : public PluginHostReply {
public:
    static constexpr int32_t TYPE = 4;
    ParameterRelatedReply(int32_t instanceId, int32_t parameterIndex, int32_t parameterPosition, int32_t parameterId)
        : mInstanceId(instanceId),
          mParameterIndex(parameterIndex),
          mParameterPosition(parameterPosition),
          mParameterId(parameterId)
    {
    }
    // The three parameter fields of the body.
    ParameterRelatedReply(int32_t instanceId, base::core::AbstractInputStream& in);

    int32_t getType() const override { return TYPE; }
    void write(base::core::OutputStream& out) const override;
    // "<name>(instanceId, index, position, id, <result>)".
    base::core::String toString() const override;
    virtual const char* getName() const = 0;
    // A comma, a space and the result.
    virtual void appendResult(base::core::StringBuilder& builder) const = 0;

    int32_t mInstanceId;
    int32_t mParameterIndex;
    int32_t mParameterPosition;
    int32_t mParameterId;
};

class ComputeParameterTextFromNormalizedValueReply final : public ParameterRelatedReply {
public:
    ComputeParameterTextFromNormalizedValueReply(int32_t instanceId, int32_t parameterIndex, int32_t parameterPosition,
                                                 int32_t parameterId, const base::core::String& text)
        : ParameterRelatedReply(instanceId, parameterIndex, parameterPosition, parameterId), mText(text)
    {
    }
    ComputeParameterTextFromNormalizedValueReply(int32_t instanceId, base::core::AbstractInputStream& in);

    void write(base::core::OutputStream& out) const override;
    const char* getName() const override { return "ComputeParameterTextFromNormalizedValue"; }
    void appendResult(base::core::StringBuilder& builder) const override { builder.append(", ").append(mText); }

    base::core::String mText;
};

class ComputeParameterNormalizedValueFromTextReply final : public ParameterRelatedReply {
public:
    static constexpr int32_t TYPE = 5;
    ComputeParameterNormalizedValueFromTextReply(int32_t instanceId, int32_t parameterIndex, int32_t parameterPosition,
                                                 int32_t parameterId, double value)
        : ParameterRelatedReply(instanceId, parameterIndex, parameterPosition, parameterId), mValue(value)
    {
    }
    ComputeParameterNormalizedValueFromTextReply(int32_t instanceId, base::core::AbstractInputStream& in);

    int32_t getType() const override { return TYPE; }
    void write(base::core::OutputStream& out) const override;
    const char* getName() const override { return "ComputeParameterNormalizedValueFromText"; }
    void appendResult(base::core::StringBuilder& builder) const override { builder.append(", ").append(mValue); }

    double mValue;
};

class PluginUnloadedReply final : public PluginHostReply {
public:
    static constexpr int32_t TYPE = 6;
    explicit PluginUnloadedReply(int32_t instanceId) : mInstanceId(instanceId) {}
    int32_t getType() const override { return TYPE; }
    void write(base::core::OutputStream&) const override {}
    base::core::String toString() const override { return base::core::String("PluginUnloaded"); }

    const int32_t mInstanceId;
};

// ---- requests ---------------------------------------------------------------

class CreatePluginInstanceRequest final : public PluginHostRequest {
public:
    static constexpr int32_t TYPE = 0;
    CreatePluginInstanceRequest() = default;
    CreatePluginInstanceRequest(int32_t instanceId, int32_t api, const base::core::String& location,
                                const base::core::String& pluginId, const base::core::String& initialState)
        : mInstanceId(instanceId), mApi(api), mLocation(location), mPluginId(pluginId), mInitialState(initialState)
    {
    }

    int32_t getType() const override { return TYPE; }
    bool isForInstance(int32_t instanceId) const override { return instanceId == mInstanceId; }
    // Creates, initialises and answers the instance; a failure after the
    // instance exists destroys it again before the error leaves.
    void execute(PluginHost& host) override;
    bool expectsReply() const override { return true; }
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::AbstractInputStream& in) override;
    base::core::String toString() const override;

    int32_t mInstanceId = 0;
    // 0 VST 2, 1 VST 3; one byte on the wire.
    int32_t mApi = 0;
    base::core::String mLocation;
    base::core::String mPluginId;
    // A preset file to load into the new instance; empty for none.
    base::core::String mInitialState;
    // Engine side only: where the new instance's notification batches go.
    base::core::SmartPtr<PluginNotificationsHandler> mNotificationsHandler;
};

class DestroyPluginInstanceRequest final : public AbstractDestroyPluginRequest {
public:
    static constexpr int32_t TYPE = 1;
    using AbstractDestroyPluginRequest::AbstractDestroyPluginRequest;
    int32_t getType() const override { return TYPE; }
    void executeOnInstance(PluginInstance& instance) override;
    base::core::String toString() const override;
};

class OpenGUIRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 2;
    OpenGUIRequest() = default;
    OpenGUIRequest(int32_t instanceId, int64_t parentWindow, bool activate, const base::core::String& title,
                   bool positionKnown, int32_t x, int32_t y, bool sizeKnown, int32_t width, int32_t height,
                   double scale, int32_t displayX, int32_t displayY, int32_t displayWidth, int32_t displayHeight);

    int32_t getType() const override { return TYPE; }
    void executeOnInstance(PluginInstance& instance) override;
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    base::core::String toString() const override;

    int64_t mParentWindow = 0;
    bool mActivate = false;
    base::core::String mTitle;
    bool mPositionKnown = false;
    int32_t mX = 0;
    int32_t mY = 0;
    bool mSizeKnown = false;
    int32_t mWidth = -1;
    int32_t mHeight = -1;
    double mScale = 1.0;
    int32_t mDisplayX = 0;
    int32_t mDisplayY = 0;
    int32_t mDisplayWidth = 0;
    int32_t mDisplayHeight = 0;
};

class CloseGUIRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 3;
    using PluginInstanceRequest::PluginInstanceRequest;
    int32_t getType() const override { return TYPE; }
    void executeOnInstance(PluginInstance& instance) override;
    base::core::String toString() const override;
};

// The two preset requests: instance id and a path.
class PresetRequest : public PluginInstanceRequest {
public:
    PresetRequest() = default;
    PresetRequest(int32_t instanceId, const base::core::String& path) : PluginInstanceRequest(instanceId), mPath(path)
    {
    }
    bool expectsReply() const override { return true; }
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;

    base::core::String mPath;
};

class LoadPresetRequest final : public PresetRequest {
public:
    static constexpr int32_t TYPE = 4;
    using PresetRequest::PresetRequest;
    int32_t getType() const override { return TYPE; }
    void executeOnInstance(PluginInstance& instance) override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::AbstractInputStream& in) override;
    base::core::String toString() const override;
};

class SavePresetRequest final : public PresetRequest {
public:
    static constexpr int32_t TYPE = 5;
    using PresetRequest::PresetRequest;
    int32_t getType() const override { return TYPE; }
    // Makes the folders of the path first.
    void executeOnInstance(PluginInstance& instance) override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::AbstractInputStream& in) override;
    base::core::String toString() const override;
};

class SetCurrentProgramRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 6;
    SetCurrentProgramRequest() = default;
    SetCurrentProgramRequest(int32_t instanceId, int32_t program) : PluginInstanceRequest(instanceId), mProgram(program)
    {
    }
    int32_t getType() const override { return TYPE; }
    void executeOnInstance(PluginInstance& instance) override;
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    base::core::String toString() const override;

    int32_t mProgram = 0;
};

class ComputeParameterTextFromNormalizedValueRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 7;
    // The value that asks for the parameter's current text.
    static constexpr double CURRENT_VALUE = -1.0;
    ComputeParameterTextFromNormalizedValueRequest() = default;
    ComputeParameterTextFromNormalizedValueRequest(int32_t instanceId, int32_t parameterIndex, double value)
        : PluginInstanceRequest(instanceId), mParameterIndex(parameterIndex), mValue(value)
    {
    }
    int32_t getType() const override { return TYPE; }
    bool expectsReply() const override { return true; }
    void executeOnInstance(PluginInstance& instance) override;
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::AbstractInputStream& in) override;
    base::core::String toString() const override;

    int32_t mParameterIndex = 0;
    double mValue = CURRENT_VALUE;
};

class ComputeParameterNormalizedValueFromTextRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 8;
    ComputeParameterNormalizedValueFromTextRequest() = default;
    ComputeParameterNormalizedValueFromTextRequest(int32_t instanceId, int32_t parameterIndex,
                                                   const base::core::String& text)
        : PluginInstanceRequest(instanceId), mParameterIndex(parameterIndex), mText(text)
    {
    }
    int32_t getType() const override { return TYPE; }
    bool expectsReply() const override { return true; }
    void executeOnInstance(PluginInstance& instance) override;
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::AbstractInputStream& in) override;
    base::core::String toString() const override;

    int32_t mParameterIndex = 0;
    base::core::String mText;
};

class SetAudioInputBusActiveStateRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 9;
    SetAudioInputBusActiveStateRequest() = default;
    SetAudioInputBusActiveStateRequest(int32_t instanceId, int32_t busIndex, bool active)
        : PluginInstanceRequest(instanceId), mBusIndex(busIndex), mActive(active)
    {
    }
    int32_t getType() const override { return TYPE; }
    // Nothing before the instance has an IO state.
    void executeOnInstance(PluginInstance& instance) override;
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    base::core::String toString() const override;

    int32_t mBusIndex = 0;
    bool mActive = false;
};

// The requests to the host as a whole, without a body: the trace text and
// the effect are all that differ.
class HostRequest : public PluginHostRequest {
public:
    base::core::String toString() const override { return base::core::String(getTraceText()); }
    virtual const char* getTraceText() const = 0;
};

class ShowAllGUIsRequest final : public HostRequest {
public:
    static constexpr int32_t TYPE = 10;
    int32_t getType() const override { return TYPE; }
    // Shows the editors that the host hid, without their move notifications.
    void execute(PluginHost& host) override;
    const char* getTraceText() const override { return "ShowAllGUIs"; }
};

class HideAllGUIsRequest final : public HostRequest {
public:
    static constexpr int32_t TYPE = 11;
    int32_t getType() const override { return TYPE; }
    void execute(PluginHost& host) override;
    const char* getTraceText() const override { return "HideAllGUIs"; }
};

class ActivateAppGUIRequest final : public HostRequest {
public:
    static constexpr int32_t TYPE = 12;
    int32_t getType() const override { return TYPE; }
    void execute(PluginHost&) override {}
    const char* getTraceText() const override { return "ActivateAppGUI("; }
};

class DeactivateAppGUIRequest final : public HostRequest {
public:
    static constexpr int32_t TYPE = 13;
    int32_t getType() const override { return TYPE; }
    void execute(PluginHost&) override {}
    const char* getTraceText() const override { return "DeactivateAppGUI("; }
};

class ShutdownRequest final : public HostRequest {
public:
    static constexpr int32_t TYPE = 14;
    int32_t getType() const override { return TYPE; }
    void execute(PluginHost& host) override;
    const char* getTraceText() const override { return "Shutdown("; }
};

class PingRequest final : public HostRequest {
public:
    static constexpr int32_t TYPE = 15;
    int32_t getType() const override { return TYPE; }
    // The void reply.
    void execute(PluginHost& host) override;
    bool expectsReply() const override { return true; }
    bool isAsync() const override { return false; }
    const char* getTraceText() const override { return "Ping("; }
};

class SetWindowTitleRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 16;
    SetWindowTitleRequest() = default;
    SetWindowTitleRequest(int32_t instanceId, const base::core::String& title)
        : PluginInstanceRequest(instanceId), mTitle(title)
    {
    }
    int32_t getType() const override { return TYPE; }
    void executeOnInstance(PluginInstance& instance) override;
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    base::core::String toString() const override;

    base::core::String mTitle;
};

class UpdateTrackInfoRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 17;
    UpdateTrackInfoRequest() = default;
    UpdateTrackInfoRequest(int32_t instanceId, const base::core::String& title, int32_t color, int32_t index,
                           const base::core::String& uuid)
        : PluginInstanceRequest(instanceId), mTitle(title), mColor(color), mIndex(index), mUuid(uuid)
    {
    }
    int32_t getType() const override { return TYPE; }
    void executeOnInstance(PluginInstance& instance) override;
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    base::core::String toString() const override;

    base::core::String mTitle;
    int32_t mColor = 0;
    int32_t mIndex = 0;
    base::core::String mUuid;
};

class ReadyToRestartProcessingRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 18;
    using PluginInstanceRequest::PluginInstanceRequest;
    int32_t getType() const override { return TYPE; }
    bool expectsReply() const override { return true; }
    bool processesStateChangesBeforeReply() const override { return false; }
    void executeOnInstance(PluginInstance& instance) override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::AbstractInputStream& in) override;
    base::core::String toString() const override;
};

class UnloadPluginRequest final : public AbstractDestroyPluginRequest {
public:
    static constexpr int32_t TYPE = 19;
    using AbstractDestroyPluginRequest::AbstractDestroyPluginRequest;
    int32_t getType() const override { return TYPE; }
    bool expectsReply() const override { return true; }
    void executeOnInstance(PluginInstance& instance) override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::AbstractInputStream& in) override;
    base::core::String toString() const override;
};

class UpdateHardwareChannelMappingRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 20;
    UpdateHardwareChannelMappingRequest() = default;
    UpdateHardwareChannelMappingRequest(int32_t instanceId, int32_t inputLeft, int32_t inputRight)
        : PluginInstanceRequest(instanceId), mInputLeft(inputLeft), mInputRight(inputRight)
    {
    }
    int32_t getType() const override { return TYPE; }
    void executeOnInstance(PluginInstance& instance) override;
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    // Without the instance id.
    base::core::String toString() const override;

    int32_t mInputLeft = 0;
    int32_t mInputRight = 0;
};

class InvokeDebugActionPluginRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 22;
    InvokeDebugActionPluginRequest() = default;
    InvokeDebugActionPluginRequest(int32_t instanceId, const base::core::String& action)
        : PluginInstanceRequest(instanceId), mAction(action)
    {
    }
    int32_t getType() const override { return TYPE; }
    void executeOnInstance(PluginInstance& instance) override;
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    base::core::String toString() const override;

    base::core::String mAction;
};

inline constexpr int32_t PLUGIN_HOST_REQUEST_TYPES = 23;

// A new, empty request of the type code, for the host's reader to fill with
// readBody; IOException "Unknown request type N" for a code outside 0..22.
base::core::SmartPtr<PluginHostRequest> createPluginHostRequest(int32_t type);

// The host side's destroy sequence: stops processing when it runs, closes the
// plug-in and removes the instance from the host's registry. Main thread.
void runDestroySequence(PluginHost& host, PluginInstance& instance);

} // namespace pluginhost
