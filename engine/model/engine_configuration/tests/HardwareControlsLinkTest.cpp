// The hardware controls and direct MIDI input mappings through the link: the
// stand-in peer serves a document with a controller and one mapping list,
// the doubles play the engine's live MIDI input and the document root's
// event ring.
// What a mapping fires on the input's thread reaches the peer as the
// controls' operations once the report ring is drained; the peer's edits
// and invocations reach the mappings and the ring.

#include "EngineConfigurationModels.h"
#include "HardwareControlDoubles.h"
#include "HardwareDocuments.h"

#include "engine/model/engine_configuration/AbsoluteHardwareControl.h"
#include "engine/model/engine_configuration/DirectMidiInputMappings.h"
#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/model/engine_configuration/EngineConfigurationModule.h"
#include "engine/model/engine_configuration/HardwareController.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/model/EngineConfigurationModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/Requests.h"

#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"

#include "ostrel/core/registry/Model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using hwtest::HardwareControllerEvent;
using modeltests::lineCount;
using modeltests::waitUntil;
using ostrel::core::Model;
using ostrel::core::ModelObject;
using zrv::engine_configuration::EngineConfiguration;
using zrv::engine_configuration::HardwareController;
namespace build = standin::build;
namespace proto = ostrel::protocol;

using engconftest::engineModel;
using engconftest::peerModel;

// The tests drive a document link from one end and check what comes out at the other. MIDI
// delivered to mInputs, or an event posted on the configuration, waits there until drain() hands
// it on, after which calls() can find the resulting operation among the peer's received requests.
// Going the other way, the peer's edits end up in the engine's model, in the registrations logged
// by mInputs or in the ring held by mTarget. The link works asynchronously, so its effects are
// polled with waitUntil, while the count returned by drain() can be checked at once.
const std::vector<int64_t> kNoteOn60 = {0, 3, 23, 21, 0x90, 3, 24, 21, 60};

// The served document: a press on note 60 and a signed-bit encoder on
// controller 7, on MIDI input 3.
std::string servedDocument()
{
    // The ids 30 and 31 are the names under which FakeLiveInputs logs the two mappings, and the
    // closing 3 is the input the tests deliver to. The encoder's 64 is the number of steps that
    // make up 1.0, so a turn of 16 arrives as 16 / 64 = 0.25.
    return hwtest::document(
        {hwtest::buttonMapping(30, kNoteOn60, true),
         hwtest::relativeMapping(31, "signed_bit", hwtest::singleMatcher(50, hwtest::controllerIs(7), 7), 64)},
        3);
}

// Holds the doubles and the link for one test. The configuration is reached through onEngine,
// while mInputs and mTarget are used directly from the test's thread: the first locks itself, the
// second allows one reader.
class HardwareControlsLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A call of its own because the order in which the arguments below are evaluated is
        // unspecified: this way engineModel() has run before peerModel() does.
        engineModel();
        mLink = std::make_unique<modeltests::DocumentLink>(standin::readJSON(servedDocument(), peerModel()).get(),
                                                           peerModel(), engineModel());
        // A failure here skips the test body but not TearDown, which therefore needs mLink to be
        // set by this point.
        ASSERT_TRUE(mLink->loggedIn());
        mPeer = &mLink->peer();
        onEngine([&](EngineConfiguration* c) { mTarget.attach(c); });
    }

    // The order matters: the ring is taken off the configuration while the link can still run code
    // on it. After the reset, mTarget would be left holding a reference to a configuration whose
    // link is gone, and onEngine would have no link to call.
    void TearDown() override
    {
        onEngine([&](EngineConfiguration*) { mTarget.detach(); });
        mLink.reset();
    }

    // Runs f on the link's root object. Callers capture locals by reference and read them right
    // afterwards, so this relies on the link returning only once f has run. The ASSERT leaves just
    // the inner lambda: on a wrong root f is skipped and the test goes on with a recorded failure.
    void onEngine(const std::function<void(EngineConfiguration*)>& f)
    {
        mLink->onEngine([&](ModelObject* root) {
            auto* c = dynamic_cast<EngineConfiguration*>(root);
            ASSERT_NE(c, nullptr);
            f(c);
        });
    }

    // One period of the configuration's object manager.
    int32_t drain()
    {
        // Stays 0 when onEngine could not reach a configuration, which also ends the loops that
        // drain until nothing is left.
        int32_t taken = 0;
        onEngine([&](EngineConfiguration* c) { taken = c->drainHardwareControlEvents(); });
        return taken;
    }

    // The invocations of one operation received on one object, with their
    // Double argument (NaN for none).
    std::vector<double> calls(int32_t objectId, int32_t operationId)
    {
        // Rebuilt from the whole list of received requests on each call, so counts are totals
        // since the link came up and polling uses nothing up. A NaN entry never equals another
        // NaN, so operations without an argument have to be compared by size, not by content.
        std::vector<double> arguments;
        for (const SmartPtr<proto::Request>& request : mLink->received())
            if (auto* call = dynamic_cast<proto::InvokeOperationRequest*>(request.get());
                call && call->getObjectIdAttribute() == objectId && call->getOperationId() == operationId) {
                // Only the first argument is looked at; one of another type than Double also
                // yields NaN.
                auto* value = call->getArgumentCount() == 0
                                  ? nullptr
                                  : dynamic_cast<proto::DoubleProtocolValue*>(call->getArgument(0));
                arguments.push_back(value == nullptr ? std::nan("") : value->getValue());
            }
        return arguments;
    }

    hwtest::FakeLiveInputs mInputs; // before the link: the document registers on reading
    hwtest::TargetRing mTarget;     // the document root's ring
    // Declared after both doubles, so it is destroyed before them even if TearDown did not reset
    // it: the document's mappings can still unregister from a living mInputs.
    std::unique_ptr<modeltests::DocumentLink> mLink;
    standin::DocumentPeer* mPeer = nullptr;
};

