// Value and control atoms through the link: the stand-in peer serves them
// from the peer side of the schema, the engine mirrors them; what the engine
// records and sends reaches the peer reduced or in order as the schema says,
// an incoming sender call is recorded back, and an out-of-range MIDI channel
// is refused at the link's edge.
#include "engine/model/core/MidiParameterAtom.h"
#include "engine/model/core/TriggerAtom.h"
#include "engine/model/core/tests/CoreLinkFixture.h"
#include "engine/model/core/tests/model/TestModel.h"

#include "engine/model/tests/ModelTests.h"

#include "testing/model/CoreModel.h"
#include "testing/peer/Documents.h"
#include "testing/peer/Requests.h"

#include "engine/model/core/DecimalValueAtom.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"

#include "ostrel/core/registry/Model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ModelObject;
namespace build = standin::build;
namespace proto = ostrel::protocol;

// These numbers are the ones a request carries as its property or operation ID. kMidiChannel is
// also the number in brackets after midi_channel in kMidiAtom, so the constant and the JSON have
// to change together.
constexpr int32_t kTriggerToggle = 617, kMidiChannel = 9989;
constexpr int32_t kSetValueFromAutomationPlayback = 1163, kBeginTouchByController = 10744;

using modeltests::waitUntil;
using zrv::core_test::link::peerModel;

// Each test first calls serve() with one of the documents below, then acts through onEngine() or
// the peer, and finally checks the engine's state or the requests the peer received. mLink is null
// until serve() has run, so every other helper depends on that call.
class ValueAtomLink : public ::testing::Test {
protected:
    void serve(const std::string& json)
    {
        // The new link is built before the assignment destroys the one mLink already holds. A test
        // that serves twice must reset mLink in between, or both links exist for a moment.
        mLink = std::make_unique<modeltests::DocumentLink>(standin::readJSON(json, peerModel()).get(), peerModel(),
                                                           zrv::core_test::testModel());
        // A fatal assertion leaves only serve(), not the test that called it. Wrap the call in
        // ASSERT_NO_FATAL_FAILURE where the test must stop on a failed login.
        ASSERT_TRUE(mLink->loggedIn());
    }

    // Runs f on the engine's root, on its model thread, in one batch.
    template <typename T>
    void onEngine(const std::function<void(T*)>& f)
    {
        // Tests capture locals by reference and read them right after this call, so it relies on
        // mLink->onEngine() having finished the lambda by the time it returns.
        mLink->onEngine([&](ModelObject* root) {
            T* typed = dynamic_cast<T*>(root);
            // If the root is not a T, this records a fatal failure and returns from the lambda
            // alone: f is skipped and the test carries on with its locals untouched.
            ASSERT_NE(typed, nullptr);
            f(typed);
        });
    }

    std::vector<SmartPtr<proto::Request>> requests() const { return mLink->received(); }

    // The received requests of class T, once there are at least n.
    template <typename T>
    std::vector<SmartPtr<T>> waitForRequests(size_t n) const
    {
        // The outcome of the wait is not passed on, so the size of the returned vector is what
        // tells a caller whether n requests came. It can also be larger than n, as one scan takes
        // in everything received so far.
        std::vector<SmartPtr<T>> found;
        waitUntil([&] {
            // Every poll scans the full list again. Without the clear, a single request seen by
            // two polls would count as two and satisfy n = 2.
            found.clear();
            for (const SmartPtr<proto::Request>& r : requests())
                if (auto* typed = dynamic_cast<T*>(r.get()))
                    found.emplace_back(typed);
            return found.size() >= n;
        });
        return found;
    }

    // Nothing further arrives for a while.
    void settle() const { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

    std::unique_ptr<modeltests::DocumentLink> mLink;
};

const char* const kTrigger = R"json({ class : "zorva_core.trigger_atom(239)", object_id : 1,
    data : { "managed_object_ID(14)" : 1 } })json";

