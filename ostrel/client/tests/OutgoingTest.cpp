// What the engine records in a mirrored document reaches the peer as
// requests: every value kind, one-to-one targets, operation calls, the
// coalescing of reducible changes and the synchronous call.

#include "LinkPeer.h"

#include "ostrel/protocol/requests/BoolArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/ByteArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/DoubleArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/EnumValueChangeRequest.h"
#include "ostrel/protocol/requests/ErrorValue.h"
#include "ostrel/protocol/requests/FloatArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatValueChangeRequest.h"
#include "ostrel/protocol/requests/Int16ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToNullChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToObjectChangeRequest.h"
#include "ostrel/protocol/requests/StringArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"
#include "ostrel/protocol/requests/UUIDValueChangeRequest.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/NullProtocolValue.h"

#include "link_test/TestDocumentClass.h"
#include "link_test/TestShade.h"

#include "base/core/object/Boxed.h"
#include "base/core/system/UUID.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace linktests;
using linktest::TestDocument;
using linktest::TestDocumentClass;
using ostrel::protocol::Request;

// Must equal the object id that makeDocument() gives the served document, since the checks below
// compare requests with it.
constexpr int32_t kDocumentId = 7;

// A logged-in client and its peer; changes are recorded on the model thread.
class Outgoing : public ::testing::Test {
protected:
    void SetUp() override
    {
        client = logIn(peer);
        // A fatal failure in SetUp() skips the test body, so the tests can use client, root and
        // definition without checking them.
        ASSERT_NE(client, nullptr);
        root = client->root();
        ASSERT_NE(root, nullptr);
        definition = root->getClassDefinition();
    }
    void TearDown() override
    {
        // TearDown() runs even after SetUp() failed, and then client may be null.
        if (client) {
            client->close();
            client->join();
        }
    }
    // Records in one batch and waits for the messages it flushes.
    std::vector<SmartPtr<Request>> record(const std::function<void()>& changes, size_t messages = 1)
    {
        // Taken before the changes run, because the batch may reach the peer before
        // onModelThread() has returned.
        const size_t before = peer.messageCount();
        client->onModelThread(changes);
        // Waits for messages, not requests. A whole batch arrives as one composite, so the default
        // of 1 fits however many changes it records.
        EXPECT_TRUE(peer.waitForMessages(before + messages));
        std::vector<SmartPtr<Request>> all = peer.requests();
        // Drops what came before this batch. The number dropped is a count of messages while
        // requests() opens composites, so messages sent earlier in the same test must hold one
        // request each, as in the NaN test.
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before));
        return all;
    }
    // No message arrives for a while.
    void expectNothingMore(size_t count)
    {
        // The wait gives a stray message time to arrive. The count is the total since login, not
        // an increase, so a test that sent one batch passes 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(peer.messageCount(), count);
    }

    // Declared before client so that it is destroyed after it; members go in reverse order.
    LoginPeer peer;
    SmartPtr<TestClient> client;
    // Borrowed from the client's mirrored document, like definition below, so neither is used
    // after the client has gone.
    TestDocument* root = nullptr;
    TestDocumentClass* definition = nullptr;
};

template <typename R, typename V>
void expectChange(Request* request, int32_t attributeId, const V& value)
{
    // R is the concrete request class, so a value sent as another kind fails here and the message
    // names the class that did arrive. A fatal failure leaves this helper only; the calling test
    // carries on.
    auto* change = dynamic_cast<R*>(request);
    ASSERT_NE(change, nullptr) << (request ? request->getClassDefinition()->getName().toStdString() : "none");
    EXPECT_EQ(change->getObjectIdAttribute(), kDocumentId);
    EXPECT_EQ(change->getPropertyId(), attributeId);
    // Compared with ==, so a NaN can't be checked through this helper.
    EXPECT_EQ(change->getValue(), value);
}

void expectCall(Request* request, int32_t operationId,
                const std::function<void(ostrel::protocol::ProtocolValue*)>& argument)
{
    auto* call = dynamic_cast<ostrel::protocol::InvokeOperationRequest*>(request);
    ASSERT_NE(call, nullptr) << (request ? request->getClassDefinition()->getName().toStdString() : "none");
    EXPECT_EQ(call->getObjectIdAttribute(), kDocumentId);
    EXPECT_EQ(call->getOperationId(), operationId);
    // The argument check needs exactly one argument, so the count is asserted before index 0 is
    // read.
    ASSERT_EQ(call->getArgumentCount(), 1u);
    argument(call->getArgument(0));
}

