// The note-to-MPE node's block. Expression ramps run a block at a time:
// the values a member channel's ramps reach by the block's end are written
// at its start, and the values of a channel that starts a note again before
// its note-on. Values are compared as the integers they become, so a value
// is written only when its message would change.
#include "engine/model/common_atoms/notes/NoteToMpeMidiComponent.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/processors/MpeMidi.h"
#include "engine/processors/ProcessorReports.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::common_atoms {

using engine::NoteEvent;

engine::EngineNodePtr NoteToMpeMidiComponent::createNode()
{
    return std::make_unique<NoteToMpeMidiComponentNode>(this);
}

namespace {

using namespace engine::mpe_midi;

// Tested before a key is narrowed to uint8_t for a channel or entered in mSounding; notes with a
// key outside 0 .. 127 are dropped.
bool isKey(int32_t key) noexcept VANTOR_NONBLOCKING { return key >= 0 && key < 128; }

} // namespace

NoteToMpeMidiComponentNode::NoteToMpeMidiComponentNode(NoteToMpeMidiComponent* component)
    : ComponentNode(component),
      mReports(engine::processorReports()),
      mOut(kNotesPort, kOutportRoom),
      mOutBuffer(static_cast<engine::EventBuffer<NoteEvent>*>(mOut.buffer()))
{
    // A new channel starts with `last` at kRestValues, as if the rest values had been sent,
    // whereas resetChannel leaves kUnwritten there.
    for (Channel& channel : mChannels) {
        channel.ramps.reset();
        channel.last = kRestValues;
    }
}

engine::Outport* NoteToMpeMidiComponentNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOut : nullptr;
}

// An unknown index returns before the refresh, so only the three real inports make the parent look
// at this node again.
void NoteToMpeMidiComponentNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case 0: (void)mNotes.connect(source); break;
    case 1: (void)mEnable.connect(source); break;
    case 2: (void)mRangeIn.connect(source); break;
    default: return;
    }
    refreshAndNotifyParent();
}

uint32_t NoteToMpeMidiComponentNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case 0: return kNotesPort;
    case 1: return kEnablePort;
    case 2: return kRangePort;
    default:
        (void)engine::reportWithNumber(mReports, "Illegal state: Unknown port index ", index);
        return engine::kNoPortType;
    }
}

uint32_t NoteToMpeMidiComponentNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? kNotesPort : engine::kNoPortType;
}

engine::ProcessCallback NoteToMpeMidiComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // An empty callback without a notes source or an output buffer is what lets process use both
    // without testing them.
    if (!mNotes.isConnected() || mOutBuffer == nullptr)
        return {};
    return engine::ProcessCallback::make<&NoteToMpeMidiComponentNode::process>(this);
}

void NoteToMpeMidiComponentNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    mOutBuffer->clear();
    // Only the first enable event of the block counts, and an unconnected or empty inport means
    // off.
    const bool enabled = mEnable.isConnected() && mEnable.getEventCount() > 0 &&
                         static_cast<const engine::BoolEvent*>(mEnable.eventAt(0))->value != 0;
    const uint16_t count = mNotes.getEventCount();
    if (!enabled) {
        for (uint16_t i = 0; i < count; ++i) {
            NoteEvent event;
            std::memcpy(&event, mNotes.eventAt(i), sizeof event);
            (void)mOutBuffer->push(event);
        }
        return;
    }
    if (!mMpeOn) {
        mMpeOn = true;
        mConfigurationWritten = false;
    }
    if (mRangeIn.isConnected() && mRangeIn.getEventCount() > 0) {
        const int32_t range =
            std::clamp(static_cast<const engine::IntEvent*>(mRangeIn.eventAt(0))->value, kLeastRange, kMostRange);
        // The comparison uses the clamped value, so a request beyond the limits that lands on the
        // present range sends no new configuration. A real change clears the flag, and convert
        // then writes the configuration ahead of the block's notes.
        if (range != mRange) {
            mRange = range;
            mConfigurationWritten = false;
        }
    }
    // A negative frame count is held to 0 because convert casts it to unsigned for the ramps.
    convert(std::max(time->frames, 0));
}

