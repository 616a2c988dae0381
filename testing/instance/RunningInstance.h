// A stand-in for the running user interface's side of the launcher's
// hand-over: the "simple-command" service on the stand-in peer's handshake
// server. It accepts only the service request with both strings
// "simple-command" (others are refused with a reason), writes its port into a
// "server-port" file as the user interface does (one big-endian int32), and
// records every line each connection sends, without its line feed.
#pragma once

#include "testing/handshake/PeerServer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

class RunningInstance {
public:
    // One connection's lines; a last line without its line feed is kept
    // with "(unterminated) " in front.
    using Lines = std::vector<std::string>;

    RunningInstance();

    uint16_t port() const { return mServer.port(); }
    // Writes "server-port" into the folder (created when missing).
    void writePortFile(const std::string& folder) const;
    // The lines of every closed connection, in the order they closed.
    std::vector<Lines> sessions() const;
    // Waits until n connections have closed or the time ran out.
    bool waitForSessions(size_t n, int timeoutMs) const;
    // Every handshake seen, refused ones included.
    std::vector<HandshakeRequest> requests() const { return mServer.requests(); }

private:
    void serve(Connection& connection);

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::vector<Lines> mSessions;
    PeerServer mServer;
};

// Writes the four bytes of a "server-port" file (and anything after them).
void writeServerPortFile(const std::string& folder, const std::vector<uint8_t>& bytes);

} // namespace standin
