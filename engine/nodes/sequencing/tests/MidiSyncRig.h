// The MIDI sync nodes' test rig: a transport the test plays (its history
// rings and document record filled sample by sample), the nodes' output read
// into the MIDI sync decoder, and a clock slave over rings of the test's own.
#pragma once

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/io/midi/MidiInputParser.h"
#include "engine/nodes/sequencing/MidiSyncNodes.h"

#include "testing/midi_sync/MidiSyncDecoder.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace midi_sync_rig {

using MidiSystem::MidiClockEntry;
using MidiSystem::MidiClockRings;
using zrv::core::MidiClockSlaveComponentNode;

inline constexpr double kRate = 48000.0;
inline constexpr double kBeat = 4294967296.0;

// A transport the test plays: position, playing flag and tempo per sample,
// written to history rings and a document record as the transport node
// would.
class PlayedTransport {
public:
    static constexpr int32_t kRing = 96000;

    PlayedTransport() : mPositions(kRing), mFlags(kRing), mTempos(kRing), mBlockPositions(1025)
    {
        time.clear();
        time.sampleRate = kRate;
        time.sampleRateReciprocal = 1.0 / kRate;
    }

    // One block of n samples; the record describes it afterwards.
    void block(int32_t n)
    {
        time.frames = n;
        time.playing = playing ? 1 : 0;
        time.transportSeconds = seconds;
        time.playbackStartSeconds = startSeconds;
        time.jumped = 0;
        time.jumpOffset = -1;
        time.timeStamp = stamp;
        for (int32_t i = 0; i < n; ++i) {
            mNewest = (mNewest + 1) % kRing;
            mBlockPositions[static_cast<size_t>(i)] = static_cast<int64_t>(position * kBeat);
            mPositions[static_cast<size_t>(mNewest)] = mBlockPositions[static_cast<size_t>(i)];
            mFlags[static_cast<size_t>(mNewest)] = playing ? engine::kTransportPlayingFlag : 0;
            mTempos[static_cast<size_t>(mNewest)] = tempo;
            if (playing) {
                position += tempo / 60.0 / kRate;
                seconds += 1.0 / kRate;
            }
        }
        mBlockPositions[static_cast<size_t>(n)] = static_cast<int64_t>(position * kBeat);
        time.positions = mBlockPositions.data();
        time.position = mBlockPositions[static_cast<size_t>(n)];
        time.positionHistory = {mNewest, kRing, mPositions.data()};
        time.flagHistory = {mNewest, kRing, mFlags.data()};
        time.tempoHistory = {mNewest, kRing, mTempos.data()};
        stamp += static_cast<int64_t>(n) * 1'000'000'000 / static_cast<int64_t>(kRate);
        elapsed += n;
    }
    // Moves the transport (stopped: the playback start too).
    void locate(double beats)
    {
        position = beats;
        seconds = beats * 60.0 / tempo;
        if (!playing)
            startSeconds = seconds;
    }

    engine::BlockTimeInfo time{};
    bool playing = false;
    double position = 0.0;
    double seconds = 0.0;
    double startSeconds = 0.0;
    double tempo = 120.0;
    int64_t stamp = 1'000'000'000'000;
    int64_t elapsed = 0; // samples before the block just run, after block()

private:
    std::vector<int64_t> mPositions;
    std::vector<uint8_t> mFlags;
    std::vector<double> mTempos;
    std::vector<int64_t> mBlockPositions;
    int32_t mNewest = -1;
};

// Every message of the output's block sent at its time after blockStart
// (when the block's first sample plays), the thread sleeping until each:
// short ones to sendShort (packed), system exclusive ones to sendLong.
inline void sendAtTheirTimes(zrv::core::MidiSyncOutput& output, std::chrono::steady_clock::time_point blockStart,
                             const std::function<void(uint32_t)>& sendShort,
                             const std::function<void(const unsigned char*, size_t)>& sendLong)
{
    engine::EventBuffer<engine::NoteEvent>& events = output.events();
    for (uint16_t k = 0; k < events.getCount(); ++k) {
        const auto& event = *static_cast<const engine::NoteEvent*>(events.at(k));
        std::this_thread::sleep_until(blockStart +
                                      std::chrono::nanoseconds(static_cast<int64_t>(event.time >> 8) * 1'000'000'000 /
                                                               static_cast<int64_t>(kRate)));
        if (event.eventType == engine::NoteEvent::WRAPPED_MIDI_EVENT) {
            sendShort(static_cast<uint32_t>(event.midiMessage));
        } else if (event.eventType == engine::NoteEvent::SYSTEM_EXCLUSIVE) {
            const auto* raw = reinterpret_cast<const unsigned char*>(&event);
            int32_t count = 0;
            std::memcpy(&count, raw + engine::NoteEvent::kSysexLengthOffset, sizeof count);
            sendLong(raw + engine::NoteEvent::kSysexDataOffset, static_cast<size_t>(count));
        }
    }
}

// Every event of the output into the decoder, at absolute sample times.
inline void decode(zrv::core::MidiSyncOutput& output, int64_t blockStart, midi_sync::Decoder& decoder)
{
    engine::EventBuffer<engine::NoteEvent>& events = output.events();
    for (uint16_t k = 0; k < events.getCount(); ++k) {
        const auto& event = *static_cast<const engine::NoteEvent*>(events.at(k));
        const int64_t at = blockStart + (event.time >> 8);
        if (event.eventType == engine::NoteEvent::WRAPPED_MIDI_EVENT) {
            decoder.feedPacked(at, static_cast<uint32_t>(event.midiMessage));
        } else if (event.eventType == engine::NoteEvent::SYSTEM_EXCLUSIVE) {
            const auto* raw = reinterpret_cast<const unsigned char*>(&event);
            int32_t count = 0;
            std::memcpy(&count, raw + engine::NoteEvent::kSysexLengthOffset, sizeof count);
            decoder.feed(at, raw + engine::NoteEvent::kSysexDataOffset, static_cast<size_t>(count));
        }
    }
}

class SlaveRig {
public:
    SlaveRig() : node(nullptr, {0.0, 0.0}, nullptr, kRate) { node.useRings(&rings); }

    // A clock or transport entry at a stamp.
    void push(int32_t kind, int64_t time, uint16_t value = 0)
    {
        const MidiClockEntry entry{kind, value, static_cast<uint64_t>(time)};
        if (kind == MidiClockEntry::CLOCK)
            rings.clock.push(entry);
        else
            rings.transport.push(entry);
    }
    // Blocks of 480 samples with clocks at the tempo (jitter: a fraction of
    // the spacing, alternating sign), pushed before the block they fall in.
    void runClock(double tempo, int32_t blocks, double jitter = 0.0)
    {
        const auto spacing = static_cast<int64_t>(60.0e9 / (tempo * 24.0));
        for (int32_t b = 0; b < blocks; ++b) {
            const int64_t end = transport.stamp + 10'000'000;
            while (mNextClock < end) {
                const int64_t j = static_cast<int64_t>(jitter * static_cast<double>(spacing)) * (mSign = -mSign);
                push(MidiClockEntry::CLOCK, mNextClock + j);
                mNextClock += spacing;
            }
            step();
        }
    }
    void step()
    {
        transport.block(480);
        node.processSlave(transport.time);
    }
    void startClockAt(int64_t time) { mNextClock = time; }

    MidiClockRings rings;
    PlayedTransport transport;
    MidiClockSlaveComponentNode node;

private:
    int64_t mNextClock = 0;
    int64_t mSign = 1;
};

} // namespace midi_sync_rig
