/*
 * Runs Socket against a peer server inside the test and checks the opening request byte for byte,
 * the ways a handshake or connect can fail, and what closing does to reads and writes. Every
 * request goes through the peer's router, which accepts it by returning no value or refuses it by
 * returning a text. Tests that block in a read use a session that keeps the connection open, so
 * that the read ends through the client's own action and not because the peer left. Output is
 * buffered, so a write error is expected from flush() and not from the write.
 */
#include "base/core/ipc/Socket.h"
#include "base/core/object/Exception.h"

#include "testing/handshake/PeerServer.h"

#include "gtest/gtest.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace base::core;

namespace {

standin::PeerServer::Router acceptAll()
{
    return [](const standin::HandshakeRequest&) { return std::nullopt; };
}

TEST(Socket, ServiceRequestIsAcceptedAndArrivesAsGoldenBytes)
{
    standin::PeerServer peer(acceptAll());
    SmartPtr<Socket> socket = Socket::create(String(), peer.port()); // empty host: localhost
    EXPECT_EQ(socket->host().toStdString(), "localhost");
    socket->requestService(String("ControlSurfaceService"), String("ControlSurfaceService"));
    ASSERT_TRUE(peer.waitForRequests(1, 5000));
    const standin::HandshakeRequest r = peer.requests()[0];
    // The fifth byte is 2 here and 3 in the connection request below. The four bytes after it are
    // the length of the first name, high byte first: "ControlSurfaceService" has 21 characters.
    // The name's own bytes follow, starting with 'C'.
    const std::vector<uint8_t> prefix{0x69, 0x62, 0xE3, 0x44, 0x02, 0, 0, 0, 21, 'C'};
    // Stops the test on a shorter request; std::equal() would otherwise read past its end.
    ASSERT_GE(r.bytes.size(), prefix.size());
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), r.bytes.begin()));
    EXPECT_EQ(r.first, "ControlSurfaceService");
    EXPECT_EQ(r.second, "ControlSurfaceService");
}

