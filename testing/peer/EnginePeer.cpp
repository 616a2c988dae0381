/*
 * Plays the engine's side of several services behind one listening server. A handshake is first
 * judged by route; session then hands the accepted connection to the configuration's document
 * peer, a project's peer, the streamed data sink or the control surface loop. The document peers
 * listen on no port and live on the connections passed to them. Connection threads record what
 * arrives under mMutex and signal mChanged, which the wait methods sleep on. Log lines go out
 * through logLine, which takes mMutex itself, so it must be called with that mutex free.
 */
#include "testing/peer/EnginePeer.h"

#include "testing/peer/Documents.h"
#include "testing/peer/Requests.h"

#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/values/BoolProtocolValue.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/Int64ProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"

#include "base/core/object/Exception.h"

#include <chrono>
#include <sstream>
#include <sys/socket.h>

namespace standin {

using ostrel::core::ModelObject;

namespace {

// Strings are quoted, so the text "5" and the number 5 stay distinct in an invocation's
// description. A value of another class is shown by its class name, and a null pointer as null.
std::string describeValue(ModelObject* value)
{
    namespace proto = ostrel::protocol;
    if (auto* v = dynamic_cast<proto::Int32ProtocolValue*>(value))
        return std::to_string(v->getValue());
    if (auto* v = dynamic_cast<proto::Int64ProtocolValue*>(value))
        return std::to_string(v->getValue());
    if (auto* v = dynamic_cast<proto::BoolProtocolValue*>(value))
        return v->getValue() ? "true" : "false";
    if (auto* v = dynamic_cast<proto::DoubleProtocolValue*>(value)) {
        // A stream prints up to six significant digits and drops trailing zeros: 0.5 gives 0.5,
        // where std::to_string would give 0.500000. A double of 4.0 therefore reads 4, just like
        // an integer.
        std::ostringstream text;
        text << v->getValue();
        return text.str();
    }
    if (auto* v = dynamic_cast<proto::StringProtocolValue*>(value)) {
        std::string text(1, '"');
        text.append(v->getValue().toStdString()).push_back('"');
        return text;
    }
    return value == nullptr ? "null" : value->getClassDefinition()->getName().toStdString();
}

// The requests of an object the engine sent: the object, or a composite's.
std::vector<ModelObject*> requestsOf(ModelObject* object)
{
    auto* composite = dynamic_cast<ostrel::protocol::CompositeRequest*>(object);
    if (composite == nullptr)
        return {object};
    // The pointers are borrowed from the composite and hold only while it lives. One level is
    // unfolded: a composite inside a composite is listed as a single request.
    std::vector<ModelObject*> requests;
    for (uint64_t i = 0; i < composite->getRequestCount(); ++i)
        requests.push_back(composite->getRequest(i));
    return requests;
}

// Searches the class itself before its ancestors, so the nearest declaration of an id wins.
// Answers null when the chain ends without a match.
const ostrel::core::OperationDefinition* findOperation(ostrel::core::ClassDefinition* cls, int32_t id)
{
    for (; cls != nullptr; cls = cls->getSuperclass())
        for (const ostrel::core::OperationDefinition* operation : cls->getOperations())
            if (operation->getMemberId() == id)
                return operation;
    return nullptr;
}

} // namespace

EnginePeer::EnginePeer(ModelObject* configuration, ostrel::core::Model* model, uint16_t port,
                       const std::string& configurationRefusal, int32_t configurationRequestCapacity)
    : mModel(model)
{
    DocumentPeerOptions options;
    options.listen = false;
    options.refusal = configurationRefusal;
    options.requestQueueCapacity = configurationRequestCapacity;
    mConfiguration = std::make_unique<DocumentPeer>(configuration, model, options);
    mConfiguration->setLog([this](const std::string& line) { logLine(line); });
    // Runs on the connection's thread after the object was applied, so targets are looked up in
    // the mirror as the request left it.
    mConfiguration->setReceivedListener([this](ModelObject* object) {
        for (ModelObject* request : requestsOf(object)) {
            const std::string text = describeInvocation(request, mConfiguration->mirror());
            // An empty text marks a request that is not an invocation, such as a plain value
            // change.
            if (text.empty())
                continue;
            logLine("invoked " + text);
            {
                // The lock covers only the insertion. The log line above has to stay outside it,
                // because logLine locks the same non-recursive mutex.
                const std::lock_guard<std::mutex> guard(mMutex);
                mInvocations.push_back(text);
            }
            mChanged.notify_all();
        }
    });
    // Comes last because connections can arrive as soon as the server exists, and its callbacks
    // use mConfiguration.
    mServer = std::make_unique<PeerServer>([this](const HandshakeRequest& r) { return route(r); },
                                           [this](Connection& c, const HandshakeRequest& r) { session(c, r); }, port);
}

EnginePeer::~EnginePeer() { stop(); }

// Connections enter through mServer, so it stops before the document peers that serve them. The
// destructor calls this too, so after an explicit stop it runs a second time.
void EnginePeer::stop()
{
    mServer->stop();
    mConfiguration->stop();
    const std::lock_guard<std::mutex> guard(mMutex);
    for (auto& [id, project] : mProjects)
        project->stop();
}

void EnginePeer::closeConfigurationLinks()
{
    const std::lock_guard<std::mutex> guard(mMutex);
    // Shutting down ends the link for the thread reading it but leaves the descriptor open, so its
    // number cannot be reused yet. That thread's session call takes it off the list.
    for (int fd : mConfigurationFds)
        ::shutdown(fd, SHUT_RDWR);
}

bool EnginePeer::setActiveProject(int32_t id)
{
    constexpr int32_t kActiveDocumentServiceId = 863;
    // Only the id leaves the callback, not the root pointer.
    const int32_t rootId = mConfiguration->mirror().withRoot([](ModelObject* root) { return root->getObjectId(); });
    const auto change =
        build::attribute<ostrel::protocol::Int32ValueChangeRequest>(rootId, kActiveDocumentServiceId, id);
    // The peer applies the change to its mirror before sending it, so a false result can leave the
    // mirror changed though a client did not get the request.
    const bool sent = mConfiguration->send(change.get());
    logLine("set active_document_service_id to " + std::to_string(id) + (sent ? "" : ": not sent"));
    return sent;
}

// A null model means the configuration's model. The log and listener are set before the project
// enters the map, since a connection may pick it up from there at once.
void EnginePeer::addProject(int32_t id, ModelObject* root, ostrel::core::Model* model)
{
    DocumentPeerOptions options;
    options.listen = false;
    auto project = std::make_unique<DocumentPeer>(root, model == nullptr ? mModel : model, options);
    project->setLog([this, id](const std::string& line) { logLine("project " + std::to_string(id) + ": " + line); });
    // The listener needs the peer after the unique_ptr has moved into the map; the peer itself
    // keeps its address.
    DocumentPeer* served = project.get();
    project->setReceivedListener([this, id, served](ModelObject* object) {
        for (ModelObject* request : requestsOf(object)) {
            const std::string text = describeInvocation(request, served->mirror());
            if (!text.empty())
                logLine("project " + std::to_string(id) + ": invoked " + text);
        }
    });
    const std::lock_guard<std::mutex> guard(mMutex);
    mRefusals.erase(id);
    mProjects[id] = std::move(project);
}

// The reason is used only while no project with this id is in the map, because serveProject looks
// for a project first. A later addProject with the id erases it.
void EnginePeer::refuseProject(int32_t id, const std::string& reason)
{
    const std::lock_guard<std::mutex> guard(mMutex);
    mRefusals[id] = reason;
}

void EnginePeer::setLog(std::function<void(const std::string&)> log)
{
    const std::lock_guard<std::mutex> guard(mMutex);
    mLog = std::move(log);
}

void EnginePeer::logLine(const std::string& line)
{
    // The callback is copied under the lock and called outside it, so it may call back into this
    // object and a slow one does not block other threads.
    std::function<void(const std::string&)> log;
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        log = mLog;
    }
    if (log)
        log(line);
}

