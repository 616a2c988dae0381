// The client against the stand-in peer's document server: the peer sends
// every kind of request it can build, valid ones also applied to its own
// mirror, then malformed ones; the engine's mirror ends equal to the peer's,
// each malformed request is reported, and the link keeps serving.

#include "LinkPeer.h"

#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/Requests.h"

#include "ostrel/protocol/requests/BoolArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/ByteArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/DoubleArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatValueChangeRequest.h"
#include "ostrel/protocol/requests/Int16ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/requests/StringArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"
#include "ostrel/protocol/requests/UUIDValueChangeRequest.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"
#include "ostrel_protocol/SyncBoolValueChangeRequest.h"
#include "ostrel_protocol/SyncDoubleArrayValueChangeRequest.h"
#include "ostrel_protocol/SyncInt32ValueChangeRequest.h"
#include "ostrel_protocol/SyncInvokeOperationRequest.h"
#include "ostrel_protocol/SyncStringValueChangeRequest.h"
#include "ostrel_protocol/SyncUUIDValueChangeRequest.h"

#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/manager/User.h"

#include "standin_document/Item.h"
#include "standin_document/ItemClass.h"
#include "standin_document/ItemKind.h"
#include "standin_document/Session.h"
#include "standin_document/SessionClass.h"

#include "base/core/ipc/Socket.h"
#include "base/core/system/UUID.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using linktests::TestClient;
using ostrel::core::ModelObject;
using ostrel::protocol::Request;
namespace build = standin::build;
namespace bad = standin::bad;
namespace proto = ostrel::protocol;

// Member ids of the peer's document model.
constexpr int32_t kSession = 1, kDrums = 2, kBass = 3;
constexpr int32_t kName = 16, kTempo = 17, kPlaying = 18, kSampleRate = 19, kCreated = 20, kGain = 21, kSessionId = 22,
                  kTags = 23, kVersion = 24, kItems = 25, kFocus = 26;
// The ids above belong to the session and are used with kSession; these belong to an item and are
// used with kDrums and kBass. A request that pairs an id with the wrong kind of object names a
// member the object does not have.
constexpr int32_t kLabel = 41, kKind = 42, kLevels = 45, kCounts = 46, kFlags = 47, kOffsets = 48, kMarks = 49,
                  kNames = 50, kShorts = 51, kBlob = 52, kChild = 53;

// Builds an item outside any session, as the source for the bytes and JSON that requests carry.
// The id matters as much as the label: item 21 goes over as JSON and is later released, inserted
// and looked up by that number.
SmartPtr<ModelObject> newItem(int32_t id, const char* label)
{
    // The result is dropped: the call is made for its effect, ahead of the first make() of a
    // document class.
    standin::documentModel();
    SmartPtr<standin::document::Item> item = ostrel::core::make<standin::document::Item>();
    item->setObjectId(id);
    item->setLabelRaw(label);
    item->setKindRaw(standin::document::ItemKind::midi());
    // The count lives in the object, so a second smart pointer made from the raw one shares
    // ownership. The item survives the end of the local pointer.
    return SmartPtr<ModelObject>(item.get());
}

// Turns the typed pointers of the builders into the one element type of the request lists, going
// through the raw pointer and sharing ownership of the same object.
template <typename T>
SmartPtr<Request> as(const SmartPtr<T>& request)
{
    return SmartPtr<Request>(request.get());
}

