// What the client link's tests share: the link_test model and document, a
// test-local peer that serves one login over real TCP and decodes what the
// client sends, and a client on the tests' model thread.
#pragma once

#include "ostrel/client/Client.h"
#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/Request.h"
#include "ostrel_protocol/SyncInvokeOperationRequest.h"

#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/registry/Model.h"

#include "link_test/TestDocument.h"

#include "testing/handshake/PeerServer.h"

#include "base/core/io/InputStream.h"
#include "base/core/threads/Semaphore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace linktests {

using base::core::SmartPtr;
using base::core::String;

ostrel::core::Model* testModel();
// Object id 7, count 42, title "Song".
SmartPtr<linktest::TestDocument> makeDocument();

// Reads a socket as a stream, copying every byte into a sink.
class SocketInputStream final : public base::core::AbstractInputStream {
public:
    SocketInputStream(int fd, std::function<void(const uint8_t*, size_t)> sink);
    size_t read(void* buffer, size_t byteCount) override;

private:
    int mFd;
    std::function<void(const uint8_t*, size_t)> mSink;
};

// Serves one login: refuses with a reason, or answers with the document;
// then decodes every message the client sends. A synchronous call is
// answered by the responder (its protocol object is written back; none
// means no answer). With a request semaphore, one permit of it is returned
// per decoded message while returnPermits is set.
struct LoginPeer {
    using Responder = std::function<SmartPtr<ostrel::core::ModelObject>(ostrel::protocol::SyncInvokeOperationRequest*)>;

    std::string refusal;
    std::string serverSemaphore;
    std::vector<uint8_t> afterLogin; // sent right after the login response
    Responder responder;
    base::core::Semaphore* requestSemaphore = nullptr;
    std::atomic<bool> returnPermits{false};

    std::mutex mutex;
    std::condition_variable changed;
    std::string userName = "?";
    std::string semaphoreName = "?";
    std::atomic<size_t> bytesAfterLogin{0};
    std::vector<uint8_t> received;                             // bytes after the login
    std::vector<SmartPtr<ostrel::core::ModelObject>> messages; // decoded, in arrival order

    standin::PeerServer server{[](const standin::HandshakeRequest&) { return std::optional<std::string>(); },
                               [this](standin::Connection& c, const standin::HandshakeRequest&) { serve(c); }};

    // Writes bytes to the client now. Any thread.
    void send(const std::vector<uint8_t>& bytes);
    size_t messageCount();
    // Waits up to three seconds for at least count messages.
    bool waitForMessages(size_t count);
    // The requests that arrived, composites opened, in order.
    std::vector<SmartPtr<ostrel::protocol::Request>> requests();

private:
    void serve(standin::Connection& c);
    std::mutex mWriteMutex;
    standin::Connection* mConnection = nullptr;
};

// The bytes of one protocol object as the wire carries it.
std::vector<uint8_t> encode(ostrel::core::ModelObject* object);

// The model thread of the tests' clients, running for the whole process.
ostrel::core::EventDrivenThread* modelThread();

class TestClient : public ostrel::client::Client {
public:
    using Client::Client;
    bool mWantsSemaphore = false;
    std::atomic<bool> loggedIn{false};
    std::atomic<bool> failed{false};
    std::atomic<int> processPosts{0};
    std::mutex mutex;
    std::string failure;

    bool wantsResponseQueueSemaphore() override { return mWantsSemaphore; }
    SmartPtr<ostrel::core::ObjectManager> createObjectManager(ostrel::core::ModelObject* root,
                                                              ostrel::core::User* user) override;
    void onLoggedIn() override { loggedIn = true; }
    void onLoginFailed(const base::core::Exception& e) override;
    linktest::TestDocument* root() { return dynamic_cast<linktest::TestDocument*>(getRootObject()); }
    // Runs the function on the model thread, inside one batch.
    void onModelThread(const std::function<void()>& function);
};

SmartPtr<TestClient> connect(LoginPeer& peer, bool wantsSemaphore = false);
// Connects and waits for the login; null (with a test failure) if it fails.
SmartPtr<TestClient> logIn(LoginPeer& peer, bool wantsSemaphore = false);

template <typename F>
bool waitUntil(F done)
{
    for (int i = 0; i < 300 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

} // namespace linktests
