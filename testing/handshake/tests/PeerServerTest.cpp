// The peer's handshake side against hand-made golden bytes (no engine code).
#include "testing/handshake/PeerServer.h"

#include "gtest/gtest.h"

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace standin;

namespace {

// Connects over the loopback address of the given family. A failed connect marks the test as
// failed but still returns the descriptor, which the caller has to close.
int connectTo(int family, uint16_t port)
{
    const int fd = ::socket(family, SOCK_STREAM, 0);
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    }
    return fd;
}

// Collects bytes until recv reports the end of the stream or an error, so it blocks for as long as
// the server keeps the connection open. An empty result therefore means that the connection ended
// without a reply.
std::vector<uint8_t> readAll(int fd)
{
    std::vector<uint8_t> out;
    uint8_t buffer[256];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    return out;
}

// The second string is wide because U+00E9 is not ASCII: bit 31 is set, the count is 1, and the
// single unit is 00 E9.
const std::vector<uint8_t> kServiceRequest = {
    0x69, 0x62, 0xE3, 0x44, 0x02,            // magic, kind 2
    0x00, 0x00, 0x00, 0x03, 'a',  'b',  'c', // "abc"
    0x80, 0x00, 0x00, 0x01, 0x00, 0xE9,      // "é", wide
};

TEST(PeerServer, ParsesAServiceRequestAndAccepts)
{
    PeerServer server([](const HandshakeRequest&) { return std::nullopt; });
    const int fd = connectTo(AF_INET, server.port());
    ASSERT_EQ(::send(fd, kServiceRequest.data(), kServiceRequest.size(), 0), ssize_t(kServiceRequest.size()));
    // Starts at a value other than the expected 0, so that the check depends on the byte received.
    uint8_t reply = 0xFF;
    ASSERT_EQ(::recv(fd, &reply, 1, 0), 1);
    EXPECT_EQ(reply, 0);
    ::close(fd);
    // The wait comes before requests() is read, and its ASSERT ends the test before at(0) could
    // throw on an empty list.
    ASSERT_TRUE(server.waitForRequests(1, 5000));
    const HandshakeRequest r = server.requests().at(0);
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.first, "abc");
    // The unit 00 E9 comes back as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(r.second, "\xC3\xA9");
    EXPECT_EQ(r.bytes, kServiceRequest);
}

TEST(PeerServer, RefusesWithTheReasonInTheWireFormat)
{
    PeerServer server([](const HandshakeRequest& r) -> std::optional<std::string> {
        // The handler answers nullopt to accept and a text to refuse with that reason.
        return r.connectionId == 9 ? std::optional<std::string>("No such link") : std::nullopt;
    });
    const int fd = connectTo(server.listensOnIPv6() ? AF_INET6 : AF_INET, server.port());
    // After the magic and kind 3 come four big-endian bytes holding 9, the connection id that the
    // handler refuses.
    const uint8_t attach[] = {0x69, 0x62, 0xE3, 0x44, 0x03, 0x00, 0x00, 0x00, 0x09};
    ASSERT_EQ(::send(fd, attach, sizeof(attach), 0), ssize_t(sizeof(attach)));
    ::shutdown(fd, SHUT_WR);
    // A 1 for the refusal, then the reason as a narrow string whose header counts its 12
    // characters. As readAll returns only at the end of the stream, the comparison also shows that
    // the server closes after refusing.
    const std::vector<uint8_t> expected{1, 0, 0, 0, 12, 'N', 'o', ' ', 's', 'u', 'c', 'h', ' ', 'l', 'i', 'n', 'k'};
    EXPECT_EQ(readAll(fd), expected);
    ::close(fd);
}

