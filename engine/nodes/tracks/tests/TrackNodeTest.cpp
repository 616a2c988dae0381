// The track node made from its model objects on the node bench: automatic
// monitoring at build and after arm, the delays of message 20, the launcher
// actions the track forwards (and those it must not), activity, signal
// presence, the deferred launch reports, the prerequisite list and the
// broken contract of an unknown container. The auto-monitor processor's
// decision on its own, with a recording owner for its reports.
#include "engine/nodes/tracks/TrackNode.h"
#include "engine/nodes/tracks/AutoMonitorProcessor.h"
#include "engine/nodes/tracks/tests/TrackRig.h"

#include "engine/nodes/devices/DeviceNodeSupport.h"
#include "engine/nodes/sequencing/NoteLaneSequencerChain.h"
#include "engine/nodes/timeline/MatrixSlotNodes.h"

#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/model/core/track/TrackGroup.h"
#include "engine/model/core/track/ZorvaDocument.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

#include "testing/atoms/AtomModel.h"

#include "zorva_core/LaunchClipFromBeatTimeQueuedMatrixAction.h"
#include "zorva_core/LaunchClipQuantizedQueuedMatrixAction.h"
#include "zorva_core/RecordIntoSlotQueuedMatrixAction.h"
#include "zorva_core/StopTrackQueuedMatrixAction.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using atom_bench::NodeBench;
using track_rig::core;
using track_rig::Options;
using track_rig::TrackRig;
using zrv::core::AutoMonitorProcessor;
using zrv::core::TrackNode;

// Checks a track's node by editing its model object and then reading the node's processors, delays
// and pending reports. Two set-ups carry the tests. Monitor drives one auto-monitor processor
// alone, with commands pushed into a port and reports caught by a recorder. TrackRig attaches a
// whole track to a bench, and its run returns false when the track has no callback. Some effects
// of an edit are read at once, others after a block, and the tests drain the model thread before
// they read what a report changed in the model.
class TrackNodeTest : public ::testing::Test {
protected:
    void SetUp() override { base::core::initPoolAllocator(); }
};

// ---- the auto-monitor processor on its own

struct Monitor {
    Monitor() : processor(zrv::core::makeOwnedProcessor<AutoMonitorProcessor>({22}, {25})), commands(22, 16)
    {
        // The recorder's node takes the track's place, so that the reports the processor posts can
        // be read back in reports().
        processor->setTrack(&recorder.postingNode());
        processor->connectInport(0, &commands);
    }
    // A clip start or stop of a player at a time.
    void command(bool start, int32_t player, int32_t time = 0)
    {
        // Times count 1/256 of a sample, so sample 10 is 10 << 8 = 2560. Commands gather in the
        // port's buffer until block() lets the processor read them.
        engine::ClipEvent e;
        e.time = time;
        e.kind = static_cast<int32_t>(start ? engine::ClipEventKind::Start : engine::ClipEventKind::Stop);
        e.playerIndex = player;
        (void)static_cast<engine::EventBuffer<engine::ClipEvent>*>(commands.buffer())->push(e);
    }
    void block(bool recording = false, bool started = false)
    {
        // Both flags are written on each call, so a recording block leaves nothing behind for the
        // next one.
        engine::BlockTimeInfo& t = bench.time().frames(256).build();
        t.recording = recording ? 1 : 0;
        t.started = started ? 1 : 0;
        processor->process(&t);
        // The processor has read the commands by now; left in the buffer, they would be there
        // again in the next block.
        static_cast<engine::EventBuffer<engine::ClipEvent>*>(commands.buffer())->clear();
    }
    // The monitor reports posted since the last call.
    std::vector<bool> reports()
    {
        // Draining comes first, so that messages still on their way are there to be taken. Taking
        // them empties the list, which lets a test check one block's reports at a time.
        recorder.drain();
        std::vector<bool> out;
        for (const atom_bench::RecordedMessage& m : recorder.takePosted()) {
            EXPECT_EQ(m.id, zrv::core::track_messages::kMonitorReport);
            out.push_back(m.boolAt(0));
        }
        return out;
    }
    // The decision events of the last block.
    std::vector<std::pair<int32_t, bool>> events() const
    {
        // Copies the outport's events in order as pairs of time and value. It needs no block to
        // have run: after initialise the buffer already holds the starting value at time 0.
        std::vector<std::pair<int32_t, bool>> out;
        const auto& b =
            *static_cast<const engine::EventBuffer<engine::BoolEvent>*>(processor->getOutport(0)->resolveBuffer());
        for (uint16_t i = 0; i < b.getCount(); ++i)
            out.emplace_back(b.eventAt(i)->time, b.eventAt(i)->value != 0);
        return out;
    }

