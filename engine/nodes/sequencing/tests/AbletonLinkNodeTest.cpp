// The Link component's node over a session without a network
// (testing/link/FakeLinkSession.h) and synthetic host times: the phase
// smoothing's dead zone and pull, the play-state requests and their quanta,
// the tempo request, the holder's enable, the peer and start/stop reports,
// and a session switched off while blocks run.
#include "engine/nodes/sequencing/AbletonLinkComponentMessages.h"
#include "engine/nodes/sequencing/AbletonLinkComponentNode.h"
#include "engine/nodes/sequencing/MusicalTime.h"
#include "engine/nodes/sequencing/tests/TransportRig.h"

#include "engine/graph/NodeManager.h"

#include "platform/link/LinkSession.h"
#include "testing/link/FakeLinkSession.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using zrv::core::AbletonLinkComponentNode;
using zrv::core::TransportLinkSession;
namespace m = zrv::core::link_messages;
using testing_link::FakeLinkSession;
using testing_link::FakeSessions;

constexpr double kRate = 48000.0;
constexpr int32_t kFrames = 512;
constexpr double kBeat = 4294967296.0;

class LinkNode : public ::testing::Test {
protected:
    LinkNode()
    {
        base::core::initPoolAllocator();
        mHolder = mSessions.holder();
        mNode = std::make_unique<AbletonLinkComponentNode>(&mOwner, mHolder, false, nullptr);
        mTime.clear();
        mTime.sampleRate = kRate;
        mTime.sampleRateReciprocal = 1.0 / kRate;
    }
    ~LinkNode() override
    {
        mNode.reset();
        mManager.drainOnModelThread();
    }

    // The model thread's enable, then message 3.
    FakeLinkSession& enable(double tempo, bool startStopSync = false)
    {
        mHolder->enable(tempo, startStopSync);
        mNode->handleMessage(m::kEnable, m::tempoPack(tempo).get());
        return *mSessions.made;
    }
    void block(int32_t frames = kFrames, const engine::TimeSignatureEntry& entry = engine::TimeSignatureEntry{})
    {
        mTime.frames = frames;
        mTime.hostTime = static_cast<int64_t>(static_cast<double>(mSamples) * 1e9 / kRate);
        mNode->syncTransportToLink(mTime, 0, entry);
        mSamples += frames;
    }
    // Link's beat at the end of the last block less the node's, in beats.
    double lag(const FakeLinkSession& s) const
    {
        const int64_t t = static_cast<int64_t>(static_cast<double>(mSamples) * 1e6 / kRate);
        return s.timeline.beatAt(t) - static_cast<double>(mNode->linkPositions()[kFrames]) / kBeat;
    }
    std::vector<transport_rig::ReportOwner::Report> reports()
    {
        mManager.drainOnModelThread();
        std::vector<transport_rig::ReportOwner::Report> taken;
        taken.swap(mOwner.reports);
        return taken;
    }
    // Starts the node playing from beat 0 now.
    void startPlaying()
    {
        mNode->setLinkPlayState(TransportLinkSession::kStartRequested);
        block();
        ASSERT_EQ(mNode->linkPlayState(), TransportLinkSession::kPlaying);
    }

    engine::NodeManager mManager{nullptr};
    transport_rig::ReportOwner mOwner;
    FakeSessions mSessions;
    std::shared_ptr<platform::link::SessionHolder> mHolder;
    std::unique_ptr<AbletonLinkComponentNode> mNode;
    engine::BlockTimeInfo mTime;
    int64_t mSamples = 0;
};

// Settled at the session's tempo, an offset below the dead zone stays; a
// jump of a whole beat is pulled in within a few dozen blocks, and the
// positions climb evenly through each block.
TEST_F(LinkNode, AnErrorInsideTheDeadZoneStaysAndAOneBeatJumpIsPulledIn)
{
    FakeLinkSession& s = enable(AbletonLinkComponentNode::kInitialTempo);
    startPlaying();
    for (int i = 0; i < 50; ++i)
        block();
    EXPECT_NEAR(lag(s), 0.0, 1e-4);

    s.timeline.originBeat += 0.005;
    for (int i = 0; i < 2000; ++i)
        block();
    EXPECT_NEAR(lag(s), 0.005, 1e-3) << "ignored";
    EXPECT_NEAR(mNode->sessionTempo(), AbletonLinkComponentNode::kInitialTempo, 1e-3);

    s.timeline.originBeat += 1.0;
    block();
    EXPECT_GT(lag(s), 0.9) << "not at once";
    int blocks = 1;
    while (std::fabs(lag(s)) > 0.01 && blocks < 1000) {
        block();
        ++blocks;
    }
    EXPECT_LT(blocks, 100) << "pulled in within blocks";
    const int64_t* p = mNode->linkPositions();
    const int64_t step = p[1] - p[0];
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(p[i + 1] - p[i], i + 1 < kFrames ? step : p[kFrames] - p[kFrames - 1]) << i;
    for (int i = 0; i < 2000; ++i)
        block();
    EXPECT_NEAR(mNode->sessionTempo(), AbletonLinkComponentNode::kInitialTempo, 0.01) << "settles at the session's";
}

