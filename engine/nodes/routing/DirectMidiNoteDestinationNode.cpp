/*
 * Turns the note events of the connected sources into time-stamped MIDI messages for one output
 * device. processBlock drives each block: sendPressure sends key pressure left by earlier blocks,
 * then convert sorts each source's events by channel and convertChannel walks them, sending some
 * at once and collecting notes for sendQueue. The set of keys with a sent note-on links the two
 * halves, since sendQueue changes it and sendPressure reads it. The sending methods depend on
 * timeOf, which needs the block's time record, so they work only while processBlock runs.
 */
#include "engine/nodes/routing/DirectMidiNoteDestinationNode.h"

#include "engine/nodes/routing/SourceNodes.h"

#include "engine/model/core/routing/DirectMidiNoteDestination.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/MidiProvider.h"
#include "engine/io/midi/SysexMessage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace zrv::core {

namespace {

constexpr uint32_t kNoteOffStatus = 0x80;
constexpr uint32_t kNoteOnStatus = 0x90;
constexpr uint32_t kKeyPressureStatus = 0xA0;

// Event times carry 8 fractional bits: 511 is still sample 1 and 512 is sample 2. Negative times
// count as sample 0.
int32_t sampleOf(int32_t time) noexcept VANTOR_NONBLOCKING { return time > 0 ? time >> 8 : 0; }

} // namespace

// The arrays are sized once here. mOrder has one index per event of the largest buffer, so convert
// needs neither an allocation nor a bounds check.
DirectMidiNoteDestinationNode::DirectMidiNoteDestinationNode(DirectMidiNoteDestination& destination)
    : NoteDestinationNode(destination),
      mDeviceIndex(destination.getMidiDeviceIndex()),
      mChannels(std::make_unique<ChannelState[]>(16)),
      mOrder(std::make_unique<uint16_t[]>(engine::EventBufferBase::kMaxCapacity))
{
    if (mDeviceIndex < 0 || mDeviceIndex >= MidiSystem::MAX_MIDI_DEVICES)
        return; // nothing to open; the step sends nothing
    MidiSystem::MidiProvider::openOutput(destination.getMidiDeviceName(), mDeviceIndex);
    // Records that the destructor owes a closeOutput. For an index out of range it stays false,
    // and processBlock returns early.
    mOutputOpen = true;
}

DirectMidiNoteDestinationNode::~DirectMidiNoteDestinationNode()
{
    if (mOutputOpen)
        MidiSystem::MidiProvider::closeOutput(mDeviceIndex);
}

engine::ProcessCallback DirectMidiNoteDestinationNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&DirectMidiNoteDestinationNode::processBlock>(this);
}

// Never yields 0, because MIDI takes a note-on with velocity 0 as a note-off. A value of 0.5 gives
// 63.5, cut to 63, plus 1 is 64; 1.0 gives 126.5 and so 127.
uint32_t DirectMidiNoteDestinationNode::velocityByte(float value) noexcept VANTOR_NONBLOCKING
{
    const float scaled = value * 126.0f + 0.5f;
    if (!(scaled >= 1.0f)) // below 1, or NaN: int() is 0 or negative
        return 1;
    // Tested before the cast, since converting a float too large for the integer type is
    // undefined.
    if (scaled >= 127.0f)
        return 127;
    return static_cast<uint32_t>(scaled) + 1;
}

int32_t DirectMidiNoteDestinationNode::pressureValue(float value) noexcept VANTOR_NONBLOCKING
{
    // std::clamp would let NaN through to lround, which has no defined result for it.
    if (std::isnan(value))
        return 0;
    const double scaled = value >= 0.0f ? double{value} * 127.0 : double{value} * 128.0;
    // Halves round away from zero: 0.5 gives 63.5 and so 64, -0.5 gives -64.
    return static_cast<int32_t>(std::lround(std::clamp(scaled, -128.0, 127.0)));
}

uint64_t DirectMidiNoteDestinationNode::timeOf(int32_t sample) const noexcept VANTOR_NONBLOCKING
{
    // The stamp holds the queue clock's unsigned count in a signed field
    // (the count passed 2^63 in 1893): read it back unsigned.
    const auto stamp = static_cast<uint64_t>(mTime->timeStamp);
    // A rate that is NaN, not positive, or 1e9 and above becomes 0, which selects the bare stamp
    // below instead of a division by zero.
    const auto rate =
        static_cast<int64_t>(mTime->sampleRate > 0.0 && mTime->sampleRate < 1e9 ? mTime->sampleRate : 0.0);
    // The sum of two 32-bit values stays below 2^32, so the product with 10^9 still fits in 63
    // bits. Sample 480 at 48000 with no host offset adds 10000000 ns.
    const int64_t offset = std::max<int64_t>(int64_t{sample} + mTime->hostOffset, 0);
    return rate > 0 ? stamp + static_cast<uint64_t>(offset * 1000000000 / rate) : stamp;
}