void NoteToMpeMidiComponentNode::writeMidi(int32_t frame, uint32_t status, uint32_t data1,
                                           uint32_t data2) noexcept VANTOR_NONBLOCKING
{
    // Statuses from 0xF0 up are system messages without a channel, so their event goes on channel
    // 0.
    const int32_t channel = status >= 0xF0 ? 0 : static_cast<int32_t>(status & 0x0F);
    NoteEvent event(engine::EventTime::fromSampleOffset(frame), channel, 0, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
    // Packs the message with the status in the lowest byte: 0x93, 60, 100 becomes 0x643C93.
    event.midiMessage = (status & 0xFF) | (data1 & 0xFF) << 8 | (data2 & 0xFF) << 16;
    (void)mOutBuffer->push(event);
}

void NoteToMpeMidiComponentNode::writeConfiguration() noexcept VANTOR_NONBLOCKING
{
    engine::mpe_midi::writeConfiguration(
        static_cast<uint32_t>(mRange),
        [this](uint32_t status, uint32_t data1, uint32_t data2) noexcept VANTOR_NONBLOCKING {
            writeMidi(0, status, data1, data2);
        });
    mConfigurationWritten = true;
}

// The order matters: the configuration goes first, then the expressions of the channels in use,
// both at frame 0, and then the events, one pass over the inport for each source channel. Ramps
// are advanced before the passes, so an expression that arrives in this block is not advanced
// until the next one.
void NoteToMpeMidiComponentNode::convert(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (!mConfigurationWritten)
        writeConfiguration();
    for (int32_t c = 0; c < 16; ++c) {
        Channel& channel = mChannels[static_cast<size_t>(c)];
        if (channel.key == kFree)
            continue;
        for (engine::ParameterRamp& ramp : channel.ramps.ramps)
            ramp.advance(0, static_cast<uint32_t>(frames));
        writeExpressions(c, 0);
    }
    mPendingCount = 0;
    for (int32_t source = 0; source < 16; ++source)
        passForSource(source);
}

void NoteToMpeMidiComponentNode::passForSource(int32_t source) noexcept VANTOR_NONBLOCKING
{
    int32_t done = 0;
    const uint16_t count = mNotes.getEventCount();
    for (uint16_t i = 0; i < count; ++i) {
        NoteEvent event;
        // Copied because the channel is rewritten below while the inport's event must stay as it
        // is for the other passes.
        std::memcpy(&event, mNotes.eventAt(i), sizeof event);
        // A carried-over event restates; it does not happen.
        if ((event.channel & 0x0F) != source || event.time == engine::EventTime::kCarriedOver)
            continue;
        // Times carry 8 fractional bits: 16640 is frame 65, and times before the block count as
        // frame 0.
        const int32_t frame = std::max(event.time >> 8, 0);
        // Notes wait until the events move on to a later frame, so expressions of the same frame
        // reach the ramps first. With a note-on and then a tuning event both at frame 64, the ramp
        // is set before writePendingNote writes the expressions and the note-on.
        if (frame > done) {
            writePending();
            done = frame;
        }
        switch (event.eventType) {
        case NoteEvent::NOTE_ON: {
            if (!isKey(event.key))
                break;
            const int32_t member = chooseMember(event.key, source);
            event.channel = source;
            // Without a member channel the note still sounds, on its source channel. With one, the
            // channel is claimed now and not when the note is written, so that later events of the
            // same frame find it through memberOf and chooseMember.
            if (member > 0) {
                Channel& channel = mChannels[static_cast<size_t>(member)];
                event.channel = member;
                channel.key = static_cast<uint8_t>(event.key);
                channel.source = static_cast<uint8_t>(source);
            }
            queue(event);
            break;
        }
        case NoteEvent::NOTE_OFF: {
            if (!isKey(event.key))
                break;
            // The lookup comes before the reset, which wipes the key and source it matches on. The
            // channel is free from here on, so a note-on later in the same frame may take it; the
            // queue still sends this note-off first.
            const int32_t member = memberOf(event.key, source);
            event.channel = source;
            if (member > 0) {
                resetChannel(mChannels[static_cast<size_t>(member)]);
                event.channel = member;
            }
            queue(event);
            break;
        }
        case NoteEvent::WRAPPED_MIDI_EVENT: {
            const auto word = static_cast<uint32_t>(event.midiMessage);
            uint32_t status = word & 0xFF;
            // Channel messages take the event's channel: 0xB0 from source 3 goes out as 0xB3.
            // System statuses pass unchanged. The message is pushed at once, ahead of any notes
            // still waiting for this frame.
            if (status >= 0x80 && status < 0xF0)
                status = (status & 0xF0) | static_cast<uint32_t>(source);
            writeMidi(frame, status, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
            break;
        }
        case NoteEvent::TUNING_EXPRESSION:
        case NoteEvent::PAN_EXPRESSION:
        case NoteEvent::TIMBRE_EXPRESSION:
        case NoteEvent::PRESSURE_EXPRESSION: {
            // Without a member channel the expression has nowhere to go.
            const int32_t member = isKey(event.key) ? memberOf(event.key, source) : 0;
            if (member > 0)
                mChannels[static_cast<size_t>(member)].ramps.set(event.eventType, event.time < 256 ? 0 : frame,
                                                                 event.value, std::max(event.noteId, 0));
            break;
        }
        default: break; // volume, empty events and the rest
        }
    }
    // Notes of the last frame have no later event to release them, and convert empties the queue
    // at the next block.
    writePending();
}

// Notes sent early because the queue is full go out with the expression values known so far;
// expressions that follow at the same frame come after them.
void NoteToMpeMidiComponentNode::queue(const NoteEvent& note) noexcept VANTOR_NONBLOCKING
{
    // A full ring goes out first: nothing waiting is lost.
    if (mPendingCount == kPendingRoom)
        writePending();
    mPending[mPendingCount++] = note;
}

void NoteToMpeMidiComponentNode::writePending() noexcept VANTOR_NONBLOCKING
{
    for (uint32_t i = 0; i < mPendingCount; ++i)
        writePendingNote(mPending[i]);
    mPendingCount = 0;
}

void NoteToMpeMidiComponentNode::writePendingNote(const NoteEvent& note) noexcept VANTOR_NONBLOCKING
{
    const int32_t c = note.channel & 0x0F;
    const auto status = static_cast<uint32_t>(c);
    const int32_t frame = std::max(note.time >> 8, 0);
    const auto key = static_cast<uint32_t>(note.key);
    if (note.eventType == NoteEvent::NOTE_ON) {
        // A key already sounding on this channel is ended first, so that note-ons and note-offs
        // stay paired at the receiver.
        if (mSounding.contains(c, note.key))
            writeMidi(frame, kNoteOff | status, key, 0);
        mSounding.add(c, note.key);
        // The channel can be free here, either because the note got no member or because a
        // note-off of the same frame has already released it; its ramps then belong to no note.
        // Otherwise the values go before the note-on, so the note starts with them.
        if (mChannels[static_cast<size_t>(c)].key != kFree)
            writeExpressions(c, frame);
        writeMidi(frame, kNoteOn | status, key, velocityByte(note.value));
    } else {
        mSounding.remove(c, note.key);
        writeMidi(frame, kNoteOff | status, key, velocityByte(note.value));
    }
}

void NoteToMpeMidiComponentNode::writeExpressions(int32_t c, int32_t frame) noexcept VANTOR_NONBLOCKING
{
    Channel& channel = mChannels[static_cast<size_t>(c)];
    // The ramp pointer is used unchecked, so this may be asked only for expression types that the
    // ramps hold.
    auto value = [&](int32_t type) noexcept VANTOR_NONBLOCKING { return channel.ramps.ramp(type)->value; };
    const std::array<float, 4> values{value(NoteEvent::TUNING_EXPRESSION), value(NoteEvent::PAN_EXPRESSION),
                                      value(NoteEvent::TIMBRE_EXPRESSION), value(NoteEvent::PRESSURE_EXPRESSION)};
    engine::mpe_midi::writeExpressions(
        values, channel.last, mRange, static_cast<uint32_t>(c),
        [this, frame](uint32_t status, uint32_t data1, uint32_t data2) noexcept VANTOR_NONBLOCKING {
            writeMidi(frame, status, data1, data2);
        });
}

int32_t NoteToMpeMidiComponentNode::memberOf(int32_t key, int32_t source) const noexcept VANTOR_NONBLOCKING
{
    return engine::mpe_midi::memberOf(mChannels, key, source);
}

// Only picks a channel; the caller must fill in its key and source to claim it.
int32_t NoteToMpeMidiComponentNode::chooseMember(int32_t key, int32_t source) const noexcept VANTOR_NONBLOCKING
{
    return engine::mpe_midi::chooseMember(mChannels, key, source);
}

// Frees the channel and forgets what was last sent. With kUnwritten in `last`, values left at the
// receiver by the previous note are not taken for those of the next one.
void NoteToMpeMidiComponentNode::resetChannel(Channel& channel) noexcept VANTOR_NONBLOCKING
{
    channel.ramps.reset();
    channel.last.fill(kUnwritten);
    channel.key = kFree;
    channel.source = kFree;
}

} // namespace zrv::common_atoms
