// The document server against a minimal client made in the test from the
// protocol classes and the compact encoding: login, the served document,
// both semaphores, synchronous calls, recording and applying, the builders
// (against hand-made golden bytes) and the bad variants.
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/Requests.h"
#include "testing/peer/tests/MiniClient.h"

#include "testing/handshake/Wire.h"

#include "standin_document/Item.h"
#include "standin_document/ItemKind.h"
#include "standin_document/Session.h"

#include "ostrel/protocol/ProtocolModel.h"
#include "ostrel/protocol/requests/BoolArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/ByteArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/DoubleArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/EnumValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatValueChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemFromDataChangeRequest.h"
#include "ostrel/protocol/requests/Int16ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/requests/LoginRequest.h"
#include "ostrel/protocol/requests/LoginSucceededResponse.h"
#include "ostrel/protocol/requests/ObjectChangeRequest.h"
#include "ostrel/protocol/requests/OneToManyRelationshipChangeRequest.h"
#include "ostrel/protocol/requests/PropertyValueChangeRequest.h"
#include "ostrel/protocol/requests/RemoveItemChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueFromJSONDataChangeRequest.h"
#include "ostrel/protocol/requests/StringArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"
#include "ostrel/protocol/requests/UUIDValueChangeRequest.h"
#include "ostrel/protocol/requests/UserInfo.h"
#include "ostrel/protocol/requests/UserRemovedEvent.h"
#include "ostrel/protocol/values/ByteProtocolValue.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/EnumValueProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"
#include "ostrel_protocol/SyncBoolValueChangeRequest.h"
#include "ostrel_protocol/SyncDoubleArrayValueChangeRequest.h"
#include "ostrel_protocol/SyncInt64ValueChangeRequest.h"
#include "ostrel_protocol/SyncStringValueChangeRequest.h"
#include "ostrel_protocol/SyncUUIDValueChangeRequest.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/io/compact/CompactBinaryObjectInput.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"

#include "base/core/io/Streams.h"
#include "base/core/ipc/Socket.h"
#include "base/core/object/Exception.h"
#include "base/core/system/UUID.h"
#include "base/core/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using namespace ostrel::protocol;
namespace build = standin::build;
namespace bad = standin::bad;
using peer_test::clientQueueName;
using peer_test::encode;
using peer_test::MiniClient;

const std::string kSamplePath = std::string(VANTOR_STANDIN_DATA_DIR) + "/standin_session.json";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string semaphoreFile(const std::string& name) { return "/dev/shm/sem." + name; }

int32_t semaphoreValue(base::core::Semaphore& semaphore)
{
    int value = -1;
    sem_getvalue(semaphore.getHandle(), &value);
    return value;
}

SmartPtr<ModelObject> sampleDocument() { return standin::readJSONFile(kSamplePath, standin::documentModel()); }

// The class key of a protocol object: its qualified name without the module.
std::string classKey(const ModelObject* object)
{
    const std::string name = object->getClassDefinition()->getQualifiedName().toStdString();
    return name.substr(name.find('.') + 1);
}

standin::document::Session* session(ModelObject* root) { return static_cast<standin::document::Session*>(root); }

// ---- documents --------------------------------------------------------------

TEST(StandinDocuments, SampleFileIsTheWriterOutputOfTheSampleSessionAndReadsBack)
{
    const std::string written = standin::toJSON(standin::makeSampleSession().get());
    if (std::getenv("VANTOR_UPDATE_GOLDEN")) {
        std::ofstream(kSamplePath, std::ios::binary) << written;
    }
    const std::string text = readFile(kSamplePath);
    EXPECT_EQ(text, written);
    const SmartPtr<ModelObject> read = standin::readJSON(text, standin::documentModel());
    EXPECT_EQ(standin::toJSON(read.get()), text);
    EXPECT_EQ(standin::toBytes(read.get()), standin::toBytes(standin::makeSampleSession().get()));
}

TEST(StandinDocuments, BadJSONRaisesAndLosesNothing)
{
    EXPECT_THROW(standin::readJSON("{\"class\": ", standin::documentModel()), base::core::Exception);
    EXPECT_THROW(standin::readJSONFile("/nonexistent/doc.json", standin::documentModel()), base::core::Exception);
}

// ---- login --------------------------------------------------------------------

TEST(DocumentPeerLogin, AcceptedLoginServesTheDocumentLoadedFromJSON)
{
    standin::DocumentPeerOptions options;
    options.actualUserName = "engine";
    options.userId = 3;
    options.users = {{"alice", 2}};
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel(), options);
    MiniClient client(peer.port());
    const SmartPtr<ModelObject> answer = client.login("someone");
    auto* succeeded = dynamic_cast<LoginSucceededResponse*>(answer.get());
    ASSERT_NE(succeeded, nullptr);

    // The whole message, built by hand.
    const std::vector<int8_t>& data = succeeded->getDocumentData();
    std::vector<uint8_t> expected{0, 0, 0, 26};
    standin::appendU32BE(expected, static_cast<uint32_t>(data.size()));
    expected.insert(expected.end(), data.begin(), data.end());
    standin::appendWireString(expected, "engine");
    standin::appendU32BE(expected, 3);
    standin::appendU32BE(expected, 8);
    standin::appendU32BE(expected, 16);
    standin::appendWireString(expected, "alice");
    standin::appendU32BE(expected, 2);
    standin::appendU32BE(expected, 3);
    standin::appendWireString(expected, "");
    EXPECT_EQ(hex(encode(succeeded)), hex(expected));

    const SmartPtr<ModelObject> document =
        standin::readBytes(std::vector<uint8_t>(data.begin(), data.end()), standin::documentModel());
    EXPECT_EQ(standin::toJSON(document.get()), readFile(kSamplePath));
    ASSERT_TRUE(peer.waitForLogins(1, 5000));
    EXPECT_EQ(peer.logins()[0].userName, "someone");
    EXPECT_TRUE(peer.logins()[0].accepted);
}