    NodeBench bench;
    // Declared before the processor and so destroyed after it, because the processor posts to this
    // recorder's node.
    atom_bench::NodeRecorder recorder;
    std::unique_ptr<AutoMonitorProcessor> processor;
    engine::EventOutport commands;
};

TEST_F(TrackNodeTest, TheAutomaticDecisionFollowsArmPlayersInputAndRecording)
{
    struct Case {
        const char* what;
        bool armed, input, recording;
        std::vector<std::pair<bool, int32_t>> commands; // start?, player
        bool expected;
    };
    // The playing clips form a set of players: after starts of 0 and 1 and a stop of 1, player 0
    // is left, and an armed track with live input stays unheard. An empty set, a missing audio
    // input or a recording block each let the armed track be heard.
    const Case cases[] = {
        {"armed, idle", true, true, false, {}, true},
        {"not armed", false, true, false, {}, false},
        {"a clip plays", true, true, false, {{true, 0}}, false},
        {"player 1 stops while 0 plays", true, true, false, {{true, 0}, {true, 1}, {false, 1}}, false},
        {"both stopped again", true, true, false, {{true, 0}, {false, 0}}, true},
        {"no live audio input: always heard", true, false, false, {{true, 0}}, true},
        {"recording", true, true, true, {{true, 0}}, true},
    };
    for (const Case& c : cases) {
        Monitor m;
        // The arguments are the model's monitor value, automatic on or off, and arm. The value
        // starts at false here, which the check of the reports below relies on.
        m.processor->initialise(false, true, c.armed);
        m.processor->setHasAudioInput(c.input);
        for (const auto& [start, player] : c.commands)
            m.command(start, player);
        m.block(c.recording);
        EXPECT_EQ(m.processor->currentOutput(), c.expected) << c.what;
        EXPECT_EQ(m.processor->automaticDecision(), c.expected) << c.what;
        const std::vector<bool> reports = m.reports();
        // The output started at false, so a decision of false changes nothing and posts nothing.
        // An empty list therefore stands for false.
        EXPECT_EQ(reports.empty() ? false : reports.back(), c.expected) << c.what;
    }
}

// The output starts at the monitor value the model holds: the first
// automatic decision is written and reported only where it differs.
TEST_F(TrackNodeTest, TheFirstAutomaticDecisionIsReportedOnlyWhereItDiffersFromTheModels)
{
    struct Case {
        bool monitor, armed;
        std::vector<bool> reports;
    };
    const Case cases[] = {
        {true, true, {}},
        {false, true, {true}},
        {true, false, {false}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "monitor " << c.monitor << " armed " << c.armed);
        Monitor m;
        m.processor->initialise(c.monitor, true, c.armed);
        EXPECT_EQ(m.events(), (std::vector<std::pair<int32_t, bool>>{{0, c.monitor}})) << "before the first block";
        m.block();
        EXPECT_EQ(m.processor->currentOutput(), c.armed);
        // The last event is the one in force; a block that changes the value may carry the old one
        // before it.
        EXPECT_EQ(m.events().back().second, c.armed) << "the value in force";
        EXPECT_EQ(m.reports(), c.reports);
        m.block();
        EXPECT_TRUE(m.reports().empty()) << "nothing changed";
    }
}

