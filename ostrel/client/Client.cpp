#include "ostrel/client/Client.h"

#include "ostrel/client/ProtocolValues.h"
#include "ostrel/protocol/ProtocolExceptions.h"
#include "ostrel/protocol/ProtocolModel.h"
#include "ostrel/protocol/requests/LoginRefusedResponse.h"
#include "ostrel/protocol/requests/LoginRequest.h"
#include "ostrel/protocol/requests/LoginSucceededResponse.h"
#include "ostrel/protocol/requests/Request.h"
#include "ostrel/protocol/requests/UserInfo.h"
#include "ostrel/protocol/values/ProtocolValue.h"
#include "ostrel_protocol/SyncInvokeOperationRequest.h"

#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/io/compact/CompactBinaryObjectInput.h"
#include "ostrel/core/io/compact/CompactBinaryObjectOutput.h"
#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"

#include "base/core/io/Streams.h"
#include "base/core/system/Report.h"
#include "base/core/system/UUID.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>

namespace ostrel::client {

using base::core::SmartPtr;
using base::core::String;

namespace {

// How often the timed waits look at the closing flag.
constexpr int64_t kRecheckMillis = 50;

constexpr const char* kQueueSemaphorePrefix = "ostrel-queue-capacity-";

std::mutex gRootsLock;
std::map<const core::ModelObject*, Client*>& roots()
{
    static std::map<const core::ModelObject*, Client*> theRoots;
    return theRoots;
}

void forgetClient(Client* client)
{
    const std::lock_guard<std::mutex> guard(gRootsLock);
    for (auto it = roots().begin(); it != roots().end();)
        it = it->second == client ? roots().erase(it) : std::next(it);
}

void logError(const String& line) { base::core::report(line); }

bool readEverything(const core::PropertyDefinition*) { return true; }

} // namespace

// ---- RemoteServerConnection -----------------------------------------------

SmartPtr<RemoteServerConnection> RemoteServerConnection::create(base::core::Socket* socket)
{
    SmartPtr<RemoteServerConnection> connection(new RemoteServerConnection(socket));
    connection->openStreams(socket->inputStream(), socket->outputStream());
    return connection;
}

RemoteServerConnection::RemoteServerConnection(base::core::Socket* socket) : mSocket(socket) {}

RemoteServerConnection::~RemoteServerConnection() = default;

void RemoteServerConnection::openStreams(const SmartPtr<base::core::AbstractInputStream>& input,
                                         const SmartPtr<base::core::OutputStream>& output)
{
    mInput.reset(new base::core::BufferedInputStream(input, 8192));
    mOutput.reset(new base::core::BufferedOutputStream(output, 8192));
    mObjectInput.reset(new core::CompactBinaryObjectInput(mInput.get(), protocol::ProtocolModel::getInstance(),
                                                          core::ReadOptions::DEFAULT));
    // A fault inside one value refuses that message only: the stream is
    // still in step (Client::readerLoop).
    mObjectInput->setKeepsValueFaults(true);
    mObjectOutput.reset(new core::CompactBinaryObjectOutput(mOutput.get()));
}

void RemoteServerConnection::close()
{
    if (mClosed.exchange(true))
        return;
    if (mSocket && mSocket->handle() >= 0)
        mSocket->shutdown();
}

void RemoteServerConnection::flush() { mObjectOutput->flush(); }

void RemoteServerConnection::setReadTimeout(int64_t millis)
{
    if (mSocket)
        mSocket->setReadTimeout(millis);
}

// ---- ClientReadOptions, listener, custom buffers ----------------------------

ClientReadOptions::ClientReadOptions(Client* client) : core::ReadOptions(&readEverything), mClient(client) {}

void ClientObjectManagerListener::beginBatch(core::ObjectManager*) { mClient->beginBatch(); }
void ClientObjectManagerListener::endBatch(core::ObjectManager*) { mClient->endBatch(); }
void ClientObjectManagerListener::onClose(core::ObjectManager*) { mClient->close(); }

CustomBuffer::CustomBuffer(Client* client) : mClient(client)
{
    if (mClient) {
        const std::lock_guard<std::recursive_mutex> guard(mClient->mLock);
        mClient->mCustomBuffers.push_back(this);
    }
}

CustomBuffer::~CustomBuffer() { detach(); }

void CustomBuffer::detach()
{
    if (!mClient)
        return;
    const std::lock_guard<std::recursive_mutex> guard(mClient->mLock);
    auto& buffers = mClient->mCustomBuffers;
    std::erase(buffers, this);
    mClient = nullptr;
}

// ---- actions ----------------------------------------------------------------

InitObjectManagerAction::InitObjectManagerAction(Client* client, protocol::LoginSucceededResponse* response)
    : mClient(client), mResponse(response)
{
}
InitObjectManagerAction::~InitObjectManagerAction() = default;
void InitObjectManagerAction::execute(core::ObjectManager*)
{
    mClient->initObjectManager(static_cast<protocol::LoginSucceededResponse*>(mResponse.get()));
}

ProcessResponseAction::ProcessResponseAction(Client* client, core::ModelObject* object)
    : mClient(client), mObject(object)
{
}
ProcessResponseAction::~ProcessResponseAction() = default;
void ProcessResponseAction::execute(core::ObjectManager*)
{
    // The permits go back also when processing raises.
    struct ReturnPermits {
        Client* client;
        ~ReturnPermits() { client->returnPermits(); }
    } guard{mClient.get()};
    mClient->processResponse(mObject.get());
}

// ---- Client -------------------------------------------------------------------

Client::Client(RemoteServerConnection* connection, const String& userName, const String& password, core::Model* model)
    : mConnection(connection),
      mModel(model),
      mUserName(userName),
      mPassword(password),
      mReadOptions(new ClientReadOptions(this)),
      mChangeRecorder(std::make_unique<ClientChangeRecorder>(this))
{
    ClientChangeRecorder::install();
    mSenderThread.reset(new base::core::LambdaThread([this] { senderThread(); }, "Client Request", 4));
    mReaderThread.reset(new base::core::LambdaThread([this] { readerThread(); }, "Client Response", 4));
}

Client::~Client()
{
    forgetClient(this);
    {
        const std::lock_guard<std::recursive_mutex> guard(mLock);
        for (CustomBuffer* buffer : mCustomBuffers)
            buffer->mClient = nullptr;
        mCustomBuffers.clear();
    }
    if (mSenderThread)
        mSenderThread->join();
    if (mReaderThread)
        mReaderThread->join();
}

void Client::start()
{
    mSenderThread->start();
    mReaderThread->start();
}

core::ModelObject* Client::findObject(int32_t id) { return mObjectManager ? mObjectManager->findObject(id) : nullptr; }

core::ReadOptions* Client::getReadOptions() { return mReadOptions.get(); }

core::WriteOptions* Client::getWriteOptions() { return core::WriteOptions::DEFAULT; }

String Client::makeQueueSemaphoreName()
{
    // Random bytes with the version mark in the top four bits of byte 7 and
    // the variant mark in the top two bits of byte 9: the third character of
    // the third and of the fourth group of the text.
    base::core::UUID identifier = base::core::UUID::randomBytes();
    std::array<uint8_t, 16>& bytes = identifier.bytes();
    bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);
    bytes[9] = static_cast<uint8_t>((bytes[9] & 0x3F) | 0x80);
    return String(kQueueSemaphorePrefix) + identifier.toString();
}