TEST(DocumentPeerLogin, EmptyActualNameAnswersTheLoginsName)
{
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel());
    MiniClient client(peer.port());
    auto answer = client.login("me");
    auto* succeeded = dynamic_cast<LoginSucceededResponse*>(answer.get());
    ASSERT_NE(succeeded, nullptr);
    EXPECT_EQ(succeeded->getActualUserName().toStdString(), "me");
    EXPECT_EQ(succeeded->getUserCount(), 0u);
}

TEST(DocumentPeerLogin, RefusedLoginSendsTheReasonAndCloses)
{
    standin::DocumentPeerOptions options;
    options.refusal = "No project open";
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel(), options);
    MiniClient client(peer.port());
    const auto request = build::make<LoginRequest>();
    client.send(request.get());
    std::vector<uint8_t> expected{0, 0, 0, 121};
    standin::appendWireString(expected, "No project open");
    EXPECT_EQ(hex(client.readRest()), hex(expected));
    ASSERT_TRUE(peer.waitForLogins(1, 5000));
    EXPECT_FALSE(peer.logins()[0].accepted);
    EXPECT_EQ(peer.openSessions(), 0u);
}

TEST(DocumentPeerLogin, AnythingButALoginFirstIsDropped)
{
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel());
    MiniClient client(peer.port());
    client.send(build::userRemoved(1).get());
    EXPECT_TRUE(client.readRest().empty());
    EXPECT_TRUE(peer.logins().empty());
}

// ---- flow control ---------------------------------------------------------------

TEST(DocumentPeerFlow, RequestSemaphoreCountsPermitsHoldsThemAndIsRemovedAtTeardown)
{
    standin::DocumentPeerOptions options;
    options.requestQueueCapacity = 3;
    auto peer = std::make_unique<standin::DocumentPeer>(sampleDocument().get(), standin::documentModel(), options);
    const std::string name = peer->requestSemaphoreName();
    ASSERT_EQ(name.size(), 58u);
    EXPECT_EQ(name.rfind("ostrel-queue-capacity-", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(semaphoreFile(name)));
    EXPECT_EQ(std::filesystem::status(semaphoreFile(name)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    MiniClient client(peer->port());
    auto answer = client.login();
    auto* succeeded = dynamic_cast<LoginSucceededResponse*>(answer.get());
    ASSERT_NE(succeeded, nullptr);
    EXPECT_EQ(succeeded->getRequestQueueCapacitySemaphoreName().toStdString(), name);

    base::core::Semaphore permits;
    permits.openNamed(String(name));
    EXPECT_EQ(semaphoreValue(permits), 3);
    const auto change = build::attribute<Int32ValueChangeRequest>(1, 19, 48000);
    auto sendOne = [&] {
        ASSERT_TRUE(permits.waitFor(1000));
        client.send(change.get());
    };

    sendOne();
    ASSERT_TRUE(peer->waitForReceived(1, 5000));
    EXPECT_EQ(peer->returnedPermits(), 1);
    EXPECT_EQ(semaphoreValue(permits), 3);

    peer->holdPermits(true);
    const int32_t before = 3;
    sendOne();
    sendOne();
    ASSERT_TRUE(peer->waitForReceived(3, 5000));
    EXPECT_EQ(peer->heldPermits(), 2);
    EXPECT_EQ(semaphoreValue(permits), before - 2);
    peer->releasePermits(1);
    EXPECT_EQ(peer->heldPermits(), 1);
    EXPECT_EQ(semaphoreValue(permits), before - 1);
    peer->holdPermits(false);
    EXPECT_EQ(peer->heldPermits(), 0);
    EXPECT_EQ(semaphoreValue(permits), before);
    EXPECT_EQ(peer->returnedPermits(), 3);

    peer.reset();
    EXPECT_FALSE(std::filesystem::exists(semaphoreFile(name)));
}

TEST(DocumentPeerFlow, NoCapacityNoSemaphore)
{
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel());
    EXPECT_EQ(peer.requestSemaphoreName(), "");
}

TEST(DocumentPeerFlow, ResponseSemaphoreNamedInTheLoginBoundsWhatIsSent)
{
    standin::DocumentPeerOptions options;
    options.permitTimeoutMillis = 100;
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel(), options);
    const std::string name = clientQueueName();
    base::core::Semaphore permits;
    permits.createNamed(String(name), 2);

    MiniClient client(peer.port());
    ASSERT_NE(dynamic_cast<LoginSucceededResponse*>(client.login("", name).get()), nullptr);
    ASSERT_TRUE(peer.waitForLogins(1, 5000));
    EXPECT_TRUE(peer.logins()[0].responseSemaphoreOpened);
    EXPECT_EQ(semaphoreValue(permits), 2) << "the login response takes no permit";

    EXPECT_TRUE(peer.sendUnapplied(build::userRemoved(10).get()));
    EXPECT_TRUE(peer.sendUnapplied(build::userRemoved(11).get()));
    EXPECT_EQ(semaphoreValue(permits), 0);
    EXPECT_FALSE(peer.sendUnapplied(build::userRemoved(12).get())) << "no permit, nothing sent";
    permits.release(1);
    EXPECT_TRUE(peer.sendUnapplied(build::userRemoved(13).get()));

    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(dynamic_cast<UserRemovedEvent*>(client.read().get())->getUserId());
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 11, 13}));
}

