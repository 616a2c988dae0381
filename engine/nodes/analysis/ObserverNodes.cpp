/*
 * Copies observed events and first samples into records shared with the user interface. For the
 * nodes built on SharedMemoryAnalysisAtomNode, runningCallback names the process function, process
 * fetches the record with recordFor, which may give null, and writeIdle, where overridden, puts
 * the record back to zero. The note observer carries a ring of events and two key sets from block
 * to block, the note LED its held keys and the trigger LED a countdown. The polyphonic observer
 * works without that base and decides through its helper whether it has a callback. Event times
 * count 1/256 samples from the start of the block.
 */
#include "engine/nodes/analysis/ObserverNodes.h"

#include "engine/nodes/analysis/AnalysisRecords.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/analysis/PolyphonicObserverAtom.h"

#include "engine/graph/EventBuffer.h"

#include "zorva_core/BooleanObserverAtom.h"
#include "zorva_core/CyclicBufferAnalysisComponent.h"
#include "zorva_core/IntObserverAtom.h"
#include "zorva_core/NoteLedAtom.h"
#include "zorva_core/NoteObserverAtom.h"
#include "zorva_core/TriggerLedAtom.h"

#include <algorithm>
#include <cstring>

namespace zrv::core {

using engine::EventInport;
using engine::NoteEvent;

namespace {

// Reads one event of the port as a T. Neither the index nor the type is checked here, so the
// caller keeps index below getEventCount() and names the record type that the port carries.
template <typename T>
T eventAt(const EventInport& port, uint16_t index) noexcept VANTOR_NONBLOCKING
{
    T event;
    // Copying the bytes avoids any demand on the alignment of the event in the buffer; T has to be
    // trivially copyable.
    std::memcpy(&event, port.eventAt(index), sizeof event);
    return event;
}

} // namespace

// ---- BooleanObserverAtomNode

BooleanObserverAtomNode::BooleanObserverAtomNode(BooleanObserverAtom& atom) : SharedMemoryAnalysisAtomNode(atom)
{
    mInports.add(25);
}

engine::ProcessCallback BooleanObserverAtomNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&BooleanObserverAtomNode::process>(this);
}

// A block without events returns before the store, so the byte keeps its last value until another
// event or writeIdle replaces it.
void BooleanObserverAtomNode::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    const EventInport* input = mInports.events(0);
    std::byte* data = recordFor(records::BooleanObserver::bytes);
    if (input == nullptr || data == nullptr || input->getEventCount() == 0)
        return;
    const auto event = eventAt<engine::BoolEvent>(*input, 0);
    records::storeByte(data, records::BooleanObserver::value, event.value != 0 ? 1 : 0);
}

void BooleanObserverAtomNode::writeIdle() noexcept VANTOR_NONBLOCKING
{
    if (std::byte* data = recordFor(records::BooleanObserver::bytes))
        records::storeByte(data, records::BooleanObserver::value, 0);
}

// ---- IntObserverAtomNode

IntObserverAtomNode::IntObserverAtomNode(IntObserverAtom& atom) : SharedMemoryAnalysisAtomNode(atom)
{
    mInports.add(13);
}

// The kind of source on inport 0 decides which event process reads, so it is looked up again on
// each connect. Casting a null source gives null, which clears the flag on a disconnect.
void IntObserverAtomNode::connectVoiceInport(uint32_t inport, uint32_t voice,
                                             engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (inport == 0)
        mDiscreteParameter = dynamic_cast<engine::DiscreteParameterOutport*>(source) != nullptr;
    SharedMemoryAnalysisAtomNode::connectVoiceInport(inport, voice, source);
}

engine::ProcessCallback IntObserverAtomNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&IntObserverAtomNode::process>(this);
}

void IntObserverAtomNode::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    const EventInport* input = mInports.events(0);
    std::byte* data = recordFor(records::IntValue::bytes);
    if (input == nullptr || data == nullptr)
        return;
    // With three events in the block, a discrete parameter yields index 0 and another source index
    // 2. Without events the 0 is stored as well, so no value is held over from an earlier block.
    const uint16_t count = input->getEventCount();
    int32_t value = 0;
    if (count > 0)
        value = eventAt<engine::IntEvent>(*input, mDiscreteParameter ? 0 : static_cast<uint16_t>(count - 1)).value;
    records::storeInt(data, records::IntValue::value, value);
}

void IntObserverAtomNode::writeIdle() noexcept VANTOR_NONBLOCKING
{
    if (std::byte* data = recordFor(records::IntValue::bytes))
        records::storeInt(data, records::IntValue::value, 0);
}