std::function<void(ostrel::protocol::ProtocolValue*)> isInt32(int32_t expected)
{
    // The expected number is captured by value because the checker outlives this call. The lambda
    // returns nothing, as ASSERT_NE requires of the function it stands in.
    return [expected](ostrel::protocol::ProtocolValue* value) {
        auto* v = dynamic_cast<ostrel::protocol::Int32ProtocolValue*>(value);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->getValue(), expected);
    };
}

std::function<void(ostrel::protocol::ProtocolValue*)> isDouble(double expected)
{
    return [expected](ostrel::protocol::ProtocolValue* value) {
        auto* v = dynamic_cast<ostrel::protocol::DoubleProtocolValue*>(value);
        ASSERT_NE(v, nullptr);
        // Exact comparison is fine for the values used here, such as 2.5, which a double holds
        // without rounding.
        EXPECT_EQ(v->getValue(), expected);
    };
}

// Each kind that is never merged, recorded in one batch, arrives as its
// request in the order of recording.
TEST_F(Outgoing, EveryRecordedKindArrivesAsItsRequest)
{
    // Drawn once and shared by reference between the change and its check, so both see the same
    // random value.
    const base::core::UUID identity = base::core::UUID::random();
    // The change runs on the model thread inside the batch; the check runs later on the test
    // thread, against the request at the same position.
    struct Case {
        std::function<void()> change;
        std::function<void(Request*)> check;
    };
    // The order of the rows is the expected order of arrival. The attributes have ids 24 to 34,
    // and 34 appears twice: once set to an object and once to null.
    const std::vector<Case> cases = {
        {[&] { definition->getShadeAttributeDefinition()->setAndRecord(root, linktest::TestShade::bright()); },
         [](Request* r) {
             auto* change = dynamic_cast<ostrel::protocol::EnumValueChangeRequest*>(r);
             ASSERT_NE(change, nullptr);
             EXPECT_EQ(change->getObjectIdAttribute(), kDocumentId);
             EXPECT_EQ(change->getPropertyId(), 24);
             // An enum travels as the id of its value. The served document has the dark shade, so
             // bright is a real change.
             EXPECT_EQ(change->getEnumValueId(), 5);
         }},
        {[&] { definition->getIdentityAttributeDefinition()->setAndRecord(root, identity); },
         [&](Request* r) { expectChange<ostrel::protocol::UUIDValueChangeRequest>(r, 25, identity); }},
        {[&] {
             // A byte with the top bit set is included; it must come back as the signed -56.
             root->setBytes({-56, 0, 127});
         },
         [](Request* r) {
             expectChange<ostrel::protocol::ByteArrayValueChangeRequest>(r, 26, std::vector<int8_t>{-56, 0, 127});
         }},
        {[&] {
             definition->getSwitchesAttributeDefinition()->setAndRecord(root, std::vector<bool>{true, false, true});
         },
         [](Request* r) {
             expectChange<ostrel::protocol::BoolArrayValueChangeRequest>(r, 27, std::vector<bool>{true, false, true});
         }},
        {[&] {
             // 300 does not fit in one byte, and -3 checks that the sign survives.
             definition->getShortsAttributeDefinition()->setAndRecord(root, std::vector<int16_t>{-3, 300});
         },
         [](Request* r) {
             expectChange<ostrel::protocol::Int16ArrayValueChangeRequest>(r, 28, std::vector<int16_t>{-3, 300});
         }},
        {[&] {
             root->setInts({1, -2, 3});
         },
         [](Request* r) {
             expectChange<ostrel::protocol::Int32ArrayValueChangeRequest>(r, 29, std::vector<int32_t>{1, -2, 3});
         }},
        {[&] { definition->getLongsAttributeDefinition()->setAndRecord(root, std::vector<int64_t>{int64_t{1} << 40}); },
         [](Request* r) {
             // 2 to the power 40 needs more than 32 bits, so a value cut to an int32 would be
             // noticed.
             expectChange<ostrel::protocol::Int64ArrayValueChangeRequest>(r, 30,
                                                                          std::vector<int64_t>{int64_t{1} << 40});
         }},
        {[&] {
             root->setFloats({0.5f, -1.0f});
         },
         [](Request* r) {
             expectChange<ostrel::protocol::FloatArrayValueChangeRequest>(r, 31, std::vector<float>{0.5f, -1.0f});
         }},
        {[&] { definition->getDoublesAttributeDefinition()->setAndRecord(root, std::vector<double>{2.25}); },
         [](Request* r) {
             expectChange<ostrel::protocol::DoubleArrayValueChangeRequest>(r, 32, std::vector<double>{2.25});
         }},
        {[&] {
             definition->getNamesAttributeDefinition()->setAndRecord(root,
                                                                     std::vector<String>{String("a"), String("bé")});
         },
         [](Request* r) {
             auto* change = dynamic_cast<ostrel::protocol::StringArrayValueChangeRequest*>(r);
             ASSERT_NE(change, nullptr);
             EXPECT_EQ(change->getPropertyId(), 33);
             ASSERT_EQ(change->getValue().size(), 2u);
             // The accented letter lies outside ASCII and checks that text keeps its encoding on
             // the way.
             EXPECT_EQ(change->getValue()[1].toStdString(), "bé");
         }},
        {[&] { definition->getPartnerRelationshipDefinition()->setAndRecord(root, root); },
         [](Request* r) {
             auto* change = dynamic_cast<ostrel::protocol::SetPointerValueToObjectChangeRequest*>(r);
             ASSERT_NE(change, nullptr);
             EXPECT_EQ(change->getObjectIdAttribute(), kDocumentId);
             EXPECT_EQ(change->getPropertyId(), 34);
             // The document is its own partner, so the object and its target carry the same id.
             EXPECT_EQ(change->getToObjectId(), kDocumentId);
         }},
        {[&] { definition->getPartnerRelationshipDefinition()->setAndRecord(root, nullptr); },
         [](Request* r) {
             // Clearing a target has its own request class. It is sent although the mirror's
             // partner is still null, because the assignment recorded just before did not change
             // the mirror.
             auto* change = dynamic_cast<ostrel::protocol::SetPointerValueToNullChangeRequest*>(r);
             ASSERT_NE(change, nullptr);
             EXPECT_EQ(change->getObjectIdAttribute(), kDocumentId);
             EXPECT_EQ(change->getPropertyId(), 34);
         }},
    };
    // The twelve changes run in a single function on the model thread, so they are flushed
    // together as one message.
    const std::vector<SmartPtr<Request>> arrived = record([&] {
        for (const Case& c : cases)
            c.change();
    });
    // Fatal on purpose of the loop below, which indexes arrived by the position of each case.
    ASSERT_EQ(arrived.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        cases[i].check(arrived[i].get());
    }
    // Arrays and targets change when the peer's change comes back.
    client->onModelThread([&] {
        EXPECT_TRUE(root->getInts().empty());
        EXPECT_EQ(root->getPartner(), nullptr);
    });
    // The twelve requests came in one message, and reading the mirror just now sent nothing.
    expectNothingMore(1);
}

