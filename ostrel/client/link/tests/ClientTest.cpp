// The client link against the stand-in peer over real TCP: login, the served
// document, refusal, and the coalescing of recorded changes.

#include "ostrel/client/link/Client.h"
#include "ostrel/client/requests/CompositeRequest.h"
#include "ostrel/client/requests/FloatValueChangeRequest.h"
#include "ostrel/client/requests/Int32ValueChangeRequest.h"

#include "ostrel/core/DefaultObjectManager.h"
#include "ostrel/core/EventDrivenThread.h"
#include "ostrel/core/ObjectManagerAction.h"
#include "ostrel/core/Model.h"
#include "ostrel/core/WriteOptions.h"

#include "link_test/LinkTestModule.h"
#include "link_test/TestDocument.h"
#include "link_test/TestDocumentClass.h"

#include "testing/peer/PeerServer.h"

#include "base/core/Semaphore.h"
#include "base/core/Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::client::Client;
using ostrel::client::RemoteServerConnection;

// Built on first use and kept for the whole process. Initialization of a local static is
// thread-safe, which matters because both the tests and the peer's serve reach it. The caller gets
// a borrowed pointer.
ostrel::core::Model* testModel()
{
    static const SmartPtr<ostrel::core::Model> theModel = [] {
        const SmartPtr<ostrel::core::Model> model(new ostrel::core::Model());
        const SmartPtr<linktest::LinkTestModule> module(new linktest::LinkTestModule());
        model->addModule(module.get());
        module->initialize();
        return model;
    }();
    return theModel.get();
}

// The peer serves this document, so its values are those the tests compare with: object id 7,
// count 42 and title Song. testModel runs first so that the module is initialized before a
// TestDocument is constructed.
SmartPtr<linktest::TestDocument> makeDocument()
{
    testModel();
    SmartPtr<linktest::TestDocument> document(new linktest::TestDocument());
    document->bindRelationships();
    document->setObjectId(7);
    document->setCountRaw(42);
    document->setTitleRaw("Song");
    return document;
}

// Serves one login: refuses with a reason, or answers with the document.
struct LoginPeer {
    // Empty means that the login is accepted. Like serverSemaphore and afterLogin it is read by
    // serve without the lock, so a test sets it before it connects.
    std::string refusal;
    std::string serverSemaphore;
    // Guards userName, semaphoreName and received, which serve writes while a test may read them.
    std::mutex mutex;
    // The question mark differs from the empty string a client may send, so a test expecting an
    // empty name also proves that the name arrived.
    std::string userName = "?";
    std::string semaphoreName = "?";
    // Atomic so that tests can poll it without the lock. It is raised after the byte is stored, so
    // a count of 4 means that received holds at least 4 bytes.
    std::atomic<size_t> bytesAfterLogin{0};
    std::vector<uint8_t> received; // what arrived after the login, under mutex
    std::vector<uint8_t> afterLogin; // sent right after the login response
    // Declared last: the fields that serve uses are constructed before the server and destroyed
    // after it.
    standin::PeerServer server{[](const standin::HandshakeRequest&) { return std::optional<std::string>(); },
                               [this](standin::Connection& c, const standin::HandshakeRequest&) { serve(c); }};

    // Reads the login, writes one answer, then collects bytes until the client closes the
    // connection.
    void serve(standin::Connection& c)
    {
        // Any other first number ends the serving without an answer.
        if (c.readI32BE() != 79)
            return;
        // The strings come in a fixed order. The second is not used but has to be read to reach
        // the third.
        std::string user = c.readWireString();
        c.readWireString();
        std::string semaphore = c.readWireString();
        {
            const std::lock_guard<std::mutex> guard(mutex);
            userName = user;
            semaphoreName = semaphore;
        }
        // The whole answer is gathered here and written in one call, with afterLogin directly
        // behind it.
        std::vector<uint8_t> out;
        if (!refusal.empty()) {
            standin::appendU32BE(out, 121);
            standin::appendWireString(out, refusal);
        } else {
            // The document's size precedes its bytes, so they are first written to a vector of
            // their own.
            std::vector<uint8_t> document;
            makeDocument()->writeToBytes(document, ostrel::core::WriteOptions::ALL_PROPERTIES);
            standin::appendU32BE(out, 26);
            standin::appendU32BE(out, static_cast<uint32_t>(document.size()));
            out.insert(out.end(), document.begin(), document.end());
            standin::appendWireString(out, "engine");
            standin::appendU32BE(out, 3);
            standin::appendU32BE(out, 8);
            standin::appendU32BE(out, 3);
            standin::appendWireString(out, serverSemaphore);
        }
        out.insert(out.end(), afterLogin.begin(), afterLogin.end());
        c.writeBytes(out);
        // The loop has no other exit than an exception: PeerClosed is the normal end and is
        // swallowed.
        try {
            for (;;) {
                const uint8_t b = c.readU8();
                {
                    // The lock covers just the push and not the blocking read, so a test can look
                    // at received while serve waits for the next byte.
                    const std::lock_guard<std::mutex> guard(mutex);
                    received.push_back(b);
                }
                ++bytesAfterLogin;
            }
        } catch (const standin::PeerClosed&) {
        }
    }
};