TEST_F(TrackNodeTest, AManualMonitorIsWrittenWithoutAReportAndAnAutomaticChangeAtItsCommandsTime)
{
    Monitor m;
    // Monitor on, automatic off, not armed: the value stays on, since arm has no say while
    // monitoring is manual.
    m.processor->initialise(true, false, false);
    m.block();
    EXPECT_TRUE(m.processor->currentOutput());
    EXPECT_EQ(m.events().back(), std::make_pair(0, true));
    EXPECT_TRUE(m.reports().empty()) << "a manual value is not reported back";

    m.processor->setManualMonitor(false);
    m.block();
    EXPECT_FALSE(m.processor->currentOutput());
    EXPECT_TRUE(m.reports().empty());

    // Automatic: an armed audio track stops hearing its input when a clip
    // starts at sample 10 and hears it again when it stops at 20.
    m.processor->setHasAudioInput(true);
    m.processor->setArmed(true);
    m.processor->setAutomatic(true);
    // The manual value was false. Now the track is armed and no clip plays, so the automatic
    // decision is true, differs from the output and is reported.
    m.block();
    EXPECT_EQ(m.reports(), std::vector<bool>{true});
    m.command(true, 0, 10 << 8);
    m.command(false, 0, 20 << 8);
    m.block();
    std::vector<std::pair<int32_t, bool>> events = m.events();
    // One event holds the value at the start of the block, and each of the two changes adds its
    // own. The first is checked for its value alone and then dropped, so that the rest can be
    // compared with their times.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].second) << "the value carried over";
    events.erase(events.begin());
    EXPECT_EQ(events, (std::vector<std::pair<int32_t, bool>>{{10 << 8, false}, {20 << 8, true}}));
    EXPECT_EQ(m.reports(), (std::vector<bool>{false, true}));

    // A player that does not exist is skipped and counted.
    m.command(true, 5);
    m.block();
    EXPECT_EQ(m.processor->strayPlayerCount(), 1u);
    // A player outside the range must not enter the set, or the armed track would go unheard on
    // account of a clip that does not exist.
    EXPECT_EQ(m.processor->playingSet(), 0u);
}

// ---- the track node

TEST_F(TrackNodeTest, AutomaticMonitoringRecordsMonitorAsArmAtBuild)
{
    struct Case {
        bool autoMonitor, arm, monitor;
        bool expected;
    };
    // With automatic monitoring, arm overwrites the stored monitor value in both directions: the
    // first case turns false into true, the second true into false. Without it the stored value
    // stands, whatever arm says.
    for (const Case c : {Case{true, true, false, true}, Case{true, false, true, false}, Case{false, true, false, false},
                         Case{false, false, true, true}}) {
        NodeBench bench;
        Options options;
        options.autoMonitor = c.autoMonitor;
        options.arm = c.arm;
        options.monitor = c.monitor;
        TrackRig rig(bench, options);
        (void)rig.attach();
        // No block has run up to here, so attaching alone has to write the value to the model.
        EXPECT_EQ(rig.track->getMonitor(), c.expected)
            << "auto " << c.autoMonitor << " arm " << c.arm << " monitor " << c.monitor;
    }
}

TEST_F(TrackNodeTest, AnArmChangeWithAutomaticMonitoringRecomputesAndReports)
{
    NodeBench bench;
    Options options;
    options.liveInput = true;
    TrackRig rig(bench, options);
    TrackNode& node = rig.attach();
    EXPECT_TRUE(node.hasAudioInput());
    // This block settles the unarmed state, so that the change seen after the next one comes from
    // the arm edit.
    ASSERT_TRUE(rig.run());
    EXPECT_FALSE(rig.monitor().currentOutput());

    rig.track->applyArm(true);
    EXPECT_TRUE(node.isArmed());
    ASSERT_TRUE(rig.run());
    EXPECT_TRUE(rig.monitor().currentOutput());
    // The block changes the processor's output at once, while the model learns of it from a posted
    // report, which this drain delivers.
    bench.manager().drainOnModelThread();
    EXPECT_TRUE(rig.track->getMonitor()) << "report 11 records monitor";

    // Without automatic monitoring, arm changes nothing heard.
    rig.track->applyAutoMonitor(false);
    rig.track->applyMonitor(false);
    ASSERT_TRUE(rig.run());
    // Arm is already true at this point, so it goes off first; setting it to true alone would not
    // be a change.
    rig.track->applyArm(false);
    rig.track->applyArm(true);
    ASSERT_TRUE(rig.run());
    EXPECT_FALSE(rig.monitor().currentOutput());
}

