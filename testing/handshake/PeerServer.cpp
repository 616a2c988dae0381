/*
 * Runs a loopback TCP server that checks a handshake on each new connection, replies as the router
 * and the reply mode dictate, and hands accepted connections to the session. One thread polls the
 * listeners and a wake pipe, and starts a thread per connection. mMutex guards the recorded
 * requests and the list of served connections, which those threads share with the test. Shutdown
 * runs in a fixed order: wake and join the accept thread, shut down open sockets, join their
 * threads, close the descriptors.
 */
#include "testing/handshake/PeerServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace standin {

namespace {

// Answers a listening loopback socket, or -1. With port 0 the system picks the port, and
// getsockname reads it back for boundPort.
int listenOn(int family, uint16_t port, uint16_t* boundPort)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    // Lets a fixed port be bound again while closed connections from an earlier run still linger
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    int rc;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    } else {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    if (rc != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    if (boundPort) {
        sockaddr_storage s{};
        socklen_t len = sizeof(s);
        getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len);
        *boundPort = ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
    }
    return fd;
}

std::string describe(const HandshakeRequest& r)
{
    if (r.kind == 2)
        return "service \"" + r.first + "\" \"" + r.second + "\"";
    return "connection " + std::to_string(r.connectionId);
}

} // namespace

