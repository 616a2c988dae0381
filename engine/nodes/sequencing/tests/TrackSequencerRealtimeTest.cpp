// The track sequencer's blocks through a thousand launches and follow
// actions (quantised and immediate, audio and instrument clips, random and
// block rules over a column with gaps, recordings into slots, returns to
// the arrangement, transport stops and starts) neither allocate, free, lock
// nor block once the track is built.
#include "engine/nodes/sequencing/TrackSequencer.h"
#include "engine/nodes/sequencing/tests/TrackRig.h"

#include "engine/graph/EventStorageReserve.h"

#include "base/core/threads/SmallObjectPool.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

namespace {

using track_rig::BlockFlags;
using track_rig::FakeTrack;

TEST(TrackSequencerRealtime, AThousandLaunchesAndFollowActionsAreRealtimeSafe)
{
    // The pool and the event storage are filled before the scope opens, so the allocations this
    // takes stay outside the measured blocks.
    base::core::initPoolAllocator();
    engine::EventStorageReserve::shared().refill();
    // Every follow-action rule in turn, short delays, off or quarter.
    const int32_t rules[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 2};
    std::vector<std::unique_ptr<zrv::core::NoteClipEventNode>> clips;
    // The column holds raw pointers while clips owns the nodes. Growing clips moves only the
    // unique_ptrs, so the pointers already in the column stay valid.
    std::vector<engine::EngineNode*> column;
    for (int i = 0; i < 12; ++i) {
        // Indices 3, 7 and 11 become gaps, which leaves nine clips for twelve slots.
        if (i % 4 == 3) {
            column.push_back(nullptr);
            continue;
        }
        const int32_t rule = rules[static_cast<size_t>(i) % std::size(rules)];
        // Even indices give audio clips with quantisation off, odd ones instrument clips on
        // quarters. The follow delay cycles through 0.25, 0.5 and 0.75.
        clips.emplace_back(track_rig::makeLaunchClip(
            {.length = 4.0, .audio = i % 2 == 0, .loop = i % 3 == 0, .loopStart = 0.5, .loopLength = 1.0},
            {.quantization = i % 2 == 0 ? zrv::core::kLaunchQuantizationOff : zrv::core::kLaunchQuantizationQuarter,
             .followAction = rule,
             .followDelay = 0.25 + 0.25 * (i % 3),
             .mode = i % 5 == 0 ? 1 : 0}));
        column.push_back(clips.back().get());
    }
    column.push_back(nullptr);
    slot_rig::Column slots(column);
    FakeTrack track(42);
    // The fake track then only counts messages instead of storing them; the count is checked at
    // the end.
    track.keepMessages = false;
    track.navigator.setSlots(&slots.slots());
    zrv::core::TrackSequencerProcessor sequencer;
    sequencer.setHost(&track);
    zrv::core::TrackSequencerProcessor::setPostRecordingAction(2, 1.0);
    track_rig::Transport transport(256);

    int64_t launches = 0;
    int64_t commands = 0;
    {
        realtime_kit::RealtimeScope scope("the track sequencer's blocks");
        double at = 0.0;
        // A block of 256 samples at 1/256 beat each lasts one beat, so adding 1.0 makes each block
        // start where the last one ended.
        for (int block = 0; block < 4000; ++block, at += 1.0) {
            const int phase = block % 40;
            if (phase == 0)
                sequencer.queueLaunchClip(clips[static_cast<size_t>(block / 40) % clips.size()].get());
            // Slot 11 is one of the gaps, so the recording goes into an empty slot.
            if (phase == 17)
                sequencer.queueRecordIntoSlot(slots.slot(11));
            if (phase == 25)
                sequencer.queueLaunchArrangement();
            if (phase == 30)
                sequencer.queueLaunchClipFromBeatTime(clips[1].get(), 0.5, true);
            BlockFlags flags;
            // Block 35 of each forty is stopped and block 36 carries the start flag, giving a
            // hundred stops and restarts.
            flags.playing = phase != 35;
            flags.stopped = phase == 35;
            flags.started = phase == 36;
            sequencer.process(&transport.block(at, flags));
            commands += sequencer.output().getCount();
            // Emptying the ring after every block keeps reports from piling up over the run.
            while (!track.ring.isEmpty())
                launches += track.ring.take().kind == zrv::core::LaunchReportRing::kClipLaunched ? 1 : 0;
        }
    }
    // The two launch calls queue only 200 launches over the hundred cycles, so most of the
    // thousand must come from the sequencer itself.
    EXPECT_GE(launches, 1000);
    EXPECT_GT(commands, 1000);
    EXPECT_GT(track.messageCount, 1000);
    track.navigator.setSlots(nullptr);
    // The setting is static and outlives this sequencer, so it is set back to zero before later
    // tests in the same process run.
    zrv::core::TrackSequencerProcessor::setPostRecordingAction(0, 0.0);
}

} // namespace