// A path, a name (of an existing semaphore) whose marks stand where a
// standard UUID puts them, and the peer's own request semaphore are not
// opened.
TEST(DocumentPeerFlow, ANameThatIsNotAQueueSemaphoreIsNotOpened)
{
    standin::DocumentPeerOptions options;
    options.requestQueueCapacity = 2;
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel(), options);
    std::string standardMarks = clientQueueName();
    standardMarks[22 + 16] = '0';
    const std::string names[] = {"../../tmp/other", standardMarks, peer.requestSemaphoreName()};
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        base::core::Semaphore permits;
        if (i == 1)
            permits.createNamed(String(names[i]), 0);
        MiniClient client(peer.port());
        ASSERT_NE(dynamic_cast<LoginSucceededResponse*>(client.login("", names[i]).get()), nullptr);
        ASSERT_TRUE(peer.waitForLogins(i + 1, 5000));
        EXPECT_FALSE(peer.logins()[i].responseSemaphoreOpened);
    }
}

// ---- synchronous calls ------------------------------------------------------------

struct SyncCase {
    const char* name;
    std::function<void(standin::DocumentPeer&)> setUp;
    const char* replyClass;
};

TEST(DocumentPeerSync, CallsAreAnsweredByTheResponderAnErrorOrNull)
{
    const SyncCase cases[] = {
        {"responder",
         [](standin::DocumentPeer& p) {
             p.setResponder([](SyncInvokeOperationRequest* call) {
                 return SmartPtr<ModelObject>(
                     build::value<StringProtocolValue>(String("name for ") + String::valueOf(call->getOperationId()))
                         .get());
             });
         },
         "string_protocol_value"},
        {"error",
         [](standin::DocumentPeer& p) {
             p.setResponder(
                 [](SyncInvokeOperationRequest*) { return SmartPtr<ModelObject>(build::errorValue().get()); });
         },
         "error_value"},
        {"none", [](standin::DocumentPeer&) {}, "null_protocol_value"},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel());
        c.setUp(peer);
        MiniClient client(peer.port());
        client.login();
        const auto call = build::invoke(1, 28, {build::value<StringProtocolValue>(String("hint"))}, true);
        // Alone, and last in a composite after a change.
        client.send(call.get());
        client.send(build::composite({SmartPtr<ModelObject>(build::attribute<Int32ValueChangeRequest>(1, 19, 1).get()),
                                      SmartPtr<ModelObject>(call.get())})
                        .get());
        for (int i = 0; i < 2; ++i) {
            const SmartPtr<ModelObject> reply = client.read();
            ASSERT_TRUE(reply);
            EXPECT_EQ(classKey(reply.get()), c.replyClass);
            if (auto* text = dynamic_cast<StringProtocolValue*>(reply.get())) {
                EXPECT_EQ(text->getValue().toStdString(), "name for 28");
            }
        }
    }
}

// ---- receiving ---------------------------------------------------------------------

// The peer's log lines, which its connection threads write: made before
// the peer, so that it outlives the peer's threads.
class PeerLog {
public:
    std::function<void(const std::string&)> sink()
    {
        return [this](const std::string& line) {
            const std::lock_guard<std::mutex> guard(mMutex);
            mLines.push_back(line);
        };
    }
    std::vector<std::string> lines() const
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        return mLines;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
};

TEST(DocumentPeerReceive, ObjectsAreRecordedInOrderWithTheirJSON)
{
    PeerLog log;
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel());
    peer.setLog(log.sink());
    MiniClient client(peer.port());
    client.login();
    const std::vector<SmartPtr<ModelObject>> sent{
        SmartPtr<ModelObject>(build::attribute<Int32ValueChangeRequest>(1, 19, 96000).get()),
        SmartPtr<ModelObject>(build::attribute<StringValueChangeRequest>(2, 41, String("Kick")).get()),
        SmartPtr<ModelObject>(
            build::composite(
                {SmartPtr<ModelObject>(build::attribute<BoolValueChangeRequest>(1, 18, true).get()),
                 SmartPtr<ModelObject>(build::invoke(1, 27, {build::value<DoubleProtocolValue>(2.5)}).get())})
                .get()),
    };
    for (const auto& object : sent)
        client.send(object.get());
    ASSERT_TRUE(peer.waitForReceived(3, 5000));
    const auto received = peer.received();
    ASSERT_EQ(received.size(), 3u);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(hex(encode(received[i].object.get())), hex(encode(sent[i].get())));
        EXPECT_EQ(received[i].json, standin::messageJSON(sent[i].get()));
    }
    EXPECT_NE(received[1].json.find("Kick"), std::string::npos);
    EXPECT_NE(received[2].json.find("composite_request"), std::string::npos);
    const std::vector<std::string> lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(received[1].json) != std::string::npos; }));
}