TEST_F(Outgoing, ReducibleChangesAreMergedPerAttributeInFirstRecordingOrder)
{
    // Six recordings become three requests. Count goes from 5 to 6 and only 6 is sent; flag goes
    // to true and back, and false is still sent; level already is 0 and sends nothing.
    const std::vector<SmartPtr<Request>> arrived = record([&] {
        definition->getCountAttributeDefinition()->setAndRecord(root, 5);
        definition->getTitleAttributeDefinition()->setAndRecord(root, String("B"));
        definition->getCountAttributeDefinition()->setAndRecord(root, 6);
        definition->getFlagAttributeDefinition()->setAndRecord(root, true);
        definition->getFlagAttributeDefinition()->setAndRecord(root, false); // back to the served value
        definition->getLevelAttributeDefinition()->setAndRecord(root, 0.0f); // the current value: nothing
    });
    ASSERT_EQ(arrived.size(), 3u);
    // The requests are expected by rising property id, 16, 17, 21, although count was recorded
    // first and flag last.
    expectChange<ostrel::protocol::BoolValueChangeRequest>(arrived[0].get(), 16, false);
    expectChange<ostrel::protocol::Int32ValueChangeRequest>(arrived[1].get(), 17, 6);
    expectChange<ostrel::protocol::StringValueChangeRequest>(arrived[2].get(), 21, String("B"));
    // Unlike the arrays and targets above, a recorded count shows in the mirror at once, without
    // waiting for the peer.
    EXPECT_EQ(root->getCount(), 6);
    expectNothingMore(1);
}

