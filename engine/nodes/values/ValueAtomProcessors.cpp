/*
 * Applies polyphonic modulation to a value one voice at a time and answers a trigger message with
 * an event. Linking ties a value processor to its node and points the proxy outport at the node's
 * own outport. The node's step has to run first in each block, because the voices read the output
 * it has just written. The integer and boolean kinds walk the node's events sample by sample and
 * go back to forwarding when the voice's sum is missing or zero, while the decimal kind works on
 * whole sample buffers. The trigger processor uses no value node: a flag set by the message is
 * turned into one event by the next process call.
 */
#include "engine/nodes/values/ValueAtomProcessors.h"

#include "engine/nodes/values/BooleanValueAtomNode.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/IntegerValueAtomNodes.h"

#include "engine/dsp/SignalDomain.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"

#include <algorithm>
#include <cstring>

namespace zrv::core {

namespace {

constexpr uint32_t kIntOutportType = 24;
constexpr uint32_t kBoolOutportType = 25;

// The sample an output event of the node stands at: carried-over events
// come before the block.
int32_t sampleOf(int32_t time) noexcept VANTOR_NONBLOCKING
{
    // Event times count in 1/256 of a sample, so 896 falls on sample 3. The -1 puts a carried-over
    // event before sample 0, so a walk starting at 0 takes it at once.
    return time == engine::EventTime::kCarriedOver ? -1 : time >> 8;
}

// Whether the sum adds nothing at all.
bool isZero(const engine::AudioBuffer& sum) noexcept VANTOR_NONBLOCKING
{
    // A varying buffer counts as non-zero without a scan, even if its samples are all 0.
    return sum.isConstant() && sum.samples()[0] == 0.0f;
}

uint32_t ownFrames(const engine::ProcessorDescription& description)
{
    // Room for the oversampled block: 512 frames at shift 1 give 1024. The shift is held to 0..4,
    // and the size never falls below one frame.
    const int32_t frames = engine::currentEngineBlockSize() << std::clamp(description.oversamplingShift, 0, 4);
    return frames > 0 ? static_cast<uint32_t>(frames) : 1u;
}

} // namespace

// ---- EventValueAtomProcessor

template <class Node, class Value>
EventValueAtomProcessor<Node, Value>::EventValueAtomProcessor(uint32_t outportType, Value initial,
                                                              const engine::VoiceInfo& voice)
    : ValueProcessor(voice), mOwn(outportType, kOutportCapacity), mLastOutput(initial)
{
}

template <class Node, class Value>
void EventValueAtomProcessor<Node, Value>::link(ValueAtomNode& node) noexcept VANTOR_NONBLOCKING
{
    // A node of another kind gives null here; the proxy then forwards nothing and process returns
    // early.
    mNode = dynamic_cast<Node*>(&node);
    forwardNodeOutport();
}

template <class Node, class Value>
void EventValueAtomProcessor<Node, Value>::forwardNodeOutport() noexcept VANTOR_NONBLOCKING
{
    mProxy.setForward(mNode != nullptr ? &mNode->outport() : nullptr);
}

template <class Node, class Value>
engine::Outport* EventValueAtomProcessor<Node, Value>::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // Consumers get the proxy and not the buffer behind it, so the source can change between
    // blocks while the outport stays the same object.
    return index == 0 ? &mProxy : nullptr;
}

// Answers true when the voice wrote its own buffer, false when it forwards the node's outport or
// has no node. Read turns an event's payload into a value, modulate adds the sum's sample, and
// emit decides whether the result becomes an event.
template <class Node, class Value>
template <class Event, class Read, class Modulate, class Emit>
bool EventValueAtomProcessor<Node, Value>::processBlock(engine::BlockTimeInfo* time, Read read, Modulate modulate,
                                                        Emit emit) noexcept VANTOR_NONBLOCKING
{
    if (mNode == nullptr)
        return false;
    // The local sum buffer holds no more than kModulationFrames.
    const int32_t frames = std::clamp(time->frames, 0, ValueAtomNode::kModulationFrames);
    ValueAtomNode::ModulationBuffer sum;
    const bool any = mNode->sumVoiceModulation(mVoice, sum.buffer(), frames);
    if (!any || isZero(sum.buffer())) {
        mProxy.setForward(&mNode->outport());
        // While forwarding, consumers hear the node, so the value that emit later compares with
        // follows the node's.
        mLastOutput = mNode->getLastOutputValue();
        return false;
    }
    mOwn.keepLastEventOnly();
    mProxy.setForward(&mOwn);
    const engine::EventBufferBase* events = mNode->outport().buffer();
    const uint16_t count = events->getCount();
    const auto at = [events](uint16_t i) noexcept VANTOR_NONBLOCKING {
        return static_cast<const Event*>(events->at(i));
    };
    uint16_t next = 0;
    // Payloads are in outport units and pass through read; the node's last output value is already
    // in the units that modulate expects.
    Value value = count > 0 ? read(at(0)->value) : mNode->getLastOutputValue();
    const float* m = sum.buffer().samples();
    // A constant sum is read from sample 0 throughout.
    const int32_t step = sum.buffer().isConstant() ? 0 : 1;
    for (int32_t i = 0; i < frames; ++i) {
        // With a carried-over 5 and an 8 at time 512, samples 0 and 1 use 5 and later ones 8. Of
        // several events on one sample, the last wins.
        while (next < count && sampleOf(at(next)->time) <= i)
            value = read(at(next++)->value);
        emit(i, modulate(value, m[i * step]));
    }
    return true;
}

