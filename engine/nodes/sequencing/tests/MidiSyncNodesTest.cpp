// The MIDI clock master, clock slave and timecode nodes over a transport
// played in the test, their output read back through the MIDI sync decoder
// (MidiSyncRig.h).
#include "engine/nodes/sequencing/tests/MidiSyncRig.h"

#include "engine/graph/Arguments.h"
#include "engine/nodes/routing/IoBusNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using MidiSystem::MidiClockEntry;
using MidiSystem::MidiClockRings;
using zrv::core::MidiClockMasterComponentNode;
using zrv::core::MidiClockSlaveComponentNode;
using zrv::core::MidiTimecodeComponentNode;

using midi_sync_rig::decode;
using midi_sync_rig::kRate;
using midi_sync_rig::PlayedTransport;
using midi_sync_rig::SlaveRig;

// Advances the transport, the node and the decoder together, block by block, decoding each block's
// output before the next one is processed. The decoder is the caller's and keeps what it has
// gathered, so a test can change the transport between two calls and read the messages of both as
// one sequence.
template <typename Node>
void run(Node& node, PlayedTransport& transport, midi_sync::Decoder& decoder, int32_t blocks, int32_t n = 480)
{
    for (int32_t b = 0; b < blocks; ++b) {
        // Taken before block(), which adds n to elapsed: event times count from the first sample
        // of their own block. In the third block of 480 samples start is 960, so an event at
        // offset 40 is decoded at sample 1000.
        const int64_t start = transport.elapsed;
        transport.block(n);
        node.process(&transport.time);
        decode(node.output(), start, decoder);
    }
}

// ---- the clock master

TEST(MidiClockMaster, At120QuarterNotesAnd48kHzOneClockEvery1000Samples)
{
    // The clocks run at the transport's tempo whether it plays or not, so both states must give
    // the same spacing: 24 clocks per quarter note at 120 is 48 clocks a second, and 48000 / 48 is
    // 1000 samples.
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        PlayedTransport transport;
        transport.playing = playing;
        MidiClockMasterComponentNode node(nullptr, {0.0, false, false}, nullptr);
        midi_sync::Decoder decoder;
        run(node, transport, decoder, 200);
        // 200 blocks of 480 samples are 96000 samples, room for about 96 clocks; the lower bound
        // leaves slack at the ends. Being an ASSERT, it also keeps the spacing loop from passing
        // on an empty list.
        ASSERT_GE(decoder.clocks.size(), 90u);
        for (size_t k = 1; k < decoder.clocks.size(); ++k)
            EXPECT_NEAR(decoder.clocks[k] - decoder.clocks[k - 1], 1000, 1) << "clock " << k;
        EXPECT_NEAR(decoder.tempo(kRate), 120.0, 0.01);
    }
}

// The move is measured from where the transport stopped, not from beat 0. Twenty blocks at tempo
// 120 last 0.2 s and leave the position at 0.4 beats, yet a restart there, with a move of 0.0,
// must give Continue.
TEST(MidiClockMaster, ARestartMovedByATenthOfABeatSendsStartElseContinue)
{
    struct Case {
        double move;
        int expected;
    };
    // The cases lie on both sides of a tenth of a beat, 0.09 and 0.11. The limit itself is left
    // out, since the position reaches the node as a 32.32 integer, where 0.1 has no exact value.
    for (const Case c : {Case{0.0, midi_sync::Decoder::kContinue}, Case{0.09, midi_sync::Decoder::kContinue},
                         Case{0.11, midi_sync::Decoder::kStart}, Case{2.0, midi_sync::Decoder::kStart}}) {
        SCOPED_TRACE(c.move);
        PlayedTransport transport;
        MidiClockMasterComponentNode node(nullptr, {0.0, false, true}, nullptr);
        midi_sync::Decoder decoder;
        transport.playing = true;
        run(node, transport, decoder, 20);
        transport.playing = false;
        run(node, transport, decoder, 5);
        // Done while playing is false, so locate() moves the playback start as well and the
        // following run sees a restart from the new place, not a jump during playback.
        transport.locate(transport.position + c.move);
        transport.playing = true;
        run(node, transport, decoder, 5);
        EXPECT_EQ(decoder.eventKinds(),
                  (std::vector<int>{midi_sync::Decoder::kStart, midi_sync::Decoder::kStop, c.expected}));
    }
}