// The pointer is borrowed from the map: it holds until a project with the same id is added or this
// object is destroyed.
DocumentPeer* EnginePeer::project(int32_t id)
{
    const std::lock_guard<std::mutex> guard(mMutex);
    const auto it = mProjects.find(id);
    return it == mProjects.end() ? nullptr : it->second.get();
}

std::vector<ProjectConnection> EnginePeer::projectConnections() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mProjectConnections;
}

// Counts connections whose preamble was read, including those whose login is then refused.
bool EnginePeer::waitForProjectConnections(size_t n, int64_t timeoutMillis) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                             [&] { return mProjectConnections.size() >= n; });
}

int64_t EnginePeer::controlSurfaceBytes() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mControlSurfaceBytes;
}

size_t EnginePeer::controlSurfaceLinks() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mControlSurfaceLinks;
}

std::vector<std::string> EnginePeer::invocations() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mInvocations;
}

// Compares the whole text, and looks at invocations recorded before the call too, so an earlier
// equal one answers at once. Only calls on the configuration are recorded; those on projects are
// just logged.
bool EnginePeer::waitForInvocation(const std::string& text, int64_t timeoutMillis) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMillis), [&] {
        for (const std::string& invocation : mInvocations)
            if (invocation == text)
                return true;
        return false;
    });
}

