/*
 * Turns keyboard and control-script input into note buffers block by block, and merges those
 * buffers into the omni source. The processBlock steps move pending ring events into the node's
 * own outport and then run the embedded nodes that read it, ending with the LED. For a script
 * source, mOutput moves from the own outport to the end of its latch and arpeggiator chain, so
 * readers get the processed notes. mergeAllInputs reads whatever mOutput resolves to and therefore
 * has to follow the sources' steps. The direct MIDI node only holds a device input open.
 */
#include "engine/nodes/routing/NoteInputSourceNodes.h"

#include "engine/model/core/routing/ComputerKeyboardSource.h"
#include "engine/model/core/routing/ControlScriptNoteSource.h"
#include "engine/model/core/routing/DirectMidiNoteSource.h"
#include "engine/model/core/routing/OmniNoteSource.h"
#include "engine/model/core/routing/OnscreenKeyboardSource.h"

#include "engine/graph/Arguments.h"
#include "engine/io/midi/MidiInputParser.h"
#include "engine/io/midi/MidiProvider.h"
#include "engine/processors/ProcessorReports.h"

#include "engine/model/core/midi/NoteLatchComponent.h"
#include "engine/model/core/midi/NoteSourceArpeggiatorComponent.h"
#include "zorva_core/NoteLedAtom.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace zrv::core {

namespace {

// The writers' repeat delay: int(sample rate x 0.02) frames.
int32_t repeatDelayOf(const engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Without a block time or a positive rate the delay is 0. The cast truncates: 48000 gives 960
    // frames, 11025 gives 220 from 220.5.
    const double rate = time != nullptr ? time->sampleRate : 0.0;
    return rate > 0.0 ? static_cast<int32_t>(rate * 0.02) : 0;
}

int32_t framesOf(const engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    return time != nullptr ? std::max(time->frames, 0) : 0;
}

} // namespace

// ---- OwnNoteSourceNode

OwnNoteSourceNode::OwnNoteSourceNode(engine::NodeOwner* model, uint32_t capacity)
    : NoteSourceNode(model), mOwnOutport(12, capacity)
{
    // Pointing the inherited mOutput at the member port lets the base getOutport and getNoteBuffer
    // serve this node without overrides.
    mOutput = &mOwnOutport;
}

OwnNoteSourceNode::~OwnNoteSourceNode() { delete mNoteLed; }

bool OwnNoteSourceNode::isExternalInput(const engine::BlockTimeInfo*) const noexcept VANTOR_NONBLOCKING { return true; }

int32_t OwnNoteSourceNode::getRecordingCompensationDelay(int32_t x) const noexcept VANTOR_NONBLOCKING { return x; }

void OwnNoteSourceNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // The node is already being disposed of elsewhere, so the pointer is only dropped; keeping it
    // would make the destructor delete the LED a second time.
    if (&node == mNoteLed)
        mNoteLed = nullptr;
}

void OwnNoteSourceNode::attachNoteLed(engine::EngineNode* led, engine::Outport* feed)
{
    // Attaching the same LED again keeps it and just reconnects it; a different one, or null,
    // destroys the LED owned so far.
    if (led != mNoteLed)
        engine::EngineNode::deleteEmbedded(mNoteLed);
    mNoteLed = led;
    if (mNoteLed == nullptr)
        return;
    mNoteLed->setEmbedder(this);
    mNoteLed->connectInport(0, feed != nullptr ? feed : &mOwnOutport);
    // runNoteLed invokes the cached callback, so it is refreshed once the new input is in place.
    mNoteLed->refreshProcessCallback();
}

void OwnNoteSourceNode::attachNoteLedOf(NoteLedAtom* led, engine::Outport* feed)
{
    attachNoteLed(led != nullptr ? led->provideNode() : nullptr, feed);
}

void OwnNoteSourceNode::runNoteLed(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (mNoteLed != nullptr)
        engine::ProcessCallback::invoke(mNoteLed->processCallback(), time);
}

engine::EventBuffer<engine::NoteEvent>& OwnNoteSourceNode::ownNotes() noexcept VANTOR_NONBLOCKING
{
    // The downcast holds because the constructor creates the outport with type code 12, the note
    // event type.
    return static_cast<engine::EventBuffer<engine::NoteEvent>&>(*mOwnOutport.buffer());
}

void OwnNoteSourceNode::clearNotes() noexcept VANTOR_NONBLOCKING { ownNotes().clear(); }

// ---- ComputerKeyboardSourceNode