// The model thread of the tests' clients, running for the whole process.
ostrel::core::EventDrivenThread* modelThread()
{
    // The thread is started before the first caller gets it and is never deleted, so clients of
    // later tests can share it.
    static ostrel::core::EventDrivenThread* const thread = [] {
        auto* t = new ostrel::core::EventDrivenThread("Object Manager", 4);
        t->start();
        return t;
    }();
    return thread;
}

// Turns the client's login callbacks into flags that the test thread can poll, and puts the
// document on the shared model thread.
class TestClient : public Client {
public:
    using Client::Client;
    // Has to be set before start, as connect does, so that the client sees it during login.
    bool mWantsSemaphore = false;
    bool wantsResponseQueueSemaphore() override { return mWantsSemaphore; }
    SmartPtr<ostrel::core::ObjectManager> createObjectManager(ostrel::core::ModelObject* root,
                                                              ostrel::core::User* user) override
    {
        SmartPtr<ostrel::core::DefaultObjectManager> manager(new ostrel::core::DefaultObjectManager());
        manager->setRootObjectOnThread(root, modelThread());
        manager->addUser(user);
        return SmartPtr<ostrel::core::ObjectManager>(manager.get());
    }
    std::atomic<bool> loggedIn{false};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::string failure;
    void onLoggedIn() override { loggedIn = true; }
    void onLoginFailed(const base::core::Exception& e) override
    {
        {
            // The message is stored before failed is raised, so a test that sees the flag finds
            // the text complete.
            const std::lock_guard<std::mutex> guard(mutex);
            failure = (String("Login failed: ") + e.getMessage()).toStdString();
        }
        failed = true;
    }
};

// Opens a socket to the peer's port, requests the service and only then builds and starts the
// client. The two empty strings are why the first test expects an empty user name at the peer. The
// login may still be running on return, so callers wait for a flag.
SmartPtr<TestClient> connect(LoginPeer& peer, bool wantsSemaphore = false)
{
    const SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(peer.server.port());
    socket->requestService("ostrel", "document");
    SmartPtr<TestClient> client(new TestClient(RemoteServerConnection::create(socket.get()).get(), "", "", testModel()));
    client->mWantsSemaphore = wantsSemaphore;
    client->start();
    return client;
}

// Polls up to 300 times with 10 ms between, about 3 seconds. done is asked once more at the end,
// so a condition met during the last sleep still counts; it must therefore bear repeated calls.
template <typename F>
bool waitUntil(F done)
{
    for (int i = 0; i < 300 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(ClientLink, LogsInAndDecodesTheServedDocument)
{
    LoginPeer peer;
    const SmartPtr<TestClient> client = connect(peer);
    // Waiting for either flag lets a refused login fail at once with its reason, instead of after
    // the full wait.
    ASSERT_TRUE(waitUntil([&] { return client->loggedIn.load() || client->failed.load(); }));
    ASSERT_TRUE(client->loggedIn.load()) << client->failure;
    auto* root = dynamic_cast<linktest::TestDocument*>(client->getRootObject());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getCount(), 42);
    EXPECT_EQ(root->getTitle().toStdString(), "Song");
    EXPECT_EQ(client->getUser()->getUserId(), 3);
    // The object leads back to its client while the link is up; after close and join the same
    // lookup must give null.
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
    // A refused login must not leave an object manager behind.
    EXPECT_EQ(client->getObjectManager(), nullptr);
    client->close();
    client->join();
}

// The server keeps every permit of its request semaphore: the sender waits
// for one, and a close still ends the link; the client's own named
// semaphore is gone afterwards.
TEST(ClientLink, CloseAndJoinReturnWhileThePeerWithholdsEveryPermit)
{
    // The process id keeps test processes that run at the same time from sharing one semaphore.
    const std::string serverName = "ostrel-queue-capacity-peer-" + std::to_string(getpid());
    base::core::Semaphore serverSemaphore;
    // Created with no permits, so even the first request has to wait for the release below.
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
    // The prefix has 22 characters, which leaves 36 for the part that follows it.
    ASSERT_EQ(clientName.size(), 58u);
    ASSERT_EQ(clientName.rfind("ostrel-queue-capacity-", 0), 0u);
    // On Linux a named semaphore shows up as a file with the prefix sem. in /dev/shm, which lets
    // the test see it appear and vanish.
    const std::string clientFile = "/dev/shm/sem." + clientName;
    EXPECT_TRUE(std::filesystem::exists(clientFile));

    auto* root = dynamic_cast<linktest::TestDocument*>(client->getRootObject());
    ASSERT_NE(root, nullptr);
    const auto recordCount = [&](int32_t value) {
        // The caller keeps a synchronous action.
        ostrel::core::LambdaAction change([&](ostrel::core::ObjectManager*) {
            // Runs on the model thread, where the buffer belongs. The change is only pending after
            // this call; sendRequest with null then flushes it without a request of its own.
            client->getReductionBuffer()->addInt32ValueChange(
                root, root->getClassDefinition()->getCountAttributeDefinition(), value);
            client->sendRequest(nullptr);
        });
        // syncExec returns after the action has run, so the references captured by the lambda and
        // the action on the stack stay valid throughout.
        client->getObjectManager()->syncExec(&change);
    };
    recordCount(5);
    // That nothing arrives cannot be waited for, so the test allows a fixed 50 ms and then checks
    // that the count is still zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(peer.bytesAfterLogin.load(), 0u); // the sender waits for a permit
    // One permit lets one request through, the change to 5.
    serverSemaphore.release(1);
    EXPECT_TRUE(waitUntil([&] { return peer.bytesAfterLogin.load() > 0; }));
    // A second change needs a second permit, which the peer keeps.
    const size_t afterFirst = peer.bytesAfterLogin.load();
    recordCount(6);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(peer.bytesAfterLogin.load(), afterFirst);
    // The change to 6 is still held back at this point, so the time measured is that of a close
    // with a waiting sender.
    const auto started = std::chrono::steady_clock::now();
    client->close();
    client->join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Polled because the file may disappear slightly after join returns.
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(clientFile); }));
}

