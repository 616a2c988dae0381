// The client link: one connection to an object-model server that mirrors one
// document. Two threads of its own ("Client Request" writes, "Client
// Response" reads) and the document's object manager, whose thread applies
// everything that arrives and records the engine's changes.
#pragma once

#include "ostrel/client/ClientChangeRecorder.h"
#include "ostrel/client/ProtocolReductionBuffer.h"
#include "ostrel/protocol/ClientOrServer.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/manager/User.h"
#include "ostrel/core/objects/ObjectIdMap.h"

#include "base/core/ipc/Socket.h"
#include "base/core/object/Exception.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "base/core/threads/Mutex.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel::core {
class AttributeDefinition;
class CompactBinaryObjectInput;
class CompactBinaryObjectOutput;
class Model;
class ModelObject;
class OperationDefinition;
class WriteOptions;
} // namespace ostrel::core

namespace ostrel::protocol {
class LoginSucceededResponse;
class ProtocolValue;
class Request;
} // namespace ostrel::protocol

namespace ostrel::client {

class Client;

// The socket of a client with the compact encoding over its streams.
class RemoteServerConnection : public base::core::Object {
public:
    static base::core::SmartPtr<RemoteServerConnection> create(base::core::Socket* socket);
    ~RemoteServerConnection() override;

    virtual core::CompactBinaryObjectInput* getObjectInput() { return mObjectInput.get(); }
    virtual core::CompactBinaryObjectOutput* getObjectOutput() { return mObjectOutput.get(); }
    // Shuts the socket down in both directions; blocked reads and writes
    // return. Raises nothing. Any thread.
    virtual void close();
    // Flushes what the output buffered.
    void flush();
    // Bounds the reads from now on (see Socket::setReadTimeout); 0 lifts the
    // bound. The reader thread.
    void setReadTimeout(int64_t millis);

protected:
    explicit RemoteServerConnection(base::core::Socket* socket);
    virtual void openStreams(const base::core::SmartPtr<base::core::AbstractInputStream>& input,
                             const base::core::SmartPtr<base::core::OutputStream>& output);

private:
    base::core::SmartPtr<base::core::Socket> mSocket;
    base::core::SmartPtr<base::core::AbstractInputStream> mInput;
    base::core::SmartPtr<base::core::OutputStream> mOutput;
    base::core::SmartPtr<core::CompactBinaryObjectInput> mObjectInput;
    base::core::SmartPtr<core::CompactBinaryObjectOutput> mObjectOutput;
    std::atomic<bool> mClosed{false};
};

// A user of the server, made from the login response or a user-added event.
class ClientUser : public core::User {
public:
    ClientUser(const base::core::String& name, int32_t userId, Client* client)
        : core::User(name, userId), mClient(client)
    {
    }
    Client* getClient() const { return mClient; }

private:
    Client* mClient;
};

// Reads every property; an external reference is an object id of the client.
class ClientReadOptions : public core::ReadOptions {
public:
    explicit ClientReadOptions(Client* client);
    Client* getClient() const { return mClient; }

private:
    Client* mClient;
};

class LoginRefusedException : public base::core::IOException {
public:
    explicit LoginRefusedException(const base::core::String& reason) : base::core::IOException(reason) {}
    LoginRefusedException(const LoginRefusedException&) = default;
    BASE_EXCEPTION_CLONE(LoginRefusedException)
};

// Counts the manager's open batches and flushes at a batch end while the
// sender is idle.
class ClientObjectManagerListener : public core::ObjectManagerAdapter {
public:
    explicit ClientObjectManagerListener(Client* client) : mClient(client) {}
    void beginBatch(core::ObjectManager* manager) override;
    void endBatch(core::ObjectManager* manager) override;
    void onClose(core::ObjectManager* manager) override;

private:
    Client* mClient;
};

// An application-side buffer that records its pending values into the
// client just before each flush. Model thread.
class CustomBuffer : public base::core::Object {
public:
    explicit CustomBuffer(Client* client);
    ~CustomBuffer() override;
    // Called under the client's lock before the reduction buffer is emptied.
    virtual void flush() = 0;
    void detach();
    Client* getClient() const { return mClient; }

private:
    friend class Client;
    Client* mClient;
};

class Client : public protocol::ClientOrServer, public core::ObjectIdMap {
public:
    Client(RemoteServerConnection* connection, const base::core::String& userName, const base::core::String& password,
           core::Model* model);
    ~Client() override;

