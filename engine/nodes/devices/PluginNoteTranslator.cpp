// The note translation's block. Expression ramps run a block at a time: the
// values the ramps reach by a block's end go out at its start (so a change
// sounds one block late), and in MPE mode the values of a channel just before
// a note on of that channel. Values are compared as the integers (or, for
// VST 3, the floats) they are sent as, so each goes out only when it changes.
#include "engine/nodes/devices/PluginNoteTranslator.h"

#include "engine/nodes/routing/DestinationNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/Ports.h"

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginAudioLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::core {

using engine::NoteEvent;
using pluginhost::PluginEvent;

using namespace engine::mpe_midi;

namespace {

constexpr uint32_t kKeyPressure = 0xA0;
// Used for the note offs that releaseChannel makes itself, where no incoming event brings a
// velocity.
constexpr uint32_t kReleaseVelocity = 64;
// Longer system exclusive messages are left out whole, not cut or split over several events.
constexpr int32_t kMaxRawBytes = 15;
// One beat is 2^32 units, so a position of 0x180000000 becomes 1.5 beats.
constexpr double kBeatsPerUnit = 1.0 / 4294967296.0; // 32.32 beats

// The note-expression type ids, by NoteEvent type 2 .. 6.
constexpr std::array<uint8_t, engine::NoteExpressionRamps::kTypes> kVst3TypeIds{2, 0, 1, 3, 4};

// Checked before a key indexes a per-key array or enters a note's held bits, because the events
// can carry any integer.
bool isKey(int32_t key) noexcept VANTOR_NONBLOCKING { return key >= 0 && key < 128; }

// The held keys of a channel in ascending order, f(key).
template <typename F>
void forEachHeld(const uint64_t (&held)[2], F&& f) noexcept VANTOR_NONBLOCKING
{
    for (int32_t word = 0; word < 2; ++word) {
        // The word is copied before the calls, so f may change the held set without disturbing the
        // walk.
        uint64_t bits = held[word];
        while (bits != 0) {
            const int32_t bit = std::countr_zero(bits);
            // Clears the lowest set bit, the one just found: 0b1100 becomes 0b1000, so the loop
            // runs once per held key.
            bits &= bits - 1;
            f(word * 64 + bit);
        }
    }
}

// One bit per key over two words: key 69 is word 1 (69 >> 6), bit 5 (69 & 63). Masking the word
// index with 1 keeps it inside the array for any key.
void setHeld(uint64_t (&held)[2], int32_t key, bool on) noexcept VANTOR_NONBLOCKING
{
    const uint64_t mask = uint64_t{1} << (key & 63);
    uint64_t& word = held[(key >> 6) & 1];
    word = on ? (word | mask) : (word & ~mask);
}

bool isHeld(const uint64_t (&held)[2], int32_t key) noexcept VANTOR_NONBLOCKING
{
    return ((held[(key >> 6) & 1] >> (key & 63)) & 1u) != 0;
}

// At offset 0 the ramp takes the target itself (a glide over `steps`
// samples, or a jump); later it is queued, the oldest queued segment making
// room when the ring is full.
void setRamp(engine::ParameterRamp& ramp, int32_t offset, float target, int32_t steps) noexcept VANTOR_NONBLOCKING
{
    if (offset > 0) {
        if (!ramp.pushSegment(offset, target, steps)) {
            // Moving the read index on gives up the oldest segment, so the second push finds a
            // slot. The mask wraps the index and needs a ring size that is a power of two.
            ramp.readIndex = (ramp.readIndex + 1) & (engine::ParameterRamp::kRingSize - 1);
            (void)ramp.pushSegment(offset, target, steps);
        }
        return;
    }
    ramp.remaining = steps;
    if (steps > 0) {
        // Dividing by steps + 1 makes a glide from 0 to 1 over 3 steps move 0.25 per step. The
        // start is the ramp's present value, so a new target in mid-glide makes no jump.
        ramp.increment = (target - ramp.value) / static_cast<float>(steps + 1);
    } else {
        ramp.value = target;
        ramp.increment = 0.0f;
    }
}

// Equal read and write indexes empty the ring, so a segment queued for an earlier note cannot move
// the ramp of a later one.
void restRamp(engine::ParameterRamp& ramp, float value) noexcept VANTOR_NONBLOCKING
{
    ramp.value = value;
    ramp.increment = 0.0f;
    ramp.remaining = 0;
    ramp.readIndex = 0;
    ramp.writeIndex = 0;
}

// Copied bytewise because the event's data bytes need not be aligned for a 16-bit store.
void writeU16(uint8_t* at, uint16_t value) noexcept VANTOR_NONBLOCKING { std::memcpy(at, &value, sizeof value); }

} // namespace

PluginNoteTranslator::PluginNoteTranslator() noexcept = default;

PluginNoteTranslator::~PluginNoteTranslator() = default;

// Allocates, so it does not belong on the thread that runs the block. The blocks are built in a
// local array and moved in together at the end: if an allocation throws, the translator keeps none
// of them. A second call changes nothing.
void PluginNoteTranslator::prepareKeyExpressions()
{
    if (hasKeyExpressions())
        return;
    std::array<std::unique_ptr<KeyExpressions[]>, kChannels> blocks;
    for (auto& block : blocks) {
        block = std::make_unique<KeyExpressions[]>(kKeys);
        for (int32_t key = 0; key < kKeys; ++key)
            resetKeyExpressions(block[static_cast<size_t>(key)]);
    }
    mKeyExpressionBlocks = std::move(blocks);
}

// VST 3 expressions win over MPE: with both flags true, mMpeMode is false. Clearing mMpeSetupSent
// makes the next translate send the MPE setup again if the mode asks for it. Held keys and ramps
// stay as they are.
void PluginNoteTranslator::reconfigure(bool supportsVst3NoteExpressions, bool forceMpe) noexcept VANTOR_NONBLOCKING
{
    mVst3ExpressionMode = supportsVst3NoteExpressions;
    mMpeMode = forceMpe && !supportsVst3NoteExpressions;
    mMpeSetupSent = false;
}

void PluginNoteTranslator::setPitchBendRange(int32_t semitones) noexcept VANTOR_NONBLOCKING
{
    // The bend is divided by the range.
    mPitchBendRange = std::max(semitones, 1);
    // The setup carries the range, so it must go out again for the plug-in to scale bends by the
    // same number as the translator.
    mMpeSetupSent = false;
}

// ---- the event list

PluginEvent* PluginNoteTranslator::appendEvent(int32_t offset) noexcept VANTOR_NONBLOCKING
{
    // Reserves the next record of the context's input list and fills in only its offset and beat
    // position; the caller must set the kind and the data. Null means there is no list or it is
    // full, and callers then skip the event.
    pluginhost::PluginAudioContext* context = mAudioContext;
    if (context == nullptr || context->mInputEventCount == nullptr || context->mInputEvents == nullptr)
        return nullptr;
    // The count lies in memory a host process can write too.
    const int32_t capacity = std::clamp(context->mInputEventCapacity, 0, pluginhost::audio_layout::EVENT_CAPACITY);
    // Read once into a local, so the value that passed the capacity check is also the one that
    // indexes the list. A negative count is taken as 0.
    const int32_t count = std::max(*context->mInputEventCount, 0);
    if (count >= capacity) {
        *context->mInputEventCount = capacity;
        ++mDroppedEvents;
        return nullptr;
    }
    *context->mInputEventCount = count + 1;
    PluginEvent* event = &context->mInputEvents[count];
    // The field has 16 bits; clamping keeps a larger offset from wrapping round to a small one.
    event->sampleOffset = static_cast<uint16_t>(std::clamp(offset, 0, 0xFFFF));
    event->beatPosition = beatPositionAt(offset);
    return event;
}

double PluginNoteTranslator::beatPositionAt(int32_t offset) const noexcept VANTOR_NONBLOCKING
{
    // The time info is set only while translate runs; outside it, or when translate was given
    // none, positions are 0.
    if (mBlockTimeInfo == nullptr)
        return 0.0;
    return static_cast<double>(mBlockTimeInfo->beatPositionAt(offset)) * kBeatsPerUnit;
}

// Writes one three-byte MIDI message. The data bytes are cut to 7 bits so that none can be read as
// a status byte; the status must arrive complete, channel included.
void PluginNoteTranslator::emit(int32_t offset, uint32_t status, uint32_t data1,
                                uint32_t data2) noexcept VANTOR_NONBLOCKING
{
    PluginEvent* event = appendEvent(offset);
    if (event == nullptr)
        return;
    event->kind = pluginhost::PLUGIN_EVENT_MIDI;
    event->data[0] = static_cast<uint8_t>(status);
    event->data[1] = static_cast<uint8_t>(data1 & 0x7F);
    event->data[2] = static_cast<uint8_t>(data2 & 0x7F);
}

// ---- the block

void PluginNoteTranslator::translate(const engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Returning here leaves the setup flag and the destination's channels to reset untouched, so
    // both wait for the first block that has a list to write to.
    if (mAudioContext == nullptr || mAudioContext->mInputEvents == nullptr ||
        mAudioContext->mInputEventCount == nullptr)
        return;
    mBlockTimeInfo = time;
    const int32_t frames = time != nullptr ? std::max(time->frames, 0) : 0;
    // Sent before the expressions and notes of the block, which rely on it. The flag is also set
    // outside MPE mode, where reconfigure clears it again on a change of mode.
    if (!mMpeSetupSent) {
        if (mMpeMode)
            sendMpeSetup();
        mMpeSetupSent = true;
    }
    // Runs before the notes, so it covers the keys held from earlier blocks; notes that start in
    // this block join the held set later.
    blockExpressions(frames);

    mQueueRead = 0;
    mQueueWrite = 0;
    // Read once for all channels and taken from the destination only after the loop. Each channel
    // makes its own pass over the source, so the list is grouped by source channel and not sorted
    // by time as a whole.
    const uint16_t release = mNoteDestination != nullptr ? mNoteDestination->channelsToReset() : 0;
    for (int32_t c = 0; c < kChannels; ++c)
        translateChannel(c, frames, ((release >> c) & 1u) != 0);
    if (mNoteDestination != nullptr)
        (void)mNoteDestination->takeChannelsToReset();
    mBlockTimeInfo = nullptr;
}

void PluginNoteTranslator::sendMpeSetup() noexcept VANTOR_NONBLOCKING
{
    writeConfiguration(static_cast<uint32_t>(mPitchBendRange),
                       [this](uint32_t status, uint32_t data1, uint32_t data2) noexcept VANTOR_NONBLOCKING {
                           emit(0, status, data1, data2);
                       });
}

void PluginNoteTranslator::blockExpressions(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const auto n = static_cast<uint32_t>(frames);
    for (int32_t c = 0; c < kChannels; ++c) {
        Channel& channel = mChannels[static_cast<size_t>(c)];
        // How far into the block the channel's ramps have run; emitQueuedNote reads it to avoid
        // running the same stretch twice.
        channel.advancedTo = 0;
        if (mMpeMode) {
            if (channel.key == kFree)
                continue;
            for (engine::ParameterRamp& ramp : channel.expressions)
                ramp.advance(0, n);
            // With the ramps already at the block's end, a note on later in the block finds
            // nothing left to advance, unless a note off has reset the channel to 0 meanwhile.
            channel.advancedTo = frames;
            emitChannelExpressions(c, 0);
        } else if (mVst3ExpressionMode) {
            KeyExpressions* block = mKeyExpressionBlocks[static_cast<size_t>(c)].get();
            // There are no blocks until prepareKeyExpressions has run; the channel then sends no
            // note expressions.
            if (block == nullptr)
                continue;
            forEachHeld(channel.held, [&](int32_t key) {
                KeyExpressions& expressions = block[key];
                for (int32_t i = 0; i < engine::NoteExpressionRamps::kTypes; ++i) {
                    engine::ParameterRamp& ramp = expressions.ramps.ramps[static_cast<size_t>(i)];
                    ramp.advance(0, n);
                    float& last = expressions.lastSent[static_cast<size_t>(i)];
                    if (ramp.value == last)
                        continue;
                    last = ramp.value;
                    PluginEvent* event = appendEvent(0);
                    if (event == nullptr)
                        continue;
                    // Layout of the data: channel in bytes 0 and 1, key in 2 and 3, the value as a
                    // float in 4 to 7, the type id in byte 8.
                    event->kind = pluginhost::PLUGIN_EVENT_NOTE_EXPRESSION;
                    writeU16(&event->data[0], static_cast<uint16_t>(c));
                    writeU16(&event->data[2], static_cast<uint16_t>(key));
                    std::memcpy(&event->data[4], &last, sizeof last);
                    event->data[8] = kVst3TypeIds[static_cast<size_t>(i)];
                }
            });
        } else {
            // Plain MIDI has a per-key message for pressure only, so the other expressions have no
            // ramp here. On channel 3 the status is 0xA3.
            forEachHeld(channel.held, [&](int32_t key) {
                SentRamp& pressure = channel.keyPressure[static_cast<size_t>(key)];
                pressure.ramp.advance(0, n);
                const auto p = static_cast<int32_t>(scaled(pressure.ramp.value, 127.0, 128.0, 0.0));
                // Compared after rounding to the sent integer, so a slow ramp sends nothing until
                // it reaches another step.
                if (p == pressure.lastSent)
                    return;
                pressure.lastSent = p;
                emit(0, kKeyPressure | static_cast<uint32_t>(c), static_cast<uint32_t>(key), dataByte(p));
            });
        }
    }
}

void PluginNoteTranslator::translateChannel(int32_t c, int32_t frames,
                                            bool releaseRequested) noexcept VANTOR_NONBLOCKING
{
    // Comes before the source is checked, so a requested release also happens when no notes are
    // connected.
    if (releaseRequested)
        releaseChannel(c);
    if (mNoteSource == nullptr)
        return;
    const auto* buffer = static_cast<const engine::EventBufferBase*>(mNoteSource->resolveBuffer());
    // The record size must match because each record is copied as a NoteEvent below.
    if (buffer == nullptr || buffer->getRecordSize() != sizeof(NoteEvent))
        return;
    const int32_t last = std::max(frames - 1, 0);
    int32_t done = 0;
    const uint16_t count = buffer->getCount();
    for (uint16_t i = 0; i < count; ++i) {
        NoteEvent event;
        std::memcpy(&event, buffer->at(i), sizeof event);
        if (event.channel != c)
            continue;
        // The time has 8 fractional bits: 0x6480 is sample 100. Offsets are held to the block, so
        // 300 in a block of 256 frames becomes 255.
        const int32_t t = std::clamp(event.time >> 8, 0, last);
        event.time = engine::EventTime::fromSampleOffset(t); // a queued note goes out there
        // Notes wait until time moves on, so MIDI messages and expressions at a note's own offset
        // take effect before it, even when they follow it in the buffer.
        if (t > done) {
            emitQueued();
            done = t;
        }
        switch (event.eventType) {
        case NoteEvent::NOTE_ON:
            if (!isKey(event.key))
                break;
            if (mMpeMode) {
                // The note moves to its member channel, which keeps the key and the incoming
                // channel so that the note off and expressions can find it again. A result of 0
                // leaves the note on its own channel.
                if (const int32_t member = chooseMember(mChannels, event.key, c); member > 0) {
                    Channel& channel = mChannels[static_cast<size_t>(member)];
                    channel.key = static_cast<uint8_t>(event.key);
                    channel.source = static_cast<uint8_t>(c);
                    event.channel = member;
                }
            }
            queue(event);
            break;
        case NoteEvent::NOTE_OFF:
            if (!isKey(event.key))
                break;
            if (mMpeMode) {
                if (const int32_t member = memberOf(mChannels, event.key, c); member > 0) {
                    // Frees the channel at once, while the note off still waits in the queue. The
                    // event already carries the member's number, so it goes out on the right
                    // channel.
                    resetMemberChannel(mChannels[static_cast<size_t>(member)]);
                    event.channel = member;
                }
            } else if (mVst3ExpressionMode && hasKeyExpressions()) {
                resetKeyExpressions(mKeyExpressionBlocks[static_cast<size_t>(c)][static_cast<size_t>(event.key)]);
            }
            queue(event);
            break;
        case NoteEvent::WRAPPED_MIDI_EVENT: {
            const auto word = static_cast<uint32_t>(event.midiMessage);
            uint32_t status = word & 0xFF;
            // Channel messages take the event's channel: 0xB5 on channel 2 becomes 0xB2. From 0xF0
            // up the low nibble is part of the message type and must stay.
            if (status < 0xF0)
                status = (status & 0xF0) | static_cast<uint32_t>(c);
            emit(t, status, (word >> 8) & 0x7F, (word >> 16) & 0x7F);
            break;
        }
        case NoteEvent::SYSTEM_EXCLUSIVE: {
            int32_t bytes = 0;
            const auto* record = reinterpret_cast<const uint8_t*>(&event);
            std::memcpy(&bytes, record + NoteEvent::kSysexLengthOffset, sizeof bytes);
            if (bytes < 1 || bytes > kMaxRawBytes)
                break;
            PluginEvent* raw = appendEvent(t);
            if (raw == nullptr)
                break;
            raw->kind = pluginhost::PLUGIN_EVENT_RAW_MIDI;
            std::memcpy(raw->data, record + NoteEvent::kSysexDataOffset, static_cast<size_t>(bytes));
            raw->byteCount = static_cast<uint8_t>(bytes);
            break;
        }
        case NoteEvent::TUNING_EXPRESSION:
        case NoteEvent::VOLUME_EXPRESSION:
        case NoteEvent::PAN_EXPRESSION:
        case NoteEvent::TIMBRE_EXPRESSION:
        case NoteEvent::PRESSURE_EXPRESSION: applyExpression(event, c, t); break;
        default: break; // empty events, chokes and the rest
        }
    }
    // Sends the notes at the last offset, which no later event pushed out, and leaves the queue
    // empty for the next channel.
    emitQueued();
}

void PluginNoteTranslator::releaseChannel(int32_t c) noexcept VANTOR_NONBLOCKING
{
    auto release = [&](int32_t channelIndex) {
        Channel& channel = mChannels[static_cast<size_t>(channelIndex)];
        forEachHeld(channel.held, [&](int32_t key) {
            emit(0, kNoteOff | static_cast<uint32_t>(channelIndex), static_cast<uint32_t>(key), kReleaseVelocity);
            if (mVst3ExpressionMode && hasKeyExpressions())
                resetKeyExpressions(mKeyExpressionBlocks[static_cast<size_t>(channelIndex)][static_cast<size_t>(key)]);
        });
        // Cleared in one go after the walk, so a later note on for these keys is not preceded by a
        // second note off.
        channel.held[0] = 0;
        channel.held[1] = 0;
    };
    release(c);
    if (!mMpeMode)
        return;
    // The member channels that notes of this channel took.
    for (int32_t m = 1; m <= kMemberChannels; ++m) {
        Channel& channel = mChannels[static_cast<size_t>(m)];
        if (channel.key == kFree || channel.source != c)
            continue;
        // A member with the same number as the source was released above; it only needs its reset.
        if (m != c)
            release(m);
        resetMemberChannel(channel);
    }
}

void PluginNoteTranslator::applyExpression(const NoteEvent& event, int32_t c,
                                           int32_t offset) noexcept VANTOR_NONBLOCKING
{
    if (!isKey(event.key))
        return;
    // Expression events carry the length of the glide, in samples, in noteId; a negative one
    // becomes a jump.
    const int32_t steps = std::max(event.noteId, 0);
    engine::ParameterRamp* ramp = nullptr;
    if (mMpeMode) {
        size_t slot = 0;
        switch (event.eventType) {
        case NoteEvent::TUNING_EXPRESSION: slot = kPitch; break;
        case NoteEvent::PAN_EXPRESSION: slot = kPan; break;
        case NoteEvent::TIMBRE_EXPRESSION: slot = kTimbre; break;
        case NoteEvent::PRESSURE_EXPRESSION: slot = kPressure; break;
        // Volume has no slot among a member channel's expressions, so MPE mode ignores it.
        default: return;
        }
        // Without a member channel the expression goes to channel 0's ramp,
        // which no note sends.
        ramp = &mChannels[static_cast<size_t>(memberOf(mChannels, event.key, c))].expressions[slot];
    } else if (mVst3ExpressionMode) {
        if (!hasKeyExpressions())
            return;
        ramp = mKeyExpressionBlocks[static_cast<size_t>(c)][static_cast<size_t>(event.key)].ramps.ramp(event.eventType);
    } else if (event.eventType == NoteEvent::PRESSURE_EXPRESSION) {
        ramp = &mChannels[static_cast<size_t>(c)].keyPressure[static_cast<size_t>(event.key)].ramp;
    }
    if (ramp != nullptr)
        setRamp(*ramp, offset, event.value, steps);
}

// ---- the note queue

void PluginNoteTranslator::queue(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    // One slot stays empty, since equal indexes mean an empty ring; it therefore holds kQueueSlots
    // - 1 notes.
    const int32_t next = (mQueueWrite + 1) % kQueueSlots;
    // A full ring goes out first: nothing waiting is lost.
    if (next == mQueueRead)
        emitQueued();
    mQueue[static_cast<size_t>(mQueueWrite)].event = event;
    mQueueWrite = (mQueueWrite + 1) % kQueueSlots;
}

void PluginNoteTranslator::emitQueued() noexcept VANTOR_NONBLOCKING
{
    while (mQueueRead != mQueueWrite) {
        emitQueuedNote(mQueue[static_cast<size_t>(mQueueRead)].event);
        mQueueRead = (mQueueRead + 1) % kQueueSlots;
    }
}

void PluginNoteTranslator::emitQueuedNote(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    const int32_t c = event.channel & 15;
    Channel& channel = mChannels[static_cast<size_t>(c)];
    const auto status = static_cast<uint32_t>(c);
    const auto key = static_cast<uint32_t>(event.key);
    // translateChannel rewrote the time from the clamped offset, so the shift gives that offset
    // back.
    const int32_t offset = std::max(event.time >> 8, 0);
    const uint32_t velocity = velocityByte(event.value);
    if (event.eventType == NoteEvent::NOTE_ON) {
        // The held set has one bit per key, so a repeated note on first ends the sounding note;
        // otherwise two note ons would share one later note off.
        if (isHeld(channel.held, event.key))
            emit(offset, kNoteOff | status, key, 0);
        setHeld(channel.held, event.key, true);
        // The key is free when the note got no member channel, or when its note off at the same
        // offset has already reset it; no expression values go out then.
        if (mMpeMode && channel.key != kFree) {
            // For a note on at 100 in a channel that was free at the block's start, the ramps run
            // from 0 to 100, and a second note on at 100 would not run them again.
            if (channel.advancedTo < offset) {
                for (engine::ParameterRamp& ramp : channel.expressions)
                    ramp.advance(static_cast<uint32_t>(channel.advancedTo), static_cast<uint32_t>(offset));
                channel.advancedTo = offset;
            }
            // Goes out ahead of the note on, so the note starts with its own pitch and timbre
            // instead of those the channel had last.
            emitChannelExpressions(c, offset);
        }
        emit(offset, kNoteOn | status, key, velocity);
    } else {
        setHeld(channel.held, event.key, false);
        // Sent whether or not the key was held, for example after releaseChannel has already ended
        // it.
        emit(offset, kNoteOff | status, key, velocity);
    }
}

void PluginNoteTranslator::emitChannelExpressions(int32_t c, int32_t offset) noexcept VANTOR_NONBLOCKING
{
    Channel& channel = mChannels[static_cast<size_t>(c)];
    const std::array<float, 4> values{channel.expressions[kPitch].value, channel.expressions[kPan].value,
                                      channel.expressions[kTimbre].value, channel.expressions[kPressure].value};
    writeExpressions(values, channel.lastSent, mPitchBendRange, static_cast<uint32_t>(c),
                     [this, offset](uint32_t status, uint32_t data1, uint32_t data2) noexcept VANTOR_NONBLOCKING {
                         emit(offset, status, data1, data2);
                     });
}

// ---- member channels and key blocks

void PluginNoteTranslator::resetMemberChannel(Channel& channel) noexcept VANTOR_NONBLOCKING
{
    for (engine::ParameterRamp& ramp : channel.expressions)
        restRamp(ramp, 0.0f);
    // Marks the values as not yet sent, because the plug-in still holds those of the previous
    // note. The held bits are not touched: the queued note off clears its own when it goes out.
    channel.lastSent.fill(kUnsent);
    channel.key = kFree;
    channel.source = kFree;
    channel.advancedTo = 0;
}

void PluginNoteTranslator::resetKeyExpressions(KeyExpressions& key) noexcept VANTOR_NONBLOCKING
{
    key.ramps.reset();
    // Takes the rest values as already sent, unlike a member channel, so a new note sends an
    // expression only once its ramp leaves rest.
    for (int32_t i = 0; i < engine::NoteExpressionRamps::kTypes; ++i)
        key.lastSent[static_cast<size_t>(i)] = key.ramps.ramps[static_cast<size_t>(i)].value;
}

} // namespace zrv::core