// The starting value 0.0 differs from the 0.25, 0.75 and 0.625 used by the tests on this document,
// so none of those can be mistaken for it.
const char* const kDecimalAtom = R"json({ class : "zorva_core.decimal_value_atom(289)", object_id : 1,
    data : { "managed_object_ID(14)" : 1, "value(712)" : 0.0,
        "engine_shared_memory_helper(3605)" : { class : "zorva_core.engine_shared_memory_helper(757)", object_id : 9,
            data : { "managed_object_ID(14)" : 9 } },
        "value_type(702)" : { class : "zorva_core.decimal_value_type(123)", object_id : 2,
            data : { "managed_object_ID(14)" : 2, "min(292)" : 0.0, "max(293)" : 1.0, "default_value(891)" : 0.5,
                "domain(294)" : 0, "engine_domain(295)" : 0, "unit(296)" : 0 } } } })json";

// The channel starts at 3, so reading 15 later proves that a change was applied.
const char* const kMidiAtom = R"json({ class : "zorva_core.midi_parameter_atom(676)", object_id : 1,
    data : { "managed_object_ID(14)" : 1, "midi_value_type(3064)" : 1, "type_parameter(3065)" : 0,
        "value_type(702)" : { class : "zorva_core.decimal_value_type(123)", object_id : 2,
            data : { "managed_object_ID(14)" : 2, "min(292)" : 0.0, "max(293)" : 1.0, "default_value(891)" : 0.5,
                "domain(294)" : 0, "engine_domain(295)" : 0, "unit(296)" : 0 } },
        "engine_shared_memory_helper(3605)" : { class : "zorva_core.engine_shared_memory_helper(757)", object_id : 9,
            data : { "managed_object_ID(14)" : 9 } },
        "midi_channel(9989)" : 3 } })json";

// Optional members left out: the decimal atom's shared-memory helper, the
// special atom's value type too.
const char* const kDecimalAtomWithoutHelper = R"json({ class : "zorva_core.decimal_value_atom(289)", object_id : 1,
    data : { "managed_object_ID(14)" : 1, "value(712)" : 0.25,
        "value_type(702)" : { class : "zorva_core.decimal_value_type(123)", object_id : 2,
            data : { "managed_object_ID(14)" : 2, "min(292)" : 0.0, "max(293)" : 1.0, "default_value(891)" : 0.5,
                "domain(294)" : 0, "engine_domain(295)" : 0, "unit(296)" : 0 } } } })json";

const char* const kSpecialAtomWithoutOptionals = R"json({
    class : "zorva_core_test.test_special_decimal_value_atom(9021)", object_id : 1,
    data : { "managed_object_ID(14)" : 1, "value(712)" : 0.25 } })json";

TEST_F(ValueAtomLink, AValueAtomServedWithoutItsOptionalMembersIsMirrored)
{
    // The value 0.25 in both documents is not the value type's default of 0.5, so reading it back
    // shows that it came from the document.
    for (const char* json : {kDecimalAtomWithoutHelper, kSpecialAtomWithoutOptionals}) {
        SCOPED_TRACE(json);
        ASSERT_NO_FATAL_FAILURE(serve(json));
        double value = 0.0;
        // helper starts as the opposite of what is expected and value starts at 0.0, so a lambda
        // that never ran would fail the checks below.
        bool helper = true, typed = false;
        onEngine<zrv::core::DecimalValueAtom>([&](auto* atom) {
            value = atom->getValue();
            helper = atom->getEngineSharedMemoryHelper() != nullptr;
            typed = atom->getValueType() != nullptr;
        });
        EXPECT_EQ(value, 0.25);
        EXPECT_FALSE(helper);
        // This compares addresses, not text: json is a copy of one of the two pointers in the
        // list. Only the first document has a value type, so typed must be true there and false
        // for the second.
        EXPECT_EQ(typed, json == kDecimalAtomWithoutHelper);
        mLink.reset();
    }
}

TEST_F(ValueAtomLink, TwoTriggerTogglesBeforeAFlushArriveAsTwoChangesInOrder)
{
    serve(kTrigger);
    // Both changes are made in one batch. Were they reduced to the latest value, just the false
    // would arrive and the wait for two would fall short.
    onEngine<zrv::core::TriggerAtom>([](auto* trigger) {
        trigger->setTriggerToggle(true);
        trigger->setTriggerToggle(false);
    });
    const auto changes = waitForRequests<proto::BoolValueChangeRequest>(2);
    settle();
    // The first wait ends as soon as two changes are there. Counting again after the pause catches
    // a third that arrives late.
    ASSERT_EQ(waitForRequests<proto::BoolValueChangeRequest>(2).size(), 2u);
    for (const auto& change : changes)
        EXPECT_EQ(change->getPropertyId(), kTriggerToggle);
    EXPECT_TRUE(changes[0]->getValue());
    EXPECT_FALSE(changes[1]->getValue());
}