std::string EnginePeer::describeInvocation(ModelObject* request, Mirror& mirror)
{
    auto* call = dynamic_cast<ostrel::protocol::InvokeOperationRequest*>(request);
    if (call == nullptr)
        return {};
    // The target is used only inside the callback. What leaves it is the operation's definition,
    // which belongs to the class and not to the document.
    const ostrel::core::OperationDefinition* operation = mirror.withRoot([&](ModelObject*) {
        ModelObject* target = mirror.findObject(call->getObjectIdAttribute());
        return target == nullptr ? nullptr : findOperation(target->getClassDefinition(), call->getOperationId());
    });
    // When the object or the operation is not found, the id stands in for the name: id 12 with the
    // arguments 5 and the string a gives operation 12(5, "a").
    std::string text = operation == nullptr ? "operation " + std::to_string(call->getOperationId())
                                            : operation->getName().toStdString();
    text.push_back('(');
    for (uint64_t i = 0; i < call->getArgumentCount(); ++i) {
        if (i != 0)
            text.append(", ");
        text.append(describeValue(call->getArgument(i)));
    }
    text.push_back(')');
    return text;
}

// The server's own log stays unset: its accept thread runs from its
// construction on. Handshakes are logged here instead.
std::optional<std::string> EnginePeer::route(const HandshakeRequest& request)
{
    // Kind 3 is accepted whatever id it names. An id without a project is turned down later, at
    // the login, where the client gets a reason.
    const bool known =
        request.kind == 3 ||
        (request.kind == 2 && request.first == kControlSurfaceService && request.second == kControlSurfaceService) ||
        (request.kind == 2 && request.first == kConfigurationPath && request.second == kConfigurationName) ||
        StreamedDataSink::accepts(request);
    if (request.kind == 3)
        logLine("accepted connection id " + std::to_string(request.connectionId));
    else if (known)
        logLine("accepted service \"" + request.first + "\" \"" + request.second + "\"");
    else
        logLine("refused service \"" + request.first + "\" \"" + request.second + "\"");
    // No value means accept; a string is the reason for the refusal.
    if (known)
        return std::nullopt;
    return "No such service: " + request.first;
}

// Only requests that route accepted come here, so what the tests below leave over is the
// configuration service. A service added to route needs its own branch here.
void EnginePeer::session(Connection& connection, const HandshakeRequest& request)
{
    if (request.kind == 3) {
        serveProject(connection, request.connectionId);
        return;
    }
    if (request.first == kControlSurfaceService) {
        serveControlSurface(connection);
        return;
    }
    if (StreamedDataSink::accepts(request)) {
        logLine("streamed data: link open");
        mStreamedData.serve(connection);
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        mConfigurationFds.push_back(connection.fd());
    }
    mConfiguration->serveConnection(connection);
    const std::lock_guard<std::mutex> guard(mMutex);
    // Taken out before the connection ends, as the system may give a closed descriptor's number to
    // another connection, which closeConfigurationLinks would then shut down.
    std::erase(mConfigurationFds, connection.fd());
}

void EnginePeer::serveControlSurface(Connection& connection)
{
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        ++mControlSurfaceLinks;
        // The newest link becomes the target of sends. An older one that is still open goes on
        // being read.
        mControlSurfaceFd = connection.fd();
    }
    mChanged.notify_all();
    logLine("control surface: link open");
    connection.setReadTimeout(0);
    // One reader per link, so bytes left over from one link cannot mix with the next one's stream.
    surface::EngineMessageReader reader;
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the other end closed the stream, a negative count an error; both end the link
        // in the same way.
        if (n <= 0)
            break;
        std::vector<surface::EngineMessage> messages = reader.feed(buffer, static_cast<size_t>(n));
        {
            const std::lock_guard<std::mutex> guard(mMutex);
            mControlSurfaceBytes += n;
            for (surface::EngineMessage& m : messages)
                mControlSurfaceMessages.push_back(std::move(m));
            // Stays set once any link's stream broke, even after later links that read well.
            mControlSurfaceBroken = mControlSurfaceBroken || reader.broken();
        }
        mChanged.notify_all();
        logLine("control surface: " + std::to_string(n) + " bytes");
    }
    {
        // Waits for a send in progress, so the descriptor is not closed and its number reused
        // under it. Code that needs both mutexes takes this one first; the reverse order could
        // deadlock.
        const std::lock_guard<std::mutex> send(mControlSurfaceSend);
        const std::lock_guard<std::mutex> guard(mMutex);
        ++mClosedControlSurfaceLinks;
        // A newer link may hold the slot by now: if descriptor 7 ends after 9 took over, 9 must
        // stay.
        if (mControlSurfaceFd == connection.fd())
            mControlSurfaceFd = -1;
    }
    mChanged.notify_all();
    logLine("control surface: link closed");
}

