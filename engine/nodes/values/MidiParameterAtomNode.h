// The node of a MIDI parameter atom: the value (pitch bend in [-1, 1],
// channel pressure and controllers in [0, 1]) as MIDI messages that the
// enclosing container node emits. Messages 22, 23 and 24 carry the channel,
// the parameter type (0 pitch bend, 1 channel pressure, 2 controller, -1
// none) and the controller number.
//
// Per block, with an automation chain: the applied value as a data value
// (pitch bend trunc(v x 8192) held to [-8192, 8191], sent as the 14-bit
// d - 8192: 1.0 gives E0 7F 7F, -1.0 E0 00 00; the others trunc(v x 127)
// held to [0, 127]), handed to the container when it changed. Without
// changes the node goes idle.
//
// setNormalizedValue is the inverse of getNormalizedValue (pitch bend
// 2x - 1, the others x; NaN refused).
//
// Model thread: the constructor. Audio thread: the rest.
#pragma once

#include "engine/nodes/values/ValueAtomNodeImpl.h"

#include <cstdint>

namespace zrv::core {

class MidiParameterAtom;

// The container node that emits the parameters' messages.
class MidiParameterSink {
public:
    virtual ~MidiParameterSink() = default;
    // status in bits 0-7, the data bytes in bits 8-15 and 16-23.
    virtual void pushMidiEvent(int32_t time, uint32_t message) noexcept VANTOR_NONBLOCKING = 0;
};

class MidiParameterAtomNode final : public ValueAtomNodeImpl<float> {
public:
    static constexpr float kSentinel = -9999.123f;
    static constexpr int32_t kChannelMessage = 22;
    static constexpr int32_t kValueTypeMessage = 23;
    static constexpr int32_t kTypeParameterMessage = 24;
    static constexpr int32_t kPitchBend = 0;
    static constexpr int32_t kChannelPressure = 1;
    static constexpr int32_t kController = 2;

    explicit MidiParameterAtomNode(MidiParameterAtom& atom);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    double getNormalizedValue() const noexcept VANTOR_NONBLOCKING override;
    void setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING override;
    void resetReportedAutomationValue() noexcept VANTOR_NONBLOCKING override { mLastReported = 0.0f; }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    // Set by the container node.
    void setSink(MidiParameterSink* sink) noexcept VANTOR_NONBLOCKING { mSink = sink; }
    float getOutputBaseValue() const noexcept VANTOR_NONBLOCKING { return mOutputBase; }
    // The automation run's writes.
    void setOutputBaseValue(float value) noexcept VANTOR_NONBLOCKING { mOutputBase = value; }
    void setAutomationPlaying(bool playing) noexcept VANTOR_NONBLOCKING { mAutomationPlaying = playing; }
    int32_t getValueType() const noexcept VANTOR_NONBLOCKING { return mValueType; }
    // A three-lane float chain (lane 0 defaulting to 0 when hasLane0Default).
    ValueAutomationChain* createAutomationChain() override;
    // Whether lane 0 of a new chain defaults to 0 (pitch bend, and the
    // pedal controllers 64-67).
    bool hasLane0Default() const noexcept VANTOR_NONBLOCKING { return mLane0Default; }
    // The data value of v for the parameter type.
    int32_t dataValue(float v) const noexcept VANTOR_NONBLOCKING;
    // The message of data value d, or 0 for a type without one.
    uint32_t message(int32_t d) const noexcept VANTOR_NONBLOCKING;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

protected:
    void valueTakesEffect(float value) noexcept VANTOR_NONBLOCKING override;

private:
    int32_t mLastSent = -1;
    int32_t mChannel;
    int32_t mValueType;
    int32_t mTypeParameter;
    MidiParameterSink* mSink = nullptr;
    bool mLane0Default;
    float mOutputBase = kSentinel;
    bool mAutomationPlaying = false;
};

} // namespace zrv::core