    // Starts the sender thread, then the reader thread. Owner.
    void start();

    // ---- operations ------------------------------------------------------
    core::ModelObject* findObject(int32_t id) override;
    core::ReadOptions* getReadOptions() override;
    virtual core::WriteOptions* getWriteOptions();
    core::Model* getModel() override { return mModel; }
    virtual bool sendsObjectsByReference(core::ModelObject*) { return true; }
    virtual bool wantsResponseQueueSemaphore() { return false; }
    virtual base::core::String makeQueueSemaphoreName();
    virtual int32_t getQueueCapacity() { return 2; }
    // How long the reader waits for the complete login response.
    static constexpr int64_t LOGIN_TIMEOUT_MILLIS = 10000;
    base::core::SmartPtr<protocol::ProtocolValue> toProtocolValue(base::core::Object* value) override;

    // ---- hooks -----------------------------------------------------------
    // Reader thread; the connection is closed.
    virtual void onLoginFailed(const base::core::Exception& e);
    // Manager's thread, inside the initialising action.
    virtual void onLoggedIn() {}
    // Manager's thread.
    virtual void onConnectionBroken(const base::core::String& message);
    // Manager's thread.
    virtual void shutdown();
    // Reader thread, once.
    virtual base::core::SmartPtr<core::ObjectManager> createObjectManager(core::ModelObject* root, core::User* user);
    virtual bool isNotWaitingForReply() { return !mWaitingForReply; }

    // ---- the link --------------------------------------------------------
    // The client that serves the object's document, or null. Any thread.
    static Client* getClientForObject(core::ModelObject* object);
    core::ModelObject* getRootObject();
    core::ObjectManager* getObjectManager() const override { return mObjectManager.get(); }
    base::core::SmartPtr<core::User> makeUser(const base::core::String& name, int32_t userId) override;
    ClientUser* getUser() const { return mUser.get(); }
    // Null before login.
    ProtocolReductionBuffer* getReductionBuffer() const { return mReductionBuffer.get(); }
    // Where the generated setters and senders of the served document record.
    core::ChangeRecorder* getChangeRecorder() const { return mChangeRecorder.get(); }
    // Flushes the recorded changes plus extra as one request. Manager's thread.
    void sendRequest(protocol::Request* extra);
    // Sends the call and runs the manager's loop until its answer arrives;
    // null on error_value, on a broken or closed link, for a nested call and
    // once the bound has passed (with a log line; the late answer is then
    // dropped when it comes). Manager's thread.
    base::core::SmartPtr<base::core::Object>
    invokeOperationSync(core::ModelObject* object, core::OperationDefinition* operation, base::core::Object* argument);
    // The same with the count arguments in order (a null one is sent as a
    // null_protocol_value).
    base::core::SmartPtr<base::core::Object>
    invokeOperationSync(core::ModelObject* object, core::OperationDefinition* operation,
                        const base::core::SmartPtr<base::core::Object>* arguments, uint64_t count);
    // How long a synchronous call waits for its answer by default.
    static constexpr int64_t SYNC_CALL_TIMEOUT_MILLIS = 10000;
    // Bounds the synchronous calls from now on. Any thread.
    void setSyncCallTimeout(int64_t millis) { mSyncCallTimeoutMillis.store(millis, std::memory_order_relaxed); }
    // Any thread; the first call closes the connection.
    void close();
    // Owner, after close.
    void join();
    bool isClosing() const { return mClosing.load(std::memory_order_acquire); }