TEST_F(Outgoing, NotReducibleChangesGoFirstInTheirOrder)
{
    // Count is recorded first but arrives last. Serial keeps each of its three recordings, even
    // the repeated 5, so the order is 5, 5, 6 and then count 1.
    const std::vector<SmartPtr<Request>> arrived = record([&] {
        definition->getCountAttributeDefinition()->setAndRecord(root, 1);
        definition->getSerialAttributeDefinition()->setAndRecord(root, 5);
        definition->getSerialAttributeDefinition()->setAndRecord(root, 5);
        definition->getSerialAttributeDefinition()->setAndRecord(root, 6);
    });
    ASSERT_EQ(arrived.size(), 4u);
    expectChange<ostrel::protocol::Int32ValueChangeRequest>(arrived[0].get(), 22, 5);
    expectChange<ostrel::protocol::Int32ValueChangeRequest>(arrived[1].get(), 22, 5);
    expectChange<ostrel::protocol::Int32ValueChangeRequest>(arrived[2].get(), 22, 6);
    expectChange<ostrel::protocol::Int32ValueChangeRequest>(arrived[3].get(), 17, 1);
}

// A NaN equals a NaN but differs from a number, on either side.
TEST_F(Outgoing, NaNsMergeWithNaNsOnly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    client->onModelThread([&] {
        // The raw setter puts the NaN in place without recording it. Recording a NaN on top is
        // then no change, and the zero messages below cover both steps.
        root->setLevelRaw(nan);
        definition->getLevelAttributeDefinition()->setAndRecord(root, nan);
    });
    expectNothingMore(0);

    // The mirror holds a NaN here, so 1.0 counts as a different value and is sent.
    std::vector<SmartPtr<Request>> arrived =
        record([&] { definition->getLevelAttributeDefinition()->setAndRecord(root, 1.0f); });
    ASSERT_EQ(arrived.size(), 1u);
    expectChange<ostrel::protocol::FloatValueChangeRequest>(arrived[0].get(), 19, 1.0f);

    // A pending number replaced by a NaN sends the NaN.
    arrived = record([&] {
        definition->getLevelAttributeDefinition()->setAndRecord(root, 2.0f);
        definition->getLevelAttributeDefinition()->setAndRecord(root, nan);
    });
    ASSERT_EQ(arrived.size(), 1u);
    // Checked by hand, because a NaN is not equal to itself and expectChange() would fail on it.
    auto* level = dynamic_cast<ostrel::protocol::FloatValueChangeRequest*>(arrived[0].get());
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(std::isnan(level->getValue()));
}

// Calls of a reducible operation keep one pending call with the latest
// arguments; the others are sent in order, with the never-merged changes.
TEST_F(Outgoing, InvocationsAreMergedOnlyWhenReducible)
{
    // Both touched calls arrive, in order, ahead of the reducible requests. The calls with 1.0 and
    // 2.5 leave one request carrying 2.5, which comes after the count change recorded between
    // them.
    const std::vector<SmartPtr<Request>> arrived = record([&] {
        root->setValueFromEngine(1.0);
        root->touchedFromEngine(1);
        definition->getCountAttributeDefinition()->setAndRecord(root, 3);
        root->setValueFromEngine(2.5);
        root->touchedFromEngine(2);
    });
    ASSERT_EQ(arrived.size(), 4u);
    expectCall(arrived[0].get(), 36, isInt32(1));
    expectCall(arrived[1].get(), 36, isInt32(2));
    expectChange<ostrel::protocol::Int32ValueChangeRequest>(arrived[2].get(), 17, 3);
    expectCall(arrived[3].get(), 35, isDouble(2.5));
}