TEST_F(TrackNodeTest, TheDelaysOfMessageTwentyAndAtBuild)
{
    NodeBench bench;
    Options options;
    // Call the input delay a and the sequencer delay b. Clip audio waits max(0, a - b), here 100 -
    // 300 and so 0; lane notes wait a, so 100; the note lane's pass players wait b, so 300.
    options.inputDelay = 100;
    options.sequencerDelay = 300;
    TrackRig rig(bench, options);
    TrackNode& node = rig.attach();
    EXPECT_EQ(node.clipAudioDelay().getDelay(), 0) << "a - b below 0 is no delay";
    EXPECT_EQ(node.laneNoteDelay().getDelay(), 100);
    EXPECT_EQ(node.clipStateDelay(), 100) << "at build the clip-state delay is a";
    EXPECT_EQ(node.noteLaneChain()->passPlayer(0, 0).delayCompensation(), 300);

    rig.track->applyTrackSequencerDelay(300); // unchanged, still sent
    EXPECT_EQ(node.clipAudioDelay().getDelay(), 0);
    EXPECT_EQ(node.laneNoteDelay().getDelay(), 100);
    // Sending b again with an equal value is enough to move the clip-state delay from a to b, here
    // from 100 to 300.
    EXPECT_EQ(node.clipStateDelay(), 300);
    for (int32_t p = 0; p < 2; ++p)
        for (int32_t k = 0; k < 2; ++k)
            EXPECT_EQ(node.noteLaneChain()->passPlayer(p, k).delayCompensation(), 300);

    // Now a is 500 and b is still 300, so clip audio waits 500 - 300 = 200 and lane notes wait
    // 500.
    rig.track->applyDelayAtInputRelativeToSequencer(500);
    EXPECT_EQ(node.clipAudioDelay().getDelay(), 200);
    EXPECT_EQ(node.laneNoteDelay().getDelay(), 500);

    // A peer's delay far beyond any line is held, not allocated.
    rig.track->applyNoteOutputCompensationDelay(std::numeric_limits<int32_t>::max());
    // Requests are clamped at both ends: the largest integer stops at the maximum, and -5 below
    // becomes 0.
    EXPECT_EQ(node.outputNoteDelay().getDelay(), zrv::core::kMaxCompensationDelay);
    rig.track->applyNoteOutputCompensationDelay(-5);
    EXPECT_EQ(node.outputNoteDelay().getDelay(), 0);
}