// The order is part of the data, because later entries build on earlier ones. The bass item must
// have received child 21 before it can release it, the release must come before the insert by id,
// and each list index counts on the inserts and removals above it. A new entry in the middle can
// shift the indexes below it and the final values that the test spells out.
std::vector<SmartPtr<Request>> everyValidRequest()
{
    // Only passes through: the synchronous UUID change further down replaces it with a
    // default-constructed UUID, so the final texts do not show this value.
    const base::core::UUID id = base::core::UUID::fromString("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
    // Several values would show a lossy path if nothing overwrote them later. The creation value
    // -9007199254740993 would come back as -9007199254740992 after a trip through a double, the
    // nine flags need more than one byte when packed as bits, 1LL << 40 does not fit 32 bits,
    // -32768 is the lowest 16-bit value, and the name has characters of three and four bytes in
    // UTF-8.
    return {
        as(build::attribute<proto::StringValueChangeRequest>(kSession, kName, String("Take ✓ 😀"))),
        as(build::attribute<proto::DoubleValueChangeRequest>(kSession, kTempo, 133.25)),
        as(build::attribute<proto::BoolValueChangeRequest>(kSession, kPlaying, true)),
        as(build::attribute<proto::Int32ValueChangeRequest>(kSession, kSampleRate, 96000)),
        as(build::attribute<proto::Int64ValueChangeRequest>(kSession, kCreated, int64_t{-9007199254740993})),
        as(build::attribute<proto::FloatValueChangeRequest>(kSession, kGain, 0.1f)),
        as(build::attribute<proto::UUIDValueChangeRequest>(kSession, kSessionId, id)),
        as(build::attribute<proto::StringArrayValueChangeRequest>(kSession, kTags, std::vector<String>{"a", ""})),
        as(build::attribute<proto::SyncStringValueChangeRequest>(kDrums, kLabel, String("Kit"))),
        as(build::attribute<proto::SyncInt32ValueChangeRequest>(kSession, kSampleRate, 88200)),
        as(build::attribute<proto::SyncBoolValueChangeRequest>(kSession, kPlaying, false)),
        as(build::attribute<proto::SyncUUIDValueChangeRequest>(kSession, kSessionId, base::core::UUID())),
        build::enumChange(kDrums, kKind, 2), build::enumChange(kBass, kKind, 1, true),
        as(build::attribute<proto::FloatArrayValueChangeRequest>(kDrums, kLevels, std::vector<float>{0.5f, -1e-7f})),
        as(build::attribute<proto::Int32ArrayValueChangeRequest>(kDrums, kCounts, std::vector<int32_t>{-1, 7})),
        as(build::attribute<proto::BoolArrayValueChangeRequest>(
            kDrums, kFlags, std::vector<bool>{true, false, true, true, false, false, false, false, true})),
        as(build::attribute<proto::Int64ArrayValueChangeRequest>(kDrums, kOffsets, std::vector<int64_t>{1LL << 40})),
        as(build::attribute<proto::DoubleArrayValueChangeRequest>(kDrums, kMarks, std::vector<double>{0.1, 1e300})),
        as(build::attribute<proto::SyncDoubleArrayValueChangeRequest>(kBass, kMarks, std::vector<double>{2.5})),
        as(build::attribute<proto::StringArrayValueChangeRequest>(kDrums, kNames, std::vector<String>{"x", "y"})),
        as(build::attribute<proto::Int16ArrayValueChangeRequest>(kDrums, kShorts, std::vector<int16_t>{-32768, 5})),
        as(build::attribute<proto::ByteArrayValueChangeRequest>(kDrums, kBlob, std::vector<int8_t>{-56, 0, 127})),
        build::pointerToObject(kSession, kFocus, kBass), build::pointerToNull(kSession, kFocus, true),
        build::pointerToObject(kSession, kFocus, kDrums, true),
        build::pointerFromData(kDrums, kChild, build::objectData(newItem(20, "Child from bytes").get())),
        build::pointerFromJSON(kBass, kChild, standin::toJSON(newItem(21, "Child from JSON").get())),
        // The child moves from the bass item into the session's list.
        build::releaseForMove(kBass, kChild), build::insertWithId(kSession, kItems, 0, 21),
        build::insertFromData(kSession, kItems, 1, build::objectData(newItem(22, "From bytes").get())),
        build::insertFromJSON(kSession, kItems, 4, standin::toJSON(newItem(23, "From JSON").get())),
        build::removeItem(kSession, kItems, 1), build::deleteItem(kSession, kItems, 0),
        build::composite(
            {SmartPtr<ModelObject>(
                 build::attribute<proto::StringValueChangeRequest>(kBass, kLabel, String("Nested")).get()),
             SmartPtr<ModelObject>(
                 build::composite({SmartPtr<ModelObject>(
                                      build::attribute<proto::DoubleValueChangeRequest>(kSession, kTempo, 60.0).get())})
                     .get())}),
        build::userAdded("bob", 5), build::userAdded("eve", 6), build::userRemoved(5),
        build::userRemoved(77), // no such user: nothing changes
    };
}

// Every entry must make the engine report exactly one line, since the test compares the number of
// lines with the size of this list. An entry that is ignored silently, or reported in two lines,
// breaks that count.
std::vector<SmartPtr<Request>> everyMalformedRequest()
{
    // The entries are meant to go out without being applied by the peer, so none of them prepares
    // the ground for another. Those with id 12345 use a real member, and for the insert a usable
    // index 0, which leaves the missing object as the reason for the refusal.
    return {
        bad::unknownObject(kSampleRate, 1),
        bad::unknownMember(kSession, 1),
        bad::indexOutOfRange(kSession, kItems, 9),
        bad::indexOutOfRange(kSession, kItems, -1, true),
        bad::nonMemberOperation(kSession),
        bad::truncatedData(kSession, kItems, newItem(30, "Cut").get()),
        bad::undecodableData(kSession, kItems),
        bad::undecodableJSON(kDrums, kChild),
        bad::unknownEnumName(kSession, 27),
        bad::unknownEnumValueId(kDrums, kKind),
        bad::valueChange(kSession, kSampleRate, 0),      // below its minimum
        bad::valueChange(kSession, kVersion, 2),         // a fixed member
        build::insertWithId(kSession, kItems, 0, 12345), // no such item
        build::pointerToObject(kSession, kFocus, 12345), // no such target
        build::errorValue(),                             // no call waits for it
    };
}

// Gives each test its own peer, socket and logged-in client, so changes made by one test cannot
// reach the next. The client's objects belong to its model thread: tests read and change them only
// inside onModelThread() and carry plain values out.
class PeerRequests : public ::testing::Test {
protected:
    // The order is fixed by what each step needs: the peer has to exist before its port can be
    // asked for, the socket has to be connected before a service is requested on it, and the
    // client gets its options before it starts.
    void SetUp() override
    {
        mPeer = std::make_unique<standin::DocumentPeer>(standin::makeSampleSession().get(), standin::documentModel());
        const SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(mPeer->port());
        // Sent on the bare socket, before the connection object takes it over and the client
        // begins to talk through it.
        socket->requestService("ostrel", "document");
        mClient.reset(new TestClient(ostrel::client::RemoteServerConnection::create(socket.get()).get(), "engine", "",
                                     standin::documentModel()));
        // Has to be set before start(), as the login runs concurrently with this thread from then
        // on.
        mClient->mWantsSemaphore = true; // the peer then takes a permit per object it sends
        mClient->start();
        // Waiting for either outcome ends the wait at once when the login fails, instead of
        // letting it run out. The next line then tells the two apart and prints the reason.
        ASSERT_TRUE(linktests::waitUntil([&] { return mClient->loggedIn.load() || mClient->failed.load(); }));
        ASSERT_TRUE(mClient->loggedIn.load()) << mClient->failure;
    }

    // Also runs when SetUp() stopped early, hence the two null checks. The client is closed and
    // joined while the peer is still there, so the peer does not vanish under a client that is
    // still working.
    void TearDown() override
    {
        if (mClient) {
            mClient->close();
            mClient->join();
        }
        if (mPeer)
            mPeer->stop();
    }

    // The lambda writes into a local by reference, which works because onModelThread() returns
    // only after the lambda has run. Reading the root from the test's thread instead would race
    // with requests being applied.
    std::string clientJSON()
    {
        std::string json;
        mClient->onModelThread([&] { json = standin::toJSON(mClient->getRootObject()); });
        return json;
    }

    // Copies names and ids out as plain values, so that the caller can compare them without
    // holding user objects that belong to the model thread.
    std::vector<std::pair<std::string, int32_t>> clientUsers()
    {
        std::vector<std::pair<std::string, int32_t>> users;
        mClient->onModelThread([&] {
            for (const auto& user : mClient->getObjectManager()->getUsers())
                users.emplace_back(user->getName().toStdString(), user->getUserId());
        });
        return users;
    }

    // Waits until the engine's mirror reads as the peer's.
    bool mirrorsAgree()
    {
        // Read once, before the wait, while the engine's text is read afresh on every try. Call
        // this after the last send(): a peer change made during the wait would not be part of the
        // expected text.
        const std::string expected = mPeer->mirror().json();
        return linktests::waitUntil([&] { return clientJSON() == expected; });
    }

    // Declared before the client and therefore destroyed after it.
    std::unique_ptr<standin::DocumentPeer> mPeer;
    SmartPtr<TestClient> mClient;
};

// Checks the result twice over: the two mirrors must have the same text, and selected values must
// be the ones worked out by hand. Equal texts alone would also be found if both sides applied a
// request wrongly in the same way.
TEST_F(PeerRequests, EveryRequestKindLeavesBothMirrorsEqual)
{
    // Kept to prove that the requests did something: without it, two mirrors that both ignored
    // everything would still agree.
    const std::string before = mPeer->mirror().json();
    for (const SmartPtr<Request>& request : everyValidRequest())
        ASSERT_TRUE(mPeer->send(request.get())) << request->toString().toStdString();
    // Looked at before the comparison, because a peer that failed to apply its own request is no
    // yardstick for the engine. The message calls front() only when the assertion fails, which
    // means the list has an entry.
    ASSERT_TRUE(mPeer->mirror().errors().empty()) << mPeer->mirror().errors().front();
    ASSERT_NE(mPeer->mirror().json(), before);
    EXPECT_TRUE(mirrorsAgree()) << clientJSON() << "\n---\n" << mPeer->mirror().json();

    // The session pointer stays inside the lambda and so on the model thread. A failing ASSERT
    // here leaves only the lambda, and the test goes on to the user check.
    mClient->onModelThread([&] {
        auto* session = dynamic_cast<standin::document::Session*>(mClient->getRootObject());
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->getName().toStdString(), "Take ✓ 😀");
        EXPECT_EQ(session->getTempo(), 60.0) << "the nested composite applied last";
        // By object id the list starts as [2, 3]. Inserting 21 at 0, 22 at 1 and 23 at 4 gives
        // [21, 22, 2, 3, 23]; removing index 1 gives [21, 2, 3, 23]; deleting index 0 leaves [2,
        // 3, 23], labelled Kit, Nested and From JSON.
        ASSERT_EQ(session->getItemCount(), 3u);
        EXPECT_EQ(session->getItem(0)->getLabel().toStdString(), "Kit");
        EXPECT_EQ(session->getItem(1)->getLabel().toStdString(), "Nested");
        EXPECT_EQ(session->getItem(2)->getLabel().toStdString(), "From JSON");
        EXPECT_EQ(session->getItem(1)->getChild(), nullptr) << "released for the move";
        EXPECT_NE(mClient->findObject(22), nullptr) << "removed, not deleted: still known for a later insert";
        EXPECT_EQ(mClient->findObject(21), nullptr) << "deleted";
    });
    // User events change no document text: wait for them on their own.
    const auto usersUpdated = [&] {
        // Takes one snapshot for both conditions. Eve alone is not enough, since bob's removal is
        // sent after her arrival and may still be on its way.
        const auto users = clientUsers();
        return !users.empty() && users.back() == std::pair<std::string, int32_t>{"eve", 6} &&
               std::none_of(users.begin(), users.end(), [](const auto& user) { return user.second == 5; });
    };
    EXPECT_TRUE(linktests::waitUntil(usersUpdated)) << "eve added and bob removed";
}