// ---- NoteObserverAtomNode

NoteObserverAtomNode::NoteObserverAtomNode(NoteObserverAtom& atom)
    : SharedMemoryAnalysisAtomNode(atom), mRing(new NoteEvent[kRingSize])
{
    mInports.add(12);
}

engine::ProcessCallback NoteObserverAtomNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteObserverAtomNode::process>(this);
}

// Works in three steps whose order matters: the block's events join the ring, those that are due
// are applied, and the rest are moved to the time base of the next block. Events are taken in
// order of arrival, so one that is not yet due also holds back those behind it.
void NoteObserverAtomNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const EventInport* input = mInports.events(0);
    if (input == nullptr)
        return;
    const uint16_t count = input->getEventCount();
    for (uint16_t i = 0; i < count; ++i) {
        // One slot stays empty so that equal indexes can only mean an empty ring; 4,095 events
        // fit. When it is full, this event and the rest of the block are dropped: at i = 7 of 10
        // events, mDropped grows by 3.
        const uint32_t next = (mWrite + 1) % kRingSize;
        if (next == mRead) {
            mDropped += static_cast<uint64_t>(count - i);
            break;
        }
        std::memcpy(&mRing[mWrite], input->eventAt(i), sizeof(NoteEvent));
        mWrite = next;
    }
    std::byte* data = recordFor(records::NoteObserver::bytes);
    // The horizon is a sample position relative to this block's start. With 512 frames and both
    // other terms 0, events up to sample 511 are due.
    const int64_t horizon = int64_t{time->frames} + analysisDelay() - time->hostOffset;
    // Due events leave the ring even without a record, so the ring does not fill up while there is
    // nowhere to write. The key sets are then left as they are, since apply is what changes them.
    while (mRead != mWrite && (mRing[mRead].time >> 8) < horizon) {
        if (data != nullptr)
            apply(mRing[mRead], data);
        mRead = (mRead + 1) % kRingSize;
    }
    // Times are relative to a block start, so waiting events move back by one block. After 512
    // frames, an event at sample 600 (153600) becomes sample 88 (22528).
    const int32_t shift = time->frames * 256;
    for (uint32_t i = mRead; i != mWrite; i = (i + 1) % kRingSize)
        mRing[i].time -= shift;
}

// Updates the node's key sets and copies the touched words to the record. The channel is not
// looked at, so the same key on two channels shares one bit and one set of values.
void NoteObserverAtomNode::apply(const NoteEvent& event, std::byte* data) noexcept VANTOR_NONBLOCKING
{
    // Keys outside 0 to 127 would index past the two-word sets and the per-key float arrays.
    if (event.key < 0 || event.key > 127)
        return;
    // Key 70 is bit 6 of word 1. publish stores just that 64-bit word, as the other one cannot
    // have changed.
    const auto key = static_cast<size_t>(event.key);
    const size_t word = key >> 6;
    const uint64_t bit = uint64_t{1} << (key & 63);
    const auto publish = [&](size_t offset, const uint64_t* set) noexcept VANTOR_NONBLOCKING {
        records::storeWord64(data, offset + word * 8, set[word]);
    };
    switch (event.eventType) {
    case NoteEvent::NOTE_ON:
        // A new note takes the key out of the ended set and starts with neutral expressions, so
        // nothing of an earlier note on this key remains. The velocity is the event's value.
        mHeld[word] |= bit;
        mEnded[word] &= ~bit;
        publish(records::NoteObserver::heldKeys, mHeld);
        publish(records::NoteObserver::endedKeys, mEnded);
        records::storeFloat(data, records::NoteObserver::tuning + key * 4, 0.0f);
        records::storeFloat(data, records::NoteObserver::timbre + key * 4, 0.0f);
        records::storeFloat(data, records::NoteObserver::pressure + key * 4, 0.0f);
        records::storeFloat(data, records::NoteObserver::velocity + key * 4, event.value);
        break;
    case NoteEvent::NOTE_OFF:
        // A release leaves the ended set alone; in this switch, CHOKE is the case that adds a key
        // to it.
        mHeld[word] &= ~bit;
        publish(records::NoteObserver::heldKeys, mHeld);
        break;
    case NoteEvent::TUNING_EXPRESSION:
        records::storeFloat(data, records::NoteObserver::tuning + key * 4, event.value);
        break;
    case NoteEvent::TIMBRE_EXPRESSION:
        records::storeFloat(data, records::NoteObserver::timbre + key * 4, event.value);
        break;
    case NoteEvent::PRESSURE_EXPRESSION:
        records::storeFloat(data, records::NoteObserver::pressure + key * 4, event.value);
        break;
    case NoteEvent::CHOKE:
        mHeld[word] &= ~bit;
        mEnded[word] |= bit;
        publish(records::NoteObserver::heldKeys, mHeld);
        publish(records::NoteObserver::endedKeys, mEnded);
        break;
    default: break;
    }
}

