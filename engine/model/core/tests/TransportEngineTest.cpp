// The transport's engine class against a recording node and a recording
// change recorder: every apply's message and pack, is_playing forwarded
// only once taken over, the start, stop and synchronisation requests (the
// Link component switched on and off, the requests refused without their
// component), the node's reports as changes and calls, unknown reports,
// reports for a transport that left its document, and the device's entry
// on the audio thread posting report 5 through the transport node.

#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/CoreLinkFixture.h"
#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/core/tests/TransportDocuments.h"
#include "engine/model/tests/ModelTests.h"
#include "engine/model/tests/RecordingRecorder.h"

#include "engine/model/core/transport/AbletonLinkComponent.h"
#include "engine/model/core/transport/Transport.h"
#include "engine/nodes/sequencing/TransportNode.h"
#include "testing/link/FakeLinkSession.h"
#include "zorva_core/AutomationWriteMode.h"
#include "zorva_core/TempoValueAtom.h"
#include "zorva_core/TransportClass.h"
#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_test/TestHolder.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeManager.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using zrv::core::Transport;
using zrv::core::TransportNode;
using zrv::core_test::documents::NodeFixture;
using zrv::core_test::documents::RecordingNode;
using zrv::core_test::documents::Seen;

// Property ids as they appear in the recorder's entries. kNumPeers belongs to the Link component,
// the other three to the transport, so an entry's id also tells which object changed.
constexpr int32_t kPlaybackStartTime = 2839, kRecord = 1088, kWriteArrangerAutomation = 2995, kNumPeers = 7280;
// Operation ids of the calls the transport makes to its client; call() turns them into the
// recorder's text.
constexpr int32_t kJumped = 3684, kStarting = 5808, kStarted = 5811, kStopped = 5810;

// The recorder of the client that serves the holder: objects below the
// holder are served, any other object (one that left it) is not.
class ServedRecorder {
public:
    // The lookup hook takes a plain function, so the holder and the recorder are parked in statics
    // where lookup() can reach them. Both are set before the hook is installed, so it can't run
    // with a null holder.
    explicit ServedRecorder(ostrel::core::ModelObject* holder)
    {
        sHolder = holder;
        sRecorder = &recorder;
        ostrel::core::setChangeRecorderLookup(&lookup);
    }
    // The hook goes first, then the pointers it reads. The holder is kept as a bare pointer, so
    // this object has to go before the holder is released.
    ~ServedRecorder()
    {
        ostrel::core::setChangeRecorderLookup(nullptr);
        sHolder = nullptr;
        sRecorder = nullptr;
    }
    // sRecorder points at this object's own recorder member, and the destructor clears the shared
    // statics; a copy would leave both wrong for the other one.
    ServedRecorder(const ServedRecorder&) = delete;
    ServedRecorder& operator=(const ServedRecorder&) = delete;

    // Swapping with an empty vector hands out the entries and clears the recorder in one step, so
    // each call returns what was recorded since the call before. There is no lock here: the tests
    // call it after onModel has returned.
    std::vector<std::string> take()
    {
        std::vector<std::string> entries;
        entries.swap(recorder.entries);
        return entries;
    }

    modeltests::RecordingRecorder recorder;

private:
    // Climbs from the object itself through its parents until it meets the holder. The holder's
    // transport is found after one step up; once removed, its parent is null, the climb ends and
    // it gets no recorder.
    static ostrel::core::ChangeRecorder* lookup(ostrel::core::ModelObject* object)
    {
        for (ostrel::core::ModelObject* o = object; o != nullptr; o = o->getParent())
            if (o == sHolder)
                return sRecorder;
        return nullptr;
    }
    // One pair for the whole process, so two ServedRecorders can't be alive together: the second
    // would replace the first's holder, and whichever is destroyed first would clear the pair for
    // both.
    static inline ostrel::core::ModelObject* sHolder = nullptr;
    static inline ostrel::core::ChangeRecorder* sRecorder = nullptr;
};

// The whole entry the recorder writes for a call, for comparing as text: call(kStarting) is "call
// 5808 0".
std::string call(int32_t operation) { return "call " + std::to_string(operation) + " 0"; }

