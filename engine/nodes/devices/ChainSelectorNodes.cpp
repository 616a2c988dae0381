/*
 * Runs a container of device chains on the audio thread, as three selectors whose index chooses a
 * chain and a layer that feeds its notes to all chains. A selector's block starts with program
 * changes and the index node, because the index events it emits then steer the choice. The effect
 * selector crossfades audio through each running chain's input buffer; the other two selectors
 * route note by note, remembering which chain owns each key and the pedal. Chain audio is summed
 * into the output, while note effects have their chains' notes merged by frame. Chain indices are
 * positions, so state that holds them has to follow insertions and removals.
 */
#include "engine/nodes/devices/ChainSelectorNodes.h"

#include "engine/nodes/devices/ChainContainerSupport.h"
#include "engine/nodes/devices/DeviceNodeSupport.h"
#include "engine/nodes/values/IntegerValueAtomNodes.h"

#include "engine/model/core/devices/EffectSelector.h"
#include "engine/model/core/devices/InstrumentSelector.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/NoteEffectLayer.h"
#include "engine/model/core/devices/NoteEffectSelector.h"

#include "zorva_core/ChainSelector.h"
#include "zorva_core/ChainSelectorIndexedValueAtom.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/ProcessorDescription.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace zrv::core {

namespace {

constexpr uint32_t kNoteCode = 12;
constexpr uint64_t kStatusMask = 0xF0;
constexpr uint64_t kProgramChange = 0xC0;
constexpr uint64_t kControlChange = 0xB0;
constexpr uint64_t kSustain = 64;

// Bounds a key before it indexes mKeyChain or a heldKeys word; both are fixed tables, so a key
// outside them must not reach the lookup.
bool isKey(int32_t key) noexcept VANTOR_NONBLOCKING { return key >= 0 && key < NoteRoutingSelectorNode::kKeys; }

// Byte 0 is the status and bytes 1 and 2 are the data. For 0x7F40B0, byte 1 gives 0x40 (64) and
// byte 2 gives 0x7F (127), which is a pressed sustain pedal.
uint64_t dataByte(const engine::NoteEvent& event, int32_t byte) noexcept VANTOR_NONBLOCKING
{
    return (event.midiMessage >> (8 * byte)) & 0xFF;
}

void clearDedicated(NestedDeviceChainNode& chain) noexcept VANTOR_NONBLOCKING
{
    if (chain.dedicatedNotes() != nullptr)
        chain.dedicatedNotes()->buffer()->clear();
}

// The cast is unchecked, so it relies on the container holding nothing but NestedDeviceChainNode
// children.
NestedDeviceChainNode& chainOf(engine::EngineNode* child) noexcept VANTOR_NONBLOCKING
{
    return *static_cast<NestedDeviceChainNode*>(child);
}

} // namespace

// ---- ChainSelectorNode

ChainSelectorNode::ChainSelectorNode(ChainSelector& selector)
    : MultiNestedDeviceChainContainerNode(selector), mSelector(selector)
{
}

ChainSelectorNode::~ChainSelectorNode() { engine::EngineNode::deleteEmbedded(mIndex); }

void ChainSelectorNode::initialize()
{
    // The new index node is embedded and stored before the old one is released, so a disposal
    // notice for the old node no longer matches mIndex and leaves the new pointer alone.
    releaseEmbedded(
        std::exchange(mIndex, embed<AbstractIntegerValueAtomNode>(mSelector.getIndexedValueAtom(), *this, this)));
    MultiNestedDeviceChainContainerNode::initialize();
}

void ChainSelectorNode::attachSettingsNode()
{
    MultiNestedDeviceChainContainerNode::attachSettingsNode();
    if (mIndex != nullptr)
        mIndex->attachSettingsNode();
}

// Forgets the index node once it is disposed, so that the destructor and the null tests on the
// audio path do not touch a dead pointer.
void ChainSelectorNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node == mIndex)
        mIndex = nullptr;
}