// Reading alone has to give each control its controller's id and its position as index, because
// events name a control by that pair.
TEST_F(HardwareControlsLink, TheReadDocumentIsNumberedAndItsMappingsListen)
{
    onEngine([](EngineConfiguration* c) {
        HardwareController* controller = c->getHardwareController(0);
        ASSERT_EQ(controller->getHardwareControlCount(), 3u);
        for (uint64_t i = 0; i < 3; ++i) {
            EXPECT_EQ(controller->getHardwareControl(i)->getControllerId(), hwtest::kController);
            EXPECT_EQ(controller->getHardwareControl(i)->getControlIndex(), static_cast<int32_t>(i));
        }
    });
    // Comparing the whole log also rules out a second registration or an early removal, and fixes
    // the order to that of the document.
    EXPECT_EQ(mInputs.log(), (std::vector<std::string>{"add 3 30", "add 3 31"}));
    EXPECT_EQ(mLink->engineJSON(), mPeer->mirror().json());
}

// Sends two inserts back to back, the first to be refused with one line on stderr and without
// closing the link, the second to be applied.
TEST_F(HardwareControlsLink, AnInsertIntoTheControlsIsRefusedOneIntoTheMappingsApplied)
{
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(mPeer->sendUnapplied(build::insertFromJSON(hwtest::kController, hwtest::kHardwareControls, 0,
                                                           hwtest::object("hardware_button", 3633, 14, ""))
                                         .get()));
    ASSERT_TRUE(mPeer->send(build::insertFromJSON(hwtest::kMappings, hwtest::kMappingsMember, 2,
                                                  hwtest::touchMapping(32, 0, {19}, true, hwtest::inlineButton(15)))
                                .get()));
    // The refused insert leaves nothing in the model to wait for, so the wait is for the one sent
    // after it. The result is kept in a variable so that the capture ends before anything is
    // checked.
    const bool applied = mLink->waitForEngine([](ModelObject* root) {
        return static_cast<EngineConfiguration*>(root)->getDirectMidiInputMappings(0)->getMappingCount() == 3;
    });
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(applied);
    EXPECT_EQ(lineCount(reports), 1u) << reports;
    EXPECT_FALSE(mLink->client().isClosing());
    onEngine([](EngineConfiguration* c) { EXPECT_EQ(c->getHardwareController(0)->getHardwareControlCount(), 3u); });
    EXPECT_EQ(mInputs.log(), (std::vector<std::string>{"add 3 30", "add 3 31", "add 3 32"}));
    // Note 1 fits neither the press on note 60 nor controller 7, so only mapping 32 can have taken
    // it.
    EXPECT_TRUE(mInputs.deliver(3, hwtest::noteOn(1, 1))) << "the inserted mapping takes every event";

    // Removed from the peer: out of the input before the list lets go.
    ASSERT_TRUE(mPeer->send(build::deleteItem(hwtest::kMappings, hwtest::kMappingsMember, 0).get()));
    // Three processors minus the deleted mapping leave two; removing the rest below brings the
    // input to none. Each removal is logged by the double together with whether the mapping was
    // still listed, which the last check reads.
    EXPECT_TRUE(waitUntil([&] { return mInputs.processorCount(3) == 2; }));
    ASSERT_TRUE(mPeer->send(build::removeAll(hwtest::kConfiguration, 10675).get()));
    EXPECT_TRUE(waitUntil([&] { return mInputs.processorCount(3) == 0; }));
    EXPECT_TRUE(mInputs.removedAfterTheModel().empty());
}

