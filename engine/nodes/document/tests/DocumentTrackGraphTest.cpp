// The root built over a document whose top-level group holds real tracks:
// the group's node and the track nodes made by the build, the block's step
// order, the master track's sequencers run by the root, activation of a
// nested group, the groups' outports and what the tracks take from the root.
#include "engine/nodes/document/tests/DocumentRootRig.h"

#include "engine/nodes/sequencing/TimeSignatureValueAtomNode.h"
#include "engine/nodes/sequencing/TrackSequencer.h"
#include "engine/nodes/tracks/TrackGroupNode.h"
#include "engine/nodes/tracks/TrackNode.h"
#include "engine/nodes/tracks/tests/TrackRig.h"

#include "engine/model/core/transport/TimeSignatureValueAtom.h"
#include "engine/model/core/transport/Transport.h"
#include "engine/model/tests/RecordingRecorder.h"

#include "ostrel/core/objects/ModelObject.h"

#include "engine/graph/Arguments.h"
#include "engine/processors/BoolAttributeProcessor.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using atom_bench::NodeBench;
using root_test::DocumentRoot;
using track_rig::TrackRig;
using zrv::core::TrackGroupNode;
using zrv::core::TrackNode;

// The tracks post launch actions and reports from the audio thread's pool.
class DocumentTrackGraph : public ::testing::Test {
protected:
    void SetUp() override { base::core::initPoolAllocator(); }
};

base::core::SmartPtr<zrv::core::TrackGroup> newGroup(NodeBench& bench)
{
    auto group = bench.object<zrv::core::TrackGroup>(root_test::core()->getTrackGroupClass());
    group->setActiveRaw(true);
    return group;
}

TrackNode* nodeOf(const TrackRig& rig) { return dynamic_cast<TrackNode*>(rig.track->getNode()); }

// top: [t1, nested: [t2], master nm], master m. The rigs (the tracks' parts)
// go after the root.
struct Project {
    explicit Project(NodeBench& nodeBench, const track_rig::Options& t1Options = {})
        : bench(nodeBench),
          master(bench),
          t1(bench, t1Options),
          t2(bench),
          nestedMaster(bench),
          rig(bench),
          top(newGroup(bench)),
          nested(newGroup(bench))
    {
        rig.document->setTrackGroupRaw(top.get());
        top->setMasterTrackRaw(master.track.get());
        top->insertOwnedMainTrack(t1.track.get(), 0);
        top->insertOwnedMainTrack(nested.get(), 1);
        nested->setMasterTrackRaw(nestedMaster.track.get());
        nested->insertOwnedMainTrack(t2.track.get(), 0);
    }
    // The tracks' reports reach them while they live.
    ~Project() { bench.manager().drainOnModelThread(); }
    zrv::core::ZorvaDocumentNode& build()
    {
        zrv::core::ZorvaDocumentNode& root = rig.build();
        rig.engine.setParallel(false); // list order
        return root;
    }
    // The step list of the root's last block, by name.
    std::string steps() const
    {
        std::string text;
        for (const zrv::core::Step& step : rig.root->getSteps()) {
            if (!text.empty())
                text += ' ';
            const char* name = "?";
            if (step.node == nodeOf(master))
                name = "m";
            else if (step.node == nodeOf(t1))
                name = "t1";
            else if (step.node == nodeOf(t2))
                name = "t2";
            else if (step.node == nodeOf(nestedMaster))
                name = "nm";
            text += name;
        }
        return text;
    }
    TrackGroupNode* groupNode(zrv::core::TrackGroup& group) const
    {
        return dynamic_cast<TrackGroupNode*>(group.getNode());
    }

    NodeBench& bench;
    TrackRig master;
    TrackRig t1;
    TrackRig t2;
    TrackRig nestedMaster;
    DocumentRoot rig;
    base::core::SmartPtr<zrv::core::TrackGroup> top;
    base::core::SmartPtr<zrv::core::TrackGroup> nested;
};