TEST_F(TrackNodeTest, TheArrangementAndTheQueuedActionsReachTheTrackSequencer)
{
    NodeBench bench;
    TrackRig rig(bench);
    TrackNode& node = rig.attach();
    zrv::core::TrackSequencerProcessor& sequencer = *node.trackSequencer();

    rig.track->applyIsArrangementActive(false);
    EXPECT_FALSE(sequencer.hasPendingAction()) << "false sends nothing";
    rig.track->applyIsArrangementActive(true);
    EXPECT_TRUE(sequencer.hasPendingAction());
    // Null also serves as a reset between the steps below, so that each check of a pending action
    // speaks for the edit just before it.
    rig.track->setQueuedMatrixAction(nullptr); // clearing: message 7
    EXPECT_FALSE(sequencer.hasPendingAction());
    rig.track->applyIsArrangementActive(true); // already true: 6 again
    EXPECT_TRUE(sequencer.hasPendingAction());
    rig.track->setQueuedMatrixAction(nullptr);

    // A stop is a pending launch of nothing.
    auto stop = bench.object<zrv::core::StopTrackQueuedMatrixAction>(core()->getStopTrackQueuedMatrixActionClass());
    rig.track->setQueuedMatrixAction(stop.get());
    EXPECT_TRUE(sequencer.hasPendingAction());
    rig.track->setQueuedMatrixAction(nullptr);

    // A record into a slot with a node is queued; one without a slot sends
    // nothing (it would stop the track).
    auto slot = bench.object<zrv::core::MatrixSlot>(core()->getMatrixSlotClass());
    // Asking for the node makes it. The slot needs one before the record action can be queued.
    ASSERT_NE(slot->provideNode(), nullptr);
    auto record =
        bench.object<zrv::core::RecordIntoSlotQueuedMatrixAction>(core()->getRecordIntoSlotQueuedMatrixActionClass());
    rig.track->setQueuedMatrixAction(record.get());
    EXPECT_FALSE(sequencer.hasPendingAction()) << "no slot: nothing";
    record->setSlotRaw(slot.get());
    rig.track->setQueuedMatrixAction(nullptr);
    rig.track->setQueuedMatrixAction(record.get());
    EXPECT_TRUE(sequencer.hasPendingAction());
    rig.track->setQueuedMatrixAction(nullptr);

    // Launches that name no clip send nothing.
    auto launch = bench.object<zrv::core::LaunchClipQuantizedQueuedMatrixAction>(
        core()->getLaunchClipQuantizedQueuedMatrixActionClass());
    rig.track->setQueuedMatrixAction(launch.get());
    EXPECT_FALSE(sequencer.hasPendingAction()) << "a launch of no clip is no stop";
    auto fromBeat = bench.object<zrv::core::LaunchClipFromBeatTimeQueuedMatrixAction>(
        core()->getLaunchClipFromBeatTimeQueuedMatrixActionClass());
    // A finite beat time leaves the missing clip as the only ground for sending nothing.
    fromBeat->setBeatTimeRaw(4.0);
    rig.track->setQueuedMatrixAction(fromBeat.get());
    EXPECT_FALSE(sequencer.hasPendingAction());
    rig.track->setQueuedMatrixAction(nullptr);
}

// A launch from a beat time that is not finite sends nothing; a finite one,
// however far, is queued (its beats saturate in the sequencer); so is a
// quantised launch of a clip with a node, and removing that clip forgets it.
TEST_F(TrackNodeTest, LaunchesOfAClipAndBeatTimesThatAreNotFinite)
{
    NodeBench bench;
    TrackRig rig(bench);
    TrackNode& node = rig.attach();
    zrv::core::TrackSequencerProcessor& sequencer = *node.trackSequencer();
    auto clip = bench.object<zrv::core::InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass());
    // The clip gets its node first, so that in the first loop the beat time is the only thing
    // wrong.
    ASSERT_NE(clip->provideNode(), nullptr);

    auto fromBeat = bench.object<zrv::core::LaunchClipFromBeatTimeQueuedMatrixAction>(
        core()->getLaunchClipFromBeatTimeQueuedMatrixActionClass());
    fromBeat->setClipRaw(clip.get());
    for (const double beats :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        fromBeat->setBeatTimeRaw(beats);
        rig.track->setQueuedMatrixAction(nullptr);
        rig.track->setQueuedMatrixAction(fromBeat.get());
        EXPECT_FALSE(sequencer.hasPendingAction()) << beats;
    }
    for (const double beats : {8.0, 1e300, -1e300}) {
        fromBeat->setBeatTimeRaw(beats);
        // Null drops the launch of the round before. Without it, a beat that was refused would
        // still find that older launch pending and pass the check.
        rig.track->setQueuedMatrixAction(nullptr);
        rig.track->setQueuedMatrixAction(fromBeat.get());
        EXPECT_TRUE(sequencer.hasPendingAction()) << beats;
    }
    rig.track->setQueuedMatrixAction(nullptr);

    auto launch = bench.object<zrv::core::LaunchClipQuantizedQueuedMatrixAction>(
        core()->getLaunchClipQuantizedQueuedMatrixActionClass());
    launch->setClipRaw(clip.get());
    rig.track->setQueuedMatrixAction(launch.get());
    EXPECT_TRUE(sequencer.hasPendingAction());
    // The queued action still names the clip in the model here. The notice of its removal alone
    // has to drop the launch, which would otherwise go on referring to a clip that is about to
    // leave.
    rig.track->aboutToRemoveLauncherClip(clip.get());
    EXPECT_FALSE(sequencer.hasPendingAction()) << "the removed clip's launch is dropped";
    rig.track->setQueuedMatrixAction(nullptr);
}

