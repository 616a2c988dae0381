/*
 * Keeps note streams balanced by checking each note event against a HeldNoteSet and updating the
 * set along with the output. HeldNoteFilter does this for events that already exist.
 * NoteMidiWriter first decodes a MIDI word, then hands notes and expressions to its
 * NoteEventWriter, which appends them at once and queues a delayed repeat for each non-immediate
 * expression. Times are 24.8 fixed point counted from the block start, so time >> 8 is the frame.
 * The end-of-block flush and shift must therefore run after a block's last event and before the
 * next block's first.
 */
#include "engine/processors/NoteWriters.h"

#include <algorithm>

namespace engine {

namespace {

// Must hold before a key is used as an index: a channel has 128 held bits, and mKeyPressure has
// 128 entries.
constexpr bool isKey(int32_t key) noexcept { return key >= 0 && key < 128; }

void push(EventBuffer<NoteEvent>& out, const NoteEvent& event) noexcept VANTOR_NONBLOCKING { (void)out.push(event); }

} // namespace

// Each channel owns two consecutive words, so key 60 held on channels 0 and 3 is bit 60 of words 0
// and 6 and comes out as a single bit.
std::array<uint64_t, 2> mergeHeldNotes(const HeldNoteSet& held) noexcept VANTOR_NONBLOCKING
{
    std::array<uint64_t, 2> keys{};
    for (int32_t channel = 0; channel < 16; ++channel) {
        keys[0] |= held.words[channel * 2];
        keys[1] |= held.words[channel * 2 + 1];
    }
    return keys;
}

// ---- HeldNoteFilter

void HeldNoteFilter::pass(const NoteEvent& event, EventBuffer<NoteEvent>& out) noexcept VANTOR_NONBLOCKING
{
    const int32_t type = event.eventType;
    // Handled before the key check and without touching the held set: a key that is choked stays
    // held, so its later note-off still passes.
    if (type == NoteEvent::WRAPPED_MIDI_EVENT || type == NoteEvent::CHOKE) {
        push(out, event);
        return;
    }
    const int32_t channel = event.channel & 15;
    const int32_t key = event.key;
    if (!isKey(key))
        return;
    switch (type) {
    case NoteEvent::NOTE_ON:
        // The set has one bit per key, so it can't count two overlapping notes. Ending the old
        // note first, with the new note's velocity, lets one later note-off end the key.
        if (mHeld.contains(channel, key))
            push(out, NoteEvent(event.time, channel, key, NoteEvent::NOTE_OFF, event.value, 0));
        mHeld.add(channel, key);
        push(out, event);
        break;
    case NoteEvent::NOTE_OFF:
        if (mHeld.contains(channel, key)) {
            push(out, event);
            mHeld.remove(channel, key);
        }
        break;
    default:
        if (mHeld.contains(channel, key))
            push(out, event);
        break;
    }
}

void HeldNoteFilter::cutAll(EventBuffer<NoteEvent>& out) noexcept VANTOR_NONBLOCKING
{
    for (int32_t channel = 0; channel < 16; ++channel) {
        if ((mHeld.words[channel * 2] | mHeld.words[channel * 2 + 1]) == 0)
            continue;
        mHeld.forEachKey(channel,
                         [&](int32_t key) { push(out, NoteEvent(0, channel, key, NoteEvent::NOTE_OFF, 1.0f, 0)); });
    }
    // Cleared only after the loop, which still reads the set while sending.
    mHeld.clear();
}

// ---- NoteEventWriter

void NoteEventWriter::append(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    if (mOutput != nullptr)
        (void)mOutput->push(event);
}

void NoteEventWriter::writeNoteOn(int32_t time, int32_t channel, int32_t key,
                                  float velocity) noexcept VANTOR_NONBLOCKING
{
    append(NoteEvent(time, channel, key, NoteEvent::NOTE_ON, velocity, 0));
}

void NoteEventWriter::writeNoteOff(int32_t time, int32_t channel, int32_t key,
                                   float velocity) noexcept VANTOR_NONBLOCKING
{
    append(NoteEvent(time, channel, key, NoteEvent::NOTE_OFF, velocity, 0));
}

void NoteEventWriter::writeExpression(int32_t time, int32_t type, int32_t channel, int32_t key, float value,
                                      bool immediate) noexcept VANTOR_NONBLOCKING
{
    // Repeats of earlier frames must go out before this event. One due in this very frame stays
    // queued, so the lines below can still cancel it.
    flushPendingBefore(time >> 8);
    int16_t* live = liveRepeat(type, key);
    if (live != nullptr) {
        // Entries leave the ring only at the front, so a superseded repeat is marked and keeps its
        // slot until its frame is reached.
        if (*live >= 0)
            mPending[static_cast<size_t>(*live)].cancelled = true;
        *live = -1;
    } else {
        // Types without a live slot are searched for across the whole ring, from mRead to mWrite.
        for (int32_t i = mRead; i != mWrite; i = (i + 1) & (kRingSize - 1)) {
            Pending& entry = mPending[static_cast<size_t>(i)];
            if (entry.key == key && entry.type == type)
                entry.cancelled = true;
        }
    }
    append(NoteEvent(time, channel, key, type, value, immediate ? 0 : mRepeatDelay));
    if (immediate)
        return;
    const int32_t next = (mWrite + 1) & (kRingSize - 1);
    // One slot stays empty, so at most 255 repeats wait, cancelled ones included. The live index
    // is already -1 here, so a dropped repeat leaves no stale index behind.
    if (next == mRead) {
        ++mDroppedRepeats;
        return;
    }
    // The delay is in frames and time in 1/256 frames. With a delay of 960, an expression at frame
    // 100 (time 25600) repeats at 25600 + 245760 = 271360, which is frame 1060.
    mPending[static_cast<size_t>(mWrite)] = {time + mRepeatDelay * 256, type, channel, key, value, false};
    if (live != nullptr)
        *live = static_cast<int16_t>(mWrite);
    mWrite = next;
}

int16_t* NoteEventWriter::liveRepeat(int32_t type, int32_t key) noexcept VANTOR_NONBLOCKING
{
    if (type < NoteEvent::TUNING_EXPRESSION || type > NoteEvent::PRESSURE_EXPRESSION || key < 0 || key > 127)
        return nullptr;
    // One row of 128 keys per type: type 5 with key 60 gives (5 - 2) * 128 + 60 = 444.
    return &mLive[static_cast<size_t>((type - NoteEvent::TUNING_EXPRESSION) * 128 + key)];
}

void NoteEventWriter::flushPendingBefore(int32_t frame) noexcept VANTOR_NONBLOCKING
{
    // The ring is in queue order, and the loop stops at the first entry not yet due, so entries
    // behind it wait too. With no output set, due repeats still leave the ring, unsent.
    while (mRead != mWrite) {
        const Pending& entry = mPending[static_cast<size_t>(mRead)];
        const int32_t entryFrame = entry.time >> 8;
        if (entryFrame >= frame)
            break;
        // The slot is about to be reused. A live index left pointing at it would make a later
        // expression cancel some other key's repeat.
        if (int16_t* live = liveRepeat(entry.type, entry.key); live != nullptr && *live == mRead)
            *live = -1;
        mRead = (mRead + 1) & (kRingSize - 1);
        if (!entry.cancelled)
            append(NoteEvent(entryFrame * 256, entry.channel, entry.key, entry.type, entry.value, 0));
    }
}

void NoteEventWriter::shiftPending(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // Only the times change and no entry moves, so the indexes in mLive stay valid.
    for (int32_t i = mRead; i != mWrite; i = (i + 1) & (kRingSize - 1))
        mPending[static_cast<size_t>(i)].time -= frames * 256;
}

void NoteEventWriter::endBlock(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // Flushing first leaves only repeats at or after the block's end, so no time turns negative:
    // after a 512-frame block, a repeat at frame 1060 moves to 548.
    flushPendingBefore(frames);
    shiftPending(frames);
}

void NoteEventWriter::reset() noexcept VANTOR_NONBLOCKING
{
    mRead = 0;
    mWrite = 0;
    mPending = {};
    // Must be cleared together with the ring, or old indexes would point at new entries.
    mLive = emptyLive();
}

// ---- NoteMidiWriter

void NoteMidiWriter::reset() noexcept VANTOR_NONBLOCKING
{
    mHeld.clear();
    mChannelPitch = {};
    mChannelExpression = {};
    mChannelPressure = {};
    mKeyPressure = {};
    mWriter.reset();
}

void NoteMidiWriter::writeNoteEvents(const MidiEvent& event) noexcept VANTOR_NONBLOCKING
{
    const uint32_t word = event.message;
    const uint32_t status = word & 0xff;
    const int32_t data1 = static_cast<int32_t>((word >> 8) & 0xff);
    const int32_t data2 = static_cast<int32_t>((word >> 16) & 0xff);
    const uint32_t kind = (word >> 24) & 0x7f;
    const uint32_t high = status & 0xf0;
    const int32_t channel = (status >= 0xf0 && kind != 0) ? 0 : static_cast<int32_t>(status & 15);
    // The factor is 1/126, which maps 1 .. 127 to 0 .. 1: 64 gives 63/126 = 0.5. Data 0 would give
    // a negative value and is clamped to 0.
    const float velocity = std::clamp(static_cast<float>(data2 - 1) * 0.007936508f, 0.0f, 1.0f);

    // The note statuses are tested before the kind, so such a word is a note whatever its kind. A
    // note-on with velocity 0 falls through to the note-off branch.
    if (high == 0x90 && data2 != 0) {
        noteOn(event.time, channel, data1, velocity);
    } else if (high == 0x80 || high == 0x90) {
        noteOff(event.time, channel, data1, velocity);
    } else if (kind != 0) {
        const int32_t w = data2 * 128 + data1;
        switch (kind) {
        case 1: {
            // Pitch is 14-bit two's complement in 1/128 semitone: 128 is +1, and 16256 becomes
            // -128, which is -1.
            const int32_t signedValue = w >= 8192 ? w - 16384 : w;
            const float pitch = static_cast<float>(signedValue) * (1.0f / 128.0f);
            mChannelPitch[static_cast<size_t>(channel)] = pitch;
            writeForHeldKeys(event.time, NoteEvent::TUNING_EXPRESSION, channel, pitch);
            break;
        }
        case 4: {
            // Timbre is offset instead of signed: 0 gives -1 and the centre, 8192, gives 0.
            const float expression = static_cast<float>(w - 8192) / 8192.0f;
            mChannelExpression[static_cast<size_t>(channel)] = expression;
            writeForHeldKeys(event.time, NoteEvent::TIMBRE_EXPRESSION, channel, expression);
            break;
        }
        case 5: {
            // Scaled so that full scale reaches the top: 16383 * 16385 is 268435455, one less than
            // the divisor, and rounds to 1.0 in float.
            const float pressure = static_cast<float>(w) * 16385.0f / 268435456.0f;
            mChannelPressure[static_cast<size_t>(channel)] = pressure;
            writeForHeldKeys(event.time, NoteEvent::PRESSURE_EXPRESSION, channel, pressure);
            break;
        }
        // Words of other kinds are dropped, not wrapped.
        default: break;
        }
    } else if (high == 0xa0) {
        // The factor is 1/127, so unlike velocity this scale starts at data 0.
        setKeyPressure(event.time, channel, data1, static_cast<float>(data2) * 0.007874016f);
    } else if (status >= 0xf0) {
        // System messages carry no notes.
    } else if (EventBuffer<NoteEvent>* out = mWriter.output()) {
        NoteEvent wrapped(event.time, channel, 0, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
        wrapped.midiMessage = word;
        (void)out->push(wrapped);
    }
}

void NoteMidiWriter::noteOn(int32_t time, int32_t channel, int32_t key, float velocity) noexcept VANTOR_NONBLOCKING
{
    if (!isKey(key))
        return;
    channel &= 15;
    // A repeated note-on ends the sounding note first, as in HeldNoteFilter::pass.
    if (mHeld.contains(channel, key))
        mWriter.writeNoteOff(time, channel, key, velocity);
    mHeld.add(channel, key);
    mWriter.writeNoteOn(time, channel, key, velocity);
    const float pitch = mChannelPitch[static_cast<size_t>(channel)];
    // Sent after the note-on and as immediate, so the new note takes the channel's current value
    // without a ramp and no repeat is queued. Zero is the reset value and is not sent.
    if (pitch != 0.0f)
        mWriter.writeExpression(time, NoteEvent::TUNING_EXPRESSION, channel, key, pitch, true);
    const float expression = mChannelExpression[static_cast<size_t>(channel)];
    if (expression != 0.0f)
        mWriter.writeExpression(time, NoteEvent::TIMBRE_EXPRESSION, channel, key, expression, true);
}

void NoteMidiWriter::noteOff(int32_t time, int32_t channel, int32_t key, float velocity) noexcept VANTOR_NONBLOCKING
{
    if (!isKey(key))
        return;
    channel &= 15;
    // An off without a held note is dropped, so a second off for the same key writes nothing.
    if (!mHeld.contains(channel, key))
        return;
    mWriter.writeNoteOff(time, channel, key, velocity);
    mHeld.remove(channel, key);
}

void NoteMidiWriter::setKeyPressure(int32_t time, int32_t channel, int32_t key, float value) noexcept VANTOR_NONBLOCKING
{
    if (!isKey(key))
        return;
    channel &= 15;
    mKeyPressure[static_cast<size_t>(key)] = value;
    // The value is stored even when the key is not held; only the event depends on it.
    if (mHeld.contains(channel, key))
        mWriter.writeExpression(time, NoteEvent::PRESSURE_EXPRESSION, channel, key, value, false);
}

void NoteMidiWriter::writeForHeldKeys(int32_t time, int32_t type, int32_t channel,
                                      float value) noexcept VANTOR_NONBLOCKING
{
    // Every held key takes a ring slot per message. With 10 keys held, 26 messages within one
    // repeat delay ask for 260 slots, and the last 5 repeats are dropped.
    mHeld.forEachKey(channel, [&](int32_t key) { mWriter.writeExpression(time, type, channel, key, value, false); });
}

} // namespace engine