void DirectMidiNoteDestinationNode::sendShort(uint32_t message, int32_t sample) noexcept VANTOR_NONBLOCKING
{
    if (!MidiSystem::MidiProvider::sendShortMessage(mDeviceIndex, message, timeOf(sample)))
        ++mDroppedMessages;
}

void DirectMidiNoteDestinationNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (mDeviceIndex < 0 || !mOutputOpen || time == nullptr)
        return;
    // Must be set before the first send, because timeOf dereferences it.
    mTime = time;
    // Once a block, however many sources share a channel.
    sendPressure();
    for (uint32_t s = 0; s < getSourceCount(); ++s) {
        engine::EngineNode* source = getSource(s);
        const engine::EventBuffer<engine::NoteEvent>* events =
            source != nullptr ? noteBufferOf(source->getOutport(0)) : nullptr;
        if (events == nullptr)
            continue;
        const auto* selectable = dynamic_cast<const SelectableNoteSourceNode*>(source);
        convert(*events, selectable != nullptr ? selectable->midiChannel() : -1);
    }
    mTime = nullptr;
}

// Runs before convert, so a pressure event or note-on of this block first counts in the next
// block's pressure. Ramps of keys outside mSent stand still.
void DirectMidiNoteDestinationNode::sendPressure() noexcept VANTOR_NONBLOCKING
{
    // A negative frame count would turn into a huge unsigned one.
    const auto frames = static_cast<uint32_t>(std::max(mTime->frames, 0));
    for (int32_t channel = 0; channel < 16; ++channel) {
        ChannelState& state = mChannels[static_cast<size_t>(channel)];
        mSent.forEachKey(channel, [&](int32_t key) noexcept {
            KeyPressure& pressure = state.keys[key];
            pressure.ramp.advance(0, frames);
            const int32_t p = pressureValue(pressure.ramp.value);
            // Compares p before it is held to a data byte, so a move from -10 to -20 sends another
            // 0. The return leaves only this key's turn.
            if (p == pressure.lastSent)
                return;
            pressure.lastSent = p;
            sendShort(pack(kKeyPressureStatus | static_cast<uint32_t>(channel), static_cast<uint32_t>(key),
                           static_cast<uint32_t>(std::clamp(p, 0, 127))),
                      0);
        });
    }
}

void DirectMidiNoteDestinationNode::convert(const engine::EventBuffer<engine::NoteEvent>& events,
                                            int32_t channelOverride) noexcept VANTOR_NONBLOCKING
{
    // A stable counting sort of the event indices by channel.
    const uint16_t count = events.getCount();
    // After the sums below, channel c owns mOrder from starts[c] up to starts[c + 1]. Events on
    // channels 2, 0, 2 give the order 1, 0, 2: channel 0 has slot 0, channel 2 has slots 1 and 2.
    uint32_t starts[17] = {};
    auto channelOf = [&](uint16_t i) noexcept {
        return (channelOverride >= 0 ? channelOverride : events.eventAt(i)->channel) & 15;
    };
    for (uint16_t i = 0; i < count; ++i)
        ++starts[channelOf(i) + 1];
    for (int32_t c = 0; c < 16; ++c)
        starts[c + 1] += starts[c];
    uint32_t next[16];
    // next advances as slots fill, while starts stays intact for the ranges used below.
    std::copy(starts, starts + 16, next);
    for (uint16_t i = 0; i < count; ++i)
        mOrder[next[channelOf(i)]++] = i;
    for (int32_t c = 0; c < 16; ++c)
        if (starts[c + 1] > starts[c])
            convertChannel(events, mOrder.get() + starts[c], starts[c + 1] - starts[c], c);
    mQueued = 0;
}