TEST(DocumentPeerReceive, ChangesFromTheClientAreAppliedToTheMirror)
{
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel());
    MiniClient client(peer.port());
    client.login();
    client.send(build::attribute<DoubleValueChangeRequest>(1, 17, 133.0).get());
    client.send(build::attribute<StringValueChangeRequest>(3, 41, String("Sub")).get());
    client.send(build::removeItem(1, 25, 0).get());
    ASSERT_TRUE(peer.waitForReceived(3, 5000));
    EXPECT_TRUE(peer.mirror().errors().empty()) << peer.mirror().errors().front();
    peer.mirror().withRoot([](ModelObject* root) {
        auto* s = session(root);
        EXPECT_EQ(s->getTempo(), 133.0);
        ASSERT_EQ(s->getItemCount(), 1u);
        EXPECT_EQ(s->getItem(0)->getLabel().toStdString(), "Sub");
    });
}

TEST(DocumentPeerReceive, AChangeTheMirrorRefusesIsKeptAsAnErrorAndTheLinkGoesOn)
{
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel());
    MiniClient client(peer.port());
    client.login();
    const std::string before = peer.mirror().json();
    client.send(bad::valueChange(1, 24, 2).get()); // the fixed member version
    client.send(bad::unknownObject(19, 5).get());
    client.send(build::attribute<Int32ValueChangeRequest>(1, 19, 22050).get());
    ASSERT_TRUE(peer.waitForReceived(3, 5000));
    EXPECT_EQ(peer.mirror().errors().size(), 2u);
    peer.mirror().withRoot([](ModelObject* root) {
        EXPECT_EQ(session(root)->getVersion(), 1);
        EXPECT_EQ(session(root)->getSampleRate(), 22050);
    });
    EXPECT_NE(peer.mirror().json(), before);
}

// Graphs whose application would recurse without end, in the compact
// encoding (class ids, write ids counted from 1): refused as the engine's
// client refuses them, with one line each, and the link goes on.
TEST(DocumentPeerReceive, AGraphThatWouldRunAwayIsRefusedAndTheLinkGoesOn)
{
    constexpr uint32_t kComposite = 95, kBackReference = 1, kEndOfList = 3;
    const auto words = [](std::initializer_list<uint32_t> values) {
        std::vector<uint8_t> out;
        for (uint32_t v : values)
            standin::appendU32BE(out, v);
        return out;
    };
    // Each level holds the one below twice, the second time by reference.
    std::vector<uint8_t> doubling = words({kComposite, kEndOfList});
    for (uint32_t level = 40; level > 0; --level) {
        std::vector<uint8_t> outer = words({kComposite});
        outer.insert(outer.end(), doubling.begin(), doubling.end());
        const std::vector<uint8_t> rest = words({kBackReference, level + 1, kEndOfList});
        outer.insert(outer.end(), rest.begin(), rest.end());
        doubling = outer;
    }
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* refusal;
    } cases[] = {
        {"a composite that holds itself", words({kComposite, kBackReference, 1, kEndOfList}), "holds itself"},
        {"a composite whose levels double", doubling, "held in more than twice as many places"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerLog log;
        standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel());
        peer.setLog(log.sink());
        MiniClient client(peer.port());
        client.login();
        client.sendBytes(c.bytes);
        client.send(build::attribute<Int32ValueChangeRequest>(1, 19, 22050).get());
        ASSERT_TRUE(peer.waitForReceived(1, 5000));
        EXPECT_EQ(peer.received().size(), 1u) << "the refused message is not recorded";
        EXPECT_TRUE(peer.mirror().errors().empty()) << peer.mirror().errors().front();
        peer.mirror().withRoot([](ModelObject* root) { EXPECT_EQ(session(root)->getSampleRate(), 22050); });
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.rfind("refused ostrel_protocol.composite_request: ", 0) == 0 &&
                                           line.find(c.refusal) != std::string::npos;
                                }),
                  1)
            << testing::PrintToString(lines);
    }
}

TEST(DocumentPeerReceive, TheMirrorAppliesNoGraphThatWouldRunAway)
{
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel());
    const SmartPtr<CompositeRequest> composite = CompositeRequest::create();
    composite->insertRequest(composite.get(), 0);
    EXPECT_FALSE(peer.mirror().apply(composite.get()));
    ASSERT_EQ(peer.mirror().errors().size(), 1u);
    EXPECT_NE(peer.mirror().errors()[0].find("holds itself"), std::string::npos) << peer.mirror().errors()[0];
    ostrel::protocol::releaseReceivedGraph(composite.get());
}

// ---- sending -------------------------------------------------------------------------

