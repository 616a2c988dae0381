/*
 * Runs the callbacks of its child nodes each block, collects the MIDI events they push, and sends
 * them out delayed, merged with the undelayed input. Edits to the children only raise
 * mCallbacksDirty; the next processBlock rebuilds the callback list before it runs it. Events go
 * from pushMidiEvent into mParameterNotes, from there into the delay line, and reach mOutputNotes
 * once they are due. Event times are in 1/256 of a sample, counted from the start of the current
 * block, so whatever still waits is moved back by one block length at the end.
 */
#include "engine/nodes/tracks/MidiParameterContainerNode.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/IllegalState.h"
#include "engine/processors/ProcessorReports.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <climits>

namespace zrv::core {

namespace {

constexpr uint32_t kNotePortType = 12;
// One whole sample above the smallest int32, which is sample -8388607 after the shift by 8.
constexpr int64_t kLowestWaitingTime = int64_t{INT32_MIN} + 256;

static_assert(sizeof(MidiParameterContainerNode::CallbackRoomArguments) <= engine::Arguments::kBlockSize,
              "a pack fits its pool block");

// The cast holds because both ports are built with the note port type.
engine::EventBuffer<engine::NoteEvent>& notesOf(engine::EventOutport& port) noexcept
{
    return *static_cast<engine::EventBuffer<engine::NoteEvent>*>(port.buffer());
}

// The child's sink := sink, for a MIDI parameter atom's node (other nodes
// run without one).
void setSinkOf(engine::EngineNode* child, MidiParameterSink* sink) noexcept VANTOR_NONBLOCKING
{
    // The cast also gives null for a null child, so callers need no check of their own.
    if (auto* parameter = dynamic_cast<MidiParameterAtomNode*>(child))
        parameter->setSink(sink);
}

} // namespace

// notesOf reads the port's buffer, so each port has to be constructed before the notes member
// taken from it. The order of declaration in the class decides that, not the order of this list.
MidiParameterContainerNode::MidiParameterContainerNode(engine::NodeOwner* container,
                                                       const ostrel::core::OneToManyRelationship* parameters)
    : ComponentNode(container),
      mParameters(parameters),
      mParameterOutport(kNotePortType, kCapacity),
      mParameterNotes(notesOf(mParameterOutport)),
      mOutputOutport(kNotePortType, kCapacity),
      mOutputNotes(notesOf(mOutputOutport)),
      mReports(engine::processorReports())
{
}

MidiParameterContainerNode::~MidiParameterContainerNode() = default;

// Does the allocating ahead of the blocks. Until it has run there is no delay line, and
// processBlock passes on the input alone.
void MidiParameterContainerNode::initialize()
{
    updateVoiceCount();
    mParameterNotes.clear();
    mOutputNotes.clear();
    mDelayLine = std::make_unique<engine::NoteEventDelayLine>();
    std::fill(std::begin(mDelayLine->entries), std::end(mDelayLine->entries), engine::NoteEvent::makeEmpty());
    if (mParameters != nullptr)
        addChildrenFromRelationship(midi_parameter_container_messages::kParameterContainer, *mParameters);
    // Reserved after the children are in, so the size counts them. Room for more arrives later
    // with the callback room message, which spares the audio thread the allocation.
    mCallbacks.reserve(mChildren.size());
    mCallbacksDirty = true;
}

void MidiParameterContainerNode::attachSettingsNode()
{
    for (engine::EngineNode* child : mChildren)
        child->attachSettingsNode();
}

engine::Outport* MidiParameterContainerNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutputOutport : nullptr;
}

// A null source disconnects the input; processBlock then treats it as empty.
void MidiParameterContainerNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index == 0)
        mInput = source;
}

uint32_t MidiParameterContainerNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? kNotePortType : engine::kNoPortType;
}

uint32_t MidiParameterContainerNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? kNotePortType : engine::kNoPortType;
}

void MidiParameterContainerNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == midi_parameter_container_messages::kCallbackRoomMessage) {
        // A pack of another type is ignored, but the message still counts as handled and does not
        // go on to the base class.
        if (auto* room = dynamic_cast<CallbackRoomArguments*>(arguments))
            mCallbacks.adoptRoom(room->room);
        return;
    }
    ComponentNode::handleMessage(id, arguments);
}

void MidiParameterContainerNode::childCallbackChanged(engine::Processable*) noexcept VANTOR_NONBLOCKING
{
    // Only marks the list, so several changes between two blocks cost one rebuild.
    mCallbacksDirty = true;
}

void MidiParameterContainerNode::unknownContainer(std::source_location where) noexcept VANTOR_NONBLOCKING
{
    engine::illegalState("Unknown child type", where);
}

NodeChildContainerBase* MidiParameterContainerNode::getChildContainer(uint32_t container) noexcept VANTOR_NONBLOCKING
{
    return container == midi_parameter_container_messages::kParameterContainer ? &mChildren : nullptr;
}

void MidiParameterContainerNode::addChild(uint32_t container, engine::EngineNode* child,
                                          uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (container != midi_parameter_container_messages::kParameterContainer)
        unknownContainer();
    if (child == nullptr)
        return;
    setSinkOf(child, this);
    mChildren.insertChild(child, position);
    child->refreshProcessCallback();
    child->setParent(this);
    mCallbacksDirty = true;
}