TEST(Socket, ConnectionAttachCarriesTheId)
{
    standin::PeerServer peer(acceptAll());
    SmartPtr<Socket> socket = Socket::connectLocal(peer.port());
    socket->requestConnection(-1);
    ASSERT_TRUE(peer.waitForRequests(1, 5000));
    // This request is nine bytes in all: the id follows as four bytes with no length before it,
    // and -1 makes each of them 0xFF.
    EXPECT_EQ(peer.requests()[0].bytes, (std::vector<uint8_t>{0x69, 0x62, 0xE3, 0x44, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(peer.requests()[0].connectionId, -1);
}

TEST(Socket, HandshakeFailures)
{
    // The refusal holds a two-byte UTF-8 character, which must reach the exception's message
    // unchanged. In the last case connectionClosed selects the exception type, and the message is
    // not compared.
    const struct {
        const char* name;
        standin::ReplyMode mode;
        const char* refusal;
        const char* message;
        bool connectionClosed;
    } cases[] = {
        {"refused", standin::ReplyMode::Answer, "Unknown service \xC3\xA9", "Unknown service \xC3\xA9", false},
        {"bad byte", standin::ReplyMode::BadByte, nullptr, "Unexpected response from server", false},
        {"no reply", standin::ReplyMode::CloseWithoutReply, nullptr, "", true},
    };
    for (const auto& c : cases) {
        standin::PeerServer peer([&](const standin::HandshakeRequest&) -> std::optional<std::string> {
            if (c.refusal)
                return std::string(c.refusal);
            return std::nullopt;
        });
        peer.setReplyMode(c.mode, 7);
        SmartPtr<Socket> socket = Socket::connectLocal(peer.port());
        try {
            socket->requestService(String("streamed-data"), String("streamed-data"));
            ADD_FAILURE() << c.name;
        } catch (const ConnectionClosedException& e) {
            // A peer that leaves without a reply is told apart from one that refuses by the type
            // of the exception alone.
            EXPECT_TRUE(c.connectionClosed) << c.name;
        } catch (const IOException& e) {
            EXPECT_FALSE(c.connectionClosed) << c.name;
            EXPECT_EQ(e.getMessage().toStdString(), c.message) << c.name;
        }
        EXPECT_FALSE(socket->isClosed()) << c.name; // open after a refused handshake
    }
}

TEST(Socket, ConnectFailuresCarryTheSystemText)
{
    // Bind and close a listener to learn a port nobody listens on.
    uint16_t port;
    {
        standin::PeerServer probe(acceptAll());
        port = probe.port();
    }
    // Made without connecting, so the object is still there to be examined after connect() has
    // thrown.
    SmartPtr<Socket> socket(new Socket());
    try {
        socket->connect(String("127.0.0.1"), port);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Could not connect: Connection refused");
    }
    EXPECT_TRUE(socket->isClosed());
    // Names under .invalid are reserved and never resolve. The same socket is used again here: a
    // failed connect leaves it ready for another try.
    EXPECT_THROW(socket->connect(String("no-such-host.invalid"), 80), IOException);
}

TEST(Socket, ClosedOutputStreamRefusesWrites)
{
    standin::PeerServer peer(acceptAll());
    SmartPtr<Socket> socket = Socket::connectLocal(peer.port());
    socket->getOutputStream().close();
    // The write only fills the buffer and does not throw, even on a closed stream; flush() is
    // where the error appears.
    socket->getOutputStream().writeInt32(1);
    try {
        socket->getOutputStream().flush();
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Socket output stream has been closed");
    }
}

// The peer holds each connection open until the client goes.
standin::PeerServer::Session holdOpen()
{
    return [](standin::Connection& c, const standin::HandshakeRequest&) {
        try {
            c.readU8();
        } catch (const standin::PeerClosed&) {
        }
    };
}

TEST(Socket, ShutdownEndsABlockedRead)
{
    standin::PeerServer peer(acceptAll(), holdOpen());
    SmartPtr<Socket> socket = Socket::connectLocal(peer.port());
    // Completes the handshake first, so that the read below waits for data and not for the peer's
    // reply.
    socket->requestConnection(1);
    std::thread closer([&] {
        // Lets the read begin to wait. Should the shutdown win the race, the read must end with
        // the exception just the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        socket->shutdown();
    });
    EXPECT_THROW(socket->getInputStream().readByte(), IOException);
    closer.join();
}

// Under ThreadSanitizer: the close on one thread and the blocked read on the
// other share only the descriptor's shutdown.
TEST(Socket, ClosingTheInputStreamFromAnotherThreadEndsABlockedRead)
{
    standin::PeerServer peer(acceptAll(), holdOpen());
    SmartPtr<Socket> socket = Socket::connectLocal(peer.port());
    socket->requestConnection(1);
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        reading = true;
        EXPECT_THROW(socket->getInputStream().readByte(), ConnectionClosedException);
        EXPECT_THROW(socket->getInputStream().readByte(), ConnectionClosedException) << "stays closed";
    });
    while (!reading)
        std::this_thread::yield();
    // Whether the read has begun to wait or not, it must end.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Closes the input direction only. The blocked read ends, while the socket stays open and can
    // still send.
    socket->getInputStream().close();
    reader.join();
    EXPECT_FALSE(socket->isClosed()) << "the output direction is still the owner's";
    socket->getOutputStream().writeInt32(1);
    EXPECT_NO_THROW(socket->getOutputStream().flush());
}

TEST(Socket, StreamsHandedOutOutliveTheirSocket)
{
    standin::PeerServer peer(acceptAll(), holdOpen());
    SmartPtr<Socket> socket = Socket::connectLocal(peer.port());
    socket->requestConnection(1);
    // These calls return owning pointers, so the streams can be kept after the last reference to
    // the socket is gone.
    const SmartPtr<AbstractInputStream> input = socket->inputStream();
    const SmartPtr<OutputStream> output = socket->outputStream();
    socket = nullptr; // the socket goes; its streams stay
    EXPECT_THROW(input->readByte(), ConnectionClosedException);
    output->writeInt32(5); // dropped: the socket is gone
    // A stream whose socket is gone drops its output silently. After an explicit close() of the
    // stream or the socket, flush() throws instead.
    EXPECT_NO_THROW(output->flush());
}

TEST(Socket, CloseShutsBothStreams)
{
    standin::PeerServer peer(acceptAll(), holdOpen());
    SmartPtr<Socket> socket = Socket::connectLocal(peer.port());
    socket->requestConnection(1);
    socket->close();
    EXPECT_TRUE(socket->isClosed());
    // The descriptor is given up at once, and the handle reads -1 so that its old number is not
    // used again.
    EXPECT_EQ(socket->handle(), -1);
    // After close() both directions refuse: the read reports a closed connection, and the write
    // fails when it is flushed.
    EXPECT_THROW(socket->getInputStream().readByte(), ConnectionClosedException);
    socket->getOutputStream().writeInt32(1);
    EXPECT_THROW(socket->getOutputStream().flush(), IOException);
    socket->close(); // twice: nothing more
}

} // namespace
