// The transport, launcher-matrix, tonal-space, event and timeline model
// through the link: the stand-in peer serves testing/data/transport-model.json
// from the peer side of the schema; the engine mirrors it in its own classes
// with the defaults filled and writes it back equal, refuses changes of the
// members it writes itself or that are fixed at creation, moves a launcher
// clip between slots without deleting it, records its own changes and calls
// as their coalescing says, and drops the calls of an object that left its
// document.

#include "engine/model/core/tests/CoreLinkFixture.h"
#include "engine/model/core/tests/TransportDocuments.h"

#include "testing/peer/Requests.h"

#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/timeline/ArrangementAutomationTimeline.h"
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/model/core/transport/AbletonLinkComponent.h"
#include "engine/model/core/transport/Groove.h"
#include "engine/model/core/transport/TimeSignatureValueAtom.h"
#include "engine/model/core/transport/Transport.h"
#include "zorva_core/GrooveEnabledValueAtom.h"
#include "zorva_core/TempoValueAtom.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/requests/ObjectChangeRequest.h"
#include "ostrel/protocol/values/BoolProtocolValue.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ModelObject;
using zrv::core_test::link::CoreLink;
using zrv::core_test::transport::Sample;
namespace build = standin::build;
namespace proto = ostrel::protocol;

// Object ids of the served document.
constexpr int32_t kHolder = 1, kTransport = 6, kTimeSignature = 8, kGroove = 10, kLink = 20, kMetronome = 22;
constexpr int32_t kFullSlot = 37, kClip = 38, kEmptySlot = 69;
// Member ids.
constexpr int32_t kObjects = 9031, kTempo = 529, kPlaybackStartTime = 2839, kNumPeers = 7280, kEnabled = 252;
constexpr int32_t kRecord = 1088, kWriteArrangerAutomation = 2995, kPunchOut = 2102, kSlotClip = 576;
constexpr int32_t kMetronomeLevel = 455, kQuantum = 7138;
// Operation ids.
constexpr int32_t kAutomationPlayback = 7397, kTransportStarted = 5811;

class TransportLink : public CoreLink {
protected:
    void SetUp() override { serve(zrv::core_test::transport::sampleDocument()); }

    void onSample(const std::function<void(const Sample&)>& f)
    {
        onEngine([&](ModelObject* root) {
            const Sample sample(root);
            ASSERT_TRUE(sample.complete());
            f(sample);
        });
    }
};

TEST_F(TransportLink, TheDocumentIsMirroredInItsOwnClassesAndWrittenBackWithTheDefaultsFilled)
{
    onSample([](const Sample& s) {
        EXPECT_EQ(s.transport->getCurrentTimeline(), s.arrangement);
        EXPECT_NE(dynamic_cast<zrv::core::AbletonLinkComponent*>(s.transport->getAbletonLinkComponent()), nullptr);
        EXPECT_EQ(s.transport->getPlaybackStartTime(), 16.0);
        EXPECT_EQ(s.slots->getSlotCount(), 2u);
        EXPECT_EQ(s.slots->getSlot(0)->getClip()->getParent(), s.slots->getSlot(0));
        EXPECT_EQ(s.track->getAutomationTimeline(0)->getValueAtom(), s.transport->getTempo());
    });
    const std::string engine = engineJSON();
    EXPECT_EQ(engine, mPeer->mirror().json());
    for (const char* filled : {"\"playback_stop_after_duration(9681)\" : -1.0",
                               "\"queued_arranger_launch_position(3683)\" : -1.0",
                               "\"queued_arranger_launch_position_is_quantized(9733)\" : true",
                               "\"playback_start_time_in_seconds(4945)\" : 0.0",
                               "\"start_time(7331)\" : 0.0",
                               "\"start_measure(7332)\" : 0",
                               "\"start_ticks(7498)\" : 0",
                               "\"display_value(7376)\" : \"\"",
                               "\"numerator(7362)\" : 4",
                               "\"denominator(7363)\" : 4",
                               "\"tick_rate(7364)\" : 16",
                               "\"level(455)\" : -12.0",
                               "\"loop_fade_time(7510)\" : 0.02",
                               "\"has_stop_button(3021)\" : true",
                               "\"shuffle(641)\" : true",
                               "\"title(566)\" : \"Untitled\"",
                               "\"BPM(5897)\" : -1.0",
                               "\"use_star_stop_sync(10533)\" : false",
                               "\"launch_mode(10309)\" : 2",
                               "\"launch_quantization(2379)\" : 8"})
        EXPECT_NE(engine.find(filled), std::string::npos) << filled << "\n" << engine;
}