TEST_F(DocumentTrackGraph, TheRootBuildsTheGroupsAndTracksAndRunsThemInGroupOrder)
{
    NodeBench bench;
    Project p(bench);
    zrv::core::ZorvaDocumentNode& root = p.build();

    TrackGroupNode* top = p.groupNode(*p.top);
    ASSERT_NE(top, nullptr) << "the group's own node";
    EXPECT_EQ(root.trackGroupNode(), top);
    EXPECT_EQ(top->getParent(), &root);
    EXPECT_EQ(top->getDocumentNode(), &root);
    EXPECT_TRUE(top->isInitialized());
    TrackGroupNode* nested = p.groupNode(*p.nested);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->getDocumentNode(), &root);
    for (TrackRig* track : {&p.master, &p.t1, &p.t2, &p.nestedMaster})
        ASSERT_NE(nodeOf(*track), nullptr) << "each track has its track node";
    EXPECT_EQ(top->getMasterTrackNode(), nodeOf(p.master));
    EXPECT_EQ(nested->getMasterTrackNode(), nodeOf(p.nestedMaster));
    EXPECT_TRUE(nodeOf(p.master)->isMasterTrack());
    EXPECT_FALSE(nodeOf(p.nestedMaster)->isMasterTrack()) << "only the top-level group's master";
    EXPECT_EQ(root.masterTrackSequencing(), static_cast<zrv::core::MasterTrackSequencing*>(nodeOf(p.master)));

    p.rig.block(256);
    EXPECT_EQ(p.steps(), "t1 t2 nm m");
    for (const zrv::core::Step& step : root.getSteps())
        EXPECT_EQ(step.time, &root.documentTime());

    // A group's outport, any index, is its master's outport 0 (its mixer's).
    for (const uint32_t index : {0u, 3u}) {
        EXPECT_EQ(top->getOutport(index), nodeOf(p.master)->getOutport(0));
        EXPECT_EQ(nested->getOutport(index), nodeOf(p.nestedMaster)->getOutport(0));
    }
    EXPECT_NE(nested->getOutport(3), nullptr);
    EXPECT_EQ(nodeOf(p.nestedMaster)->getOutport(0), nodeOf(p.nestedMaster)->mixerNode()->getOutport(0));

    // The nested group off: its tracks leave the blocks and see their
    // parents off; on again, they are back in place.
    p.nested->applyActive(false);
    p.rig.block(256);
    EXPECT_EQ(p.steps(), "t1 m");
    EXPECT_FALSE(nodeOf(p.t2)->areParentsActive());
    EXPECT_TRUE(nodeOf(p.t2)->processCallback().isEmpty());
    EXPECT_TRUE(nodeOf(p.t1)->areParentsActive());
    p.nested->applyActive(true);
    p.rig.block(256);
    EXPECT_EQ(p.steps(), "t1 t2 nm m");

    // The whole top-level group off: no track runs.
    p.top->applyActive(false);
    p.rig.block(256);
    EXPECT_EQ(p.steps(), "");

    // The root deleted: no object of the graph keeps a node deleted with it.
    p.rig.engine.setRootNode(nullptr);
    EXPECT_EQ(p.top->getNode(), nullptr);
    EXPECT_EQ(p.nested->getNode(), nullptr);
    for (TrackRig* track : {&p.master, &p.t1, &p.t2, &p.nestedMaster}) {
        EXPECT_EQ(track->track->getNode(), nullptr);
        EXPECT_EQ(track->mixer->getNode(), nullptr);
        EXPECT_EQ(track->chain->getNode(), nullptr);
    }
}

// With the transport stopped, a pending launch of the arrangement is carried
// out in the block that runs the track sequencer: the master track's own
// step leaves it, the root's master step does it.
TEST_F(DocumentTrackGraph, TheRootRunsTheMasterTracksSequencersAndTheMasterTrackDoesNot)
{
    NodeBench bench;
    Project p(bench);
    p.build();
    TrackNode& master = *nodeOf(p.master);
    TrackNode& t1 = *nodeOf(p.t1);
    p.master.track->applyIsArrangementActive(true);
    p.t1.track->applyIsArrangementActive(true);
    ASSERT_TRUE(master.trackSequencer()->hasPendingAction());
    ASSERT_TRUE(t1.trackSequencer()->hasPendingAction());

    engine::BlockTimeInfo& stopped = bench.time().frames(256).playing(false).build();
    ASSERT_TRUE(engine::ProcessCallback::invoke(master.processCallback(), &stopped));
    EXPECT_TRUE(master.trackSequencer()->hasPendingAction()) << "not in the master track's own step";

    p.rig.block(256);
    EXPECT_FALSE(master.trackSequencer()->hasPendingAction()) << "run by the root";
    EXPECT_EQ(master.trackSequencer()->getState(), zrv::core::TrackSequencerState::Arrangement);
    EXPECT_FALSE(t1.trackSequencer()->hasPendingAction()) << "another track runs its own";
    EXPECT_EQ(t1.trackSequencer()->getState(), zrv::core::TrackSequencerState::Arrangement);
}