TEST(DocumentPeerSend, ValidChangesApplyToTheMirrorBadOnesAreSentOnly)
{
    standin::DocumentPeer peer(sampleDocument().get(), standin::documentModel());
    MiniClient client(peer.port());
    client.login();
    SmartPtr<standin::document::Item> item = ostrel::core::make<standin::document::Item>();
    item->setObjectId(9);
    item->setLabelRaw("Keys");
    item->setKindRaw(standin::document::ItemKind::audio());
    const std::vector<SmartPtr<ostrel::protocol::Request>> valid{
        SmartPtr<Request>(build::attribute<DoubleValueChangeRequest>(1, 17, 100.0).get()),
        build::insertFromData(1, 25, 2, build::objectData(item.get())),
        build::enumChange(9, 42, 2),
        build::pointerToObject(1, 26, 9),
        build::userAdded("bob", 5),
    };
    for (const auto& request : valid)
        ASSERT_TRUE(peer.send(request.get()));
    EXPECT_TRUE(peer.mirror().errors().empty()) << peer.mirror().errors().front();
    const std::string applied = peer.mirror().json();
    ASSERT_TRUE(peer.sendUnapplied(bad::indexOutOfRange(1, 25, 7).get()));
    EXPECT_EQ(peer.mirror().json(), applied);
    peer.mirror().withRoot([](ModelObject* root) {
        auto* s = session(root);
        EXPECT_EQ(s->getTempo(), 100.0);
        ASSERT_EQ(s->getItemCount(), 3u);
        EXPECT_EQ(s->getItem(2)->getLabel().toStdString(), "Keys");
        EXPECT_EQ(s->getItem(2)->getKind()->getValueId(), 2);
        EXPECT_EQ(s->getFocus(), s->getItem(2));
    });
    EXPECT_EQ(peer.mirror().users(), (std::vector<std::pair<std::string, int32_t>>{{"bob", 5}}));
    for (const auto& request : valid)
        EXPECT_EQ(hex(encode(client.read().get())), hex(encode(request.get())));
    EXPECT_EQ(hex(encode(client.read().get())), hex(encode(bad::indexOutOfRange(1, 25, 7).get())));
}

TEST(DocumentPeerSend, TeardownClosesTheConnections)
{
    auto peer = std::make_unique<standin::DocumentPeer>(sampleDocument().get(), standin::documentModel());
    MiniClient client(peer->port());
    client.login();
    ASSERT_TRUE(peer->waitForLogins(1, 5000));
    EXPECT_EQ(peer->openSessions(), 1u);
    peer->stop();
    EXPECT_EQ(peer->openSessions(), 0u);
    EXPECT_TRUE(client.readRest().empty());
    peer.reset();
}

// ---- builders against golden bytes ---------------------------------------------------

struct BuilderCase {
    const char* name;
    std::function<SmartPtr<ModelObject>()> build;
    const char* hex;
};

template <typename T>
SmartPtr<ModelObject> object(const SmartPtr<T>& p)
{
    return SmartPtr<ModelObject>(p.get());
}

