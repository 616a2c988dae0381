/*
 * Plays the server side of a document link: a client logs in, gets the mirrored document and then
 * exchanges objects with the peer. serve() handles one connection, reading and processing objects
 * in turn, while the send methods push objects to the logged-in sessions. Flow control works by
 * named semaphores: a send waits for a permit of the client's queue if the client offered one, and
 * a processed object gives back a permit of the peer's own. mMutex guards the shared lists,
 * callbacks and counters, and a session's writeMutex guards its connection. Where both are held,
 * writeMutex is taken first.
 */
#include "testing/peer/DocumentPeer.h"

#include "testing/peer/Documents.h"
#include "testing/peer/Requests.h"

#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/LoginRefusedResponse.h"
#include "ostrel/protocol/requests/LoginRequest.h"
#include "ostrel/protocol/requests/LoginSucceededResponse.h"
#include "ostrel/protocol/requests/Request.h"
#include "ostrel/protocol/requests/UserInfo.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/io/compact/CompactBinaryObjectInput.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"

#include "base/core/io/InputStream.h"
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/UUID.h"

#include <chrono>
#include <sys/socket.h>

namespace standin {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;

namespace {

constexpr const char* kSemaphorePrefix = "ostrel-queue-capacity-";

// The client's bytes after the handshake, read straight from the socket.
class ConnectionInputStream final : public base::core::AbstractInputStream {
public:
    explicit ConnectionInputStream(int fd) : mFd(fd) {}
    size_t read(void* buffer, size_t byteCount) override
    {
        for (;;) {
            // A result of 0 means the client closed the connection, and socket errors other than a
            // timeout or an interruption are reported the same way, as the end of the stream. A
            // timeout throws instead, so it shows up in the log, and an interrupted call is
            // repeated.
            const ssize_t n = ::recv(mFd, buffer, byteCount, 0);
            if (n >= 0)
                return static_cast<size_t>(n);
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                throw base::core::IOException("no data from the client in time");
            if (errno != EINTR)
                return 0;
        }
    }

private:
    int mFd;
};

// A name the client made for its response queue: the prefix and the text of
// 16 bytes whose byte 7 carries the version mark 4 in its top four bits and
// byte 9 the variant bits 10 (the third character of the third and of the
// fourth group). Anything else is not opened.
bool isQueueSemaphoreName(const std::string& name)
{
    const std::string prefix = kSemaphorePrefix;
    if (name.size() != prefix.size() + 36 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        const size_t at = i - prefix.size();
        const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    // Places 16 and 21 of the 36 characters hold the first hex digits of bytes 7 and 9, counting
    // the dashes before them. A text that starts 00000000-0000-0040-0080- passes this test.
    const char version = name[prefix.size() + 16];
    const char variant = name[prefix.size() + 21];
    return version == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

std::vector<uint8_t> encode(ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    return bytes;
}

String className(ModelObject* object) { return object->getClassDefinition()->getQualifiedName(); }

} // namespace

// One client's session, used by its serve() and by whoever sends. It is shared because sendRaw()
// works on a copy of mSessions and may still hold a session that serve() has just ended.
struct DocumentPeer::Session {
    std::mutex writeMutex;
    Connection* connection = nullptr; // null once the session ended
    // Null when the client named no semaphore, or when the name was turned down or could not be
    // opened; writeTo() then sends without waiting.
    std::unique_ptr<base::core::Semaphore> clientPermits;
};

DocumentPeer::DocumentPeer(ModelObject* root, ostrel::core::Model* model, DocumentPeerOptions options, uint16_t port)
    : mOptions(std::move(options)), mMirror(std::make_unique<Mirror>(root, model))
{
    ostrel::protocol::ProtocolModel::getInstance();
    if (mOptions.requestQueueCapacity > 0) {
        // The clean-up goes by the prefix, which the new semaphore carries too, so it has to run
        // before that one is created. With a capacity of 0 or less there is no semaphore, and the
        // permit methods release nothing.
        base::core::Semaphore::removeStaleNamed(String(kSemaphorePrefix));
        mRequestSemaphore = std::make_unique<base::core::Semaphore>();
        mRequestSemaphore->createNamed(String(kSemaphorePrefix) + base::core::UUID::random().toString(),
                                       mOptions.requestQueueCapacity);
    }
    // The server comes last because serve() uses the semaphore and the mirror.
    if (mOptions.listen)
        mServer = std::make_unique<PeerServer>([](const HandshakeRequest&) { return std::optional<std::string>(); },
                                               [this](Connection& c, const HandshakeRequest&) { serve(c); }, port);
}

DocumentPeer::~DocumentPeer() { stop(); }

void DocumentPeer::stop()
{
    // Called without mMutex, which serve() needs on its way out. The destructor runs this again
    // after an explicit stop(), so a second pass has to work.
    if (mServer)
        mServer->stop();
    const std::lock_guard<std::mutex> guard(mMutex);
    mSessions.clear();
    mRequestSemaphore.reset();
}

void DocumentPeer::setResponder(Responder responder)
{
    const std::lock_guard<std::mutex> guard(mMutex);
    mResponder = std::move(responder);
}

void DocumentPeer::setLog(std::function<void(const std::string&)> log)
{
    const std::lock_guard<std::mutex> guard(mMutex);
    mLog = std::move(log);
}

void DocumentPeer::setReceivedListener(std::function<void(ModelObject*)> listener)
{
    const std::lock_guard<std::mutex> guard(mMutex);
    mReceivedListener = std::move(listener);
}

void DocumentPeer::logLine(const std::string& line)
{
    // The callback is copied and then run unlocked, so it may itself call methods that lock
    // mMutex. For the same reason no caller may hold mMutex here: it is not recursive.
    std::function<void(const std::string&)> log;
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        log = mLog;
    }
    if (log)
        log(line);
}

std::string DocumentPeer::requestSemaphoreName() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mRequestSemaphore ? mRequestSemaphore->getName().toStdString() : std::string();
}

void DocumentPeer::holdPermits(bool hold)
{
    const std::lock_guard<std::mutex> guard(mMutex);
    mHolding = hold;
    // Ending the hold pays back the whole debt at once: after three objects processed while
    // holding, mHeld is 3, the semaphore gets 3 permits and mReturned grows by 3.
    if (!hold && mHeld > 0 && mRequestSemaphore) {
        mRequestSemaphore->release(mHeld);
        mReturned += mHeld;
        mHeld = 0;
    }
}

void DocumentPeer::releasePermits(int32_t n)
{
    const std::lock_guard<std::mutex> guard(mMutex);
    // The number is not limited to what is held. With 2 held, a call for 5 releases 5, adds 5 to
    // mReturned and leaves mHeld at 0.
    if (n <= 0 || !mRequestSemaphore)
        return;
    mRequestSemaphore->release(n);
    mReturned += n;
    mHeld = n >= mHeld ? 0 : mHeld - n;
}

int32_t DocumentPeer::heldPermits() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mHeld;
}