// An answer that no synchronous call waits for is logged and dropped; the
// link goes on.
TEST(ClientLink, AStrayErrorValueDoesNotEndTheLink)
{
    LoginPeer peer;
    // Four bytes, the big-endian number 23, which serve appends to the login answer, so the client
    // meets them right after it.
    peer.afterLogin = {0x00, 0x00, 0x00, 0x17}; // error_value
    const SmartPtr<TestClient> client = connect(peer);
    ASSERT_TRUE(waitUntil([&] { return client->loggedIn.load() || client->failed.load(); }));
    ASSERT_TRUE(client->loggedIn.load()) << client->failure;
    // Gives the client time to read the stray answer; without the pause the checks could pass
    // before it arrived.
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
            // Takes the full path of a recorded change: the setter records through the client's
            // recorder into the reduction buffer and then stores. Nothing here calls sendRequest,
            // so the flush at the end of the batch is tested too.
            root->getClassDefinition()->getCountAttributeDefinition()->setAndRecord(root, value);
        });
        client->getObjectManager()->syncExec(&action);
    };
    change(42); // the served value: nothing to send
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(peer.bytesAfterLogin.load(), 0u);
    change(9);
    // Four bytes are enough, since the class id compared below is a 32-bit number. ASSERT is
    // needed because the range copied from received would otherwise run past its end.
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

// Works on the buffer directly, without client or peer. takeRequests empties the buffer each time,
// so every step starts with nothing pending.
TEST(ReductionBuffer, MergesByKeyInFirstRecordingOrderAndTreatsNaNsAsEqual)
{
    const SmartPtr<linktest::TestDocument> document = makeDocument();
    auto* definition = document->getClassDefinition();
    ostrel::protocol::ProtocolReductionBuffer buffer;
    EXPECT_EQ(buffer.takeRequests(nullptr), nullptr);

    // The same value as the current one with nothing pending records nothing.
    buffer.addInt32ValueChange(document.get(), definition->getCountAttributeDefinition(), 42);
    EXPECT_EQ(buffer.takeRequests(nullptr), nullptr);

    // The stored level and the new one are both NaN. Plain == would call them different and record
    // a change, so the null result shows the special comparison.
    document->setLevelRaw(std::nanf(""));
    buffer.addFloatValueChange(document.get(), definition->getLevelAttributeDefinition(), std::nanf(""));
    EXPECT_EQ(buffer.takeRequests(nullptr), nullptr);
    // A number differs from the stored NaN and is recorded. As the one pending request it comes
    // back bare, not inside a composite.
    buffer.addFloatValueChange(document.get(), definition->getLevelAttributeDefinition(), 1.0f);
    SmartPtr<ostrel::protocol::Request> single = buffer.takeRequests(nullptr);
    auto* level = dynamic_cast<ostrel::protocol::FloatValueChangeRequest*>(single.get());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getValue(), 1.0f);

    // The two properties are interleaved on purpose: count is recorded first and last, serial
    // twice in between.
    buffer.addInt32ValueChange(document.get(), definition->getCountAttributeDefinition(), 1);
    buffer.addInt32ValueChange(document.get(), definition->getSerialAttributeDefinition(), 5);
    buffer.addInt32ValueChange(document.get(), definition->getSerialAttributeDefinition(), 6);
    buffer.addInt32ValueChange(document.get(), definition->getCountAttributeDefinition(), 2);
    SmartPtr<ostrel::protocol::Request> all = buffer.takeRequests(nullptr);
    auto* composite = dynamic_cast<ostrel::protocol::CompositeRequest*>(all.get());
    ASSERT_NE(composite, nullptr);
    ASSERT_EQ(composite->getRequestCount(), 3u);
    // Property 17 is count and 22 is serial. The writes 1 and 2 of count merge into one request
    // with the value 2, while 5 and 6 of serial both stay, in order. The unmerged requests come
    // first, although count was recorded before them.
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