TEST(StandinBuilders, EveryKindEncodesItsClassAndFields)
{
    const base::core::UUID uuid = base::core::UUID::fromString("00112233-4455-6677-8899-aabbccddeeff");
    const BuilderCase cases[] = {
        {"bool", [] { return object(build::attribute<BoolValueChangeRequest>(7, 120, true)); },
         "00000023"
         "00000007"
         "00000078"
         "01"},
        {"sync bool", [] { return object(build::attribute<SyncBoolValueChangeRequest>(7, 120, false)); },
         "00000022"
         "00000007"
         "00000078"
         "00"},
        {"int32", [] { return object(build::attribute<Int32ValueChangeRequest>(1, 19, 48000)); },
         "00000049"
         "00000001"
         "00000013"
         "0000bb80"},
        {"int64", [] { return object(build::attribute<Int64ValueChangeRequest>(1, 20, int64_t{0x0102030405060708})); },
         "0000002b"
         "00000001"
         "00000014"
         "0102030405060708"},
        {"sync int64", [] { return object(build::attribute<SyncInt64ValueChangeRequest>(1, 20, int64_t{-1})); },
         "00000025"
         "00000001"
         "00000014"
         "ffffffffffffffff"},
        {"float", [] { return object(build::attribute<FloatValueChangeRequest>(1, 21, 0.5f)); },
         "0000005c"
         "00000001"
         "00000015"
         "3f000000"},
        {"double", [] { return object(build::attribute<DoubleValueChangeRequest>(1, 17, 2.0)); },
         "00000052"
         "00000001"
         "00000011"
         "4000000000000000"},
        {"string", [] { return object(build::attribute<StringValueChangeRequest>(1, 16, String("ab"))); },
         "00000016"
         "00000001"
         "00000010"
         "00000002"
         "6162"},
        {"sync string", [] { return object(build::attribute<SyncStringValueChangeRequest>(1, 16, String(""))); },
         "0000001b"
         "00000001"
         "00000010"
         "00000000"},
        {"UUID", [&] { return object(build::attribute<UUIDValueChangeRequest>(1, 22, uuid)); },
         "0000006c"
         "00000001"
         "00000016"
         "00112233445566778899aabbccddeeff"},
        {"sync UUID", [&] { return object(build::attribute<SyncUUIDValueChangeRequest>(1, 22, uuid)); },
         "0000006b"
         "00000001"
         "00000016"
         "00112233445566778899aabbccddeeff"},
        {"enum", [] { return object(build::enumChange(2, 42, 1)); },
         "00000040"
         "00000002"
         "0000002a"
         "00000001"},
        {"sync enum", [] { return object(build::enumChange(2, 42, 2, true)); },
         "00000035"
         "00000002"
         "0000002a"
         "00000002"},
        {"bool array",
         [] {
             return object(build::attribute<BoolArrayValueChangeRequest>(2, 47, std::vector<bool>{true, false, true}));
         },
         "00000045"
         "00000002"
         "0000002f"
         "00000003"
         "a0"},
        {"byte array",
         [] {
             return object(build::attribute<ByteArrayValueChangeRequest>(2, 52, std::vector<int8_t>{1, -1}));
         },
         "00000037"
         "00000002"
         "00000034"
         "00000002"
         "01ff"},
        {"int16 array",
         [] { return object(build::attribute<Int16ArrayValueChangeRequest>(2, 51, std::vector<int16_t>{-2})); },
         "0000003d"
         "00000002"
         "00000033"
         "00000001"
         "fffe"},
        {"int32 array",
         [] { return object(build::attribute<Int32ArrayValueChangeRequest>(2, 46, std::vector<int32_t>{5})); },
         "00000039"
         "00000002"
         "0000002e"
         "00000001"
         "00000005"},
        {"int64 array",
         [] { return object(build::attribute<Int64ArrayValueChangeRequest>(2, 48, std::vector<int64_t>{1})); },
         "0000002f"
         "00000002"
         "00000030"
         "00000001"
         "0000000000000001"},
        {"float array",
         [] { return object(build::attribute<FloatArrayValueChangeRequest>(2, 45, std::vector<float>{1.0f})); },
         "00000031"
         "00000002"
         "0000002d"
         "00000001"
         "3f800000"},
        {"double array",
         [] { return object(build::attribute<DoubleArrayValueChangeRequest>(2, 49, std::vector<double>{-1.0})); },
         "0000003a"
         "00000002"
         "00000031"
         "00000001"
         "bff0000000000000"},
        {"sync double array",
         [] { return object(build::attribute<SyncDoubleArrayValueChangeRequest>(2, 49, std::vector<double>{})); },
         "00000042"
         "00000002"
         "00000031"
         "00000000"},
        {"string array",
         [] { return object(build::attribute<StringArrayValueChangeRequest>(2, 50, std::vector<String>{"x"})); },
         "00000046"
         "00000002"
         "00000032"
         "00000001"
         "00000001"
         "78"},
        {"pointer to object", [] { return object(build::pointerToObject(1, 26, 2)); },
         "00000057"
         "00000001"
         "0000001a"
         "00000002"},
        {"sync pointer to object", [] { return object(build::pointerToObject(1, 26, 2, true)); },
         "0000003b"
         "00000001"
         "0000001a"
         "00000002"},
        {"pointer to null", [] { return object(build::pointerToNull(1, 26)); },
         "00000033"
         "00000001"
         "0000001a"},
        {"sync pointer to null", [] { return object(build::pointerToNull(1, 26, true)); },
         "00000055"
         "00000001"
         "0000001a"},
        {"pointer from data",
         [] {
             return object(build::pointerFromData(2, 53, {1, 2}));
         },
         "0000003e"
         "00000002"
         "00000035"
         "00000002"
         "0102"},
        {"pointer from JSON", [] { return object(build::pointerFromJSON(2, 53, "{}")); },
         "0000006a"
         "00000002"
         "00000035"
         "00000002"
         "7b7d"},
        {"release for move", [] { return object(build::releaseForMove(2, 53)); },
         "00000077"
         "00000002"
         "00000035"},
        {"insert with id", [] { return object(build::insertWithId(1, 25, 0, 3)); },
         "00000026"
         "00000001"
         "00000019"
         "00000000"
         "00000003"},
        {"insert from data", [] { return object(build::insertFromData(1, 25, 1, {9})); },
         "00000032"
         "00000001"
         "00000019"
         "00000001"
         "00000001"
         "09"},
        {"insert from JSON", [] { return object(build::insertFromJSON(1, 25, 2, "{}")); },
         "00000054"
         "00000001"
         "00000019"
         "00000002"
         "00000002"
         "7b7d"},
        {"remove", [] { return object(build::removeItem(1, 25, 1)); },
         "0000001d"
         "00000001"
         "00000019"
         "00000001"},
        {"delete", [] { return object(build::deleteItem(1, 25, 1)); },
         "00000076"
         "00000001"
         "00000019"
         "00000001"},
        {"remove all", [] { return object(build::removeAll(1, 25)); },
         "0000006d"
         "00000001"
         "00000019"},
        {"invoke", [] { return object(build::invoke(1, 27, {build::value<DoubleProtocolValue>(0.5)})); },
         "00000027"
         "00000001"
         "0000001b"
         "0000004c"
         "3fe0000000000000"
         "00000003"},
        {"sync invoke",
         [] { return object(build::invoke(1, 28, {build::value<StringProtocolValue>(String("hi"))}, true)); },
         "0000005a"
         "00000001"
         "0000001c"
         "0000002c"
         "00000002"
         "6869"
         "00000003"},
        {"composite",
         [] {
             return object(build::composite(
                 {object(build::attribute<Int32ValueChangeRequest>(1, 19, 1)), object(build::errorValue())}));
         },
         "0000005f"
         "00000049"
         "00000001"
         "00000013"
         "00000001"
         "00000017"
         "00000003"},
        {"composite with a reply",
         [] { return object(build::composite({object(build::value<Int32ProtocolValue>(5))})); },
         "0000005f"
         "00000058"
         "00000005"
         "00000003"},
        {"nested composite",
         [] { return object(build::composite({object(build::composite({object(build::removeAll(1, 25))}))})); },
         "0000005f"
         "0000005f"
         "0000006d"
         "00000001"
         "00000019"
         "00000003"
         "00000003"},
        {"user added", [] { return object(build::userAdded("bo", 4)); },
         "0000004b"
         "00000010"
         "00000002"
         "626f"
         "00000004"},
        {"user removed", [] { return object(build::userRemoved(4)); },
         "00000050"
         "00000004"},
        {"error value", [] { return object(build::errorValue()); }, "00000017"},
        {"null value", [] { return object(build::nullValue()); }, "00000013"},
        {"void value", [] { return object(build::voidValue()); }, "0000001e"},
        {"pointer value", [] { return object(build::pointerValue(3)); },
         "00000051"
         "00000003"},
        {"enum value", [] { return object(build::enumValue("m.e", 1)); },
         "00000015"
         "00000003"
         "6d2e65"
         "00000001"},
        {"object value", [] { return object(build::objectValue({7})); },
         "00000024"
         "00000001"
         "07"},
        {"list value", [] { return object(build::listValue({build::nullValue()})); },
         "00000034"
         "00000013"
         "00000003"},
        {"byte value", [] { return object(build::value<ByteProtocolValue>(-1)); },
         "00000029"
         "ffffffff"},
    };
    for (const BuilderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SmartPtr<ModelObject> built = c.build();
        const std::vector<uint8_t> bytes = encode(built.get());
        EXPECT_EQ(hex(bytes), c.hex);
        // And it reads back as the same message.
        const SmartPtr<base::core::AbstractInputStream> stream(new base::core::VectorInputStream(bytes));
        ostrel::core::CompactBinaryObjectInput input(stream.get(), ProtocolModel::getInstance(),
                                                     ostrel::core::ReadOptions::DEFAULT);
        SmartPtr<ModelObject> read;
        ProtocolModel::getInstance()->getCoreModule()->getObjectClass()->readObject(read, &input,
                                                                                    ostrel::core::ReadOptions::DEFAULT);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->getClassDefinition(), built->getClassDefinition());
        EXPECT_EQ(hex(encode(read.get())), c.hex);
    }
}