TEST(MidiClockMaster, WithSongPositionAStartSendsStopPositionContinueAtOneSample)
{
    // The song position is turned on by message before any block runs. The transport is then
    // located while stopped and started two blocks later, with one decoder over both runs, so the
    // expected count of three also shows that the stopped locate sent no transport event of its
    // own.
    PlayedTransport transport;
    MidiClockMasterComponentNode node(nullptr, {0.0, false, true}, nullptr);
    engine::ArgumentsPtr on = engine::Arguments::makeBool(true);
    node.handleMessage(zrv::core::midi_sync_messages::kMasterSongPosition, on.get());
    midi_sync::Decoder decoder;
    transport.locate(4.0);
    run(node, transport, decoder, 2);
    transport.playing = true;
    run(node, transport, decoder, 2);
    ASSERT_EQ(decoder.events.size(), 3u);
    EXPECT_EQ(decoder.eventKinds(), (std::vector<int>{0xFC, 0xF2, 0xFB}));
    // The position counts sixteenths, four to a quarter note, so beat 4 is sent as 16.
    EXPECT_EQ(decoder.events[1].value, 16);
    // The decoder lists events in the order they were fed, so equal times for the first and the
    // last put the position between them on that same sample.
    EXPECT_EQ(decoder.events[0].time, decoder.events[2].time);
}

// The packed message goes straight into the decoder, with no node or transport involved, so this
// covers the conversion from beats alone.
TEST(MidiClockMaster, SongPositionRoundsHalvesAwayAndStaysInFourteenBits)
{
    struct Case {
        double beats;
        int sixteenths;
    };
    // Beats are multiplied by four, rounded and held within 0 to 16383. So 0.125 gives 0.5 and
    // rounds up to 1, 4095.75 gives exactly 16383, the largest 14-bit value, and 1.0e6 is cut down
    // to it. Negative beats and NaN both become 0.
    for (const Case c : {Case{0.0, 0}, Case{0.125, 1}, Case{4.0, 16}, Case{-3.0, 0}, Case{4095.75, 16383},
                         Case{1.0e6, 16383}, Case{std::nan(""), 0}}) {
        SCOPED_TRACE(c.beats);
        midi_sync::Decoder decoder;
        decoder.feedPacked(0, zrv::core::songPositionMessage(c.beats));
        ASSERT_EQ(decoder.events.size(), 1u);
        EXPECT_EQ(decoder.events[0].value, c.sixteenths);
    }
}

TEST(MidiClockMaster, ItsOutputIsTheSourcesOutputAndTheSourceGoesWithIt)
{
    // Deleted with the master (a leak otherwise).
    auto* owned = new zrv::core::NoteSourceNode(nullptr);
    {
        // The master takes ownership of the source passed to it: nothing in this block deletes it,
        // and it must not be used once the block ends and the master is destroyed.
        MidiClockMasterComponentNode node(nullptr, {0.0, false, true}, owned);
        // The source hands out the master's own outport, compared by address, so a connection made
        // to the source reads what the master writes.
        EXPECT_EQ(owned->getOutport(0), &node.output().outport());
        EXPECT_EQ(owned->getEmbedder(), &node);
        PlayedTransport transport;
        transport.playing = true;
        transport.block(480);
        node.process(&transport.time);
        ASSERT_NE(owned->getNoteBuffer(), nullptr);
        // After one played block the source's note buffer reports as many events as the master's
        // output, so a reader of the source sees the block's messages too.
        EXPECT_EQ(owned->getNoteBuffer()->getCount(), node.output().events().getCount());
    }
    // A source disposed on its own is let go of, not deleted twice.
    auto* disposed = new zrv::core::NoteSourceNode(nullptr);
    MidiClockMasterComponentNode node(nullptr, {0.0, false, true}, disposed);
    // Must come before the delete. It makes the master drop its pointer; without it the master's
    // destructor, which runs at the end of the test, would delete the source a second time.
    node.embeddedNodeDisposed(*disposed);
    delete disposed;
    EXPECT_EQ(node.output().source(), nullptr);
}

