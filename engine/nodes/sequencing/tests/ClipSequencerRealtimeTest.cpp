// The lane and clip sequencers' blocks (launches with lead-in and margin,
// delayed and repeated stops, looping audio and note clips, arrangement
// playback with cuts, moved clips and their resync, a rendering change)
// neither allocate, free, lock nor block once they are built.
#include "engine/nodes/sequencing/ClipSequencer.h"
#include "engine/nodes/sequencing/TrackLaneSequencer.h"
#include "engine/nodes/sequencing/tests/ClipRig.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventStorageReserve.h"

#include "base/core/threads/SmallObjectPool.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace clip_rig;
using K = engine::ClipEventKind;

// The two processors run as a chain over 600 blocks of one beat each. Each run of 100 blocks
// repeats one script of commands, with a different launcher clip at its phase 0, so state left
// over from one round is carried into the next.
TEST(ClipSequencerRealtime, LaunchesStopsPassesAndTheArrangementAreRealtimeSafe)
{
    base::core::initPoolAllocator();
    // The reserve is filled before the measured scope opens, since an event buffer that outgrows
    // its capacity during a block takes storage from it.
    engine::EventStorageReserve::shared().refill();
    sequencer_rig::TimelineRig<zrv::core::ClipEventTimelineNode> lane;
    // Clips lie 1.5 beats apart and are 2.0 long, so neighbours overlap by half a beat: the first
    // spans 0.0 to 2.0, the second begins at 1.5. Every second one is audio, every third loops,
    // and every fourth, audio as well, begins a quarter beat early.
    for (int i = 0; i < 24; ++i)
        lane.add(makeClip({.at = i * 1.5,
                           .length = 2.0,
                           .audio = i % 2 == 0,
                           .loop = i % 3 == 0,
                           .loopStart = 0.25,
                           .loopLength = 0.5,
                           .fade = 0.125,
                           .shift = i % 4 == 0 ? -0.25 : 0.0}));
    std::vector<std::unique_ptr<zrv::core::NoteClipEventNode>> launcher;
    launcher.emplace_back(makeClip({.length = 8.0, .audio = true, .loop = true, .loopLength = 0.75, .fade = 0.25}));
    launcher.emplace_back(makeClip({.length = 8.0, .loop = true, .loopLength = 0.5}));
    launcher.emplace_back(makeClip({.length = 8.0, .audio = true}));

    engine::EventOutport track(22, 32);
    zrv::core::TrackLaneSequencerProcessor laneSequencer;
    zrv::core::ClipSequencerProcessor clips;
    laneSequencer.connectInport(0, &track);
    laneSequencer.setArrangementContent(lane.node.get());
    clips.setArrangementTimeline(lane.node.get());
    engine::connectPorts(laneSequencer, 0, clips, 0);
    Transport transport(256);
    auto& commands = *static_cast<engine::EventBuffer<engine::ClipEvent>*>(track.buffer());
    // The message arguments are built ahead, so that inside the scope only their delivery is
    // measured.
    std::vector<engine::ArgumentsPtr> moves;
    for (int i = 0; i < 8; ++i)
        moves.push_back(engine::Arguments::makeDouble(i * 1.5 + 0.125));

    int64_t written = 0;
    {
        realtime_kit::RealtimeScope scope("the lane and clip sequencers' blocks");
        double start = 0.0;
        // 256 samples of 1/256 beat make one beat, so adding 1.0 keeps the blocks contiguous.
        for (int block = 0; block < 600; ++block, start += 1.0) {
            commands.clear();
            const int phase = block % 100;
            const double p = start;
            auto* clip = launcher[static_cast<size_t>(block / 100 % 3)].get();
            if (phase == 0)
                commands.push(command(K::Start, 0, p, 0.0, clip, 0.5, 0.04));
            if (phase == 10)
                commands.push(command(K::Start, 16, p + 0.0625, 0.5, launcher[2].get()));
            // The second stop comes one sample after the first, whose stop is still 0.79 beats
            // away.
            if (phase == 20) {
                commands.push(command(K::Stop, 8, p + 0.03125, 0.0, nullptr, 0.75, 0.04));
                commands.push(command(K::Stop, 9, p + 0.03125, 0.0, nullptr, 0.75, 0.04));
            }
            if (phase == 30)
                commands.push(command(K::Stop, 0, p));
            if (phase == 40) {
                commands.push(command(K::RecordStart, 0, p, 0.0, clip));
                commands.push(command(K::ArrangementStart, 4, p, p));
            }
            if (phase >= 50 && phase < 58)
                lane.node->getChild(0, static_cast<uint32_t>(phase - 50))
                    ->handleMessage(zrv::core::EventNode::kTimeMessage, moves[static_cast<size_t>(phase - 50)].get());
            if (phase == 90)
                commands.push(command(K::ArrangementStop, 12, p, p));
            // Set before the block is built and put back to 0 in the other blocks, as the clock's
            // info is reused.
            transport.clock.info.renderingChanged = phase == 70 ? 1 : 0;
            engine::BlockTimeInfo& time = transport.block(start, true);
            // The lane sequencer runs first because the clip sequencer reads its output of the
            // same block.
            laneSequencer.process(&time);
            clips.process(&time);
            written += clips.commands().getCount();
        }
    }
    // Guards against an empty success: sequencers that wrote nothing would also pass the realtime
    // checks.
    EXPECT_GT(written, 100);
}

} // namespace