int64_t DocumentPeer::returnedPermits() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mReturned;
}

void DocumentPeer::returnPermit()
{
    const std::lock_guard<std::mutex> guard(mMutex);
    if (!mRequestSemaphore)
        return;
    // While holding, the permit is only counted, so a client that takes one permit per object runs
    // dry once the queue's capacity is used up.
    if (mHolding) {
        ++mHeld;
        return;
    }
    mRequestSemaphore->release(1);
    ++mReturned;
}

std::vector<LoginRecord> DocumentPeer::logins() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mLogins;
}

bool DocumentPeer::waitForLogins(size_t n, int64_t timeoutMillis) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Refused logins count as well. Returns at once if n records are already there, and false if
    // the time runs out first.
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMillis), [&] { return mLogins.size() >= n; });
}

std::vector<ReceivedObject> DocumentPeer::received() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mReceived;
}

bool DocumentPeer::waitForReceived(size_t n, int64_t timeoutMillis) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMillis), [&] { return mReceived.size() >= n; });
}

size_t DocumentPeer::openSessions() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mSessions.size();
}

bool DocumentPeer::send(ModelObject* object)
{
    // A failed application is only logged. The object is sent all the same, and the result speaks
    // for the sending alone.
    if (!mMirror->apply(object))
        logLine("not applied to the mirror: " + className(object).toStdString());
    return sendUnapplied(object);
}

bool DocumentPeer::sendUnapplied(ModelObject* object) { return sendRaw(encode(object)); }

bool DocumentPeer::sendRaw(const std::vector<uint8_t>& bytes)
{
    std::vector<std::shared_ptr<Session>> sessions;
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        // Works on a copy because writeTo() can wait long for a permit, and its log lines need
        // mMutex.
        sessions = mSessions;
    }
    bool all = true;
    // writeTo() stands to the left of && so that a failure for one client does not skip the
    // others. With no sessions the answer is true.
    for (const auto& session : sessions)
        all = writeTo(*session, bytes) && all;
    return all;
}