// A call whose operation links set_value_from_engine first moves the waiting
// call of the same document ahead of itself, with its latest arguments; a
// later call of the reducible one waits again, after the ordered requests.
TEST_F(Outgoing, ALinkedCallSendsTheWaitingCallOfItsOperationFirst)
{
    // The rest of the test depends on this link, and on touched_from_engine having none, so both
    // are checked before anything is recorded.
    EXPECT_EQ(definition->getSettledFromEngineOperationDefinition()->getLinkedOperation(),
              definition->getSetValueFromEngineOperationDefinition());
    EXPECT_EQ(definition->getTouchedFromEngineOperationDefinition()->getLinkedOperation(), nullptr);
    // The call with 1.0 is replaced by 2.0 while it waits. The settled call with 3 pulls 2.0 in
    // front of itself; the one with 4 finds nothing waiting. The call with 5.0 waits afresh, so
    // the touched call with 6 passes it.
    const std::vector<SmartPtr<Request>> arrived = record([&] {
        root->touchedFromEngine(1);
        root->setValueFromEngine(1.0);
        root->setValueFromEngine(2.0);
        root->settledFromEngine(3);
        root->settledFromEngine(4); // nothing waits any more
        root->setValueFromEngine(5.0);
        root->touchedFromEngine(6);
    });
    ASSERT_EQ(arrived.size(), 6u);
    expectCall(arrived[0].get(), 36, isInt32(1));
    expectCall(arrived[1].get(), 35, isDouble(2.0));
    expectCall(arrived[2].get(), 38, isInt32(3));
    expectCall(arrived[3].get(), 38, isInt32(4));
    expectCall(arrived[4].get(), 36, isInt32(6));
    expectCall(arrived[5].get(), 35, isDouble(5.0));
    // Sending the waiting call early changed its place in the batch, not the number of messages:
    // the six requests are still one composite.
    expectNothingMore(1);
}

// The peer answers a synchronous call of ask_engine_state with what the
// case says; the call returns its model value.
TEST_F(Outgoing, ASynchronousCallReturnsThePeersAnswer)
{
    struct Case {
        const char* name;
        std::function<SmartPtr<ostrel::core::ModelObject>(int32_t)> answer;
        // Empty when the call is expected to return null.
        std::optional<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"int32 value",
         [](int32_t query) {
             SmartPtr<ostrel::protocol::Int32ProtocolValue> value =
                 ostrel::core::make<ostrel::protocol::Int32ProtocolValue>();
             // The test asks with 21, so the answer is 42. Doubling shows that the argument
             // reached the peer and that the reply belongs to this question.
             value->setValueRaw(query * 2);
             return SmartPtr<ostrel::core::ModelObject>(value.get());
         },
         42},
        {"error value",
         [](int32_t) {
             SmartPtr<ostrel::protocol::ErrorValue> error = ostrel::core::make<ostrel::protocol::ErrorValue>();
             return SmartPtr<ostrel::core::ModelObject>(error.get());
         },
         std::nullopt},
        {"null value",
         [](int32_t) {
             SmartPtr<ostrel::protocol::NullProtocolValue> none =
                 ostrel::core::make<ostrel::protocol::NullProtocolValue>();
             return SmartPtr<ostrel::core::ModelObject>(none.get());
         },
         std::nullopt},
    };
    // The responder runs on the peer's connection thread while the test thread moves current on,
    // so both take this lock.
    std::mutex answerLock;
    const Case* current = nullptr;
    peer.responder = [&](ostrel::protocol::SyncInvokeOperationRequest* call) {
        const std::lock_guard<std::mutex> guard(answerLock);
        auto* query = dynamic_cast<ostrel::protocol::Int32ProtocolValue*>(call->getArgument(0));
        // An argument of another kind is passed on as -1, which gives -2 in the first case and
        // fails the comparison with 42 instead of reading through a null pointer.
        return current->answer(query ? query->getValue() : -1);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::lock_guard<std::mutex> guard(answerLock);
            current = &c;
        }
        // Filled on the model thread and read here after onModelThread() has returned, so it needs
        // no lock.
        SmartPtr<base::core::Object> reply;
        client->onModelThread([&] {
            const SmartPtr<base::core::Int32> argument(new base::core::Int32(21));
            reply =
                client->invokeOperationSync(root, definition->getAskEngineStateOperationDefinition(), argument.get());
        });
        if (c.expected) {
            auto* value = dynamic_cast<base::core::Int32*>(reply.get());
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->getValue(), *c.expected);
        } else {
            // An error and a null value look the same to the caller: both come back as null.
            EXPECT_EQ(reply, nullptr);
        }
    }
    // Neither an error nor a null answer makes the client shut the link.
    EXPECT_FALSE(client->isClosing());
}