// ---- the timecode

TEST(MidiTimecode, At25FramesAQuarterFrameEvery480SamplesEightSpanTwoFrames)
{
    // A frame at 25 frames per second is 1920 samples, and a quarter of it 480. A full timecode
    // takes eight quarter-frame messages, 3840 samples, so successive timecodes are two frames or
    // 0.08 s apart.
    PlayedTransport transport;
    MidiTimecodeComponentNode node(nullptr, zrv::core::midiTimecodeRateOf(1), nullptr);
    midi_sync::Decoder decoder;
    transport.playing = true;
    run(node, transport, decoder, 100);
    // One hundred blocks of 480 samples hold about 100 quarter frames and so about 12 complete
    // timecodes; the bounds of 90 here and 10 below allow for the unfinished sequence at the end.
    ASSERT_GE(decoder.quarterFrameTimes.size(), 90u);
    for (size_t k = 1; k < decoder.quarterFrameTimes.size(); ++k)
        EXPECT_NEAR(decoder.quarterFrameTimes[k] - decoder.quarterFrameTimes[k - 1], 480, 1);
    // The check on each gap allows one sample of rounding, which could add up to a steady drift.
    // The mean over the whole run rules that out: with about 99 gaps, 0.05 allows some five
    // samples in total.
    EXPECT_NEAR(static_cast<double>(decoder.quarterFrameTimes.back() - decoder.quarterFrameTimes.front()) /
                    static_cast<double>(decoder.quarterFrameTimes.size() - 1),
                480.0, 0.05);
    ASSERT_GE(decoder.timecodes.size(), 10u);
    for (size_t k = 0; k < decoder.timecodes.size(); ++k) {
        const midi_sync::Timecode& code = decoder.timecodes[k].code;
        EXPECT_EQ(code.rateCode, 1);
        // Piece 0 of the sequence came 7 quarter frames earlier; it names the
        // transport's frame at that sample, two frames after the previous.
        const double pieceZeroSeconds = static_cast<double>(decoder.timecodes[k].time - 7 * 480) / kRate;
        // The decoder stamps a timecode with its last piece, so the sample of piece 0 is found 7 *
        // 480 = 3360 samples earlier. The tolerance is 8 samples, far less than the 1920 of one
        // frame.
        EXPECT_NEAR(code.toSeconds(25.0), pieceZeroSeconds, 8.0 / kRate) << k;
        if (k > 0) {
            EXPECT_NEAR(code.toSeconds(25.0) - decoder.timecodes[k - 1].code.toSeconds(25.0), 0.08, 1e-9);
        }
    }
    // Playing from frame 0 sends no full frame; the quarter frames alone give the position. A
    // start elsewhere does send one, as the next test shows.
    EXPECT_TRUE(decoder.fullFrames.empty());
}