bool DocumentPeer::writeTo(Session& session, const std::vector<uint8_t>& bytes)
{
    // Held through both the wait and the write. Messages cannot interleave, and the Connection
    // stays valid meanwhile, since serve() needs this mutex to clear the pointer before it
    // returns.
    const std::lock_guard<std::mutex> guard(session.writeMutex);
    if (!session.connection)
        return false;
    if (session.clientPermits && !session.clientPermits->waitFor(mOptions.permitTimeoutMillis)) {
        logLine("no permit of the client's response queue in time; object not sent");
        return false;
    }
    try {
        session.connection->writeBytes(bytes);
    } catch (const std::exception& e) {
        logLine(std::string("write failed: ") + e.what());
        return false;
    }
    return true;
}

void DocumentPeer::answerSyncCalls(Session& session, ModelObject* object)
{
    // Nested composites are walked depth first, so replies go out in the order of the calls. The
    // recursion relies on serve() having refused endless graphs beforehand.
    if (auto* compositeRequest = dynamic_cast<ostrel::protocol::CompositeRequest*>(object)) {
        for (uint64_t i = 0; i < compositeRequest->getRequestCount(); ++i)
            answerSyncCalls(session, compositeRequest->getRequest(i));
        return;
    }
    auto* call = dynamic_cast<ostrel::protocol::SyncInvokeOperationRequest*>(object);
    if (!call)
        return;
    Responder responder;
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        responder = mResponder;
    }
    // Runs without mMutex. With no responder, or a null result from it, a null value is sent so
    // that the call does not stay unanswered. The reply goes to the calling session alone and is
    // not applied to the mirror.
    SmartPtr<ModelObject> reply = responder ? responder(call) : SmartPtr<ModelObject>();
    if (!reply)
        reply = SmartPtr<ModelObject>(build::nullValue().get());
    writeTo(session, encode(reply.get()));
}