PeerServer::PeerServer(Router router, Session session, uint16_t port)
    : mRouter(std::move(router)), mSession(std::move(session))
{
    // The IPv4 listener comes first because it settles the port: asked for 0 it may get 40001, and
    // IPv6 is then asked for 40001. Failing here throws, while a failed IPv6 listener just leaves
    // mListen6 negative.
    mListen4 = listenOn(AF_INET, port, &mPort);
    if (mListen4 < 0)
        throw std::runtime_error("peer: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(errno));
    // ::1 on the same port where the machine has IPv6 loopback.
    mListen6 = listenOn(AF_INET6, mPort, nullptr);
    if (::pipe2(mWake, O_CLOEXEC) != 0)
        throw std::runtime_error("peer: pipe failed");
    mAcceptThread = std::thread([this] { acceptLoop(); });
}

PeerServer::~PeerServer() { stop(); }

void PeerServer::setReplyMode(ReplyMode mode, uint8_t badByte)
{
    // The byte goes first, so a connection that sees the new BadByte mode also sees the byte meant
    // for it.
    mBadByte = badByte;
    mMode = mode;
}

std::vector<HandshakeRequest> PeerServer::requests() const
{
    std::lock_guard lock(mMutex);
    return mRequests;
}

// Looks every 2 ms. Connections with wrong magic or an unknown kind are not recorded and so do not
// count towards n.
bool PeerServer::waitForRequests(size_t n, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mMutex);
            if (mRequests.size() >= n)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void PeerServer::stop()
{
    // Only the first call does the work, so the destructor may follow an explicit stop.
    if (mStopping.exchange(true))
        return;
    const char byte = 1;
    [[maybe_unused]] ssize_t w = ::write(mWake[1], &byte, 1);
    // Once this thread is joined nothing can add to mServed, so the swap below takes the whole
    // list.
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    std::vector<std::unique_ptr<Served>> served;
    {
        std::lock_guard lock(mMutex);
        for (const auto& s : mServed)
            if (!s->done)
                ::shutdown(s->fd, SHUT_RDWR);
        served.swap(mServed);
    }
    // Joined without the lock, because each thread takes mMutex to set done before it ends.
    for (const auto& s : served)
        s->thread.join();
    for (int* fd : {&mListen4, &mListen6, &mWake[0], &mWake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void PeerServer::acceptLoop()
{
    for (;;) {
        pollfd fds[3] = {{mWake[0], POLLIN, 0}, {mListen4, POLLIN, 0}, {mListen6, POLLIN, 0}};
        const nfds_t n = mListen6 >= 0 ? 3 : 2;
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        for (nfds_t i = 1; i < n; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            // Called before the lock is taken: it locks mMutex itself, and std::mutex is not
            // recursive.
            reapFinished();
            std::lock_guard lock(mMutex);
            auto served = std::make_unique<Served>();
            served->fd = fd;
            // The Served object stays at its heap address when the vector grows or shrinks, so the
            // thread can keep this pointer.
            Served* entry = served.get();
            mServed.push_back(std::move(served));
            entry->thread = std::thread([this, fd, entry] {
                serve(fd);
                // The descriptor is closed: stop() must not shut down
                // whatever reuses its number.
                std::lock_guard done(mMutex);
                entry->done = true;
            });
        }
    }
}

void PeerServer::reapFinished()
{
    std::vector<std::unique_ptr<Served>> finished;
    {
        std::lock_guard lock(mMutex);
        for (auto it = mServed.begin(); it != mServed.end();) {
            if ((*it)->done) {
                finished.push_back(std::move(*it));
                it = mServed.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& s : finished)
        s->thread.join();
}

void PeerServer::serve(int fd)
{
    Connection connection(fd);
    HandshakeRequest request;
    connection.setReadTimeout(HANDSHAKE_TIMEOUT_MILLIS);
    try {
        const uint32_t magic = connection.readU32BE();
        appendU32BE(request.bytes, magic);
        if (magic != kHandshakeMagic) {
            if (log)
                log("bad magic, closing");
            connection.close();
            return;
        }
        request.kind = connection.readU8();
        request.bytes.push_back(request.kind);
        if (request.kind == 2) {
            request.first = connection.readWireString();
            request.second = connection.readWireString();
            appendWireString(request.bytes, request.first);
            appendWireString(request.bytes, request.second);
        } else if (request.kind == 3) {
            request.connectionId = connection.readI32BE();
            appendU32BE(request.bytes, static_cast<uint32_t>(request.connectionId));
        } else {
            if (log)
                log("unknown request kind " + std::to_string(request.kind) + ", closing");
            connection.close();
            return;
        }
        {
            // Recorded before the reply mode is looked at, so a test can see handshakes that get
            // no answer.
            std::lock_guard lock(mMutex);
            mRequests.push_back(request);
        }
        switch (mMode.load()) {
        case ReplyMode::CloseWithoutReply:
            if (log)
                log("closing without reply to " + describe(request));
            connection.close();
            return;
        case ReplyMode::Silent: {
            if (log)
                log("not answering " + describe(request));
            connection.setReadTimeout(0);
            uint8_t ignored;
            // Left only by an exception: a close by the client or the shutdown in stop ends the
            // read, so control does not fall into the next case.
            for (;;)
                connection.readExact(&ignored, 1); // until the client closes
        }
        case ReplyMode::BadByte: {
            const uint8_t b = mBadByte;
            connection.writeAll(&b, 1);
            return;
        }
        case ReplyMode::Answer: break;
        }
        // An empty router accepts every well-formed request.
        const std::optional<std::string> refusal = mRouter ? mRouter(request) : std::nullopt;
        if (refusal) {
            std::vector<uint8_t> reply{1};
            appendWireString(reply, *refusal);
            connection.writeBytes(reply);
            if (log)
                log("refused " + describe(request) + ": " + *refusal);
            return;
        }
        const uint8_t accepted = 0;
        connection.writeAll(&accepted, 1);
        // An accepted connection may stay idle between messages, so the handshake limit is lifted;
        // a session may set its own.
        connection.setReadTimeout(0);
        if (log)
            log("accepted " + describe(request));
        // The connection ends when the session returns, so the session must stay in the call as
        // long as the Connection is used.
        if (mSession)
            mSession(connection, request);
    } catch (const PeerClosed&) {
    } catch (const std::exception& e) {
        if (log)
            log(std::string("connection failed: ") + e.what());
    }
}

} // namespace standin
