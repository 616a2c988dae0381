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

#include "engine/nodes/values/TriggerAtomMessages.h"
#include "engine/nodes/values/ValueProcessor.h"

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/processors/ProcessorSupport.h"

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

// What the integer and Boolean voices share: outport 0 is a proxy of the
// node's outport, or of the voice's own outport of events while the voice
// adds something. Defined (and instantiated for both) in the .cpp.
template <class Node, class Value>
class EventValueAtomProcessor : public ValueProcessor {
public:
    static constexpr uint32_t kOutportCapacity = 32;

    void link(ValueAtomNode& node) noexcept VANTOR_NONBLOCKING override;
    void forwardNodeOutport() noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    Value getLastOutputValue() const noexcept VANTOR_NONBLOCKING { return mLastOutput; }

protected:
    EventValueAtomProcessor(uint32_t outportType, Value initial, const engine::VoiceInfo& voice);

    // One block: with nothing to add, forwards the node's outport and returns
    // false; otherwise walks the node's events (of type Event) in time order
    // and calls emit(sample, read(event value held there, voice's sum there)).
    template <class Event, class Read, class Modulate, class Emit>
    bool processBlock(engine::BlockTimeInfo* time, Read read, Modulate modulate, Emit emit) noexcept VANTOR_NONBLOCKING;

    engine::ProxyEventOutport mProxy;
    engine::DiscreteParameterOutport mOwn;
    Value mLastOutput;
    Node* mNode = nullptr;
};

extern template class EventValueAtomProcessor<AbstractIntegerValueAtomNode, int32_t>;
extern template class EventValueAtomProcessor<BooleanValueAtomNode, bool>;

class alignas(64) AbstractIntegerValueAtomProcessor final
    : public EventValueAtomProcessor<AbstractIntegerValueAtomNode, int32_t> {
public:
    AbstractIntegerValueAtomProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::DiscreteParameterOutport& ownOutport() noexcept VANTOR_NONBLOCKING { return mOwn; }
};

class alignas(64) BooleanValueAtomProcessor final : public EventValueAtomProcessor<BooleanValueAtomNode, bool> {
public:
    BooleanValueAtomProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    bool mHasOutput = false;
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
    explicit TriggerProcessor(const engine::ProcessorDescription& description) { setup(description); }

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    bool isPending() const noexcept VANTOR_NONBLOCKING { return mPending; }

private:
    bool mPending = false;
};

} // namespace zrv::core
