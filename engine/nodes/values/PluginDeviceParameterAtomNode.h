// The node of a plug-in parameter atom: once per block, the value the
// plug-in should have (the atom's value, plus amount x signal of each
// modulation mapping), held to 0..1 (NaN as 0), queued as a parameter change
// into the plug-in's audio context through the device's node
// (PluginParameterChangeSink) when it differs from the last one queued.
//
// A value the plug-in reported itself (message 2 with "the plug-in has it")
// is not queued back, except by a format that sends such values back
// (VST 3), once, with the no-echo flag. While the plug-in holds an edit of
// the parameter only that held value may go. An obsolete parameter queues
// nothing. Without modulation the node goes idle after a block; a message
// wakes it.
//
// Model thread: the constructor. Audio thread: the rest.
#pragma once

#include "engine/nodes/values/PluginDeviceParameterAtomMessages.h"
#include "engine/nodes/values/ValueAtomNodeImpl.h"

#include "engine/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace zrv::core {

class PluginDeviceParameterAtom;

// What the plug-in device's node offers its parameter nodes. Audio thread.
class PluginParameterChangeSink {
public:
    virtual ~PluginParameterChangeSink() = default;
    // noEcho: a value the plug-in reported, not to be echoed to its editor.
    virtual void queueParameterChange(int32_t parameterIndex, float value, bool noEcho) noexcept VANTOR_NONBLOCKING = 0;
};

class alignas(64) PluginDeviceParameterAtomNode : public ValueAtomNodeImpl<float> {
public:
    static constexpr float kSentinel = -9999.123f;
    static constexpr double kNoHeldValue = -1.0;

    PluginDeviceParameterAtomNode(PluginDeviceParameterAtom& atom, bool sendsPluginValuesBack);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    double getNormalizedValue() const noexcept VANTOR_NONBLOCKING override;
    // A different x is set (origin 1) and reported to the atom with the mapping.
    void setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING override;
    void resetReportedAutomationValue() noexcept VANTOR_NONBLOCKING override { mLastReported = kSentinel; }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    // Set by the device's node when it adopts this node (null: none).
    void setDeviceNode(PluginParameterChangeSink* device) noexcept VANTOR_NONBLOCKING { mDeviceNode = device; }

    bool isObsolete() const noexcept VANTOR_NONBLOCKING { return mIsObsolete; }
    bool isPluginEditing() const noexcept VANTOR_NONBLOCKING { return mPluginIsEditing; }
    bool isRecordSwitchOn() const noexcept VANTOR_NONBLOCKING { return mRecordSwitch; }
    int32_t getParameterIndex() const noexcept VANTOR_NONBLOCKING { return mParameterIndex; }
    double getLastSentValue() const noexcept VANTOR_NONBLOCKING { return mLastSentValue; }
    double getPluginHeldValue() const noexcept VANTOR_NONBLOCKING { return mPluginHeldValue; }
    float getBaseValue() const noexcept VANTOR_NONBLOCKING { return mBase; }

    // The steps of one block, without and with modulation.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processModulated(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

protected:
    void valueTakesEffect(float value) noexcept VANTOR_NONBLOCKING override { mBase = value; }

private:
    // The block's value v: clamped, then queued as the rules above say.
    void finishBlock(double v) noexcept VANTOR_NONBLOCKING;
    void sendValue(float v) noexcept VANTOR_NONBLOCKING;

    PluginParameterChangeSink* mDeviceNode = nullptr;
    bool mIsObsolete;
    bool mPluginIsEditing = false;
    double mLastSentValue;
    double mPluginHeldValue = kNoHeldValue;
    bool mRecordSwitch;
    int32_t mParameterIndex;
    bool mSendsPluginValuesBack;
    float mBase = kSentinel;
    ModulationBuffer mSum;
};

// The atom's processor: the ports its description names, nothing else.
class alignas(64) PluginDeviceParameterAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    explicit PluginDeviceParameterAtomProcessor(const engine::ProcessorDescription& description) { setup(description); }
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING {}
};

} // namespace zrv::core
