/*
 * Runs both ends of a client link inside one test process. The peer side takes a login, answers
 * with a document or a refusal, then decodes the client's messages one after another, answers
 * synchronous calls and files what arrived for tests on other threads. The client side connects
 * over a local socket, keeps its mirrored document on one shared model thread and turns the login
 * callbacks into flags that can be polled. One mutex guards what was received and another guards
 * writing, and the peer takes them one at a time.
 */
#include "LinkPeer.h"

#include "ostrel/protocol/ProtocolModel.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/io/compact/CompactBinaryObjectInput.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"

#include "link_test/LinkTestModule.h"
#include "link_test/TestShade.h"

#include "base/core/ipc/Socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace linktests {

using ostrel::protocol::CompositeRequest;
using ostrel::protocol::Request;
using ostrel::protocol::SyncInvokeOperationRequest;

ostrel::core::Model* testModel() { return ostrel::core::modelOfModule<linktest::LinkTestModule>(); }

SmartPtr<linktest::TestDocument> makeDocument()
{
    testModel();
    SmartPtr<linktest::TestDocument> document = ostrel::core::make<linktest::TestDocument>();
    document->setObjectId(7);
    document->setCountRaw(42);
    document->setTitleRaw("Song");
    document->setShadeRaw(linktest::TestShade::dark());
    return document;
}

std::vector<uint8_t> encode(ostrel::core::ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    return bytes;
}

SocketInputStream::SocketInputStream(int fd, std::function<void(const uint8_t*, size_t)> sink)
    : mFd(fd), mSink(std::move(sink))
{
}

size_t SocketInputStream::read(void* buffer, size_t byteCount)
{
    // A closed connection and a failed recv both come back as 0, so the decoder sees the end of
    // the stream in either case. A short read is passed on as it is.
    const ssize_t n = ::recv(mFd, buffer, byteCount, 0);
    if (n <= 0)
        return 0;
    mSink(static_cast<const uint8_t*>(buffer), static_cast<size_t>(n));
    return static_cast<size_t>(n);
}

namespace {

SyncInvokeOperationRequest* syncCallIn(ostrel::core::ModelObject* message)
{
    if (auto* sync = dynamic_cast<SyncInvokeOperationRequest*>(message))
        return sync;
    // A call sent together with pending changes sits last in its composite: with four requests it
    // is at index 3. The count is checked first because an empty composite has no last index.
    if (auto* composite = dynamic_cast<CompositeRequest*>(message))
        if (composite->getRequestCount() > 0)
            return dynamic_cast<SyncInvokeOperationRequest*>(composite->getRequest(composite->getRequestCount() - 1));
    return nullptr;
}

} // namespace

void LoginPeer::serve(standin::Connection& c)
{
    if (c.readI32BE() != 79)
        return;
    std::string user = c.readWireString();
    c.readWireString();
    std::string semaphore = c.readWireString();
    {
        const std::lock_guard<std::mutex> guard(mutex);
        userName = user;
        semaphoreName = semaphore;
    }
    std::vector<uint8_t> out;
    if (!refusal.empty()) {
        standin::appendU32BE(out, 121);
        standin::appendWireString(out, refusal);
    } else {
        std::vector<uint8_t> document;
        makeDocument()->writeToBytes(document, ostrel::core::WriteOptions::ALL_PROPERTIES);
        standin::appendLoginSucceeded(out, document, serverSemaphore);
    }
    // Joined to the login answer, so both leave in the same write and the client finds these bytes
    // directly behind the response.
    out.insert(out.end(), afterLogin.begin(), afterLogin.end());
    {
        // Holding the lock across the write and the assignment keeps a concurrent send() from
        // getting in front of the login answer: until mConnection is set, send() drops its bytes.
        const std::lock_guard<std::mutex> guard(mWriteMutex);
        c.writeBytes(out);
        mConnection = &c;
    }
    const SmartPtr<SocketInputStream> stream(new SocketInputStream(c.fd(), [this](const uint8_t* bytes, size_t n) {
        const std::lock_guard<std::mutex> guard(mutex);
        received.insert(received.end(), bytes, bytes + n);
        bytesAfterLogin += n;
    }));
    ostrel::core::CompactBinaryObjectInput input(stream.get(), ostrel::protocol::ProtocolModel::getInstance(),
                                                 ostrel::core::ReadOptions::DEFAULT);
    ostrel::core::ObjectClassDefinition* any =
        ostrel::protocol::ProtocolModel::getInstance()->getCoreModule()->getObjectClass();
    try {
        for (;;) {
            SmartPtr<ostrel::core::ModelObject> message;
            any->readObject(message, &input, ostrel::core::ReadOptions::DEFAULT);
            // The answer goes out before the message is filed, so a client's synchronous call can
            // return while messages does not hold it yet; a test has to use waitForMessages()
            // before looking. The responder runs on this thread with neither mutex held.
            if (SyncInvokeOperationRequest* call = syncCallIn(message.get()); call && responder)
                if (const SmartPtr<ostrel::core::ModelObject> answer = responder(call))
                    send(encode(answer.get()));
            {
                const std::lock_guard<std::mutex> guard(mutex);
                messages.push_back(message);
            }
            changed.notify_all();
            if (requestSemaphore && returnPermits.load())
                requestSemaphore->release();
        }
    } catch (const base::core::Exception&) {
    } catch (const std::exception&) {
    }
    // The connection belongs to the caller, so the pointer is cleared under the write lock before
    // returning. A send() in progress finishes first, and a later one does nothing.
    const std::lock_guard<std::mutex> guard(mWriteMutex);
    mConnection = nullptr;
}

