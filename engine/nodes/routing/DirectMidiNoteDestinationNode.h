// The direct MIDI note destination: the note events of its sources, turned
// back into MIDI and sent to a hardware output with sample-accurate times.
// The document's root node runs processBlock once per block, after the
// document's children, so the sources' buffers of the block are complete.
//
// Per block (nothing while deviceIndex is -1 or the output did not open):
// 1. polyphonic key pressure, once for the block: for every key with a sent
//    note-on, in channel and key order, its pressure ramp advances over the
//    block; p = v x 127 for v >= 0, else v x 128, to the nearest integer
//    (held to -128 .. 127), is sent at sample 0 (data byte held to 0 .. 127)
//    when it differs from the last value sent for the key;
// 2. each source with a note buffer, in order: its events by channel (the
//    source's MIDI channel for a selectable note source, else each event's
//    own), channels 0-15 in turn, each in buffer order. At each later
//    sample position the queued note-ons and note-offs go first; then
//    - note-on, note-off: queued (256; a full queue drops and counts);
//    - wrapped message (type 7): sent now, the channel nibble replaced by
//      the channel unless it is a system message (status 0xF0-0xFF);
//    - system exclusive (type 11): the int32 at byte 28 is the length, the
//      bytes follow from byte 32; a length below 0 or beyond the 18 bytes
//      the record holds there sends nothing and is counted (refusedSysex);
//    - pressure expression (type 6): at sample 0 the key's ramp moves at
//      once (length 0 sets, n > 0 glides by (x - value) / (n + 1) a sample),
//      later in the block it joins the key's 64-entry segment ring (a full
//      ring drops and counts);
//    the rest of the queue after the last event. So within a sample
//    wrapped messages and system exclusive go before note-ons and -offs.
// Queued note-on: a note-off (velocity 0) first when the key sounds; the
// velocity byte is int(v x 126 + 0.5) + 1 held to 1 .. 127 (NaN: 1).
//
// Times: (sample + the block's host offset) x 10^9 / int(sample rate) + the
// block's time stamp, which is on the MIDI output queue's clock
// (base::core::currentTimeNanos(true), SysexMessage.h).
//
// Threads: construction (opens the output, counted per index by the MIDI
// provider) and destruction (closes it) on the model thread; the step on
// the audio thread, whose messages reach the MIDI sender thread through the
// provider's request queue without blocking.
#pragma once

#include "engine/nodes/routing/DestinationNodes.h"

#include "engine/graph/ParameterRamp.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

class DirectMidiNoteDestination;

class DirectMidiNoteDestinationNode final : public NoteDestinationNode {
public:
    static constexpr int32_t kNoteQueueSize = 256;

    explicit DirectMidiNoteDestinationNode(DirectMidiNoteDestination& destination);
    ~DirectMidiNoteDestinationNode() override;

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // See the file comment. Audio thread.
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t deviceIndex() const noexcept VANTOR_NONBLOCKING { return mDeviceIndex; }
    bool isOutputOpen() const noexcept VANTOR_NONBLOCKING { return mOutputOpen; }
    // Counted since construction.
    uint64_t refusedSysexCount() const noexcept VANTOR_NONBLOCKING { return mRefusedSysex; }
    uint64_t droppedNoteCount() const noexcept VANTOR_NONBLOCKING { return mDroppedNotes; }
    uint64_t droppedSegmentCount() const noexcept VANTOR_NONBLOCKING { return mDroppedSegments; }
    // Messages the provider's request queue had no room for.
    uint64_t droppedMessageCount() const noexcept VANTOR_NONBLOCKING { return mDroppedMessages; }

    // The packed short message (status, data 1, data 2).
    static uint32_t pack(uint32_t status, uint32_t data1, uint32_t data2) noexcept VANTOR_NONBLOCKING
    {
        return (status & 0xFF) | ((data1 & 0x7F) << 8) | ((data2 & 0x7F) << 16);
    }
    // The velocity byte of a note event's value.
    static uint32_t velocityByte(float value) noexcept VANTOR_NONBLOCKING;
    // The pressure value p of a ramp value v.
    static int32_t pressureValue(float value) noexcept VANTOR_NONBLOCKING;

private:
    struct QueuedNote {
        int32_t type;
        int32_t key;
        float value;
        int32_t sample;
    };
    struct KeyPressure {
        engine::ParameterRamp ramp;
        int32_t lastSent = 0;
    };
    struct ChannelState {
        KeyPressure keys[128];
    };

    void sendPressure() noexcept VANTOR_NONBLOCKING;
    void convert(const engine::EventBuffer<engine::NoteEvent>& events,
                 int32_t channelOverride) noexcept VANTOR_NONBLOCKING;
    void convertChannel(const engine::EventBuffer<engine::NoteEvent>& events, const uint16_t* order, uint32_t count,
                        int32_t channel) noexcept VANTOR_NONBLOCKING;
    void updatePressure(const engine::NoteEvent& event, int32_t channel) noexcept VANTOR_NONBLOCKING;
    void sendSysex(const engine::NoteEvent& event, int32_t sample) noexcept VANTOR_NONBLOCKING;
    void sendQueue(int32_t channel) noexcept VANTOR_NONBLOCKING;
    void sendShort(uint32_t message, int32_t sample) noexcept VANTOR_NONBLOCKING;
    uint64_t timeOf(int32_t sample) const noexcept VANTOR_NONBLOCKING;

    int32_t mDeviceIndex;
    bool mOutputOpen = false;
    const engine::BlockTimeInfo* mTime = nullptr; // the step's, during the step
    engine::HeldNoteSet mSent;                    // keys with a sent note-on
    std::unique_ptr<ChannelState[]> mChannels;    // 16
    std::unique_ptr<uint16_t[]> mOrder;           // a source's events by channel
    QueuedNote mQueue[kNoteQueueSize];
    int32_t mQueued = 0;
    uint64_t mRefusedSysex = 0;
    uint64_t mDroppedNotes = 0;
    uint64_t mDroppedSegments = 0;
    uint64_t mDroppedMessages = 0;
};

} // namespace zrv::core