// The node follows another tempo: the per-sample tempi are the step's, and
// the positions end within the dead zone of Link's.
TEST_F(LinkNode, TheBlockTempoSettlesAtTheSessionsTempo)
{
    FakeLinkSession& s = enable(97.5);
    startPlaying();
    s.timeline.setTempo(133.0, static_cast<int64_t>(static_cast<double>(mSamples) * 1e6 / kRate));
    for (int i = 0; i < 3000; ++i)
        block();
    EXPECT_NEAR(mNode->sessionTempo(), 133.0, 0.01);
    EXPECT_NEAR(mNode->linkTempo()[kFrames - 1], mNode->sessionTempo(), 1e-9);
    EXPECT_LT(std::fabs(lag(s)), 0.0101);
}

// A start request asks for beat 0 at the block's time for the block's
// quantum (3.5 in 7/8 on a one-bar launch grid, 1 with the grid off);
// alone the session is forced to it and the node plays from that block,
// with peers it waits for the next quantum boundary.
TEST_F(LinkNode, AStartRequestWaitsForBeatZeroOnTheQuantum)
{
    using namespace zrv::core;
    const engine::TimeSignatureEntry sevenEight{0, transport_rig::kSevenEight, 0, 0, false};
    FakeLinkSession& s = enable(120.0);
    struct Case {
        int32_t quantization;
        double quantum;
    };
    for (const Case c : {Case{kLaunchQuantizationBar, 3.5}, Case{kLaunchQuantizationOff, 1.0}}) {
        SCOPED_TRACE(c.quantum);
        setDefaultLaunchQuantization(c.quantization);
        s.peers = 0;
        mNode->setLinkPlayState(TransportLinkSession::kStartRequested);
        block(kFrames, sevenEight);
        EXPECT_EQ(s.lastQuantum, c.quantum);
        EXPECT_EQ(mNode->linkPlayState(), TransportLinkSession::kPlaying) << "alone: at once";
        EXPECT_EQ(mNode->linkPositions()[0], 0);

        mNode->setLinkPlayState(TransportLinkSession::kIdle);
        block(kFrames, sevenEight);
        s.peers = 1;
        s.timeline.originBeat += 0.3; // off the boundary
        mNode->setLinkPlayState(TransportLinkSession::kStartRequested);
        block(kFrames, sevenEight);
        EXPECT_EQ(mNode->linkPlayState(), TransportLinkSession::kStarting);
        EXPECT_LT(mNode->linkPositions()[kFrames - 1], 0);
        int blocks = 0;
        while (mNode->linkPlayState() == TransportLinkSession::kStarting && blocks < 1000) {
            block(kFrames, sevenEight);
            ++blocks;
        }
        EXPECT_EQ(mNode->linkPlayState(), TransportLinkSession::kPlaying);
        EXPECT_GE(mNode->linkPositions()[kFrames - 1], 0);
        mNode->setLinkPlayState(TransportLinkSession::kIdle);
    }
    setDefaultLaunchQuantization(kLaunchQuantizationBar);
}

// A requested tempo is set once, at the next block's time.
TEST_F(LinkNode, ATempoRequestIsCommittedWithTheNextBlock)
{
    FakeLinkSession& s = enable(120.0);
    block();
    const int commits = s.commits;
    mNode->handleMessage(m::kSetTempo, m::tempoPack(97.5).get());
    EXPECT_EQ(s.timeline.tempo, 120.0) << "not before the block";
    block();
    EXPECT_EQ(s.timeline.tempo, 97.5);
    EXPECT_EQ(s.commits, commits + 1);
    s.timeline.tempo = 120.0;
    block();
    EXPECT_EQ(s.timeline.tempo, 120.0) << "once";
}

// Enabling alone imposes the transport's tempo; with peers the session keeps
// its own. The start/stop switch reaches the session.
TEST_F(LinkNode, EnablingAloneImposesTheTempoAndWithPeersKeepsTheSessions)
{
    FakeLinkSession& s = enable(133.0, true);
    EXPECT_EQ(mSessions.created, 1);
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.startStopSync);
    EXPECT_EQ(s.timeline.tempo, 133.0);
    EXPECT_TRUE(mNode->isSessionEnabled());

    enable(97.5);
    EXPECT_EQ(mSessions.created, 1) << "the same session";
    EXPECT_EQ(s.timeline.tempo, 97.5) << "alone";
    EXPECT_FALSE(s.startStopSync);
    s.peers = 2;
    enable(140.0);
    EXPECT_EQ(s.timeline.tempo, 97.5) << "with peers";
    mHolder->setStartStopSync(true);
    EXPECT_TRUE(s.startStopSync);
}