// Must come first in a selector's block: it invokes the index node, whose output events are read
// afterwards through indexEventCount and indexAt. Program changes are applied before that
// invocation and also reported to the model.
void ChainSelectorNode::applyProgramChanges(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (mIndex == nullptr)
        return;
    if (const auto* notes = containers::notesOf(noteInput())) {
        for (uint16_t i = 0; i < notes->getCount(); ++i) {
            const engine::NoteEvent& event = *notes->eventAt(i);
            // The mask drops the low four bits, so a program change on any MIDI channel counts. A
            // message of 0x05C3 has status 0xC0 and selects program 5.
            if (event.eventType != engine::NoteEvent::WRAPPED_MIDI_EVENT ||
                (event.midiMessage & kStatusMask) != kProgramChange)
                continue;
            const auto program = static_cast<int32_t>(dataByte(event, 1) & 0x7F);
            mIndex->applyValue(program, AbstractIntegerValueAtomNode::kOriginUser);
            (void)mIndex->postToModel(kIndexReport, engine::Arguments::makeInt(program));
        }
    }
    (void)containers::invoke(*mIndex, time);
}

// Zero without an index node, which is what keeps indexAt and indexTimeAt from being called then:
// they dereference mIndex without a test and need j below this count.
uint16_t ChainSelectorNode::indexEventCount() const noexcept VANTOR_NONBLOCKING
{
    return mIndex != nullptr ? mIndex->outport().getEventCount() : 0;
}

int32_t ChainSelectorNode::indexAt(uint16_t j) const noexcept VANTOR_NONBLOCKING
{
    const auto* event = static_cast<const engine::IntEvent*>(mIndex->outport().buffer()->at(j));
    return mIndex->unmapOutputValue(event->value);
}

int32_t ChainSelectorNode::indexTimeAt(uint16_t j) const noexcept VANTOR_NONBLOCKING
{
    return static_cast<const engine::IntEvent*>(mIndex->outport().buffer()->at(j))->time;
}

// Event times carry 8 fractional bits, so 2688 becomes frame 10 (2688 / 256 = 10.5, rounded down).
// Negative times become 0, because a negative fadeIn or fadeOut means that no switch is pending.
int32_t ChainSelectorNode::indexOffsetAt(uint16_t j) const noexcept VANTOR_NONBLOCKING
{
    return std::max(indexTimeAt(j) >> 8, 0);
}

bool ChainSelectorNode::indexNodeRuns() const noexcept VANTOR_NONBLOCKING { return containers::wantsCallback(mIndex); }

uint32_t ChainSelectorNode::runningChainCount() const noexcept VANTOR_NONBLOCKING
{
    uint32_t count = 0;
    for (engine::EngineNode* child : chains())
        count += chainOf(child).running ? 1u : 0u;
    return count;
}

void ChainSelectorNode::activateRunningChains() noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* child : chains())
        if (NestedDeviceChainNode& chain = chainOf(child); chain.running)
            chain.activate();
}

// The running flags stay set, so activateRunningChains can later bring the same chains back.
void ChainSelectorNode::deactivateRunningChains() noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* child : chains())
        if (NestedDeviceChainNode& chain = chainOf(child); chain.running && chain.isActive())
            chain.deactivate();
}

// Ignores -1 and indices past the end, so callers can pass a choice without testing it. A chain
// already running is left untouched, which keeps the notes delivered to it earlier in the block.
void ChainSelectorNode::startChain(int32_t i) noexcept VANTOR_NONBLOCKING
{
    if (i < 0 || static_cast<uint32_t>(i) >= chains().size())
        return;
    NestedDeviceChainNode& chain = *chainAt(static_cast<uint32_t>(i));
    if (chain.running)
        return;
    chain.running = true;
    // Events left from the chain's last run would otherwise be played now. It has to happen before
    // the caller pushes the event that woke the chain.
    clearDedicated(chain);
    chain.activate();
}