// The master track takes the document's time-signature node; every track's
// mute decision reads the root's solo-as-cue switch: with it on, a soloed
// and muted track is muted.
TEST_F(DocumentTrackGraph, TracksTakeTheSoloAsCueSwitchAndTheMasterTheTimeSignatureNode)
{
    NodeBench bench;
    track_rig::Options live;
    live.liveInput = true;
    Project p(bench, live);
    auto transport = bench.object<zrv::core::Transport>(root_test::core()->getTransportClass());
    auto signature =
        bench.object<zrv::core::TimeSignatureValueAtom>(root_test::core()->getTimeSignatureValueAtomClass());
    signature->setValueRaw(static_cast<int32_t>(engine::TimeSignature::kDefault));
    transport->setTimeSignatureRaw(signature.get());
    p.rig.document->setTransportRaw(transport.get());
    zrv::core::ZorvaDocumentNode& root = p.build();

    ASSERT_NE(root.timeSignatureNode(), nullptr);
    EXPECT_EQ(root.timeSignatureNode(), signature->getNode());
    EXPECT_EQ(nodeOf(p.master)->documentTimeSignature(), root.timeSignatureNode());
    EXPECT_TRUE(nodeOf(p.master)->appliesClipTimeSignatures());
    for (TrackRig* track : {&p.t1, &p.t2, &p.nestedMaster}) {
        EXPECT_EQ(nodeOf(*track)->documentTimeSignature(), nullptr);
        EXPECT_FALSE(nodeOf(*track)->appliesClipTimeSignatures());
    }

    // A clip the master track launches one beat into bar 2 tells its time
    // signature from the next bar; another track's clip tells nothing.
    constexpr uint32_t k3_4 = 0x0C000024;
    constexpr uint32_t k7_8 = 0x1C000038;
    engine::BeatTick tick;
    tick.position = int64_t{9} << 32;
    tick.bar = 2;
    tick.beat = 1;
    tick.sampleTime = int64_t{100} << 32;
    engine::TimeSignatureEntry clip;
    clip.word = k7_8;
    nodeOf(p.t1)->applyLauncherClipTimeSignature(tick, clip);
    EXPECT_NE(root.timeSignatureNode()->getAppliedValue().word, k7_8);
    clip.word = k3_4;
    nodeOf(p.master)->applyLauncherClipTimeSignature(tick, clip);
    const engine::TimeSignatureEntry& applied = root.timeSignatureNode()->getAppliedValue();
    EXPECT_EQ(applied.word, k3_4);
    EXPECT_EQ(applied.position, tick.position);
    EXPECT_EQ(applied.measure, 3) << "from the next bar";
    EXPECT_EQ(applied.ticks, engine::TimeSignature{engine::TimeSignature::kDefault}.unitsPerBeat());
    EXPECT_TRUE(applied.fromLauncherClip);

    mixer_test::fill(p.t1.liveAudio, 256, 0.5f);
    p.t1.track->applyMonitor(true);
    p.t1.mute->applyValue(true);
    p.t1.mixer->applySolo(true);
    const auto mutedAfterBlocks = [&] {
        for (int i = 0; i < 8; ++i)
            p.rig.block(256);
        return nodeOf(p.t1)->mixerNode()->isMuteResultSet();
    };
    EXPECT_FALSE(mutedAfterBlocks()) << "solo keeps a muted track open";
    engine::Arguments on;
    on.addBool(true);
    root.handleMessage(zrv::core::ZorvaDocumentNode::kSoloAsCueMessage, &on);
    EXPECT_TRUE(mutedAfterBlocks()) << "with solo as cue, the solo goes to the cue only";
    engine::Arguments off;
    off.addBool(false);
    root.handleMessage(zrv::core::ZorvaDocumentNode::kSoloAsCueMessage, &off);
    EXPECT_FALSE(mutedAfterBlocks());
}

// What one track records for the user interface, as the link would carry
// it ("bool <member id> <value>"): its monitor values.
class TrackRecordings {
public:
    explicit TrackRecordings(ostrel::core::ModelObject& track)
    {
        sRecorder = &mRecorder;
        sTrack = &track;
        ostrel::core::setChangeRecorderLookup([](ostrel::core::ModelObject* object) -> ostrel::core::ChangeRecorder* {
            return object == sTrack ? sRecorder : nullptr;
        });
    }
    ~TrackRecordings()
    {
        ostrel::core::setChangeRecorderLookup(nullptr);
        sRecorder = nullptr;
        sTrack = nullptr;
    }
    // The monitor values recorded since the last call.
    std::vector<std::string> takeMonitor()
    {
        std::vector<std::string> values;
        const std::string prefix = "bool " + std::to_string(zrv::core::Track::kForwardedMonitor & 0xFFFF) + " ";
        for (const std::string& entry : mRecorder.entries)
            if (entry.rfind(prefix, 0) == 0)
                values.push_back(entry.substr(prefix.size()));
        mRecorder.entries.clear();
        return values;
    }

private:
    static inline modeltests::RecordingRecorder* sRecorder = nullptr;
    static inline ostrel::core::ModelObject* sTrack = nullptr;
    modeltests::RecordingRecorder mRecorder;
};