void LoginPeer::send(const std::vector<uint8_t>& bytes)
{
    const std::lock_guard<std::mutex> guard(mWriteMutex);
    if (mConnection)
        mConnection->writeBytes(bytes);
}

size_t LoginPeer::messageCount()
{
    const std::lock_guard<std::mutex> guard(mutex);
    return messages.size();
}

bool LoginPeer::waitForMessages(size_t count)
{
    // Counts messages, not requests, so a composite of twelve requests is one. Gives false if the
    // time runs out first.
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, std::chrono::seconds(3), [&] { return messages.size() >= count; });
}

std::vector<SmartPtr<Request>> LoginPeer::requests()
{
    std::vector<SmartPtr<Request>> all;
    const std::lock_guard<std::mutex> guard(mutex);
    for (const SmartPtr<ostrel::core::ModelObject>& message : messages) {
        if (auto* composite = dynamic_cast<CompositeRequest*>(message.get())) {
            // A composite of three followed by a single request gives four entries. Something that
            // is no Request leaves a null entry, which keeps the positions in step.
            for (uint64_t i = 0; i < composite->getRequestCount(); ++i)
                all.emplace_back(dynamic_cast<Request*>(composite->getRequest(i)));
        } else {
            all.emplace_back(dynamic_cast<Request*>(message.get()));
        }
    }
    return all;
}

ostrel::core::EventDrivenThread* modelThread()
{
    // Created and started by the first call, which C++ guards against concurrent callers, and not
    // deleted afterwards.
    static ostrel::core::EventDrivenThread* const thread = [] {
        auto* t = new ostrel::core::EventDrivenThread("Object Manager", 4);
        t->start();
        return t;
    }();
    return thread;
}

namespace {

// Counts the received objects handed to the model thread.
class CountingObjectManager final : public ostrel::core::DefaultObjectManager {
public:
    explicit CountingObjectManager(std::atomic<int>* posts) : mPosts(posts) {}
    void post(std::unique_ptr<ostrel::core::ObjectManagerAction> action) override
    {
        if (dynamic_cast<ostrel::client::ProcessResponseAction*>(action.get()))
            ++*mPosts;
        DefaultObjectManager::post(std::move(action));
    }

private:
    // Not owned: it points at the client's processPosts, which must live as long as this manager
    // posts.
    std::atomic<int>* mPosts;
};

} // namespace

SmartPtr<ostrel::core::ObjectManager> TestClient::createObjectManager(ostrel::core::ModelObject* root,
                                                                      ostrel::core::User* user)
{
    SmartPtr<CountingObjectManager> manager(new CountingObjectManager(&processPosts));
    manager->setRootObjectOnThread(root, modelThread());
    manager->addUser(user);
    return SmartPtr<ostrel::core::ObjectManager>(manager.get());
}

void TestClient::onLoginFailed(const base::core::Exception& e)
{
    {
        // The text is stored before the flag is raised, so a thread that sees failed set can read
        // the finished reason.
        const std::lock_guard<std::mutex> guard(mutex);
        failure = (String("Login failed: ") + e.getMessage()).toStdString();
    }
    failed = true;
}

void TestClient::onModelThread(const std::function<void()>& function)
{
    // Capturing by reference relies on syncExec() returning after the function has run; tests read
    // their results straight after.
    ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) { function(); });
    getObjectManager()->syncExec(action);
}

SmartPtr<TestClient> connect(LoginPeer& peer, bool wantsSemaphore)
{
    const SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(peer.server.port());
    socket->requestService("ostrel", "document");
    SmartPtr<TestClient> client(
        new TestClient(ostrel::client::RemoteServerConnection::create(socket.get()).get(), "", "", testModel()));
    client->mWantsSemaphore = wantsSemaphore;
    client->start();
    return client;
}

SmartPtr<TestClient> logIn(LoginPeer& peer, bool wantsSemaphore)
{
    SmartPtr<TestClient> client = connect(peer, wantsSemaphore);
    const bool answered = waitUntil([&] { return client->loggedIn.load() || client->failed.load(); });
    EXPECT_TRUE(answered && client->loggedIn.load()) << client->failure;
    // EXPECT_TRUE records the failure without leaving the function, so a refused or unanswered
    // client is shut down here and the caller gets null.
    if (!answered || !client->loggedIn.load()) {
        client->close();
        client->join();
        return nullptr;
    }
    return client;
}

} // namespace linktests