// ---- NoteLedAtomNode

NoteLedAtomNode::NoteLedAtomNode(NoteLedAtom& atom) : SharedMemoryAnalysisAtomNode(atom) { mInports.add(12); }

engine::ProcessCallback NoteLedAtomNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteLedAtomNode::process>(this);
}

// Tracks held keys over all blocks and stores the result in each block, whether or not it changed.
void NoteLedAtomNode::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    const EventInport* input = mInports.events(0);
    if (input == nullptr)
        return;
    const uint16_t count = input->getEventCount();
    for (uint16_t i = 0; i < count; ++i) {
        const auto event = eventAt<NoteEvent>(*input, i);
        if (event.key < 0 || event.key > 127)
            continue;
        // Two words per channel: key 70 on channel 3 is word 3 x 2 + 1 = 7, bit 6. The mask keeps
        // the channel within the 16 that the array has room for.
        const size_t word = static_cast<size_t>(event.channel & 15) * 2 + (static_cast<size_t>(event.key) >> 6);
        const uint64_t bit = uint64_t{1} << (event.key & 63);
        if (event.eventType == NoteEvent::NOTE_ON)
            mHeld[word] |= bit;
        else if (event.eventType == NoteEvent::NOTE_OFF)
            mHeld[word] &= ~bit;
    }
    const bool any = std::any_of(mHeld.begin(), mHeld.end(), [](uint64_t w) { return w != 0; });
    if (std::byte* data = recordFor(records::IntValue::bytes))
        records::storeInt(data, records::IntValue::value, any ? 1 : 0);
}

// The held keys are forgotten too. A note off that passes while process is not running would
// otherwise leave its key set and the LED lit.
void NoteLedAtomNode::writeIdle() noexcept VANTOR_NONBLOCKING
{
    mHeld.fill(0);
    if (std::byte* data = recordFor(records::IntValue::bytes))
        records::storeInt(data, records::IntValue::value, 0);
}

// ---- TriggerLedAtomNode

TriggerLedAtomNode::TriggerLedAtomNode(TriggerLedAtom& atom) : SharedMemoryAnalysisAtomNode(atom) { mInports.add(8); }

engine::ProcessCallback TriggerLedAtomNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&TriggerLedAtomNode::process>(this);
}

// Counts the lit time down by block and starts it again from the last trigger. The record is
// touched when the LED turns on or off, not in between.
void TriggerLedAtomNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const EventInport* input = mInports.events(0);
    if (input == nullptr)
        return;
    // Taken before the countdown so that the comparison below sees the state as of the previous
    // block.
    const bool wasLit = mHoldRemaining > 0.0f;
    const auto frames = static_cast<float>(time->frames);
    mHoldRemaining -= frames;
    const uint16_t count = input->getEventCount();
    // Later triggers replace the running countdown and do not add to it. A negative event time
    // counts as the start of the block. The hold is cut to whole samples, 4,800 at 48,000 Hz.
    if (count > 0) {
        const int32_t last = eventAt<engine::Event>(*input, static_cast<uint16_t>(count - 1)).time;
        const float hold = static_cast<float>(static_cast<int32_t>(static_cast<float>(time->sampleRate) * 0.1f));
        mHoldRemaining = frames - static_cast<float>(std::max(last, 0)) / 256.0f + hold;
    }
    const bool lit = mHoldRemaining > 0.0f;
    if (lit != wasLit)
        if (std::byte* data = recordFor(records::IntValue::bytes))
            records::storeInt(data, records::IntValue::value, lit ? 1 : 0);
}

void TriggerLedAtomNode::writeIdle() noexcept VANTOR_NONBLOCKING
{
    // The countdown has to go to 0 together with the record. If it stayed positive, a trigger
    // after the pause would look like no change and the 1 would not be stored.
    mHoldRemaining = 0.0f;
    if (std::byte* data = recordFor(records::IntValue::bytes))
        records::storeInt(data, records::IntValue::value, 0);
}

// ---- CyclicBufferAnalysisComponentNode