SmartPtr<protocol::ProtocolValue> Client::toProtocolValue(base::core::Object* value)
{
    return client::toProtocolValue(value, this);
}

void Client::onLoginFailed(const base::core::Exception& e) { logError(String("Login failed: ") + e.getMessage()); }

void Client::onConnectionBroken(const String&) { shutdown(); }

void Client::shutdown()
{
    {
        const std::lock_guard<std::recursive_mutex> guard(mLock);
        for (CustomBuffer* buffer : mCustomBuffers)
            buffer->mClient = nullptr;
        mCustomBuffers.clear();
    }
    forgetClient(this);
    mResponseQueueSemaphore.reset();
    // The sender may still be waiting on the opened semaphore: it only
    // stops using it once closing is seen, so the handle lives until join.
    mRequestQueueSemaphore.store(nullptr, std::memory_order_release);
    if (mListener && mObjectManager)
        mObjectManager->removeListener(mListener.get());
    mListener = nullptr;
}

SmartPtr<core::ObjectManager> Client::createObjectManager(core::ModelObject* root, core::User* user)
{
    SmartPtr<core::DefaultObjectManager> manager(new core::DefaultObjectManager());
    manager->setRootObject(root);
    // The manager's own thread is created stopped.
    manager->getThread()->start();
    manager->addUser(user);
    return SmartPtr<core::ObjectManager>(manager.get());
}