void MidiParameterContainerNode::removeChild(uint32_t container, engine::EngineNode* child,
                                             uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (container != midi_parameter_container_messages::kParameterContainer)
        unknownContainer();
    const uint32_t before = mChildren.size();
    mChildren.removeChild(child, position);
    // The size shows whether the child was really in the list. One that was not keeps its sink and
    // parent, which may belong to another container.
    if (child != nullptr && mChildren.size() != before) {
        setSinkOf(child, nullptr);
        child->setParent(nullptr);
    }
    mCallbacksDirty = true;
}

void MidiParameterContainerNode::clearChildren(uint32_t container) noexcept VANTOR_NONBLOCKING
{
    if (container != midi_parameter_container_messages::kParameterContainer)
        unknownContainer();
    // The children are detached before the list is cleared, since the list is what leads to them.
    for (engine::EngineNode* child : mChildren) {
        setSinkOf(child, nullptr);
        child->setParent(nullptr);
    }
    mChildren.clear();
    mCallbacksDirty = true;
}

// Has to be called from a child's callback: processBlock empties mParameterNotes just before it
// runs the callbacks and moves the contents to the delay line right after.
void MidiParameterContainerNode::pushMidiEvent(int32_t time, uint32_t message) noexcept VANTOR_NONBLOCKING
{
    // The status is the low byte. 0xB3 there gives channel 3; 0xF0 and above are system messages,
    // which have no channel, so 0xF8 gives 0 and not 8.
    const int32_t channel = (message & 0xF0u) != 0xF0u ? static_cast<int32_t>(message & 0x0Fu) : 0;
    engine::NoteEvent event(time, channel, 0, engine::NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
    event.midiMessage = message;
    (void)mParameterNotes.push(event);
}

void MidiParameterContainerNode::rebuildCallbacks() noexcept VANTOR_NONBLOCKING
{
    mCallbacksDirty = false;
    mCallbacks.clear();
    for (engine::EngineNode* child : mChildren) {
        const engine::ProcessCallback& callback = child->processCallback();
        if (!callback.isEmpty() && !child->isDisabled())
            (void)mCallbacks.push(callback);
    }
}

int32_t MidiParameterContainerNode::getWaitingCount() const noexcept VANTOR_NONBLOCKING
{
    if (!mDelayLine)
        return 0;
    // The mask makes the difference right when write has wrapped past the end: with read at the
    // last index and write at 2, three events wait.
    return (mDelayLine->write - mDelayLine->read) & engine::NoteEventDelayLine::kMask;
}

void MidiParameterContainerNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Both are in samples, while event times carry 8 more bits of fraction.
    const int64_t frames = time != nullptr ? time->frames : 0;
    const int64_t delay = mDelay;

    // A source of another record type counts as none.
    const void* resolved = mInput != nullptr ? mInput->resolveBuffer() : nullptr;
    const auto* source = static_cast<const engine::EventBufferBase*>(resolved);
    const engine::EventBufferBase* input =
        source != nullptr && source->getStride() == mOutputNotes.getStride() ? source : nullptr;

    mParameterNotes.clear();
    if (mCallbacksDirty)
        rebuildCallbacks();
    mCallbacks.invokeAll(time);
    // The delay line is first in, first out and is drained only up to the first event not yet due,
    // so events must enter it in time order.
    mParameterNotes.sortByTime();

    mOutputNotes.clear();
    if (input != nullptr)
        (void)mOutputNotes.copyFrom(*input);
    if (!mDelayLine) {
        mOutputNotes.sortByTime();
        return;
    }
    engine::NoteEventDelayLine& line = *mDelayLine;

    uint64_t dropped = 0;
    for (uint16_t i = 0; i < mParameterNotes.getCount(); ++i)
        if (!line.push(*mParameterNotes.eventAt(i)))
            ++dropped;
    if (dropped != 0) {
        mDropped += dropped;
        (void)engine::reportWithNumber(
            mReports,
            "MIDI parameter container: delay line full, parameter events dropped: ", static_cast<int64_t>(dropped));
    }

    // With 512 frames and a delay of 100, an event at sample 400 is below 412 and leaves at 500.
    // One at 450 stays and is moved to -62 below; the next block sends it at 38, which is 100
    // samples after 450.
    while (!line.isEmpty()) {
        engine::NoteEvent& event = line.entries[line.read];
        const int64_t sample = event.time >> 8;
        if (sample >= frames - delay)
            break;
        // A delay lowered below what an event has waited delivers it at the
        // block start, never before it.
        event.time = static_cast<int32_t>(std::max<int64_t>(sample + delay, 0) << 8);
        // The slot is released before the event is copied out; its contents still stand, because
        // nothing is pushed into the line during this loop.
        line.read = (line.read + 1) & engine::NoteEventDelayLine::kMask;
        (void)mOutputNotes.push(event);
    }
    // The delayed events were appended behind the input, so the two runs have to be merged by
    // time.
    mOutputNotes.sortByTime();

    // Held above the carried-over mark: a delay of more than 2^23 samples
    // keeps its events waiting at the lowest time instead of wrapping.
    const int64_t shift = frames * 256;
    // Runs after the draining, so it touches just the events that stay. The subtraction is done in
    // 64 bits and limited before it is narrowed.
    for (int32_t i = line.read; i != line.write; i = (i + 1) & engine::NoteEventDelayLine::kMask) {
        engine::NoteEvent& event = line.entries[i];
        event.time = static_cast<int32_t>(std::max<int64_t>(int64_t{event.time} - shift, kLowestWaitingTime));
    }
}

} // namespace zrv::core