size_t EnginePeer::closedControlSurfaceLinks() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mClosedControlSurfaceLinks;
}

bool EnginePeer::sendToControlSurface(const std::vector<uint8_t>& bytes)
{
    // Held for the whole write, so messages from two threads do not interleave and the link cannot
    // finish closing meanwhile. mMutex is held only to read the descriptor, since a blocked write
    // would otherwise stall the receiving thread.
    const std::lock_guard<std::mutex> send(mControlSurfaceSend);
    int fd = -1;
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        fd = mControlSurfaceFd;
    }
    if (fd < 0)
        return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part: if 4 of 10 bytes go out, the next round starts at offset 4.
        // MSG_NOSIGNAL turns a closed link into an error result instead of a SIGPIPE, which would
        // end the process by default.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void EnginePeer::closeControlSurfaceLink()
{
    const std::lock_guard<std::mutex> send(mControlSurfaceSend);
    const std::lock_guard<std::mutex> guard(mMutex);
    // Wakes the recv in serveControlSurface, which then clears the descriptor and counts the link
    // as closed.
    if (mControlSurfaceFd >= 0)
        ::shutdown(mControlSurfaceFd, SHUT_RDWR);
}

std::vector<surface::EngineMessage> EnginePeer::controlSurfaceMessages() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mControlSurfaceMessages;
}

bool EnginePeer::controlSurfaceStreamBroken() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mControlSurfaceBroken;
}

// Drops the messages only; the byte count, link counts and broken flag keep their values.
void EnginePeer::clearControlSurfaceMessages()
{
    const std::lock_guard<std::mutex> guard(mMutex);
    mControlSurfaceMessages.clear();
}

// The condition runs with mMutex held, first at once and then after each wake-up, so it must judge
// by its argument and not call this object's locking methods.
bool EnginePeer::waitForControlSurface(const std::function<bool(const std::vector<surface::EngineMessage>&)>& condition,
                                       int64_t timeoutMillis) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMillis),
                             [&] { return condition(mControlSurfaceMessages); });
}

void EnginePeer::serveProject(Connection& connection, int32_t id)
{
    ProjectConnection preamble;
    preamble.id = id;
    try {
        connection.setReadTimeout(PeerServer::HANDSHAKE_TIMEOUT_MILLIS);
        // The preamble is 9 bytes: one byte, then two big-endian 32-bit integers. A sample rate of
        // 44100 arrives as 00 00 AC 44.
        preamble.firstByte = connection.readU8();
        preamble.sampleRate = connection.readI32BE();
        preamble.blockSize = connection.readI32BE();
    } catch (const std::exception& e) {
        // A preamble that is cut short or late ends the connection before it is recorded, so
        // waitForProjectConnections does not count it.
        logLine("project " + std::to_string(id) + ": no preamble: " + e.what());
        return;
    }
    logLine("project " + std::to_string(id) + ": preamble " + std::to_string(preamble.firstByte) + ", " +
            std::to_string(preamble.sampleRate) + ", " + std::to_string(preamble.blockSize));
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        mProjectConnections.push_back(preamble);
    }
    mChanged.notify_all();
    DocumentPeer* served = nullptr;
    std::string refusal;
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        // An open project wins over a stored refusal, and an id with neither gets a general
        // reason.
        if (const auto it = mProjects.find(id); it != mProjects.end())
            served = it->second.get();
        else if (const auto r = mRefusals.find(id); r != mRefusals.end())
            refusal = r->second;
        else
            refusal = "No project " + std::to_string(id) + " is open";
    }
    if (served == nullptr) {
        // A peer of its own for the refusal: it answers the login and ends.
        DocumentPeerOptions options;
        options.listen = false;
        options.refusal = refusal;
        // Its document is never sent.
        DocumentPeer refusing(makeSampleSession().get(), documentModel(), options);
        refusing.setLog(
            [this, id](const std::string& line) { logLine("project " + std::to_string(id) + ": " + line); });
        // Returns when the connection ends, so the local peer outlives its use.
        refusing.serveConnection(connection);
        return;
    }
    // Runs without mMutex: it lasts as long as the connection, and the peer's log lines need that
    // mutex.
    served->serveConnection(connection);
}

} // namespace standin
