// Flow control of the client link against a test-local peer: the peer's
// request semaphore bounds what the sender writes, and the client bounds how
// many received objects wait for its model thread.

#include "LinkPeer.h"

#include "ostrel/protocol/requests/ErrorValue.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"

#include "ostrel/core/manager/Runnable.h"

#include "link_test/TestDocumentClass.h"

#include "base/core/threads/Semaphore.h"

#include <gtest/gtest.h>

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

// With two permits that the peer keeps, two messages arrive and the sender
// waits; the rest follows, in order, once permits come back.
TEST(FlowControl, NoMoreMessagesArriveThanThePeerHasPermits)
{
    const std::string name = "ostrel-queue-capacity-flow-" + std::to_string(getpid());
    base::core::Semaphore permits;
    permits.createNamed(String(name), 2);
    LoginPeer peer;
    peer.serverSemaphore = name;
    peer.requestSemaphore = &permits;
    const SmartPtr<TestClient> client = logIn(peer);
    ASSERT_NE(client, nullptr);
    linktest::TestDocument* root = client->root();
    auto* serial = root->getClassDefinition()->getSerialAttributeDefinition();
    for (int32_t value = 1; value <= 5; ++value) {
        client->onModelThread([&] { serial->setAndRecord(root, value); });
        if (value <= 2) {
            ASSERT_TRUE(peer.waitForMessages(static_cast<size_t>(value)));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(peer.messageCount(), 2u);

    peer.returnPermits = true;
    permits.release();
    EXPECT_TRUE(waitUntil([&] { return serials(peer).size() == 5; }));
    EXPECT_EQ(serials(peer), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    client->close();
    client->join();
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