// Takes the chain out of the per-block loop until startChain is called for it again.
void ChainSelectorNode::stopChain(NestedDeviceChainNode& chain) noexcept VANTOR_NONBLOCKING
{
    chain.running = false;
    if (chain.isActive())
        chain.deactivate();
}

// ---- EffectSelectorNode

EffectSelectorNode::EffectSelectorNode(EffectSelector& selector) : ChainSelectorNode(selector), mModel(selector)
{
    // A raised-cosine rise from 0 over 5 ms, in single precision.
    const double rate = engine::currentEngineSampleRate();
    mFadeLength = rate > 0.0 ? static_cast<int32_t>(std::floor(rate * 0.005)) : 0;
    // One entry is the least the table can have. At 44100 Hz the length is 220 (220.5 rounded
    // down); with no sample rate set it is 1, and switches are then immediate.
    if (mFadeLength < 1)
        mFadeLength = 1;
    mFade = std::make_unique<float[]>(static_cast<size_t>(mFadeLength));
    const float step = 1.0f / static_cast<float>(mFadeLength);
    for (int32_t i = 0; i < mFadeLength; ++i) {
        const auto phase = static_cast<float>(static_cast<double>(i) * std::numbers::pi);
        const float x = phase * step - 1.5707964f;
        mFade[static_cast<size_t>(i)] = (std::sin(x) + 1.0f) * 0.5f;
    }
    // The formula stops one step short of the top, so the last entry is set to exactly 1. A
    // finished rise then meets the constant gain of 1 without a jump, and a finished fall,
    // computed as 1 - 1, reaches exactly 0.
    mFade[static_cast<size_t>(mFadeLength - 1)] = 1.0f;
}

EffectSelectorNode::~EffectSelectorNode() = default;

void EffectSelectorNode::initialize()
{
    // Every chain has its input buffer before it joins.
    NestedDeviceChainNode::prepareContainerInputs(mModel.nestedDeviceChainsRelationship());
    ChainSelectorNode::initialize();
}

engine::Outport* EffectSelectorNode::audioInputFor(NestedDeviceChainNode& chain) const noexcept VANTOR_NONBLOCKING
{
    return chain.containerInputOrSilence();
}

// A joining chain does not run by itself: it stays inactive until startChain activates it.
void EffectSelectorNode::chainAdded(NestedDeviceChainNode& chain, uint32_t) noexcept VANTOR_NONBLOCKING
{
    if (chain.isActive())
        chain.deactivate();
}

void EffectSelectorNode::chainRemoved(NestedDeviceChainNode& chain, uint32_t) noexcept VANTOR_NONBLOCKING
{
    // With the flag cleared, startChain would activate the chain afresh if it joined again,
    // instead of returning early.
    chain.running = false;
    setDisabled(false);
    refreshAndNotifyParent();
}

void EffectSelectorNode::chainsCleared() noexcept VANTOR_NONBLOCKING
{
    // Nothing runs and nothing is chosen: a later chain starts only when
    // the index chooses it.
    mSelected = -1;
}

void EffectSelectorNode::activate() noexcept VANTOR_NONBLOCKING
{
    ChainSelectorNode::activate();
    activateRunningChains();
}

void EffectSelectorNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    deactivateRunningChains();
    ChainSelectorNode::deactivate();
}

engine::ProcessCallback EffectSelectorNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&EffectSelectorNode::process>(this);
}