// A change of a member the engine writes itself or that is fixed at
// creation is refused at the link's edge on one line each; nothing is
// stored and the link goes on.
TEST_F(TransportLink, EngineWrittenAndFixedMembersAreRefusedAtTheEdge)
{
    struct Case {
        const char* name;
        SmartPtr<proto::Request> request;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"playback_start_time", build::attribute<proto::DoubleValueChangeRequest>(kTransport, kPlaybackStartTime, 2.0),
         "The playback_start_time member is not changed by the user interface"},
        {"num_peers", build::attribute<proto::Int32ValueChangeRequest>(kLink, kNumPeers, 5),
         "The num_peers member is not changed by the user interface"},
        {"the transport's tempo", build::pointerToNull(kTransport, kTempo),
         "The tempo member is not changed by the user interface"},
        {"the transport's time signature", build::pointerToObject(kTransport, 530, kTimeSignature),
         "The time_signature member is not changed by the user interface"},
        {"the groove's enabled atom", build::pointerToNull(kGroove, kEnabled),
         "The enabled member is not changed by the user interface"},
    };
    const zrv::core_test::link::StderrFile reports;
    for (const Case& c : cases)
        ASSERT_TRUE(mPeer->sendUnapplied(c.request.get())) << c.name;
    // Changes that the model takes apply after the refused ones.
    ASSERT_TRUE(mPeer->send(build::attribute<proto::BoolValueChangeRequest>(kTransport, kPunchOut, true).get()));
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::DoubleValueChangeRequest>(kMetronome, kMetronomeLevel, -6.0).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kLink, kQuantum, 8).get()));
    EXPECT_TRUE(mLink->waitForEngine([](ModelObject* root) {
        const Sample s(root);
        return s.complete() && s.transport->getPunchOut() && s.metronome->getLevel() == -6.0 &&
               s.transport->getAbletonLinkComponent()->getQuantum() == 8;
    }));
    const std::string text = reports.text();
    EXPECT_EQ(modeltests::lineCount(text), cases.size()) << text;
    for (const Case& c : cases)
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
    EXPECT_FALSE(mClient->isClosing());
    onSample([](const Sample& s) {
        EXPECT_EQ(s.transport->getPlaybackStartTime(), 16.0);
        EXPECT_EQ(s.transport->getAbletonLinkComponent()->getNumPeers(), 0);
        EXPECT_NE(s.transport->getTempo(), nullptr);
        EXPECT_NE(s.transport->getGroove()->getEnabled(), nullptr);
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// The clip is released from its slot for the move and lands in the other
// slot alive: the same object, now the other slot's child.
TEST_F(TransportLink, ALauncherClipMovesToAnotherSlotWithoutBeingDeleted)
{
    SmartPtr<ModelObject> clip;
    onSample([&](const Sample& s) { clip = SmartPtr<ModelObject>(s.slots->getSlot(0)->getClip()); });
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(mPeer->send(build::releaseForMove(kFullSlot, kSlotClip).get()));
    ASSERT_TRUE(mPeer->send(build::pointerToObject(kEmptySlot, kSlotClip, kClip).get()));
    EXPECT_TRUE(mLink->waitForEngine([](ModelObject* root) {
        const Sample s(root);
        return s.complete() && s.slots->getSlot(1)->getClip() != nullptr;
    }));
    onSample([&](const Sample& s) {
        EXPECT_EQ(s.slots->getSlot(0)->getClip(), nullptr);
        EXPECT_EQ(s.slots->getSlot(1)->getClip(), clip.get()) << "moved, not made again";
        EXPECT_EQ(clip->getParent(), s.slots->getSlot(1));
        EXPECT_NE(dynamic_cast<zrv::core::InstrumentNoteClipEvent*>(clip.get())->getContentTimeline(), nullptr);
    });
    EXPECT_TRUE(modeltests::waitUntil([&] { return engineJSON() == mPeer->mirror().json(); }));
    onEngine([&](ModelObject*) { clip = nullptr; });
}

// Two recorded record changes arrive as two, in order (not reducible); two
// of write_arranger_automation, and three peer counts, as the last one; two
// automation reports of a time signature before a flush as the later call.
TEST_F(TransportLink, TheEnginesChangesArriveAsTheirCoalescingSays)
{
    onSample([](const Sample& s) {
        s.transport->setRecord(true);
        s.transport->setRecord(false);
        s.transport->setWriteArrangerAutomation(true);
        s.transport->setWriteArrangerAutomation(false);
        auto* link = s.transport->getAbletonLinkComponent();
        for (int32_t peers = 1; peers <= 3; ++peers)
            link->setNumPeers(peers);
        auto* signature = s.transport->getTimeSignature();
        signature->setValueFromAutomationPlayback(0x03040010, 4.0, 1, 0, false);
        signature->setValueFromAutomationPlayback(0x06080010, 8.0, 2, 3, true);
    });
    const auto bools = received<proto::BoolValueChangeRequest>(3);
    std::vector<std::pair<int32_t, bool>> record, automation;
    for (const auto& change : bools)
        (change->getPropertyId() == kRecord ? record : automation)
            .emplace_back(change->getPropertyId(), change->getValue());
    EXPECT_EQ(record, (std::vector<std::pair<int32_t, bool>>{{kRecord, true}, {kRecord, false}}));
    EXPECT_EQ(automation, (std::vector<std::pair<int32_t, bool>>{{kWriteArrangerAutomation, false}}));
    const auto peers = received<proto::Int32ValueChangeRequest>(1);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0]->getPropertyId(), kNumPeers);
    EXPECT_EQ(peers[0]->getValue(), 3);

    const auto calls = received<proto::InvokeOperationRequest>(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->getOperationId(), kAutomationPlayback);
    EXPECT_EQ(calls[0]->getObjectIdAttribute(), kTimeSignature);
    ASSERT_EQ(calls[0]->getArgumentCount(), 5u);
    auto* value = dynamic_cast<proto::Int32ProtocolValue*>(calls[0]->getArgument(0));
    auto* time = dynamic_cast<proto::DoubleProtocolValue*>(calls[0]->getArgument(1));
    auto* ticks = dynamic_cast<proto::Int32ProtocolValue*>(calls[0]->getArgument(3));
    auto* launcher = dynamic_cast<proto::BoolProtocolValue*>(calls[0]->getArgument(4));
    ASSERT_TRUE(value && time && ticks && launcher);
    EXPECT_EQ(value->getValue(), 0x06080010);
    EXPECT_EQ(time->getValue(), 8.0);
    EXPECT_EQ(ticks->getValue(), 3);
    EXPECT_TRUE(launcher->getValue());
    EXPECT_TRUE(modeltests::waitUntil([&] { return engineJSON() == mPeer->mirror().json(); }));
}