    // ---- calls answered once while their answer is on its way -----------
    // A received call without arguments of an operation named key, on an
    // object whose earlier call's answer (what that call had the manager
    // record) is not written to the server yet, is dropped: that answer
    // answers it too. At most MAX_PENDING_ANSWERS such answers are on their
    // way; a call beyond them is dropped and counted, the first drop of a
    // run and the run's count logged. Owner, before start.
    void coalesceCallsOf(const base::core::String& key) { mCoalescedOperations.push_back(key); }
    static constexpr size_t MAX_PENDING_ANSWERS = 64;
    // Calls dropped into an answer on its way, and for want of room; any
    // thread.
    uint64_t getCoalescedCalls() const { return mCoalescedCalls.load(std::memory_order_relaxed); }
    uint64_t getDroppedCalls() const { return mDroppedCalls.load(std::memory_order_relaxed); }
    // Manager's thread.
    bool admitInvocation(core::ModelObject* object, const core::OperationDefinition& operation,
                         uint64_t argumentCount) override;
    void invocationApplied(core::ModelObject* object, const core::OperationDefinition& operation) noexcept override;

    // Manager's thread (actions).
    void initObjectManager(protocol::LoginSucceededResponse* response);
    void processResponse(core::ModelObject* object) override;
    // A waiting synchronous call takes the reply; else it is logged and dropped.
    void receiveReply(base::core::SmartPtr<base::core::Object> reply) override;
    void returnPermits();
    void beginBatch();
    void endBatch();

private:
    friend class CustomBuffer;
    void senderThread();
    void readerThread();
    void readerLoop();
    // Refuses (one line, answers false) a received object that a value fault
    // left incomplete or whose graph would make its application run away.
    // Reader thread.
    bool acceptReceived(core::ModelObject* object);
    void handleLoginFailure(const base::core::Exception& e);
    void handleReaderFailure(const base::core::String& message);
    // Sets the closing flag and wakes the sender; any thread, any number of
    // times.
    void markClosing();
    void closeConnectionQuietly();
    // As sendRequest(extra); with writeWhenIdle the calling thread writes the
    // request itself when the sender is idle with nothing queued and a
    // permit is free.
    void sendRequest(protocol::Request* extra, bool writeWhenIdle);
    void post(std::unique_ptr<core::ObjectManagerAction> action);