// ---- bad variants ----------------------------------------------------------------------

struct BadCase {
    const char* name;
    std::function<SmartPtr<Request>()> build;
    const char* classKey;
    // Holds when the message carries what it is meant to carry.
    std::function<bool(Request*)> carries;
};

bool decodes(const std::vector<int8_t>& data)
{
    try {
        standin::readBytes(std::vector<uint8_t>(data.begin(), data.end()), standin::documentModel());
        return true;
    } catch (const base::core::Exception&) {
        return false;
    }
}

TEST(StandinBuilders, BadVariantsAreWellFormedAndCarryTheBadIds)
{
    const SmartPtr<ModelObject> sample = standin::makeSampleSession();
    auto* item = session(sample.get())->getItem(0);
    const BadCase cases[] = {
        {"unknown object", [] { return bad::unknownObject(19, 5); }, "int32_value_change_request",
         [](Request* r) { return static_cast<ObjectChangeRequest*>(r)->getObjectIdAttribute() == bad::kUnknownId; }},
        {"unknown member", [] { return bad::unknownMember(1, 5); }, "int32_value_change_request",
         [](Request* r) { return static_cast<PropertyValueChangeRequest*>(r)->getPropertyId() == bad::kUnknownId; }},
        {"index out of range", [] { return bad::indexOutOfRange(1, 25, 2); }, "remove_item_change_request",
         [](Request* r) { return static_cast<RemoveItemChangeRequest*>(r)->getIndexToRemove() == 2; }},
        {"delete out of range", [] { return bad::indexOutOfRange(1, 25, -1, true); }, "delete_item_change_request",
         [](Request* r) { return static_cast<RemoveItemChangeRequest*>(r)->getIndexToRemove() == -1; }},
        {"non-member operation", [] { return bad::nonMemberOperation(1); }, "invoke_operation_request",
         [](Request* r) { return static_cast<InvokeOperationRequest*>(r)->getOperationId() == bad::kUnknownId; }},
        {"truncated data", [&] { return bad::truncatedData(1, 25, item); }, "insert_item_from_data_change_request",
         [&](Request* r) {
             const auto& data = static_cast<InsertItemFromDataChangeRequest*>(r)->getObjectData();
             return !data.empty() && data.size() < build::objectData(item).size() && !decodes(data);
         }},
        {"undecodable data", [] { return bad::undecodableData(1, 25); }, "insert_item_from_data_change_request",
         [](Request* r) { return !decodes(static_cast<InsertItemFromDataChangeRequest*>(r)->getObjectData()); }},
        {"undecodable JSON", [] { return bad::undecodableJSON(1, 26); },
         "set_pointer_value_from_JSON_data_change_request",
         [](Request* r) {
             const String text = static_cast<SetPointerValueFromJSONDataChangeRequest*>(r)->getObjectData();
             try {
                 standin::readJSON(text.toStdString(), standin::documentModel());
                 return false;
             } catch (const base::core::Exception&) {
                 return true;
             }
         }},
        {"unknown enum name", [] { return bad::unknownEnumName(1, 27); }, "invoke_operation_request",
         [](Request* r) {
             auto* v = dynamic_cast<EnumValueProtocolValue*>(static_cast<InvokeOperationRequest*>(r)->getArgument(0));
             return v && standin::documentModel()->findEnumByQualifiedName(v->getEnumName()) == nullptr;
         }},
        {"unknown enum value id", [] { return bad::unknownEnumValueId(2, 42); }, "enum_value_change_request",
         [](Request* r) { return static_cast<EnumValueChangeRequest*>(r)->getEnumValueId() == bad::kUnknownId; }},
        {"value out of range", [] { return bad::valueChange(1, 19, 0); }, "int32_value_change_request",
         [](Request* r) { return static_cast<Int32ValueChangeRequest*>(r)->getValue() == 0; }},
        {"fixed member", [] { return bad::valueChange(1, 24, 2); }, "int32_value_change_request",
         [](Request* r) { return static_cast<PropertyValueChangeRequest*>(r)->getPropertyId() == 24; }},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SmartPtr<Request> built = c.build();
        EXPECT_EQ(classKey(built.get()), c.classKey);
        EXPECT_TRUE(c.carries(built.get()));
        const std::vector<uint8_t> bytes = encode(built.get());
        const SmartPtr<base::core::AbstractInputStream> stream(new base::core::VectorInputStream(bytes));
        ostrel::core::CompactBinaryObjectInput input(stream.get(), ProtocolModel::getInstance(),
                                                     ostrel::core::ReadOptions::DEFAULT);
        SmartPtr<ModelObject> read;
        ProtocolModel::getInstance()->getCoreModule()->getObjectClass()->readObject(read, &input,
                                                                                    ostrel::core::ReadOptions::DEFAULT);
        ASSERT_TRUE(read);
        EXPECT_EQ(encode(read.get()), bytes);
    }
}

