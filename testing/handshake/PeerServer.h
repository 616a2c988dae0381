// The stand-in user-interface peer: the server side of the loopback links.
//
// It listens on 127.0.0.1 and ::1 on one port (0 picks a free one), reads the
// service handshake of each new connection (magic 0x6962E344, kind 2 with two
// strings or kind 3 with a connection id), asks its router whether to accept,
// and answers 0, or 1 with the reason. Accepted connections are handed to the
// session callback on the connection's own thread. Test modes answer a bad
// reply byte or close without answering. The handshake must arrive within
// HANDSHAKE_TIMEOUT_MILLIS (the session may lift the bound); a connection's
// thread and descriptor go as soon as the connection ends.
#pragma once

#include "testing/handshake/Wire.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace standin {

inline constexpr uint32_t kHandshakeMagic = 0x6962E344;

struct HandshakeRequest {
    uint8_t kind = 0;           // 2 service request, 3 connection attach
    std::string first;          // kind 2
    std::string second;         // kind 2
    int32_t connectionId = 0;   // kind 3
    std::vector<uint8_t> bytes; // the request exactly as it arrived
};

// Silent reads the handshake and never answers (until the client closes).
enum class ReplyMode { Answer, BadByte, CloseWithoutReply, Silent };

class PeerServer {
public:
    static constexpr int64_t HANDSHAKE_TIMEOUT_MILLIS = 10000;

    // Answers no value to accept, or the reason to refuse.
    using Router = std::function<std::optional<std::string>(const HandshakeRequest&)>;
    // Runs on the connection's thread after an accepted handshake.
    using Session = std::function<void(Connection&, const HandshakeRequest&)>;

    explicit PeerServer(Router router, Session session = {}, uint16_t port = 0);
    ~PeerServer();
    PeerServer(const PeerServer&) = delete;
    PeerServer& operator=(const PeerServer&) = delete;

    uint16_t port() const { return mPort; }
    bool listensOnIPv6() const { return mListen6 >= 0; }
    void setReplyMode(ReplyMode mode, uint8_t badByte = 7);
    // Every handshake seen so far, in arrival order.
    std::vector<HandshakeRequest> requests() const;
    // Waits until at least n handshakes arrived or the time ran out.
    bool waitForRequests(size_t n, int timeoutMs) const;
    // Log lines ("accepted ...", "refused ..."), for the peer program.
    std::function<void(const std::string&)> log;

    void stop();

private:
    struct Served {
        std::thread thread;
        int fd;
        bool done = false;
    };
    void acceptLoop();
    void serve(int fd);
    // Joins the threads of connections that have ended. Accept thread.
    void reapFinished();

    Router mRouter;
    Session mSession;
    int mListen4 = -1;
    int mListen6 = -1;
    int mWake[2] = {-1, -1};
    uint16_t mPort = 0;
    std::atomic<ReplyMode> mMode{ReplyMode::Answer};
    std::atomic<uint8_t> mBadByte{7};
    std::atomic<bool> mStopping{false};
    // Guards mRequests, mOpenFds and mConnectionThreads: the accept loop and
    // the connection threads add, the test reads and stop closes.
    mutable std::mutex mMutex;
    std::vector<HandshakeRequest> mRequests;
    // Open connections and those whose thread has not been joined yet.
    std::vector<std::unique_ptr<Served>> mServed;
    std::thread mAcceptThread;
};

} // namespace standin
