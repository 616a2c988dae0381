// The stand-in user-interface peer's own reading and writing of the link's
// byte layouts: big-endian integers and the String wire format (int32 header,
// bit 31 wide, then ASCII bytes or big-endian UTF-16 units). Written apart
// from the engine's streams so that a fault on one side cannot cancel out a
// fault on the other.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

struct PeerClosed : std::runtime_error {
    PeerClosed() : std::runtime_error("connection closed") {}
};

// A connected TCP socket owned by the peer.
class Connection {
public:
    explicit Connection(int fd) : mFd(fd) {}
    ~Connection();
    Connection(Connection&& other) noexcept : mFd(other.mFd) { other.mFd = -1; }
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;

    // Throw PeerClosed at the end of the stream, std::runtime_error when a
    // read time-out passes.
    void readExact(void* buffer, size_t count);
    // Bounds each read from now on (0: no bound).
    void setReadTimeout(int64_t millis);
    uint8_t readU8();
    uint32_t readU32BE();
    int32_t readI32BE() { return static_cast<int32_t>(readU32BE()); }
    // Answers the text as UTF-8.
    std::string readWireString();

    void writeAll(const void* data, size_t count);
    void writeBytes(const std::vector<uint8_t>& bytes) { writeAll(bytes.data(), bytes.size()); }
    // Closes the connection at once (the test mode "close without reply").
    void close();
    int fd() const { return mFd; }

private:
    int mFd;
};

void appendU32BE(std::vector<uint8_t>& out, uint32_t value);
// UTF-8 text in the String wire format: narrow when every code point is ASCII.
void appendWireString(std::vector<uint8_t>& out, const std::string& utf8);
// A login_succeeded_response record: the document's compact bytes, the
// actual user name "engine", user id 3, 8 client-id bits, no further users,
// and the server's request-queue semaphore name (empty: none).
void appendLoginSucceeded(std::vector<uint8_t>& out, const std::vector<uint8_t>& document,
                          const std::string& requestSemaphoreName);
// Decodes the wire text (after the header) to UTF-8.
std::string decodeWireText(const uint8_t* bytes, uint32_t count, bool wide);

} // namespace standin
