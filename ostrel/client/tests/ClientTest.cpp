// The client link against a test-local peer over real TCP: login, the
// served document, refusal, and the coalescing of recorded changes.

#include "LinkPeer.h"

#include "ostrel/protocol/requests/FloatValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"

#include "link_test/TestDocumentClass.h"

#include "base/core/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace linktests;
using ostrel::client::Client;

TEST(ClientLink, LogsInAndDecodesTheServedDocument)
{
    LoginPeer peer;
    const SmartPtr<TestClient> client = connect(peer);
    ASSERT_TRUE(waitUntil([&] { return client->loggedIn.load() || client->failed.load(); }));
    ASSERT_TRUE(client->loggedIn.load()) << client->failure;
    auto* root = dynamic_cast<linktest::TestDocument*>(client->getRootObject());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getCount(), 42);
    EXPECT_EQ(root->getTitle().toStdString(), "Song");
    EXPECT_EQ(client->getUser()->getUserId(), 3);
    EXPECT_EQ(Client::getClientForObject(root), client.get());
    {
        const std::lock_guard<std::mutex> guard(peer.mutex);
        EXPECT_EQ(peer.userName, "");
        EXPECT_EQ(peer.semaphoreName, "");
    }
    client->close();
    client->join();
    EXPECT_EQ(Client::getClientForObject(root), nullptr);
}

TEST(ClientLink, RefusedLoginReportsTheReason)
{
    LoginPeer peer;
    peer.refusal = "no such document";
    const SmartPtr<TestClient> client = connect(peer);
    ASSERT_TRUE(waitUntil([&] { return client->failed.load(); }));
    {
        const std::lock_guard<std::mutex> guard(client->mutex);
        EXPECT_EQ(client->failure, "Login failed: no such document");
    }
    EXPECT_EQ(client->getObjectManager(), nullptr);
    client->close();
    client->join();
}

// The server keeps every permit of its request semaphore: the sender waits
// for one, and a close still ends the link; the client's own named
// semaphore is gone afterwards.
TEST(ClientLink, CloseAndJoinReturnWhileThePeerWithholdsEveryPermit)
{
    const std::string serverName = "ostrel-queue-capacity-peer-" + std::to_string(getpid());
    base::core::Semaphore serverSemaphore;
    serverSemaphore.createNamed(String(serverName), 0);
    LoginPeer peer;
    peer.serverSemaphore = serverName;
    const SmartPtr<TestClient> client = connect(peer, true);
    ASSERT_TRUE(waitUntil([&] { return client->loggedIn.load() || client->failed.load(); }));
    ASSERT_TRUE(client->loggedIn.load()) << client->failure;
    std::string clientName;
    {
        const std::lock_guard<std::mutex> guard(peer.mutex);
        clientName = peer.semaphoreName;
    }
    ASSERT_EQ(clientName.size(), 58u);
    ASSERT_EQ(clientName.rfind("ostrel-queue-capacity-", 0), 0u);
    const std::string clientFile = "/dev/shm/sem." + clientName;
    EXPECT_TRUE(std::filesystem::exists(clientFile));

    auto* root = dynamic_cast<linktest::TestDocument*>(client->getRootObject());
    ASSERT_NE(root, nullptr);
    const auto recordCount = [&](int32_t value) {
        // The caller keeps a synchronous action.
        ostrel::core::LambdaAction change([&](ostrel::core::ObjectManager*) {
            client->getReductionBuffer()->addInt32ValueChange(
                root, root->getClassDefinition()->getCountAttributeDefinition(), value);
            client->sendRequest(nullptr);
        });
        client->getObjectManager()->syncExec(change);
    };
    recordCount(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(peer.bytesAfterLogin.load(), 0u); // the sender waits for a permit
    serverSemaphore.release(1);
    // The peer reads a message in parts: the count is final once it is decoded.
    EXPECT_TRUE(waitUntil([&] {
        const std::lock_guard<std::mutex> guard(peer.mutex);
        return !peer.messages.empty();
    }));
    // A second change needs a second permit, which the peer keeps.
    const size_t afterFirst = peer.bytesAfterLogin.load();
    recordCount(6);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(peer.bytesAfterLogin.load(), afterFirst);
    const auto started = std::chrono::steady_clock::now();
    client->close();
    client->join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(clientFile); }));
}