// The template's members are defined in this source file, so another node and value pair needs its
// own line here. processBlock is a member template and is instantiated by the process methods
// below.
template class EventValueAtomProcessor<AbstractIntegerValueAtomNode, int32_t>;
template class EventValueAtomProcessor<BooleanValueAtomNode, bool>;

// ---- AbstractIntegerValueAtomProcessor

AbstractIntegerValueAtomProcessor::AbstractIntegerValueAtomProcessor(const engine::ProcessorDescription&,
                                                                     const engine::VoiceInfo& voice)
    : EventValueAtomProcessor(kIntOutportType, INT_MIN, voice)
{
}

engine::ProcessCallback AbstractIntegerValueAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&AbstractIntegerValueAtomProcessor::process>(this);
}

void AbstractIntegerValueAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    processBlock<engine::IntEvent>(
        time, [this](int32_t raw) noexcept VANTOR_NONBLOCKING { return mNode->unmapOutputValue(raw); },
        [this](int32_t value, float m) noexcept VANTOR_NONBLOCKING {
            // The sum is formed in double because float can't hold every int32_t: 16777217 would
            // become 16777216.
            return mNode->modulated(static_cast<double>(m) + value);
        },
        [this](int32_t i, int32_t v) noexcept VANTOR_NONBLOCKING {
            int32_t output = 0;
            // mLastOutput moves only after a successful push, so a value that the mapping refuses
            // is tried again at the next sample.
            if ((v != mLastOutput || mOwn.getEventCount() == 0) && mNode->mapOutputValue(v, output)) {
                if (pushOrReplaceLastEvent(mOwn, engine::IntEvent{engine::EventTime::fromSampleOffset(i), output}))
                    mLastOutput = v;
            }
        });
}

// ---- BooleanValueAtomProcessor

BooleanValueAtomProcessor::BooleanValueAtomProcessor(const engine::ProcessorDescription&,
                                                     const engine::VoiceInfo& voice)
    : EventValueAtomProcessor(kBoolOutportType, false, voice)
{
}

engine::ProcessCallback BooleanValueAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&BooleanValueAtomProcessor::process>(this);
}

void BooleanValueAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const bool own = processBlock<engine::BoolEvent>(
        time, [](uint8_t raw) noexcept VANTOR_NONBLOCKING { return raw != 0; },
        [this](bool value, float m) noexcept VANTOR_NONBLOCKING {
            return BooleanValueAtomNode::threshold(value, m, mNode->isSensitive());
        },
        [this](int32_t i, bool v) noexcept VANTOR_NONBLOCKING {
            // Without mHasOutput, a first value equal to mLastOutput would post nothing and leave
            // the voice's own buffer without a current event.
            if (v != mLastOutput || !mHasOutput) {
                const engine::BoolEvent event{engine::EventTime::fromSampleOffset(i), static_cast<uint8_t>(v ? 1 : 0)};
                if (pushOrReplaceLastEvent(mOwn, event)) {
                    mLastOutput = v;
                    mHasOutput = true;
                }
            }
        });
    // After a forwarded block the event kept in mOwn may be out of date, so the next modulated
    // block must post one even if the value is unchanged.
    if (!own && mNode != nullptr)
        mHasOutput = false;
}

// ---- DecimalValueProcessor

DecimalValueProcessor::DecimalValueProcessor(const engine::ProcessorDescription& description,
                                             const engine::VoiceInfo& voice)
    : ValueProcessor(voice), mOwn(ownFrames(description), 1)
{
}

