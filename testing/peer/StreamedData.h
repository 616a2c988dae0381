// The user interface's side of the streamed-data stream: connections with
// the service handshake "streamed-data" twice are accepted and every byte
// that arrives is recorded, per connection in arrival order, and read as
// records {receiver id, length, samples} (length -1 ends a receiver's
// stream). Nothing is ever sent back.
//
// Threads: serve on each connection's own thread; the readers from any.
#pragma once

#include "testing/handshake/PeerServer.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

struct StreamedDataRecord {
    int32_t receiverId = 0;
    int32_t length = 0; // -1: the receiver's end
    std::vector<uint8_t> samples;
};

class StreamedDataSink {
public:
    inline static const char* const kService = "streamed-data";

    static bool accepts(const HandshakeRequest& request)
    {
        return request.kind == 2 && request.first == kService && request.second == kService;
    }
    // Records until the engine closes the connection.
    void serve(Connection& connection);

    // All bytes of connection i (in order of the connections' arrival).
    std::vector<uint8_t> bytes(size_t connection = 0) const;
    size_t connections() const;
    size_t closedConnections() const;
    // Every complete record of every connection, in order.
    std::vector<StreamedDataRecord> records() const;
    // Waits until the records satisfy the condition; answers it.
    bool waitFor(const std::function<bool(const std::vector<StreamedDataRecord>&)>& condition,
                 int64_t timeoutMillis) const;
    // Closes the newest open connection from the peer's side.
    void breakNewest();

private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::vector<std::vector<uint8_t>> mBytes;
    std::vector<int> mFds;
    size_t mClosed = 0;
};

// A peer that speaks only the streamed-data service, for tests of the
// engine's side alone.
class StreamedDataPeer {
public:
    StreamedDataPeer()
        : mServer(
              [](const HandshakeRequest& r) -> std::optional<std::string> {
                  if (StreamedDataSink::accepts(r))
                      return std::nullopt;
                  return "No such service: " + r.first;
              },
              [this](Connection& c, const HandshakeRequest&) { mSink.serve(c); })
    {
    }
    ~StreamedDataPeer() { mServer.stop(); }
    StreamedDataPeer(const StreamedDataPeer&) = delete;
    StreamedDataPeer& operator=(const StreamedDataPeer&) = delete;

    uint16_t port() const { return mServer.port(); }
    StreamedDataSink& sink() { return mSink; }
    PeerServer& server() { return mServer; }

private:
    StreamedDataSink mSink;
    PeerServer mServer;
};

} // namespace standin