// A seen message holds each value as 64 raw bits, so a double is compared by its bits and not
// within a tolerance: 1.5 is 0x3FF8000000000000.
int64_t bitsOf(double value) { return std::bit_cast<int64_t>(value); }

// The sample document's transport, served by a recorder, with a recording
// node of its own; its Link component gets one when a test asks.
class TransportEngine : public NodeFixture {
protected:
    // The base fixture comes first because onModel is its method. The recorder comes last, so
    // reading the document and attaching the node can't leave entries in it.
    void SetUp() override
    {
        NodeFixture::SetUp();
        onModel([this] {
            mHolder = zrv::core_test::documents::readAs<zrv::core_test::TestHolder>(
                zrv::core_test::transport::sampleDocument());
            ASSERT_NE(mHolder, nullptr);
            // Finds the transport by its place in the holder. With any object count but 14, Sample
            // leaves its pointers null and complete() is false, so a changed sample document stops
            // the set-up here.
            const zrv::core_test::transport::Sample s(mHolder.get());
            ASSERT_TRUE(s.complete());
            mTransport = s.transport;
            mNode = giveNode(mTransport, new RecordingNode(mTransport));
        });
        // A failed ASSERT inside the lambda leaves the lambda but not SetUp. This second check
        // ends SetUp as well, before a recorder is made for a holder that may be null.
        ASSERT_NE(mTransport, nullptr);
        mServed = std::make_unique<ServedRecorder>(mHolder.get());
    }
    // Runs in reverse: the recorder lets go of the holder, then each node is detached from its
    // owner and deleted, and the holder is released last. Releasing it earlier would leave the
    // owners in mOwnNodes dangling. The model objects are touched on the model thread.
    void TearDown() override
    {
        mServed.reset();
        onModel([this] {
            for (auto& [owner, node] : mOwnNodes) {
                owner->setNode(nullptr);
                delete node;
            }
            mOwnNodes.clear();
            mTransport = nullptr;
            mHolder = nullptr;
        });
        NodeFixture::TearDown();
    }

    // Looked up through mTransport on each use, so it needs the transport to be there; the tests
    // call it inside onModel.
    zrv::core::AbletonLinkComponent* link() const { return mTransport->getAbletonLinkComponent(); }

    SmartPtr<zrv::core_test::TestHolder> mHolder;
    // A bare pointer into mHolder's objects: it is good for as long as the holder, or a reference
    // of the test's own, keeps the transport.
    Transport* mTransport = nullptr;
    RecordingNode* mNode = nullptr;
    std::unique_ptr<ServedRecorder> mServed;
};

// What one message must carry: its id and up to two typed values.
struct Expected {
    int32_t id;
    // -1 means the message came without a pack, as in {8, -1, {}, {}} for "ready to start".
    int32_t count;
    // Runs parallel to values: expectSeen goes by the length of types and reads values at the same
    // index, so both lists need the same length.
    std::vector<int16_t> types;
    std::vector<int64_t> values;
};

// The count is asserted before the loop, so a message with too few values is reported and its
// slots are not read. The ASSERT returns from this helper only; the calling test goes on.
void expectSeen(const Seen& seen, const Expected& expected, const std::string& name)
{
    EXPECT_EQ(seen.id, expected.id) << name;
    ASSERT_EQ(seen.count, expected.count) << name;
    for (size_t i = 0; i < expected.types.size(); ++i) {
        EXPECT_EQ(seen.types[i], expected.types[i]) << name << " value " << i;
        EXPECT_EQ(seen.values[i], expected.values[i]) << name << " value " << i;
    }
}

// Short names for the argument types, as int16_t so that they fit Expected::types without a
// narrowing conversion.
constexpr int16_t kBool = engine::Arguments::BOOL, kDouble = engine::Arguments::DOUBLE, kInt = engine::Arguments::INT,
                  kInt64 = engine::Arguments::INT64;