TEST(PeerServer, TestModes)
{
    PeerServer server([](const HandshakeRequest&) { return std::nullopt; });
    // The mode is set before connecting so that it already holds when this connection is answered.
    server.setReplyMode(ReplyMode::BadByte, 7);
    int fd = connectTo(AF_INET, server.port());
    ::send(fd, kServiceRequest.data(), kServiceRequest.size(), 0);
    EXPECT_EQ(readAll(fd), std::vector<uint8_t>{7});
    ::close(fd);

    server.setReplyMode(ReplyMode::CloseWithoutReply);
    fd = connectTo(AF_INET, server.port());
    ::send(fd, kServiceRequest.data(), kServiceRequest.size(), 0);
    EXPECT_TRUE(readAll(fd).empty());
    ::close(fd);
}

// Connections that have ended are forgotten with their descriptors: stopping
// the server later leaves alone whatever now uses those numbers. One that
// stays silent is closed once the handshake's time has passed.
TEST(PeerServer, EndedConnectionsGoAndSilentOnesAreClosed)
{
    PeerServer server([](const HandshakeRequest&) { return std::nullopt; });
    server.setReplyMode(ReplyMode::CloseWithoutReply);
    for (int i = 0; i < 20; ++i) {
        const int fd = connectTo(AF_INET, server.port());
        ::send(fd, kServiceRequest.data(), kServiceRequest.size(), 0);
        EXPECT_TRUE(readAll(fd).empty());
        ::close(fd);
    }
    // Sockets of the process's own that take the freed numbers.
    std::vector<std::array<int, 2>> pairs(20);
    // New descriptors take the lowest free numbers, so these 40 are likely to land on those that
    // the server's ended connections gave back.
    for (auto& pair : pairs)
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair.data()), 0);

    const int silent = connectTo(AF_INET, server.port());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(readAll(silent).empty());
    const auto waited = std::chrono::steady_clock::now() - started;
    // The clock starts only after the connect, when the server's own time may already be running,
    // hence the 500 ms of slack. The upper bound leaves room for a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(PeerServer::HANDSHAKE_TIMEOUT_MILLIS - 500));
    EXPECT_LT(waited, std::chrono::milliseconds(PeerServer::HANDSHAKE_TIMEOUT_MILLIS + 5000));
    ::close(silent);

    // Stopping comes before the pairs are used: if the server still held an old number and closed
    // it here, the send or recv below would fail.
    server.stop();
    for (auto& pair : pairs) {
        const char byte = 'x';
        EXPECT_EQ(::send(pair[0], &byte, 1, MSG_NOSIGNAL), 1);
        char back = 0;
        EXPECT_EQ(::recv(pair[1], &back, 1, 0), 1);
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

TEST(PeerServer, ClosesOnABadMagic)
{
    PeerServer server([](const HandshakeRequest&) { return std::nullopt; });
    const int fd = connectTo(AF_INET, server.port());
    // The magic's four bytes in reverse order, followed by a valid kind, so only the magic can be
    // the reason for closing.
    const uint8_t junk[] = {0x44, 0xE3, 0x62, 0x69, 0x02};
    ::send(fd, junk, sizeof(junk), 0);
    EXPECT_TRUE(readAll(fd).empty());
    ::close(fd);
    // Checked after readAll has seen the connection end, when the server has already turned the
    // bytes down.
    EXPECT_TRUE(server.requests().empty());
}

// Checks both directions against the same bytes. The last row is one code point of four UTF-8
// bytes that needs two UTF-16 units, so its header counts 2.
TEST(Wire, StringFormatGoldenBytes)
{
    const struct {
        std::string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", {0, 0, 0, 0}},
        {"abc", {0, 0, 0, 3, 'a', 'b', 'c'}},
        {"\xF0\x9F\x98\x80", {0x80, 0, 0, 2, 0xD8, 0x3D, 0xDE, 0x00}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        appendWireString(out, c.text);
        EXPECT_EQ(out, c.bytes);
        // Decoding starts after the four header bytes. The last of them alone serves as the count,
        // which holds only while a row has fewer than 256 units.
        EXPECT_EQ(decodeWireText(c.bytes.data() + 4, c.bytes[3], (c.bytes[0] & 0x80) != 0), c.text);
    }
}

} // namespace