// Shows that a refused request costs nothing but its report: the valid changes sent after the bad
// ones still arrive and are applied.
TEST_F(PeerRequests, MalformedRequestsAreReportedAndTheLinkStaysInStep)
{
    // One accepted change goes through completely before the capture starts, so the link is known
    // to work and has caught up when counting begins.
    ASSERT_TRUE(mPeer->send(build::attribute<proto::DoubleValueChangeRequest>(kSession, kTempo, 99.0).get()));
    ASSERT_TRUE(mirrorsAgree());

    ::testing::internal::CaptureStderr();
    // Kept in a variable because its size is the expected number of report lines.
    const std::vector<SmartPtr<Request>> malformed = everyMalformedRequest();
    // The peer sends these without touching its own mirror, so an engine that applied one of them
    // by mistake would differ from the peer in the comparison below.
    for (const SmartPtr<Request>& request : malformed)
        ASSERT_TRUE(mPeer->sendUnapplied(request.get())) << request->toString().toStdString();
    // Valid changes after them still apply, on both sides alike.
    ASSERT_TRUE(mPeer->send(build::attribute<proto::StringValueChangeRequest>(kSession, kName, String("after")).get()));
    // Empties the list as the last change, so agreement also shows that the engine's list was
    // still in a state that could be changed.
    ASSERT_TRUE(mPeer->send(build::removeAll(kSession, kItems).get()));
    // Must come before the capture is read. The two valid changes were sent last, so once they
    // show in the engine's mirror the malformed requests before them have been dealt with and
    // their reports written. The result is kept so that the capture can end before anything is
    // checked.
    const bool agree = mirrorsAgree();
    // The capture takes standard error of the whole process, so output from any thread, the peer's
    // included, counts towards the lines below.
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(agree) << clientJSON() << "\n---\n" << mPeer->mirror().json();
    EXPECT_FALSE(mClient->isClosing());

    // With one line for each report, the fifteen entries of the list must give fifteen line ends.
    size_t lines = 0;
    for (char c : reports)
        lines += c == '\n';
    EXPECT_EQ(lines, malformed.size()) << reports;
    // Six samples of the wording; the line count above stands for the other requests. The two
    // texts with 12345 tell the refused insert from the refused pointer target.
    for (const char* expected : {"No object with id 2147418113 exists on the client", "No member with id",
                                 "No object with id 12345 found to insert", "Object with id 12345 not found",
                                 "Could not deserialize object from data sent by server",
                                 "Ignored an answer that arrived while no synchronous call waits"})
        EXPECT_NE(reports.find(expected), std::string::npos) << expected << " in\n" << reports;
}