CyclicBufferAnalysisComponentNode::CyclicBufferAnalysisComponentNode(CyclicBufferAnalysisComponent& atom)
    : SharedMemoryAnalysisAtomNode(atom)
{
}

// ---- PolyphonicObserverAtomNode

PolyphonicObserverAtomNode::PolyphonicObserverAtomNode(PolyphonicObserverAtom& atom)
    : AbstractAtomNode(&atom),
      mHelper(atom.getEngineAnalysisHelper(), *this),
      mDimensions(std::clamp(atom.getDimensions(), 1, 3))
{
    // Inports for every voice the record can show: a voice count that grows
    // on the audio thread finds them made.
    mInports.resize(static_cast<size_t>(kMaxVoices) * 3, 0);
}

PolyphonicObserverAtomNode::~PolyphonicObserverAtomNode() = default;

// getProcessCallback depends on the helper's shouldUpdate, so the helper's message has to lead to
// a refresh; other messages go to the base class.
void PolyphonicObserverAtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == EngineAnalysisHelperNode::kShouldUpdateMessage)
        refreshAndNotifyParent();
    else
        AbstractAtomNode::handleMessage(id, arguments);
}

void PolyphonicObserverAtomNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    connectVoiceInport(index, 0, source);
}

// Inputs lie in groups of three per voice, so voice 2, dimension 1 is input 7. A voice beyond the
// inports made in the constructor gets a null port and is ignored.
void PolyphonicObserverAtomNode::connectVoiceInport(uint32_t inport, uint32_t voice,
                                                    engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (inport >= 3)
        return;
    if (engine::Inport* port = mInports.at(size_t{voice} * 3 + inport)) {
        port->connect(source);
        refreshAndNotifyParent();
    }
}

// Connections play no part here: unconnected dimensions are read as 0 in process.
engine::ProcessCallback PolyphonicObserverAtomNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (!mHelper.shouldUpdate())
        return {};
    return engine::ProcessCallback::make<&PolyphonicObserverAtomNode::process>(this);
}

// An empty callback means that process will not run, so the count is cleared here and the last
// voices do not stay on display.
void PolyphonicObserverAtomNode::processCallbackChanged(const engine::ProcessCallback& callback) noexcept
    VANTOR_NONBLOCKING
{
    if (callback.isEmpty())
        writeIdle();
}

void PolyphonicObserverAtomNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    AbstractAtomNode::deactivate();
    writeIdle();
}

// Clearing the count is enough to empty the list; the voice slots keep their old floats.
void PolyphonicObserverAtomNode::writeIdle() noexcept VANTOR_NONBLOCKING
{
    if (std::byte* data = mHelper.dataFor(records::PolyphonicObserver::bytes))
        records::storeInt(data, records::PolyphonicObserver::count, 0);
}

// Packs the active voices without gaps. With four voices of which 1 and 3 are active, they fill
// slots 0 and 1 and the count is 2, so a slot number is not a voice number.
void PolyphonicObserverAtomNode::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    std::byte* data = mHelper.dataFor(records::PolyphonicObserver::bytes);
    if (data == nullptr)
        return;
    const auto firstSample = [this](size_t index) noexcept VANTOR_NONBLOCKING {
        const engine::AudioBuffer* input = mInports.audio(index);
        return input != nullptr ? input->samples()[0] : 0.0f;
    };
    // Voices beyond the inports that exist are cut off: 384 inports serve 128 voices.
    const int32_t voices = std::min(getVoiceCount(), static_cast<int32_t>(mInports.size() / 3));
    const AtomModule* module = findModuleNode();
    int32_t written = 0;
    for (int32_t v = 0; v < voices && written < kMaxVoices; ++v) {
        // A single voice is shown without asking the module. With several voices and no module
        // node, all are skipped and the count becomes 0.
        if (voices > 1 && (module == nullptr || !module->isVoiceActive(v)))
            continue;
        // A slot is three floats, 12 bytes. Dimensions the atom does not use are stored as 0 so
        // that no stale value remains.
        const size_t slot = records::PolyphonicObserver::voices + static_cast<size_t>(written) * 12;
        for (int32_t d = 0; d < 3; ++d)
            records::storeFloat(data, slot + static_cast<size_t>(d) * 4,
                                d < mDimensions ? firstSample(static_cast<size_t>(v) * 3 + static_cast<size_t>(d))
                                                : 0.0f);
        ++written;
    }
    // Stored after the slots, so the voices it counts have been filled by then.
    records::storeInt(data, records::PolyphonicObserver::count, written);
}

} // namespace zrv::core