void DirectMidiNoteDestinationNode::convertChannel(const engine::EventBuffer<engine::NoteEvent>& events,
                                                   const uint16_t* order, uint32_t count,
                                                   int32_t channel) noexcept VANTOR_NONBLOCKING
{
    int32_t last = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const engine::NoteEvent& event = *events.eventAt(order[n]);
        const int32_t sample = sampleOf(event.time);
        // An event whose sample lies before last does not flush; it joins the current queue and
        // keeps its own time.
        if (sample > last) {
            sendQueue(channel);
            last = sample;
        }
        switch (event.eventType) {
        case engine::NoteEvent::NOTE_ON:
        case engine::NoteEvent::NOTE_OFF:
            // sendPressure indexes the 128 key states with the keys held in mSent, so an invalid
            // key must not get that far.
            if (event.key < 0 || event.key > 127)
                break;
            if (mQueued == kNoteQueueSize) {
                ++mDroppedNotes;
                break;
            }
            mQueue[mQueued++] = QueuedNote{event.eventType, event.key, event.value, sample};
            break;
        case engine::NoteEvent::WRAPPED_MIDI_EVENT: {
            auto message = static_cast<uint32_t>(event.midiMessage);
            // 0x93 on channel 5 becomes 0x95, while 0xF8 passes unchanged, as its low nibble is
            // not a channel.
            if ((message & 0xF0) != 0xF0)
                message = (message & ~uint32_t{0x0F}) | static_cast<uint32_t>(channel);
            sendShort(message, sample);
            break;
        }
        case engine::NoteEvent::SYSTEM_EXCLUSIVE: sendSysex(event, sample); break;
        case engine::NoteEvent::PRESSURE_EXPRESSION: updatePressure(event, channel); break;
        default: break;
        }
    }
    // Queued notes do not store their channel, so the queue must be empty before the next channel
    // starts.
    sendQueue(channel);
}

void DirectMidiNoteDestinationNode::updatePressure(const engine::NoteEvent& event,
                                                   int32_t channel) noexcept VANTOR_NONBLOCKING
{
    if (event.key < 0 || event.key > 127)
        return;
    engine::ParameterRamp& ramp = mChannels[static_cast<size_t>(channel)].keys[event.key].ramp;
    const float target = event.value;
    // For pressure events noteId carries the glide length in samples, not a note's identity.
    const int32_t length = std::max(event.noteId, 0);
    // Below 256 the time is still sample 0, so the new glide replaces the one under way.
    if (event.time < 256) {
        ramp.remaining = length;
        // From 0.2 to 0.8 with length 2 the step is 0.6 / 3 = 0.2.
        ramp.increment = length > 0 ? (target - ramp.value) / static_cast<float>(length + 1) : 0.0f;
        if (length == 0)
            ramp.value = target;
        return;
    }
    if (!ramp.pushSegment(sampleOf(event.time), target, length))
        ++mDroppedSegments;
}

void DirectMidiNoteDestinationNode::sendSysex(const engine::NoteEvent& event,
                                              int32_t sample) noexcept VANTOR_NONBLOCKING
{
    const auto* record = reinterpret_cast<const unsigned char*>(&event);
    int32_t length = 0;
    std::memcpy(&length, record + engine::NoteEvent::kSysexLengthOffset, sizeof length);
    // The length comes from the event itself, so it is checked before it bounds the copy.
    if (length < 0 || length > engine::NoteEvent::kMaxSysexBytes) {
        ++mRefusedSysex;
        return;
    }
    if (length == 0)
        return;
    // From the pool alone: an exhausted pool drops the message (counted).
    MidiSystem::MidiBytes bytes =
        MidiSystem::MidiBytes::tryCopyOf(record + engine::NoteEvent::kSysexDataOffset, length);
    // Length 0 has already returned, so empty bytes here mean that the copy failed. That, a failed
    // allocation and a full request queue all count as one dropped message.
    auto* message = bytes.empty() ? nullptr
                                  : new (std::nothrow)
                                        MidiSystem::SysexMessage(MidiSystem::SysexMessage::LONG_MESSAGE, mDeviceIndex,
                                                                 0, std::move(bytes), timeOf(sample));
    if (message == nullptr || !MidiSystem::getRequestQueue().push(MidiSystem::SysexMessagePtr(message)))
        ++mDroppedMessages;
}

void DirectMidiNoteDestinationNode::sendQueue(int32_t channel) noexcept VANTOR_NONBLOCKING
{
    const auto c = static_cast<uint32_t>(channel);
    for (int32_t i = 0; i < mQueued; ++i) {
        const QueuedNote& note = mQueue[i];
        const auto key = static_cast<uint32_t>(note.key);
        const uint32_t velocity = velocityByte(note.value);
        if (note.type == engine::NoteEvent::NOTE_ON) {
            // Two note-ons for key 60 in a row go out as on, off, on, so the receiver never has
            // the key started twice without an end between.
            if (mSent.contains(channel, note.key))
                sendShort(pack(kNoteOffStatus | c, key, 0), note.sample);
            mSent.add(channel, note.key);
            sendShort(pack(kNoteOnStatus | c, key, velocity), note.sample);
        } else {
            // Ends the key's pressure messages too. The note-off is sent even when the key was not
            // in the set.
            mSent.remove(channel, note.key);
            sendShort(pack(kNoteOffStatus | c, key, velocity), note.sample);
        }
    }
    mQueued = 0;
}

} // namespace zrv::core