// Each apply stores and posts its message with its pack, twice: the second
// time with the value it already holds.
TEST_F(TransportEngine, EveryApplyPostsItsMessageChangedOrNot)
{
    // The message is the one expected from both applies, since the second must post the same as
    // the first.
    struct Case {
        const char* name;
        std::function<void(Transport&)> apply;
        std::function<bool(const Transport&)> stored;
        Expected message;
    };
    // The playback start is the one value here sent in 32.32 fixed point: 2.75 beats times 2^32 is
    // 11 * 2^30. The other times travel as doubles. An int fills just the low 32 bits of its slot,
    // so INT32_MIN is expected as 2147483648 and not as a negative number.
    const std::vector<Case> cases = {
        {"playback_start_time",
         [](Transport& t) { t.applyPlaybackStartTime(2.75); },
         [](const Transport& t) { return t.getPlaybackStartTime() == 2.75; },
         {0, 1, {kInt64}, {int64_t{11} << 30}}},
        {"playback_start_time_in_seconds",
         [](Transport& t) { t.applyPlaybackStartTimeInSeconds(1.5); },
         [](const Transport& t) { return t.getPlaybackStartTimeInSeconds() == 1.5; },
         {1, 1, {kDouble}, {bitsOf(1.5)}}},
        {"playback_stop_after_duration",
         [](Transport& t) { t.applyPlaybackStopAfterDuration(8.0); },
         [](const Transport& t) { return t.getPlaybackStopAfterDuration() == 8.0; },
         {2, 1, {kDouble}, {bitsOf(8.0)}}},
        {"loop_start_time_in_seconds",
         [](Transport& t) { t.applyLoopStartTimeInSeconds(0.25); },
         [](const Transport& t) { return t.getLoopStartTimeInSeconds() == 0.25; },
         {3, 1, {kDouble}, {bitsOf(0.25)}}},
        {"record",
         [](Transport& t) { t.applyRecord(true); },
         [](const Transport& t) { return t.getRecord(); },
         {12, 1, {kBool}, {1}}},
        {"overdub_when_recording",
         [](Transport& t) { t.applyOverdubWhenRecording(false); },
         [](const Transport& t) { return !t.getOverdubWhenRecording(); },
         {13, 1, {kBool}, {0}}},
        {"overdub_playing_launcher_clips",
         [](Transport& t) { t.applyOverdubPlayingLauncherClips(true); },
         [](const Transport& t) { return t.getOverdubPlayingLauncherClips(); },
         {14, 1, {kBool}, {1}}},
        {"punch_in",
         [](Transport& t) { t.applyPunchIn(false); },
         [](const Transport& t) { return !t.getPunchIn(); },
         {15, 1, {kBool}, {0}}},
        {"punch_out",
         [](Transport& t) { t.applyPunchOut(true); },
         [](const Transport& t) { return t.getPunchOut(); },
         {16, 1, {kBool}, {1}}},
        {"automation_write_mode",
         [](Transport& t) { t.applyAutomationWriteMode(zrv::core::AutomationWriteMode::write()); },
         [](const Transport& t) { return t.getAutomationWriteMode() == zrv::core::AutomationWriteMode::write(); },
         {18, 1, {kInt}, {2}}},
        {"pre_roll_on_transport_start",
         [](Transport& t) { t.applyPreRollOnTransportStart(INT32_MIN); },
         [](const Transport& t) { return t.getPreRollOnTransportStart() == INT32_MIN; },
         {19, 1, {kInt}, {int64_t{0x80000000}}}}, // the slot's raw 32 bits
        {"write_arranger_automation",
         [](Transport& t) { t.applyWriteArrangerAutomation(true); },
         [](const Transport& t) { return t.getWriteArrangerAutomation(); },
         {20, 1, {kBool}, {1}}},
        {"write_clip_launcher_automation",
         [](Transport& t) { t.applyWriteClipLauncherAutomation(true); },
         [](const Transport& t) { return t.getWriteClipLauncherAutomation(); },
         {21, 1, {kBool}, {1}}},
        // The stored quantized flag, which the user interface set apart.
        {"queued_arranger_launch_position",
         [](Transport& t) {
             // Has to come before the position, whose message carries the stored flag as its
             // second value. Applying the flag posts nothing itself: two runs of this lambda must
             // give two messages, not four.
             t.applyQueuedArrangerLaunchPositionIsQuantized(false);
             t.applyQueuedArrangerLaunchPosition(12.5);
         },
         [](const Transport& t) { return t.getQueuedArrangerLaunchPosition() == 12.5; },
         {22, 2, {kDouble, kBool}, {bitsOf(12.5), 0}}},
    };
    // The cases share one transport, and take() empties the node after each, so a message too many
    // is reported under the case that sent it.
    for (const Case& c : cases) {
        onModel([&] {
            c.apply(*mTransport);
            EXPECT_TRUE(c.stored(*mTransport)) << c.name;
            c.apply(*mTransport);
        });
        block();
        const std::vector<Seen> seen = mNode->take();
        // Asserted, because the next two lines index both messages.
        ASSERT_EQ(seen.size(), 2u) << c.name;
        expectSeen(seen[0], c.message, c.name);
        expectSeen(seen[1], c.message, std::string(c.name) + " (unchanged)");
    }
    // Nothing takes from the recorder during the loop, so an entry left by any of the cases would
    // show up here.
    EXPECT_TRUE(mServed->take().empty()) << "an apply records nothing";
}