// With automatic monitoring the track records monitor := arm when the root
// builds it (what the peer receives), and nothing without; an arm change
// with automatic monitoring is recomputed in the block and reported back,
// and the track records the new monitor value. The first block's decision
// equals what the build recorded and is not reported again.
TEST_F(DocumentTrackGraph, AutomaticMonitoringRecordsMonitorFromArmAtTheRootsBuildAndAfterAnArmChange)
{
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        NodeBench bench;
        track_rig::Options options;
        options.liveInput = true;
        options.arm = true;
        options.monitor = false;
        options.autoMonitor = automatic;
        Project p(bench, options);
        TrackRecordings recordings(*p.t1.track);
        p.build();
        EXPECT_EQ(recordings.takeMonitor(), automatic ? std::vector<std::string>{"true"} : std::vector<std::string>{});
        EXPECT_EQ(p.t1.track->getMonitor(), automatic);
        if (!automatic)
            continue;

        p.rig.block(256);
        bench.manager().drainOnModelThread();
        EXPECT_EQ(recordings.takeMonitor(), std::vector<std::string>{}) << "the value in force, not reported again";
        p.t1.track->applyArm(false);
        EXPECT_EQ(recordings.takeMonitor(), std::vector<std::string>{}) << "the apply itself records nothing";
        p.rig.block(256);
        bench.manager().drainOnModelThread();
        EXPECT_EQ(recordings.takeMonitor(), std::vector<std::string>{"false"});
        EXPECT_FALSE(p.t1.track->getMonitor());
        p.t1.track->applyArm(true);
        p.rig.block(256);
        bench.manager().drainOnModelThread();
        EXPECT_EQ(recordings.takeMonitor(), std::vector<std::string>{"true"});
    }
}

} // namespace

// A root deleted and built again over the same document: each track's
// prerequisite edges are made for its new node, none kept from the old one.
TEST_F(DocumentTrackGraph, ARootBuiltAgainGivesTheTracksTheirPrerequisitesAgain)
{
    NodeBench bench;
    Project p(bench);
    p.t1.track->insertPrerequisiteTrack(p.t2.track.get(), 0);
    const auto dependencies = [&] {
        int32_t count = 0;
        engine::EngineNode* const* nodes = nodeOf(p.t1)->getDependencies(count);
        return std::vector<engine::EngineNode*>(nodes, nodes + count);
    };
    p.build();
    EXPECT_EQ(dependencies(), std::vector<engine::EngineNode*>{nodeOf(p.t2)});

    p.rig.engine.setRootNode(nullptr);
    p.build();
    p.rig.block(256);
    EXPECT_EQ(dependencies(), std::vector<engine::EngineNode*>{nodeOf(p.t2)});
    EXPECT_EQ(p.t1.track->getPrerequisiteEdgeCount(), 1u);
}

// The top-level group switched off at the build: its master's node is not
// the master track, so it runs its sequencers in its own step and the root
// leaves them alone once the group is switched on — once a block either way.
TEST_F(DocumentTrackGraph, AMasterBuiltWhileTheTopGroupIsOffRunsItsOwnSequencers)
{
    NodeBench bench;
    Project p(bench);
    p.top->setActiveRaw(false);
    zrv::core::ZorvaDocumentNode& root = p.build();
    TrackNode& master = *nodeOf(p.master);
    EXPECT_FALSE(master.isMasterTrack());
    EXPECT_EQ(root.masterTrackSequencing(), nullptr);

    p.top->applyActive(true);
    p.rig.block(256);
    p.master.track->applyIsArrangementActive(true);
    ASSERT_TRUE(master.trackSequencer()->hasPendingAction());
    engine::BlockTimeInfo& stopped = bench.time().frames(256).playing(false).build();
    ASSERT_TRUE(engine::ProcessCallback::invoke(master.processCallback(), &stopped));
    EXPECT_FALSE(master.trackSequencer()->hasPendingAction()) << "run in the master's own step";
}