ComputerKeyboardSourceNode::ComputerKeyboardSourceNode(ComputerKeyboardSource& source)
    : ComputerKeyboardSourceNode(&source, source.getNoteLed())
{
    // Only this constructor sets the ring. The omni source goes through the protected one, so its
    // ring stays null and its processBlock leaves the computer keyboard's events for the real
    // source.
    mRing = &MidiSystem::computerKeyboardRing();
}

ComputerKeyboardSourceNode::ComputerKeyboardSourceNode(engine::NodeOwner* model, NoteLedAtom* led)
    : OwnNoteSourceNode(model, kCapacity), mLedAtom(led)
{
}

void ComputerKeyboardSourceNode::initialize()
{
    OwnNoteSourceNode::initialize();
    attachNoteLedOf(mLedAtom);
}

void ComputerKeyboardSourceNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Nothing is cleared here: events are appended to what the buffer already holds, so clearNotes
    // has to run between blocks or old notes would be delivered again.
    if (mRing != nullptr) {
        engine::EventBuffer<engine::NoteEvent>& out = ownNotes();
        engine::NoteEvent event;
        while (mRing->pop(event))
            out.push(event);
    }
    runNoteLed(time);
}

OmniNoteSourceNode::OmniNoteSourceNode(OmniNoteSource& source)
    : ComputerKeyboardSourceNode(&source, source.getNoteLed())
{
}

// ---- OnscreenKeyboardSourceNode

OnscreenKeyboardSourceNode::OnscreenKeyboardSourceNode(OnscreenKeyboardSource& source)
    : OwnNoteSourceNode(&source, kCapacity), mSource(source)
{
}

void OnscreenKeyboardSourceNode::initialize()
{
    OwnNoteSourceNode::initialize();
    attachNoteLedOf(mSource.getNoteLed());
}

void OnscreenKeyboardSourceNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    MidiSystem::KeyboardNoteRing& ring = MidiSystem::onscreenKeyboardRing();
    engine::EventBuffer<engine::NoteEvent>& out = ownNotes();
    out.clear();
    mWriter.setOutput(&out);
    mWriter.setRepeatDelay(repeatDelayOf(time));
    engine::NoteEvent event;
    // The count is tested before pop; the other way round, the 129th event would be taken from the
    // ring and lost.
    for (int32_t taken = 0; taken < kEventsPerBlock && ring.pop(event); ++taken) {
        switch (event.eventType) {
        case engine::NoteEvent::NOTE_ON:
            mWriter.writeNoteOn(event.time, 0, event.key, event.value);
            mLastNoteOnKey = event.key;
            mLastNoteOnTime = event.time;
            break;
        case engine::NoteEvent::NOTE_OFF: mWriter.writeNoteOff(event.time, 0, event.key, event.value); break;
        case engine::NoteEvent::TUNING_EXPRESSION:
        case engine::NoteEvent::TIMBRE_EXPRESSION:
        case engine::NoteEvent::PRESSURE_EXPRESSION: {
            // The note-on's own expression lands at once: nothing to repeat.
            const bool ofNoteOn = event.key == mLastNoteOnKey && event.time == mLastNoteOnTime;
            // After a note-on for key 60 at time 10, a pressure event for key 60 at time 10 is
            // passed as immediate, while one at time 12 is not.
            mWriter.writeExpression(event.time, event.eventType, 0, event.key, event.value, ofNoteOn);
            break;
        }
        default: break;
        }
    }
    // The block is closed while the writer still has its output; the pointer is dropped afterwards
    // so that none is kept between blocks.
    mWriter.endBlock(framesOf(time));
    mWriter.setOutput(nullptr);
    runNoteLed(time);
}

// ---- ControlScriptNoteSourceNode

namespace {

// Called from the constructor, so the message is built on the model thread and at most once per
// node. A negative index is not reported, since processBlock skips the ring for it.
MidiSystem::NoteInputRing* scriptRing(int32_t index)
{
    if (index >= MidiSystem::NOTE_INPUT_COUNT)
        base::core::report(base::core::String("control_script_note_source: note input " + std::to_string(index) +
                                              " is outside 0-" + std::to_string(MidiSystem::NOTE_INPUT_COUNT - 1) +
                                              ", no ring is read"));
    return MidiSystem::getNoteInputRing(index);
}

} // namespace

ControlScriptNoteSourceNode::ControlScriptNoteSourceNode(ControlScriptNoteSource& source)
    : OwnNoteSourceNode(&source, kCapacity),
      mSource(source),
      mRing(scriptRing(source.getControlSurfaceNoteInputId())),
      mNoteInputIndex(source.getControlSurfaceNoteInputId()),
      mIncludeInAllInputs(source.getIncludeInAllInputs())
{
}

