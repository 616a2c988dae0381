// Flow control of the client link against a test-local peer: the peer's
// request semaphore bounds what the sender writes, and the client bounds how
// many received objects wait for its model thread.

#include "LinkPeer.h"

#include "ostrel/protocol/requests/ErrorValue.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel_protocol/SyncInvokeOperationRequest.h"

#include "ostrel/core/manager/Runnable.h"

#include "link_test/TestDocumentClass.h"

#include "base/core/object/Boxed.h"
#include "base/core/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

using namespace linktests;

std::vector<int32_t> serials(LoginPeer& peer)
{
    std::vector<int32_t> values;
    for (const SmartPtr<ostrel::protocol::Request>& request : peer.requests())
        if (auto* change = dynamic_cast<ostrel::protocol::Int32ValueChangeRequest*>(request.get()))
            values.push_back(change->getValue());
    return values;
}

// A peer with a request semaphore that it keeps the permits of until
// returnPermits is set; the client logs in by start.
struct PermitPeer {
    PermitPeer(const char* tag, int32_t count)
        : name(std::string("ostrel-queue-capacity-") + tag + "-" + std::to_string(getpid()))
    {
        permits.createNamed(String(name), count);
        peer.serverSemaphore = name;
        peer.requestSemaphore = &permits;
    }
    ~PermitPeer()
    {
        if (client) {
            client->close();
            client->join();
        }
    }
    // Logs in; false (with a test failure) if that fails.
    bool start()
    {
        client = logIn(peer);
        if (!client)
            return false;
        root = client->root();
        serial = root->getClassDefinition()->getSerialAttributeDefinition();
        return true;
    }

    std::string name;
    base::core::Semaphore permits;
    LoginPeer peer;
    SmartPtr<TestClient> client;
    linktest::TestDocument* root = nullptr;
    ostrel::core::Int32AttributeDefinition* serial = nullptr;
};

// With two permits that the peer keeps, two messages arrive and the sender
// waits; the rest follows, in order, once permits come back.
TEST(FlowControl, NoMoreMessagesArriveThanThePeerHasPermits)
{
    PermitPeer link("flow", 2);
    ASSERT_TRUE(link.start());
    LoginPeer& peer = link.peer;
    TestClient* client = link.client.get();
    linktest::TestDocument* root = link.root;
    auto* serial = link.serial;
    for (int32_t value = 1; value <= 5; ++value) {
        client->onModelThread([&] { serial->setAndRecord(root, value); });
        if (value <= 2) {
            ASSERT_TRUE(peer.waitForMessages(static_cast<size_t>(value)));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(peer.messageCount(), 2u);

    peer.returnPermits = true;
    link.permits.release();
    EXPECT_TRUE(waitUntil([&] { return serials(peer).size() == 5; }));
    EXPECT_EQ(serials(peer), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

void answerOne(LoginPeer& peer)
{
    peer.responder = [](ostrel::protocol::SyncInvokeOperationRequest*) {
        SmartPtr<ostrel::protocol::Int32ProtocolValue> value(new ostrel::protocol::Int32ProtocolValue());
        value->bindRelationships();
        value->setValueRaw(1);
        return SmartPtr<ostrel::core::ModelObject>(value.get());
    };
}

// The answer of a synchronous call as an int32, -1 for none.
int32_t callSync(TestClient& client)
{
    int32_t answer = -1;
    client.onModelThread([&] {
        linktest::TestDocument* root = client.root();
        const SmartPtr<base::core::Int32> argument(new base::core::Int32(3));
        const SmartPtr<base::core::Object> reply = client.invokeOperationSync(
            root, root->getClassDefinition()->getAskEngineStateOperationDefinition(), argument.get());
        if (auto* value = dynamic_cast<base::core::Int32*>(reply.get()))
            answer = value->getValue();
    });
    return answer;
}

bool isSyncCall(ostrel::protocol::Request* request)
{
    return dynamic_cast<ostrel::protocol::SyncInvokeOperationRequest*>(request) != nullptr;
}

// A synchronous call takes a permit like any message, whether the model
// thread writes it (sender idle) or the sender does: with one permit that the
// peer keeps, the change after the call waits; with none free, the call waits
// behind the queued change and goes out after it.
TEST(FlowControl, ASynchronousCallTakesAPermitAndKeepsItsPlace)
{
    PermitPeer link("sync", 1);
    LoginPeer& peer = link.peer;
    answerOne(peer);
    ASSERT_TRUE(link.start());
    TestClient* client = link.client.get();

    EXPECT_EQ(callSync(*client), 1);
    client->onModelThread([&] { link.serial->setAndRecord(link.root, 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(peer.messageCount(), 1u);

    std::atomic<int32_t> answer{0};
    std::thread caller([&] { answer = callSync(*client); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(peer.messageCount(), 1u);
    EXPECT_EQ(answer.load(), 0);

    peer.returnPermits = true;
    link.permits.release();
    caller.join();
    EXPECT_EQ(answer.load(), 1);
    ASSERT_TRUE(peer.waitForMessages(3));
    const std::vector<SmartPtr<ostrel::protocol::Request>> requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(isSyncCall(requests[0].get()));
    EXPECT_EQ(serials(peer), (std::vector<int32_t>{1}));
    EXPECT_FALSE(isSyncCall(requests[1].get()));
    EXPECT_TRUE(isSyncCall(requests[2].get()));
}

// Three objects arrive while the model thread is busy: the reader hands two
// over and waits with the third until one of them has been processed.
TEST(FlowControl, ThreeMessagesForABusyModelThreadGiveTwoPosts)
{
    LoginPeer peer;
    const SmartPtr<TestClient> client = logIn(peer);
    ASSERT_NE(client, nullptr);
    std::mutex lock;
    std::condition_variable wake;
    bool busy = true;
    modelThread()->post(std::make_unique<ostrel::core::FunctionRunnable>([&] {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait(guard, [&] { return !busy; });
    }));
    SmartPtr<ostrel::protocol::ErrorValue> error = ostrel::core::make<ostrel::protocol::ErrorValue>();
    const std::vector<uint8_t> one = encode(error.get());
    std::vector<uint8_t> three;
    for (int i = 0; i < 3; ++i)
        three.insert(three.end(), one.begin(), one.end());
    peer.send(three);

    EXPECT_TRUE(waitUntil([&] { return client->processPosts.load() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(client->processPosts.load(), 2);
    {
        const std::lock_guard<std::mutex> guard(lock);
        busy = false;
    }
    wake.notify_all();
    EXPECT_TRUE(waitUntil([&] { return client->processPosts.load() == 3; }));
    EXPECT_FALSE(client->isClosing());
    client->close();
    client->join();
}

} // namespace