TEST_F(ValueAtomLink, AutomationPlaybackIsReducedAndTouchesAreNot)
{
    serve(kDecimalAtom);
    // The playback calls are interleaved with touches: 0.25, touch, 0.75, touch. Four calls must
    // become three requests, with the 0.25 dropped even though a touch stands between it and the
    // 0.75.
    onEngine<zrv::core::DecimalValueAtom>([](auto* atom) {
        atom->setValueFromAutomationPlayback(0.25);
        atom->beginTouchByController();
        atom->setValueFromAutomationPlayback(0.75);
        atom->beginTouchByController();
    });
    // The result is ignored because this is only a wait. The list that gets checked is read after
    // the pause, so that a surplus playback call would be in it.
    waitForRequests<proto::InvokeOperationRequest>(3);
    settle();
    const auto calls = waitForRequests<proto::InvokeOperationRequest>(3);
    std::vector<int32_t> operations;
    for (const auto& call : calls)
        operations.push_back(call->getOperationId());
    // The two touches in order; the one playback call with the second value.
    ASSERT_EQ(std::count(operations.begin(), operations.end(), kBeginTouchByController), 2) << operations.size();
    ASSERT_EQ(std::count(operations.begin(), operations.end(), kSetValueFromAutomationPlayback), 1);
    for (const auto& call : calls) {
        if (call->getOperationId() != kSetValueFromAutomationPlayback) {
            EXPECT_EQ(call->getArgumentCount(), 0u);
            continue;
        }
        ASSERT_EQ(call->getArgumentCount(), 1u);
        auto* value = dynamic_cast<proto::DoubleProtocolValue*>(call->getArgument(0));
        ASSERT_NE(value, nullptr);
        // Exact comparison works because 0.75 is a sum of powers of two and has an exact double
        // representation. The same holds for 0.25 and 0.625 in the other tests.
        EXPECT_EQ(value->getValue(), 0.75);
    }
}

TEST_F(ValueAtomLink, AnIncomingSenderCallIsRecordedBackWithItsValue)
{
    serve(kDecimalAtom);
    // The test never calls the setter on the engine itself, so the invoke request awaited below
    // can only be the engine's answer to this incoming call.
    ASSERT_TRUE(mLink->peer().sendUnapplied(
        build::invoke(1, kSetValueFromAutomationPlayback, {build::value<proto::DoubleProtocolValue>(0.625)}).get()));
    const auto calls = waitForRequests<proto::InvokeOperationRequest>(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->getObjectIdAttribute(), 1);
    EXPECT_EQ(calls[0]->getOperationId(), kSetValueFromAutomationPlayback);
    ASSERT_EQ(calls[0]->getArgumentCount(), 1u);
    auto* value = dynamic_cast<proto::DoubleProtocolValue*>(calls[0]->getArgument(0));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getValue(), 0.625);
}

TEST_F(ValueAtomLink, AMidiChannelOutsideZeroToFifteenIsRefusedAndFifteenApplies)
{
    serve(kMidiAtom);
    ::testing::internal::CaptureStderr();
    // 16 is the first value above the range and 15 the last one inside it. Sending the bad value
    // first means that the arrival of 15 also shows the link still working after the refusal.
    ASSERT_TRUE(mLink->peer().sendUnapplied(standin::bad::valueChange(1, kMidiChannel, 16).get()));
    ASSERT_TRUE(mLink->peer().send(build::attribute<proto::Int32ValueChangeRequest>(1, kMidiChannel, 15).get()));
    bool applied = false;
    waitUntil([&] {
        // The change arrives asynchronously, so the engine's value is polled, each time on the
        // model thread.
        onEngine<zrv::core::MidiParameterAtom>([&](auto* atom) { applied = atom->getMidiChannel() == 15; });
        return applied;
    });
    // This ends the capture, so it comes after the wait, when the engine has had time to handle
    // both changes and write its report.
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(applied);
    EXPECT_NE(reports.find("midi_channel"), std::string::npos) << reports;
    // Refusing one value must not make the client give up the connection.
    EXPECT_FALSE(mLink->client().isClosing());
}

} // namespace