// Reports reach the model late by design: a transport that has left its
// document finds no client, and its setters and senders drop the call.
TEST_F(TransportLink, AnObjectThatLeftItsDocumentDropsItsCalls)
{
    SmartPtr<zrv::core::Transport> gone;
    onSample([&](const Sample& s) { gone = SmartPtr<zrv::core::Transport>(s.transport); });
    ASSERT_TRUE(mPeer->send(build::removeItem(kHolder, kObjects, 1).get()));
    EXPECT_TRUE(mLink->waitForEngine(
        [](ModelObject* root) { return dynamic_cast<zrv::core_test::TestHolder*>(root)->getObjectCount() == 13; }));
    onEngine([&](ModelObject* root) {
        gone->transportStarted();
        gone->setRecord(true);
        gone->setPlaybackStartTime(32.0);
        EXPECT_TRUE(gone->getRecord()) << "stored all the same";
        // A change of an attached object after them arrives alone.
        auto* metronome =
            dynamic_cast<zrv::core::Metronome*>(dynamic_cast<zrv::core_test::TestHolder*>(root)->getObject(1));
        ASSERT_NE(metronome, nullptr);
        metronome->setPlayTicks(true);
    });
    const auto changes = received<proto::BoolValueChangeRequest>(1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]->getObjectIdAttribute(), kMetronome);
    for (const SmartPtr<proto::Request>& r : mLink->received()) {
        auto* change = dynamic_cast<proto::ObjectChangeRequest*>(r.get());
        EXPECT_FALSE(change && change->getObjectIdAttribute() == kTransport) << "a call of the removed transport";
        auto* call = dynamic_cast<proto::InvokeOperationRequest*>(r.get());
        EXPECT_FALSE(call && call->getOperationId() == kTransportStarted);
    }
    onEngine([&](ModelObject*) { gone = nullptr; });
}

} // namespace