// At tempo 60 one beat lasts one second, so the beats given to locate() read directly as seconds.
TEST(MidiTimecode, ALocateSendsOneFullFrameStoppedOrPlaying)
{
    PlayedTransport transport;
    transport.tempo = 60.0;
    MidiTimecodeComponentNode node(nullptr, zrv::core::midiTimecodeRateOf(1), nullptr);
    midi_sync::Decoder decoder;
    transport.locate(3723.52); // 1:02:03, frame 13 at 25 frames
    // Three stopped blocks after the locate, but one full frame, at sample 0: it goes out in the
    // first block and is not repeated while the transport stands still. The fraction 0.52 s times
    // 25 is frame 13.
    run(node, transport, decoder, 3);
    ASSERT_EQ(decoder.fullFrames.size(), 1u);
    EXPECT_EQ(decoder.fullFrames[0].code, (midi_sync::Timecode{1, 2, 3, 13, 1}));
    EXPECT_EQ(decoder.fullFrames[0].time, 0);

    // A start away from frame 0 sends one more, and the quarter frames then
    // run on from it without another; a jump while playing sends one.
    transport.playing = true;
    // Twenty blocks give about twenty quarter frames, enough for at least one complete sequence of
    // eight, which the check on timecodes[0] needs.
    run(node, transport, decoder, 20);
    ASSERT_EQ(decoder.fullFrames.size(), 2u);
    EXPECT_EQ(decoder.fullFrames[1].code, (midi_sync::Timecode{1, 2, 3, 13, 1}));
    ASSERT_FALSE(decoder.timecodes.empty());
    EXPECT_EQ(decoder.timecodes[0].code, (midi_sync::Timecode{1, 2, 3, 13, 1}));
    // The rig leaves jumped at 0 and jumpOffset at -1 in every block, so the node has to notice
    // this jump from the change of position or seconds.
    transport.locate(10.0);
    run(node, transport, decoder, 10);
    ASSERT_EQ(decoder.fullFrames.size(), 3u);
    EXPECT_EQ(decoder.fullFrames[2].code, (midi_sync::Timecode{0, 0, 10, 0, 1}));
}

// At tempo 60, beat 61.5 is 1 minute, 1 second and half a second; at the 30 frames per second of
// this rate the half second is frame 15, 0x0F.
TEST(MidiTimecode, TheFullFrameBytesAreTheStandardOnes)
{
    PlayedTransport transport;
    transport.tempo = 60.0;
    MidiTimecodeComponentNode node(nullptr, zrv::core::midiTimecodeRateOf(3), nullptr);
    transport.locate(61.5);
    transport.block(64);
    node.process(&transport.time);
    ASSERT_EQ(node.output().events().getCount(), 1);
    const auto& event = *static_cast<const engine::NoteEvent*>(node.output().events().at(0));
    // The system exclusive bytes lie inside the event record, at a fixed offset from its start, so
    // they are read through a byte pointer. Ten bytes are copied whatever length the record holds.
    const auto* raw = reinterpret_cast<const unsigned char*>(&event);
    const std::vector<unsigned char> bytes(raw + engine::NoteEvent::kSysexDataOffset,
                                           raw + engine::NoteEvent::kSysexDataOffset + 10);
    // The sixth byte joins rate and hours: rate code 3 shifted left by five is 0x60, plus hour 0.
    // Minutes 1, seconds 1 and frame 15 follow, then the closing 0xF7.
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60, 0x01, 0x01, 0x0F, 0xF7}));
}

TEST(MidiTimecode, At29_97TheFramesCountTwentyNineWholeFrames)
{
    PlayedTransport transport;
    MidiTimecodeComponentNode node(nullptr, zrv::core::midiTimecodeRateOf(2), nullptr);
    EXPECT_EQ(node.wholeFrames(), 29);
    midi_sync::Decoder decoder;
    transport.playing = true;
    run(node, transport, decoder, 300); // three seconds
    ASSERT_FALSE(decoder.timecodes.empty());
    int highest = 0;
    for (const auto& t : decoder.timecodes) {
        EXPECT_EQ(t.code.rateCode, 2);
        highest = std::max(highest, t.code.frames);
    }
    // With 29 whole frames the numbers run from 0 to 28. A timecode names every second frame, so a
    // given second may show 27 as its highest and skip 28; hence the lower bound of 27.
    EXPECT_LE(highest, 28);
    EXPECT_GE(highest, 27);
}

// ---- the clock slave