// Fills gain with the chain's fade curve for the block and carries the position on in
// fadePosition, so a fade longer than a block continues in the next one: 220 steps take four
// blocks of 64 frames. Returns false only when the chain is fully faded out for the whole block.
// The buffer must hold two floats for each frame.
bool EffectSelectorNode::writeGain(NestedDeviceChainNode& chain, engine::AudioBuffer& gain, bool selected,
                                   int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const int32_t last = mFadeLength - 1;
    int32_t p = std::clamp(chain.fadePosition, 0, last);
    const float* table = mFade.get();
    // With no switch pending and the fade at its end, one constant frame stands for the whole
    // block. A chain still part way through its fade goes on to the loop below.
    if (chain.fadeOut < 0 && chain.fadeIn < 0) {
        if (selected && p >= last) {
            const float one[2] = {1.0f, 1.0f};
            engine::AudioBuffer::setConstantFrame(gain, one);
            chain.fadePosition = last;
            return true;
        }
        if (!selected && p < 1) {
            const float zero[2] = {0.0f, 0.0f};
            engine::AudioBuffer::setConstantFrame(gain, zero);
            chain.fadePosition = 0;
            return false;
        }
    }
    // Rising before the switch and falling after it for the chain left;
    // the other way round for the chain chosen.
    const int32_t switchAt = chain.fadeOut >= 0 ? chain.fadeOut : chain.fadeIn >= 0 ? chain.fadeIn : -1;
    // Example: a chain chosen at frame 100 from position 0 has fadeIn 100. Frames 0 to 99 take the
    // falling branch and stay at 0, and the rise begins at frame 100. With fadeOut 100 and the
    // position at its end, the gain stays 1 up to that frame and then falls. Without a switch, the
    // whole block moves toward what selected says.
    const bool risingFirst = chain.fadeOut >= 0 ? true : chain.fadeIn >= 0 ? false : selected;
    float* g = gain.samples();
    for (int32_t s = 0; s < frames; ++s) {
        const bool rising = switchAt < 0 || s < switchAt ? risingFirst : !risingFirst;
        float value;
        if (rising) {
            value = table[p];
            if (p < last)
                ++p;
        } else {
            // The fall reads the table mirrored: at p = last it gives 1 - table[0] = 1, and at p =
            // 0 it gives 1 - table[last] = 0. Both directions share p, so a fade reversed half way
            // goes on from about the same gain.
            value = 1.0f - table[last - p];
            if (p > 0)
                --p;
        }
        g[2 * s] = value;
        g[2 * s + 1] = value;
    }
    // Marks two separate values per frame, since the buffer may have been left as a constant frame
    // by an earlier block.
    gain.mode = 2;
    chain.fadePosition = p;
    return true;
}