TEST_F(TrackNodeTest, InactiveOrParentsInactiveTracksHaveNoCallback)
{
    NodeBench bench;
    TrackRig rig(bench);
    TrackNode& node = rig.attach();
    EXPECT_TRUE(rig.run());

    rig.track->applyActive(false);
    EXPECT_FALSE(node.isChannelActive());
    // False means that the node offered no callback, so nothing was processed.
    EXPECT_FALSE(rig.run());
    rig.track->applyActive(true);
    EXPECT_TRUE(rig.run());

    node.setParentsActive(false);
    EXPECT_FALSE(rig.run());
    // The track runs only while its own flag and its parents' flag are both on. Switching its own
    // off and on again must not bring the callback back while the parents' flag is off.
    rig.track->applyActive(false);
    rig.track->applyActive(true);
    EXPECT_FALSE(rig.run()) << "its own activation does not override the groups above";
    node.setParentsActive(true);
    EXPECT_TRUE(rig.run());
}

// The master track's sequencing processors are run for the document, not in
// its own step: with the transport stopped another track carries out a
// launch of the arrangement in its block, the master track does not.
TEST_F(TrackNodeTest, TheMasterTrackDoesNotRunItsSequencers)
{
    for (const bool master : {false, true}) {
        NodeBench bench;
        // Declared before the rig, so that the references to the document and the group outlast
        // the track's rig.
        auto document = bench.object<zrv::core::ZorvaDocument>(core()->getZorvaDocumentClass());
        auto group = bench.object<zrv::core::TrackGroup>(core()->getTrackGroupClass());
        group->setActiveRaw(true);
        TrackRig rig(bench);
        // The links are made before attach, so that the track is already the group's master when
        // its node is built.
        if (master) {
            document->setTrackGroupRaw(group.get());
            group->setMasterTrackRaw(rig.track.get());
        }
        TrackNode& node = rig.attach();
        EXPECT_EQ(node.isMasterTrack(), master);
        rig.track->applyIsArrangementActive(true);
        ASSERT_TRUE(node.trackSequencer()->hasPendingAction());
        engine::BlockTimeInfo& t = bench.time().frames(bench.blockSize()).playing(false).build();
        ASSERT_TRUE(rig.run(&t));
        // The pending action is the witness: an ordinary track's block carries it out and it is
        // gone, while the master's stays queued. The state shows the same from the other side,
        // since only the ordinary track has moved to Arrangement.
        EXPECT_EQ(node.trackSequencer()->hasPendingAction(), master) << "master " << master;
        EXPECT_EQ(node.trackSequencer()->getState() == zrv::core::TrackSequencerState::Arrangement, !master);
    }
}

TEST_F(TrackNodeTest, ASilentInputWithAChainCallbackStillMarksTheMixerAsHavingSignal)
{
    NodeBench bench;
    TrackRig rig(bench);
    TrackNode& node = rig.attach();
    ASSERT_TRUE(rig.run());
    EXPECT_FALSE(node.mixerNode()->hasSignal()) << "silence and an idle chain";

    // The device gives the chain a callback while the input stays silent. The mixer must then
    // count as having signal, since a chain that runs can put out sound without hearing any.
    device_chain_test::Device device(bench, true, false);
    rig.add(device);
    ASSERT_TRUE(rig.run());
    // Guards the premise: without a chain callback the checks below would say nothing about this
    // case.
    ASSERT_FALSE(node.chainNode()->processCallback().isEmpty());
    EXPECT_TRUE(node.mixerNode()->hasSignal());
    EXPECT_GT(device.contents->runs, 0);
    EXPECT_FALSE(device.contents->audioActive) << "the chain hears no audio";
}

