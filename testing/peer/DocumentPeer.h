// A document server for the engine's client link: serves one document to
// every client that logs in, keeps its own mirror of it, records what the
// clients send and applies it to the mirror, answers synchronous calls, and
// runs the server's half of the flow control. A received object whose graph
// would make its application run away (Mirror::graphRefusal) is refused as
// the engine's client refuses it: one log line, nothing recorded, applied or
// answered, its permit returned.
//
// Flow control: with a request capacity the peer creates its request-queue
// semaphore (exclusively, mode 0600, unlinked at teardown) and returns one
// permit per received request once it is processed, unless permits are held.
// One semaphore serves every client of the peer. When a login names the
// client's response-queue semaphore, the peer takes one permit of it before
// each object it sends that client after the login response.
//
// Threads: each client runs on its connection's thread (reading, applying,
// answering); every public call may come from any thread.
#pragma once

#include "testing/handshake/PeerServer.h"
#include "testing/peer/Mirror.h"

#include "ostrel_protocol/SyncInvokeOperationRequest.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Object.h"
#include "base/core/threads/Semaphore.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace standin {

struct DocumentPeerOptions {
    // Not empty: every login is refused with this reason.
    std::string refusal;
    // The actual user name; empty answers the name the login gave.
    std::string actualUserName;
    int32_t userId = 1;
    int32_t clientIdBitCount = 8;
    // The users the login response lists, by name and id.
    std::vector<std::pair<std::string, int32_t>> users;
    // Above 0: create the request-queue semaphore with this many permits.
    int32_t requestQueueCapacity = 0;
    // How long a send waits for a permit of the client's semaphore.
    int64_t permitTimeoutMillis = 10000;
    // False: the peer listens on no port of its own; a server of the
    // caller's hands it connections (serveConnection).
    bool listen = true;
};

// One login as the peer read it (the password is not kept).
struct LoginRecord {
    std::string userName;
    std::string responseSemaphoreName;
    bool accepted = false;
    // Whether the named response-queue semaphore could be opened.
    bool responseSemaphoreOpened = false;
};

// One object a client sent, decoded, with its JSON text.
struct ReceivedObject {
    base::core::SmartPtr<ostrel::core::ModelObject> object;
    std::string json;
};

class DocumentPeer {
public:
    // Answers the reply of a synchronous call: a protocol value or an
    // error_value. Runs on the client's connection thread.
    using Responder = std::function<base::core::SmartPtr<ostrel::core::ModelObject>(
        ostrel::protocol::SyncInvokeOperationRequest* call)>;

    // Serves the root (the peer's mirror takes it over) of a document of the
    // model on the port (0 picks a free one). Raises base::core::IOException
    // when the request-queue semaphore cannot be created.
    DocumentPeer(ostrel::core::ModelObject* root, ostrel::core::Model* model, DocumentPeerOptions options = {},
                 uint16_t port = 0);
    ~DocumentPeer();
    DocumentPeer(const DocumentPeer&) = delete;
    DocumentPeer& operator=(const DocumentPeer&) = delete;

    // 0 when the peer does not listen.
    uint16_t port() const { return mServer ? mServer->port() : 0; }
    // Serves one connection whose handshake another server has accepted, on
    // the calling thread (the connection's), until it ends.
    void serveConnection(Connection& connection) { serve(connection); }
    // Closes every connection, joins the threads and lets go of the
    // semaphores (the created one's name is removed). Called once or more.
    void stop();

    void setResponder(Responder responder);
    // Log lines: logins, received objects (as JSON), failures.
    void setLog(std::function<void(const std::string&)> log);
    // Called with each received object once it is applied to the mirror, on
    // the connection's thread.
    void setReceivedListener(std::function<void(ostrel::core::ModelObject*)> listener);

    // The created semaphore's name, or empty.
    std::string requestSemaphoreName() const;
    // Holding keeps the permits of processed requests back; ending the hold
    // returns every permit kept.
    void holdPermits(bool hold);
    // Gives back n permits at once (held ones first, counted off).
    void releasePermits(int32_t n);
    int32_t heldPermits() const;
    // Permits returned so far.
    int64_t returnedPermits() const;

    std::vector<LoginRecord> logins() const;
    bool waitForLogins(size_t n, int64_t timeoutMillis) const;
    // Objects received after the login, in order; each is entered once it is
    // processed (applied to the mirror, answered, its permit returned).
    std::vector<ReceivedObject> received() const;
    bool waitForReceived(size_t n, int64_t timeoutMillis) const;
    // Connections logged in and still open.
    size_t openSessions() const;

    // Applies a request to the mirror, then sends it to every logged-in
    // client. Answers false when a client's permit did not come in time or
    // the object could not be written to every client.
    bool send(ostrel::core::ModelObject* object);
    // Sends without applying (replies, events, bad variants).
    bool sendUnapplied(ostrel::core::ModelObject* object);
    // Sends bytes as they are, as one message (hostile data).
    bool sendRaw(const std::vector<uint8_t>& bytes);

    Mirror& mirror() { return *mMirror; }

private:
    struct Session;

    void serve(Connection& connection);
    bool writeTo(Session& session, const std::vector<uint8_t>& bytes);
    void answerSyncCalls(Session& session, ostrel::core::ModelObject* object);
    void returnPermit();
    void logLine(const std::string& line);

    DocumentPeerOptions mOptions;
    std::unique_ptr<Mirror> mMirror;
    std::unique_ptr<base::core::Semaphore> mRequestSemaphore;
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    Responder mResponder;
    std::function<void(const std::string&)> mLog;
    std::function<void(ostrel::core::ModelObject*)> mReceivedListener;
    bool mHolding = false;
    int32_t mHeld = 0;
    int64_t mReturned = 0;
    std::vector<LoginRecord> mLogins;
    std::vector<ReceivedObject> mReceived;
    std::vector<std::shared_ptr<Session>> mSessions;
    std::unique_ptr<PeerServer> mServer;
};

} // namespace standin
