// The per-voice processors of the value atom nodes (ValueProcessor.h): what
// a voice adds to the node's value while the node has polyphonic
// modulation.
//
// - AbstractIntegerValueAtomProcessor (integer and indexed nodes): the node's
//   output events walked in time order, round(node value + the voice's sum)
//   held to the range, as events (code 24, 32 events) of the mapped value.
// - BooleanValueAtomProcessor: threshold(node value, the voice's sum), bool
//   events (code 25, 32 events).
// - DecimalValueProcessor: the node's (unclamped) buffer plus amount x the
//   voice's signal of each polyphonic mapping, clamped and converted to the
//   engine's domain; its first sample is the voice's modulated value.
// With nothing to add (no polyphonic signal for the voice, or a constant
// zero sum) the integer and boolean voices forward the node's outport; the
// decimal voice takes the node's buffer through the range and the domain
// itself, because the node leaves them out while it runs voices.
//
// MidiParameterAtomProcessor has no ports and does nothing: a MIDI parameter
// is not modulated per voice.
//
// TriggerProcessor (the trigger atom's): the ports of its description;
// message 0 fires it, and its next block puts one event at time 0 into
// outport 0, which it empties every block.
//
// Built on the model thread; processing on the audio thread.
#pragma once

#include "engine/nodes/values/ValueProcessor.h"

#include "engine/dsp/processors/ProcessorSupport.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"

#include <array>
#include <climits>
#include <cstdint>

namespace engine {
struct BlockTimeInfo;
} // namespace engine

namespace zrv::core {

class AbstractIntegerValueAtomNode;
class BooleanValueAtomNode;
class DecimalValueAtomNode;

class alignas(64) AbstractIntegerValueAtomProcessor final : public ValueProcessor {
public:
    static constexpr uint32_t kOutportCapacity = 32;

    AbstractIntegerValueAtomProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    void link(ValueAtomNode& node) noexcept VANTOR_NONBLOCKING override;
    void forwardNodeOutport() noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t getLastOutputValue() const noexcept VANTOR_NONBLOCKING { return mLastOutput; }
    engine::DiscreteParameterOutport& ownOutport() noexcept VANTOR_NONBLOCKING { return mOwn; }

private:
    engine::ProxyEventOutport mProxy;
    engine::DiscreteParameterOutport mOwn;
    int32_t mLastOutput = INT_MIN;
    AbstractIntegerValueAtomNode* mNode = nullptr;
};

class alignas(64) BooleanValueAtomProcessor final : public ValueProcessor {
public:
    static constexpr uint32_t kOutportCapacity = 32;

    BooleanValueAtomProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    void link(ValueAtomNode& node) noexcept VANTOR_NONBLOCKING override;
    void forwardNodeOutport() noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    bool getLastOutputValue() const noexcept VANTOR_NONBLOCKING { return mLastOutput; }

private:
    engine::ProxyEventOutport mProxy;
    engine::DiscreteParameterOutport mOwn;
    bool mLastOutput = false;
    bool mHasOutput = false;
    BooleanValueAtomNode* mNode = nullptr;
};

class alignas(64) DecimalValueProcessor final : public ValueProcessor {
public:
    // Own outport: the engine block << the description's oversampling.
    DecimalValueProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    void link(ValueAtomNode& node) noexcept VANTOR_NONBLOCKING override;
    void forwardNodeOutport() noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The voice's value (the first sample of its output, in the value's
    // domain).
    float getModulatedValue() const noexcept VANTOR_NONBLOCKING { return mModulated; }
    const engine::AudioBuffer* ownBuffer() const noexcept VANTOR_NONBLOCKING { return mOwn.buffer(); }

private:
    engine::ProxyAudioOutport mProxy;
    engine::AudioOutport mOwn;
    float mModulated = 0.0f;
    DecimalValueAtomNode* mNode = nullptr;
};

class alignas(64) MidiParameterAtomProcessor final : public engine::FixedPortsProcessor<MidiParameterAtomProcessor> {
public:
    std::array<engine::Inport*, 0> inports() noexcept VANTOR_NONBLOCKING { return {}; }
    std::array<engine::Outport*, 0> outports() noexcept VANTOR_NONBLOCKING { return {}; }
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}
};

class alignas(64) TriggerProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr int32_t kTriggerMessage = 0;

    explicit TriggerProcessor(const engine::ProcessorDescription& description) { setup(description); }

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    bool isPending() const noexcept VANTOR_NONBLOCKING { return mPending; }

private:
    bool mPending = false;
};

} // namespace zrv::core