TEST_F(HardwareControlsLink, AFiredPressArrivesAsPressedFromEngine)
{
    EXPECT_TRUE(mInputs.deliver(3, hwtest::noteOn(60, 90)));
    // An event no mapping matches is not taken and leaves no record, hence a single record in the
    // drain that follows.
    EXPECT_FALSE(mInputs.deliver(3, hwtest::noteOn(61, 90)));
    EXPECT_EQ(drain(), 1);
    EXPECT_TRUE(waitUntil([&] { return calls(hwtest::kButton, hwtest::kPressedFromEngine).size() == 1; }));
    EXPECT_EQ(calls(hwtest::kButton, hwtest::kPressedFromEngine), std::vector<double>{1.0});
}

TEST_F(HardwareControlsLink, RelativeAmountsOfOneControlArriveMergedBySign)
{
    // Signed bit, 64 steps: 16 is +0.25, 96 is -0.5.
    for (const uint32_t value : {16u, 16u, 96u})
        EXPECT_TRUE(mInputs.deliver(3, hwtest::controllerChange(7, value)));
    // The drain counts records taken, not operations sent: three records become two calls, 0.25 +
    // 0.25 = 0.5 and, kept apart by its sign, -0.5. These values are exact in binary, so they are
    // compared without a tolerance.
    EXPECT_EQ(drain(), 3);
    EXPECT_TRUE(waitUntil([&] { return calls(hwtest::kRelative, hwtest::kAdjustedFromEngine).size() == 2; }));
    EXPECT_EQ(calls(hwtest::kRelative, hwtest::kAdjustedFromEngine), (std::vector<double>{0.5, -0.5}));
}

// Three turns of the encoder, +0.01, +0.02 and -0.01, reach the user
// interface as two adjustments.
TEST_F(HardwareControlsLink, ThreeTurnsFromMidiArriveAsTwoAdjustments)
{
    // Posts directly to the configuration, bypassing matching and decoding, so the amounts need
    // not be fractions of 64. Index 2 is the encoder's control.
    onEngine([](EngineConfiguration* c) {
        for (const double amount : {0.01, 0.02, -0.01}) {
            HardwareControllerEvent event;
            event.kind = HardwareControllerEvent::RELATIVE_ADJUSTMENT;
            event.controllerId = hwtest::kController;
            event.controlIndex = 2;
            event.value = amount;
            EXPECT_TRUE(c->post(event, true));
        }
    });
    EXPECT_EQ(drain(), 3);
    EXPECT_TRUE(waitUntil([&] { return calls(hwtest::kRelative, hwtest::kAdjustedFromEngine).size() == 2; }));
    const std::vector<double> adjusted = calls(hwtest::kRelative, hwtest::kAdjustedFromEngine);
    ASSERT_EQ(adjusted.size(), 2u);
    // 0.01 + 0.02 is not exactly 0.03 in binary, hence the tolerance.
    EXPECT_NEAR(adjusted[0], 0.03, 1e-12);
    EXPECT_NEAR(adjusted[1], -0.01, 1e-12);
    // Merging concerns the reports to the peer only; the target ring keeps each event as it was
    // posted.
    EXPECT_EQ(mTarget.take().size(), 3u) << "and the audio thread had all three";
}

// One drain takes at most 16 records. The 20 alternate between begin and end, ten of each, and are
// not merged, so every record shows up as one call.
TEST_F(HardwareControlsLink, TwentyRecordsDrainAsSixteenThenFour)
{
    onEngine([](EngineConfiguration* c) {
        for (int32_t i = 0; i < 20; ++i) {
            HardwareControllerEvent event;
            event.kind = i % 2 == 0 ? HardwareControllerEvent::BEGIN_TOUCH : HardwareControllerEvent::END_TOUCH;
            event.controllerId = hwtest::kController;
            event.controlIndex = 0;
            c->post(event, true);
        }
    });
    auto touches = [&] {
        return calls(hwtest::kButton, hwtest::kBeginTouchFromEngine).size() +
               calls(hwtest::kButton, hwtest::kEndTouchFromEngine).size();
    };
    EXPECT_EQ(drain(), 16);
    EXPECT_TRUE(waitUntil([&] { return touches() == 16; }));
    // That nothing arrives cannot be waited for, so the test gives stray calls 50 ms to show up
    // before it counts again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(touches(), 16u) << "nothing more before the next period";
    EXPECT_EQ(drain(), 4);
    EXPECT_TRUE(waitUntil([&] { return touches() == 20; }));
    EXPECT_EQ(calls(hwtest::kButton, hwtest::kBeginTouchFromEngine).size(), 10u);
}