TEST_F(TrackNodeTest, LiveAudioTellsTheChainItsInputIsActive)
{
    NodeBench bench;
    Options options;
    options.liveInput = true;
    options.arm = true;
    TrackRig rig(bench, options);
    TrackNode& node = rig.attach();
    device_chain_test::Device device(bench, true, false);
    rig.add(device);
    mixer_test::fill(rig.liveAudio, bench.blockSize(), 0.5f);
    ASSERT_TRUE(rig.run());
    ASSERT_TRUE(rig.run());
    EXPECT_TRUE(rig.monitor().currentOutput());
    EXPECT_TRUE(node.hasAudioInput());
    EXPECT_TRUE(device.contents->audioActive);
    EXPECT_TRUE(node.mixerNode()->hasSignal());
    // The live input holds 0.5 throughout, so one sample is enough to show that the adder passes
    // it on at an unchanged level.
    EXPECT_FLOAT_EQ(mixer_test::left(node.inputAdderOutput(), 4)[3], 0.5f);
}

// An embedded node disposed on its own (its object replaced while the track
// lives) is let go of: the track stops reading it and keeps running (ASan
// sees no freed port read).
TEST_F(TrackNodeTest, AnEmbeddedNodeDisposedOnItsOwnIsLetGoOf)
{
    NodeBench bench;
    TrackRig rig(bench);
    TrackNode& node = rig.attach();
    ASSERT_NE(node.inputSummationNode(), nullptr);
    ASSERT_TRUE(rig.run());
    auto other = bench.object<zrv::core::TrackAudioDestination>(core()->getTrackAudioDestinationClass());
    // The rig's own reference goes first. While it was held, replacing the object in the track
    // would not dispose of the old one.
    rig.summation.reset();
    rig.track->setInputSummationPoint(other.get());
    bench.manager().drainOnModelThread();
    EXPECT_EQ(node.inputSummationNode(), nullptr);
    // Several blocks run after the disposal, because a port still linked to the old node would be
    // read here.
    for (int32_t block = 0; block < 4; ++block)
        ASSERT_TRUE(rig.run());
    EXPECT_FALSE(node.mixerNode()->hasSignal());
}

// Live notes reach the chain only while the track hears its input: with
// automatic monitoring an unarmed track mutes them, an armed one passes
// them; a manual monitor does the same without auto_monitor.
TEST_F(TrackNodeTest, LiveNotesReachTheChainOnlyWhileMonitored)
{
    NodeBench bench;
    Options options;
    options.keyboard = true;
    TrackRig rig(bench, options);
    TrackNode& node = rig.attach();
    ASSERT_TRUE(node.hasNoteInput());
    // Plays a note-on at sample 10, runs one block and looks for that note at the chain's note
    // input. Each call below uses a key of its own (60, 62, 64, 65), so a note left over from an
    // earlier call cannot pass for the new one. A missing buffer counts as not heard.
    const auto heard = [&](int32_t key) {
        rig.play({engine::NoteEvent(10 << 8, 0, key, engine::NoteEvent::NOTE_ON, 0.8f, 0)});
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this lambda
        // returns a bool.
        EXPECT_TRUE(rig.run());
        const auto* notes = zrv::core::noteBufferOf(node.chainNoteInput());
        for (uint16_t i = 0; notes != nullptr && i < notes->getCount(); ++i)
            if (notes->eventAt(i)->key == key && notes->eventAt(i)->eventType == engine::NoteEvent::NOTE_ON)
                return true;
        return false;
    };
    EXPECT_FALSE(heard(60)) << "unarmed, automatic: not monitored";
    rig.track->applyArm(true);
    EXPECT_TRUE(heard(62));
    // The track stays armed from here on, so the two results below depend on the manual value
    // alone.
    rig.track->applyAutoMonitor(false);
    rig.track->applyMonitor(false);
    EXPECT_FALSE(heard(64));
    rig.track->applyMonitor(true);
    EXPECT_TRUE(heard(65));
}