// Changes pending at the call go first, in the same composite, which ends
// with the call; the generated sender waits for the answer too. A second
// call made while the first waits is refused at once.
TEST_F(Outgoing, ASynchronousCallFlushesPendingChangesFirst)
{
    // Counted on the peer's thread and read by the test thread. It shows how many synchronous
    // calls the peer really received.
    std::atomic<int> calls{0};
    peer.responder = [&](ostrel::protocol::SyncInvokeOperationRequest*) {
        ++calls;
        SmartPtr<ostrel::protocol::Int32ProtocolValue> value =
            ostrel::core::make<ostrel::protocol::Int32ProtocolValue>();
        value->setValueRaw(1);
        return SmartPtr<ostrel::core::ModelObject>(value.get());
    };
    std::atomic<bool> nestedRefused{false};
    client->onModelThread([&] {
        // Recorded as count, serial, touched; the composite must hold them as serial, touched,
        // count, by the same rule as in an ordinary batch, with the synchronous call behind them.
        definition->getCountAttributeDefinition()->setAndRecord(root, 8);
        definition->getSerialAttributeDefinition()->setAndRecord(root, 2);
        root->touchedFromEngine(4);
        // Runs inside the wait of the call below.
        client->getObjectManager()->asyncExec([&](ostrel::core::ObjectManager*) {
            // If this ran after the outer call had finished, the peer would answer it with 1,
            // nestedRefused would stay false and calls would reach 2.
            const SmartPtr<base::core::Int32> argument(new base::core::Int32(1));
            nestedRefused = client->invokeOperationSync(root, definition->getAskEngineStateOperationDefinition(),
                                                        argument.get()) == nullptr;
        });
        root->askEngineState(5);
    });
    EXPECT_TRUE(nestedRefused.load());
    // The refused call was turned down on the client's side and did not reach the peer.
    EXPECT_EQ(calls.load(), 1);
    // The answer can be back before the peer has filed the message, so the end of the call does
    // not mean that messages holds it.
    ASSERT_TRUE(peer.waitForMessages(1));
    {
        // The list is read directly here, to see the composite itself, which requests() would have
        // opened. That needs the peer's own mutex.
        const std::lock_guard<std::mutex> guard(peer.mutex);
        ASSERT_EQ(peer.messages.size(), 1u);
        auto* composite = dynamic_cast<ostrel::protocol::CompositeRequest*>(peer.messages[0].get());
        ASSERT_NE(composite, nullptr);
        // Four entries: serial 2 under id 22, the touched call with 4, count 8 under id 17, and
        // last the synchronous call with 5.
        ASSERT_EQ(composite->getRequestCount(), 4u);
        expectChange<ostrel::protocol::Int32ValueChangeRequest>(dynamic_cast<Request*>(composite->getRequest(0)), 22,
                                                                2);
        expectCall(dynamic_cast<Request*>(composite->getRequest(1)), 36, isInt32(4));
        expectChange<ostrel::protocol::Int32ValueChangeRequest>(dynamic_cast<Request*>(composite->getRequest(2)), 17,
                                                                8);
        auto* call = dynamic_cast<ostrel::protocol::SyncInvokeOperationRequest*>(composite->getRequest(3));
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->getOperationId(), 37);
        ASSERT_EQ(call->getArgumentCount(), 1u);
        // The checker for ordinary calls is applied directly, because expectCall() expects an
        // InvokeOperationRequest.
        isInt32(5)(call->getArgument(0));
    }
}

// An object that is not in the mirrored document records nothing.
TEST_F(Outgoing, AnObjectOutsideTheDocumentRecordsNothing)
{
    client->onModelThread([&] {
        SmartPtr<TestDocument> loose = ostrel::core::make<TestDocument>();
        // An id other than the served document's 7; the object is made locally and not attached to
        // the mirror.
        loose->setObjectId(99);
        loose->getClassDefinition()->getCountAttributeDefinition()->setAndRecord(loose.get(), 5);
        loose->touchedFromEngine(1);
        // No responder is set, so this call has to return without an answer from the peer.
        loose->askEngineState(1);
        // The new value is still stored in the object itself; what is left out is the request.
        EXPECT_EQ(loose->getCount(), 5);
    });
    expectNothingMore(0);
}

} // namespace
