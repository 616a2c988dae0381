// The lane and clip sequencers on the node bench: an audio clip made from
// its model objects (the lane's timeline, the clip, its content with loop
// fade and time signature, its cue markers with loop region and start
// marker) played on the arrangement, with the exact commands it gives, and
// a loop switched off while it plays.
#include "engine/nodes/sequencing/ClipSequencer.h"
#include "engine/nodes/sequencing/TrackLaneSequencer.h"
#include "engine/nodes/sequencing/tests/ClipRig.h"

#include "engine/model/core/events/AudioNoteClipEvent.h"
#include "engine/model/core/events/LoopRegion.h"
#include "engine/model/core/timeline/AudioNoteClipContentTimeline.h"
#include "engine/model/core/timeline/ClipCueMarkerTimeline.h"
#include "engine/model/core/timeline/NoteClipEventTimeline.h"

#include "testing/atoms/NodeBench.h"

#include "base/core/threads/SmallObjectPool.h"

#include "zorva_core/NoteOrClipEventClass.h"
#include "zorva_core/StartMarker.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

namespace {

using namespace clip_rig;
using K = engine::ClipEventKind;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

TEST(ClipSequencerBench, AClipMadeFromItsModelObjectsPlaysItsLoopOnTheArrangement)
{
    base::core::initPoolAllocator();
    atom_bench::NodeBench bench;
    auto lane = bench.object<zrv::core::NoteClipEventTimeline>(core()->getNoteClipEventTimelineClass());
    auto clip = bench.object<zrv::core::AudioNoteClipEvent>(core()->getAudioNoteClipEventClass());
    auto content =
        bench.object<zrv::core::AudioNoteClipContentTimeline>(core()->getAudioNoteClipContentTimelineClass());
    auto cues = bench.object<zrv::core::ClipCueMarkerTimeline>(core()->getClipCueMarkerTimelineClass());
    auto region = bench.object<zrv::core::LoopRegion>(core()->getLoopRegionClass());
    auto marker = bench.object<zrv::core::StartMarker>(core()->getStartMarkerClass());
    clip->setTimeRaw(1.0);
    clip->setDurationRaw(8.0);
    region->setTimeRaw(0.5);
    region->setDurationRaw(1.0);
    marker->setTimeRaw(0.25);
    cues->setLoopRegionRaw(region.get());
    cues->setStartMarkerRaw(marker.get());
    cues->setIsLoopEnabledRaw(true);
    content->setCueMarkerTimelineRaw(cues.get());
    content->setLoopFadeTimeRaw(0.125);
    content->setTimeSignatureRaw(static_cast<int32_t>(kSignatureWord));
    core()
        ->getNoteOrClipEventClass()
        ->getContentTimelineRelationshipDefinition()
        ->getHolder(clip.get())
        ->storeTarget(content.get());
    lane->insertEvent(clip.get(), 0);
    auto* laneNode = dynamic_cast<zrv::core::ClipEventTimelineNode*>(&bench.attach(*lane));
    ASSERT_NE(laneNode, nullptr);
    ASSERT_EQ(laneNode->getRowSize(0), 1u);
    const void* clipNode = laneNode->getChild(0, 0);

    engine::EventOutport track(22, 16);
    zrv::core::TrackLaneSequencerProcessor laneSequencer;
    zrv::core::ClipSequencerProcessor clips;
    laneSequencer.connectInport(0, &track);
    laneSequencer.setArrangementContent(laneNode);
    clips.setArrangementTimeline(laneNode);
    engine::connectPorts(laneSequencer, 0, clips, 0);
    Transport transport;
    auto& commands = *static_cast<engine::EventBuffer<engine::ClipEvent>*>(track.buffer());
    auto run = [&](double start, bool ticks = false) {
        engine::BlockTimeInfo& time = transport.block(start, ticks);
        laneSequencer.process(&time);
        clips.process(&time);
        commands.clear();
        return tableOf(clips.commands());
    };

    commands.push(command(K::ArrangementStart, 0, 0.0, 0.0));
    // Reached at 1.0, from its start marker (before the loop, played as it
    // is); the content reaches the loop end 1.5 at 2.25 and crossfades from
    // 2.125 into 0.375; the next pass ends at 3.25.
    EXPECT_EQ(run(0.0), (Table{{K::Start, 256, 1.0, 0.25, 0, 0, 0, 1, 0, 0, clipNode}}));
    EXPECT_EQ(run(2.0), (Table{{K::PassStart, 32, 2.125, 0.375, 0, 0, 0, 1, 1, 0.125, clipNode},
                               {K::PassStop, 64, 2.25, 0, 0, 0, 0, 1, 1, 0, clipNode},
                               {K::PassStart, 288, 3.125, 0.375, 0, 0, 0, 1, 1, 0.125, clipNode},
                               {K::PassStop, 320, 3.25, 0, 0, 0, 0, 1, 1, 0, clipNode}}));
    // The loop switched off: the pass in progress ends at the next tick
    // (4.0, a quarter beat later for the crossfade: 4.25) and the content
    // goes on where the clip without loop stands (4.25 - 1.0 + 0.25).
    cues->applyIsLoopEnabled(false);
    EXPECT_EQ(run(4.0, true), (Table{{K::PassStart, 32, 4.125, 3.375, 0, 0, 0, 1, 1, 0.125, clipNode},
                                     {K::PassStop, 64, 4.25, 0, 0, 0, 0, 1, 1, 0, clipNode}}));
    EXPECT_EQ(run(6.0, true), Table{});
    lane->removeEvent(clip.get(), 0, false);
    EXPECT_EQ(run(8.0), (Table{{K::Stop, 0, 8.0, 0, 0, 0, 0, 1, 0, 0, nullptr}})) << "a removed clip stops";
}

} // namespace