TEST(StandinBuilders, BadVariantsSentToTheMirrorAreRefusedAndChangeNothing)
{
    const SmartPtr<ModelObject> sample = standin::makeSampleSession();
    standin::Mirror mirror(sample.get(), standin::documentModel());
    SmartPtr<standin::document::Item> item = ostrel::core::make<standin::document::Item>();
    item->setKindRaw(standin::document::ItemKind::midi());
    const std::string before = mirror.json();
    const SmartPtr<Request> refused[] = {
        bad::unknownObject(19, 5),
        bad::unknownMember(1, 5),
        bad::indexOutOfRange(1, 25, 2),
        bad::truncatedData(1, 25, item.get()),
        bad::undecodableData(1, 25),
        bad::undecodableJSON(1, 26),
        bad::unknownEnumValueId(2, 42),
        bad::valueChange(1, 19, 0),
        bad::valueChange(1, 24, 2),
        // An item's child set to the item itself, to the root, to an item of
        // the list: the mirror would hold itself (and spin) or hold one
        // object twice.
        build::pointerToObject(2, 53, 2),
        build::pointerToObject(2, 53, 1),
        build::pointerToObject(2, 53, 3),
        build::insertWithId(1, 25, 0, 3),
    };
    for (const auto& request : refused) {
        SCOPED_TRACE(classKey(request.get()));
        EXPECT_FALSE(mirror.apply(request.get()));
    }
    EXPECT_EQ(mirror.json(), before);
}

// ---- the program -------------------------------------------------------------------------

TEST(VantorPeerProgram, ServesAJSONDocumentLogsWhatArrivesAndWritesItsMirrorOnSIGTERM)
{
    const std::string mirrorPath =
        (std::filesystem::temp_directory_path() / ("standin-mirror-" + std::to_string(::getpid()) + ".json")).string();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        const char* argv[] = {VANTOR_PEER_PROGRAM, "--serve",          kSamplePath.c_str(),
                              "--write-mirror",    mirrorPath.c_str(), nullptr};
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    auto readUntil = [&](const std::string& marker) {
        char buffer[512];
        while (output.find(marker) == std::string::npos) {
            const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
            if (n <= 0)
                return false;
            output.append(buffer, static_cast<size_t>(n));
        }
        return true;
    };
    ASSERT_TRUE(readUntil("\n"));
    const uint16_t port = static_cast<uint16_t>(std::stoi(output.substr(output.find("port ") + 5)));
    {
        MiniClient client(port);
        ASSERT_NE(dynamic_cast<LoginSucceededResponse*>(client.login().get()), nullptr);
        const auto change = build::attribute<StringValueChangeRequest>(1, 16, String("Renamed"));
        client.send(change.get());
        ASSERT_TRUE(readUntil("\"Renamed\""));
        EXPECT_NE(output.find(standin::messageJSON(change.get())), std::string::npos);
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const SmartPtr<ModelObject> mirror = standin::readJSONFile(mirrorPath, standin::documentModel());
    EXPECT_EQ(session(mirror.get())->getName().toStdString(), "Renamed");
    std::filesystem::remove(mirrorPath);
}

} // namespace
