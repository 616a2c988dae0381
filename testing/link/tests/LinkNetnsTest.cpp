// The Link component's node on a real session against the probe peer, in a
// network namespace of its own (run-in-netns.sh): discovery, the tempo both
// ways, the phase at three quanta, start and stop shared, and the switch-off.
// Blocks run in real time on the test's thread with wall-clock host times.
#include "engine/nodes/sequencing/AbletonLinkComponentMessages.h"
#include "engine/nodes/sequencing/AbletonLinkComponentNode.h"
#include "engine/nodes/sequencing/MusicalTime.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/FixedPoint.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/NodeOwner.h"

#include "platform/link/LinkSession.h"
#include "testing/link/ProbePeer.h"

#include "base/core/system/Clock.h"
#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using zrv::core::AbletonLinkComponentNode;
using zrv::core::TransportLinkSession;
namespace m = zrv::core::link_messages;
using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr int32_t kFrames = 480; // 10 ms

class Reports final : public engine::NodeOwner {
public:
    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
    void receiveNodeMessage(int32_t kind, engine::Arguments*) override { kinds.push_back(kind); }
    std::vector<int32_t> kinds;
};

class LinkNetns : public ::testing::Test {
protected:
    LinkNetns() : mProbe(testing_link::probePath())
    {
        base::core::initPoolAllocator();
        mHolder = std::make_shared<platform::link::SessionHolder>();
        mNode = std::make_unique<AbletonLinkComponentNode>(&mReports, mHolder, false, nullptr);
        mTime.clear();
        mTime.sampleRate = kRate;
        mTime.sampleRateReciprocal = 1.0 / kRate;
    }
    ~LinkNetns() override
    {
        mNode.reset();
        mManager.drainOnModelThread();
    }

    void enable(double tempo, bool startStopSync = false)
    {
        mHolder->enable(tempo, startStopSync);
        mNode->handleMessage(m::kEnable, m::tempoPack(tempo).get());
        mNode->handleMessage(m::kStartStopSync, m::flagPack(startStopSync).get());
    }
    // One block now.
    void block()
    {
        mTime.frames = kFrames;
        mTime.hostTime = static_cast<int64_t>(base::core::currentTimeNanos(true));
        mNode->syncTransportToLink(mTime, 0, mEntry);
        mManager.drainOnModelThread();
    }
    // Blocks every 10 ms until done() or the deadline.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            block();
            if (done())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    void runFor(std::chrono::milliseconds span)
    {
        runUntil([] { return false; }, span);
    }
    // The node's beat now, from the last block's end and its tempo.
    double nodeBeatNow() const
    {
        // Host times are wall-clock nanoseconds since 1601 as int64 (they
        // wrap); only differences count.
        const int64_t now = static_cast<int64_t>(base::core::currentTimeNanos(true));
        const double sinceEnd =
            static_cast<double>(engine::wrappingSubtract(now, mTime.hostTime)) - kFrames * 1e9 / kRate;
        return static_cast<double>(mNode->linkPositions()[kFrames]) / 4294967296.0 +
               sinceEnd * 1e-9 * mNode->sessionTempo() / 60.0;
    }

    testing_link::ProbePeer mProbe;
    engine::NodeManager mManager{nullptr};
    Reports mReports;
    std::shared_ptr<platform::link::SessionHolder> mHolder;
    std::unique_ptr<AbletonLinkComponentNode> mNode;
    engine::BlockTimeInfo mTime;
    engine::TimeSignatureEntry mEntry;
};

// The two find each other and agree on one tempo (whichever session's); a
// tempo request reaches the probe, and the probe's tempo is followed.
TEST_F(LinkNetns, PeersFindEachOtherAndTheTempoTravelsBothWays)
{
    enable(133.0);
    ASSERT_TRUE(runUntil([&] { return mHolder->session()->numPeers() == 1; }, 5s)) << "no peer within 5 s";
    // One tempo for both, whichever session's it is.
    double probeTempo = 0.0;
    ASSERT_TRUE(runUntil(
        [&] {
            const auto r = mProbe.report();
            probeTempo = r ? r->tempo : 0.0;
            return std::fabs(mNode->sessionTempo() - probeTempo) < 0.01;
        },
        5s))
        << mNode->sessionTempo() << " against " << probeTempo;
    ASSERT_FALSE(mReports.kinds.empty());
    EXPECT_EQ(mReports.kinds.front(), m::kNumPeers);

    mNode->handleMessage(m::kSetTempo, m::tempoPack(140.0).get());
    bool reached = false;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!reached && std::chrono::steady_clock::now() < end) {
        block();
        const auto r = mProbe.report();
        reached = r && std::fabs(r->tempo - 140.0) < 1e-3;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(reached) << "the probe did not see 140 within 5 s";

    ASSERT_EQ(mProbe.ask("tempo 97.5"), "ok");
    EXPECT_TRUE(runUntil([&] { return std::fabs(mNode->sessionTempo() - 97.5) < 0.01; }, 5s)) << mNode->sessionTempo();
    runFor(1000ms);
    EXPECT_NEAR(mNode->sessionTempo(), 97.5, 0.01);
}