// Beats beyond the 32.32 range saturate; a negative start truncates
// towards zero.
TEST_F(TransportEngine, ThePlaybackStartSaturatesAndTruncates)
{
    // Scaled by 2^32, both 1e300 values lie far outside an int64 and end at its limits. -2^-33
    // becomes -0.5, which truncates to 0; rounding down would give -1.
    onModel([&] {
        mTransport->applyPlaybackStartTime(1e300);
        mTransport->applyPlaybackStartTime(-1e300);
        mTransport->applyPlaybackStartTime(-0x1p-33);
    });
    block();
    const std::vector<Seen> seen = mNode->take();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].values[0], INT64_MAX);
    EXPECT_EQ(seen[1].values[0], INT64_MIN);
    EXPECT_EQ(seen[2].values[0], 0) << "half a 2^-32 beat below zero";
}

// A transport without a node stores and sends nothing.
TEST_F(TransportEngine, WithoutANodeTheValueIsOnlyStored)
{
    onModel([&] {
        // Made from its class and put in no document, so it has neither a node nor a parent. The
        // local reference releases it on the model thread when the lambda ends.
        const auto bare = modeltests::makeAs<Transport>(zrv::core::ZorvaCoreModule::instance()->getTransportClass());
        bare->applyRecord(true);
        bare->applyPlaybackStartTime(4.0);
        bare->applyQueuedArrangerLaunchPosition(2.0);
        bare->transportReadyToStart();
        bare->requestTransportStop();
        EXPECT_TRUE(bare->getRecord());
        EXPECT_EQ(bare->getPlaybackStartTime(), 4.0);
        // Read in the same model-thread step as the calls, before block() could empty the queue,
        // so a message that was queued and later dropped would be noticed too.
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
    });
    block();
    // The sample's transport has a node; a message from the bare one must not turn up there
    // either.
    EXPECT_TRUE(mNode->take().empty());
}

// is_playing reaches the node only once a preview transport took the
// transport over; before, it is stored only.
TEST_F(TransportEngine, IsPlayingIsForwardedOnlyAfterTheTakeOver)
{
    // The flag is off until something sets it, so the apply below changes the value and posts no
    // message.
    onModel([&] {
        EXPECT_FALSE(mTransport->isForwardingIsPlaying());
        mTransport->applyIsPlaying(true);
        EXPECT_TRUE(mTransport->getIsPlaying());
    });
    block();
    EXPECT_TRUE(mNode->take().empty());
    onModel([&] {
        // Switching the forwarding on doesn't send the value already stored: the two messages
        // expected below are those of the two applies.
        mTransport->setForwardIsPlaying(true);
        mTransport->applyIsPlaying(false);
        mTransport->applyIsPlaying(true);
    });
    block();
    const std::vector<Seen> seen = mNode->take();
    ASSERT_EQ(seen.size(), 2u);
    expectSeen(seen[0], {9, 1, {kBool}, {0}}, "stop");
    expectSeen(seen[1], {9, 1, {kBool}, {1}}, "play");
}

