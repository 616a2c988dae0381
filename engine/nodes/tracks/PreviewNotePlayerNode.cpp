/*
 * Turns model messages into note events in one outport buffer whose contents last for one block.
 * Messages come in through handleMessage, which appends to mNotes, while process appends nothing
 * and just ages what is there. The two share mStale, true once a step has passed over the buffer's
 * contents. Whichever runs next after such a step empties the buffer: a message also enables the
 * node again, and a step with no message before it disables the node.
 */
#include "engine/nodes/tracks/PreviewNotePlayerNode.h"

#include "engine/graph/Arguments.h"

namespace zrv::core {

namespace {

constexpr uint32_t kNotePortType = 12;

// The message ids of PreviewNotePlayer, in its operations' order.
constexpr int32_t kStartPlayingNote = 0;
constexpr int32_t kStopPlayingNote = 1;
constexpr int32_t kSendMidi = 2;
constexpr int32_t kUpdateNotePressure = 7;

engine::EventBuffer<engine::NoteEvent>& notesOf(engine::EventOutport& port) noexcept
{
    // The static_cast checks nothing, so the port must have been made with kNotePortType, as the
    // constructor below does.
    return *static_cast<engine::EventBuffer<engine::NoteEvent>*>(port.buffer());
}

// Messages 3 to 7 carry the expressions of event types 2 to 6.
constexpr int32_t expressionType(int32_t id) noexcept { return id - 1; }

} // namespace

// mNotes refers to the buffer inside mOutport. Members are initialized in declaration order, so
// mOutport has to stay declared before mNotes.
PreviewNotePlayerNode::PreviewNotePlayerNode(engine::NodeOwner* component)
    : ComponentNode(component), mOutport(kNotePortType, kCapacity), mNotes(notesOf(mOutport))
{
}

PreviewNotePlayerNode::~PreviewNotePlayerNode() = default;

engine::Outport* PreviewNotePlayerNode::getOutport(uint32_t) noexcept VANTOR_NONBLOCKING { return &mOutport; }

void PreviewNotePlayerNode::connectInport(uint32_t, engine::Outport*) noexcept VANTOR_NONBLOCKING {}

uint32_t PreviewNotePlayerNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? kNotePortType : engine::kNoPortType;
}

void PreviewNotePlayerNode::append(int32_t type, int32_t channel, int32_t key, float value) noexcept VANTOR_NONBLOCKING
{
    // The constructor holds the expressions to their ranges.
    (void)mNotes.push(engine::NoteEvent(0, channel, key, type, value, 0));
}

void PreviewNotePlayerNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // The first message after a step finds mStale true. Later ones in the same block find it false
    // and append behind the first, so a note-on and a note-off sent together both stay.
    if (mStale) {
        mNotes.clear();
        mStale = false;
        if (isDisabled()) {
            setDisabled(false);
            refreshAndNotifyParent();
        }
    }
    if (id == kVoiceCountMessage) {
        ComponentNode::handleMessage(id, arguments);
        return;
    }
    // All three arguments are read below, hence the count of 3. The voice count message has left
    // above and is not held to it.
    if (id < kStartPlayingNote || id > kUpdateNotePressure || arguments == nullptr || arguments->getCount() < 3)
        return;
    const int32_t a = arguments->getInt(0);
    const int32_t b = arguments->getInt(1);
    if (id == kSendMidi) {
        const auto status = static_cast<uint32_t>(a) & 0xFFu;
        const auto data1 = static_cast<uint32_t>(b) & 0xFFu;
        const auto data2 = static_cast<uint32_t>(arguments->getInt(2)) & 0xFFu;
        // The low nibble is a channel for channel messages alone: status 0x93 gives channel 3,
        // while 0xF8 gives 0 rather than 8.
        engine::NoteEvent event(0, (status & 0xF0u) != 0xF0u ? static_cast<int32_t>(status & 0x0Fu) : 0, 0,
                                engine::NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
        // The status takes the lowest byte: status 0x90, data 1 0x3C and data 2 0x64 pack to
        // 0x643C90.
        event.midiMessage = data2 << 16 | data1 << 8 | status;
        (void)mNotes.push(event);
        return;
    }
    const float value = arguments->getFloat(2);
    if (id == kStartPlayingNote)
        append(engine::NoteEvent::NOTE_ON, a, b, value);
    else if (id == kStopPlayingNote)
        append(engine::NoteEvent::NOTE_OFF, a, b, value);
    else
        append(expressionType(id), a, b, value);
}

engine::ProcessCallback PreviewNotePlayerNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&PreviewNotePlayerNode::process>(this);
}

void PreviewNotePlayerNode::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    if (mStale) {
        mNotes.clear();
        if (!isDisabled()) {
            setDisabled(true);
            refreshAndNotifyParent();
        }
    }
    // Set after the test above, so events appended before this step outlive it and are dropped by
    // the next message or step.
    mStale = true;
}

} // namespace zrv::core