Client* Client::getClientForObject(core::ModelObject* object)
{
    if (!object)
        return nullptr;
    core::ModelObject* root = object->getRoot();
    const std::lock_guard<std::mutex> guard(gRootsLock);
    const auto it = roots().find(root);
    return it == roots().end() ? nullptr : it->second;
}

core::ModelObject* Client::getRootObject() { return mObjectManager ? mObjectManager->getRootObject() : nullptr; }

void Client::post(std::unique_ptr<core::ObjectManagerAction> action) { mObjectManager->post(std::move(action)); }

void Client::sendRequest(protocol::Request* extra) { sendRequest(extra, false); }

void Client::sendRequest(protocol::Request* extra, bool writeWhenIdle)
{
    SmartPtr<protocol::Request> request;
    {
        const std::lock_guard<std::recursive_mutex> guard(mLock);
        const std::vector<CustomBuffer*> buffers = mCustomBuffers;
        for (CustomBuffer* buffer : buffers)
            buffer->flush();
        if (mReductionBuffer)
            request = mReductionBuffer->takeRequests(extra);
        else if (extra)
            request.reset(extra);
        if (!request)
            return;
        // The idle sender waits until a request is queued, and only the
        // manager's thread queues them: it may write this one itself, with
        // nothing queued before it. The lock is not held while writing, so
        // that a close from elsewhere can end a blocked write.
        base::core::Semaphore* permits = mRequestQueueSemaphore.load(std::memory_order_acquire);
        ++mQueuedRequests;
        if (!writeWhenIdle || !mSenderIdle || !mOutgoingRequests.empty() || (permits && !permits->waitFor(0))) {
            mSenderIdle = false;
            mOutgoingRequests.push_back(request);
            mWakeSender.notify_all();
            return;
        }
    }
    // Counted before the write: a write that fails closes the link anyway.
    mWrittenRequests.fetch_add(1, std::memory_order_release);
    // As in the sender: a write that fails closes the connection, and the
    // reader reports the end.
    try {
        request->write(mConnection->getObjectOutput(), core::WriteOptions::DEFAULT);
        mConnection->flush();
    } catch (const std::exception&) {
        closeConnectionQuietly();
    } catch (const base::core::Exception&) {
        closeConnectionQuietly();
    }
}

SmartPtr<base::core::Object> Client::invokeOperationSync(core::ModelObject* object,
                                                         core::OperationDefinition* operation,
                                                         base::core::Object* argument)
{
    const SmartPtr<base::core::Object> arguments[1] = {SmartPtr<base::core::Object>(argument)};
    return invokeOperationSync(object, operation, arguments, 1);
}