// Starts the chosen chains, turns index events into fade offsets, then runs every running chain on
// its faded input and sums the results. A chain that was left keeps running until it reports that
// it did not run.
void EffectSelectorNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // 1.
    applyProgramChanges(time);
    int32_t frames = 0;
    engine::AudioBuffer* out = containers::silenced(output(), time, frames);
    if (out == nullptr)
        return;
    const auto* input =
        audioInput() != nullptr ? static_cast<const engine::AudioBuffer*>(audioInput()->resolveBuffer()) : nullptr;
    const auto passInput = [&]() noexcept VANTOR_NONBLOCKING {
        if (input != nullptr && input->channels == out->channels)
            engine::AudioBuffer::copyFrom(*out, *input, frames);
    };
    // 2.
    const uint32_t count = chains().size();
    if (count == 0) {
        passInput();
        setRunning(indexNodeRuns());
        return;
    }
    // 3.
    const bool audio = containers::audioPresent(audioInput(), frames);
    const bool notes = containers::holdsNotes(noteInput());
    // The chosen chain may have been stopped during silence, and no index event need arrive to
    // wake it when audio returns.
    if (audio)
        startChain(mSelected);
    // 4.
    for (uint16_t j = 0; j < indexEventCount(); ++j) {
        int32_t next = indexAt(j);
        // An index past the last chain keeps the current choice, limited to the chains there are:
        // with 3 chains and chain 1 chosen, index 5 leaves chain 1 chosen. A negative index
        // chooses none.
        if (next >= static_cast<int32_t>(count))
            next = std::min(static_cast<int32_t>(count) - 1, mSelected);
        if (next < 0)
            next = -1;
        startChain(next);
        // Offsets are only worth setting when there is audio to crossfade. In silence the choice
        // changes at once, and writeGain moves each gain from the start of the block.
        if (next != mSelected && audio) {
            const int32_t offset = indexOffsetAt(j);
            if (next >= 0) {
                NestedDeviceChainNode& chosen = *chainAt(static_cast<uint32_t>(next));
                // If the chain is chosen more than once in a block, its first offset stands. The
                // pending fadeOut is dropped because writeGain looks at fadeOut before fadeIn and
                // would otherwise fade the chain away.
                if (chosen.fadeIn < 0)
                    chosen.fadeIn = offset;
                chosen.fadeOut = -1;
            }
            if (mSelected >= 0 && static_cast<uint32_t>(mSelected) < count)
                chainAt(static_cast<uint32_t>(mSelected))->fadeOut = offset;
        }
        mSelected = next;
    }
    // 5.
    bool anyRan = false;
    for (uint32_t i = 0; i < count; ++i) {
        NestedDeviceChainNode& chain = *chainAt(i);
        if (!chain.running)
            continue;
        engine::AudioBuffer* gain = chain.containerInput() != nullptr ? chain.containerInput()->buffer() : nullptr;
        if (gain == nullptr || gain->frameCapacity < frames) {
            // No input buffer that holds the block (made while no engine
            // block size was set, or for a smaller one): the chain sits the
            // block out until its preparation remakes the buffer.
            chain.fadeIn = -1;
            chain.fadeOut = -1;
            continue;
        }
        // Each running chain that gets this far receives all the notes, chosen or not; only the
        // audio is weighted by the choice.
        if (engine::EventOutport* dedicated = chain.dedicatedNotes()) {
            dedicated->buffer()->clear();
            if (notes)
                mDropped += containers::copyIntoDedicated(noteInput(), *dedicated);
        }
        // The chain's input buffer first receives the gain curve and is then multiplied in place
        // by the container's input, so no further buffer is needed. The order cannot be swapped.
        bool sounding = writeGain(chain, *gain, static_cast<int32_t>(i) == mSelected, frames);
        if (input != nullptr && input->channels == 2)
            engine::AudioBuffer::multiply(*gain, *input, frames);
        else
            sounding = false;
        chain.setActive(sounding && audio, notes);
        const bool ran = containers::invoke(chain, time) && chain.ran();
        if (ran) {
            anyRan = true;
            if (const auto* sound = static_cast<const engine::AudioBuffer*>(chain.getOutport(0)->resolveBuffer()))
                engine::AudioBuffer::add(*out, *sound, frames);
        } else {
            stopChain(chain);
        }
        // Offsets apply to this block alone; left set, they would repeat the switch in the next
        // one.
        chain.fadeIn = -1;
        chain.fadeOut = -1;
    }
    // 6.
    if (!anyRan)
        passInput();
    // Audio alone keeps the container running, because the input is passed through even when no
    // chain ran.
    setRunning(audio || anyRan || indexNodeRuns());
}

// ---- NoteRoutingSelectorNode

NoteRoutingSelectorNode::NoteRoutingSelectorNode(ChainSelector& selector, bool activatesChains)
    : ChainSelectorNode(selector), mActivates(activatesChains)
{
    mKeyChain.fill(-1);
}

int32_t NoteRoutingSelectorNode::chainOfKey(int32_t key) const noexcept VANTOR_NONBLOCKING
{
    return isKey(key) ? mKeyChain[static_cast<size_t>(key)] : -1;
}

// Hands one event to a chain, waking it first where this container starts and stops chains. An
// index that names no chain drops the event uncounted; a chain without a note input counts it as
// lost.
void NoteRoutingSelectorNode::deliver(int32_t index, const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    if (index < 0 || static_cast<uint32_t>(index) >= chains().size())
        return;
    if (mActivates)
        startChain(index);
    NestedDeviceChainNode& chain = *chainAt(static_cast<uint32_t>(index));
    engine::EventOutport* dedicated = chain.dedicatedNotes();
    mDropped += dedicated != nullptr ? containers::pushDedicated(*dedicated, event) : 1;
}