// Blocks until the client is gone or turned away. The early returns skip the clean-up at the end,
// which they may do only because the session is not yet in mSessions at those points.
void DocumentPeer::serve(Connection& connection)
{
    const auto session = std::make_shared<Session>();
    session->connection = &connection;
    const SmartPtr<base::core::AbstractInputStream> raw(new ConnectionInputStream(connection.fd()));
    const SmartPtr<base::core::AbstractInputStream> buffered(new base::core::BufferedInputStream(raw, 8192));
    // One input has to last for the whole connection: after the login request the buffer may
    // already hold the start of the next object, which a new stream would miss.
    ostrel::core::CompactBinaryObjectInput input(buffered.get(), ostrel::protocol::ProtocolModel::getInstance(),
                                                 ostrel::core::ReadOptions::DEFAULT);
    ostrel::core::ObjectClassDefinition* anyClass =
        ostrel::protocol::ProtocolModel::getInstance()->getCoreModule()->getObjectClass();
    bool loggedIn = false;
    try {
        // The login request comes at once or not at all; afterwards a client
        // may stay quiet as long as it likes.
        connection.setReadTimeout(PeerServer::HANDSHAKE_TIMEOUT_MILLIS);
        SmartPtr<ModelObject> object;
        anyClass->readObject(object, &input, ostrel::core::ReadOptions::DEFAULT);
        connection.setReadTimeout(0);
        auto* login = dynamic_cast<ostrel::protocol::LoginRequest*>(object.get());
        if (!login) {
            logLine("expected a login request, got " + (object ? className(object.get()).toStdString() : "nothing"));
            return;
        }
        LoginRecord record;
        record.userName = login->getUserName().toStdString();
        record.responseSemaphoreName = login->getResponseQueueCapacitySemaphoreName().toStdString();
        record.accepted = mOptions.refusal.empty();
        if (record.accepted && !record.responseSemaphoreName.empty()) {
            // With the peer's own semaphore opened here, writeTo() would use up the permits meant
            // for the client's requests.
            if (record.responseSemaphoreName == requestSemaphoreName()) {
                logLine("the peer's own request semaphore named as the client's, not opened: " +
                        record.responseSemaphoreName);
            } else if (isQueueSemaphoreName(record.responseSemaphoreName)) {
                try {
                    auto semaphore = std::make_unique<base::core::Semaphore>();
                    semaphore->openNamed(String(record.responseSemaphoreName));
                    // Handed over only once it is open, so a failure leaves clientPermits null and
                    // the login goes on without flow control towards this client.
                    session->clientPermits = std::move(semaphore);
                    record.responseSemaphoreOpened = true;
                } catch (const base::core::Exception& e) {
                    logLine("cannot open the client's semaphore " + record.responseSemaphoreName + ": " +
                            e.getMessage().toStdString());
                }
            } else {
                logLine("not a queue semaphore name, not opened: " + record.responseSemaphoreName);
            }
        }

        SmartPtr<ModelObject> response;
        if (!record.accepted) {
            const auto refused = build::make<ostrel::protocol::LoginRefusedResponse>();
            refused->setReasonRaw(String(mOptions.refusal));
            response = SmartPtr<ModelObject>(refused.get());
        } else {
            const auto succeeded = build::make<ostrel::protocol::LoginSucceededResponse>();
            const std::vector<uint8_t> document = mMirror->bytes();
            succeeded->setDocumentDataRaw(std::vector<int8_t>(document.begin(), document.end()));
            succeeded->setActualUserNameRaw(
                String(mOptions.actualUserName.empty() ? record.userName : mOptions.actualUserName));
            succeeded->setUserIdRaw(mOptions.userId);
            succeeded->setClientIdBitCountRaw(mOptions.clientIdBitCount);
            for (const auto& [name, id] : mOptions.users) {
                const auto info = build::make<ostrel::protocol::UserInfo>();
                info->setUserNameRaw(String(name));
                info->setUserIdRaw(id);
                succeeded->insertUser(info.get(), succeeded->getUserCount());
            }
            succeeded->setRequestQueueCapacitySemaphoreNameRaw(String(requestSemaphoreName()));
            response = SmartPtr<ModelObject>(succeeded.get());
        }
        {
            // Registered before the response is written, and under the write
            // lock, so that nothing sent meanwhile is lost or overtakes it.
            // The login response takes no permit of the client's queue.
            const std::lock_guard<std::mutex> writeGuard(session->writeMutex);
            {
                const std::lock_guard<std::mutex> guard(mMutex);
                mLogins.push_back(record);
                if (record.accepted)
                    mSessions.push_back(session);
                // Set together with the registration, so that the clean-up below also removes the
                // session when writing the response throws.
                loggedIn = record.accepted;
            }
            // Goes straight to the connection because writeTo() would lock writeMutex a second
            // time and wait for a permit.
            connection.writeBytes(encode(response.get()));
        }
        mChanged.notify_all();
        logLine((record.accepted ? "login accepted: " : "login refused: ") + record.userName);
        if (!record.accepted)
            return;

        for (;;) {
            SmartPtr<ModelObject> received;
            anyClass->readObject(received, &input, ostrel::core::ReadOptions::DEFAULT);
            if (!received)
                break;
            // Refused before anything walks it, as the engine's client does:
            // its text, its application and its calls would recurse without
            // end. Its permit goes back; it is not recorded.
            if (const std::string refusal = Mirror::graphRefusal(received.get()); !refusal.empty()) {
                logLine("refused " + className(received.get()).toStdString() + ": " + refusal);
                ostrel::protocol::releaseReceivedGraph(received.get());
                returnPermit();
                continue;
            }
            // The text is made before the object is applied or handed to callbacks, so it shows
            // the object as it arrived.
            ReceivedObject entry{received, messageJSON(received.get())};
            logLine("received " + className(received.get()).toStdString() + "\n" + entry.json);
            if (!mMirror->apply(received.get()))
                logLine("not applied to the mirror: " + mMirror->errors().back());
            answerSyncCalls(*session, received.get());
            std::function<void(ModelObject*)> listener;
            {
                const std::lock_guard<std::mutex> guard(mMutex);
                listener = mReceivedListener;
            }
            // Runs in the read loop without mMutex, so it may call send(), but the next object is
            // not read until it returns.
            if (listener)
                listener(received.get());
            returnPermit();
            // Recorded once processed: a waiter sees the mirror and the
            // permits as this object left them.
            {
                const std::lock_guard<std::mutex> guard(mMutex);
                mReceived.push_back(entry);
            }
            mChanged.notify_all();
        }
    } catch (const base::core::EOSException&) {
    } catch (const PeerClosed&) {
    } catch (const base::core::Exception& e) {
        logLine("connection dropped: " + e.getMessage().toStdString());
    } catch (const std::exception& e) {
        // What the responder or the listener throws also ends up in these handlers, so a throwing
        // callback ends this client's session.
        logLine(std::string("connection dropped: ") + e.what());
    }
    {
        // Waits for a write in progress; a sender that still holds the session then finds null and
        // gets false. The lock is dropped before mMutex is taken, because taking the two in the
        // opposite order could deadlock with a writeTo() that is logging.
        const std::lock_guard<std::mutex> guard(session->writeMutex);
        session->connection = nullptr;
    }
    if (loggedIn) {
        const std::lock_guard<std::mutex> guard(mMutex);
        // Finds nothing if stop() has already emptied the list.
        std::erase(mSessions, session);
    }
    mChanged.notify_all();
}

} // namespace standin