// Ready to start and stop are messages 8 and 4 without a pack; a start
// request without an engine's device is answered at once.
TEST_F(TransportEngine, TheHandshakesMessagesAndTheImmediateAnswer)
{
    onModel([&] {
        mTransport->requestTransportStart();
        mTransport->transportReadyToStart();
        mTransport->requestTransportStop();
    });
    block();
    const std::vector<Seen> seen = mNode->take();
    // Three requests but two messages: with no device the start request posts nothing to the node,
    // and its answer is the transport_starting call found in the recorder.
    ASSERT_EQ(seen.size(), 2u);
    expectSeen(seen[0], {8, -1, {}, {}}, "ready to start");
    expectSeen(seen[1], {4, -1, {}, {}}, "stop");
    EXPECT_EQ(mServed->take(), std::vector<std::string>{call(kStarting)});
}

// Host and MIDI clock switch the Link component off (num_peers 0 recorded,
// its node's message 4); Link switches it on with the tempo; each request
// leaves its source behind.
TEST_F(TransportEngine, TheSynchronisationRequestsSwitchTheLinkComponent)
{
    RecordingNode* linkNode = nullptr;
    testing_link::FakeSessions sessions;
    onModel([&] {
        // Set before the first request, so that the session the component enables is the fake one
        // the test can inspect through sessions.made.
        link()->setSessionHolder(sessions.holder());
        // The raw setter leaves no entry in the recorder, so the 3 isn't part of what take()
        // returns below, just the 0 that the request records.
        link()->setNumPeersRaw(3);
        linkNode = giveNode(link(), new RecordingNode(link()));
        // A tempo of the test's own choosing, found again in the Link node's message and in the
        // session's timeline.
        mTransport->getTempo()->applyValue(133.0);
    });
    const std::string peersZero = "int32 " + std::to_string(kNumPeers) + " 0";

    onModel([&] { mTransport->requestSynchronizeToAbletonLink(); });
    block();
    onModel([&] { EXPECT_EQ(mTransport->getRequestedSyncSource(), Transport::kSyncLink); });
    EXPECT_EQ(mServed->take(), std::vector<std::string>{peersZero});
    std::vector<Seen> seen = linkNode->take();
    ASSERT_EQ(seen.size(), 1u);
    expectSeen(seen[0], {3, 1, {kDouble}, {bitsOf(133.0)}}, "Link on");
    ASSERT_NE(sessions.made, nullptr);
    EXPECT_TRUE(sessions.made->enabled) << "enabled on the model thread, before the message";
    EXPECT_EQ(sessions.made->timeline.tempo, 133.0);
    seen = mNode->take();
    // The single message also shows that the tempo applied above sent none of its own to the
    // transport's node.
    ASSERT_EQ(seen.size(), 1u);
    expectSeen(seen[0], {26, -1, {}, {}}, "sync to Link");

    // The sample transport has no MIDI clock slave: refused, logged.
    std::string text;
    {
        // Catches what is written to stderr while it is in scope. The text is copied out before
        // the scope ends, and the braces keep later output from being caught.
        const zrv::core_test::link::StderrFile reports;
        onModel([&] { mTransport->requestSynchronizeToMidiClockBeat(); });
        text = reports.text();
    }
    EXPECT_NE(text.find("request_synchronize_to_midi_clock_beat"), std::string::npos) << text;
    block();
    // A refused request must leave no trace: no message on either node, no recorded change, and
    // the Link source still in place.
    EXPECT_TRUE(mNode->take().empty());
    EXPECT_TRUE(linkNode->take().empty());
    EXPECT_TRUE(mServed->take().empty());
    onModel([&] { EXPECT_EQ(mTransport->getRequestedSyncSource(), Transport::kSyncLink) << "unchanged"; });

    onModel([&] {
        // Back to a value other than 0, so that the 0 read after the host request is that
        // request's doing and not a leftover of the Link request.
        link()->setNumPeersRaw(2);
        mTransport->requestSynchronizeToHost();
    });
    block();
    onModel([&] {
        EXPECT_EQ(mTransport->getRequestedSyncSource(), Transport::kSyncHost);
        EXPECT_EQ(link()->getNumPeers(), 0);
    });
    EXPECT_EQ(mServed->take(), std::vector<std::string>{peersZero});
    seen = mNode->take();
    ASSERT_EQ(seen.size(), 1u);
    expectSeen(seen[0], {24, -1, {}, {}}, "sync to host");
    seen = linkNode->take();
    ASSERT_EQ(seen.size(), 1u);
    // The model switches the session off but doesn't destroy it. It hands the pointer to the node,
    // which gives it back with report 8 when it has let go; the next test plays that part.
    expectSeen(seen[0],
               {4, 1, {engine::Arguments::POINTER}, {static_cast<int64_t>(reinterpret_cast<intptr_t>(sessions.made))}},
               "Link off, with the session it switched off");
    EXPECT_FALSE(sessions.made->enabled);
    EXPECT_EQ(*sessions.alive, 1) << "kept until the node lets go";
}