    // The connection's object streams: the sender writes, the reader reads;
    // close from any thread.
    base::core::SmartPtr<RemoteServerConnection> mConnection;
    // Set once by the reader thread at login, before the first action.
    base::core::SmartPtr<core::ObjectManager> mObjectManager;
    core::Model* mModel;
    base::core::String mUserName;
    base::core::String mPassword;
    // Set once by the reader thread at login.
    base::core::SmartPtr<ClientUser> mUser;
    // Under mLock.
    std::vector<base::core::SmartPtr<protocol::Request>> mOutgoingRequests;
    // The synchronous call in progress: manager's thread only.
    bool mReplyReceived = false;
    bool mWaitingForReply = false;
    // Answers still due to calls that gave up waiting; each is dropped.
    int32_t mLateReplies = 0;
    std::atomic<int64_t> mSyncCallTimeoutMillis{SYNC_CALL_TIMEOUT_MILLIS};
    base::core::SmartPtr<base::core::Object> mReply;
    std::atomic<bool> mClosing{false};
    // Under mLock.
    int32_t mOpenBatchCount = 0;
    bool mSenderIdle = false;
    // Made by the reader thread at login, then the manager's thread's.
    base::core::SmartPtr<ProtocolReductionBuffer> mReductionBuffer;
    base::core::Semaphore mLoginSemaphore;
    base::core::SmartPtr<ClientObjectManagerListener> mListener;
    base::core::SmartPtr<base::core::LambdaThread> mSenderThread;
    base::core::SmartPtr<base::core::LambdaThread> mReaderThread;
    // Guards mOutgoingRequests, mSenderIdle, mOpenBatchCount and
    // mCustomBuffers. The sender holds it while it takes the queue and waits
    // on mWakeSender; the manager's thread in sendRequest, beginBatch and
    // endBatch (endBatch sends under it: recursive); a CustomBuffer made or
    // detached takes it too. Application code runs under it: sendRequest
    // calls every CustomBuffer::flush with the lock held, so a flush must
    // never wait for the link's own threads.
    std::recursive_mutex mLock;
    std::condition_variable_any mWakeSender;
    // Counted: the formats that decode carried objects hold it too.
    base::core::SmartPtr<ClientReadOptions> mReadOptions;
    // The peer's permits, opened by the reader at login, taken by the sender.
    std::atomic<base::core::Semaphore*> mRequestQueueSemaphore{nullptr};
    // Made by the sender before the login goes out; released and dropped on
    // the manager's thread.
    std::unique_ptr<base::core::Semaphore> mResponseQueueSemaphore;
    base::core::Semaphore mReceivedSemaphore;
    // Under mLock.
    std::vector<CustomBuffer*> mCustomBuffers;
    std::unique_ptr<base::core::Semaphore> mOpenedRequestSemaphore;
    std::unique_ptr<ClientChangeRecorder> mChangeRecorder;

    // Calls answered once (coalesceCallsOf): set before start.
    std::vector<base::core::String> mCoalescedOperations;
    // One answer on its way: the call's object and operation, and how many
    // requests must be written before it is (the count queued after it).
    struct PendingAnswer {
        int32_t objectId;
        int32_t operationId;
        uint64_t writtenWhenSent;
        bool applied;
    };
    // Manager's thread.
    std::vector<PendingAnswer> mPendingAnswers;
    uint64_t mDropsInRun = 0;
    std::atomic<uint64_t> mCoalescedCalls{0};
    std::atomic<uint64_t> mDroppedCalls{0};
    // Requests queued for the server (under mLock) and written (sender, or
    // the manager's thread writing one itself), in the same order.
    uint64_t mQueuedRequests = 0;
    std::atomic<uint64_t> mWrittenRequests{0};
};

class InitObjectManagerAction final : public core::ObjectManagerAction {
public:
    InitObjectManagerAction(Client* client, protocol::LoginSucceededResponse* response);
    ~InitObjectManagerAction() override;
    void execute(core::ObjectManager*) override;

private:
    base::core::SmartPtr<Client> mClient;
    base::core::SmartPtr<base::core::Object> mResponse;
};

class ProcessResponseAction final : public core::ObjectManagerAction {
public:
    ProcessResponseAction(Client* client, core::ModelObject* object);
    ~ProcessResponseAction() override;
    void execute(core::ObjectManager*) override;

private:
    base::core::SmartPtr<Client> mClient;
    base::core::SmartPtr<core::ModelObject> mObject;
};

class ConnectionBrokenAction final : public core::ObjectManagerAction {
public:
    ConnectionBrokenAction(Client* client, const base::core::String& message) : mClient(client), mMessage(message) {}
    void execute(core::ObjectManager*) override { mClient->onConnectionBroken(mMessage); }

private:
    base::core::SmartPtr<Client> mClient;
    base::core::String mMessage;
};

class ShutdownAction final : public core::ObjectManagerAction {
public:
    explicit ShutdownAction(Client* client) : mClient(client) {}
    void execute(core::ObjectManager*) override { mClient->shutdown(); }

private:
    base::core::SmartPtr<Client> mClient;
};

class NoAction final : public core::ObjectManagerAction {
public:
    void execute(core::ObjectManager*) override {}
};

} // namespace ostrel::client