// An answer that no synchronous call waits for is logged and dropped; the
// link goes on.
TEST(ClientLink, AStrayErrorValueDoesNotEndTheLink)
{
    LoginPeer peer;
    peer.afterLogin = {0x00, 0x00, 0x00, 0x17}; // error_value
    const SmartPtr<TestClient> client = connect(peer);
    ASSERT_TRUE(waitUntil([&] { return client->loggedIn.load() || client->failed.load(); }));
    ASSERT_TRUE(client->loggedIn.load()) << client->failure;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(client->isClosing());
    EXPECT_NE(client->getRootObject(), nullptr);
    client->close();
    client->join();
}

// A generated recording setter of the mirrored document reaches the peer as
// one change request at the end of its batch; a value equal to the current
// one sends nothing.
TEST(ClientLink, RecordedChangesOfTheDocumentArriveAsRequests)
{
    LoginPeer peer;
    const SmartPtr<TestClient> client = connect(peer);
    ASSERT_TRUE(waitUntil([&] { return client->loggedIn.load() || client->failed.load(); }));
    ASSERT_TRUE(client->loggedIn.load()) << client->failure;
    auto* root = dynamic_cast<linktest::TestDocument*>(client->getRootObject());
    ASSERT_NE(root, nullptr);
    const auto change = [&](int32_t value) {
        ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) {
            root->getClassDefinition()->getCountAttributeDefinition()->setAndRecord(root, value);
        });
        client->getObjectManager()->syncExec(action);
    };
    change(42); // the served value: nothing to send
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(peer.bytesAfterLogin.load(), 0u);
    change(9);
    ASSERT_TRUE(waitUntil([&] { return peer.bytesAfterLogin.load() >= 4; }));
    EXPECT_EQ(root->getCount(), 9);
    {
        const std::lock_guard<std::mutex> guard(peer.mutex);
        const std::vector<uint8_t> classId(peer.received.begin(), peer.received.begin() + 4);
        EXPECT_EQ(classId, (std::vector<uint8_t>{0, 0, 0, 73})); // int32_value_change_request
    }
    client->close();
    client->join();
}

TEST(ReductionBuffer, MergesByKeyInFirstRecordingOrderAndTreatsNaNsAsEqual)
{
    const SmartPtr<linktest::TestDocument> document = makeDocument();
    auto* definition = document->getClassDefinition();
    ostrel::client::ProtocolReductionBuffer buffer;
    EXPECT_EQ(buffer.takeRequests(nullptr), nullptr);

    // The same value as the current one with nothing pending records nothing.
    buffer.addInt32ValueChange(document.get(), definition->getCountAttributeDefinition(), 42);
    EXPECT_EQ(buffer.takeRequests(nullptr), nullptr);

    document->setLevelRaw(std::nanf(""));
    buffer.addFloatValueChange(document.get(), definition->getLevelAttributeDefinition(), std::nanf(""));
    EXPECT_EQ(buffer.takeRequests(nullptr), nullptr);
    buffer.addFloatValueChange(document.get(), definition->getLevelAttributeDefinition(), 1.0f);
    SmartPtr<ostrel::protocol::Request> single = buffer.takeRequests(nullptr);
    auto* level = dynamic_cast<ostrel::protocol::FloatValueChangeRequest*>(single.get());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getValue(), 1.0f);

    buffer.addInt32ValueChange(document.get(), definition->getCountAttributeDefinition(), 1);
    buffer.addInt32ValueChange(document.get(), definition->getSerialAttributeDefinition(), 5);
    buffer.addInt32ValueChange(document.get(), definition->getSerialAttributeDefinition(), 6);
    buffer.addInt32ValueChange(document.get(), definition->getCountAttributeDefinition(), 2);
    SmartPtr<ostrel::protocol::Request> all = buffer.takeRequests(nullptr);
    auto* composite = dynamic_cast<ostrel::protocol::CompositeRequest*>(all.get());
    ASSERT_NE(composite, nullptr);
    ASSERT_EQ(composite->getRequestCount(), 3u);
    const int32_t expected[3][2] = {{22, 5}, {22, 6}, {17, 2}};
    for (uint64_t i = 0; i < 3; ++i) {
        auto* change = dynamic_cast<ostrel::protocol::Int32ValueChangeRequest*>(composite->getRequest(i));
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->getPropertyId(), expected[i][0]);
        EXPECT_EQ(change->getValue(), expected[i][1]);
        EXPECT_EQ(change->getObjectIdAttribute(), 7);
    }
}

} // namespace