// The Link node's reports: 2 records num_peers, 5 and 6 are the transport's
// own start and stop requests, 8 destroys the session the node let go of;
// others are ignored.
TEST_F(TransportEngine, TheLinkNodesReportsReachTheModel)
{
    testing_link::FakeSessions sessions;
    onModel([&] {
        link()->setSessionHolder(sessions.holder());
        giveNode(link(), new RecordingNode(link()));
        // Makes and enables the session directly, without a request through the transport, so
        // neither the recorder nor the transport's node has anything from it.
        link()->enableSession(120.0);
    });
    block();
    // Makes sure there is a session to destroy; without it the count of 0 at the end would prove
    // nothing.
    ASSERT_EQ(*sessions.alive, 1);
    onModel([&] {
        link()->receiveNodeMessage(2, engine::Arguments::makeInt(3).get());
        link()->receiveNodeMessage(99, nullptr);
        // Reports 5 and 6 take the same way as the transport's own requests: with no device the
        // start is answered at once by a transport_starting call, and the stop becomes message 4
        // on the transport's node.
        link()->receiveNodeMessage(5, nullptr);
        link()->receiveNodeMessage(6, nullptr);
        EXPECT_EQ(link()->getNumPeers(), 3);
    });
    block();
    EXPECT_EQ(mServed->take(),
              (std::vector<std::string>{"int32 " + std::to_string(kNumPeers) + " 3", call(kStarting)}));
    const std::vector<Seen> seen = mNode->take();
    ASSERT_EQ(seen.size(), 1u);
    expectSeen(seen[0], {4, -1, {}, {}}, "the transport's stop");

    // Switching off alone keeps the session; report 8 with its pointer destroys it. From then on
    // sessions.made dangles, so the test reads just the separate alive count.
    onModel([&] {
        link()->switchOff();
        link()->receiveNodeMessage(8, engine::Arguments::makePointer(sessions.made).get());
    });
    EXPECT_EQ(*sessions.alive, 0);
}

// A Link component without a node still has num_peers recorded as 0, and
// the transport's node still gets message 26.
TEST_F(TransportEngine, ALinkComponentWithoutANodeStillSwitchesTheTransport)
{
    onModel([&] {
        // SetUp gives a node to the transport alone. This checks that premise, since with a node
        // on the Link component the test would cover a different case.
        ASSERT_EQ(link()->getNode(), nullptr);
        mTransport->requestSynchronizeToAbletonLink();
    });
    block();
    EXPECT_EQ(mServed->take(), std::vector<std::string>{"int32 " + std::to_string(kNumPeers) + " 0"});
    const std::vector<Seen> seen = mNode->take();
    ASSERT_EQ(seen.size(), 1u);
    expectSeen(seen[0], {26, -1, {}, {}}, "sync to Link");
}

// Without a Link component the Link request is logged and ignored: the
// transport stays on its previous source.
TEST_F(TransportEngine, ALinkRequestWithoutALinkComponentIsRefused)
{
    Transport* bare = nullptr;
    RecordingNode* node = nullptr;
    onModel([&] {
        const auto made = modeltests::makeAs<Transport>(zrv::core::ZorvaCoreModule::instance()->getTransportClass());
        bare = made.get();
        // The local reference ends with the lambda, while later steps still use the transport; the
        // entry in mObjects keeps it.
        mObjects.emplace_back(bare);
        node = giveNode(bare, new RecordingNode(bare));
        // Gives the transport a known source to stay on. It also shows that the host request,
        // unlike the Link request, works without a Link component.
        bare->requestSynchronizeToHost();
    });
    std::string text;
    {
        const zrv::core_test::link::StderrFile reports;
        onModel([&] { bare->requestSynchronizeToAbletonLink(); });
        text = reports.text();
    }
    EXPECT_EQ(modeltests::lineCount(text), 1u) << text;
    EXPECT_NE(text.find("request_synchronize_to_ableton_link without a Link component"), std::string::npos) << text;
    block();
    const std::vector<Seen> seen = node->take();
    ASSERT_EQ(seen.size(), 1u) << "only the host request";
    EXPECT_EQ(seen[0].id, 24);
    onModel([&] { EXPECT_EQ(bare->getRequestedSyncSource(), Transport::kSyncHost); });
}

