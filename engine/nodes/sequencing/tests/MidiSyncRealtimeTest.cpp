// The MIDI clock master's, clock slave's and timecode's blocks and messages
// neither allocate, free, lock nor block once the nodes are built: clocks,
// transport messages, song positions, quarter and full frames included.
#include "engine/nodes/sequencing/tests/MidiSyncRig.h"

#include "engine/graph/Arguments.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

namespace {

using midi_sync_rig::MidiClockEntry;
using midi_sync_rig::PlayedTransport;
using midi_sync_rig::SlaveRig;
namespace messages = zrv::core::midi_sync_messages;

// Nodes, rings and arguments are all built before the scope opens, and the results are checked
// after it closes, so that neither set-up nor the test framework's own work counts against the
// nodes.
TEST(MidiSyncRealtime, BlocksAndMessagesAreRealtimeSafe)
{
    PlayedTransport transport;
    zrv::core::MidiClockMasterComponentNode master(nullptr, {2.0, true, true}, nullptr);
    zrv::core::MidiTimecodeComponentNode timecode(nullptr, zrv::core::midiTimecodeRateOf(1), nullptr);
    SlaveRig slave;
    engine::ArgumentsPtr offset = engine::Arguments::makeDouble(5.0);
    engine::ArgumentsPtr off = engine::Arguments::makeBool(false);
    engine::ArgumentsPtr rate = engine::Arguments::makeDouble(30.0);
    rate->addInt(30);
    rate->addInt(3);
    engine::ArgumentsPtr smoothness = engine::Arguments::makeDouble(1.0);
    slave.push(MidiClockEntry::START, slave.transport.stamp + 1000);
    slave.startClockAt(slave.transport.stamp + 1000);

    double quarterNotes = 0.0;
    bool taken = false;
    {
        // From here to the closing brace the rig's push(), step() and block() are watched as well,
        // so they have to stay free of allocation and locks too.
        realtime_kit::RealtimeScope scope("the MIDI sync nodes");
        master.handleMessage(messages::kMasterOffset, offset.get());
        master.handleMessage(messages::kMasterStartStop, off.get());
        timecode.handleMessage(messages::kTimecodeRate, rate.get());
        slave.node.handleMessage(messages::kSlaveSmoothness, smoothness.get());
        slave.node.handleMessage(messages::kSlaveOffset, offset.get());
        // The transport starts at block 50, jumps while playing at block 120 and stops at block
        // 160, so the blocks cover standing still, starting, a locate and stopping.
        for (int32_t b = 0; b < 200; ++b) {
            if (b == 50)
                transport.playing = true;
            if (b == 120)
                transport.locate(7.0);
            if (b == 160)
                transport.playing = false;
            transport.block(256);
            master.process(&transport.time);
            timecode.process(&transport.time);
        }
        slave.runClock(125.0, 100);
        // The Stop has to come first: a song position that arrives while the slave plays is not
        // taken. The position's 64 sixteenths are 16 quarter notes.
        slave.push(MidiClockEntry::STOP, slave.transport.stamp);
        slave.push(MidiClockEntry::SONG_POSITION, slave.transport.stamp + 1, 64);
        slave.step();
        taken = slave.node.takeSongPosition(quarterNotes);
    }
    // The outcome was kept in plain variables so that the expectations can run outside the watched
    // scope.
    EXPECT_TRUE(taken);
    EXPECT_EQ(quarterNotes, 16.0);
}

} // namespace