// Sends an event to the chosen chain, except for those that end something begun elsewhere: a
// note-off goes to the chain that holds the key, and pedal events go to the chain where the pedal
// was pressed.
void NoteRoutingSelectorNode::route(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    if (event.eventType == engine::NoteEvent::NOTE_OFF) {
        if (!isKey(event.key))
            return;
        // If key 60 started in chain 0 and chain 1 has been chosen since, the note-off still
        // reaches chain 0, so the note does not hang. A note-off for a key without an owner is
        // dropped.
        const int32_t owner = mKeyChain[static_cast<size_t>(event.key)];
        if (owner < 0)
            return;
        deliver(owner, event);
        // One bit per key, 64 keys to a word: key 100 is bit 36 of word 1.
        uint64_t& word = chainAt(static_cast<uint32_t>(owner))->heldKeys[event.key >> 6];
        word &= ~(uint64_t{1} << (event.key & 63));
        mKeyChain[static_cast<size_t>(event.key)] = -1;
        return;
    }
    if (event.eventType == engine::NoteEvent::WRAPPED_MIDI_EVENT &&
        (event.midiMessage & kStatusMask) == kControlChange && dataByte(event, 1) == kSustain) {
        const bool down = dataByte(event, 2) >= 64;
        // While the pedal is down, its events stay with the chain that saw the press, whatever is
        // chosen now. A value below 64 is still delivered there before that chain is forgotten.
        if (mPedalDown) {
            deliver(mPedalChain, event);
            mPedalDown = down;
            if (!down)
                mPedalChain = -1;
            return;
        }
        if (down) {
            mPedalDown = true;
            mPedalChain = mSelected;
        }
        deliver(mSelected, event);
        return;
    }
    // Everything else to the chosen chain; a note-on is remembered there.
    deliver(mSelected, event);
    if (event.eventType == engine::NoteEvent::NOTE_ON && isKey(event.key) && mSelected >= 0 &&
        static_cast<uint32_t>(mSelected) < chains().size()) {
        mKeyChain[static_cast<size_t>(event.key)] = mSelected;
        chainAt(static_cast<uint32_t>(mSelected))->heldKeys[event.key >> 6] |= uint64_t{1} << (event.key & 63);
    }
}

// Empties the chains' note inputs, then steps through the index events, updating the choice and
// routing the input notes in order. Needs at least one chain, or the clamp below would have an
// upper bound under its lower one.
void NoteRoutingSelectorNode::routeNotes(bool audio, bool notes) noexcept VANTOR_NONBLOCKING
{
    const auto count = static_cast<int32_t>(chains().size());
    // Where chains are started on demand, startChain empties the input of a chain that is not yet
    // running. Otherwise all chains are invoked in each block, so all inputs are emptied here.
    for (engine::EngineNode* child : chains())
        if (NestedDeviceChainNode& chain = chainOf(child); chain.running || !mActivates)
            clearDedicated(chain);
    const auto* input = containers::notesOf(noteInput());
    const uint16_t events = input != nullptr ? input->getCount() : 0;
    uint16_t next = 0;
    const uint16_t indexEvents = indexEventCount();
    // Without an index event the held choice routes the block.
    const uint16_t steps = indexEvents > 0 ? indexEvents : 1;
    for (uint16_t j = 0; j < steps; ++j) {
        if (indexEvents > 0)
            mSelected = std::clamp(indexAt(j), 0, count - 1);
        if ((audio || notes) && mActivates)
            startChain(mSelected);
        // The last step takes all remaining events without a time limit. That also covers a block
        // without index events, where indexTimeAt must not be called.
        const bool lastStep = j + 1 == steps;
        const int32_t until = lastStep ? 0 : indexTimeAt(j);
        while (next < events && (lastStep || input->eventAt(next)->time <= until))
            route(*input->eventAt(next++));
    }
}