SmartPtr<base::core::Object> Client::invokeOperationSync(core::ModelObject* object,
                                                         core::OperationDefinition* operation,
                                                         const SmartPtr<base::core::Object>* arguments, uint64_t count)
{
    if (!mObjectManager)
        return nullptr;
    if (mWaitingForReply) {
        logError("Refused a synchronous call made while another one waits for its answer");
        return nullptr;
    }
    if (isClosing())
        return nullptr;
    mWaitingForReply = true;
    mReplyReceived = false;
    mReply = nullptr;
    protocol::ProtocolModel::getInstance();
    SmartPtr<protocol::SyncInvokeOperationRequest> request = ostrel::core::make<protocol::SyncInvokeOperationRequest>();
    request->setInvocation(object, operation, arguments, count, this);
    // Written here when the sender is idle: one hand-off less on the way.
    sendRequest(request.get(), true);
    // The manager's loop sleeps until the next post or the bound, whichever
    // comes first: no other thread wakes for the bound.
    const int64_t timeout = mSyncCallTimeoutMillis.load(std::memory_order_relaxed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    while (!mReplyReceived && !isClosing()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            ++mLateReplies;
            logError(String("No answer to the synchronous call of ") + operation->getName() + " within " +
                     String::valueOf(timeout) + " ms");
            break;
        }
        mObjectManager->processEventsFor(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    mReplyReceived = false;
    mWaitingForReply = false;
    SmartPtr<base::core::Object> reply = std::move(mReply);
    mReply = nullptr;
    return reply;
}

void Client::close()
{
    // Also after the reader has marked the link closing: the connection
    // closes once, and the sender is woken whoever set the flag. The flag
    // comes first, so that the reader takes the failing read for the close.
    markClosing();
    closeConnectionQuietly();
}

void Client::markClosing()
{
    mClosing.store(true, std::memory_order_release);
    const std::lock_guard<std::recursive_mutex> guard(mLock);
    mWakeSender.notify_all();
}

void Client::join()
{
    if (mSenderThread)
        mSenderThread->join();
    if (mReaderThread)
        mReaderThread->join();
    if (mObjectManager)
        mObjectManager->shutdownAndWait();
}

void Client::closeConnectionQuietly()
{
    try {
        mConnection->close();
    } catch (const base::core::IOException&) {
    }
}

void Client::initObjectManager(protocol::LoginSucceededResponse* response)
{
    for (uint64_t i = 0; i < response->getUserCount(); ++i) {
        protocol::UserInfo* info = response->getUser(i);
        if (!info)
            continue;
        const SmartPtr<ClientUser> user(new ClientUser(info->getUserName(), info->getUserId(), this));
        mObjectManager->addUser(user.get());
    }
    mListener.reset(new ClientObjectManagerListener(this));
    mObjectManager->addListener(mListener.get());
    mListener->beginBatch(mObjectManager.get());
    onLoggedIn();
}

SmartPtr<core::User> Client::makeUser(const String& name, int32_t userId)
{
    return SmartPtr<core::User>(new ClientUser(name, userId, this));
}

void Client::receiveReply(SmartPtr<base::core::Object> reply)
{
    if (mLateReplies > 0) {
        --mLateReplies;
        logError("Ignored the late answer of a synchronous call that gave up waiting");
        return;
    }
    if (!mWaitingForReply) {
        logError("Ignored an answer that arrived while no synchronous call waits");
        return;
    }
    mReply = std::move(reply);
    mReplyReceived = true;
    // A step of the manager's loop sleeps until the next post once its queue
    // is empty; this one wakes the waiting call.
    if (mObjectManager)
        mObjectManager->post(std::make_unique<NoAction>());
}

void Client::processResponse(core::ModelObject* object)
{
    if (auto* request = dynamic_cast<protocol::Request*>(object)) {
        protocol::applyReceivedRequest(request, this);
        return;
    }
    auto* value = dynamic_cast<protocol::ProtocolValue*>(object);
    if (!value)
        return;
    // An answer that does not convert still ends the waiting call, with null.
    SmartPtr<base::core::Object> reply;
    try {
        reply = value->toModelValue(this);
    } catch (const protocol::InvalidRequestException& e) {
        protocol::reportProtocolError(e.getMessage());
    } catch (const base::core::Exception& e) {
        protocol::reportProtocolError(String("Could not convert the answer: ") + e.toString());
    }
    receiveReply(std::move(reply));
}

bool Client::admitInvocation(core::ModelObject* object, const core::OperationDefinition& operation,
                             uint64_t argumentCount)
{
    if (argumentCount != 0 || object == nullptr ||
        std::find(mCoalescedOperations.begin(), mCoalescedOperations.end(), operation.getName()) ==
            mCoalescedOperations.end())
        return true;
    const uint64_t written = mWrittenRequests.load(std::memory_order_acquire);
    std::erase_if(mPendingAnswers, [written](const PendingAnswer& pending) {
        return pending.applied && pending.writtenWhenSent <= written;
    });
    const int32_t objectId = object->getObjectId();
    const int32_t operationId = operation.getMemberId();
    for (const PendingAnswer& pending : mPendingAnswers)
        if (pending.objectId == objectId && pending.operationId == operationId) {
            mCoalescedCalls.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    if (mPendingAnswers.size() >= MAX_PENDING_ANSWERS) {
        mDroppedCalls.fetch_add(1, std::memory_order_relaxed);
        if (mDropsInRun++ == 0)
            logError(String("Dropped a call of ") + operation.getName() + " on object " + String::valueOf(objectId) +
                     ": " + String::valueOf(static_cast<int64_t>(MAX_PENDING_ANSWERS)) +
                     " answers of such calls are on their way; further drops are counted");
        return false;
    }
    if (mDropsInRun != 0) {
        logError(String::valueOf(static_cast<int64_t>(mDropsInRun)) +
                 " calls were dropped while the answers on their way filled the queue");
        mDropsInRun = 0;
    }
    mPendingAnswers.push_back({objectId, operationId, 0, false});
    return true;
}

void Client::invocationApplied(core::ModelObject* object, const core::OperationDefinition& operation) noexcept
{
    if (object == nullptr)
        return;
    for (PendingAnswer& pending : mPendingAnswers) {
        if (pending.applied || pending.objectId != object->getObjectId() ||
            pending.operationId != operation.getMemberId())
            continue;
        try {
            // The answer leaves now, so that its end is known.
            sendRequest(nullptr);
        } catch (...) {
            // Whatever stays recorded goes with the next flush.
        }
        const std::lock_guard<std::recursive_mutex> guard(mLock);
        pending.writtenWhenSent = mQueuedRequests;
        pending.applied = true;
        return;
    }
}

void Client::returnPermits()
{
    if (mResponseQueueSemaphore)
        mResponseQueueSemaphore->release();
    mReceivedSemaphore.release();
}

void Client::beginBatch()
{
    const std::lock_guard<std::recursive_mutex> guard(mLock);
    ++mOpenBatchCount;
}

void Client::endBatch()
{
    const std::lock_guard<std::recursive_mutex> guard(mLock);
    if (mSenderIdle)
        sendRequest(nullptr);
    --mOpenBatchCount;
}

// ---- sender ------------------------------------------------------------------

void Client::senderThread()
{
    try {
        const String name = makeQueueSemaphoreName();
        String sentName;
        if (wantsResponseQueueSemaphore()) {
            // Names of ours that killed processes left behind go first.
            static std::once_flag staleRemoved;
            std::call_once(staleRemoved,
                           [] { base::core::Semaphore::removeStaleNamed(String(kQueueSemaphorePrefix)); });
            try {
                auto semaphore = std::make_unique<base::core::Semaphore>();
                semaphore->createNamed(name, getQueueCapacity());
                mResponseQueueSemaphore = std::move(semaphore);
                sentName = name;
            } catch (const base::core::IOException& e) {
                logError(String("Could not create named semaphore for request queue capacity: ") + e.getMessage());
            }
        }
        protocol::ProtocolModel::getInstance();
        SmartPtr<protocol::LoginRequest> login = ostrel::core::make<protocol::LoginRequest>();
        login->setUserNameRaw(mUserName);
        login->setPasswordRaw(mPassword);
        login->setResponseQueueCapacitySemaphoreNameRaw(sentName);
        login->write(mConnection->getObjectOutput(), core::WriteOptions::DEFAULT);
        mConnection->flush();
        mLoginSemaphore.wait();

        std::vector<SmartPtr<protocol::Request>> batch;
        while (!isClosing()) {
            if (!batch.empty()) {
                for (const SmartPtr<protocol::Request>& request : batch) {
                    if (base::core::Semaphore* permits = mRequestQueueSemaphore.load(std::memory_order_acquire)) {
                        mConnection->flush();
                        while (!permits->waitFor(kRecheckMillis))
                            if (isClosing())
                                return;
                    }
                    if (isClosing())
                        return;
                    request->write(mConnection->getObjectOutput(), core::WriteOptions::DEFAULT);
                    mWrittenRequests.fetch_add(1, std::memory_order_release);
                }
                mConnection->flush();
                batch.clear();
            }
            std::unique_lock<std::recursive_mutex> guard(mLock);
            if (mOutgoingRequests.empty()) {
                mSenderIdle = true;
                if (mOpenBatchCount == 0 && mObjectManager)
                    mObjectManager->post(std::make_unique<NoAction>());
                if (!isClosing())
                    mWakeSender.wait(guard, [this] { return isClosing() || !mOutgoingRequests.empty(); });
            }
            batch.swap(mOutgoingRequests);
        }
    } catch (const std::exception& e) {
        closeConnectionQuietly();
    } catch (const base::core::Exception&) {
        closeConnectionQuietly();
    }
}

// ---- reader ------------------------------------------------------------------

void Client::readerThread()
{
    SmartPtr<protocol::LoginSucceededResponse> response;
    try {
        // A server that accepted the connection but does not answer the
        // login holds the link for this long at most.
        mConnection->setReadTimeout(LOGIN_TIMEOUT_MILLIS);
        SmartPtr<core::ModelObject> object;
        protocol::ProtocolModel::getInstance()->getCoreModule()->getObjectClass()->readObject(
            object, mConnection->getObjectInput(), core::ReadOptions::DEFAULT);
        if (const SmartPtr<base::core::Exception> fault = mConnection->getObjectInput()->takeValueFault())
            throw base::core::IOException(String("Refused the login response: ") + fault->getMessage());
        response.reset(dynamic_cast<protocol::LoginSucceededResponse*>(object.get()));
        if (!response) {
            auto* refused = dynamic_cast<protocol::LoginRefusedResponse*>(object.get());
            throw LoginRefusedException(refused ? refused->getReason() : String("unexpected login response"));
        }
        mConnection->setReadTimeout(0);
        const String serverSemaphore = response->getRequestQueueCapacitySemaphoreName();
        if (!serverSemaphore.isEmpty()) {
            try {
                auto semaphore = std::make_unique<base::core::Semaphore>();
                semaphore->openNamed(serverSemaphore);
                mOpenedRequestSemaphore = std::move(semaphore);
                mRequestQueueSemaphore.store(mOpenedRequestSemaphore.get(), std::memory_order_release);
            } catch (const base::core::IOException& e) {
                logError(String("Could not connect to request queue capacity semaphore: ") + e.getMessage());
            }
        }
    } catch (const base::core::Exception& e) {
        handleLoginFailure(e);
        return;
    } catch (const std::exception& e) {
        handleLoginFailure(base::core::IOException(String(e.what())));
        return;
    } catch (...) {
        // Whatever the peer's bytes raise, they end this link, not the engine.
        handleLoginFailure(base::core::IOException("Unknown exception throw when reading login response"));
        return;
    }

    try {
        const std::vector<int8_t>& data = response->getDocumentData();
        SmartPtr<core::ModelObject> root;
        mModel->getCoreModule()->getObjectClass()->readObjectFromBytes(
            root, std::vector<uint8_t>(data.begin(), data.end()), core::ReadOptions::ALL_PROPERTIES);
        {
            const std::lock_guard<std::mutex> guard(gRootsLock);
            roots()[root.get()] = this;
        }
        mUser.reset(new ClientUser(response->getActualUserName(), response->getUserId(), this));
        try {
            mObjectManager = createObjectManager(root.get(), mUser.get());
        } catch (...) {
            // A root the manager refuses (an object id twice) is freed with
            // this frame: no entry may name it.
            forgetClient(this);
            throw;
        }
        mObjectManager->restrictToManagerThread();
        mReductionBuffer.reset(new ProtocolReductionBuffer());
        mLoginSemaphore.release();
        post(std::make_unique<InitObjectManagerAction>(this, response.get()));
        mReceivedSemaphore.release(getQueueCapacity());
        readerLoop();
        post(std::make_unique<ShutdownAction>(this));
    } catch (const base::core::Exception& e) {
        handleReaderFailure(e.getMessage());
    } catch (const std::exception& e) {
        handleReaderFailure(String(e.what()));
    } catch (...) {
        handleReaderFailure("Unknown exception while reading from the server");
    }
    close();
}

void Client::readerLoop()
{
    core::ObjectClassDefinition* any = protocol::ProtocolModel::getInstance()->getCoreModule()->getObjectClass();
    while (!isClosing()) {
        SmartPtr<core::ModelObject> object;
        any->readObject(object, mConnection->getObjectInput(), core::ReadOptions::DEFAULT);
        // A refused object still travels as an empty action: its permits
        // go back when the model thread reaches it.
        if (!acceptReceived(object.get()))
            object = nullptr;
        while (!mReceivedSemaphore.waitFor(kRecheckMillis))
            if (isClosing())
                return;
        post(std::make_unique<ProcessResponseAction>(this, object.get()));
    }
}

bool Client::acceptReceived(core::ModelObject* object)
{
    String refusal;
    if (const SmartPtr<base::core::Exception> fault = mConnection->getObjectInput()->takeValueFault()) {
        refusal = String("Refused a message from the server: ") + fault->getMessage();
    } else {
        try {
            protocol::checkReceivedGraph(object);
            return true;
        } catch (const protocol::InvalidRequestException& e) {
            refusal = e.getMessage();
        }
    }
    protocol::releaseReceivedGraph(object);
    protocol::reportProtocolError(refusal);
    return false;
}

void Client::handleLoginFailure(const base::core::Exception& e)
{
    markClosing();
    mLoginSemaphore.release();
    closeConnectionQuietly();
    onLoginFailed(e);
}

void Client::handleReaderFailure(const String& message)
{
    const bool wasClosing = isClosing();
    closeConnectionQuietly();
    // A waiting synchronous call ends with null; the sender wakes and ends.
    markClosing();
    if (!mObjectManager) {
        mLoginSemaphore.release();
        onLoginFailed(base::core::IOException(message));
        return;
    }
    if (wasClosing) {
        post(std::make_unique<ShutdownAction>(this));
        return;
    }
    logError(String("Connection to the server ended: ") + message);
    post(std::make_unique<ConnectionBrokenAction>(this, message));
}

} // namespace ostrel::client