TEST(MidiClockSlave, ASteadyClockAt125ConvergesAndPlays)
{
    for (const double jitter : {0.0, 0.1}) {
        SCOPED_TRACE(jitter);
        SlaveRig rig;
        // Start and the first clock share one stamp, 1 ms into the first block. They travel in
        // separate rings, so the slave has to handle both within the same block.
        rig.push(MidiClockEntry::START, rig.transport.stamp + 1'000'000);
        rig.startClockAt(rig.transport.stamp + 1'000'000);
        // At 125 a clock comes every 60 / (125 * 24) s = 20 ms, one for every two blocks of 10 ms,
        // so the run feeds the slave about 300 clocks.
        rig.runClock(125.0, 600); // six seconds
        EXPECT_EQ(rig.node.slavePlayState(), 2);
        EXPECT_NEAR(rig.node.clockTempo(), 125.0, jitter == 0.0 ? 0.01 : 0.5);
        double mean = 0.0;
        // The slave also writes a tempo for each sample of the block; its mean over the last 480
        // samples is held to a wider tolerance than the clock tempo.
        for (int32_t i = 0; i < 480; ++i)
            mean += rig.node.slaveTempo()[i] / 480.0;
        EXPECT_NEAR(mean, 125.0, 1.0);
        // Twenty-four clocks make a quarter note, so the position must stay within 0.1 beats of
        // the tick count divided by 24.
        EXPECT_NEAR(rig.node.slavePosition(), rig.node.tickCount() / 24.0, 0.1);
    }
}

// Wall-clock nanoseconds since 1601 are past INT64_MAX today (negative as
// int64): the tempo converges from such stamps as from small ones, with a
// Start first or with clocks alone.
TEST(MidiClockSlave, TodaysStampsAndClocksWithoutAStartConverge)
{
    // The second base exceeds INT64_MAX and turns negative in the cast; push() casts it back to
    // unsigned for the ring entry, which restores the original number.
    for (const int64_t base : {int64_t{1'000'000'000'000}, static_cast<int64_t>(13'400'000'000'000'000'000ull)}) {
        for (const bool start : {true, false}) {
            SCOPED_TRACE(std::to_string(base) + (start ? " with Start" : " clocks alone"));
            SlaveRig rig;
            // Set before anything is pushed: the blocks take their stamps from here, and entries
            // on another base would not fall into them.
            rig.transport.stamp = base;
            if (start)
                rig.push(MidiClockEntry::START, base + 1'000'000);
            rig.startClockAt(base + 1'000'000);
            rig.runClock(125.0, 600);
            EXPECT_NEAR(rig.node.clockTempo(), 125.0, 0.01);
        }
    }
}

TEST(MidiClockSlave, EqualStampsAndUnknownKindsNeitherBreakTheTempoNorStallTheRing)
{
    SlaveRig rig;
    const int64_t t = rig.transport.stamp + 100'000;
    // Kinds other than CLOCK go into the transport ring, so this entry sits in front of the Start.
    // Unless the slave consumes it, the Start behind it is never reached.
    rig.push(9, t); // no such kind
    rig.push(MidiClockEntry::START, t + 1);
    rig.push(MidiClockEntry::CLOCK, t + 2);
    // Clocks with equal stamps have a spacing of zero, from which a tempo would be infinite or
    // NaN. All three still count as ticks.
    rig.push(MidiClockEntry::CLOCK, t + 2);
    rig.push(MidiClockEntry::CLOCK, t + 2);
    rig.push(7, t + 3);
    rig.step();
    EXPECT_EQ(rig.node.slavePlayState(), 2);
    EXPECT_EQ(rig.node.tickCount(), 3);
    EXPECT_TRUE(std::isfinite(rig.node.clockTempo()));
    for (int32_t i = 0; i < 480; ++i)
        ASSERT_TRUE(std::isfinite(rig.node.slaveTempo()[i])) << i;
    // An empty front in both rings shows that every entry was consumed, the two unknown kinds
    // included.
    EXPECT_EQ(rig.rings.clock.front(), nullptr);
    EXPECT_EQ(rig.rings.transport.front(), nullptr);
}

TEST(MidiClockSlave, EntriesWaitForTheBlockTheyFallIn)
{
    SlaveRig rig;
    // Blocks last 10 ms, so 15 ms after the first block's start lies in the second. The first step
    // must leave the entry in the ring and the state at 0, stopped; the second takes it and the
    // state becomes 2, playing.
    rig.push(MidiClockEntry::START, rig.transport.stamp + 15'000'000); // in the second block
    rig.step();
    EXPECT_EQ(rig.node.slavePlayState(), 0);
    rig.step();
    EXPECT_EQ(rig.node.slavePlayState(), 2);
    // After a step the transport's stamp is the start of the coming block, so the Stop takes
    // effect in the very next step.
    rig.push(MidiClockEntry::STOP, rig.transport.stamp);
    rig.step();
    EXPECT_EQ(rig.node.slavePlayState(), 0);
}

