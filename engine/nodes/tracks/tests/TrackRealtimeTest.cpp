// A track with a live stereo input and a device in its chain: its blocks,
// and messages 12 to 21 with arm, monitor and auto_monitor between them,
// neither allocate, free, lock nor block once the graph is built (the packs
// of the delay messages are made beforehand, as the model thread makes
// them).
#include "engine/nodes/tracks/TrackNode.h"
#include "engine/nodes/tracks/tests/TrackRig.h"

#include "engine/nodes/devices/DeviceNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using track_rig::Options;
using track_rig::TrackRig;
using zrv::core::TrackNode;

// Runs a track node for 400 blocks while feeding it a prepared script of messages, one every
// seventh block, and switching its parents between active and inactive. The script is built in
// four rounds whose values depend on the round number, so settings change while blocks run.
// Reports are flushed after each block inside the scope, but the model side takes them only at the
// end, outside it.
TEST(TrackRealtime, TheTracksBlocksAndMessagesAreRealtimeSafe)
{
    base::core::initPoolAllocator();
    atom_bench::NodeBench bench;
    Options options;
    options.liveInput = true;
    options.arm = true;
    // The track starts armed, so the arm message of round 0 repeats that state and the one of
    // round 1 is the first to change it.
    options.inputDelay = 32;
    TrackRig rig(bench, options);
    TrackNode& node = rig.attach();
    device_chain_test::Device device(bench, true, true);
    rig.add(device);
    mixer_test::fill(rig.liveAudio, bench.blockSize(), 0.25f);

    // The messages in the order they are sent: id and pack.
    struct Message {
        int32_t id;
        // Owns the pack until the test ends. handleMessage gets a raw pointer, so sending a
        // message leaves the vector's reference in place and the scope sees no pack freed by the
        // test.
        engine::ArgumentsPtr pack;
    };
    std::vector<Message> messages;
    for (int32_t round = 0; round < 4; ++round) {
        messages.push_back(
            {zrv::core::track_messages::kConvertPitchBendMessage, engine::Arguments::makeBool(round % 2 == 0)});
        messages.push_back(
            {zrv::core::track_messages::kPitchBendRangeUpMessage, engine::Arguments::makeInt(2 + round)});
        messages.push_back(
            {zrv::core::track_messages::kPitchBendRangeDownMessage, engine::Arguments::makeInt(-2 - round)});
        // Runs from -1 to 2, so the first round sends a negative value.
        messages.push_back(
            {zrv::core::track_messages::kFilterNoteChannelMessage, engine::Arguments::makeInt(round - 1)});
        messages.push_back({zrv::core::track_messages::kOverrideNoteChannelMessage, engine::Arguments::makeInt(round)});
        messages.push_back({zrv::core::track_messages::kClipRemovedMessage, engine::Arguments::makePointer(nullptr)});
        // Even rounds send false here and true in the next message: round 0 turns the track off at
        // block 42 and on again at block 49. Odd rounds send true twice, and every round ends
        // active.
        messages.push_back({zrv::core::track_messages::kActiveMessage, engine::Arguments::makeBool(round % 2 != 0)});
        messages.push_back({zrv::core::track_messages::kActiveMessage, engine::Arguments::makeBool(true)});
        messages.push_back({zrv::core::track_messages::kCompensationLatencyMessage,
                            engine::ArgumentsPtr(new zrv::core::DeviceDelayArguments(64 * round))});
        messages.push_back({zrv::core::track_messages::kDelaysMessage,
                            engine::ArgumentsPtr(new zrv::core::TrackDelayArguments(100 * round, 50 * round))});
        messages.push_back({zrv::core::track_messages::kNoteOutputDelayMessage,
                            engine::NotePdcDelayProcessor::makeDelayArguments(16 * round)});
        // Arm and monitor take opposite values in a round but arrive seven blocks apart, so in
        // round 2 arm comes on at block 273 while monitor stays on until block 280.
        messages.push_back({zrv::core::Track::kForwardedArm, engine::Arguments::makeBool(round % 2 == 0)});
        messages.push_back({zrv::core::Track::kForwardedMonitor, engine::Arguments::makeBool(round % 2 != 0)});
        messages.push_back({zrv::core::Track::kForwardedAutoMonitor, engine::Arguments::makeBool(round != 2)});
    }
    engine::BlockTimeInfo& time = bench.time().frames(bench.blockSize()).build();
    // Buffers grown to their working size before the scope.
    for (int32_t block = 0; block < 8; ++block)
        (void)rig.run(&time);

    {
        realtime_kit::RealtimeScope scope("the track's blocks and messages");
        size_t next = 0;
        for (int32_t block = 0; block < 400; ++block) {
            // 400 blocks give 58 chances to send and the four rounds hold 56 messages, the last
            // going out at block 385. One more message per round makes 60, and the check after the
            // loop fails unless the block count grows too.
            if (block % 7 == 0 && next < messages.size()) {
                node.handleMessage(messages[next].id, messages[next].pack.get());
                ++next;
            }
            // Parents are inactive in blocks 0 to 49, active in 50 to 99, and so on, ending active
            // from block 350.
            if (block % 50 == 0)
                node.setParentsActive(block % 100 != 0);
            (void)rig.run(&time);
            node.flushDeferredReports(&time);
        }
        ASSERT_EQ(next, messages.size());
    }
    // The results of run are ignored in the loop, where the track is inactive at times. This check
    // needs the parents active, whatever state the loop ended in.
    node.setParentsActive(true);
    EXPECT_TRUE(rig.run(&time));
    EXPECT_GT(device.contents->runs, 0);
    bench.manager().drainOnModelThread();
}

} // namespace
