// Writers of note streams that never leave a note hanging.
//
// HeldNoteFilter: what passes through a note switch or mute. A note-on for a
// key already held first gives a note-off at the same time; note-offs and
// expressions pass only for held keys; wrapped MIDI and chokes always pass.
// cutAll sends a note-off (time 0, velocity 1.0) for every held key,
// channel by channel in ascending key order, and forgets them.
//
// NoteEventWriter appends note events to its output buffer and keeps a ring
// of 256 delayed repeats of expression events: a non-immediate expression
// carries a ramp length of `repeatDelay` frames (the voice glides over it)
// and is sent again with ramp length 0 that many frames later, so the value
// lands exactly. A newer expression of the same key and type cancels the
// pending repeats of the older. The owner calls flushPendingBefore(frames)
// and shiftPending(frames) at the end of every block (endBlock does both).
// A full ring drops the new repeat (its immediate event is already written)
// and counts it.
//
// NoteMidiWriter turns MIDI message words into note events with per-channel
// pitch, timbre and pressure state. A word holds the status byte in bits
// 0-7, data 1 in bits 8-15, data 2 in bits 16-23 and an extension kind in
// bits 24-30 (1 pitch, 4 timbre, 5 pressure: 14-bit values). Note events of
// keys above 127 are dropped; wrapped MIDI passes as it is.
//
// Audio thread only (or the thread that owns the writer); nothing allocates
// except the output buffer's growth from the event reserve.
#pragma once

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>

namespace engine {

// The keys held on any channel: bit k mod 64 of word k / 64.
std::array<uint64_t, 2> mergeHeldNotes(const HeldNoteSet& held) noexcept VANTOR_NONBLOCKING;

class HeldNoteFilter {
public:
    // Appends what of `event` passes to `out` and updates the held keys.
    // Events of a key outside 0 .. 127 (other than wrapped MIDI and chokes)
    // are dropped.
    void pass(const NoteEvent& event, EventBuffer<NoteEvent>& out) noexcept VANTOR_NONBLOCKING;
    void cutAll(EventBuffer<NoteEvent>& out) noexcept VANTOR_NONBLOCKING;

    const HeldNoteSet& held() const noexcept VANTOR_NONBLOCKING { return mHeld; }

private:
    HeldNoteSet mHeld;
};

class NoteEventWriter {
public:
    static constexpr int32_t kRingSize = 256;

    // Where events go; the owner sets it before each block (null: nothing is
    // written, repeats are still queued).
    void setOutput(EventBuffer<NoteEvent>* output) noexcept VANTOR_NONBLOCKING { mOutput = output; }
    EventBuffer<NoteEvent>* output() const noexcept VANTOR_NONBLOCKING { return mOutput; }
    // In frames; the owners set it each block to the integer part of 0.02 x
    // the sample rate.
    void setRepeatDelay(int32_t frames) noexcept VANTOR_NONBLOCKING { mRepeatDelay = frames; }
    int32_t repeatDelay() const noexcept VANTOR_NONBLOCKING { return mRepeatDelay; }