// The peer count is reported when it changes; with start/stop sync a peer's
// start is report 5 only while the node is idle, a stop is report 6.
TEST_F(LinkNode, PeersAndAPeersStartAndStopAreReported)
{
    FakeLinkSession& s = enable(120.0, true);
    mNode->handleMessage(m::kStartStopSync, m::flagPack(true).get());
    s.peers = 2;
    block();
    block();
    auto seen = reports();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, m::kNumPeers);
    EXPECT_EQ(static_cast<int32_t>(seen[0].value), 2);

    s.timeline.playing = true;
    block();
    seen = reports();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, m::kStart) << "idle";
    s.timeline.playing = false;
    block();
    seen = reports();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, m::kStop);

    // Playing on its own request: the session's start is its own.
    mNode->setLinkPlayState(TransportLinkSession::kPlaying);
    s.timeline.playing = true;
    block();
    EXPECT_TRUE(reports().empty()) << "not idle";

    // The transport stops: the session is stopped with it.
    mNode->setLinkPlayState(TransportLinkSession::kIdle);
    block();
    EXPECT_FALSE(s.timeline.playing);
    seen = reports();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, m::kStop);

    // Without start/stop sync nothing of it is reported.
    mNode->handleMessage(m::kStartStopSync, m::flagPack(false).get());
    s.timeline.playing = true;
    block();
    EXPECT_TRUE(reports().empty());
}

// Switched off on the model thread while blocks still run: the blocks see no
// session, keep the last tempo and touch the old session no more; message 4
// resets the node and hands the session back, and then it is destroyed.
TEST_F(LinkNode, ASessionSwitchedOffWhileBlocksRunIsLetGoOf)
{
    FakeLinkSession& s = enable(133.0);
    startPlaying();
    for (int i = 0; i < 10; ++i)
        block();
    const double tempo = mNode->sessionTempo();
    const int captures = s.captures;
    platform::link::LinkSession* retired = mHolder->switchOff();
    ASSERT_EQ(retired, &s);
    EXPECT_FALSE(s.enabled);
    block();
    EXPECT_EQ(s.captures, captures);
    EXPECT_FALSE(mNode->isSessionEnabled());
    EXPECT_EQ(mNode->linkTempo()[0], tempo);
    EXPECT_EQ(mNode->linkTempo()[kFrames - 1], tempo);

    mNode->handleMessage(m::kDisable, m::sessionPack(retired).get());
    EXPECT_EQ(mNode->linkPlayState(), TransportLinkSession::kIdle);
    EXPECT_EQ(mNode->linkPositions()[0], -(int64_t{1} << 32));
    EXPECT_EQ(mNode->sessionTempo(), AbletonLinkComponentNode::kInitialTempo);
    const auto seen = reports();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, m::kSessionReleased);
    EXPECT_EQ(*mSessions.alive, 1);
    mHolder->releaseRetired(reinterpret_cast<void*>(seen[0].value));
    EXPECT_EQ(*mSessions.alive, 0);
    block();

    // A new enable makes a new session.
    enable(120.0);
    EXPECT_EQ(mSessions.created, 2);
    EXPECT_EQ(*mSessions.alive, 1);
}

// Packs of the wrong kind and a session that cannot be made change nothing.
TEST_F(LinkNode, BadPacksAndAFailingFactoryChangeNothing)
{
    mNode->handleMessage(m::kSetTempo, m::flagPack(true).get());
    mNode->handleMessage(m::kSetTempo, nullptr);
    mNode->handleMessage(m::kStartStopSync, m::tempoPack(1.0).get());
    mNode->handleMessage(m::kDisable, nullptr);
    EXPECT_FALSE(mNode->startStopSync());
    EXPECT_TRUE(reports().empty());

    platform::link::SessionHolder failing(
        [](double) -> std::unique_ptr<platform::link::LinkSession> { throw std::runtime_error("no network"); });
    failing.enable(120.0, false);
    EXPECT_EQ(failing.session(), nullptr);
    EXPECT_EQ(failing.switchOff(), nullptr);
    block();
    EXPECT_FALSE(mNode->isSessionEnabled());
}

} // namespace

namespace {

// The status record's Link tempo: the session tempo while the transport
// follows an enabled session, else 0.
TEST(LinkStatus, TheTransportAnswersTheSessionTempoOnlyWhileItFollowsLink)
{
    transport_rig::RigOptions options;
    options.withLink = true;
    transport_rig::TransportRig rig(options);
    rig.link.session = 97.5;
    EXPECT_EQ(rig.node().linkSessionTempo(), 0.0) << "host";
    rig.message(zrv::core::TransportNode::kSyncToLink);
    rig.block(256);
    EXPECT_EQ(rig.node().linkSessionTempo(), 97.5);
    rig.link.enabled = false;
    EXPECT_EQ(rig.node().linkSessionTempo(), 0.0) << "no session";
}

} // namespace