TEST_F(HardwareControlsLink, AFullRingCountsItsDrops)
{
    onEngine([](EngineConfiguration* c) { EXPECT_EQ(c->getDroppedHardwareControlEventCount(), 0u); });
    // Each press goes to both rings, and both hold 1024 records: the last three presses find them
    // full and are counted as dropped on either side.
    for (int32_t i = 0; i < 1024 + 3; ++i)
        mInputs.deliver(3, hwtest::noteOn(60, 1));
    EXPECT_EQ(mTarget.take().size(), 1024u) << "the audio ring is as full";
    EXPECT_EQ(mTarget.ring().dropped(), 3u);
    onEngine([](EngineConfiguration* c) { EXPECT_EQ(c->getDroppedHardwareControlEventCount(), 3u); });
    ::testing::internal::CaptureStderr();
    int32_t drained = 0;
    // At 16 records a call this takes 64 drains, and a 65th that returns 0 ends the loop. All of
    // them together write a single line to stderr, however many records were lost.
    while (const int32_t n = drain())
        drained += n;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(drained, 1024);
    EXPECT_EQ(lineCount(log), 1u) << log;
    EXPECT_TRUE(waitUntil([&] { return calls(hwtest::kButton, hwtest::kPressedFromEngine).size() == 1024; }));
}

TEST_F(HardwareControlsLink, AnAbsolutePositionIsSetAndRecorded)
{
    onEngine([](EngineConfiguration* c) {
        HardwareControllerEvent event;
        event.kind = HardwareControllerEvent::ABSOLUTE_VALUE;
        event.controllerId = hwtest::kController;
        event.controlIndex = 1;
        event.value = 0.625;
        c->post(event, true);
    });
    EXPECT_EQ(drain(), 1);
    // Equal documents alone would also be found if neither side had changed, so 0.625 is looked
    // for in the engine's control and in the peer's mirror as well.
    EXPECT_TRUE(waitUntil([&] { return mLink->engineJSON() == mPeer->mirror().json(); }));
    onEngine([](EngineConfiguration* c) {
        auto* absolute = dynamic_cast<zrv::engine_configuration::AbsoluteHardwareControl*>(
            c->getHardwareController(0)->getHardwareControl(1));
        EXPECT_EQ(absolute->getValue(), 0.625);
    });
    EXPECT_NE(mPeer->mirror().json().find("0.625"), std::string::npos);
}

// The opposite direction: two touches, a value change and an adjustment sent by the peer must
// reach the ring in the order sent, each with the controller's id.
TEST_F(HardwareControlsLink, ThePeersTouchesPositionsAndAdjustmentsReachTheAudioRing)
{
    ASSERT_TRUE(mPeer->send(build::invoke(hwtest::kButton, hwtest::kBeginTouchFromApplication, {}).get()));
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::DoubleValueChangeRequest>(hwtest::kAbsolute, hwtest::kValue, 0.875).get()));
    ASSERT_TRUE(mPeer->send(build::invoke(hwtest::kRelative, hwtest::kAdjustedFromApplication,
                                          {build::value<proto::DoubleProtocolValue>(-0.125)})
                                .get()));
    ASSERT_TRUE(mPeer->send(build::invoke(hwtest::kButton, hwtest::kEndTouchFromApplication, {}).get()));
    // Polls with seen(), which keeps what earlier polls took; with take(), events arriving over
    // several polls would never add up to four.
    ASSERT_TRUE(waitUntil([&] { return mTarget.seen().size() == 4; }));
    const std::vector<HardwareControllerEvent> events = mTarget.seen();
    EXPECT_EQ(events[0].kind, HardwareControllerEvent::BEGIN_TOUCH);
    EXPECT_EQ(events[1].kind, HardwareControllerEvent::ABSOLUTE_VALUE);
    EXPECT_EQ(events[1].value, 0.875);
    EXPECT_EQ(events[1].controlIndex, 1);
    EXPECT_EQ(events[2].kind, HardwareControllerEvent::RELATIVE_ADJUSTMENT);
    EXPECT_EQ(events[2].value, -0.125);
    EXPECT_EQ(events[2].controlIndex, 2);
    EXPECT_EQ(events[3].kind, HardwareControllerEvent::END_TOUCH);
    for (const HardwareControllerEvent& event : events)
        EXPECT_EQ(event.controllerId, hwtest::kController);
    // What the peer caused is not reported back to it, so no record waits here.
    onEngine([](EngineConfiguration* c) { EXPECT_EQ(c->drainHardwareControlEvents(), 0); });
}

} // namespace