ControlScriptNoteSourceNode::~ControlScriptNoteSourceNode()
{
    delete mLatch;
    delete mArpeggiator;
}

void ControlScriptNoteSourceNode::initialize()
{
    OwnNoteSourceNode::initialize();
    NoteLatchComponent* latch = mSource.getNoteLatch();
    NoteSourceArpeggiatorComponent* arpeggiator = mSource.getArpeggiator();
    NoteLedAtom* led = mSource.getNoteLed();
    attachChain(latch != nullptr ? latch->provideNode() : nullptr,
                arpeggiator != nullptr ? arpeggiator->provideNode() : nullptr,
                led != nullptr ? led->provideNode() : nullptr);
}

void ControlScriptNoteSourceNode::attachChain(engine::EngineNode* latch, engine::EngineNode* arpeggiator,
                                              engine::EngineNode* led)
{
    // Each stage is compared on its own, so replacing the latch leaves an unchanged arpeggiator
    // alive.
    if (latch != mLatch)
        engine::EngineNode::deleteEmbedded(mLatch);
    if (arpeggiator != mArpeggiator)
        engine::EngineNode::deleteEmbedded(mArpeggiator);
    // Both members must be set before connectChain, which walks them rather than the parameters.
    mLatch = latch;
    mArpeggiator = arpeggiator;
    for (engine::EngineNode* stage : {mLatch, mArpeggiator})
        if (stage != nullptr)
            stage->setEmbedder(this);
    // connectChain is evaluated before attachNoteLed starts, so the LED is connected to the
    // finished chain's last port.
    attachNoteLed(led, connectChain());
}

// Walks the stages with feed as the port the next one reads. With no latch, the arpeggiator reads
// the own outport directly; with neither stage, feed never moves and the own outport is the
// output. Called again whenever a stage goes away, so it rebuilds everything from the current
// members.
engine::Outport* ControlScriptNoteSourceNode::connectChain() noexcept VANTOR_NONBLOCKING
{
    // Reset first, so that a disposed arpeggiator cannot be reached through the old pointer.
    mTransportInput = nullptr;
    engine::Outport* feed = &ownOutport();
    for (engine::EngineNode* stage : {mLatch, mArpeggiator}) {
        if (stage == nullptr)
            continue;
        stage->connectInport(0, feed);
        stage->refreshProcessCallback();
        // A stage without an outport 0 is still connected and run, but the next stage reads the
        // same port as it does.
        if (engine::Outport* out = stage->getOutport(0))
            feed = out;
    }
    // The cast is done once per rebuild instead of in every block; it gives null for an
    // arpeggiator that takes no transport information, which setTransportInformation then skips.
    if (mArpeggiator != nullptr)
        mTransportInput = dynamic_cast<ArpeggiatorTransportInput*>(mArpeggiator);
    mOutput = feed;
    return feed;
}

void ControlScriptNoteSourceNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node != mLatch && &node != mArpeggiator) {
        OwnNoteSourceNode::embeddedNodeDisposed(node);
        return;
    }
    if (&node == mLatch)
        mLatch = nullptr;
    else
        mArpeggiator = nullptr;
    // The member is already null here, so the rebuild passes over the disposed stage: when the
    // latch goes, the arpeggiator's input moves to the own outport.
    engine::Outport* feed = connectChain();
    // The chain's last port may have changed, so the LED must follow it or it would go on reading
    // the disposed stage's port.
    if (engine::EngineNode* led = noteLed()) {
        led->connectInport(0, feed);
        led->refreshProcessCallback();
    }
}

void ControlScriptNoteSourceNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == control_script_note_source_messages::kIncludeInAllInputsMessage && arguments != nullptr &&
        arguments->getCount() > 0)
        mIncludeInAllInputs = arguments->getBool(0);
}

void ControlScriptNoteSourceNode::setTransportInformation(const engine::BlockTimeInfo& transport) noexcept
    VANTOR_NONBLOCKING
{
    if (mTransportInput != nullptr)
        mTransportInput->setTransportInformation(transport);
}

bool ControlScriptNoteSourceNode::contributesToAllInputs() const noexcept VANTOR_NONBLOCKING
{
    // The service's merge state is asked on every call, so a change there takes effect at the next
    // merge.
    return mIncludeInAllInputs && MidiSystem::isNoteInputMerged(mNoteInputIndex);
}

void ControlScriptNoteSourceNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::EventBuffer<engine::NoteEvent>& out = ownNotes();
    // Cleared even when the index is negative, because the latch and arpeggiator below run
    // regardless and would otherwise read the previous block's notes again.
    out.clear();
    if (mNoteInputIndex >= 0) {
        engine::NoteEventWriter& writer = mMidiWriter.writer();
        writer.setOutput(&out);
        writer.setRepeatDelay(repeatDelayOf(time));
        MidiSystem::NoteInputEntry entry;
        while (mRing != nullptr && mRing->pop(entry))
            mMidiWriter.writeNoteEvents(engine::MidiEvent{0, entry.message});
        // Reached even when no message was pending, so the writer sees the end of every block.
        writer.endBlock(framesOf(time));
        writer.setOutput(nullptr);
    }
    // The order follows the connections: the arpeggiator reads what the latch has just written,
    // and the LED reads the result of both.
    if (mLatch != nullptr)
        engine::ProcessCallback::invoke(mLatch->processCallback(), time);
    if (mArpeggiator != nullptr)
        engine::ProcessCallback::invoke(mArpeggiator->processCallback(), time);
    runNoteLed(time);
}

// ---- DirectMidiNoteSourceNode

DirectMidiNoteSourceNode::DirectMidiNoteSourceNode(DirectMidiNoteSource& source)
    : NoteSourceNode(&source), mDeviceIndex(source.getMidiDeviceIndex())
{
    // Returning early leaves mInputOpen false, so the destructor does not close an input that this
    // node never opened.
    if (mDeviceIndex < 0 || mDeviceIndex > 127)
        return; // nothing to open; the node delivers nothing
    MidiSystem::MidiProvider::openInput(source.getMidiDeviceName(), mDeviceIndex);
    mInputOpen = true;
}

DirectMidiNoteSourceNode::~DirectMidiNoteSourceNode()
{
    if (mInputOpen)
        MidiSystem::MidiProvider::closeInput(mDeviceIndex);
}

bool DirectMidiNoteSourceNode::isExternalInput(const engine::BlockTimeInfo*) const noexcept VANTOR_NONBLOCKING
{
    return true;
}

// ---- the all-inputs merge

namespace {
std::atomic<bool> gReportedTooManyInputs{false}; // once per process
} // namespace

// Gathers the buffers through the take lambda and copies as late as possible. The first one with
// events is only remembered; a second one causes both to be appended. With an empty computer
// keyboard, 3 on-screen events and 2 from a script, the script's turn writes 3 and then 2, and the
// 5 are sorted at the end.
void mergeAllInputs(OmniNoteSourceNode& omni, OwnNoteSourceNode* computerKeyboard, OwnNoteSourceNode* onscreenKeyboard,
                    std::span<ControlScriptNoteSourceNode* const> scripts) noexcept VANTOR_NONBLOCKING
{
    engine::EventBuffer<engine::NoteEvent>& out = omni.ownNotes();
    out.clear();
    const engine::EventBuffer<engine::NoteEvent>* only = nullptr;
    int32_t taking = 0;
    int32_t filled = 0;
    auto take = [&](const engine::EventBuffer<engine::NoteEvent>* buffer) noexcept {
        if (buffer == nullptr)
            return;
        if (taking == kMaxMergedBuffers) {
            // exchange returns the old value, so just the first caller reports. Relaxed order is
            // enough, as the flag guards no other data.
            if (!gReportedTooManyInputs.exchange(true, std::memory_order_relaxed))
                engine::reportWithNumber(
                    engine::processorReports(),
                    "All-inputs merge: note sources past this many are left out: ", kMaxMergedBuffers);
            return;
        }
        // Empty buffers count towards the limit as well: after 1024 silent sources, the next one
        // is left out even if it has notes.
        ++taking;
        if (buffer->getCount() == 0)
            return;
        if (++filled == 1) {
            only = buffer;
            return;
        }
        // The remembered first buffer goes in before the second, so events at equal times keep the
        // order of their sources.
        if (filled == 2)
            for (uint16_t i = 0; i < only->getCount(); ++i)
                out.push(*only->eventAt(i));
        for (uint16_t i = 0; i < buffer->getCount(); ++i)
            out.push(*buffer->eventAt(i));
    };
    if (computerKeyboard != nullptr)
        take(computerKeyboard->getNoteBuffer());
    if (onscreenKeyboard != nullptr)
        take(onscreenKeyboard->getNoteBuffer());
    for (ControlScriptNoteSourceNode* script : scripts)
        if (script != nullptr && script->contributesToAllInputs())
            take(script->getNoteBuffer());
    // A single buffer needs no sorting and keeps its own order; with none filled, the omni buffer
    // stays empty from the clear above.
    if (filled == 1)
        out.copyFrom(*only);
    else if (filled > 1)
        out.sortByTime();
}

} // namespace zrv::core