TEST(MidiClockSlave, ASongPositionWhileStoppedIsTakenOnceInQuarterNotes)
{
    SlaveRig rig;
    rig.push(MidiClockEntry::SONG_POSITION, rig.transport.stamp, 16);
    rig.step();
    double quarterNotes = 0.0;
    // Taking the position also clears it, so a second call returns false. 16 sixteenths come out
    // as 4 quarter notes.
    ASSERT_TRUE(rig.node.takeSongPosition(quarterNotes));
    EXPECT_EQ(quarterNotes, 4.0);
    EXPECT_FALSE(rig.node.takeSongPosition(quarterNotes));
    // While playing it is not taken.
    rig.push(MidiClockEntry::START, rig.transport.stamp);
    // Stamped 1 ns after the Start and pushed behind it, so the slave is already playing when it
    // reaches the position.
    rig.push(MidiClockEntry::SONG_POSITION, rig.transport.stamp + 1, 32);
    rig.step();
    EXPECT_FALSE(rig.node.takeSongPosition(quarterNotes));
}

TEST(MidiClockSlave, WithoutASourceItIsNotEnabledAndHasNoCallback)
{
    // Built with no source and no rings, the node has nothing to read, so it reports itself
    // disabled and offers an empty callback. Giving it rings is enough to enable it.
    MidiClockSlaveComponentNode node(nullptr, {0.0, 0.0}, nullptr, kRate);
    EXPECT_FALSE(node.isSlaveEnabled());
    EXPECT_TRUE(node.getProcessCallback().isEmpty());
    MidiClockRings rings;
    node.useRings(&rings);
    EXPECT_TRUE(node.isSlaveEnabled());
}

// ---- master to slave

TEST(MidiClockLoop, TheSlaveFollowsTheMasterAt125)
{
    PlayedTransport master;
    master.tempo = 125.0;
    MidiClockMasterComponentNode node(nullptr, {0.0, false, true}, nullptr);
    SlaveRig rig;
    master.playing = true;
    for (int32_t b = 0; b < 600; ++b) {
        // Read before block() moves it on, as the event offsets count from the block's start. Both
        // transports begin at the same default stamp and advance 10 ms per block, so the master's
        // messages fall into the slave's matching block.
        const int64_t stamp = master.stamp;
        master.block(480);
        node.process(&master.time);
        engine::EventBuffer<engine::NoteEvent>& events = node.output().events();
        for (uint16_t k = 0; k < events.getCount(); ++k) {
            const auto& event = *static_cast<const engine::NoteEvent*>(events.at(k));
            // The sample offset is in the bits above the low eight. Multiplying before dividing
            // keeps the integer arithmetic exact enough: offset 240 gives 5,000,000 ns.
            const int64_t at = stamp + static_cast<int64_t>(event.time >> 8) * 1'000'000'000 / 48000;
            // The low byte of the packed message is its MIDI status; the kinds not listed are not
            // passed on to the slave.
            switch (static_cast<uint32_t>(event.midiMessage) & 0xFF) {
            case 0xF8: rig.push(MidiClockEntry::CLOCK, at); break;
            case 0xFA: rig.push(MidiClockEntry::START, at); break;
            case 0xFB: rig.push(MidiClockEntry::CONTINUE, at); break;
            case 0xFC: rig.push(MidiClockEntry::STOP, at); break;
            default: break;
            }
        }
        // Runs after all of the block's messages are in the rings; stepping earlier would make the
        // slave see them a block late.
        rig.step();
    }
    EXPECT_EQ(rig.node.slavePlayState(), 2);
    EXPECT_NEAR(rig.node.clockTempo(), 125.0, 0.05);
}

} // namespace