// The engine's recorded changes and operation calls reach the peer, which
// applies them to its mirror: reducible ones merged, the others in order,
// and a synchronous call answered while the engine waits. Arrays and
// one-to-ones are only recorded by the engine: its own copy changes when the
// user interface's change comes back.
TEST_F(PeerRequests, TheEnginesChangesAndCallsReachThePeersMirror)
{
    // Atomic because the increment happens on another thread: while the responder runs, this
    // thread is blocked in onModelThread() and the model thread is waiting for the answer.
    std::atomic<int> asked{0};
    mPeer->setResponder([&](proto::SyncInvokeOperationRequest*) {
        ++asked;
        return SmartPtr<ModelObject>(build::value<proto::StringProtocolValue>(String("Mixdown")).get());
    });
    // These nine calls reach the peer as six requests. The two tempo values become one change with
    // 101.0 and the three positions become one call with 3.0; tags, focus, playing and label give
    // one request each.
    mClient->onModelThread([&] {
        auto* session = dynamic_cast<standin::document::Session*>(mClient->getRootObject());
        ASSERT_NE(session, nullptr);
        auto* definition = session->getClassDefinition();
        definition->getTempoAttributeDefinition()->setAndRecord(session, 100.0);
        definition->getTempoAttributeDefinition()->setAndRecord(session, 101.0);
        session->setTags({"live"});
        definition->getFocusRelationshipDefinition()->setAndRecord(session, session->getItem(1));
        session->setPlaying(true);
        for (double seconds : {1.0, 2.0, 3.0})
            session->notePosition(seconds);
        auto* item = session->getItem(0);
        item->getClassDefinition()->getLabelAttributeDefinition()->setAndRecord(item, String("Lead"));
    });
    // A separate visit to the model thread, so that the earlier changes are not in the same flush
    // as the synchronous call. askName() holds the model thread until the peer has answered, which
    // is why the counter below can be checked at once, without a wait.
    mClient->onModelThread(
        [&] { dynamic_cast<standin::document::Session*>(mClient->getRootObject())->askName(String("hint")); });
    EXPECT_EQ(asked.load(), 1);

    // Runs repeatedly while changes are still coming in, so it tolerates any half-way state. The
    // focus is compared with the peer's own second item, not with an engine object. The position
    // calls are not covered here; they are checked among the received requests.
    const auto peerHasEverything = [&] {
        bool done = false;
        mPeer->mirror().withRoot([&](ModelObject* root) {
            auto* session = dynamic_cast<standin::document::Session*>(root);
            done = session && session->getTempo() == 101.0 && session->getPlaying() &&
                   session->getTags() == std::vector<String>{"live"} && session->getFocus() == session->getItem(1) &&
                   session->getItem(0)->getLabel() == String("Lead");
        });
        return done;
    };
    ASSERT_TRUE(linktests::waitUntil(peerHasEverything)) << mPeer->mirror().json();
    EXPECT_TRUE(mPeer->mirror().errors().empty()) << mPeer->mirror().errors().front();
    // Tempo and playing are stored in the engine's copy as they are recorded. Tags and focus still
    // have the values of the sample session, although the peer already has the new ones.
    mClient->onModelThread([&] {
        auto* session = dynamic_cast<standin::document::Session*>(mClient->getRootObject());
        EXPECT_EQ(session->getTempo(), 101.0);
        EXPECT_TRUE(session->getPlaying());
        EXPECT_EQ(session->getTags(), (std::vector<String>{"demo", "stand-in"})) << "recorded, not stored";
        EXPECT_EQ(session->getFocus(), nullptr) << "recorded, not stored";
    });

    // The peer enters the synchronous call once it has answered it: the
    // answer may reach the engine first.
    const auto syncCallEntered = [&] {
        for (const standin::ReceivedObject& received : mPeer->received()) {
            ModelObject* last = received.object.get();
            // A flush may arrive as a composite, in which case only its last request is examined.
            // An empty composite gives null, which the cast below turns into a plain mismatch.
            if (auto* composite = dynamic_cast<proto::CompositeRequest*>(last))
                last = composite->getRequestCount() ? composite->getRequest(composite->getRequestCount() - 1) : nullptr;
            if (dynamic_cast<proto::SyncInvokeOperationRequest*>(last))
                return true;
        }
        return false;
    };
    // At most 1000 pauses of 10 ms, about ten seconds, before the assertion below decides.
    for (int i = 0; i < 1000 && !syncCallEntered(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(syncCallEntered());
    std::vector<SmartPtr<Request>> arrived;
    // A std::function rather than auto, because the lambda calls itself to open composites inside
    // composites.
    const std::function<void(ModelObject*)> open = [&](ModelObject* object) {
        // Has to be tested before Request: a composite is a request too and would otherwise be
        // listed whole instead of being opened.
        if (auto* composite = dynamic_cast<proto::CompositeRequest*>(object)) {
            for (uint64_t i = 0; i < composite->getRequestCount(); ++i)
                open(composite->getRequest(i));
        } else if (auto* request = dynamic_cast<Request*>(object)) {
            // Takes a share in the request, so it stays valid after the loop over the received
            // objects is done.
            arrived.emplace_back(request);
        }
    };
    for (const standin::ReceivedObject& received : mPeer->received())
        open(received.object.get());
    std::vector<std::string> classes;
    for (const SmartPtr<Request>& request : arrived)
        classes.push_back(request->getClassDefinition()->getName().toStdString());
    // Never-merged changes first, in order; then the merged values by kind;
    // then the merged call; the synchronous call in its own flush.
    EXPECT_EQ(classes, (std::vector<std::string>{
                           "string_array_value_change_request", "set_pointer_value_to_object_change_request",
                           "bool_value_change_request", "double_value_change_request", "string_value_change_request",
                           "invoke_operation_request", "sync_invoke_operation_request"}));
    // The fourth name in the list above. The comparison there does not stop the test, so at()
    // guards against a list that came out shorter.
    auto* tempo = dynamic_cast<proto::DoubleValueChangeRequest*>(arrived.at(3).get());
    ASSERT_NE(tempo, nullptr);
    EXPECT_EQ(tempo->getValue(), 101.0);
    auto* call = dynamic_cast<proto::InvokeOperationRequest*>(arrived.at(5).get());
    ASSERT_NE(call, nullptr);
    // Checked before the argument is fetched, so that index 0 is known to exist.
    ASSERT_EQ(call->getArgumentCount(), 1u);
    auto* seconds = dynamic_cast<proto::DoubleProtocolValue*>(call->getArgument(0));
    ASSERT_NE(seconds, nullptr);
    EXPECT_EQ(seconds->getValue(), 3.0) << "the latest arguments of the merged call";
}

} // namespace