// Owners at or behind the new position move up by one: after an insertion at 1, owner 1 becomes 2
// and owner 0 stays. The -1 of a free key is below any position and is not touched.
void NoteRoutingSelectorNode::chainAdded(NestedDeviceChainNode&, uint32_t index) noexcept VANTOR_NONBLOCKING
{
    const auto at = static_cast<int32_t>(index);
    for (int32_t& owner : mKeyChain)
        if (owner >= at)
            ++owner;
    if (mPedalDown && mPedalChain >= at)
        ++mPedalChain;
}

void NoteRoutingSelectorNode::chainRemoved(NestedDeviceChainNode& chain, uint32_t index) noexcept VANTOR_NONBLOCKING
{
    chain.running = false;
    const auto at = static_cast<int32_t>(index);
    // Keys held by the removed chain become free, so their later note-offs are dropped rather than
    // sent to the chain that moves into its place. Owners behind it move down by one.
    for (int32_t& owner : mKeyChain) {
        if (owner == at)
            owner = -1;
        else if (owner > at)
            --owner;
    }
    // With its chain gone the pedal counts as up, so the next pedal event is routed to the chosen
    // chain.
    if (mPedalDown && mPedalChain == at) {
        mPedalDown = false;
        mPedalChain = -1;
    } else if (mPedalDown && mPedalChain > at) {
        --mPedalChain;
    }
    setDisabled(false);
    refreshAndNotifyParent();
}

void NoteRoutingSelectorNode::chainsCleared() noexcept VANTOR_NONBLOCKING
{
    mKeyChain.fill(-1);
    mPedalDown = false;
    mPedalChain = -1;
    mSelected = -1;
}

// ---- InstrumentSelectorNode

InstrumentSelectorNode::InstrumentSelectorNode(InstrumentSelector& selector) : NoteRoutingSelectorNode(selector, true)
{
}

// Chains hear silence, whatever the container receives; the container's audio serves only as a
// sign of activity in process.
engine::Outport* InstrumentSelectorNode::audioInputFor(NestedDeviceChainNode&) const noexcept VANTOR_NONBLOCKING
{
    return engine::silentOutport(2);
}

void InstrumentSelectorNode::chainAdded(NestedDeviceChainNode& chain, uint32_t index) noexcept VANTOR_NONBLOCKING
{
    NoteRoutingSelectorNode::chainAdded(chain, index);
    if (chain.isActive())
        chain.deactivate();
}

// The container is activated before its chains and deactivated after them.
void InstrumentSelectorNode::activate() noexcept VANTOR_NONBLOCKING
{
    NoteRoutingSelectorNode::activate();
    activateRunningChains();
}

void InstrumentSelectorNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    deactivateRunningChains();
    NoteRoutingSelectorNode::deactivate();
}

engine::ProcessCallback InstrumentSelectorNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&InstrumentSelectorNode::process>(this);
}

// Runs all running chains, not just the chosen one, so that a chain left behind can finish its
// sounding notes. One that reports it did not run is stopped until a note or a new start wakes it.
void InstrumentSelectorNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    applyProgramChanges(time);
    int32_t frames = 0;
    engine::AudioBuffer* out = containers::silenced(output(), time, frames);
    if (out == nullptr || chains().isEmpty()) {
        setRunning(indexNodeRuns());
        return;
    }
    const bool audio = containers::audioPresent(audioInput(), frames);
    routeNotes(audio, containers::holdsNotes(noteInput()));
    bool anyRan = false;
    for (engine::EngineNode* child : chains()) {
        NestedDeviceChainNode& chain = chainOf(child);
        if (!chain.running)
            continue;
        // The note flag comes from the chain's own input, since routing may have given it none of
        // the block's notes.
        chain.setActive(audio, containers::holdsNotes(chain.dedicatedNotes()));
        if (containers::invoke(chain, time) && chain.ran()) {
            anyRan = true;
            if (const auto* sound = static_cast<const engine::AudioBuffer*>(chain.getOutport(0)->resolveBuffer()))
                engine::AudioBuffer::add(*out, *sound, frames);
        } else {
            stopChain(chain);
        }
    }
    setRunning(anyRan || indexNodeRuns());
}