// At quanta 4 (4/4), 3.5 (7/8 on the bar grid) and 1 (grid off) the node's
// phase matches the probe's within 0.01 beat.
TEST_F(LinkNetns, ThePhaseMatchesTheProbesAtEachQuantum)
{
    enable(120.0);
    ASSERT_TRUE(runUntil([&] { return mHolder->session()->numPeers() == 1; }, 5s));
    struct Case {
        uint32_t word;
        int32_t quantization;
        double quantum;
    };
    // 7/8: numerator 7, denominator 2^3, grid code 4.
    const uint32_t sevenEight = (7u << 26) | (3u << 4) | 4u;
    for (const Case c : {Case{engine::TimeSignature::kDefault, zrv::core::kLaunchQuantizationBar, 4.0},
                         Case{0, zrv::core::kLaunchQuantizationBar, 3.5},
                         Case{engine::TimeSignature::kDefault, zrv::core::kLaunchQuantizationOff, 1.0}}) {
        SCOPED_TRACE(c.quantum);
        zrv::core::setDefaultLaunchQuantization(c.quantization);
        mEntry = engine::TimeSignatureEntry{};
        if (c.word == 0)
            mEntry.word = sevenEight;
        ASSERT_EQ(zrv::core::linkQuantumFromTimeSignature(mEntry), c.quantum);
        ASSERT_EQ(mProbe.ask("quantum " + std::to_string(c.quantum)), "ok");
        runFor(1500ms);
        double worst = 0.0;
        for (int i = 0; i < 20; ++i) {
            block();
            const double before = nodeBeatNow();
            const auto r = mProbe.report();
            const double after = nodeBeatNow();
            ASSERT_TRUE(r);
            const double ours = std::fmod(std::fmod((before + after) / 2.0, c.quantum) + c.quantum, c.quantum);
            double d = std::fabs(ours - r->phase);
            d = std::min(d, c.quantum - d);
            worst = std::max(worst, d);
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_LT(worst, 0.01);
    }
    zrv::core::setDefaultLaunchQuantization(zrv::core::kLaunchQuantizationBar);
}

// With start/stop synchronisation the probe's start is report 5 while the
// node is idle; the node's stop (the transport's) stops the probe; the
// switch-off leaves the session with no peers for the probe.
TEST_F(LinkNetns, StartAndStopAreSharedAndTheSwitchOffLeavesTheSession)
{
    ASSERT_EQ(mProbe.ask("startstop 1"), "ok");
    enable(120.0, true);
    ASSERT_TRUE(runUntil([&] { return mHolder->session()->numPeers() == 1; }, 5s));
    mReports.kinds.clear();
    ASSERT_EQ(mProbe.ask("start"), "ok");
    EXPECT_TRUE(runUntil(
        [&] {
            for (int32_t k : mReports.kinds)
                if (k == m::kStart)
                    return true;
            return false;
        },
        5s));

    // The transport plays, then stops.
    mNode->setLinkPlayState(TransportLinkSession::kStartRequested);
    ASSERT_TRUE(runUntil([&] { return mNode->linkPlayState() == TransportLinkSession::kPlaying; }, 10s));
    mNode->setLinkPlayState(TransportLinkSession::kIdle);
    bool stopped = false;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!stopped && std::chrono::steady_clock::now() < end) {
        block();
        const auto r = mProbe.report();
        stopped = r && !r->playing;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(stopped) << "the probe still plays";

    platform::link::LinkSession* retired = mHolder->switchOff();
    mNode->handleMessage(m::kDisable, m::sessionPack(retired).get());
    block();
    mHolder->releaseRetired(retired);
    bool alone = false;
    const auto end2 = std::chrono::steady_clock::now() + 10s;
    while (!alone && std::chrono::steady_clock::now() < end2) {
        const auto r = mProbe.report();
        alone = r && r->peers == 0;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(alone) << "the probe still sees the engine";
}

} // namespace