    void writeNoteOn(int32_t time, int32_t channel, int32_t key, float velocity) noexcept VANTOR_NONBLOCKING;
    void writeNoteOff(int32_t time, int32_t channel, int32_t key, float velocity) noexcept VANTOR_NONBLOCKING;
    // Flushes the repeats due before t's frame, cancels the pending repeats of
    // this key and type (any channel), appends the expression (ramp length
    // 0 when immediate, else the repeat delay) and, when not immediate,
    // queues its repeat at t + repeat delay.
    void writeExpression(int32_t time, int32_t type, int32_t channel, int32_t key, float value,
                         bool immediate) noexcept VANTOR_NONBLOCKING;
    // Appends the repeats whose frame is below `frame` (their time's fraction
    // dropped), except cancelled ones, and takes them off the ring.
    void flushPendingBefore(int32_t frame) noexcept VANTOR_NONBLOCKING;
    // Moves the pending repeats `frames` earlier: the next block's time base.
    void shiftPending(int32_t frames) noexcept VANTOR_NONBLOCKING;
    // flushPendingBefore(frames), then shiftPending(frames).
    void endBlock(int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Forgets every pending repeat.
    void reset() noexcept VANTOR_NONBLOCKING;

    int32_t pendingCount() const noexcept VANTOR_NONBLOCKING { return (mWrite - mRead) & (kRingSize - 1); }
    // Repeats dropped because the ring was full, since construction.
    uint64_t droppedRepeats() const noexcept VANTOR_NONBLOCKING { return mDroppedRepeats; }

private:
    struct Pending {
        int32_t time; // 24.8
        int32_t type;
        int32_t channel;
        int32_t key;
        float value;
        bool cancelled;
    };

    void append(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    // The ring index of the one live repeat of an expression type (2 .. 6)
    // and key (0 .. 127): each new expression cancels the older ones, so
    // there is at most one. Null for other types and keys, which scan.
    int16_t* liveRepeat(int32_t type, int32_t key) noexcept VANTOR_NONBLOCKING;

    EventBuffer<NoteEvent>* mOutput = nullptr;
    int32_t mRead = 0;
    int32_t mWrite = 0;
    int32_t mRepeatDelay = 0;
    uint64_t mDroppedRepeats = 0;
    // One slot stays free: read == write means empty.
    std::array<Pending, kRingSize> mPending{};
    std::array<int16_t, 5 * 128> mLive = emptyLive();

    static constexpr std::array<int16_t, 5 * 128> emptyLive() noexcept
    {
        std::array<int16_t, 5 * 128> live{};
        live.fill(-1);
        return live;
    }
};

class NoteMidiWriter {
public:
    // Forgets the held keys, the channel and key values and the pending
    // repeats (the output and the repeat delay stay).
    void reset() noexcept VANTOR_NONBLOCKING;

    // One MIDI message word at a 24.8 time.
    void writeNoteEvents(const MidiEvent& event) noexcept VANTOR_NONBLOCKING;
    // Note records that need no decoding (a plug-in's note output). Channels
    // are taken AND 15; keys outside 0 .. 127 are dropped.
    void noteOn(int32_t time, int32_t channel, int32_t key, float velocity) noexcept VANTOR_NONBLOCKING;
    void noteOff(int32_t time, int32_t channel, int32_t key, float velocity) noexcept VANTOR_NONBLOCKING;
    // Stores the key's pressure and, when the key is held on that channel,
    // writes it as a pressure expression for that note.
    void setKeyPressure(int32_t time, int32_t channel, int32_t key, float value) noexcept VANTOR_NONBLOCKING;

    NoteEventWriter& writer() noexcept VANTOR_NONBLOCKING { return mWriter; }
    const HeldNoteSet& held() const noexcept VANTOR_NONBLOCKING { return mHeld; }
    float channelPitch(int32_t channel) const noexcept VANTOR_NONBLOCKING { return mChannelPitch[channel & 15]; }
    float channelExpression(int32_t channel) const noexcept VANTOR_NONBLOCKING
    {
        return mChannelExpression[channel & 15];
    }
    float channelPressure(int32_t channel) const noexcept VANTOR_NONBLOCKING { return mChannelPressure[channel & 15]; }
    float keyPressure(int32_t key) const noexcept VANTOR_NONBLOCKING { return mKeyPressure[key & 127]; }

private:
    // An expression of `type` for every key held on the channel.
    void writeForHeldKeys(int32_t time, int32_t type, int32_t channel, float value) noexcept VANTOR_NONBLOCKING;

    HeldNoteSet mHeld;
    std::array<float, 16> mChannelPitch{};      // semitones
    std::array<float, 16> mChannelExpression{}; // -1 .. 1, type 5
    std::array<float, 16> mChannelPressure{};   // 0 .. 1, type 6
    std::array<float, 128> mKeyPressure{};      // 0 .. 1, all channels together
    NoteEventWriter mWriter;
};

} // namespace engine