void DecimalValueProcessor::link(ValueAtomNode& node) noexcept VANTOR_NONBLOCKING
{
    mNode = dynamic_cast<DecimalValueAtomNode*>(&node);
    forwardNodeOutport();
}

void DecimalValueProcessor::forwardNodeOutport() noexcept VANTOR_NONBLOCKING
{
    mProxy.setForward(mNode != nullptr ? &mNode->outport() : nullptr);
}

engine::Outport* DecimalValueProcessor::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mProxy : nullptr;
}

engine::ProcessCallback DecimalValueProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&DecimalValueProcessor::process>(this);
}

void DecimalValueProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (mNode == nullptr)
        return;
    const engine::AudioBuffer& base = *mNode->buffer();
    engine::AudioBuffer& own = *mOwn.buffer();
    // The shortest of the three lengths keeps reads and writes inside both buffers.
    const int32_t frames = std::min({time->frames, own.frameCapacity, base.frameCapacity});
    bool first = true;
    for (uint32_t i = 0; i < mNode->getModulationCount(); ++i) {
        ModulationInput* input = mNode->getModulationInput(i);
        // Monophonic mappings are left out here; sumModulation covers those.
        if (input == nullptr || !input->isPolyphonicModulation())
            continue;
        const engine::AudioBuffer* signal = input->getVoiceSignal(mVoice);
        if (signal == nullptr || signal->channels != 1)
            continue;
        // The first signal is combined with the base in one pass, so own needs no clearing; later
        // ones add to it. Base 0.5 with signals of 1 at amounts 0.25 and -0.1 gives 0.65.
        if (first)
            engine::AudioBuffer::setScaledSum(own, *signal, input->getModulationAmount(), base, frames);
        else
            engine::AudioBuffer::addScaled(own, *signal, input->getModulationAmount(), frames);
        first = false;
    }
    if (first) // nothing for this voice: the node's value as it stands
        engine::AudioBuffer::copyFrom(own, base, frames);
    const auto lo = static_cast<float>(mNode->getMinimum());
    // A maximum below the minimum is raised to it, so the clamp never gets reversed limits: 2 and
    // 1 become 2 and 2.
    const auto hi = static_cast<float>(std::max(mNode->getMinimum(), mNode->getMaximum()));
    // The limits are in the value's domain, so clamping has to come before the conversion.
    if (mNode->hasRange())
        engine::AudioBuffer::clampInPlace(own, lo, hi, frames);
    // Taken before the conversion, so mModulated stays in the value's own domain.
    mModulated = own.samples()[0];
    if (mNode->getDomain() != mNode->getEngineDomain())
        engine::convertSignalDomain(static_cast<uint32_t>(mNode->getDomain()),
                                    static_cast<uint32_t>(mNode->getEngineDomain()), own, own,
                                    static_cast<uint32_t>(frames), static_cast<float>(time->sampleRate));
    // Unlike the event kinds, a voice without a signal also plays from its own buffer;
    // forwardNodeOutport switches back.
    mProxy.setForward(&mOwn);
}

// ---- TriggerProcessor

void TriggerProcessor::handleMessage(int32_t id, engine::Arguments*) noexcept VANTOR_NONBLOCKING
{
    // Several messages before the next process call merge into one event.
    if (id == trigger_messages::kTriggerMessage)
        mPending = true;
}

engine::ProcessCallback TriggerProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&TriggerProcessor::process>(this);
}

void TriggerProcessor::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    auto* outport = dynamic_cast<engine::EventOutport*>(getOutport(0));
    engine::EventBufferBase* buffer = outport != nullptr ? outport->buffer() : nullptr;
    // Returning here leaves mPending set, so the trigger waits for a later call that finds a
    // buffer.
    if (buffer == nullptr)
        return;
    // Cleared on each call, so a trigger's event lasts for one block only.
    buffer->clear();
    if (!mPending)
        return;
    // Cleared before the append, so a trigger that finds no free slot is dropped and not repeated.
    mPending = false;
    if (void* slot = buffer->appendSlot()) {
        // Zeroing by the buffer's record size suits whichever event type the outport carries. The
        // new record is already counted, hence the index count - 1.
        std::memset(slot, 0, buffer->getRecordSize());
        buffer->setTimeAt(static_cast<uint16_t>(buffer->getCount() - 1), 0);
    }
}

} // namespace zrv::core