// The reports become the recording setters' changes and the senders'
// calls; a report of an unknown id, or with a pack of the wrong kind,
// changes nothing.
TEST_F(TransportEngine, ReportsBecomeChangesAndCalls)
{
    struct Case {
        const char* name;
        int32_t kind;
        // A plain function pointer, which the captureless lambdas below convert to. The pack is
        // built when the case runs, not when the table is made.
        engine::ArgumentsPtr (*pack)();
        // Empty for a report that must be ignored.
        std::vector<std::string> recorded;
    };
    // 5 * 2^31 in 32.32 fixed point is 2.5 beats, which is recorded as "double 2839 2.500000". The
    // ignored reports come last, after the good ones have stored their values.
    const std::vector<Case> cases = {
        {"playback start",
         0,
         [] { return engine::Arguments::makeInt64(int64_t{5} << 31); },
         {"double " + std::to_string(kPlaybackStartTime) + " 2.500000"}},
        {"starting", 5, [] { return engine::ArgumentsPtr(); }, {call(kStarting)}},
        {"started", 6, [] { return engine::ArgumentsPtr(); }, {call(kStarted)}},
        {"stopped", 7, [] { return engine::ArgumentsPtr(); }, {call(kStopped)}},
        {"record", 10, [] { return engine::Arguments::makeBool(true); }, {"bool " + std::to_string(kRecord) + " true"}},
        {"write arranger automation",
         11,
         [] { return engine::Arguments::makeBool(true); },
         {"bool " + std::to_string(kWriteArrangerAutomation) + " true"}},
        {"jumped to the queued position", 23, [] { return engine::ArgumentsPtr(); }, {call(kJumped)}},
        {"unknown", 99, [] { return engine::Arguments::makeBool(true); }, {}},
        {"unknown without a pack", -1, [] { return engine::ArgumentsPtr(); }, {}},
        {"playback start without a pack", 0, [] { return engine::ArgumentsPtr(); }, {}},
        {"record as a double", 10, [] { return engine::Arguments::makeDouble(1.0); }, {}},
    };
    for (const Case& c : cases) {
        onModel([&] {
            // The local keeps the pack until the call returns; receiveNodeMessage is lent a bare
            // pointer.
            const engine::ArgumentsPtr pack = c.pack();
            mTransport->receiveNodeMessage(c.kind, pack.get());
        });
        // No block() is needed first: the change or call is recorded within receiveNodeMessage
        // itself.
        EXPECT_EQ(mServed->take(), c.recorded) << c.name;
    }
    onModel([&] {
        // Still the 2.5 of the first case, so the later playback start report without a pack
        // didn't reset it.
        EXPECT_EQ(mTransport->getPlaybackStartTime(), 2.5);
        EXPECT_TRUE(mTransport->getRecord());
        EXPECT_TRUE(mTransport->getWriteArrangerAutomation());
    });
    block();
    EXPECT_TRUE(mNode->take().empty()) << "reports send no messages";
}