// ---- NoteEffectSelectorNode

NoteEffectSelectorNode::NoteEffectSelectorNode(NoteEffectSelector& selector)
    : NoteRoutingSelectorNode(selector, false), mNotes(kNoteCode, kNoteCapacity)
{
}

engine::Outport* NoteEffectSelectorNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 1 ? &mNotes : NoteRoutingSelectorNode::getOutport(index);
}

engine::ProcessCallback NoteEffectSelectorNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteEffectSelectorNode::process>(this);
}

// Invokes every chain in each block, chosen or not; the choice only decides which note input an
// event lands in. Nothing is started or stopped here.
void NoteEffectSelectorNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    applyProgramChanges(time);
    // Stays 0 when the output has no buffer. The notes are still processed then, but the merge
    // puts them out chain by chain instead of frame by frame.
    int32_t frames = 0;
    (void)containers::silenced(output(), time, frames);
    auto& merged = *containers::notesOf(&mNotes);
    merged.clear();
    // With no chains the container is transparent to notes.
    if (chains().isEmpty()) {
        mDropped += containers::copyNotes(noteInput(), mNotes);
        setRunning(indexNodeRuns());
        return;
    }
    const bool audio = containers::audioPresent(audioInput(), frames);
    routeNotes(audio, containers::holdsNotes(noteInput()));
    bool anyRan = false;
    for (engine::EngineNode* child : chains()) {
        NestedDeviceChainNode& chain = chainOf(child);
        chain.setActive(audio, containers::holdsNotes(chain.dedicatedNotes()));
        // Here the flag means that the chain ran in this block. mergeChainNotes reads it to skip
        // the stale output of chains that did not, so the merge has to wait until this loop is
        // done.
        chain.running = containers::invoke(chain, time) && chain.ran();
        anyRan = anyRan || chain.running;
    }
    mDropped += containers::mergeChainNotes(chains(), merged, frames);
    setRunning(anyRan || indexNodeRuns());
}

// ---- NoteEffectLayerNode

NoteEffectLayerNode::NoteEffectLayerNode(NoteEffectLayer& layer)
    : MultiNestedDeviceChainContainerNode(layer), mNotes(kNoteCode, kNoteCapacity)
{
}

engine::Outport* NoteEffectLayerNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 1 ? &mNotes : MultiNestedDeviceChainContainerNode::getOutport(index);
}

engine::ProcessCallback NoteEffectLayerNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteEffectLayerNode::process>(this);
}

// Gives every chain its own copy of all input notes and merges what the chains put out. There is
// no choice and no key ownership, as each chain sees both the start and the end of a note.
void NoteEffectLayerNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // 1, 2.
    int32_t frames = 0;
    (void)containers::silenced(output(), time, frames);
    auto& merged = *containers::notesOf(&mNotes);
    merged.clear();
    const bool audio = containers::audioPresent(audioInput(), frames);
    const bool notes = containers::holdsNotes(noteInput());
    // 3.
    if (chains().isEmpty()) {
        mDropped += containers::copyNotes(noteInput(), mNotes);
        setRunning(false);
        return;
    }
    // 4.
    bool anyRan = false;
    for (engine::EngineNode* child : chains()) {
        NestedDeviceChainNode& chain = chainOf(child);
        chain.setActive(audio, notes);
        if (engine::EventOutport* dedicated = chain.dedicatedNotes()) {
            // Emptied even when no notes came in, or the chain would get the previous block's
            // events again.
            dedicated->buffer()->clear();
            if (notes)
                mDropped += containers::copyIntoDedicated(noteInput(), *dedicated);
        }
        // Set for each chain before the merge below, which takes notes only from chains marked
        // running.
        chain.running = containers::invoke(chain, time) && chain.ran();
        anyRan = anyRan || chain.running;
    }
    // 5.
    mDropped += containers::mergeChainNotes(chains(), merged, frames);
    setRunning(anyRan);
}

} // namespace zrv::core