TEST_F(TrackNodeTest, ADeferredReportDueAfterTheBlockStaysOneBlockEarlier)
{
    NodeBench bench;
    TrackRig rig(bench);
    TrackNode& node = rig.attach();
    const int32_t n = bench.blockSize();
    // Each block sends the reports that fall due in it and moves the others earlier by its length.
    // With n = 512 the times in samples are 0, 522 and 1024: the first block sends 0 and leaves 10
    // and 512, the second sends 10 and leaves 0, and the third sends the last.
    node.queueReport(0, zrv::core::track_messages::kReturnReport, nullptr);
    node.queueReport((n + 10) << 8, zrv::core::track_messages::kLaunchedReport, nullptr);
    node.queueReport((2 * n) << 8, zrv::core::track_messages::kSlotRecordReport, nullptr);
    ASSERT_TRUE(rig.run());
    ASSERT_EQ(node.pendingReportCount(), 2);
    EXPECT_EQ(node.pendingReport(0).time, 10 << 8);
    // Sample n is the first one after a block of n samples, so this report is not due in the
    // second block either and only moves to 0.
    EXPECT_EQ(node.pendingReport(1).time, n << 8);
    ASSERT_TRUE(rig.run());
    ASSERT_EQ(node.pendingReportCount(), 1);
    EXPECT_EQ(node.pendingReport(0).time, 0);
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(node.pendingReportCount(), 0);
    bench.manager().drainOnModelThread(); // the reports reach the track's senders
}

TEST_F(TrackNodeTest, PrerequisiteTracksAreDependenciesButNeverAdopted)
{
    NodeBench bench;
    // Declared before the second rig and so destroyed after it, because the second track's node
    // lists this one's node as a dependency.
    TrackRig other(bench);
    TrackNode& otherNode = other.attach();
    // Kept from before the edit, so that the checks below can tell whether listing or removing the
    // prerequisite changed the parent.
    engine::EngineNode* parent = otherNode.getParentNode();
    TrackRig rig(bench);
    TrackNode& node = rig.attach();

    rig.track->insertPrerequisiteTrack(other.track.get(), 0);
    int32_t count = 0;
    engine::EngineNode* const* dependencies = node.getDependencies(count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(dependencies[0], &otherNode);
    EXPECT_EQ(otherNode.getParentNode(), parent);
    rig.track->removePrerequisiteTrack(other.track.get(), 0, false);
    EXPECT_EQ(node.getPrerequisiteCount(), 0u);
    EXPECT_EQ(otherNode.getParentNode(), parent) << "removal leaves its own parent untouched";
    (void)node.getDependencies(count);
    // The earlier call left count at 1, so a zero here shows that the call writes it for an empty
    // list too.
    EXPECT_EQ(count, 0);
}

TEST_F(TrackNodeTest, TheTracksOutportsAreTheMixers)
{
    NodeBench bench;
    TrackRig rig(bench);
    TrackNode& node = rig.attach();
    // The ports must be the mixer's own objects, not copies. Two null pointers would compare equal
    // as well, so index 2 is checked for null separately.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(node.getOutport(i), node.mixerNode()->getOutport(i)) << i;
    EXPECT_NE(node.getOutport(2), nullptr) << "the mute decision, once the document is known";
    EXPECT_EQ(&node.clipSlots(), &node.clipSlots());
}

TEST_F(TrackNodeTest, ClearingAllBuffersLeavesTheTrackRunning)
{
    NodeBench bench;
    Options options;
    options.inputDelay = 64;
    TrackRig rig(bench, options);
    TrackNode& node = rig.attach();
    ASSERT_TRUE(rig.run());
    // Clearing must leave the lengths of the delays alone: clip audio still waits 64 - 0 = 64 and
    // lane notes 64.
    node.clearAllBuffers();
    EXPECT_EQ(node.clipAudioDelay().getDelay(), 64);
    EXPECT_EQ(node.laneNoteDelay().getDelay(), 64);
    EXPECT_TRUE(rig.run());
}

using TrackNodeDeathTest = TrackNodeTest;

TEST_F(TrackNodeDeathTest, AChildEditOfAnUnknownContainerEndsTheProcess)
{
    // The threadsafe style starts the test binary anew for the child process instead of going on
    // from a plain fork, which matters in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The bench and the rig are built inside the statement, so they exist only in the process that
    // is to die. The mixer's node is a real node of this track, which leaves container 2 as the
    // reason for the end. The quoted text must appear in the error output, so dying for another
    // reason does not pass.
    EXPECT_DEATH(
        {
            NodeBench bench;
            TrackRig rig(bench);
            TrackNode& node = rig.attach();
            engine::EngineNode* child = node.mixerNode();
            node.addChild(2, child, 0);
        },
        "Not implemented");
}

} // namespace