// A transport that has left its document finds no client: its reports are
// dropped and change nothing.
TEST_F(TransportEngine, ReportsForATransportThatLeftItsDocumentAreDropped)
{
    SmartPtr<Transport> gone;
    onModel([&] {
        // Takes a reference before the removal, so that the transport outlives the holder's hold
        // on it and mTransport stays usable.
        gone = SmartPtr<Transport>(mTransport);
        mHolder->removeObject(mTransport, 1, false);
        // With no parent the recorder lookup ends without reaching the holder, which is what makes
        // this transport unserved.
        ASSERT_EQ(mTransport->getParent(), nullptr);
        // Each report carries a value other than the stored one: 7 beats against the sample's 16,
        // and true against false. One that got through would show in the checks below.
        for (const int32_t kind : {0, 10, 11}) {
            const engine::ArgumentsPtr pack =
                kind == 0 ? engine::Arguments::makeInt64(int64_t{7} << 32) : engine::Arguments::makeBool(true);
            mTransport->receiveNodeMessage(kind, pack.get());
        }
        for (const int32_t kind : {5, 6, 7, 23})
            mTransport->receiveNodeMessage(kind, nullptr);
        EXPECT_EQ(mTransport->getPlaybackStartTime(), 16.0);
        EXPECT_FALSE(mTransport->getRecord());
        EXPECT_FALSE(mTransport->getWriteArrangerAutomation());
    });
    EXPECT_TRUE(mServed->take().empty());
    // Does TearDown's work on the nodes early. The holder no longer keeps the transport, so it may
    // be destroyed when gone is cleared, and its node has to be detached before that. The emptied
    // list then gives TearDown nothing to visit.
    onModel([&] {
        for (auto& [owner, node] : mOwnNodes) {
            owner->setNode(nullptr);
            delete node;
        }
        mOwnNodes.clear();
        gone = nullptr;
        mTransport = nullptr;
    });
}

// The transport as a host-transport device holds it: on the audio thread
// its start announcement travels as report 5 through the transport node,
// and it finds that node once attached.
TEST(TransportHostModel, TheDevicesAnnouncementTravelsAsReport5)
{
    // This test doesn't use NodeFixture, so it prepares the allocator and the model itself before
    // reading the document into objects.
    base::core::initPoolAllocator();
    zrv::core_test::testModel();
    SmartPtr<zrv::core_test::TestHolder> holder =
        zrv::core_test::documents::readAs<zrv::core_test::TestHolder>(zrv::core_test::transport::sampleDocument());
    ASSERT_NE(holder, nullptr);
    // A document with a thread of its own. The holder becomes its root before the thread starts.
    const SmartPtr<ostrel::core::DefaultObjectManager> document(new ostrel::core::DefaultObjectManager());
    document->setRootObject(holder.get());
    document->getThread()->start();
    // Runs f on the document's thread and waits for it, which is why the lambdas can capture the
    // test's locals by reference and the test can read the results straight afterwards.
    const auto onModel = [&](const std::function<void()>& f) {
        ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) { f(); });
        document->syncExec(action);
    };
    std::unique_ptr<engine::NodeManager> nodes;
    Transport* transport = nullptr;
    TransportNode* node = nullptr;
    std::unique_ptr<ServedRecorder> served;
    onModel([&] {
        nodes = std::make_unique<engine::NodeManager>(document.get());
        transport = zrv::core_test::transport::Sample(holder.get()).transport;
        ASSERT_NE(transport, nullptr);
        EXPECT_EQ(transport->hostTransportModel().findTransportNode(), nullptr) << "no node yet";
        // The transport's real node and not a RecordingNode, since the report has to travel
        // through it. The test deletes it itself at the end.
        node = dynamic_cast<TransportNode*>(transport->provideNode());
        served = std::make_unique<ServedRecorder>(holder.get());
    });
    ASSERT_NE(node, nullptr);
    // Stands in for the audio thread: the device's calls come from a thread other than the
    // document's.
    std::thread audio([&] {
        engine::HostTransportModel& model = transport->hostTransportModel();
        // The cast turns the node into the base type that findTransportNode returns, so the two
        // pointers are compared at the same address.
        EXPECT_EQ(model.findTransportNode(), static_cast<engine::HostTransportNode*>(node));
        model.transportStarting();
    });
    // Joined before the drain, so the report is already queued when the queue is emptied;
    // otherwise the drain could run too early and the recorder would stay empty.
    audio.join();
    // The announcement gets to the model here: the drain delivers report 5 to the transport, which
    // turns it into the transport_starting call.
    onModel([&] { nodes->drainOnModelThread(); });
    EXPECT_EQ(served->take(), std::vector<std::string>{call(kStarting)});
    // The order matters: the recorder lets go of the holder, the node is detached while its
    // transport still exists and then deleted, and the node manager goes after the node. All of it
    // runs on the document's thread, so the shutdown has to come after.
    onModel([&] {
        served.reset();
        transport->setNode(nullptr);
        delete node;
        holder = nullptr;
        nodes.reset();
    });
    document->shutdownAndWait();
}

} // namespace
